/*
 * Turns the bytes of a legacy code page into text with iconv, going through UTF-8. Each call to
 * decode puts the tail kept from the previous piece before the new one, converts what it can,
 * steps over bytes that fit no character and keeps a character cut off at the end. The converter
 * and that tail belong to one stream, so its pieces must come in order to the same decoder.
 */
#include "app/platform/text_codecs.h"

#ifndef Q_OS_WIN

#include <cerrno>

#include <iconv.h>

namespace veskar::platform {
namespace {

QByteArray iconv_name(int code_page) {
    switch (code_page) {
    case 936:
    case CODE_PAGE_GB18030:
        return "GB18030";
    case 950:
        return "BIG5-HKSCS";
    case 20127:
        return "ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 10000:
        return "MACINTOSH";
    case 65001:
        return "UTF-8";
    default:
        break;
    }
    // 28592 gives ISO-8859-2 and 28605 gives ISO-8859-15.
    if (code_page >= 28591 && code_page <= 28605) return "ISO-8859-" + QByteArray::number(code_page - 28590);
    // 1252 gives CP1252. A name iconv does not know makes iconv_open fail, which leaves the
    // decoder invalid.
    return "CP" + QByteArray::number(code_page);
}

}  // namespace

struct CodePageDecoder::Impl {
    // The value iconv_open returns on failure, so a converter never opened and one refused look
    // the same to is_valid.
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    QByteArray carry;  // the start of a character that the next piece completes
};

CodePageDecoder::CodePageDecoder(int code_page) : impl_(std::make_unique<Impl>()) {
    if (code_page > 0) impl_->cd = iconv_open("UTF-8", iconv_name(code_page).constData());
}

CodePageDecoder::~CodePageDecoder() {
    if (is_valid()) iconv_close(impl_->cd);
}

bool CodePageDecoder::is_valid() const { return impl_->cd != reinterpret_cast<iconv_t>(-1); }

QString CodePageDecoder::decode(QByteArrayView piece, bool last) {
    if (!is_valid()) return {};
    QByteArray input = impl_->carry;
    impl_->carry.clear();
    input.append(piece);
    QByteArray output(input.size() * 4 + 16, Qt::Uninitialized);
    char* in = input.data();
    size_t in_left = static_cast<size_t>(input.size());
    char* out = output.data();
    size_t out_left = static_cast<size_t>(output.size());
    while (in_left > 0) {
        // iconv moves `in` and `out` and lowers both counts even when it stops early, so the next
        // round goes on where this one ended.
        if (iconv(impl_->cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            // Never with four output bytes per input byte, but the converter decides.
            const qsizetype used = out - output.data();
            // Resizing may move the buffer, so `out` is rebuilt from its offset.
            output.resize(output.size() * 2);
            out = output.data() + used;
            out_left = static_cast<size_t>(output.size() - used);
        } else if (errno == EINVAL && !last) {
            impl_->carry = QByteArray(in, static_cast<qsizetype>(in_left));
            break;
        } else if (errno == EINVAL) {
            break;  // cut off at the end: dropped
        } else {
            // Not a character of this code page: this byte is dropped, decoding goes on after it.
            ++in;
            --in_left;
            // Puts the converter back into its initial state after the error.
            iconv(impl_->cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return QString::fromUtf8(output.constData(), out - output.data());
}

}  // namespace veskar::platform

#endif
