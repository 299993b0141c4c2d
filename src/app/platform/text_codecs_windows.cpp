#include "app/platform/text_codecs.h"

#ifdef Q_OS_WIN

#include <windows.h>

#include <algorithm>

namespace veskar::platform {
namespace {

bool is_gb18030(int code_page) { return code_page == 936 || code_page == CODE_PAGE_GB18030; }

// Length of the character that starts at bytes[i], as far as its first bytes tell: GB18030 has one
// byte below 0x80 (0x80 and 0xFF alone are invalid), else a lead byte and either a second byte, or
// a digit and two more bytes. Other multi-byte code pages: lead bytes as the system knows them,
// each followed by one more byte. May reach past the end: the rest is still to come.
qsizetype char_length(int code_page, UINT max_char_size, QByteArrayView bytes, qsizetype i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (is_gb18030(code_page)) {
        if (b < 0x81 || b > 0xFE) return 1;
        if (i + 1 >= bytes.size()) return 2;
        const auto b2 = static_cast<unsigned char>(bytes[i + 1]);
        return (b2 >= 0x30 && b2 <= 0x39) ? 4 : 2;
    }
    if (max_char_size > 1 && IsDBCSLeadByteEx(static_cast<UINT>(code_page), b)) return 2;
    return 1;
}

// How many leading bytes of bytes form complete characters; the rest may be completed by the next
// piece.
qsizetype settled_length(int code_page, UINT max_char_size, QByteArrayView bytes) {
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype length = char_length(code_page, max_char_size, bytes, i);
        if (i + length > bytes.size()) return i;
        i += length;
    }
    return i;
}

// The system's converter, refusing (0) rather than putting a placeholder where a sequence is invalid;
// the few code pages that take no flags at all convert as they can.
int convert(UINT code_page, QByteArrayView bytes, wchar_t* out, int room) {
    const int length = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, out, room);
    if (units == 0 && GetLastError() == ERROR_INVALID_FLAGS)
        return MultiByteToWideChar(code_page, 0, bytes.data(), length, out, room);
    return units;
}

QString convert(UINT code_page, QByteArrayView bytes) {
    const int units = convert(code_page, bytes, nullptr, 0);
    if (units <= 0) return {};
    QString text(units, Qt::Uninitialized);
    convert(code_page, bytes, reinterpret_cast<wchar_t*>(text.data()), units);
    return text;
}

}  // namespace

struct CodePageDecoder::Impl {
    int code_page = 0;          // how the bytes are cut into characters
    UINT system_code_page = 0;  // what converts them
    UINT max_char_size = 1;
    bool valid = false;
    QByteArray carry;
};

CodePageDecoder::CodePageDecoder(int code_page) : impl_(std::make_unique<Impl>()) {
    if (code_page <= 0) return;
    impl_->code_page = is_gb18030(code_page) ? CODE_PAGE_GB18030 : code_page;
    impl_->system_code_page = static_cast<UINT>(impl_->code_page);
    // Wine lacks 54936: GBK (936), whose two-byte characters GB18030 keeps, reads all but the
    // four-byte ones, which are then dropped as invalid.
    if (impl_->code_page == CODE_PAGE_GB18030 && !IsValidCodePage(CODE_PAGE_GB18030)) impl_->system_code_page = 936;
    CPINFO info{};
    if (IsValidCodePage(impl_->system_code_page) && GetCPInfo(impl_->system_code_page, &info)) {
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
    const qsizetype settled = settled_length(impl_->code_page, impl_->max_char_size, input);
    if (!last) impl_->carry = input.sliced(settled);
    // An incomplete character at the very end is dropped.
    const QByteArrayView whole = QByteArrayView(input).first(settled);
    if (whole.isEmpty()) return {};
    if (QString text = convert(impl_->system_code_page, whole); !text.isEmpty()) return text;
    // Something in it is not a character of the code page: character by character, an invalid one
    // loses its first byte and decoding goes on after it (a lead byte before an ASCII letter costs
    // the lead byte alone), as elsewhere.
    QString text;
    for (qsizetype i = 0; i < whole.size();) {
        const qsizetype length = std::min(char_length(impl_->code_page, impl_->max_char_size, whole, i), whole.size() - i);
        const QString one = convert(impl_->system_code_page, whole.sliced(i, length));
        if (one.isEmpty()) {
            ++i;
        } else {
            text += one;
            i += length;
        }
    }
    return text;
}

}  // namespace veskar::platform

#endif
