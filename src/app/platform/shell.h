#pragma once

// The desktop shell: opening a file or a folder with the program the desktop has for it.
//
// The program reaches it through shell(), which the window program and tests may replace with
// set_shell (the window could install one over Qt's desktop services; tests install a recorder).
// The default on Windows asks the Windows shell directly; elsewhere it runs the desktop's opener
// command (xdg-open, else gio open) with the path as an argument, never through a command line.

#include <QString>
#include <QStringList>

#include <QList>

namespace veskar::platform {

class Shell {
public:
    virtual ~Shell() = default;
    // Opens a file or folder with its default program. Throws veskar::Failure with the system's
    // reason when no program is set for it or the desktop refuses.
    virtual void open_path(const QString& path) = 0;
};

// The shell in use.
Shell& shell();
// Replaces the shell in use (not owned; it must outlive its use); nullptr restores the default.
// Returns the shell that was in use before.
Shell* set_shell(Shell* replacement);

// A shell that runs an opener program with the path as its last argument. The first opener found
// on the search path is run; while it runs the caller waits up to wait_ms: an exit with status 0
// is success, any other exit fails with what the opener wrote to its error output (or its exit
// status). An opener still running after wait_ms is taken to have started the program (some
// openers stay until the program ends); it is left to run and reaped later.
class ProcessShell : public Shell {
public:
    // Each opener is a program name or path followed by its leading arguments.
    explicit ProcessShell(QList<QStringList> openers, int wait_ms = 2000);
    // xdg-open, then gio open.
    static QList<QStringList> desktop_openers();

    void open_path(const QString& path) override;

private:
    QList<QStringList> openers_;
    int wait_ms_;
};

}  // namespace veskar::platform
