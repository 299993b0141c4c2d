/*
 * Finds free names for folders and files, copies files under such names, and chooses which folders
 * to offer as parents. The numbering functions only build text, and the search for a free name
 * asks a replaceable test whether a path is taken. Copying does its own search, because there the
 * creation of the file, not the earlier look, settles whether a name was free.
 */
#include "app/services/basket_files.h"

#include "app/platform/file_ops.h"
#include "app/platform/unique_names.h"
#include "app/utils/errors.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace veskar::basket_files {
namespace {

// A name whose free number is not found among this many is not worth waiting for.
constexpr qint64 MAX_INDEX = 1000000;

// Each candidate is numbered from the original path, so the tries run a_1, a_2 and not a_1_2. At
// MAX_INDEX the candidate is returned without regard to the test, which ends the loop; the result
// is a proposal and reserves nothing on disk.
QString unique_path(const QString& path, const NameTaken& taken, QString (*numbered)(const QString&, qint64)) {
    if (!taken(path)) return path;
    for (qint64 index = 1;; ++index) {
        const QString candidate = numbered(path, index);
        if (!taken(candidate) || index >= MAX_INDEX) return candidate;
    }
}

// Both separators count. Without one, lastIndexOf gives -1 and the name starts at 0.
qsizetype name_start_of(const QString& path) {
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
}

}  // namespace

bool name_taken(const QString& path) {
    const QFileInfo info(path);
    // exists() follows a link and is false when its target is gone, so the link itself needs the
    // second test.
    return info.exists() || info.isSymLink();
}

QString numbered_folder_path(const QString& path, qint64 index) {
    const qsizetype name_start = name_start_of(path);
    // The suffix is empty, so a dot in a folder's name stays in the stem: v1.2 becomes v1.2_1.
    return path.left(name_start) + numbered_name(path.mid(name_start), index, QString());
}

QString numbered_file_path(const QString& path, qint64 index) {
    const qsizetype name_start = name_start_of(path);
    // The search covers the whole path, so the dot may belong to a folder: in /v1.2/readme it is
    // at 3, before the name's start at 6, and is not taken for an extension.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // The extension's dot is neither the name's first character nor its last.
    if (dot > name_start && dot < path.size() - 1)
        return path.left(name_start) + numbered_name(path.mid(name_start, dot - name_start), index, path.mid(dot));
    return numbered_folder_path(path, index);
}

QString unique_folder_path(const QString& path, const NameTaken& taken) {
    return unique_path(path, taken, &numbered_folder_path);
}

QString unique_target_path(const QString& path, const NameTaken& taken) {
    return unique_path(path, taken, &numbered_file_path);
}

QString copy_into_folder(const QString& source, const QString& folder) {
    const QString wanted = QDir(folder).filePath(QFileInfo(source).fileName());
    for (qint64 index = 0; index <= MAX_INDEX; ++index) {
        const QString target = index == 0 ? wanted : numbered_file_path(wanted, index);
        // This look spares a copy attempt on a name known to be taken; a name taken after it is
        // met by the exclusive copy below, and any result but Copied moves on to the next number.
        if (name_taken(target)) continue;
        if (platform::copy_file_new(source, target) == platform::CopyResult::Copied) return target;
    }
    throw Failure(QStringLiteral("%1: 没有可用的文件名").arg(QDir::toNativeSeparators(wanted)));
}

QStringList parent_candidates(const QList<StorageRoot>& roots, const QString& desktop, bool desktop_exists,
                              const QString& home) {
    QStringList others;
    QStringList system;
    for (const StorageRoot& root : roots) {
        // Read-only roots drop out before the preference is applied, so they cannot keep a later
        // choice from being reached.
        if (!root.writable) continue;
        (root.system ? system : others).append(root.path);
    }
    // The groups are not mixed: with a writable D drive and a writable system drive C, only D is
    // offered.
    if (!others.isEmpty()) return others;
    if (!desktop.isEmpty() && desktop_exists) return {desktop};
    if (!system.isEmpty()) return system;
    return {home};
}

}  // namespace veskar::basket_files
