#pragma once

// Which optional type filters the filter bar shows, how that choice is remembered, and what a
// filter keeps of the hits.

#include "app/search/result_list.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;

namespace veskar::ui {

inline const QString VISIBLE_OPTIONAL_FILTERS_KEY = QStringLiteral("mainWindow/visibleOptionalFilters");

// Names in filter-table order, unknown names and repeats dropped.
QStringList in_filter_order(const QStringList& names);

// Reads a saved value: a text is split at commas, a list is read element by element, anything else
// is empty. Known names are kept; an empty choice gives the initial filters, any other choice gets
// the initial filters added back. Only additions beyond the initial seven survive a restart.
QStringList visible_optional_filters_from_value(const QVariant& value);

QStringList load_visible_optional_filters(QSettings& settings);
void save_visible_optional_filters(QSettings& settings, const QStringList& visible);

// "全部" followed by the visible optional filters, in table order.
QStringList visible_type_filters(const QStringList& visible_optional);

// The visible list after showing (checked) or hiding one optional filter, in table order.
QStringList toggled_optional_filters(const QStringList& visible, const QString& name, bool checked);

// The hits of the named type filter, in their order ("全部" keeps everything).
QList<FileSearchResult> apply_type_filter(const QList<FileSearchResult>& results, const QString& filter_name);
SearchResultList apply_type_filter(const SearchResultList& results, const QString& filter_name);

}  // namespace veskar::ui
