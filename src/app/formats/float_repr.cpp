#include "app/formats/float_repr.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace veskar::formats {

QString float_repr_text(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);  // [-]d[.ddd]e[+-]xx, shortest round-trip digits
    const bool negative = sci[0] == '-';
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    const int exponent = std::stoi(sci.substr(e + 1));
    const int point = exponent + 1;  // digits before the decimal point
    const int count = int(digits.size());
    // Built by appending in place: GCC 12 at -O3 warns (-Wrestrict, a false positive) on
    // `"0." + std::string(...)` temporaries.
    std::string text = negative ? "-" : "";
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            text.append("0.").append(std::size_t(-point), '0').append(digits);
        } else if (point >= count) {
            text.append(digits).append(std::size_t(point - count), '0').append(".0");
        } else {
            text.append(digits, 0, std::size_t(point)).append(".").append(digits, std::size_t(point));
        }
    } else {
        text.append(digits, 0, 1);
        if (count > 1) text.append(".").append(digits, 1);
        const int shown = std::abs(exponent);
        text += exponent < 0 ? "e-" : "e+";
        if (shown < 10) text += '0';
        text += std::to_string(shown);
    }
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

}  // namespace veskar::formats
