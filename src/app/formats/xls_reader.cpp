#include "app/formats/xls_reader.h"

#include "app/formats/compound_file.h"
#include "app/formats/float_repr.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <memory>

namespace veskar::formats {

namespace {

// Record types.
constexpr quint16 REC_EOF = 0x000A;
constexpr quint16 REC_FILEPASS = 0x002F;
constexpr quint16 REC_CONTINUE = 0x003C;
constexpr quint16 REC_CODEPAGE = 0x0042;
constexpr quint16 REC_DATEMODE = 0x0022;
constexpr quint16 REC_BOUNDSHEET = 0x0085;
constexpr quint16 REC_SST = 0x00FC;
constexpr quint16 REC_LABELSST = 0x00FD;
constexpr quint16 REC_MULRK = 0x00BD;
constexpr quint16 REC_RSTRING = 0x00D6;
constexpr quint16 REC_DIMENSION = 0x0200;
constexpr quint16 REC_DIMENSION_BIFF2 = 0x0000;
constexpr quint16 REC_NUMBER = 0x0203;
constexpr quint16 REC_LABEL = 0x0204;
constexpr quint16 REC_BOOLERR = 0x0205;
constexpr quint16 REC_STRING = 0x0207;
constexpr quint16 REC_STRING_BIFF2 = 0x0007;
constexpr quint16 REC_RK = 0x027E;
constexpr quint16 REC_ARRAY = 0x0221;
constexpr quint16 REC_ARRAY_BIFF2 = 0x0021;
constexpr quint16 REC_SHRFMLA = 0x04BC;
constexpr quint16 REC_TABLEOP = 0x0236;
constexpr quint16 REC_TABLEOP2 = 0x0037;
constexpr quint16 REC_TABLEOP_BIFF2 = 0x0036;
constexpr quint16 FORMULA_LOW_BYTE = 0x06;

// Substream types in BOF records.
constexpr quint16 STREAM_GLOBALS = 0x0005;
constexpr quint16 STREAM_WORKSHEET = 0x0010;
constexpr quint16 STREAM_GLOBALS_BIFF4W = 0x0100;

bool is_bof(quint16 code) { return code == 0x0809 || code == 0x0409 || code == 0x0209 || code == 0x0009; }

quint16 u16_at(const QByteArray& data, qsizetype pos) {
    return quint16(quint8(data[pos]) | (quint8(data[pos + 1]) << 8));
}

quint32 u32_at(const QByteArray& data, qsizetype pos) {
    return quint32(quint8(data[pos])) | (quint32(quint8(data[pos + 1])) << 8) |
           (quint32(quint8(data[pos + 2])) << 16) | (quint32(quint8(data[pos + 3])) << 24);
}

double double_at(const QByteArray& data, qsizetype pos) {
    const quint64 bits = quint64(u32_at(data, pos)) | (quint64(u32_at(data, pos + 4)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

[[noreturn]] void damaged(const char* what) {
    throw Failure(QStringLiteral("工作簿数据已损坏（%1）").arg(QLatin1String(what)));
}

void need(bool condition, const char* what) {
    if (!condition) damaged(what);
}

// UTF-16LE units; an unpaired surrogate becomes U+FFFD, as does nothing else.
void append_utf16(QString& out, const char* data, qsizetype units) {
    const qsizetype start = out.size();
    out.resize(start + units);
    QChar* dest = out.data() + start;
    for (qsizetype i = 0; i < units; ++i)
        dest[i] = QChar(quint16(quint8(data[2 * i]) | (quint8(data[2 * i + 1]) << 8)));
    for (qsizetype i = 0; i < units; ++i) {
        if (dest[i].isHighSurrogate() && i + 1 < units && dest[i + 1].isLowSurrogate()) {
            ++i;
        } else if (dest[i].isSurrogate()) {
            dest[i] = QChar::ReplacementCharacter;
        }
    }
}

void append_latin1(QString& out, const char* data, qsizetype count) {
    out.append(QLatin1String(data, count));
}

// Characters as a reader counts them: a surrogate pair is one.
qsizetype character_count(const QString& text, qsizetype from) {
    qsizetype count = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

// Windows-1252 for 0x80..0x9F; the five unassigned bytes map to the C1 controls, as Windows does.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decode_cp1252(const char* data, qsizetype size) {
    QString out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        const quint8 byte = quint8(data[i]);
        out[i] = (byte >= 0x80 && byte < 0xA0) ? QChar(CP1252_HIGH[byte - 0x80]) : QChar(byte);
    }
    return out;
}

double rk_number(quint32 rk) {
    double value;
    if (rk & 2) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 1) ? value / 100.0 : value;
}

// Workbooks older than Excel 97 store text in the code page of their CODEPAGE record.
enum class Charset { Latin1, Cp1252, Utf16, Decoder };

}  // namespace

QString xls_number_text(double value) { return float_repr_text(value); }

// ---------------------------------------------------------------------------------------------
// Sheet

QString XlsSheet::cell_text(const XlsCell& cell) const {
    switch (cell.kind) {
    case XlsCellKind::Number:
        return xls_number_text(cell.number);
    case XlsCellKind::Text:
        return texts_.value(qsizetype(cell.text));
    case XlsCellKind::SharedText:
        return shared_strings_.value(qsizetype(cell.text));
    case XlsCellKind::Boolean:
    case XlsCellKind::Error:
        return QString::number(cell.code);
    }
    return {};
}

namespace {

constexpr quint8 LEADING_SPACE = 1;
constexpr quint8 TRAILING_SPACE = 2;

// White space at the start and the end of a text, as flags.
quint8 space_flags(const QString& text) {
    if (text.isEmpty()) return 0;
    return (is_white_space(text.front().unicode()) ? LEADING_SPACE : 0) |
           (is_white_space(text.back().unicode()) ? TRAILING_SPACE : 0);
}

}  // namespace

std::optional<QString> XlsSheet::values_text(qsizetype max_code_points) const {
    // The compacted join is built value by value: each value counts as its compacted core plus
    // the white space at its ends, which with the joining blank turn into at most one blank. The
    // work per value is thus its share of the result (shared strings are compacted once per
    // workbook), and it stops when the result is full.
    const qsizetype keep = max_code_points + 1;
    QString out;
    qsizetype points = 0;
    bool pending_space = false;
    bool any = false;
    for (const XlsCell& cell : cells_) {
        QString core;
        quint8 flags = 0;
        if (cell.kind == XlsCellKind::SharedText) {
            if (shared_strings_.value(qsizetype(cell.text)).isEmpty()) continue;
            core = shared_cores_.value(qsizetype(cell.text));
            flags = quint8(shared_space_flags_.at(qsizetype(cell.text)));
        } else {
            const QString value = cell_text(cell);
            if (value.isEmpty()) continue;
            core = compact_white_space(value);
            flags = space_flags(value);
        }
        if (any || (flags & LEADING_SPACE)) pending_space = !out.isEmpty();
        any = true;
        if (!core.isEmpty()) {
            if (pending_space) {
                out += QLatin1Char(' ');
                pending_space = false;
                if (++points >= keep) break;
            }
            const QString piece = left_code_points(core, keep - points);
            out += piece;
            points += code_point_count(piece);
            if (points >= keep) break;
        }
        if (flags & TRAILING_SPACE) pending_space = !out.isEmpty();
    }
    if (!any) return std::nullopt;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Records

// Sequential records of the workbook stream. Every read is charged to the workbook's work
// allowance, so sheets that point into each other cannot make the reading run long.
class XlsWorkbook::Records {
public:
    struct Record {
        quint16 code = 0;
        quint16 declared_size = 0;
        QByteArray data;  // clipped at the end of the stream; refers into the stream
    };

    Records(const QByteArray& stream, qint64 position, qint64& work_left)
        : stream_(stream), position_(position), work_left_(work_left) {}

    bool at_end() const { return position_ + 4 > stream_.size(); }

    std::optional<quint16> peek_code() const {
        if (at_end()) return std::nullopt;
        return u16_at(stream_, position_);
    }

    // The next record; fails at the end of the stream.
    Record next() {
        need(!at_end(), "unexpected end of stream");
        Record record;
        record.code = u16_at(stream_, position_);
        record.declared_size = u16_at(stream_, position_ + 2);
        position_ += 4;
        const qint64 available = std::min<qint64>(record.declared_size, stream_.size() - position_);
        record.data = QByteArray::fromRawData(stream_.constData() + position_, qsizetype(available));
        position_ += available;
        work_left_ -= 4 + available;
        if (work_left_ < 0) damaged("records loop");
        return record;
    }

private:
    const QByteArray& stream_;
    qint64 position_;
    qint64& work_left_;
};

// ---------------------------------------------------------------------------------------------
// Workbook

namespace {

// The decoder for a code page that is neither Latin nor UTF-16, or null when this system has none.
std::shared_ptr<QStringDecoder> decoder_for(int codepage) {
    QStringList names;
    if (codepage == 10000 || codepage == 32768) {
        names << QStringLiteral("macintosh");
    } else if (codepage == 932) {
        names << QStringLiteral("Shift_JIS");
    } else if (codepage == 936) {
        names << QStringLiteral("GBK");
    } else if (codepage == 950) {
        names << QStringLiteral("Big5");
    } else {
        names << QStringLiteral("windows-%1").arg(codepage) << QStringLiteral("cp%1").arg(codepage)
              << QStringLiteral("IBM%1").arg(codepage);
    }
    for (const QString& name : names) {
        auto decoder = std::make_shared<QStringDecoder>(name.toLatin1().constData(), QStringDecoder::Flag::Stateless);
        if (decoder->isValid()) return decoder;
    }
    return nullptr;
}

}  // namespace

XlsWorkbook XlsWorkbook::open(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) throw Failure(QStringLiteral("无法读取文件：%1").arg(file->errorString()));
    // The signature first: a file that only bears the name costs no more than these bytes. Then
    // the container is read as needed, and only the workbook stream is held.
    const QByteArray signature = file->read(8);
    if (file->error() != QFileDevice::NoError) throw Failure(QStringLiteral("无法读取文件：%1").arg(file->errorString()));
    if (!CompoundFile::has_signature(signature)) throw Failure(QStringLiteral("不是 Excel 97-2003 工作簿"));
    CompoundFile container(std::move(file));
    return XlsWorkbook(container);
}

XlsWorkbook::XlsWorkbook(const QByteArray& file_bytes) {
    if (!CompoundFile::has_signature(file_bytes)) throw Failure(QStringLiteral("不是 Excel 97-2003 工作簿"));
    CompoundFile container(file_bytes);
    load(container);
}

XlsWorkbook::XlsWorkbook(CompoundFile& container) { load(container); }

void XlsWorkbook::load(CompoundFile& container) {
    for (const QString& name : {QStringLiteral("Workbook"), QStringLiteral("Book")}) {
        std::optional<QByteArray> stream = container.read_root_stream(name);
        if (stream && !stream->isEmpty()) {
            stream_ = std::move(*stream);
            break;
        }
    }
    if (stream_.isEmpty()) throw Failure(QStringLiteral("文件中没有工作簿数据"));
    // Enough for every sheet and the globals to be read a few times over.
    work_left_ = 4 * qint64(stream_.size()) + (1 << 20);
    read_globals();
}

int XlsWorkbook::read_bof(Records& records, quint16 wanted_type) const {
    need(!records.at_end(), "missing BOF");
    const Records::Record record = records.next();
    need(is_bof(record.code), "expected BOF");
    need(record.declared_size >= 4 && record.declared_size <= 20, "BOF size");
    need(record.data.size() == record.declared_size, "truncated BOF");
    QByteArray data = record.data;
    const int padded = record.code == 0x0809 ? 8 : record.code == 0x0009 ? 4 : 6;
    if (data.size() < padded) data.append(QByteArray(padded - data.size(), '\0'));
    const int major = record.code >> 8;
    const quint16 version_field = u16_at(data, 0);
    const quint16 stream_type = u16_at(data, 2);
    int version = 0;
    if (major == 0x08) {
        const quint16 build = u16_at(data, 4);
        const quint16 year = u16_at(data, 6);
        if (version_field == 0x0600) {
            version = 80;
        } else if (version_field == 0x0500) {
            version = (year < 1994 || build == 2412 || build == 3218 || build == 3321) ? 50 : 70;
        } else if (version_field == 0x0000 || version_field == 0x0007 || version_field == 0x0200) {
            version = 21;
        } else if (version_field == 0x0300) {
            version = 30;
        } else if (version_field == 0x0400) {
            version = 40;
        }
    } else {
        version = major == 0x04 ? 40 : major == 0x02 ? 30 : 21;
    }
    if (version == 40 && stream_type == STREAM_GLOBALS_BIFF4W) version = 45;
    const bool globals = stream_type == STREAM_GLOBALS || (version == 45 && stream_type == STREAM_GLOBALS_BIFF4W);
    if ((wanted_type == STREAM_GLOBALS && globals) || stream_type == wanted_type) return version;
    if (version < 50 && stream_type == STREAM_WORKSHEET) return version;
    damaged("unexpected BOF type");
}

void XlsWorkbook::read_globals() {
    Records records(stream_, 0, work_left_);
    biff_version_ = read_bof(records, STREAM_GLOBALS);
    if (biff_version_ == 0) damaged("unknown BIFF version");
    if (biff_version_ < 50) throw Failure(QStringLiteral("不支持 Excel 5.0 以前的工作簿格式"));
    for (;;) {
        const Records::Record record = records.next();
        switch (record.code) {
        case REC_SST:
            read_shared_strings(records, record.data);
            break;
        case REC_BOUNDSHEET:
            read_sheet_entry(record.data);
            break;
        case REC_DATEMODE:
            need(record.data.size() >= 2, "DATEMODE");
            uses_1904_dates_ = u16_at(record.data, 0) != 0;
            break;
        case REC_CODEPAGE:
            need(record.data.size() >= 2, "CODEPAGE");
            set_codepage(u16_at(record.data, 0));
            break;
        case REC_FILEPASS:
            throw Failure(QStringLiteral("工作簿已加密"));
        case REC_EOF:
            return;
        default:
            break;
        }
    }
}

void XlsWorkbook::set_codepage(int codepage) {
    // Without a CODEPAGE record (or with a code page this system cannot decode) bytes are read as
    // ISO 8859-1. Other code pages get their decoder when text is first decoded.
    decoder_.reset();
    switch (codepage) {
    case 1200:
        charset_ = int(Charset::Utf16);
        return;
    case 1252:
    case 32769:
        charset_ = int(Charset::Cp1252);
        return;
    case 367:
    case 20127:
        charset_ = int(Charset::Latin1);
        return;
    default:
        charset_ = int(Charset::Decoder);
        codepage_ = codepage;
    }
}

QString XlsWorkbook::decode_bytes(const char* data, qsizetype size) const {
    switch (Charset(charset_)) {
    case Charset::Latin1:
        return QString::fromLatin1(data, size);
    case Charset::Cp1252:
        return decode_cp1252(data, size);
    case Charset::Utf16: {
        QString out;
        append_utf16(out, data, size / 2);
        return out;
    }
    case Charset::Decoder:
        if (!decoder_) decoder_ = decoder_for(codepage_);
        if (!decoder_) {
            charset_ = int(Charset::Latin1);
            return QString::fromLatin1(data, size);
        }
        return decoder_->decode(QByteArrayView(data, size));
    }
    return {};
}

// A string with a one- or two-byte character count and 8-bit characters (BIFF5/BIFF7).
QString XlsWorkbook::read_byte_string(const QByteArray& data, qsizetype pos, int length_size) const {
    need(pos + length_size <= data.size(), "string length");
    const qsizetype count = length_size == 1 ? quint8(data[pos]) : u16_at(data, pos);
    pos += length_size;
    const qsizetype available = std::clamp<qsizetype>(data.size() - pos, 0, count);
    return decode_bytes(data.constData() + pos, available);
}

// A BIFF8 string: character count, option flags, optional rich-text and phonetic sizes, then
// 8-bit (the low bytes of UTF-16) or UTF-16 characters.
QString XlsWorkbook::read_unicode_string(const QByteArray& data, qsizetype pos, int length_size) const {
    need(pos + length_size <= data.size(), "string length");
    const qsizetype count = length_size == 1 ? quint8(data[pos]) : u16_at(data, pos);
    if (count == 0) return {};
    pos += length_size;
    need(pos < data.size(), "string options");
    const quint8 options = quint8(data[pos++]);
    if (options & 0x08) pos += 2;
    if (options & 0x04) pos += 4;
    QString out;
    if (pos >= data.size()) return out;
    const qsizetype left = data.size() - pos;
    if (options & 0x01) {
        append_utf16(out, data.constData() + pos, std::min(count, left / 2));
    } else {
        append_latin1(out, data.constData() + pos, std::min(count, left));
    }
    return out;
}

void XlsWorkbook::read_sheet_entry(const QByteArray& data) {
    need(data.size() >= 6, "BOUNDSHEET");
    const qint64 offset = qint32(u32_at(data, 0));
    const quint8 type = quint8(data[5]);
    const QString name = biff_version_ >= 80 ? read_unicode_string(data, 6, 1) : read_byte_string(data, 6, 1);
    if (type != 0) return;  // chart, macro or module sheet
    sheet_names_.append(name);
    sheet_offsets_.push_back(offset);
}

// The shared string table: an SST record and the CONTINUE records right after it. A string may
// go on in the next record, which then starts with a fresh option byte (8-bit or UTF-16).
void XlsWorkbook::read_shared_strings(Records& records, QByteArray first) {
    std::vector<QByteArray> parts{std::move(first)};
    for (;;) {
        const std::optional<quint16> code = records.peek_code();
        need(code.has_value(), "end of stream after SST");
        if (*code != REC_CONTINUE) break;
        parts.push_back(records.next().data);
    }
    need(parts[0].size() >= 8, "SST header");
    const qint32 count = qint32(u32_at(parts[0], 4));
    size_t part = 0;
    const QByteArray* data = &parts[0];
    qint64 length = data->size();
    qint64 pos = 8;
    QStringList strings;
    for (qint32 i = 0; i < count; ++i) {
        need(pos >= 0 && pos + 3 <= length, "SST string header");
        const qsizetype characters = u16_at(*data, pos);
        quint8 options = quint8((*data)[pos + 2]);
        pos += 3;
        quint16 runs = 0;
        qint32 phonetic_size = 0;
        if (options & 0x08) {
            need(pos + 2 <= length, "SST rich text");
            runs = u16_at(*data, pos);
            pos += 2;
        }
        if (options & 0x04) {
            need(pos + 4 <= length, "SST phonetic size");
            phonetic_size = qint32(u32_at(*data, pos));
            pos += 4;
        }
        QString text;
        qsizetype got = 0;
        for (;;) {
            const qsizetype wanted = characters - got;
            qsizetype taken;
            if (options & 0x01) {
                taken = std::min<qsizetype>((length - pos) / 2, wanted);
                append_utf16(text, data->constData() + pos, taken);
                pos += 2 * taken;
            } else {
                taken = std::min<qsizetype>(length - pos, wanted);
                append_latin1(text, data->constData() + pos, taken);
                pos += taken;
            }
            got += taken;
            if (got == characters) break;
            ++part;
            need(part < parts.size(), "SST string past the last record");
            data = &parts[part];
            length = data->size();
            need(length >= 1, "empty CONTINUE");
            options = quint8((*data)[0]);
            pos = 1;
        }
        for (quint16 r = 0; r < runs; ++r) {
            if (pos == length) {
                ++part;
                need(part < parts.size(), "SST runs past the last record");
                data = &parts[part];
                length = data->size();
                pos = 0;
            }
            need(pos + 4 <= length, "SST rich text run");
            pos += 4;
        }
        need(phonetic_size >= 0, "SST phonetic size");
        pos += phonetic_size;
        if (pos >= length) {
            pos -= length;
            ++part;
            if (part < parts.size()) {
                data = &parts[part];
                length = data->size();
            } else {
                need(i == count - 1, "SST shorter than its count");
            }
        }
        strings.append(text);
    }
    shared_strings_ = strings;
    shared_cores_.clear();
    shared_space_flags_.clear();
    for (const QString& text : std::as_const(shared_strings_)) {
        shared_cores_.append(compact_white_space(text));
        shared_space_flags_.append(char(space_flags(text)));
    }
}

// A formula's cached text: the STRING record, possibly continued in CONTINUE records that each
// start with an option byte (BIFF8).
QString XlsWorkbook::read_string_record(Records& records, const QByteArray& first) const {
    need(first.size() >= 2, "STRING");
    const qsizetype expected = u16_at(first, 0);
    QByteArray data = first;
    qsizetype offset = 2;
    QString result;
    qsizetype found = 0;
    for (;;) {
        const qsizetype start = result.size();
        if (biff_version_ >= 80) {
            need(offset < data.size(), "STRING options");
            const bool wide = quint8(data[offset]) & 0x01;
            ++offset;
            const qsizetype left = data.size() - offset;
            if (wide) {
                append_utf16(result, data.constData() + offset, left / 2);
            } else {
                append_latin1(result, data.constData() + offset, left);
            }
            found += character_count(result, start);
        } else {
            // Older workbooks count bytes, which differ from characters in double-byte code pages.
            result += decode_bytes(data.constData() + offset, data.size() - offset);
            found += data.size() - offset;
        }
        if (found == expected) return result;
        need(found < expected, "STRING longer than its count");
        const Records::Record next = records.next();
        need(next.code == REC_CONTINUE, "STRING continuation");
        data = next.data;
        offset = 0;
    }
}

// The cells of one sheet as its records give them, and its row and column counts.
class XlsWorkbook::SheetCells {
public:
    void number(quint16 row, quint16 column, double value) {
        XlsCell cell;
        cell.row = row;
        cell.column = column;
        cell.kind = XlsCellKind::Number;
        cell.number = value;
        put(cell);
    }
    void text(quint16 row, quint16 column, const QString& text) {
        XlsCell cell;
        cell.row = row;
        cell.column = column;
        cell.kind = XlsCellKind::Text;
        cell.text = quint32(texts_.size());
        texts_.append(text);
        put(cell);
    }
    void shared_text(quint16 row, quint16 column, quint32 index) {
        XlsCell cell;
        cell.row = row;
        cell.column = column;
        cell.kind = XlsCellKind::SharedText;
        cell.text = index;
        put(cell);
    }
    void code(quint16 row, quint16 column, XlsCellKind kind, quint8 code) {
        XlsCell cell;
        cell.row = row;
        cell.column = column;
        cell.kind = kind;
        cell.code = code;
        put(cell);
    }
    // Row and column counts follow the cells given since the last DIMENSION record, as the record
    // restarts the counting.
    void restart_counts() {
        rows_ = 0;
        columns_ = 0;
    }

    // Moves the cells into the sheet: rows at or past the count were given before the last
    // DIMENSION record and are dropped; of several records for one cell the last counts.
    void finish(XlsSheet& sheet) {
        std::erase_if(cells_, [this](const XlsCell& cell) { return cell.row >= rows_; });
        std::stable_sort(cells_.begin(), cells_.end(), [](const XlsCell& a, const XlsCell& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        });
        std::vector<XlsCell> unique;
        unique.reserve(cells_.size());
        for (size_t i = 0; i < cells_.size(); ++i) {
            if (i + 1 < cells_.size() && cells_[i + 1].row == cells_[i].row && cells_[i + 1].column == cells_[i].column)
                continue;
            unique.push_back(cells_[i]);
        }
        sheet.cells_ = std::move(unique);
        sheet.texts_ = std::move(texts_);
        sheet.row_count_ = rows_;
        sheet.column_count_ = columns_;
    }

private:
    void put(const XlsCell& cell) {
        rows_ = std::max(rows_, int(cell.row) + 1);
        columns_ = std::max(columns_, int(cell.column) + 1);
        cells_.push_back(cell);
    }

    int rows_ = 0;
    int columns_ = 0;
    std::vector<XlsCell> cells_;
    QStringList texts_;
};

XlsSheet XlsWorkbook::load_sheet(qsizetype index) {
    need(index >= 0 && size_t(index) < sheet_offsets_.size(), "sheet index");
    const qint64 offset = sheet_offsets_[size_t(index)];
    need(offset >= 0 && offset < stream_.size(), "sheet offset");
    Records records(stream_, offset, work_left_);
    read_bof(records, STREAM_WORKSHEET);

    SheetCells cells;
    for (;;) {
        const Records::Record record = records.next();
        if (record.code == REC_EOF) break;
        read_sheet_record(records, record.code, record.data, cells);
    }

    XlsSheet sheet;
    sheet.name_ = sheet_names_[index];
    sheet.shared_strings_ = shared_strings_;
    sheet.shared_cores_ = shared_cores_;
    sheet.shared_space_flags_ = shared_space_flags_;
    cells.finish(sheet);
    return sheet;
}

void XlsWorkbook::read_sheet_record(Records& records, quint16 code, const QByteArray& data, SheetCells& cells) const {
    const qsizetype size = data.size();
    const bool biff8 = biff_version_ >= 80;
    if (code == REC_NUMBER) {
        need(size >= 14, "NUMBER");
        cells.number(u16_at(data, 0), u16_at(data, 2), double_at(data, 6));
    } else if (code == REC_LABELSST) {
        need(size == 10, "LABELSST");
        qint64 string_index = qint32(u32_at(data, 6));
        // A negative index counts from the end, as other readers take it.
        if (string_index < 0) string_index += shared_strings_.size();
        need(string_index >= 0 && string_index < shared_strings_.size(), "LABELSST index");
        cells.shared_text(u16_at(data, 0), u16_at(data, 2), quint32(string_index));
    } else if (code == REC_LABEL) {
        need(size >= 6, "LABEL");
        cells.text(u16_at(data, 0), u16_at(data, 2),
                   biff8 ? read_unicode_string(data, 6, 2) : read_byte_string(data, 6, 2));
    } else if (code == REC_RSTRING) {
        need(size >= 6, "RSTRING");
        cells.text(u16_at(data, 0), u16_at(data, 2), read_rich_string(data));
    } else if (code == REC_RK) {
        need(size >= 10, "RK");
        cells.number(u16_at(data, 0), u16_at(data, 2), rk_number(u32_at(data, 6)));
    } else if (code == REC_MULRK) {
        need(size >= 4, "MULRK");
        const quint16 row = u16_at(data, 0);
        const int first = u16_at(data, 2);
        const int last = u16_at(data, size - 2);
        qsizetype pos = 4;
        for (int column = first; column <= last; ++column) {
            need(pos + 6 <= size, "MULRK cells");
            cells.number(row, quint16(column), rk_number(u32_at(data, pos + 2)));
            pos += 6;
        }
    } else if ((code & 0xFF) == FORMULA_LOW_BYTE) {
        read_formula(records, data, cells);
    } else if (code == REC_BOOLERR) {
        need(size >= 8, "BOOLERR");
        const quint8 is_error = quint8(data[7]);
        need(is_error <= 1, "BOOLERR kind");
        cells.code(u16_at(data, 0), u16_at(data, 2), is_error ? XlsCellKind::Error : XlsCellKind::Boolean,
                   quint8(data[6]));
    } else if (code == REC_DIMENSION || code == REC_DIMENSION_BIFF2) {
        if (size == 0) return;  // some writers leave empty ones behind
        need(size >= (biff8 ? 12 : 8), "DIMENSION");
        cells.restart_counts();
    } else if (is_bof(code)) {
        // An embedded chart: skip to its end.
        need(size >= 4, "embedded BOF");
        while (records.next().code != REC_EOF) {
        }
    }
}

QString XlsWorkbook::read_rich_string(const QByteArray& data) const {
    // The text, then the formatting runs, which must end the record exactly.
    const qsizetype size = data.size();
    QString text;
    qsizetype pos = 6;
    need(pos + 2 <= size, "RSTRING length");
    const qsizetype count = u16_at(data, pos);
    pos += 2;
    if (biff_version_ >= 80) {
        if (count != 0 || pos < size) {
            need(pos < size, "RSTRING options");
            const quint8 options = quint8(data[pos++]);
            qint64 rich_runs = 0;
            qint64 phonetic_size = 0;
            if (options & 0x08) {
                need(pos + 2 <= size, "RSTRING runs");
                rich_runs = u16_at(data, pos);
                pos += 2;
            }
            if (options & 0x04) {
                need(pos + 4 <= size, "RSTRING phonetic");
                phonetic_size = qint32(u32_at(data, pos));
                pos += 4;
            }
            const qsizetype left = std::max<qsizetype>(0, size - pos);
            if (options & 0x01) {
                append_utf16(text, data.constData() + pos, std::min(count, left / 2));
                pos += 2 * count;
            } else {
                append_latin1(text, data.constData() + pos, std::min(count, left));
                pos += count;
            }
            pos += 4 * rich_runs + phonetic_size;
        }
        need(pos >= 0 && pos + 2 <= size, "RSTRING run count");
        const qint64 runs = u16_at(data, pos);
        pos += 2 + 4 * runs;
    } else {
        const qsizetype left = std::max<qsizetype>(0, size - pos);
        text = decode_bytes(data.constData() + pos, std::min(count, left));
        pos += count;
        need(pos < size, "RSTRING run count");
        const qint64 runs = quint8(data[pos]);
        pos += 1 + 2 * runs;
    }
    need(pos == size, "RSTRING size");
    return text;
}

void XlsWorkbook::read_formula(Records& records, const QByteArray& data, SheetCells& cells) const {
    need(data.size() >= 16, "FORMULA");
    const quint16 row = u16_at(data, 0);
    const quint16 column = u16_at(data, 2);
    if (quint8(data[12]) != 0xFF || quint8(data[13]) != 0xFF) {
        cells.number(row, column, double_at(data, 6));
        return;
    }
    const quint8 result_type = quint8(data[6]);
    if (result_type == 0) {
        // Text result: in the STRING record that follows, perhaps after the shared or array
        // formula the cell belongs to.
        Records::Record next = records.next();
        if (next.code != REC_STRING && next.code != REC_STRING_BIFF2) {
            if (next.code == REC_ARRAY) {
                need(next.data.size() >= 14, "ARRAY");
            } else if (next.code == REC_SHRFMLA) {
                need(next.data.size() >= 10, "SHRFMLA");
            } else {
                need(next.code == REC_ARRAY_BIFF2 || next.code == REC_TABLEOP || next.code == REC_TABLEOP2 ||
                         next.code == REC_TABLEOP_BIFF2,
                     "record after FORMULA");
            }
            next = records.next();
            need(next.code == REC_STRING || next.code == REC_STRING_BIFF2, "STRING after FORMULA");
        }
        cells.text(row, column, read_string_record(records, next.data));
    } else if (result_type == 1) {
        cells.code(row, column, XlsCellKind::Boolean, quint8(data[8]));
    } else if (result_type == 2) {
        cells.code(row, column, XlsCellKind::Error, quint8(data[8]));
    } else if (result_type == 3) {
        cells.text(row, column, QString());
    } else {
        damaged("FORMULA result type");
    }
}

}  // namespace veskar::formats
