#pragma once

// Decoding of legacy Windows code pages (the "ANSI" encodings of older documents), which Qt Core
// does not provide everywhere: iconv on Linux, the system's own converter on Windows.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace veskar::platform {

// Code page 54936: GB18030, a superset of GBK (936) and GB2312, the legacy Chinese encoding.
inline constexpr int CODE_PAGE_GB18030 = 54936;

// Decodes bytes in one code page that arrive in pieces, however they are cut: a character split
// between two pieces is decoded once the second arrives. Byte sequences that are not valid in the
// code page are dropped, as is an incomplete sequence at the very end. 936 is read as GB18030.
class CodePageDecoder {
public:
    explicit CodePageDecoder(int code_page);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // False when the system cannot decode this code page.
    bool is_valid() const;
    // The text of the next piece; `last` marks the end (the piece may then be empty).
    QString decode(QByteArrayView piece, bool last);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace veskar::platform
