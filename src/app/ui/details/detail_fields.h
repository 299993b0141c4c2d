#pragma once

// The values of the detail panel that need no widget: the seven fields for one file, the
// multi-file form, the detail list's buttons and which of its files are picked.

#include "app/models/entities.h"
#include "app/search/result_list.h"
#include "app/services/document_outline.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veskar::ui {

// The field names in display order.
const QStringList& DETAIL_FIELD_NAMES();

inline const QString DETAIL_EMPTY_VALUE = QStringLiteral("-");
// Shown under "文档结构" while a large document is read in the background.
inline const QString DETAIL_STRUCTURE_LOADING = QStringLiteral("正在读取文档结构…");

// The drive part of a path under Windows rules ("C:" as written, "\\server\share" for a network
// path), or "-" for a path without one.
QString drive_part(const QString& path, bool windows_rules);
// The drive part under this platform's rules: paths on Linux have none, so always "-" there.
QString drive_text(const QString& path);
// The creation time as the file system tells it now, local time "yyyy-MM-dd HH:mm:ss"; "-" when
// the file does not exist or its file system keeps no creation time.
QString creation_time_text(const QString& path);
// The stored time of the last opening as stored (UTC, not converted), or "暂无记录".
QString last_used_text(const std::optional<QString>& opened_at);

// The seven values, in field order, for one file.
QStringList single_file_detail_values(const IndexedFile& file, const std::optional<QString>& last_opened_at,
                                      const QString& structure_text);
// The seven values for several files (catalogue values only; nothing is read from disk).
QStringList multi_file_detail_values(const QList<IndexedFile>& files);

struct DetailActionStates {
    bool rename = false;
    bool copy_path = false;
    bool remove = false;
};
DetailActionStates detail_action_states(qsizetype file_count);

// The files of the selected detail-list items, in the list's order (so previews and copied text
// follow what the user sees); repeats and paths no longer among the results are dropped.
QList<IndexedFile> detail_selected_files(const QStringList& selected_paths_in_list_order,
                                         const SearchResultList& current_results);

// The extension sets of the "图片", "视频" and "音乐" filters, for the structure text.
outline::MediaExtensions detail_media_extensions();

}  // namespace veskar::ui
