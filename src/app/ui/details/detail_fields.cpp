/*
 * Turns indexed files into the plain strings, button states and file lists that the detail pane
 * shows, with no widget involved. The one-file and several-file builders each return seven strings
 * that the pane matches by index to DETAIL_FIELD_NAMES, so the three lists must keep the same
 * order. Both take their drive text from drive_text, which off Windows keeps a mount table in
 * unlocked static locals, so these calls belong on one thread. detail_selected_files maps paths
 * picked in the pane back to rows of the current results.
 */
#include "app/ui/details/detail_fields.h"

#include "app/platform/volumes.h"
#include "app/ui/results/file_types.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <memory>

namespace veskar::ui {

// DetailPanel also looks up "文档结构", "创建时间" and "修改时间" by their literal text. A name changed only
// here would make that lookup return a null label.
const QStringList& DETAIL_FIELD_NAMES() {
    static const QStringList names = {QStringLiteral("文档名称"), QStringLiteral("所在盘符"), QStringLiteral("创建时间"),
                                      QStringLiteral("修改时间"), QStringLiteral("文件大小"), QStringLiteral("上次使用"),
                                      QStringLiteral("文档结构")};
    return names;
}

QString drive_part(const QString& path, bool windows_rules) {
    if (!windows_rules) return DETAIL_EMPTY_VALUE;
    auto is_separator = [](QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); };
    // isLetter also accepts letters outside ASCII, so the 0x80 bound narrows it to A-Z and a-z.
    // "c:\docs" gives "c:", with its case kept.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter() && path.at(0).unicode() < 0x80)
        return path.left(2);
    // A network path: two separators, then the server and the share.
    if (path.size() > 2 && is_separator(path.at(0)) && is_separator(path.at(1)) && !is_separator(path.at(2))) {
        // "\\srv\share\a.txt" loses its first two characters and splits into "srv", "share" and
        // "a.txt", which gives "\\srv\share"; "//srv/share" gives the same. "\\srv" has one part
        // and "\\srv\" an empty second one, so both fall through to "-".
        const QStringList parts = path.mid(2).split(QRegularExpression(QStringLiteral("[\\\\/]")));
        if (parts.size() >= 2 && !parts.at(1).isEmpty())
            return QStringLiteral("\\\\%1\\%2").arg(parts.at(0), parts.at(1));
    }
    return DETAIL_EMPTY_VALUE;
}

QString drive_text(const QString& path) {
#ifdef Q_OS_WIN
    return drive_part(path, true);
#else
    // No drive letters here: the volume is the mount point the file lies on ("/", a USB disk's
    // folder under /media).
    static std::unique_ptr<platform::MountPoints> mounts;
    static QDeadlineTimer fresh;
    // Disks come and go; the table is read again when it is a few seconds old.
    if (!mounts || fresh.hasExpired()) {
        mounts = std::make_unique<platform::MountPoints>();
        // The five seconds run from the last read, not the last use, so frequent calls cannot keep
        // an old table alive.
        fresh.setRemainingTime(5000);
    }
    return path.isEmpty() ? DETAIL_EMPTY_VALUE : mounts->of(path);
#endif
}

QString creation_time_text(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return DETAIL_EMPTY_VALUE;
    const QDateTime born = info.birthTime();
    if (!born.isValid()) return DETAIL_EMPTY_VALUE;
    return born.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString last_used_text(const std::optional<QString>& opened_at) {
    return opened_at ? *opened_at : QStringLiteral("暂无记录");
}

// The modification time and size come from the index entry, while the creation time is read from
// disk during the call, so they can reflect different moments.
QStringList single_file_detail_values(const IndexedFile& file, const std::optional<QString>& last_opened_at,
                                      const QString& structure_text) {
    return {file.file_name,
            drive_text(file.file_path),
            creation_time_text(file.file_path),
            file.modified_at,
            format_size(file.size_bytes),
            last_used_text(last_opened_at),
            structure_text};
}

QStringList multi_file_detail_values(const QList<IndexedFile>& files) {
    // The set reduces files on the same drive to one entry. QSet has no dependable order, so the
    // names are sorted before joining: files on D:, C: and D: show "C:、D:".
    QSet<QString> drives;
    std::int64_t total = 0;
    for (const IndexedFile& file : files) {
        drives.insert(drive_text(file.file_path));
        total += file.size_bytes;
    }
    QStringList sorted(drives.cbegin(), drives.cend());
    std::sort(sorted.begin(), sorted.end());
    return {QStringLiteral("已选 %1 个文件").arg(files.size()),
            sorted.join(QStringLiteral("、")),
            QStringLiteral("多选时不显示"),
            QStringLiteral("多选时不显示"),
            format_size(total),
            QStringLiteral("可在右侧清单中单独选择文件操作，不会取消左侧全选"),
            QStringLiteral("右侧清单支持选择、重命名、复制路径和删除索引")};
}

DetailActionStates detail_action_states(qsizetype file_count) {
    // The values fill rename, copy_path and remove by position, so the struct's field order
    // matters. No file disables all three, one enables all three, and three files leave only
    // rename disabled.
    return {file_count == 1, file_count >= 1, file_count >= 1};
}

QList<IndexedFile> detail_selected_files(const QStringList& selected_paths_in_list_order,
                                         const SearchResultList& current_results) {
    // Only the rows of the listed paths are read; the first row of a path counts.
    const QList<int> rows = current_results.rows_with_paths(
        QSet<QString>(selected_paths_in_list_order.begin(), selected_paths_in_list_order.end()));
    QHash<QString, qsizetype> row_of;
    // Walking backwards lets the earliest entry win, because insert replaces an existing key: if
    // entries 0 and 3 share a path, 3 is stored first and 0 then overwrites it.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) row_of.insert(current_results.path_at(rows.at(i)), rows.at(i));
    QSet<QString> seen;
    QList<IndexedFile> files;
    for (const QString& path : selected_paths_in_list_order) {
        if (path.isEmpty() || seen.contains(path)) continue;
        seen.insert(path);
        const auto found = row_of.constFind(path);
        // A path without a row is skipped silently, so the result can be shorter than the
        // selection and callers must not pair the two by index.
        if (found != row_of.constEnd()) files.append(current_results.at(*found).file);
    }
    return files;
}

outline::MediaExtensions detail_media_extensions() {
    return {type_filter_extensions(QStringLiteral("图片")), VIDEO_EXTENSIONS(), AUDIO_EXTENSIONS()};
}

}  // namespace veskar::ui
