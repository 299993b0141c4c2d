#pragma once

// File-level operations that need no window: the clipboard texts of names and paths, the rules and
// the act of renaming a file on disk, saving a copy, path checks, opening a file or its folder, and
// the status texts of these actions. Refusals throw veskar::Refusal with a message the window shows
// unchanged; failures of the file system or the shell throw veskar::Failure with the system's
// reason.

#include "app/platform/shell.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace veskar {

struct RecentMenuAvailability {
    bool can_view_path = true;
    bool can_copy_path = true;
    bool can_open_file = false;
    bool can_open_directory = false;
    std::optional<QString> open_file_reason;
    std::optional<QString> open_directory_reason;
};

class FileActionService {
public:
    // Copy modes of build_clipboard_text.
    static inline const QString COPY_NAME = QStringLiteral("name");
    static inline const QString COPY_PATH = QStringLiteral("path");

    QString get_copyable_path(const QString& path) const;
    QString get_copyable_name(const QString& path) const;
    // One line per distinct path (first occurrence kept, order kept), joined by "\n" with none
    // after the last: the names or the paths in normal form, each kept on its line by
    // one_line_name. Refuses any other mode.
    QString build_clipboard_text(const QStringList& paths, const QString& mode) const;
    QString get_display_path(const QString& path) const;

    bool path_exists(const QString& path) const;
    bool directory_exists(const QString& path) const;
    QString get_missing_path_message(const QString& path, bool for_directory = false) const;
    // The containing folder in normal form; refuses when it does not exist.
    QString get_containing_directory_path(const QString& path) const;

    // Start opening with the shell's default program: a missing file or folder is refused at once;
    // the shell's outcome comes to `done` later (platform::open_path), unless `context` is gone by
    // then. open_containing_directory gives the folder it asked the shell to open.
    void open_file(const QString& path, QObject* context, platform::OpenDone done) const;
    QString open_containing_directory(const QString& path, QObject* context, platform::OpenDone done) const;

    // Renames a file within its folder and gives the new path. Refusals, in this order, before
    // anything on disk changes: missing source, empty name, forbidden character, changed
    // extension, existing target. A name that is the file's own (as the platform compares names)
    // gives back the source path unchanged. An existing file at the target is never replaced, even
    // one that appears while the rename runs.
    QString rename_file(const QString& file_path, const QString& new_name) const;
    QString normalize_new_file_name(const QString& source, const QString& new_name) const;

    // Copies a file to target (contents, permission bits, access and modification times) and gives
    // the target path. Refuses a missing source, a target that is the source itself (same path or
    // the same file under another name) and a missing target folder. The copy is complete before it
    // takes the target's name, so a failure leaves an existing target untouched.
    QString save_copy_as(const QString& source, const QString& target) const;

    RecentMenuAvailability get_recent_menu_availability(const QString& path, bool allow_open_file) const;

    QString copy_success_message(const QString& path) const;
    QString copy_names_success_message(qsizetype count) const;
    QString copy_paths_success_message(qsizetype count, bool path_exists) const;
    QString rename_success_message(const QString& file_name) const;
    QString open_file_success_message() const;
    QString open_directory_success_message() const;
};

}  // namespace veskar
