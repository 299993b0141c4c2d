#include "app/ui/results/result_sorting.h"

#include "app/ui/results/file_types.h"
#include "app/utils/text.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>

#include <algorithm>
#include <vector>

namespace veskar::ui {
namespace {

// Code-point order on UTF-16 text without decoding it: it equals unit order except that
// surrogates (code points above U+FFFF) must sort after the units U+E000..U+FFFF.
int compare_code_points(const QString& a, const QString& b) {
    const qsizetype common = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.constData());
    for (qsizetype i = 0; i < common; ++i) {
        if (pa[i] == pb[i]) continue;
        const auto rank = [](char16_t unit) -> std::uint32_t {
            if (unit >= 0xD800 && unit <= 0xDFFF) return unit + 0x2000u;
            if (unit >= 0xE000) return unit - 0x800u;
            return unit;
        };
        return rank(pa[i]) < rank(pb[i]) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Composite sort key; the fields a choice does not use stay equal for every hit.
struct SortKey {
    int pinned = 1;
    std::int64_t number = 0;
    double time = 0.0;
    QString first_text;
    QString second_text;

    bool operator<(const SortKey& other) const {
        if (pinned != other.pinned) return pinned < other.pinned;
        if (number != other.number) return number < other.number;
        if (time != other.time) return time < other.time;
        if (const int first = compare_code_points(first_text, other.first_text)) return first < 0;
        return compare_code_points(second_text, other.second_text) < 0;
    }
};

int two_digits(const QChar* p) {
    return (p[0].unicode() - u'0') * 10 + (p[1].unicode() - u'0');
}

}  // namespace

const QStringList& SORT_OPTIONS() {
    static const QStringList options = {SORT_RECENT_MODIFIED, SORT_FILE_NAME, SORT_FILE_TYPE, SORT_FILE_SIZE,
                                        SORT_LAST_OPENED};
    return options;
}

double timestamp_value(const QString& text) {
    // Parsed by hand: this runs once per hit on every keystroke, and the form is fixed.
    if (text.size() != 19) return 0.0;
    static constexpr char pattern[] = "0000-00-00 00:00:00";
    for (int i = 0; i < 19; ++i) {
        const QChar c = text.at(i);
        if (pattern[i] == '0') {
            if (c.unicode() < u'0' || c.unicode() > u'9') return 0.0;
        } else if (c.unicode() != static_cast<char16_t>(pattern[i])) {
            return 0.0;
        }
    }
    const QChar* p = text.constData();
    const int year = two_digits(p) * 100 + two_digits(p + 2), month = two_digits(p + 5), day = two_digits(p + 8);
    const int hour = two_digits(p + 11), minute = two_digits(p + 14), second = two_digits(p + 17);
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second)) return 0.0;

    // Local-time conversion is the slow part, and a catalogue has many files per hour: convert the
    // start of each hour once. Zone offsets change on whole hours only in practice.
    thread_local QHash<qint64, std::optional<qint64>> hour_starts;
    const qint64 hour_key = ((static_cast<qint64>(year) * 100 + month) * 100 + day) * 100 + hour;
    auto found = hour_starts.constFind(hour_key);
    if (found == hour_starts.constEnd()) {
        if (hour_starts.size() > 100000) hour_starts.clear();
        const QDateTime start(QDate(year, month, day), QTime(hour, 0, 0), Qt::LocalTime);
        found = hour_starts.insert(hour_key, start.isValid() ? std::optional<qint64>(start.toSecsSinceEpoch())
                                                             : std::nullopt);
    }
    if (!*found) return 0.0;
    return static_cast<double>(**found + minute * 60 + second);
}

QList<FileSearchResult> apply_type_filter(const QList<FileSearchResult>& results, const QString& filter_name) {
    if (filter_name == ALL_TYPES_FILTER) return results;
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
    std::vector<SortKey> keys(static_cast<std::size_t>(results.size()));
    for (qsizetype i = 0; i < results.size(); ++i) {
        const IndexedFile& file = results.at(i).file;
        SortKey& key = keys[static_cast<std::size_t>(i)];
        key.pinned = pinned_paths.contains(file.file_path) ? 0 : 1;
        if (sort_choice == SORT_FILE_NAME) {
            key.first_text = file.file_name.toLower();
        } else if (sort_choice == SORT_FILE_TYPE) {
            key.first_text = file.file_ext;
            key.second_text = file.file_name.toLower();
        } else if (sort_choice == SORT_FILE_SIZE) {
            key.number = -file.size_bytes;
        } else if (sort_choice == SORT_LAST_OPENED) {
            const std::optional<QString> opened = last_opened ? last_opened(file.file_path) : std::nullopt;
            key.time = -timestamp_value(opened.value_or(QString()));
        } else if (has_keyword) {
            key.number = results.at(i).match_rank;
            key.time = -timestamp_value(file.modified_at);
            key.first_text = file.file_name.toLower();
        } else {
            key.time = -timestamp_value(file.modified_at);
        }
    }
    std::vector<qsizetype> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<qsizetype>(i);
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
        return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
    });
    QList<FileSearchResult> sorted;
    sorted.reserve(results.size());
    for (qsizetype index : order) sorted.append(results.at(index));
    return sorted;
}

int normalized_focus_row(std::optional<int> focus_row, int result_count) {
    if (result_count <= 0) return -1;
    if (!focus_row) return 0;
    return std::clamp(*focus_row, 0, result_count - 1);
}

}  // namespace veskar::ui
