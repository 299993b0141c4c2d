// The XML walker on arbitrary bytes: the leading-text walk (as bytes with their declared encoding
// and as UTF-8 text, the way e-book chapters are read) and the Word body and table walk.

#include "app/services/document_text.h"
#include "app/utils/text.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

// Extracted text is already compacted: no white space at the ends, no run of two.
void check_compacted(const QString& text) {
    if (text != veskar::compact_white_space(text)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        check_compacted(veskar::extraction::xml_leading_text(bytes));
    } catch (const std::exception&) {
    }
    try {
        check_compacted(veskar::extraction::xml_leading_text(veskar::decode_utf8_dropping_invalid(bytes)));
    } catch (const std::exception&) {
    }
    try {
        for (const veskar::ContentEntry& entry : veskar::extraction::docx_document_entries(bytes)) {
            if (entry.text.isEmpty()) __builtin_trap();
            check_compacted(entry.text);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
