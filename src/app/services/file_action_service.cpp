/*
 * Checks paths and names against the disk, then leaves the opening, renaming and copying itself to
 * the platform functions. The class keeps nothing between calls, so each check asks the disk
 * afresh and its answer can be out of date a moment later. Paths are put in normal form before
 * they reach an open, rename or copy call. The checks that throw Refusal run first, so a refused
 * request has changed nothing on disk. The remaining methods build the texts that tell the user
 * how an action ended.
 */
#include "app/services/file_action_service.h"

#include "app/config/settings.h"
#include "app/platform/file_ops.h"
#include "app/platform/platform.h"
#include "app/platform/shell.h"
#include "app/utils/errors.h"
#include "app/utils/status_feedback.h"
#include "app/utils/terminal_text.h"
#include "app/utils/text.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace veskar {
namespace {

// Works on the text alone, so the folder need not exist: "/a/b.txt" gives "/a".
QString parent_of(const QString& normal_path) { return platform::normalize_path(QFileInfo(normal_path).path()); }

QString join(const QString& folder, const QString& name) {
    return platform::normalize_path(folder + QDir::separator() + name);
}

// The extension as the name spells it (the letter case kept), or empty text.
QString extension_as_written(const QString& path) {
    const QString name = file_name_of(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden file's name, not an extension, and a final dot has nothing
    // after it: ".profile" and "notes." both give empty text, while "a.tar.GZ" gives ".GZ".
    if (dot <= 0 || dot == name.size() - 1) return {};
    return name.mid(dot);
}

}  // namespace

QString FileActionService::get_copyable_path(const QString& path) const { return platform::normalize_path(path); }

QString FileActionService::get_copyable_name(const QString& path) const {
    return file_name_of(platform::normalize_path(path));
}

QString FileActionService::build_clipboard_text(const QStringList& paths, const QString& mode) const {
    const bool names = mode == COPY_NAME;
    if (!names && mode != COPY_PATH) throw Refusal(QStringLiteral("不支持的复制模式。"));
    QSet<QString> seen;
    QStringList lines;
    for (const QString& path : paths) {
        // The path is compared, not the line it produces, so two files called "a.txt" in different
        // folders still give two lines in name mode.
        if (seen.contains(path)) continue;
        seen.insert(path);
        // A name with a line break stays on its own line (quoted), never making lines of its own.
        lines.append(one_line_name(names ? get_copyable_name(path) : get_copyable_path(path)));
    }
    return lines.join(QLatin1Char('\n'));
}

QString FileActionService::get_display_path(const QString& path) const { return platform::normalize_path(path); }

bool FileActionService::path_exists(const QString& path) const {
    // Folders count as existing too. A link whose target is gone counts as missing, which is why
    // rename_file asks about links separately.
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Asks about the folder that holds the path, not the path itself: for "/a/b.txt" it is true when
// "/a" is a folder, even if "b.txt" is gone.
bool FileActionService::directory_exists(const QString& path) const {
    return !path.isEmpty() && QFileInfo(parent_of(platform::normalize_path(path))).isDir();
}

QString FileActionService::get_missing_path_message(const QString& path, bool for_directory) const {
    // Both values go into one arg call, so a path that itself contains "%1" is shown as it is and
    // not filled in.
    return QStringLiteral("%1不存在或无法访问：\n%2")
        .arg(for_directory ? QStringLiteral("目录") : QStringLiteral("文件"), platform::normalize_path(path));
}

QString FileActionService::get_containing_directory_path(const QString& path) const {
    // Only the folder has to exist; a file that has since been deleted does not stop its folder
    // from being found.
    const QString folder = parent_of(platform::normalize_path(path));
    if (!QFileInfo(folder).isDir()) throw Refusal(get_missing_path_message(folder, true));
    return folder;
}

void FileActionService::open_file(const QString& path, QObject* context, platform::OpenDone done) const {
    // A refusal is thrown before the shell is asked, so the caller must handle the exception as
    // well as the later call to done.
    if (!path_exists(path)) throw Refusal(get_missing_path_message(path));
    platform::open_path(context, platform::normalize_path(path), std::move(done));
}

QString FileActionService::open_containing_directory(const QString& path, QObject* context,
                                                     platform::OpenDone done) const {
    const QString folder = get_containing_directory_path(path);
    platform::open_path(context, folder, std::move(done));
    // Returned once the request is made; whether the folder really opened is known only through
    // done.
    return folder;
}

// Gives the final name, extension included, without touching the disk. With source "Report.DOCX",
// typing "Plan. . " is trimmed to "Plan. .", loses its trailing dots and blanks to become "Plan",
// and comes back as "Plan.DOCX".
QString FileActionService::normalize_new_file_name(const QString& source, const QString& new_name) const {
    QString name = trim_white_space(new_name);
    qsizetype end = name.size();
    while (end > 0 && (name.at(end - 1) == QLatin1Char('.') || name.at(end - 1) == QLatin1Char(' '))) --end;
    name.truncate(end);
    // Tested after the trailing dots are gone, so a name made only of dots is refused as empty.
    if (name.isEmpty()) throw Refusal(QStringLiteral("新文件名不能为空。"));
    for (const QChar c : name) {
        if (settings::INVALID_FILE_NAME_CHARS.contains(c))
            throw Refusal(QStringLiteral("文件名不能包含这些字符：%1").arg(settings::INVALID_FILE_NAME_CHARS));
    }
    if (has_control_character(name)) throw Refusal(QStringLiteral("文件名不能包含控制字符（如制表符、换行）。"));
    const QString typed_extension = file_extension(name);
    if (!typed_extension.isEmpty() && typed_extension != file_extension(source))
        throw Refusal(QStringLiteral("当前只支持修改文件名，不支持修改扩展名。"));
    // The source's own spelling is added, so a rename does not change the letter case of the
    // extension. A source without one adds nothing.
    if (typed_extension.isEmpty()) name += extension_as_written(platform::normalize_path(source));
    return name;
}

QString FileActionService::rename_file(const QString& file_path, const QString& new_name) const {
    if (!path_exists(file_path)) throw Refusal(get_missing_path_message(file_path));
    const QString source = platform::normalize_path(file_path);
    const QString name = normalize_new_file_name(source, new_name);
    const QString target = join(parent_of(source), name);
    // Has to come before the existence test: an unchanged name would find the file itself there
    // and be refused as taken.
    if (platform::same_path(target, source)) return source;
    const QString exists_message = QStringLiteral("目标文件已存在：\n%1").arg(name);
    // A link whose file is gone still occupies the name.
    if (path_exists(target) || QFileInfo(target).isSymLink()) throw Refusal(exists_message);
    // Another program may take the name after the test above; the rename reports that itself, and
    // the user sees the same message.
    if (platform::rename_no_replace(source, target) == platform::RenameResult::TargetExists)
        throw Refusal(exists_message);
    return target;
}

QString FileActionService::save_copy_as(const QString& source, const QString& target) const {
    if (!path_exists(source)) throw Refusal(get_missing_path_message(source));
    if (trim_white_space(target).isEmpty()) throw Refusal(QStringLiteral("没有选择保存位置。"));
    const QString from = platform::normalize_path(source);
    // A relative target is resolved against the process's current folder, so the comparison below
    // and the returned path work on a full path.
    const QString to = platform::normalize_path(QFileInfo(target).absoluteFilePath());
    // The first test catches the same path, the second one file reached under two different names.
    if (platform::same_path(from, to) || platform::same_file(from, to))
        throw Refusal(QStringLiteral("不能把文件另存为它自己，请换一个文件名或位置：\n%1").arg(to));
    const QString folder = parent_of(to);
    if (!QFileInfo(folder).isDir()) throw Refusal(get_missing_path_message(folder, true));
    // A file manager does not silently replace a file its owner made read-only; neither does this.
    const QFileInfo existing(to);
    // A target that does not exist yet skips this test. The owner's write bit is looked at as well
    // because isWritable answers for the current user, and a privileged account may write despite
    // a cleared bit.
    if (existing.isFile() && (!existing.isWritable() || !(existing.permissions() & QFileDevice::WriteOwner)))
        throw Refusal(QStringLiteral("目标文件是只读的，不能替换。请换一个文件名或位置：\n%1").arg(to));
    try {
        platform::copy_file_replacing(from, to);
    } catch (const Refusal&) {
        throw;
    } catch (const Failure& failure) {
        // The system's reason, told as its cause (the original goes to the log).
        throw Failure(failure_message(failure));
    }
    return to;
}

// Viewing and copying the path keep their default of true, even for a missing file. If opening
// files is not allowed at all, can_open_file is false and no reason is given.
RecentMenuAvailability FileActionService::get_recent_menu_availability(const QString& path,
                                                                       bool allow_open_file) const {
    const bool file_exists = path_exists(path);
    const bool folder_exists = directory_exists(path);
    RecentMenuAvailability availability;
    availability.can_open_file = allow_open_file && file_exists;
    if (allow_open_file && !file_exists) availability.open_file_reason = status_feedback::disabled_open_file_reason();
    // The folder entry needs the file as well: if the file is gone but its folder remains, the
    // entry is disabled with the missing-file reason, which is tested first.
    availability.can_open_directory = file_exists && folder_exists;
    if (!file_exists)
        availability.open_directory_reason = status_feedback::disabled_open_directory_reason(true);
    else if (!folder_exists)
        availability.open_directory_reason = status_feedback::disabled_open_directory_reason(false);
    return availability;
}

QString FileActionService::copy_success_message(const QString& path) const {
    return status_feedback::copied_path_message(path_exists(path));
}

QString FileActionService::copy_names_success_message(qsizetype count) const {
    return count <= 1 ? QStringLiteral("已复制文件名") : QStringLiteral("已复制 %1 个文件名").arg(count);
}

QString FileActionService::copy_paths_success_message(qsizetype count, bool path_exists) const {
    // The existence flag matters only for a single path; with a count of 3 the text gives just the
    // number.
    return count <= 1 ? status_feedback::copied_path_message(path_exists)
                      : QStringLiteral("已复制 %1 个完整路径").arg(count);
}

QString FileActionService::rename_success_message(const QString& file_name) const {
    return QStringLiteral("已重命名为：%1").arg(file_name);
}

QString FileActionService::open_file_success_message() const { return status_feedback::open_file_message(); }

QString FileActionService::open_directory_success_message() const { return status_feedback::open_directory_message(); }

}  // namespace veskar
