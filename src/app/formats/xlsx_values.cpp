/*
 * Turns the raw values stored in spreadsheet cells into display text and decides whether a number
 * format means a date. Stored numbers first try to pass as integer literals, digit for digit, and
 * otherwise go through a double. Date serials become a count of days from 1970-01-01, which the
 * civil calendar helpers turn into year, month and day, while ISO text is matched and reformatted
 * directly. Input that cannot be read gives an empty optional, so the caller decides what to show.
 * Nothing is shared between calls except two constant regular expressions.
 */
#include "app/formats/xlsx_values.h"

#include "app/utils/text.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veskar::formats {
namespace {

QString trimmed_value(QStringView text) { return trim_white_space(text.toString()); }

// Exact decimal digits of a whole double of any size.
QString whole_number_text(double value) {
    // Below this bound the cast to qint64 is exact; beyond the qint64 range it would be undefined,
    // so larger values are expanded by hand. Negative zero also comes out here as "0".
    if (std::fabs(value) < 9.0e18) return QString::number(static_cast<qint64>(value));
    int exponent = 0;
    // frexp gives a fraction in [0.5, 1), and a double has 53 significant bits, so scaling by 2^53
    // yields an exact integer. The value is then mantissa times 2^shift: 2^70 gives mantissa 2^52
    // and shift 18.
    const double fraction = std::frexp(std::fabs(value), &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int shift = exponent - 53;  // positive here: the value is at least 2^63
    std::vector<std::uint32_t> limbs;  // base 10^9, least significant first
    while (mantissa > 0) {
        limbs.push_back(std::uint32_t(mantissa % 1'000'000'000));
        mantissa /= 1'000'000'000;
    }
    while (shift > 0) {
        // A limb is below 2^30, so shifting it by at most 29 bits and adding the carry stays well
        // inside 64 bits.
        const int step = std::min(shift, 29);
        shift -= step;
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t v = (std::uint64_t(limb) << step) + carry;
            limb = std::uint32_t(v % 1'000'000'000);
            carry = v / 1'000'000'000;
        }
        while (carry > 0) {
            limbs.push_back(std::uint32_t(carry % 1'000'000'000));
            carry /= 1'000'000'000;
        }
    }
    QString text = value < 0 ? QStringLiteral("-") : QString();
    // The top limb is printed as it is, the lower ones padded to nine digits; without the padding,
    // limbs 1 and 5 would read "15" instead of "1000000005".
    text += QString::number(limbs.back());
    for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it)
        text += QStringLiteral("%1").arg(*it, 9, 10, QLatin1Char('0'));
    return text;
}

// Canonical text of an integer literal (sign, digits): what an arbitrary-precision integer shows.
std::optional<QString> integer_literal_text(QStringView t) {
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    if (i == t.size()) return std::nullopt;
    // A point or exponent ends the attempt, so "1.0" and "1e3" are left to the floating-point
    // path.
    for (qsizetype j = i; j < t.size(); ++j)
        if (t[j] < u'0' || t[j] > u'9') return std::nullopt;
    while (i < t.size() - 1 && t[i] == u'0') ++i;
    const QString digits = t.mid(i).toString();
    // Zero loses its sign: "-0" and "+000" both give "0", while "-007" gives "-7".
    if (digits == QLatin1String("0")) return digits;
    return negative ? QLatin1Char('-') + digits : digits;
}

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
qint64 days_from_civil(qint64 y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01.
    // For 1899-12-30: era 4, day 109511 within it, result -25569.
    return era * 146097 + qint64(doe) - 719468;
}

void civil_from_days(qint64 z, qint64& y, unsigned& m, unsigned& d) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = unsigned(z - era * 146097);
    // The corrections take out the leap days passed so far, so the last day of a leap year does
    // not spill into the next one.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = qint64(yoe) + era * 400 + (m <= 2);
}

QString clock_text(qint64 seconds_of_day) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds_of_day / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds_of_day / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds_of_day % 60, 2, 10, QLatin1Char('0'));
}

QString date_time_text(qint64 y, unsigned m, unsigned d, qint64 seconds_of_day) {
    return QStringLiteral("%1-%2-%3 ")
               .arg(y, 4, 10, QLatin1Char('0'))
               .arg(m, 2, 10, QLatin1Char('0'))
               .arg(d, 2, 10, QLatin1Char('0')) +
           clock_text(seconds_of_day);
}

}  // namespace

bool is_builtin_date_format(int id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

bool is_date_format_code(QStringView code) {
    const qsizetype n = code.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = code[i];
        switch (c.unicode()) {
        case u';':
            return false;  // only the first section decides
        case u'"': {
            const qsizetype close = code.indexOf(u'"', i + 1);
            if (close < 0) return false;
            i = close;
            break;
        }
        case u'\\':
        case u'_':
        case u'*':
            // Together with the loop's own step this skips the following character, so the d in
            // "0\d" is not taken for a day.
            ++i;  // an escaped literal, a spacing width or a fill character
            break;
        case u'[': {
            const qsizetype close = code.indexOf(u']', i + 1);
            if (close < 0) return false;
            const QStringView inside = code.mid(i + 1, close - i - 1);
            // [h], [mm], [ss]: elapsed time. Anything else (colours, conditions, locales) is not.
            if (!inside.isEmpty()) {
                const QChar first = inside[0].toLower();
                if (first == u'h' || first == u'm' || first == u's') {
                    // The whole bracket must repeat one letter: [hh] is elapsed time, but
                    // [Magenta] starts with m and is skipped as a colour.
                    bool same = true;
                    for (const QChar x : inside) same = same && x.toLower() == first;
                    if (same) return true;
                }
            }
            i = close;
            break;
        }
        case u'd': case u'D': case u'm': case u'M': case u'y': case u'Y':
        case u'h': case u'H': case u's': case u'S':
            return true;
        default:
            break;
        }
    }
    return false;
}

QString number_text(double value) {
    if (std::isfinite(value) && value == std::trunc(value)) return whole_number_text(value);
    return float_repr_text(value);
}

std::optional<double> parse_stored_number(QStringView stored) {
    const QString t = trimmed_value(stored);
    if (t.isEmpty() || t.size() > 4096) return std::nullopt;
    std::string s;
    s.reserve(std::size_t(t.size()));
    for (const QChar c : t) {
        if (c.unicode() >= 0x80) return std::nullopt;
        s += char(c.unicode());
    }
    bool negative = false;
    std::size_t start = 0;
    // from_chars refuses a leading plus, so the sign is taken off here; a second sign is rejected
    // below because from_chars would accept a minus itself.
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        start = 1;
    }
    if (start == s.size() || s[start] == '+' || s[start] == '-') return std::nullopt;
    double value = 0;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    const auto r = std::from_chars(first, last, value, std::chars_format::general);
    // The entire text must be consumed, so "12abc" is not read as 12.
    if (r.ptr != last) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large becomes infinity and too small zero, as when reading a float.
        const std::string_view body(first, std::size_t(last - first));
        const std::size_t e = body.find_first_of("eE");
        const std::string_view mantissa = body.substr(0, e);
        // from_chars leaves the value untouched when out of range, so the decimal position of the
        // first non-zero digit plus the exponent tells the two cases apart. "1e400" gives 1 + 400
        // and becomes infinity; "0.001e-400" gives -2 - 400 and becomes zero.
        long long magnitude = 0;
        const std::size_t dot = mantissa.find('.');
        const std::string_view whole = mantissa.substr(0, dot);
        const std::size_t first_digit = whole.find_first_not_of('0');
        if (first_digit != std::string_view::npos) {
            magnitude = qint64(whole.size() - first_digit);
        } else if (dot != std::string_view::npos) {
            const std::string_view part = mantissa.substr(dot + 1);
            const std::size_t nz = part.find_first_not_of('0');
            magnitude = nz == std::string_view::npos ? -100000 : -qint64(nz);
        }
        if (e != std::string_view::npos) {
            long long exponent = 0;
            std::string_view ex = body.substr(e + 1);
            const bool minus = !ex.empty() && ex[0] == '-';
            if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.remove_prefix(1);
            // The cap keeps a very long exponent from overflowing.
            for (const char c : ex) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
            magnitude += minus ? -exponent : exponent;
        }
        value = magnitude > 0 ? HUGE_VAL : 0.0;
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<QString> stored_number_text(QStringView stored) {
    const QString t = trimmed_value(stored);
    // Integers are tried first because a double would lose digits: "12345678901234567890" would
    // turn into 12345678901234567168.
    if (auto integer = integer_literal_text(t)) return integer;
    if (const auto value = parse_stored_number(t)) return number_text(*value);
    return std::nullopt;
}

std::optional<QString> serial_date_text(double serial, bool date1904) {
    // The bound also keeps the conversions to qint64 below in range.
    if (!std::isfinite(serial) || std::fabs(serial) > 1e7) return std::nullopt;
    // floor keeps the fraction non-negative for negative serials: -0.25 is day -1 at 18:00.
    double day = std::floor(serial);
    const double fraction = serial - day;
    // Milliseconds rounded half to even, then whole seconds shown.
    qint64 ms = qint64(std::nearbyint(fraction * 86400.0 * 1000.0));
    // A serial below one is a bare time, so 0.5 gives "12:00:00". If rounding reaches a full day,
    // it goes on as a date at midnight.
    if (serial >= 0 && serial < 1 && ms < 86'400'000) return clock_text(ms / 1000);
    // Counting from 1899-12-30 is right from serial 61, 1900-03-01. Earlier serials need one more
    // day: 1 becomes 2, which is 1900-01-01.
    if (!date1904 && serial > 0 && serial < 60) day += 1;  // the 1900 system counts a 29 February 1900
    // Rounding can bring ms up to a full day, which is carried into the date here before the
    // remainder is taken.
    qint64 days = qint64(day) + ms / 86'400'000;
    ms %= 86'400'000;
    days += date1904 ? days_from_civil(1904, 1, 1) : days_from_civil(1899, 12, 30);
    qint64 y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(days, y, m, d);
    if (y < 1 || y > 9999) return std::nullopt;
    return date_time_text(y, m, d, ms / 1000);
}

// Cells of type "d" hold ISO 8601 text.
std::optional<QString> iso_date_text(QStringView text) {
    static const QRegularExpression date_re(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?)?(?:Z|[+-]\\d{2}:?\\d{2})?$"));
    static const QRegularExpression time_re(QStringLiteral("^(\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?$"));
    const QString t = text.trimmed().toString();
    if (const auto m = date_re.match(t); m.hasMatch()) {
        // Groups that did not take part convert to 0, so a date without a time is shown at
        // midnight. Fractions of a second and the zone suffix are matched but not used:
        // "2024-03-05T14:30Z" gives "2024-03-05 14:30:00".
        const qint64 seconds = m.captured(4).toLongLong() * 3600 + m.captured(5).toLongLong() * 60 +
                               m.captured(6).toLongLong();
        if (m.captured(2).toInt() < 1 || m.captured(2).toInt() > 12 || m.captured(3).toInt() < 1 ||
            m.captured(3).toInt() > 31 || seconds >= 86400)
            return std::nullopt;
        return date_time_text(m.captured(1).toLongLong(), m.captured(2).toUInt(), m.captured(3).toUInt(), seconds);
    }
    if (const auto m = time_re.match(t); m.hasMatch()) {
        const qint64 seconds = m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60 +
                               m.captured(3).toLongLong();
        // "24:00" counts as 86400 seconds and is refused, which keeps the hours shown at 23 or
        // less.
        if (seconds >= 86400) return std::nullopt;
        return clock_text(seconds);
    }
    return std::nullopt;
}

}  // namespace veskar::formats
