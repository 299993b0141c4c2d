#pragma once

// Read-only access to Office Open XML workbooks (.xlsx, .xlsm): the sheet list and, sheet by sheet,
// the stored value of every cell as text. Formulas are never evaluated: a formula cell gives the
// value last computed and saved in the file, or nothing.
//
// Sheet XML is streamed from the archive, so memory does not grow with the size of a sheet. The
// reader is bounded against hostile files: document type declarations with entities are refused,
// nesting, tag sizes and attribute counts are capped, the text of one cell or shared string is cut
// after CELL_TEXT_LIMIT visible characters (and white-space runs inside it after
// WHITE_SPACE_RUN_LIMIT characters), and the whole reader inflates at most a fixed number of bytes.
// Every failure is a veskar::Failure.

#include "app/formats/xlsx_values.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

namespace veskar::formats {

class ZipReader;

class XlsxReader {
public:
    // A cell or shared string keeps at most this many non-white-space characters: more than the
    // catalogue stores for a whole sheet, so cutting there never changes stored text.
    static constexpr qsizetype CELL_TEXT_LIMIT = 20001;
    // Longer runs of white space inside one text are shortened to this many characters.
    static constexpr qsizetype WHITE_SPACE_RUN_LIMIT = 64;
    // Bytes of XML the reader inflates over its lifetime before it gives up.
    static constexpr qint64 DEFAULT_READ_BUDGET = 256LL * 1024 * 1024;

    enum class SheetKind { Worksheet, Macrosheet, Chartsheet, Dialogsheet, Other };

    struct Sheet {
        QString name;
        QString state;  // "visible", "hidden" or "veryHidden" as the workbook says
        SheetKind kind = SheetKind::Worksheet;
        QString part;  // archive member holding the sheet; empty when the archive lacks it
    };

    enum class ValueType { Text, Number, Date, Boolean, Error };

    // A cell's value as text: strings as stored (rich-text runs joined, phonetic runs left out,
    // _xHHHH_ escapes untouched); numbers through stored_number_text; numbers whose style has a
    // date format through serial_date_text; booleans "True"/"False"; errors as written ("#N/A").
    struct Cell {
        qint64 row = 0;     // 1-based, from the cell reference, else counted
        qint64 column = 0;  // 1-based, from the cell reference, else counted
        ValueType type = ValueType::Text;
        QString text;
    };

    // Opens a workbook file, or one held in memory. Reads the workbook part, its relationships and
    // the styles; shared strings are read on the first read_cells.
    explicit XlsxReader(const QString& path);
    explicit XlsxReader(const QByteArray& bytes);
    ~XlsxReader();
    XlsxReader(const XlsxReader&) = delete;
    XlsxReader& operator=(const XlsxReader&) = delete;

    // Sheets in workbook order, chart and dialog sheets included.
    const QList<Sheet>& sheets() const { return sheets_; }
    bool uses_1904_dates() const { return date1904_; }
    // Whether a sheet can hold cells (work sheets and macro sheets whose part exists).
    bool has_cells(qsizetype sheet) const;

    // Calls visit for every cell that holds a value, rows and cells in the order stored in the
    // file; visit returns false to stop reading this sheet. Sheets without cells visit nothing.
    void read_cells(qsizetype sheet, const std::function<bool(const Cell&)>& visit);

    void set_read_budget(qint64 bytes) { budget_ = bytes; }

private:
    void load();
    void load_shared_strings();
    qint64 find_part(const QString& name) const;

    QByteArray bytes_;  // keeps in-memory archives alive
    std::unique_ptr<ZipReader> zip_;
    QStringList members_;
    QHash<QString, qint64> member_index_;     // exact names
    QHash<QString, qint64> member_index_ci_;  // lower-case names, first of each
    QList<Sheet> sheets_;
    bool date1904_ = false;
    std::vector<bool> date_styles_;  // per cellXfs index: the number format shows a date
    QString shared_strings_part_;
    bool shared_strings_loaded_ = false;
    // Shared strings back to back in blocks (so the table never needs one huge reallocation);
    // string i spans [string_ends_[i-1], string_ends_[i]) of the concatenation.
    std::vector<QString> string_blocks_;
    std::vector<quint32> string_block_starts_;
    std::vector<quint32> string_ends_;
    qsizetype string_pool_size_ = 0;
    QString shared_string(qsizetype index) const;
    qint64 budget_ = DEFAULT_READ_BUDGET;
    qint64 spent_ = 0;
};

}  // namespace veskar::formats
