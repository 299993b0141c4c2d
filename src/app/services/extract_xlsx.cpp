#include "app/formats/xlsx_reader.h"
#include "app/services/content_extraction.h"
#include "app/utils/text.h"

namespace veskar::extraction {
namespace {

// A sheet's values joined by single blanks, kept already compacted: the catalogue stores the
// compacted text capped at CONTENT_TEXT_LIMIT characters, so once more than that is collected the
// rest of the sheet cannot change what is stored and reading stops.
class SheetText {
public:
    void add_value(const QString& value) {
        if (!text_.isEmpty()) pending_blank_ = true;
        const qsizetype n = value.size();
        for (qsizetype i = 0; i < n && !complete(); ++i) {
            const QChar c = value[i];
            if (is_white_space(c.unicode())) {
                pending_blank_ = !text_.isEmpty();
                continue;
            }
            if (pending_blank_) {
                text_.append(QLatin1Char(' '));
                ++count_;
                pending_blank_ = false;
            }
            text_.append(c);
            if (c.isHighSurrogate() && i + 1 < n && value[i + 1].isLowSurrogate()) text_.append(value[++i]);
            ++count_;
        }
    }
    bool complete() const { return count_ > CONTENT_TEXT_LIMIT; }
    const QString& text() const { return text_; }

private:
    QString text_;
    qsizetype count_ = 0;  // code points in text_
    bool pending_blank_ = false;
};

}  // namespace

ContentEntries extract_xlsx_entries(const QString& path) {
    formats::XlsxReader reader(path);
    DocumentEntries entries;
    for (qsizetype i = 0; i < reader.sheets().size(); ++i) {
        if (!reader.has_cells(i)) continue;  // chart and dialog sheets have no cells
        SheetText text;
        bool any_value = false;
        reader.read_cells(i, [&](const formats::XlsxReader::Cell& cell) {
            if (cell.text.isEmpty()) return true;
            any_value = true;
            text.add_value(cell.text);
            return !text.complete();
        });
        if (any_value) entries.append(LABEL_SHEET_PREFIX + reader.sheets().at(i).name, text.text());
    }
    return entries.entries();
}

}  // namespace veskar::extraction
