/*
 * Turns test data into the bytes of a workbook file in layers. Small encoders give little-endian
 * fields, the record builders wrap those in a code and a length, workbook_stream joins the records
 * into one stream with absolute sheet offsets, and compound_file lays streams out in sectors.
 * Everything up to there is a pure function returning new bytes. The set_ functions then patch the
 * finished bytes in place, using the sector numbers kept in CompoundFileLayout, so they have to
 * run after compound_file and on its result.
 */
#pragma once

// Builders of small Excel 97-2003 files for tests: BIFF records and a compound file writer
// (512-byte sectors; streams under 4096 bytes go into the mini stream). The writer reports where
// it put things so that a test can damage them on purpose.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstring>
#include <vector>

namespace veskar::test::xls {

// Keeps the low 16 bits, low byte first: 0x0600 becomes 00 06. Higher bits are dropped silently.
inline QByteArray le16(int value) {
    QByteArray out(2, '\0');
    out[0] = char(value & 0xFF);
    out[1] = char((value >> 8) & 0xFF);
    return out;
}

// Taking qint64 lets one function serve both signed markers and unsigned values: -1 becomes FF FF
// FF FF, and a quint32 above the signed range keeps its bits.
inline QByteArray le32(qint64 value) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char((quint64(value) >> (8 * i)) & 0xFF);
    return out;
}

// Copies the bytes in host order, which is the file's order only on a little-endian machine.
inline QByteArray f64(double value) {
    QByteArray out(8, '\0');
    std::memcpy(out.data(), &value, 8);
    return out;
}

inline QByteArray utf16(const QString& text) {
    QByteArray out;
    for (QChar c : text) out += le16(c.unicode());
    return out;
}

// The length field counts the data alone, not the four header bytes, and holds 16 bits. Nothing is
// split here, so callers keep the data within what one record may carry.
inline QByteArray record(int code, const QByteArray& data) { return le16(code) + le16(int(data.size())) + data; }

// BIFF8 string with a one- or two-byte count, stored as UTF-16.
inline QByteArray wide_string(const QString& text, int length_size) {
    // The count is in UTF-16 units, not bytes: "AB" with a two-byte count gives 02 00 01 41 00 42
    // 00. A one-byte count can express at most 255 units.
    const QByteArray count = length_size == 1 ? QByteArray(1, char(text.size())) : le16(int(text.size()));
    return count + QByteArray(1, '\x01') + utf16(text);
}

// BIFF8 string with a one- or two-byte count, stored 8-bit (Latin-1 characters only).
inline QByteArray narrow_string(const QString& text, int length_size) {
    const QByteArray count = length_size == 1 ? QByteArray(1, char(text.size())) : le16(int(text.size()));
    return count + QByteArray(1, '\x00') + text.toLatin1();
}

constexpr int GLOBALS = 0x0005;
constexpr int WORKSHEET = 0x0010;
constexpr int CHART = 0x0020;

// Version 0x0600 gets a 16-byte body; any other version gets the shorter 8-byte form, without the
// two trailing 32-bit fields.
inline QByteArray bof(int type, int version = 0x0600) {
    if (version == 0x0600) return record(0x0809, le16(version) + le16(type) + le16(0x0DBB) + le16(0x07CC) + le32(0) + le32(6));
    return record(0x0809, le16(version) + le16(type) + le16(0x0DBB) + le16(0x07CC));
}
inline QByteArray eof() { return record(0x000A, {}); }

inline QByteArray cell_head(int row, int column, int xf = 15) { return le16(row) + le16(column) + le16(xf); }
inline QByteArray number(int row, int column, double value) { return record(0x0203, cell_head(row, column) + f64(value)); }
// The value is written as given, so the caller passes bits that are already RK-encoded.
inline QByteArray rk(int row, int column, quint32 value) { return record(0x027E, cell_head(row, column) + le32(value)); }
// The index is not checked against any string table, so a test can point past its end.
inline QByteArray label_sst(int row, int column, qint32 index) { return record(0x00FD, cell_head(row, column) + le32(index)); }
inline QByteArray label(int row, int column, const QString& text) {
    return record(0x0204, cell_head(row, column) + wide_string(text, 2));
}
inline QByteArray boolerr(int row, int column, int value, bool is_error) {
    return record(0x0205, cell_head(row, column) + QByteArray(1, char(value)) + QByteArray(1, char(is_error)));
}
inline QByteArray blank(int row, int column) { return record(0x0201, cell_head(row, column)); }
// Rows and columns are exclusive upper bounds, with both lower bounds fixed at 0: cells in rows 0
// to 2 need rows = 3.
inline QByteArray dimension(int rows, int columns) { return record(0x0200, le32(0) + le32(rows) + le16(0) + le16(columns) + le16(0)); }

// A FORMULA record whose cached result is a number.
inline QByteArray formula_number(int row, int column, double value) {
    // The explicit length 3 is needed because the token bytes end in a zero, which would otherwise
    // end the literal early. It has to match the le16(3) before it.
    return record(0x0006, cell_head(row, column) + f64(value) + le16(0) + le32(0) + le16(3) + QByteArray("\x1E\x01\x00", 3));
}
// A FORMULA record with a special cached result: 0 text (STRING record follows), 1 boolean, 2
// error, 3 empty text.
inline QByteArray formula_special(int row, int column, int type, int value = 0) {
    QByteArray result(8, '\0');
    result[0] = char(type);
    result[2] = char(value);
    // FF FF in the last two bytes tells a reader that the other six are not part of a number. A
    // boolean true is 01 00 01 00 00 00 FF FF.
    result[6] = '\xFF';
    result[7] = '\xFF';
    return record(0x0006, cell_head(row, column) + result + le16(0) + le32(0) + le16(3) + QByteArray("\x1E\x01\x00", 3));
}
inline QByteArray string_record(const QString& text) { return record(0x0207, wide_string(text, 2)); }

struct Sheet {
    QString name;
    QByteArray records;  // between the sheet's BOF and EOF
    int type = 0;        // BOUNDSHEET sheet type: 0 worksheet, 2 chart
    // Independent of type above: a chart sheet needs type = 2 here and CHART as its BOF type, and
    // a test may make the two disagree.
    int bof_type = WORKSHEET;
};

// A BIFF8 workbook stream: globals (BOF, extra records, BOUNDSHEETs, EOF) then the sheets.
inline QByteArray workbook_stream(const QList<Sheet>& sheets, const QByteArray& globals_extra = {}) {
    // Called twice, first with zero offsets to measure and then with the real ones. This works
    // because each offset takes four bytes whatever its value, so the size cannot change between
    // calls.
    auto globals = [&](const std::vector<qint64>& offsets) {
        QByteArray out = bof(GLOBALS) + globals_extra;
        for (qsizetype i = 0; i < sheets.size(); ++i)
            out += record(0x0085, le32(offsets[size_t(i)]) + QByteArray(1, '\0') + QByteArray(1, char(sheets[i].type)) +
                                      wide_string(sheets[i].name, 1));
        return out + eof();
    };
    std::vector<qint64> offsets(size_t(sheets.size()), 0);
    // Offsets count from the start of the stream. With one sheet named "A" and no extra records,
    // BOF takes 20 bytes, BOUNDSHEET 14 and EOF 4, so the sheet starts at 38.
    qint64 position = globals(offsets).size();
    QByteArray body;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        offsets[size_t(i)] = position;
        const QByteArray sheet = bof(sheets[i].bof_type) + sheets[i].records + eof();
        body += sheet;
        position += sheet.size();
    }
    return globals(offsets) + body;
}

// An SST record with the given strings stored 8-bit or UTF-16 as their characters need; whole
// strings go on in CONTINUE records once a record is full.
inline QByteArray sst(const QStringList& strings) {
    QByteArray out;
    // The total and the unique count are both the list size; duplicates are not merged, so a
    // string's index is its position in the list.
    QByteArray data = le32(strings.size()) + le32(strings.size());
    int code = 0x00FC;
    for (const QString& s : strings) {
        bool latin = true;
        for (QChar c : s) latin = latin && c.unicode() < 0x100;
        const QByteArray encoded = latin ? narrow_string(s, 2) : wide_string(s, 2);
        // 8224 is the largest data size of a BIFF8 record. A string is moved whole to the next
        // record, never split, so each encoded string has to fit in 8224 bytes by itself.
        if (data.size() + encoded.size() > 8224) {
            out += record(code, data);
            code = 0x003C;
            data.clear();
        }
        data += encoded;
    }
    return out + record(code, data);
}

// Sector n starts at byte 512 + n * 512, because the header is not numbered. The value -2 stands
// for the end of a chain, and also for a stream or table that has no sectors.
struct CompoundFileLayout {
    QByteArray bytes;
    std::vector<qint32> first_sectors;  // per stream: first sector, or first mini sector
    std::vector<qint32> fat_sectors;
    qint32 directory_sector = -2;
    qint32 mini_fat_sector = -2;
    int difat_sectors = 0;
};

struct Stream {
    QString name;
    QByteArray data;
};

inline CompoundFileLayout compound_file(const QList<Stream>& streams) {
    constexpr int S = 512;
    constexpr int MINI = 64;
    CompoundFileLayout layout;
    QByteArray body;
    std::vector<qint32> fat;
    // Appends data as a run of consecutive sectors, zero-padded, and adds its chain to the FAT.
    // Body and fat grow in step, one entry per sector, which keeps the numbering right. 1000 bytes
    // placed at sector 3 take two sectors with 24 bytes of padding and the entries 4 and -2.
    auto place = [&](const QByteArray& data) -> qint32 {
        if (data.isEmpty()) return -2;
        const qint32 first = qint32(body.size() / S);
        const qint32 count = qint32((data.size() + S - 1) / S);
        body += data;
        body += QByteArray(count * S - data.size(), '\0');
        for (qint32 i = 0; i < count; ++i) fat.push_back(i + 1 < count ? first + i + 1 : -2);
        return first;
    };
    QByteArray mini;
    std::vector<qint32> mini_fat;
    for (const Stream& stream : streams) {
        if (stream.data.size() >= 4096) {
            layout.first_sectors.push_back(place(stream.data));
            continue;
        }
        if (stream.data.isEmpty()) {
            layout.first_sectors.push_back(-2);
            continue;
        }
        // Mini sectors are numbered from the start of the mini stream, not of the file. A first
        // stream of 100 bytes takes mini sectors 0 and 1, with 28 bytes of padding.
        const qint32 first = qint32(mini_fat.size());
        const qint32 count = qint32((stream.data.size() + MINI - 1) / MINI);
        mini += stream.data;
        mini += QByteArray(count * MINI - stream.data.size(), '\0');
        for (qint32 i = 0; i < count; ++i) mini_fat.push_back(i + 1 < count ? first + i + 1 : -2);
        layout.first_sectors.push_back(first);
    }
    const qint32 mini_start = place(mini);
    QByteArray mini_fat_bytes;
    for (qint32 entry : mini_fat) mini_fat_bytes += le32(entry);
    const int mini_fat_count = int((mini_fat_bytes.size() + S - 1) / S);
    // Filling with FF makes each unused entry read as -1, a free sector.
    mini_fat_bytes += QByteArray(mini_fat_count * S - mini_fat_bytes.size(), '\xFF');
    layout.mini_fat_sector = place(mini_fat_bytes);

    // Builds one 128-byte directory entry. The name has 64 bytes including its terminator, so it
    // may have at most 31 UTF-16 units; the stored length counts bytes and includes the
    // terminator, hence the + 2.
    auto entry = [](const QString& name, int type, qint32 right, qint32 child, qint32 start, quint32 size) {
        QByteArray e(128, '\0');
        const QByteArray encoded = utf16(name);
        std::memcpy(e.data(), encoded.constData(), size_t(encoded.size()));
        const QByteArray fields = le16(int(encoded.size()) + 2) + QByteArray(1, char(type)) + QByteArray(1, '\x01') +
                                  le32(-1) + le32(right) + le32(child);
        std::memcpy(e.data() + 64, fields.constData(), size_t(fields.size()));
        const QByteArray tail = le32(start) + le32(size);
        std::memcpy(e.data() + 116, tail.constData(), 8);
        return e;
    };
    // The root entry owns the mini stream, so that has to be placed first. Streams hang from it as
    // a chain of right siblings in list order: with three streams the root's child is 1, then 1
    // leads to 2 and 2 to 3.
    QByteArray directory =
        entry(QStringLiteral("Root Entry"), 5, -1, streams.isEmpty() ? -1 : 1, mini_start, quint32(mini.size()));
    for (qsizetype i = 0; i < streams.size(); ++i)
        directory += entry(streams[i].name, 2, i + 1 < streams.size() ? qint32(i + 2) : -1, -1,
                           layout.first_sectors[size_t(i)], quint32(streams[i].data.size()));
    while (directory.size() % S != 0) directory += entry(QString(), 0, -1, -1, 0, 0);
    layout.directory_sector = place(directory);

    const qint32 data_sectors = qint32(body.size() / S);
    int fat_count = 1;
    int difat_count = 0;
    // The FAT also has to cover its own sectors and the DIFAT's, so the counts grow until they
    // fit. With 127 data sectors one FAT sector is enough (128 entries); with 128 the total is
    // 129, so a second is added.
    for (;;) {
        const int total = data_sectors + fat_count + difat_count;
        if (fat_count * 128 >= total) break;
        ++fat_count;
        // The header lists 109 FAT sectors and each DIFAT sector 127 more, rounded up: 236 FAT
        // sectors need one, 237 need two.
        difat_count = fat_count > 109 ? (fat_count - 109 + 126) / 127 : 0;
    }
    for (int i = 0; i < fat_count; ++i) {
        layout.fat_sectors.push_back(data_sectors + i);
        // -3 marks a sector that holds FAT entries, and -4 below one that holds DIFAT entries.
        // Their bytes are appended at the end in this same order, after the body.
        fat.push_back(-3);
    }
    for (int i = 0; i < difat_count; ++i) fat.push_back(-4);
    fat.resize(size_t(fat_count) * 128, -1);
    layout.difat_sectors = difat_count;

    QByteArray header(512, '\0');
    const QByteArray signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // The shifts 9 and 6 mean 512 and 64 bytes and have to agree with S and MINI, as 4096 has to
    // agree with the size test that picks the mini stream.
    QByteArray fields = le16(0x3E) + le16(3) + le16(0xFFFE) + le16(9) + le16(6) + QByteArray(10, '\0') +
                        le32(fat_count) + le32(layout.directory_sector) + le32(0) + le32(4096) +
                        le32(layout.mini_fat_sector) + le32(mini_fat_count) +
                        le32(difat_count ? data_sectors + fat_count : -2) + le32(difat_count);
    std::memcpy(header.data(), signature.constData(), 8);
    std::memcpy(header.data() + 24, fields.constData(), size_t(fields.size()));
    for (int i = 0; i < 109; ++i) {
        const QByteArray value = le32(i < fat_count ? layout.fat_sectors[size_t(i)] : -1);
        std::memcpy(header.data() + 76 + 4 * i, value.constData(), 4);
    }

    QByteArray fat_bytes;
    for (qint32 value : fat) fat_bytes += le32(value);
    QByteArray difat_bytes;
    for (int d = 0; d < difat_count; ++d) {
        for (int i = 0; i < 127; ++i) {
            const int index = 109 + d * 127 + i;
            difat_bytes += le32(index < fat_count ? layout.fat_sectors[size_t(index)] : -1);
        }
        // The last slot links to the next DIFAT sector, or ends the chain with -2.
        difat_bytes += le32(d + 1 < difat_count ? data_sectors + fat_count + d + 1 : -2);
    }
    layout.bytes = header + body + fat_bytes + difat_bytes;
    return layout;
}

// Overwrites a FAT entry (the link from sector to the next one).
inline void set_fat_entry(CompoundFileLayout& layout, qint32 sector, qint32 value) {
    // Each FAT sector holds 128 entries: sector 300 is entry 44 of the FAT sector listed at index
    // 2. The sector has to lie within the FAT.
    const qsizetype offset = 512 + qsizetype(layout.fat_sectors[size_t(sector / 128)]) * 512 + (sector % 128) * 4;
    const QByteArray bytes = le32(value);
    std::memcpy(layout.bytes.data() + offset, bytes.constData(), 4);
}

inline void set_mini_fat_entry(CompoundFileLayout& layout, qint32 mini_sector, qint32 value) {
    // The mini FAT occupies consecutive sectors, so one offset reaches every entry. It exists only
    // if some non-empty stream is under 4096 bytes.
    const qsizetype offset = 512 + qsizetype(layout.mini_fat_sector) * 512 + mini_sector * 4;
    const QByteArray bytes = le32(value);
    std::memcpy(layout.bytes.data() + offset, bytes.constData(), 4);
}

// Overwrites a 32-bit field of a directory entry (68 left, 72 right, 76 child, 116 start, 120 size).
inline void set_directory_field(CompoundFileLayout& layout, int entry, int field, qint32 value) {
    // Entry 0 is the root and stream i is entry i + 1, so the start field of the first stream lies
    // 128 + 116 = 244 bytes into the directory.
    const qsizetype offset = 512 + qsizetype(layout.directory_sector) * 512 + entry * 128 + field;
    const QByteArray bytes = le32(value);
    std::memcpy(layout.bytes.data() + offset, bytes.constData(), 4);
}

inline QByteArray xls_file(const QByteArray& workbook, const QString& stream_name = QStringLiteral("Workbook")) {
    return compound_file({{stream_name, workbook}}).bytes;
}

}  // namespace veskar::test::xls
