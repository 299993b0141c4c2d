/*
 * Chooses which Programs object serves the callers and resolves bare names against a search path.
 * A replacement, when set, wins over the platform's default, and the choice is made afresh at each
 * programs() call.
 */
#include "app/platform/programs.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

namespace veskar::platform {

Programs& default_programs();  // programs_posix.cpp, programs_windows.cpp

namespace {
std::atomic<Programs*> replaced_programs{nullptr};
}  // namespace

Programs& programs() {
    Programs* replacement = replaced_programs.load();
    return replacement ? *replacement : default_programs();
}

// Returns null when the default was in use, so passing the result back later restores the earlier
// state in either case.
Programs* set_programs(Programs* replacement) { return replaced_programs.exchange(replacement); }

QString find_on_search_path(const QString& name, const QString& search_path) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return {};
    for (const QString& folder : search_path.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        const QFileInfo candidate(QDir(folder), name);
        // A folder normally carries execute permission as well, hence the isFile test; without it
        // a subfolder of that name would match.
        if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
    }
    return {};
}

}  // namespace veskar::platform
