/*
 * Converts times to and from a fixed 19-character text, takes names and extensions out of paths,
 * tidies white space, counts, cuts and compares text by code point, and decodes UTF-8 that may be
 * malformed. The time functions keep their caches per thread, so they need no lock and each thread
 * fills its own. Text for storage passes through white space compaction before it is cut to
 * length. Utf8Filter applies the decoder's rules to data that comes in pieces, keeping an
 * unfinished character between calls.
 */
#include "app/utils/text.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QTime>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>

namespace veskar {

QString utc_now_text() {
    // A scan asks once per file; the text changes once a second.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // No current time equals -1, so the first call on a thread fills the cache.
    thread_local qint64 cached_second = -1;
    thread_local QString cached;
    if (now != cached_second) {
        cached = QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        cached_second = now;
    }
    return cached;
}

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(qint64 z, qint64& year, int& month, int& day) {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so the
    // month formula below needs no leap year case.
    z += 719468;
    // An era is 400 years, or 146097 days. The adjustment for negative values rounds down, since
    // C++ division rounds towards zero.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // The corrections take out the leap days so that dividing by 365 gives the year within the
    // era, 0 to 399.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. For 1970-01-01, doe is 135080, yoe 369 and doy 306, so mp is
    // 10, which gives day 1 and month 1.
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the year that began the March before, hence the added one:
    // 369 + 1600 + 1 is 1970.
    year = yoe + era * 400 + (month <= 2);
}

// Collects the digits from the lowest up, pads with zeros to the width and then writes them in
// reverse: 7 with width 2 gives 07. The value must not be negative; one with more digits than the
// width is written in full.
void append_digits(QString& out, qint64 value, int width) {
    char buffer[24];
    int n = 0;
    do {
        buffer[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0) out.append(QLatin1Char(buffer[--n]));
}

}  // namespace

QString local_time_text(qint64 secs) {
    // The zone's offset is looked up once per quarter hour (zones change their offset only on
    // quarter hours) and the fields are worked out by hand: a scan converts every file's time.
    constexpr qint64 QUARTER = 900;
    // Rounds down for times before 1970 as well: second -1 falls in quarter -1, which covers -900
    // to -1.
    const qint64 quarter = (secs >= 0 ? secs : secs - (QUARTER - 1)) / QUARTER;
    thread_local QHash<qint64, std::optional<int>> offsets;
    // A change of the TZ variable changes every offset.
    thread_local std::string zone;
    const char* tz = std::getenv("TZ");
    // An unset TZ and an empty one count as the same zone here.
    if (zone != (tz ? tz : "")) {
        offsets.clear();
        zone = tz ? tz : "";
    }
    auto found = offsets.constFind(quarter);
    if (found == offsets.constEnd()) {
        // Bounds the memory; the offsets are simply looked up again. The same limit guards the
        // cache in local_time_seconds.
        if (offsets.size() > 100000) offsets.clear();
        const int first = QDateTime::fromSecsSinceEpoch(quarter * QUARTER, Qt::LocalTime).offsetFromUtc();
        const int last = QDateTime::fromSecsSinceEpoch(quarter * QUARTER + QUARTER - 1, Qt::LocalTime).offsetFromUtc();
        // Differing offsets at the two ends mean a change inside this quarter hour. The empty
        // value records that, and such times go through Qt below.
        found = offsets.insert(quarter, first == last ? std::optional<int>(first) : std::nullopt);
    }
    // With an offset of 28800, second 0 becomes local second 28800, which is day 0 and 08:00:00.
    // The 0 used for an empty offset does not reach the result, as the check below returns first.
    const qint64 local = secs + found->value_or(0);
    const qint64 days = (local >= 0 ? local : local - 86399) / 86400;
    qint64 year = 0;
    int month = 0, day = 0;
    civil_from_days(days, year, month, day);
    // Years outside four digits are also left to Qt, so the text built by hand is 19 characters
    // long.
    if (!found->has_value() || year < 1000 || year > 9999)
        return QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const qint64 of_day = local - days * 86400;
    QString text;
    text.reserve(19);
    append_digits(text, year, 4);
    text.append(QLatin1Char('-'));
    append_digits(text, month, 2);
    text.append(QLatin1Char('-'));
    append_digits(text, day, 2);
    text.append(QLatin1Char(' '));
    append_digits(text, of_day / 3600, 2);
    text.append(QLatin1Char(':'));
    append_digits(text, of_day / 60 % 60, 2);
    text.append(QLatin1Char(':'));
    append_digits(text, of_day % 60, 2);
    return text;
}

bool has_control_character(const QString& name) {
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

QString file_name_of(const QString& path) {
    // '/' everywhere, and the system's own separator ('\\' on Windows) as well.
    const auto is_separator = [](QChar c) { return c == QLatin1Char('/') || c == QDir::separator(); };
    // A path without a separator is returned whole, and one that ends in a separator gives an
    // empty name.
    qsizetype cut = path.size();
    while (cut > 0 && !is_separator(path.at(cut - 1))) --cut;
    return path.mid(cut);
}

QString file_extension(const QString& path) {
    const QString name = file_name_of(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // No dot, a leading dot alone (.profile) and a trailing dot (name.) all mean no extension.
    // Otherwise the last dot counts: a.tar.GZ gives .gz, with the dot and in lower case.
    if (dot <= 0 || dot == name.size() - 1) return {};
    return name.mid(dot).toLower();
}

// The set is Unicode's White_Space property, so the zero-width space U+200B is not part of it.
bool is_white_space(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// White_Space contains only BMP characters, so a UTF-16 unit test suffices.
inline bool is_space_unit(QChar c) { return is_white_space(c.unicode()); }

}  // namespace

QString trim_white_space(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_space_unit(text.at(begin))) ++begin;
    while (end > begin && is_space_unit(text.at(end - 1))) --end;
    if (begin == 0 && end == text.size()) return text;
    return text.mid(begin, end - begin);
}

QString compact_white_space(const QString& text) {
    QString result;
    result.reserve(text.size());
    bool pending_space = false;
    for (const QChar c : text) {
        if (is_space_unit(c)) {
            // The space is held back until another character follows, so none appears at either
            // end, and a run of any length becomes one.
            pending_space = !result.isEmpty();
            continue;
        }
        if (pending_space) {
            result.append(QLatin1Char(' '));
            pending_space = false;
        }
        result.append(c);
    }
    return result;
}

qsizetype code_point_count(const QString& text) {
    qsizetype count = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        // A proper surrogate pair counts once; a lone surrogate counts as one code point of its
        // own.
        if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

QString left_code_points(const QString& text, qsizetype max_code_points) {
    // A text has at least as many UTF-16 units as code points, so one this short needs no
    // counting.
    if (text.size() <= max_code_points) return text;
    qsizetype count = 0;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size && count < max_code_points) {
        // Steps over both halves, so the cut does not split a pair.
        if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) ++i;
        ++i;
        ++count;
    }
    return text.left(i);
}

QString stored_content_text(const QString& text) {
    // SQLite's LIKE stops at U+0000, so text after one could never be found.
    if (!text.contains(QChar(0))) return left_code_points(compact_white_space(text), CONTENT_TEXT_LIMIT);
    // The zeros go first: U+0000 is not white space, so removing it after compaction could leave
    // two spaces side by side.
    return left_code_points(compact_white_space(QString(text).remove(QChar(0))), CONTENT_TEXT_LIMIT);
}

namespace {

// Strict UTF-8 decoder; each maximal invalid subpart (as Python's handlers see it) goes to
// on_invalid(out, first byte, end).
template <typename OnInvalid>
QString decode_utf8(const QByteArray& bytes, OnInvalid&& on_invalid) {
    QString out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b0 = s[i];
        if (b0 < 0x80) {
            out.append(QChar(b0));
            ++i;
            continue;
        }
        int need = 0;
        char32_t cp = 0;
        // Bounds for the first continuation byte only; the later ones use 80 to BF. The narrower
        // bounds below refuse overlong forms (after E0 and F0), surrogates (after ED) and values
        // above U+10FFFF (after F4).
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) { need = 1; cp = b0 & 0x1F; }
        else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2; cp = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3; cp = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            on_invalid(out, i, i + 1);  // invalid lead byte
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            const unsigned char lower = k == 0 ? lo : 0x80;
            const unsigned char upper = k == 0 ? hi : 0xBF;
            if (j >= n || s[j] < lower || s[j] > upper) { ok = false; break; }
            // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (s[j] & 0x3F);
        }
        if (!ok) {
            on_invalid(out, i, j);  // the lead and the valid continuation bytes seen so far
            // Resumes at the byte that did not fit, which may start a character itself: in E2 82
            // 41 the first two bytes are reported and 41 is still read as A.
            i = j;
            continue;
        }
        if (cp >= 0x10000) {
            out.append(QChar::highSurrogate(cp));
            out.append(QChar::lowSurrogate(cp));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i = j;
    }
    return out;
}

}  // namespace

QString decode_utf8_dropping_invalid(const QByteArray& bytes) {
    return decode_utf8(bytes, [](QString&, qsizetype, qsizetype) {});
}

QString decode_utf8_escaping_invalid(const QByteArray& bytes) {
    return decode_utf8(bytes, [&bytes](QString& out, qsizetype begin, qsizetype end) {
        // Each invalid byte gets its own escape, so FF becomes \xff. The cast keeps bytes from
        // 0x80 up from turning negative where char is signed.
        for (qsizetype k = begin; k < end; ++k)
            out += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(bytes.at(k)), 2, 16, QLatin1Char('0'));
    });
}

int compare_code_points(const QString& a, const QString& b) {
    // UTF-16 unit order equals code point order except that surrogates (code points above
    // U+FFFF) must sort after the units U+E000..U+FFFF.
    const qsizetype common = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.constData());
    for (qsizetype i = 0; i < common; ++i) {
        if (pa[i] == pb[i]) continue;
        // Moves surrogates above the other units: D83D, the first half of U+1F600, ranks F83D,
        // while U+FF01 ranks F701 and so sorts before it.
        const auto rank = [](char16_t unit) -> std::uint32_t {
            if (unit >= 0xD800 && unit <= 0xDFFF) return unit + 0x2000u;
            if (unit >= 0xE000) return unit - 0x800u;
            return unit;
        };
        return rank(pa[i]) < rank(pb[i]) ? -1 : 1;
    }
    // When one text begins with the other, the shorter sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {

int two_digits(const QChar* p) { return (p[0].unicode() - u'0') * 10 + (p[1].unicode() - u'0'); }

}  // namespace

// Returns seconds since 1970, or 0.0 for a text that is not a real date and time in this form; a
// caller cannot tell that from the epoch itself.
double local_time_seconds(const QString& text) {
    // Parsed by hand: this runs for every file of a result, and the form is fixed.
    if (text.size() != 19) return 0.0;
    static constexpr char pattern[] = "0000-00-00 00:00:00";
    for (int i = 0; i < 19; ++i) {
        const QChar c = text.at(i);
        // A 0 in the pattern stands for any digit, and other characters must match exactly.
        // two_digits relies on this check, as it makes none.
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
    // The digits are set side by side, so 2024-03-05 14h gives 2024030514. Late years exceed 32
    // bits, hence qint64.
    const qint64 hour_key = ((static_cast<qint64>(year) * 100 + month) * 100 + day) * 100 + hour;
    auto found = hour_starts.constFind(hour_key);
    if (found == hour_starts.constEnd()) {
        if (hour_starts.size() > 100000) hour_starts.clear();
        const QDateTime start(QDate(year, month, day), QTime(hour, 0, 0), Qt::LocalTime);
        // An hour that Qt finds invalid in the local zone is remembered as empty, so it is not
        // converted again.
        found = hour_starts.insert(hour_key, start.isValid() ? std::optional<qint64>(start.toSecsSinceEpoch())
                                                             : std::nullopt);
    }
    if (!*found) return 0.0;
    return static_cast<double>(**found + minute * 60 + second);
}

// Returns the valid UTF-8 bytes of a stream that comes in pieces, dropping invalid ones. Pieces
// must be passed in order, the final one with last set; otherwise an unfinished character at the
// end stays in carry_ and would be joined to whatever is filtered next.
QByteArray Utf8Filter::filter(const QByteArray& chunk, bool last) {
    const QByteArray data = carry_.isEmpty() ? chunk : carry_ + chunk;
    carry_.clear();
    QByteArray out;
    out.reserve(data.size());
    const auto* s = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    qsizetype i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            // Copies a run of ASCII in one go instead of byte by byte.
            qsizetype end = i + 1;
            while (end < n && s[end] < 0x80) ++end;
            out.append(data.constData() + i, end - i);
            i = end;
            continue;
        }
        // The same steps as decode_utf8_dropping_invalid.
        const unsigned char b0 = s[i];
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            // Running out of data leaves j at n, while a wrong byte leaves it below n; the test
            // after the loop tells the two apart by this.
            if (j >= n) {
                ok = false;
                break;
            }
            const unsigned char lower = k == 0 ? lo : 0x80;
            const unsigned char upper = k == 0 ? hi : 0xBF;
            if (s[j] < lower || s[j] > upper) {
                ok = false;
                break;
            }
        }
        if (!ok && j >= n && !last) {
            // A piece ending in E2 82 keeps both bytes, and a next piece starting with AC
            // completes the character. At most three bytes wait here. With last set they are
            // dropped.
            carry_ = data.mid(i);  // the next piece decides
            break;
        }
        if (ok) out.append(data.constData() + i, j - i);
        i = j;
    }
    return out;
}

}  // namespace veskar
