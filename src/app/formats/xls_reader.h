#pragma once

// Reader for Excel 97-2003 workbooks (BIFF8 records in a compound file; the BIFF5/BIFF7 workbooks
// of Excel 5 and 95 as well). It gives the worksheet names and, sheet by sheet on demand, the cell
// values: numbers (always floating point; dates stay day numbers), texts, booleans and error
// codes, formulas by their cached result. Cells that carry only formatting are not values.
//
// Records are read as stored and checked: a truncated or inconsistent record, a missing end of a
// sheet or an encrypted workbook fails the whole workbook. All work is bounded by the size of the
// file, however the records point around in it.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QStringDecoder;

namespace veskar::formats {

class CompoundFile;

enum class XlsCellKind : quint8 { Number, Text, SharedText, Boolean, Error };

struct XlsCell {
    quint16 row = 0;
    quint16 column = 0;
    XlsCellKind kind = XlsCellKind::Number;
    quint8 code = 0;  // Boolean: the stored byte (1 or 0); Error: the error code (7 for #DIV/0!)
    quint32 text = 0;  // Text, SharedText: index into the sheet's or the workbook's strings
    double number = 0;
};

// A number as text the way the catalogue stores workbook numbers: the shortest digits that read
// back as the same value, always with a fraction or an exponent ("42.0", "0.1", "1e-05",
// "1.5e+20"; exponent form below 1e-4 and from 1e16 on), "nan", "inf", "-inf": float_repr_text.
QString xls_number_text(double value);

class XlsSheet {
public:
    const QString& name() const { return name_; }
    // One more than the highest row and column index that hold a value (0 and 0 when empty).
    int row_count() const { return row_count_; }
    int column_count() const { return column_count_; }
    // Cells by row, left to right within a row; a later record for the same cell replaces an
    // earlier one.
    const std::vector<XlsCell>& cells() const { return cells_; }
    // The value's text form: numbers as xls_number_text, booleans and error codes as integers,
    // texts unchanged (possibly empty).
    QString cell_text(const XlsCell& cell) const;
    // The values that are not empty text, joined by single blanks, with white space compacted and
    // cut after max_code_points + 1 code points: its first max_code_points code points are those
    // of the whole text, after compaction (one more keeps a blank there from being taken for the
    // end of the text), so the rest is not collected. nullopt when the sheet has no such value.
    std::optional<QString> values_text(qsizetype max_code_points) const;

private:
    friend class XlsWorkbook;
    QString name_;
    int row_count_ = 0;
    int column_count_ = 0;
    std::vector<XlsCell> cells_;
    QStringList texts_;
    QStringList shared_strings_;
    QStringList shared_cores_;        // shared strings with white space compacted
    QByteArray shared_space_flags_;   // per shared string: white space at its start, its end
};

class XlsWorkbook {
public:
    // Reads the file's container and its workbook stream (a file without the compound file
    // signature no further); throws veskar::Failure when it cannot be read or is not a workbook.
    static XlsWorkbook open(const QString& path);
    // Reads the workbook globals (sheet list, shared strings, code page, date base) from the
    // bytes of a compound file. Throws veskar::Failure when they are not an xls workbook, are
    // damaged or encrypted, or are older than BIFF5.
    explicit XlsWorkbook(const QByteArray& file_bytes);

    // 50 (Excel 5), 70 (Excel 95) or 80 (Excel 97 and later).
    int biff_version() const { return biff_version_; }
    // Day numbers count from 1904-01-01 rather than 1899-12-30; the numbers themselves are given
    // as stored either way.
    bool uses_1904_dates() const { return uses_1904_dates_; }
    // Worksheet names in workbook order (chart, macro and module sheets are not listed).
    const QStringList& sheet_names() const { return sheet_names_; }
    // Reads a worksheet's cells; throws veskar::Failure when its records are damaged. A workbook
    // reads at most a few times its stream's size in all (every sheet once or twice is well
    // within that), so records that lead into each other fail instead of running on.
    XlsSheet load_sheet(qsizetype index);

private:
    class Records;
    class SheetCells;
    explicit XlsWorkbook(CompoundFile& container);
    void load(CompoundFile& container);
    int read_bof(Records& records, quint16 wanted_type) const;
    void read_globals();
    void read_shared_strings(Records& records, QByteArray first);
    void read_sheet_entry(const QByteArray& data);
    void set_codepage(int codepage);
    QString decode_bytes(const char* data, qsizetype size) const;
    QString read_byte_string(const QByteArray& data, qsizetype pos, int length_size) const;
    QString read_unicode_string(const QByteArray& data, qsizetype pos, int length_size) const;
    QString read_string_record(Records& records, const QByteArray& data) const;
    // One record of a worksheet's stream (EOF aside), its cells added to `cells`.
    void read_sheet_record(Records& records, quint16 code, const QByteArray& data, SheetCells& cells) const;
    // The text of an RSTRING record.
    QString read_rich_string(const QByteArray& data) const;
    // A FORMULA record's cached result, read on into the STRING record of a text result.
    void read_formula(Records& records, const QByteArray& data, SheetCells& cells) const;

    QByteArray stream_;
    qint64 work_left_ = 0;
    int biff_version_ = 0;
    bool uses_1904_dates_ = false;
    mutable int charset_ = 0;
    int codepage_ = 0;
    mutable std::shared_ptr<QStringDecoder> decoder_;
    QStringList sheet_names_;
    std::vector<qint64> sheet_offsets_;
    QStringList shared_strings_;
    QStringList shared_cores_;
    QByteArray shared_space_flags_;
};

}  // namespace veskar::formats
