#include "app/services/content_extraction.h"

#include "app/utils/text.h"

#include <new>

namespace veskar::extraction {

ContentEntries extract_content_entries(const QString& path, qint64 max_bytes) {
    static const QStringList text_extensions = {
        QStringLiteral(".csv"),  QStringLiteral(".ini"),   QStringLiteral(".log"), QStringLiteral(".txt"),
        QStringLiteral(".yml"),  QStringLiteral(".json"),  QStringLiteral(".yaml"), QStringLiteral(".mhtml"),
        QStringLiteral(".htm"),  QStringLiteral(".xml"),   QStringLiteral(".html")};
    const QString ext = file_extension(path);
    try {
        if (ext == QLatin1String(".xlsx") || ext == QLatin1String(".xlsm")) return extract_xlsx_entries(path);
        if (ext == QLatin1String(".xls")) return extract_xls_entries(path);
        if (ext == QLatin1String(".docx")) return extract_docx_entries(path);
        if (text_extensions.contains(ext)) return extract_text_entries(path, LABEL_TEXT, max_bytes);
        if (ext == QLatin1String(".rtf")) return extract_rtf_entries(path, max_bytes);
        if (ext == QLatin1String(".odt") || ext == QLatin1String(".ods") || ext == QLatin1String(".odp"))
            return extract_open_document_entries(path);
        if (ext == QLatin1String(".epub")) return extract_epub_entries(path);
    } catch (const std::exception&) {
        // A document that cannot be read is still catalogued, without content.
    }
    return {};
}

}  // namespace veskar::extraction
