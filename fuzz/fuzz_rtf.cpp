// The RTF transform on arbitrary bytes, checked against the rules written as successive
// replacements over the whole text.

#include "app/services/document_text.h"
#include "app/utils/text.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

namespace {

// Blanks line breaks, hex escapes, control words and braces in turn over the decoded text. The
// fuzz entry point runs the same bytes through rtf_text, passes both results through
// stored_content_text, and traps when they differ.
QString by_replacements(const QByteArray& bytes) {
    static const QRegularExpression hex_escape(QStringLiteral("\\\\'[0-9a-fA-F]{2}"));
    static const QRegularExpression control_word(QStringLiteral("\\\\[a-zA-Z]+-?\\d* ?"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    QString text = veskar::extraction::decode_document_text(bytes, true);
    // Must precede the control words, whose pattern can then swallow a line break as its one
    // trailing space: "\par", newline, "x" ends as " x".
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(hex_escape, QStringLiteral(" "));
    // A signed number goes with its word, so "\li-360 x" becomes " x".
    text.replace(control_word, QStringLiteral(" "));
    text.replace(QLatin1Char('{'), QLatin1Char(' ')).replace(QLatin1Char('}'), QLatin1Char(' '));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = veskar::extraction::rtf_text(bytes);
    if (veskar::stored_content_text(text) != veskar::stored_content_text(by_replacements(bytes))) __builtin_trap();
    return 0;
}
