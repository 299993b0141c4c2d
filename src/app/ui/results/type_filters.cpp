/*
 * Keeps the list of optional type filters in one canonical form between the settings, the menu and
 * the chips, and narrows hits to a chosen type. Loading, toggling and listing all pass through
 * in_filter_order, so their results follow the table's order without repeats. Saving writes the
 * list as it is given.
 */
#include "app/ui/results/type_filters.h"

#include "app/search/result_sorting.h"
#include "app/ui/results/file_types.h"
#include "app/utils/text.h"

#include <QSet>
#include <QSettings>

namespace veskar::ui {

QStringList in_filter_order(const QStringList& names) {
    const QSet<QString> wanted(names.begin(), names.end());
    QStringList ordered;
    for (const QString& name : MANAGEABLE_TYPE_FILTERS())
        if (wanted.contains(name)) ordered.append(name);
    return ordered;
}

QStringList visible_optional_filters_from_value(const QVariant& value) {
    QStringList elements;
    const int type = value.typeId();
    if (type == QMetaType::QString) {
        // QSettings can hand a one-entry list back as a plain string; a name without a comma then
        // comes through here as one element.
        elements = value.toString().split(QLatin1Char(','));
    } else if (type == QMetaType::QStringList || type == QMetaType::QVariantList) {
        for (const QVariant& element : value.toList()) elements.append(element.toString());
    }
    QStringList cleaned;
    for (const QString& element : elements) {
        const QString trimmed = trim_white_space(element);
        if (!trimmed.isEmpty()) cleaned.append(trimmed);
    }
    // Unknown names go before the emptiness test, so a value holding nothing else also gives the
    // initial filters. With a table of A, B, C and A initial, "C, x,,C" is reduced to C and
    // returned as A, C.
    QStringList kept = in_filter_order(cleaned);
    if (kept.isEmpty()) return INITIAL_VISIBLE_TYPE_FILTERS();
    return in_filter_order(kept + INITIAL_VISIBLE_TYPE_FILTERS());
}

QStringList load_visible_optional_filters(QSettings& settings) {
    return visible_optional_filters_from_value(settings.value(VISIBLE_OPTIONAL_FILTERS_KEY, QStringList()));
}

void save_visible_optional_filters(QSettings& settings, const QStringList& visible) {
    settings.setValue(VISIBLE_OPTIONAL_FILTERS_KEY, visible);
}

QStringList visible_type_filters(const QStringList& visible_optional) {
    // The entry for all types is put in front after sorting, so it is at index 0 even when no
    // optional filter shows; the filter bar skips it with mid(1).
    return QStringList{ALL_TYPES_FILTER} + in_filter_order(visible_optional);
}

QStringList toggled_optional_filters(const QStringList& visible, const QString& name, bool checked) {
    QStringList next = visible;
    if (checked) {
        // Appending at the end is enough, because the return below restores the table order.
        if (!next.contains(name)) next.append(name);
    } else {
        next.removeAll(name);
    }
    return in_filter_order(next);
}

QList<FileSearchResult> apply_type_filter(const QList<FileSearchResult>& results, const QString& filter_name) {
    if (filter_name == ALL_TYPES_FILTER) return results;
    return keep_extensions(results, type_filter_extensions(filter_name));
}

SearchResultList apply_type_filter(const SearchResultList& results, const QString& filter_name) {
    if (filter_name == ALL_TYPES_FILTER) return results;
    return keep_extensions(results, type_filter_extensions(filter_name));
}

}  // namespace veskar::ui
