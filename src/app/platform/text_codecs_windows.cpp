#include "app/platform/text_codecs.h"

#ifdef Q_OS_WIN

#include <windows.h>

namespace veskar::platform {
namespace {

bool is_gb18030(int code_page) { return code_page == 936 || code_page == CODE_PAGE_GB18030; }

// How many leading bytes of bytes form complete characters; the rest may be completed by the next
// piece. GB18030: one byte below 0x80 (0x80 and 0xFF alone are invalid), else a lead byte and
// either a second byte, or a digit and two more bytes. Other multi-byte code pages: lead bytes as
// the system knows them, each followed by one more byte.
qsizetype settled_length(int code_page, UINT max_char_size, QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        qsizetype length = 1;
        if (is_gb18030(code_page)) {
            if (b >= 0x81 && b <= 0xFE) {
                if (i + 1 >= n) return i;
                const auto b2 = static_cast<unsigned char>(bytes[i + 1]);
                length = (b2 >= 0x30 && b2 <= 0x39) ? 4 : 2;
            }
        } else if (max_char_size > 1 && IsDBCSLeadByteEx(static_cast<UINT>(code_page), b)) {
            length = 2;
        }
        if (i + length > n) return i;
        i += length;
    }
    return n;
}

}  // namespace

struct CodePageDecoder::Impl {
    UINT code_page = 0;
    UINT max_char_size = 1;
    bool valid = false;
    QByteArray carry;
};

CodePageDecoder::CodePageDecoder(int code_page) : impl_(std::make_unique<Impl>()) {
    if (code_page <= 0) return;
    impl_->code_page = static_cast<UINT>(is_gb18030(code_page) ? CODE_PAGE_GB18030 : code_page);
    CPINFO info{};
    if (IsValidCodePage(impl_->code_page) && GetCPInfo(impl_->code_page, &info)) {
        impl_->valid = true;
        impl_->max_char_size = info.MaxCharSize;
    }
}

CodePageDecoder::~CodePageDecoder() = default;

bool CodePageDecoder::is_valid() const { return impl_->valid; }

QString CodePageDecoder::decode(QByteArrayView piece, bool last) {
    if (!impl_->valid) return {};
    QByteArray input = impl_->carry;
    impl_->carry.clear();
    input.append(piece);
    qsizetype settled = settled_length(static_cast<int>(impl_->code_page), impl_->max_char_size, input);
    if (!last) impl_->carry = input.sliced(settled);
    if (settled == 0) return {};
    const int length = static_cast<int>(settled);
    const int units = MultiByteToWideChar(impl_->code_page, 0, input.constData(), length, nullptr, 0);
    if (units <= 0) return {};
    QString text(units, Qt::Uninitialized);
    MultiByteToWideChar(impl_->code_page, 0, input.constData(), length, reinterpret_cast<wchar_t*>(text.data()), units);
    // The system puts U+FFFD where a sequence is invalid; those are dropped, as elsewhere.
    text.remove(QChar(0xFFFD));
    return text;
}

}  // namespace veskar::platform

#endif
