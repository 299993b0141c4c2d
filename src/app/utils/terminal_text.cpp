/*
 * Rewrites text so that control characters cannot act on a terminal or split a pasted name. The
 * two public functions each have their own test for what to escape: terminal_safe_text also
 * escapes bidirectional characters but leaves backslashes alone, while one_line_name quotes the
 * whole name as soon as one unit needs it. Text that needs no change is returned as it came.
 */
#include "app/utils/terminal_text.h"

#include <algorithm>

namespace veskar {
namespace {

bool is_bidi_control(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool needs_escape(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_bidi_control(c); }

// Adds the line and paragraph separators to the control characters; bidirectional characters are
// not among them, so one_line_name keeps those.
bool breaks_line(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

}  // namespace

QString terminal_safe_text(const QString& text) {
    // Control and bidirectional characters all lie in the Basic Multilingual Plane, so UTF-16 units
    // can be judged one by one; surrogate pairs pass through untouched.
    qsizetype i = 0;
    while (i < text.size() && !needs_escape(text.at(i).unicode())) ++i;
    if (i == text.size()) return text;
    QString out = text.left(i);
    out.reserve(text.size() + 16);
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!needs_escape(c)) out += QChar(c);
        else if (c == u'\t') out += QLatin1String("\\t");
        else if (c == u'\n') out += QLatin1String("\\n");
        else if (c == u'\r') out += QLatin1String("\\r");
        else if (c < 0x100) out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    return out;
}

QString one_line_name(const QString& name) {
    if (std::none_of(name.cbegin(), name.cend(), [](QChar c) { return breaks_line(c.unicode()); })) return name;
    QString out = QStringLiteral("$'");
    out.reserve(name.size() + 16);
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        if (c == u'\\') out += QLatin1String("\\\\");
        else if (c == u'\'') out += QLatin1String("\\'");
        else if (!breaks_line(c)) out += ch;
        else if (c == u'\t') out += QLatin1String("\\t");
        else if (c == u'\n') out += QLatin1String("\\n");
        else if (c == u'\r') out += QLatin1String("\\r");
        else if (c < 0x80) out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    return out + QLatin1Char('\'');
}

}  // namespace veskar
