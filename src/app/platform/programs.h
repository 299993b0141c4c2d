#pragma once

// Finding and starting other programs by name (the office programs behind the new-document
// buttons). The program reaches them through programs(); tests replace it with set_programs.
//
// Elsewhere than on Windows a name is looked up on the search path (PATH) and started directly,
// with an argument list and without a command interpreter. On Windows the lookup asks "where"
// (three seconds at most) and the start goes through the shell, which also knows the programs
// registered under App Paths.

#include <QString>
#include <QStringList>

namespace veskar::platform {

class Programs {
public:
    virtual ~Programs() = default;
    // Whether a program of this name can be found.
    virtual bool command_exists(const QString& name) = 0;
    // Starts the program with these arguments and does not wait for it. Throws veskar::Failure
    // with the reason when it cannot be started.
    virtual void start_detached(const QString& name, const QStringList& arguments) = 0;
};

// The facility in use.
Programs& programs();
// Replaces it (not owned; it must outlive its use); nullptr restores the default. Returns the one
// that was in use before.
Programs* set_programs(Programs* replacement);

// The executable file a bare program name stands for on a search path (folders separated by the
// platform's list separator; empty entries are skipped rather than taken as the current folder):
// the first folder holding an executable regular file of that name. Empty when there is none, or
// when the name is empty or holds a separator (only bare names are looked up).
QString find_on_search_path(const QString& name, const QString& search_path);

}  // namespace veskar::platform
