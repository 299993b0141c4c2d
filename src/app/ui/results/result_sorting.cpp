/*
 * Filters search hits by file type and puts them in the order the user chose. apply_type_filter
 * keeps the incoming order, while apply_sort builds one SortKey per hit, sorts row indexes by
 * those keys and then copies the hits out. Keys compare in ascending order, so fields that must
 * run from high to low are stored negated. Neither function changes its input.
 */
#include "app/ui/results/result_sorting.h"

#include "app/ui/results/file_types.h"
#include "app/utils/text.h"

#include <algorithm>
#include <vector>

namespace veskar::ui {
namespace {

// Composite sort key; the fields a choice does not use stay equal for every hit.
struct SortKey {
    int pinned = 1;
    std::int64_t number = 0;
    double time = 0.0;
    QString first_text;
    QString second_text;

    // The first field that differs decides. With a keyword in the default order that means pinned,
    // match_rank, newest change, then name. A NaN in time would break the strict ordering
    // std::stable_sort needs.
    bool operator<(const SortKey& other) const {
        if (pinned != other.pinned) return pinned < other.pinned;
        if (number != other.number) return number < other.number;
        if (time != other.time) return time < other.time;
        if (const int first = compare_code_points(first_text, other.first_text)) return first < 0;
        return compare_code_points(second_text, other.second_text) < 0;
    }
};

}  // namespace

const QStringList& SORT_OPTIONS() {
    static const QStringList options = {SORT_RECENT_MODIFIED, SORT_FILE_NAME, SORT_FILE_TYPE, SORT_FILE_SIZE,
                                        SORT_LAST_OPENED};
    return options;
}

double timestamp_value(const QString& text) { return local_time_seconds(text); }

QList<FileSearchResult> apply_type_filter(const QList<FileSearchResult>& results, const QString& filter_name) {
    if (filter_name == ALL_TYPES_FILTER) return results;
    // Extensions are lowered before the lookup, so the filter's set has to hold lower-case
    // entries.
    const QSet<QString>& extensions = type_filter_extensions(filter_name);
    QList<FileSearchResult> kept;
    for (const FileSearchResult& result : results)
        if (extensions.contains(result.file.file_ext.toLower())) kept.append(result);
    return kept;
}

QList<FileSearchResult> apply_sort(const QList<FileSearchResult>& results, const QString& keyword,
                                   const QString& sort_choice, const QSet<QString>& pinned_paths,
                                   const LastOpenedLookup& last_opened) {
    const bool has_keyword = !trim_white_space(keyword).isEmpty();
    // Keys are computed once per hit, so time parsing and last_opened lookups are not repeated at
    // every comparison.
    std::vector<SortKey> keys(static_cast<std::size_t>(results.size()));
    for (qsizetype i = 0; i < results.size(); ++i) {
        const IndexedFile& file = results.at(i).file;
        SortKey& key = keys[static_cast<std::size_t>(i)];
        // 0 sorts before 1, which keeps pinned files on top under every sort choice.
        key.pinned = pinned_paths.contains(file.file_path) ? 0 : 1;
        if (sort_choice == SORT_FILE_NAME) {
            key.first_text = file.file_name.toLower();
        } else if (sort_choice == SORT_FILE_TYPE) {
            key.first_text = file.file_ext;
            key.second_text = file.file_name.toLower();
        } else if (sort_choice == SORT_FILE_SIZE) {
            // Negated to put the largest first: sizes 500 and 2000 become -500 and -2000, and
            // -2000 is the smaller key.
            key.number = -file.size_bytes;
        } else if (sort_choice == SORT_LAST_OPENED) {
            // An unset lookup is treated like a file without a recorded opening; both pass an
            // empty text to timestamp_value.
            const std::optional<QString> opened = last_opened ? last_opened(file.file_path) : std::nullopt;
            key.time = -timestamp_value(opened.value_or(QString()));
        } else if (has_keyword) {
            // Reached by the recent-modified choice and by any unknown one. A lower match_rank
            // comes first, and the modification time only separates equal ranks.
            key.number = results.at(i).match_rank;
            key.time = -timestamp_value(file.modified_at);
            key.first_text = file.file_name.toLower();
        } else {
            key.time = -timestamp_value(file.modified_at);
        }
    }
    std::vector<qsizetype> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<qsizetype>(i);
    // Stability keeps hits with equal keys in their incoming order. Only indexes move, so keys
    // stays addressed by original position.
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
        return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
    });
    QList<FileSearchResult> sorted;
    sorted.reserve(results.size());
    for (qsizetype index : order) sorted.append(results.at(index));
    return sorted;
}

// Gives -1 for an empty list and row 0 when no row is asked for. With 5 results, 12 becomes 4 and
// -3 becomes 0.
int normalized_focus_row(std::optional<int> focus_row, int result_count) {
    if (result_count <= 0) return -1;
    if (!focus_row) return 0;
    return std::clamp(*focus_row, 0, result_count - 1);
}

}  // namespace veskar::ui
