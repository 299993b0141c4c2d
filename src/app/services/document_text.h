#pragma once

// The extractors' rules on data already in memory, so that they can be tested and fuzzed without
// files. Texts come back with white space compacted and may stop once they hold more than the
// catalogue stores (see extracted_text.h); they throw where the file-based extractors fail.

#include "app/models/entities.h"

#include <QByteArray>
#include <QString>

namespace veskar::formats {
class ZipReader;
}

namespace veskar::extraction {

// A text document's bytes as text: by its byte-order mark (UTF-8, UTF-16 LE or BE), else as UTF-8
// when they are valid UTF-8, else as GB18030 (an RTF file: in the code page it declares, when the
// system has it). Invalid sequences are dropped.
QString decode_document_text(const QByteArray& bytes, bool rtf);

// The RTF rules on a whole file's bytes.
QString rtf_text(const QByteArray& bytes);

// The leading texts of all elements in document order, joined with blanks. Bytes honour the
// declared encoding; text ignores it.
QString xml_leading_text(const QByteArray& xml);
QString xml_leading_text(const QString& xml);

ContentEntries open_document_entries(const formats::ZipReader& archive);
ContentEntries epub_entries(const formats::ZipReader& archive);
ContentEntries docx_entries(const formats::ZipReader& archive);
// The body and table entries of a WordprocessingML main document part.
ContentEntries docx_document_entries(const QByteArray& document_xml);

}  // namespace veskar::extraction
