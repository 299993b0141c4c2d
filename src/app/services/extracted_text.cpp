#include "app/services/extracted_text.h"

#include "app/utils/text.h"

namespace veskar::extraction {

ExtractedText::ExtractedText(qsizetype limit) : limit_(limit) {}

void ExtractedText::append(QStringView text) {
    for (const QChar c : text) {
        if (full_) return;
        if (c.unicode() == 0) continue;  // never stored (see stored_content_text), so never counted
        if (is_white_space(c.unicode())) {
            if (!text_.isEmpty() && text_.back() != QLatin1Char(' ')) text_.append(QLatin1Char(' '));
            continue;
        }
        text_.append(c);
        // A pair is counted at its second half so that a stop never splits it; an unpaired half
        // then counts as nothing, which only makes the stop come later.
        if (c.isHighSurrogate()) continue;
        ++non_space_;
        if (limit_ >= 0 && non_space_ >= limit_) full_ = true;
    }
}

void ExtractedText::append(char32_t c) {
    if (c < 0x10000) {
        const QChar unit{char16_t(c)};
        append(QStringView(&unit, 1));
    } else {
        const QChar units[2] = {QChar::highSurrogate(c), QChar::lowSurrogate(c)};
        append(QStringView(units, 2));
    }
}

void ExtractedText::clear() {
    text_.clear();
    non_space_ = 0;
    full_ = false;
}

QString ExtractedText::text() const {
    if (!text_.isEmpty() && text_.back() == QLatin1Char(' ')) return text_.first(text_.size() - 1);
    return text_;
}

}  // namespace veskar::extraction
