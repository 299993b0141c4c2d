#include "app/services/content_extraction.h"

#include "app/formats/xls_reader.h"
#include "app/utils/text.h"

#include <QHash>

namespace veskar::extraction {

namespace {

}  // namespace

// Sheets may all show the same long shared strings, so a small file could ask for gigabytes of
// text: entries are kept within the document's limits. Past them the remaining sheets are still
// read, so that damage further on still fails the workbook, but they give no more entries.
ContentEntries extract_xls_entries(const QString& path) {
    formats::XlsWorkbook workbook = formats::XlsWorkbook::open(path);
    DocumentEntries entries;
    // A sheet is looked up by name, so a name given twice shows the first such sheet twice.
    QHash<QString, std::optional<QString>> text_of_name;
    const QStringList names = workbook.sheet_names();
    for (qsizetype index = 0; index < names.size(); ++index) {
        const QString& name = names[index];
        auto found = text_of_name.find(name);
        if (found == text_of_name.end()) {
            // Not seen before, so this is the first sheet of that name. The store keeps the first
            // CONTENT_TEXT_LIMIT characters of an entry; more need not be collected.
            const formats::XlsSheet sheet = workbook.load_sheet(index);
            std::optional<QString> text;
            if (!entries.full()) text = sheet.values_text(CONTENT_TEXT_LIMIT);
            found = text_of_name.insert(name, text);
        }
        const std::optional<QString>& text = found.value();
        if (text) entries.append(LABEL_SHEET_PREFIX + name, *text);
    }
    return entries.entries();
}

}  // namespace veskar::extraction
