/*
 * Turns the stored idle setting, whatever its variant type, into a timer interval.
 * idle_lock_interval_ms() gets the minutes from idle_lock_minutes(), which sends the value through
 * whole_number() and its text or floating-point helper. A value that is no number comes back as
 * nullopt and becomes the default, while numbers out of range are clamped, so a huge setting gives
 * a long wait.
 */
#include "app/ui/lock/idle_lock_period.h"

#include "app/config/settings.h"

#include <QMetaType>
#include <QRegularExpression>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>

namespace veskar::ui {
namespace {

constexpr qint64 MAX_MINUTES = std::numeric_limits<qint64>::max();

// A whole number written as text: an optional sign and digits, blanks around it allowed. Digits
// beyond 64 bits still count as a whole number, just a very large one.
std::optional<qint64> whole_number_from_text(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?)([0-9]+)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const bool negative = match.captured(1) == QLatin1String("-");
    bool ok = false;
    const qint64 magnitude = match.captured(2).toLongLong(&ok);
    if (!ok) return negative ? std::numeric_limits<qint64>::min() : MAX_MINUTES;
    return negative ? -magnitude : magnitude;
}

std::optional<qint64> whole_number_from_real(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // 2^63 is about 9.223e18, so this bound sits just below it and keeps the final cast in range;
    // casting a double that qint64 cannot hold is undefined.
    if (whole >= 9.2e18) return MAX_MINUTES;
    if (whole <= -9.2e18) return std::numeric_limits<qint64>::min();
    return qint64(whole);
}

std::optional<qint64> whole_number(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong unsigned_value = value.toULongLong();
        // A plain cast would turn a larger value negative, which idle_lock_minutes() would then
        // raise to 1 minute.
        return unsigned_value > qulonglong(MAX_MINUTES) ? MAX_MINUTES : qint64(unsigned_value);
    }
    case QMetaType::Double:
    case QMetaType::Float: return whole_number_from_real(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray: return whole_number_from_text(value.toString());
    default: return std::nullopt;  // lists, booleans and everything else
    }
}

}  // namespace

qint64 idle_lock_minutes(const QVariant& stored) {
    if (!stored.isValid()) return settings::DEFAULT_IDLE_LOCK_MINUTES;
    const std::optional<qint64> minutes = whole_number(stored);
    if (!minutes) return settings::DEFAULT_IDLE_LOCK_MINUTES;
    return qMax<qint64>(*minutes, 1);
}

int idle_lock_interval_ms(const QVariant& stored, qint64 minute_ms) {
    constexpr qint64 TIMER_MAX = std::numeric_limits<int>::max();
    const qint64 minutes = idle_lock_minutes(stored);
    const qint64 unit = qMax<qint64>(minute_ms, 1);
    // Dividing avoids the overflow that multiplying first could cause. At 60000 ms a minute the
    // quotient is 35791: 35791 minutes give 2147460000 ms, and 35792 give the maximum, 2147483647.
    if (minutes > TIMER_MAX / unit) return int(TIMER_MAX);
    return int(minutes * unit);
}

}  // namespace veskar::ui
