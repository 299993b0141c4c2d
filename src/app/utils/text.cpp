#include "app/utils/text.h"

#include "app/platform/platform.h"

#include <QDateTime>

namespace veskar {

QString utc_now_text() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString file_name_of(const QString& path) {
    qsizetype cut = path.size();
    while (cut > 0 && !platform::is_separator(path.at(cut - 1))) --cut;
    return path.mid(cut);
}

QString file_extension(const QString& path) {
    const QString name = file_name_of(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) return {};
    return name.mid(dot).toLower();
}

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
        if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

QString left_code_points(const QString& text, qsizetype max_code_points) {
    if (text.size() <= max_code_points) return text;
    qsizetype count = 0;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size && count < max_code_points) {
        if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) ++i;
        ++i;
        ++count;
    }
    return text.left(i);
}

QString stored_content_text(const QString& text) {
    // SQLite's LIKE stops at U+0000, so text after one could never be found.
    if (!text.contains(QChar(0))) return left_code_points(compact_white_space(text), CONTENT_TEXT_LIMIT);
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
            cp = (cp << 6) | (s[j] & 0x3F);
        }
        if (!ok) {
            on_invalid(out, i, j);  // the lead and the valid continuation bytes seen so far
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
        for (qsizetype k = begin; k < end; ++k)
            out += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(bytes.at(k)), 2, 16, QLatin1Char('0'));
    });
}

}  // namespace veskar
