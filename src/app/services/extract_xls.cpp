#include "app/services/content_extraction.h"

#include "app/formats/xls_reader.h"
#include "app/utils/text.h"

#include <QHash>

namespace veskar::extraction {

ContentEntries extract_xls_entries(const QString& path) {
    formats::XlsWorkbook workbook = formats::XlsWorkbook::open(path);
    ContentEntries entries;
    // A sheet is looked up by name, so a name given twice shows the first such sheet twice.
    QHash<QString, std::optional<QString>> text_of_name;
    const QStringList names = workbook.sheet_names();
    for (qsizetype index = 0; index < names.size(); ++index) {
        const QString& name = names[index];
        auto found = text_of_name.find(name);
        if (found == text_of_name.end()) {
            // Not seen before, so this is the first sheet of that name.
            const formats::XlsSheet sheet = workbook.load_sheet(index);
            // The store keeps the first CONTENT_TEXT_LIMIT characters; more need not be joined.
            found = text_of_name.insert(name, sheet.values_text(CONTENT_TEXT_LIMIT));
        }
        if (found.value()) entries.append({LABEL_SHEET_PREFIX + name, *found.value()});
    }
    return entries;
}

}  // namespace veskar::extraction
