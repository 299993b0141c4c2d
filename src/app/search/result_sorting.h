#pragma once

// Turning the hits of the match query into the rows of the result table: the filter by type, the
// sort orders and the row that gets the focus.

#include "app/models/entities.h"
#include "app/search/pinned_paths.h"
#include "app/search/result_list.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace veskar {

inline const QString SORT_RECENT_MODIFIED = QStringLiteral("最近修改");
inline const QString SORT_FILE_NAME = QStringLiteral("文件名称");
inline const QString SORT_FILE_TYPE = QStringLiteral("文件类型");
inline const QString SORT_FILE_SIZE = QStringLiteral("文件大小");
inline const QString SORT_LAST_OPENED = QStringLiteral("上次打开");

// The sort combo's items in order; the first is the initial choice.
const QStringList& SORT_OPTIONS();

// Seconds since the epoch of a stored local time "YYYY-MM-DD HH:MM:SS"; 0.0 for any other text.
double timestamp_value(const QString& text);

// The hits whose extension, lower-cased, is one of `extensions`, in their order.
QList<FileSearchResult> keep_extensions(const QList<FileSearchResult>& results, const QSet<QString>& extensions);

// Stored time of the last opening of a path, or absent.
using LastOpenedLookup = std::function<std::optional<QString>(const QString& path)>;

// The hits in display order under a sort choice: a stable sort whose key starts with 0 for paths in
// pinned_paths (the files of the last ingest) and 1 for the rest. last_opened is asked once per hit
// and only for "上次打开". An unknown choice sorts as "最近修改".
QList<FileSearchResult> apply_sort(const QList<FileSearchResult>& results, const QString& keyword,
                                   const QString& sort_choice, const QSet<QString>& pinned_paths,
                                   const LastOpenedLookup& last_opened = {});

// The same two steps on a result list from the search, without building its records: the filter
// keeps the order; the sort gives the order apply_sort gives, with the last-opened times read once
// for the whole list (path text -> stored time) instead of once per hit.
SearchResultList keep_extensions(const SearchResultList& results, const QSet<QString>& extensions);
SearchResultList apply_sort(const SearchResultList& results, const QString& keyword, const QString& sort_choice,
                            const PinnedPaths& pinned_paths, const QHash<QString, QString>& opened_times);

// Row to select after a fill: -1 without hits, 0 without a focus row, else the row clamped.
int normalized_focus_row(std::optional<int> focus_row, int result_count);

}  // namespace veskar
