// Peak memory and time of text extraction on hostile documents: small archives whose members
// inflate to hundreds of megabytes, a zip bomb, and huge files named .xls. See README.md.
//
// Each document is extracted in a child process (this program run with --extract), so that the
// child's peak resident memory is that document's alone.

#include "bench_common.h"

#include "app/services/content_extraction.h"
#include "app/utils/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
// Builds documents that inflate or stretch far beyond the space they take, plus one ordinary
// reference, and measures what extracting each one costs. For the archive formats, text is
// described as repeated Pieces, pattern_member() deflates them without holding the inflated text,
// and write_zip() lays the resulting Members out as an archive. The parent writes one document,
// runs this same program on it through run_child(), and reads back the three numbers that
// extract_one() printed into a text file. A child that dies becomes a marked row in the table,
// while a failure to write a document or to start a child ends the whole run.
extern char** environ;
#endif

namespace {

using namespace veskar;
using namespace veskar::bench;

// ---------------------------------------------------------------------------------------------
// CRC-32 as ZIP uses it.

class Crc32 {
public:
    // Precomputes the effect of eight single-bit steps for every byte value, so that add() needs
    // one lookup per byte. For i = 128, seven shifts bring the set bit down to 1 and the eighth
    // step leaves the polynomial itself, 0xEDB88320.
    Crc32() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table_[i] = c;
        }
    }
    // Feeds the bytes the given number of times without building the repeated text. The time still
    // grows with the full inflated length: a run of 250 MB takes 250 million steps, spent in the
    // parent before the child starts and so not in its figures.
    void add(const QByteArray& bytes, std::uint64_t times = 1) {
        for (std::uint64_t t = 0; t < times; ++t)
            for (const char b : bytes) value_ = table_[(value_ ^ std::uint8_t(b)) & 0xFF] ^ (value_ >> 8);
    }
    // The complement is taken on reading and value_ stays as it is, so add() may go on afterwards.
    // With nothing added the result is 0, the CRC of an empty member.
    std::uint32_t value() const { return ~value_; }

private:
    std::array<std::uint32_t, 256> table_{};
    // Starts as all ones, which belongs together with the complement in value(); changing one
    // without the other gives checksums that ZIP readers reject.
    std::uint32_t value_ = 0xFFFFFFFFu;
};

// ---------------------------------------------------------------------------------------------
// Deflate with the fixed Huffman codes, enough for a text that repeats one short unit many times:
// the unit once as literals, then back references of 258 bytes at the unit's distance. About 160
// bytes of text per byte written (zlib reaches about 1000), which is small enough here.

class BitWriter {
public:
    // Each bit goes to the lowest free place of the current byte, and a full byte is flushed at
    // once, so filled_ is between 0 and 7 whenever this returns. A count of 0 writes nothing,
    // which match() relies on for codes without extra bits.
    void bits(std::uint32_t value, int count) {  // least significant bit first
        for (int i = 0; i < count; ++i) {
            if (value & (1u << i)) current_ |= std::uint8_t(1u << filled_);
            if (++filled_ == 8) flush_byte();
        }
    }
    // Sends the code one bit at a time from the top, because bits() alone would reverse it. The
    // two orders are part of the deflate format: codes go this way, header fields and extra bits
    // the other.
    void huffman(std::uint32_t code, int length) {  // Huffman codes go most significant bit first
        for (int i = length - 1; i >= 0; --i) bits((code >> i) & 1, 1);
    }
    // Pads the last byte with zero bits; when the stream already ends on a byte boundary nothing
    // is added. Call it once, after the last symbol, since bits written later would start on a new
    // byte and break the stream.
    QByteArray finish() {
        if (filled_) flush_byte();
        return bytes_;
    }

private:
    // current_ has to be cleared here because bits() only ever sets bits and would otherwise mix
    // in those of the previous byte.
    void flush_byte() {
        bytes_.append(char(current_));
        current_ = 0;
        filled_ = 0;
    }
    QByteArray bytes_;
    std::uint8_t current_ = 0;
    int filled_ = 0;
};

// Maps a symbol to its fixed code, whose length depends on the range. The letter a (97) becomes
// 0x30 + 97 = 0x91 in 8 bits, the end of block (256) becomes 0 in 7 bits, and the longest match
// (285) becomes 0xC0 + 5 = 0xC5 in 8 bits.
void literal_or_length(BitWriter& w, int symbol) {
    if (symbol < 144) w.huffman(0x30 + std::uint32_t(symbol), 8);
    else if (symbol < 256) w.huffman(0x190 + std::uint32_t(symbol - 144), 9);
    else if (symbol < 280) w.huffman(std::uint32_t(symbol - 256), 7);
    else w.huffman(0xC0 + std::uint32_t(symbol - 280), 8);
}

// Writes one back reference as length symbol, extra length bits, distance code and extra distance
// bits, in that order. The length must be 3 to 258 and the distance 1 to 32768; smaller values
// would send the searches below off the front of their tables. Length 256 at distance 36 gives
// symbol 284 with extra 29 in 5 bits, then distance code 10 with extra 3 in 4 bits.
void match(BitWriter& w, int length, int distance) {
    static const int length_base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int length_extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int distance_base[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    // Searching down from the end finds the largest base that does not exceed the length, so 258
    // gets its own entry, which needs no extra bits, and not the one that starts at 227.
    int l = 28;
    while (length_base[l] > length) --l;
    literal_or_length(w, 257 + l);
    w.bits(std::uint32_t(length - length_base[l]), length_extra[l]);
    int d = 29;
    while (distance_base[d] > distance) --d;
    // With the fixed codes a distance code is always 5 bits wide and equal to its index in the
    // table.
    w.huffman(std::uint32_t(d), 5);
    // The number of extra bits grows by one every two codes from code 4 on: code 4 has 1, code 10
    // has 4 and code 29 has 13.
    w.bits(std::uint32_t(distance - distance_base[d]), d < 4 ? 0 : d / 2 - 1);
}

// One archive entry, ready for write_zip(). It is filled by position in pattern_member() and
// stored_member(), so the order of the fields matters. For a stored member the length of data
// equals size; for a deflated one only size tells the inflated length.
struct Member {
    QByteArray name;
    QByteArray data;  // as stored (deflated when deflated)
    bool deflated = false;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;  // inflated
};

// Pieces of text, each a unit repeated a number of times, deflated as one member.
struct Piece {
    QByteArray unit;
    // The default of 1 lets a head or a tail be given as plain text that occurs once; a piece with
    // a count of 0 is left out.
    std::uint64_t count = 1;
};

// Deflates all the pieces into a single block, and takes the checksum and the size from the text
// they stand for. The letter a repeated 1000 times becomes one literal and four matches, of 258,
// 258, 258 and 225 bytes.
Member pattern_member(const QByteArray& name, const std::vector<Piece>& pieces) {
    BitWriter w;
    // The three header bits share the first byte with the codes that follow: 1 in one bit, then 1
    // in two bits, leaves 011 in its low end.
    w.bits(1, 1);  // the last block
    w.bits(1, 2);  // fixed Huffman codes
    Crc32 crc;
    std::uint64_t size = 0;
    for (const Piece& piece : pieces) {
        if (piece.count == 0 || piece.unit.isEmpty()) continue;
        // Checksum and size describe the inflated text, not the deflated bytes, so both are
        // advanced by the whole repetition.
        crc.add(piece.unit, piece.count);
        size += piece.count * std::uint64_t(piece.unit.size());
        // The first copy has to be written out as literals, since the matches that follow need a
        // full unit behind them to refer to.
        for (const char c : piece.unit) literal_or_length(w, std::uint8_t(c));
        std::uint64_t rest = (piece.count - 1) * std::uint64_t(piece.unit.size());
        std::uint64_t at = 0;  // position within the repeats, for literals
        // Back references reach 32 KB, so long units are written out as literals.
        const bool literal_only = piece.unit.size() > 32768;
        while (rest > 0) {
            std::uint64_t length = std::min<std::uint64_t>(258, rest);
            // A match covers at least 3 bytes, so a remainder of 1 or 2 is avoided by shortening
            // this one. With 259 bytes left it takes 256 and leaves 3; with 260 it takes 257.
            if (rest - length == 1 || rest - length == 2) length = rest - 3;
            // Literals are thus needed only for units beyond the reach of a match, or when all the
            // repeats together come to 1 or 2 bytes, such as a one-letter unit with a count of 2.
            if (length < 3 || literal_only) {
                // The position wraps around the unit, so the literals carry on the repetition
                // where it stands.
                literal_or_length(w, std::uint8_t(piece.unit.at(qsizetype(at % std::uint64_t(piece.unit.size())))));
                length = 1;
            } else {
                // The distance is one unit and may be shorter than the length: the reader copies
                // bytes it has just produced, so a distance of 1 turns a single letter into 258
                // more.
                match(w, int(length), int(piece.unit.size()));
            }
            rest -= length;
            at += length;
        }
    }
    // Symbol 256 closes the block; without it a reader would take the padding for further codes.
    literal_or_length(w, 256);
    return Member{name, w.finish(), true, crc.value(), size};
}

// For small parts kept as they are. The checksum covers the same bytes that are stored.
Member stored_member(const QByteArray& name, const QByteArray& data) {
    Crc32 crc;
    crc.add(data);
    return Member{name, data, false, crc.value(), std::uint64_t(data.size())};
}

// Appends the low 16 bits, low byte first; anything above them is dropped, so callers must pass
// values that fit.
void le16(QByteArray& out, std::uint32_t v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
void le32(QByteArray& out, std::uint32_t v) { le16(out, v & 0xFFFF), le16(out, v >> 16); }

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Assembles the archive in memory: for every member a local header, name and data, then the
// central directory, then the end record. The member count is a 16-bit field, so at most 65,535
// members fit; the largest archive here has 65,002, which are 65,000 chapters and two fixed parts.
void write_zip(const QString& path, const std::vector<Member>& members) {
    QByteArray file, directory;
    for (const Member& m : members) {
        // Sizes are 32-bit fields, so 4,294,967,295 bytes is the limit; the part of 1 GB stays
        // well below it.
        if (m.size > 0xFFFFFFFFu) throw std::runtime_error("member too large for a plain ZIP");
        // Must be taken before the header is appended, because the directory entry points to the
        // start of that header.
        const std::uint32_t offset = std::uint32_t(file.size());
        // The 26 bytes from the version needed to the length of the extra field are the same in
        // both kinds of header. Writing them from one place keeps the two copies equal, as readers
        // may compare them.
        auto common = [&](QByteArray& out) {
            le16(out, 20), le16(out, 0), le16(out, m.deflated ? 8 : 0), le16(out, 0), le16(out, 0x21);
            le32(out, m.crc), le32(out, std::uint32_t(m.data.size())), le32(out, std::uint32_t(m.size));
            le16(out, std::uint32_t(m.name.size())), le16(out, 0);
        };
        le32(file, 0x04034b50);
        common(file);
        file += m.name + m.data;
        le32(directory, 0x02014b50);
        le16(directory, 20);
        common(directory);
        // The fields that only the directory has: comment length, disk number, two sets of
        // attributes, all zero, and last the offset of the local header.
        le16(directory, 0), le16(directory, 0), le16(directory, 0), le32(directory, 0), le32(directory, offset);
        directory += m.name;
    }
    // Taken before the directory is appended, for the end record has to say where the directory
    // begins.
    const std::uint32_t directory_offset = std::uint32_t(file.size());
    file += directory;
    le32(file, 0x06054b50), le16(file, 0), le16(file, 0);
    le16(file, std::uint32_t(members.size())), le16(file, std::uint32_t(members.size()));
    le32(file, std::uint32_t(directory.size())), le32(file, directory_offset), le16(file, 0);
    write_bytes(path, file);
}

// Writes the head and then only raises the file length. The rest reads as zeros, and on file
// systems with sparse files it takes no disk space.
void write_sparse(const QString& path, const QByteArray& head, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(head) != head.size() || !file.resize(size))
        throw std::runtime_error("cannot write " + path.toStdString());
}

// ---------------------------------------------------------------------------------------------
// The documents

const QByteArray XML_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Built from XML_HEAD when the program starts, so it must stay below it: objects in one source
// file are initialised in the order of their definitions.
const QByteArray WORD_HEAD = XML_HEAD +
                             "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                             "<w:body>";
const QByteArray WORD_TAIL = "</w:body></w:document>";
const QByteArray ODF_HEAD = XML_HEAD +
                            "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>";
const QByteArray ODF_TAIL = "</office:text></office:body></office:document-content>";

// A decimal million, used below for byte counts and for plain repeat counts alike: 44 * MB units
// of the 6 bytes <w:p/> make 264 MB.
constexpr std::uint64_t MB = 1000 * 1000;

// Takes the pieces of the body by value because it puts the head and the tail around them in
// place.
void write_docx(const QString& path, std::vector<Piece> pieces) {
    pieces.insert(pieces.begin(), Piece{WORD_HEAD});
    pieces.push_back(Piece{WORD_TAIL});
    write_zip(path, {pattern_member("word/document.xml", pieces)});
}

void write_odt(const QString& path, std::vector<Piece> pieces) {
    pieces.insert(pieces.begin(), Piece{ODF_HEAD});
    pieces.push_back(Piece{ODF_TAIL});
    // The mimetype part goes first and uncompressed, as the OpenDocument packaging asks, so that
    // the type can be read at a fixed place near the start of the file.
    write_zip(path, {stored_member("mimetype", "application/vnd.oasis.opendocument.text"),
                     pattern_member("content.xml", pieces)});
}

// An e-book of many small chapters, each with a short paragraph.
void write_epub_chapters(const QString& path, int chapters) {
    std::vector<Member> members = {
        stored_member("mimetype", "application/epub+zip"),
        stored_member("META-INF/container.xml",
                      XML_HEAD + "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
                                 "version=\"1.0\"><rootfiles/></container>")};
    // Every chapter is a member of its own with its number in the text, so the cost measured lies
    // in the number of parts and not in the size of one.
    for (int i = 0; i < chapters; ++i)
        members.push_back(pattern_member("OEBPS/c" + QByteArray::number(i) + ".xhtml",
                                         {{XML_HEAD + "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>"},
                                          {"第" + QByteArray::number(i) + "章 chapter text ", 20},
                                          {"</p></body></html>"}}));
    write_zip(path, members);
}

// A workbook whose shared-string table holds `count` strings of 20 characters (36 bytes of XML
// each) and one sheet that shows two of them.
void write_xlsx_strings(const QString& path, std::uint64_t count) {
    // The parts refer to one another by path and id: the package names the workbook, the
    // workbook's rId1 names the sheet, and rId2 names the shared strings. The count must be at
    // least 1, because cell B1 shows string count - 1, which for 5,500,000 strings is index
    // 5499999.
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    auto relationship = [&](const QByteArray& id, const QByteArray& type, const QByteArray& target) {
        return "<Relationship Id=\"" + id + "\" Type=\"" + rel + "/" + type + "\" Target=\"" + target + "\"/>";
    };
    write_zip(path, {stored_member("[Content_Types].xml", "<Types/>"),
                     stored_member("_rels/.rels", XML_HEAD + "<Relationships xmlns=\"" + pkg + "\">" +
                                                      relationship("rId1", "officeDocument", "xl/workbook.xml") +
                                                      "</Relationships>"),
                     stored_member("xl/workbook.xml", XML_HEAD + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                                          "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                                                          "</sheets></workbook>"),
                     stored_member("xl/_rels/workbook.xml.rels",
                                   XML_HEAD + "<Relationships xmlns=\"" + pkg + "\">" +
                                       relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                                       relationship("rId2", "sharedStrings", "sharedStrings.xml") + "</Relationships>"),
                     stored_member("xl/worksheets/sheet1.xml",
                                   XML_HEAD + "<worksheet xmlns=\"" + main + "\"><sheetData><row r=\"1\">"
                                              "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>" +
                                       QByteArray::number(count - 1) + "</v></c></row></sheetData></worksheet>"),
                     pattern_member("xl/sharedStrings.xml",
                                    {{XML_HEAD + "<sst xmlns=\"" + main + "\">"}, {"<si><t>abcdefghij0123456789</t></si>", count}, {"</sst>"}})});
}

// A compound file header that passes the first checks, then nothing but zeros.
QByteArray compound_header() {
    // The result has to be exactly 512 bytes, one sector: 8 of signature, 16 of zeros, 10 in five
    // short fields, 6 of zeros, 36 in nine long fields and 436 in the 109 sector entries.
    QByteArray h = QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(16, '\0');
    le16(h, 0x3E), le16(h, 3), le16(h, 0xFFFE), le16(h, 9), le16(h, 6);
    h += QByteArray(6, '\0');
    le32(h, 0), le32(h, 1), le32(h, 1), le32(h, 0), le32(h, 4096), le32(h, 0xFFFFFFFEu), le32(h, 0);
    le32(h, 0xFFFFFFFEu), le32(h, 0);
    le32(h, 0);  // the first FAT sector
    // The remaining 108 entries are marked as free, so the header names a single FAT sector, which
    // is all zeros in the file.
    for (int i = 1; i < 109; ++i) le32(h, 0xFFFFFFFFu);
    return h;
}

// A recipe and not a document: nothing is generated until write is called with the target path.
// The name serves both --only and the file name, so it has to be unique.
struct Hostile {
    QString name;
    QString what;
    QString ext;
    std::function<void(const QString&)> write;
};

std::vector<Hostile> hostile_documents() {
    // Captured by copy in the functions below, which are called after this function has returned;
    // a capture by reference would dangle.
    const Piece run_open{"<w:p><w:r><w:t>"}, run_close{"</w:t></w:r></w:p>"};
    return {
        {QStringLiteral("docx-normal"), QStringLiteral("reference: a docx of 200 short paragraphs"), QStringLiteral(".docx"),
         [](const QString& p) { write_docx(p, {{"<w:p><w:r><w:t>季度汇总 quarterly report</w:t></w:r></w:p>", 200}}); }},
        {QStringLiteral("docx-run-250MB"), QStringLiteral("docx: one text run of 250 MB"), QStringLiteral(".docx"),
         [=](const QString& p) { write_docx(p, {run_open, {"a", 250 * MB}, run_close}); }},
        {QStringLiteral("docx-44M-empty-p"), QStringLiteral("docx: 44 million empty paragraphs (264 MB)"),
         QStringLiteral(".docx"), [](const QString& p) { write_docx(p, {{"<w:p/>", 44 * MB}}); }},
        {QStringLiteral("docx-4M-nested-p"), QStringLiteral("docx: 4 million nested paragraphs (44 MB)"),
         QStringLiteral(".docx"),
         [](const QString& p) { write_docx(p, {{"<w:p>", 4 * MB}, {"<w:r><w:t>x</w:t></w:r>"}, {"</w:p>", 4 * MB}}); }},
        {QStringLiteral("docx-bomb-1GB"), QStringLiteral("docx: document part inflating to 1 GB (refused)"),
         QStringLiteral(".docx"), [=](const QString& p) { write_docx(p, {run_open, {"a", 1000 * MB}, run_close}); }},
        {QStringLiteral("odt-run-250MB"), QStringLiteral("odt: one paragraph of 250 MB"), QStringLiteral(".odt"),
         [](const QString& p) { write_odt(p, {{"<text:p>"}, {"a", 250 * MB}, {"</text:p>"}}); }},
        {QStringLiteral("odt-26M-empty-p"), QStringLiteral("odt: 26 million empty paragraphs (234 MB)"),
         QStringLiteral(".odt"), [](const QString& p) { write_odt(p, {{"<text:p/>", 26 * MB}}); }},
        {QStringLiteral("epub-chapter-250MB"), QStringLiteral("epub: one chapter with a paragraph of 250 MB"),
         QStringLiteral(".epub"),
         [](const QString& p) {
             write_zip(p, {stored_member("mimetype", "application/epub+zip"),
                           stored_member("META-INF/container.xml",
                                         XML_HEAD + "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
                                                    "version=\"1.0\"><rootfiles/></container>"),
                           pattern_member("OEBPS/ch1.xhtml",
                                          {{XML_HEAD + "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>"},
                                           {"a", 250 * MB},
                                           {"</p></body></html>"}})});
         }},
        {QStringLiteral("epub-65k-chapters"), QStringLiteral("epub: 65,000 chapters of 300 characters each"),
         QStringLiteral(".epub"), [](const QString& p) { write_epub_chapters(p, 65000); }},
        {QStringLiteral("xlsx-strings-200MB"), QStringLiteral("xlsx: 5.5 million shared strings (200 MB of XML)"),
         QStringLiteral(".xlsx"), [](const QString& p) { write_xlsx_strings(p, 5500 * 1000); }},
        {QStringLiteral("xls-2GB-zeros"), QStringLiteral("xls: 2 GB of zeros (sparse), no signature"),
         QStringLiteral(".xls"), [](const QString& p) { write_sparse(p, QByteArray(), 2LL * 1024 * 1024 * 1024); }},
        {QStringLiteral("xls-2GB-header"), QStringLiteral("xls: compound file header, then 2 GB of zeros (sparse)"),
         QStringLiteral(".xls"), [](const QString& p) { write_sparse(p, compound_header(), 2LL * 1024 * 1024 * 1024); }},
    };
}

// ---------------------------------------------------------------------------------------------
// The child: extract one file and print what the catalogue would store, and its own peak resident
// memory (VmHWM: the peak of this program's memory only, where the rusage of a spawned process
// may also count the parent's, which it shared until exec).

qint64 peak_kb() {
    // The kernel's line reads like "VmHWM:   12345 kB", so cutting off the 6-character label,
    // trimming and splitting at the blank leaves 12345. The result is -1 where the file or the
    // line does not exist, and the parent then falls back on the rusage.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Runs in the child. It prints entry count, stored code points and peak memory separated by single
// blanks, which main() splits by position. The peak is read last, so that it includes both the
// extraction and the conversion to stored text.
int extract_one(const QString& path) {
    const ContentEntries entries = extraction::extract_content_entries(path);
    qint64 stored = 0;
    for (const ContentEntry& entry : entries) stored += code_point_count(stored_content_text(entry.text));
    std::printf("%lld %lld %lld\n", static_cast<long long>(entries.size()), static_cast<long long>(stored),
                static_cast<long long>(peak_kb()));
    return 0;
}

// When ok is false, output holds the reason, a signal or an exit code, in place of what the child
// printed.
struct ChildResult {
    bool ok = false;
    double wall = 0, cpu = 0, peak_mb = 0;
    QString output;
};

// Starts the program with --extract, waits for it and collects its resource usage. The wall time
// includes starting the process, not just the extraction.
ChildResult run_child(const QString& program, const QString& path, const QString& output_file) {
    ChildResult result;
#ifdef Q_OS_LINUX
    const QByteArray prog = QFile::encodeName(program), file = QFile::encodeName(path),
                     out_name = QFile::encodeName(output_file);
    // The argument list wants pointers to writable characters, hence arrays and not string
    // literals.
    char arg0[] = "bench_hostile";
    char arg1[] = "--extract";
    char* argv[] = {arg0, arg1, const_cast<char*>(file.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Points the child's standard output at the file. Truncating it matters because all documents
    // share one output file, and a shorter answer would leave the tail of the previous one.
    posix_spawn_file_actions_addopen(&actions, 1, out_name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const auto started = Clock::now();
    const int rc = posix_spawn(&pid, prog.constData(), &actions, nullptr, argv, environ);
    // Released before the result is looked at, so the failure path does not leak it.
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start the child process");
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
    result.wall = seconds_since(started);
    result.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux gives ru_maxrss in units of 1024 bytes.
    result.peak_mb = double(usage.ru_maxrss) / 1024.0;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    QFile out(output_file);
    if (out.open(QIODevice::ReadOnly)) result.output = QString::fromUtf8(out.readAll()).trimmed();
    if (!result.ok) result.output = WIFSIGNALED(status) ? QStringLiteral("killed by signal %1").arg(WTERMSIG(status))
                                                        : QStringLiteral("exit %1").arg(WEXITSTATUS(status));
#else
    Q_UNUSED(program);
    Q_UNUSED(path);
    Q_UNUSED(output_file);
    throw std::runtime_error("peak memory per child is measured on Linux only");
#endif
    return result;
}

void usage() {
    out(QStringLiteral("usage: bench_hostile [--only NAME[,NAME...]] [--keep DIR] [--list]\n"
                       "  --only NAMES   run only these documents (see --list)\n"
                       "  --keep DIR     write the documents there and keep them\n"
                       "  --list         list the documents"));
}

// Text longer than the width is not cut, so a document name over 22 characters would push its row
// out of line.
QString pad(const QString& text, int width) { return text.leftJustified(width); }

}  // namespace

int main(int argc, char* argv[]) {
    // The child's way in, tested before any option is parsed and not listed in usage(). Nothing
    // here catches an exception, so one thrown by the extraction ends the child by abort and shows
    // up in the parent's table as a signal.
    if (argc == 3 && QByteArray(argv[1]) == "--extract") {
        QCoreApplication application(argc, argv);
        return extract_one(QFile::decodeName(argv[2]));
    }
    QCoreApplication application(argc, argv);
    QStringList only;
    QString keep_dir;
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const std::vector<Hostile> documents = hostile_documents();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--only") && i + 1 < args.size()) {
            only = args.at(++i).split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (arg == QLatin1String("--keep") && i + 1 < args.size()) {
            keep_dir = args.at(++i);
        } else if (arg == QLatin1String("--list")) {
            for (const Hostile& h : documents) out(pad(h.name, 22) + h.what);
            return 0;
        } else {
            // Reached by an unknown option, by an option whose value is missing and by a request
            // for help; only the last returns 0.
            usage();
            return arg == QLatin1String("--help") || arg == QLatin1String("-h") ? 0 : 2;
        }
    }

    try {
        QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/veskar-bench-hostile-XXXXXX"));
        const QString root = keep_dir.isEmpty() ? temporary.path() : keep_dir;
        // The path is empty when the temporary folder could not be created; mkpath() also creates
        // a missing --keep folder and succeeds if it is already there.
        if (root.isEmpty() || !QDir().mkpath(root)) throw std::runtime_error("cannot create the output folder");
        const QString program = QCoreApplication::applicationFilePath();
        out(QStringLiteral("bench_hostile: one child process per document; load average %1").arg(load_average()));
        out(pad(QStringLiteral("document"), 22) + lpad(QStringLiteral("file MB"), 9) + lpad(QStringLiteral("entries"), 9) +
            lpad(QStringLiteral("stored"), 9) + lpad(QStringLiteral("peak MB"), 9) + lpad(QStringLiteral("wall s"), 9) +
            lpad(QStringLiteral("CPU s"), 9) + QStringLiteral("  what"));
        for (const Hostile& h : documents) {
            if (!only.isEmpty() && !only.contains(h.name)) continue;
            const QString path = root + QLatin1Char('/') + h.name + h.ext;
            h.write(path);
            // This is the logical size in millions of bytes, so the sparse files show as 2147.48
            // whatever they take on disk. The peak column, in contrast, counts in units of 1024 *
            // 1024.
            const double file_mb = double(QFileInfo(path).size()) / 1e6;
            const ChildResult r = run_child(program, path, root + QStringLiteral("/child-output.txt"));
            QString entries = QStringLiteral("-"), stored = QStringLiteral("-");
            double peak_mb = r.peak_mb;  // a child that died: its rusage
            if (r.ok) {
                const QStringList parts = r.output.split(QLatin1Char(' '));
                entries = parts.value(0);
                stored = parts.value(1);
                // The child's own figure replaces the rusage only if it is positive; -1 or an
                // unreadable number keeps the rusage.
                if (const qint64 kb = parts.value(2).toLongLong(); kb > 0) peak_mb = double(kb) / 1024.0;
            }
            out(pad(h.name, 22) + lpad(fixed(file_mb, 2), 9) + lpad(entries, 9) + lpad(stored, 9) +
                lpad(fixed(peak_mb, 0), 9) + lpad(fixed(r.wall, 2), 9) + lpad(fixed(r.cpu, 2), 9) +
                QStringLiteral("  ") + h.what + (r.ok ? QString() : QStringLiteral(" [%1]").arg(r.output)));
            // Removed right after its row, so the scratch folder holds one document at a time.
            if (keep_dir.isEmpty()) QFile::remove(path);
        }
        out(QStringLiteral("load average at the end %1").arg(load_average()));
    } catch (const std::exception& e) {
        note(QStringLiteral("bench_hostile failed: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    return 0;
}
