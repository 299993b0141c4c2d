#pragma once

// The desktop shell: opening a file or a folder with the program the desktop has for it.
//
// The program reaches it through shell(), which the window program and tests may replace with
// set_shell (tests install a recorder). The default on Windows asks the Windows shell directly;
// elsewhere it runs the desktop's opener command (xdg-open, else gio open) with the path as an
// argument, never through a command line.
//
// Opening never waits: an opener may take a second or more to start a program, and the window must
// not stand still meanwhile. The outcome comes back later, on the caller's thread.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

namespace veskar::platform {

// What became of one opening: nothing when a program took the path, else the reason in words a
// user reads (the opener's own output goes to the log).
using OpenFailure = std::optional<QString>;
using OpenDone = std::function<void(const OpenFailure& failure)>;

class Shell {
public:
    virtual ~Shell() = default;
    // Starts opening a file or folder with its default program and returns. `done` runs exactly
    // once, from the calling thread's event loop, or before this returns when the outcome is
    // known at once (no opener at all, say).
    virtual void open_path(const QString& path, OpenDone done) = 0;
};

// The shell in use.
Shell& shell();
// Replaces the shell in use (not owned; it must outlive its use); nullptr restores the default.
// Returns the shell that was in use before.
Shell* set_shell(Shell* replacement);

// Opens through shell(); `done` is dropped when `context` is gone by the time the outcome comes.
void open_path(QObject* context, const QString& path, OpenDone done);

// The reasons a user reads; naming the causes the shells tell apart.
QString no_program_for_type_text();
QString opened_path_missing_text();

// A shell that runs an opener program with the path as its last argument. The first opener found
// on the search path is run: an exit with status 0 is success, any other exit a failure whose
// reason follows the exit status (what the opener wrote goes to the log). An opener still running
// after wait_ms is taken to have started the program (some openers stay until the program ends);
// it is left to run and reaped later.
class ProcessShell : public Shell {
public:
    // Each opener is a program name or path followed by its leading arguments.
    explicit ProcessShell(QList<QStringList> openers, int wait_ms = 2000);
    // xdg-open, then gio open.
    static QList<QStringList> desktop_openers();

    void open_path(const QString& path, OpenDone done) override;

private:
    QList<QStringList> openers_;
    int wait_ms_;
};

}  // namespace veskar::platform
