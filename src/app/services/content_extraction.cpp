/*
 * Picks the extractor for a document by its extension and holds what it returns to the limits on
 * entries and characters. The path runs from dispatch, which turns a standard exception into an
 * empty list, through DocumentEntries, which cuts or drops what goes beyond the limits. The
 * extension set behind has_extractor and the branches in dispatch must name the same extensions,
 * or a file would be announced as readable and give nothing, or the reverse.
 */
#include "app/services/content_extraction.h"

#include <QSet>

#include "app/utils/text.h"

#include <new>

namespace veskar::extraction {

namespace {

// Shared by has_extractor and dispatch, so a text extension added here reaches both. Entries are
// in lower case with their dot and are compared exactly with what file_extension gives.
const QStringList& text_extensions() {
    static const QStringList extensions = {
        QStringLiteral(".csv"),  QStringLiteral(".ini"),   QStringLiteral(".log"), QStringLiteral(".txt"),
        QStringLiteral(".yml"),  QStringLiteral(".json"),  QStringLiteral(".yaml"), QStringLiteral(".mhtml"),
        QStringLiteral(".htm"),  QStringLiteral(".xml"),   QStringLiteral(".html")};
    return extensions;
}

}  // namespace

void DocumentEntries::append(const QString& label, const QString& text) {
    if (full()) return;
    // The limit is measured on the text as it will be stored, not on the raw text, which may be
    // longer.
    const QString stored = stored_content_text(text);
    // Text with nothing left to store takes up none of the entry slots.
    if (stored.isEmpty()) return;
    const qsizetype count = code_point_count(stored);
    // With 1999990 characters kept, an entry of 25 exceeds the 10 left and is cut to 10, which
    // brings the total to exactly 2000000. An entry of exactly 10 is not cut and also fills the
    // limit.
    if (count > DOCUMENT_TEXT_LIMIT - stored_) {
        entries_.append(ContentEntry{label, left_code_points(stored, DOCUMENT_TEXT_LIMIT - stored_)});
        stored_ = DOCUMENT_TEXT_LIMIT;
        return;
    }
    // Kept as extracted: the store makes it the stored text itself, and stored text cut after a
    // blank would lose that blank if it went through the store's compaction once more.
    stored_ += count;
    entries_.append(ContentEntry{label, text});
}

// Either limit is enough: many tiny entries stop at the entry count, a few long ones at the
// characters.
bool DocumentEntries::full() const { return entries_.size() >= DOCUMENT_ENTRY_LIMIT || stored_ >= DOCUMENT_TEXT_LIMIT; }

bool has_extractor(const QString& path) {
    // Built once, at the first call, and only read after that.
    static const QSet<QString> extensions = [] {
        QSet<QString> set = {QStringLiteral(".xlsx"), QStringLiteral(".xlsm"), QStringLiteral(".xls"),
                             QStringLiteral(".docx"), QStringLiteral(".rtf"),  QStringLiteral(".odt"),
                             QStringLiteral(".ods"),  QStringLiteral(".odp"),  QStringLiteral(".epub"),
                             QStringLiteral(".pdf")};
        for (const QString& ext : text_extensions()) set.insert(ext);
        return set;
    }();
    return extensions.contains(file_extension(path));
}

namespace {

// Only the plain text and RTF readers receive max_bytes; the other formats are read without that
// bound.
ContentEntries dispatch(const QString& path, qint64 max_bytes) {
    const QStringList& text_extensions = veskar::extraction::text_extensions();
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
        if (ext == QLatin1String(".pdf")) return extract_pdf_entries(path);
    } catch (const std::exception&) {
        // A document that cannot be read is still catalogued, without content.
    }
    // Both an unknown extension and a failed extractor end here. Entries an extractor had gathered
    // before it threw are lost with it, so a document gives its full result or nothing.
    return {};
}

}  // namespace

ContentEntries extract_content_entries(const QString& path, qint64 max_bytes) {
    DocumentEntries bounded;
    // The limits are applied here to every format, whatever the extractor did itself. The loop
    // does not stop once they are reached; append then ignores the remaining entries.
    for (const ContentEntry& entry : dispatch(path, max_bytes)) bounded.append(entry.label, entry.text);
    return bounded.entries();
}

}  // namespace veskar::extraction
