#pragma once

// Text extraction per document family. Each extract_* function may throw; extract_content_entries
// dispatches by extension and absorbs every failure into an empty list.

#include "app/models/entities.h"

#include <QString>

namespace veskar::extraction {

inline const QString LABEL_TEXT = QStringLiteral("文本内容");
inline const QString LABEL_RTF = QStringLiteral("RTF内容");
inline const QString LABEL_OPEN_DOCUMENT = QStringLiteral("文档内容");
inline const QString LABEL_EPUB_PREFIX = QStringLiteral("EPUB：");
inline const QString LABEL_SHEET_PREFIX = QStringLiteral("Sheet：");
inline const QString LABEL_WORD_BODY = QStringLiteral("Word正文");
inline const QString LABEL_WORD_TABLES = QStringLiteral("Word表格");
// "PDF第{n}页", n counted from 1.
QString pdf_page_label(int page);

// What one document may store, whatever its kind: at most DOCUMENT_ENTRY_LIMIT entries holding at
// most DOCUMENT_TEXT_LIMIT characters of stored text in all (each entry counted as the catalogue
// stores it: compacted, at most CONTENT_TEXT_LIMIT characters). Entries are kept in document order;
// the entry that reaches the character limit is cut there and later ones are dropped. So a book of
// a hundred thousand chapters stores as much as a hundred long ones, and costs no more memory.
inline constexpr qsizetype DOCUMENT_ENTRY_LIMIT = 1000;
inline constexpr qsizetype DOCUMENT_TEXT_LIMIT = 2000000;

// Collects one document's entries within those limits.
class DocumentEntries {
public:
    // Keeps the entry (cut, when it reaches the character limit) unless the limits are reached.
    void append(const QString& label, const QString& text);
    // Whether no further entry can be kept.
    bool full() const;
    const ContentEntries& entries() const { return entries_; }

private:
    ContentEntries entries_;
    qsizetype stored_ = 0;  // characters of stored text kept so far
};

// True when the file's extension has an extractor (every other file gives no entries without
// being read).
bool has_extractor(const QString& path);

// max_bytes, when not negative, is the file's size when it was listed: a file that grows while it
// is read (a log being written) is read no further than that.
ContentEntries extract_content_entries(const QString& path, qint64 max_bytes = -1);

ContentEntries extract_text_entries(const QString& path, const QString& label, qint64 max_bytes = -1);
ContentEntries extract_rtf_entries(const QString& path, qint64 max_bytes = -1);
ContentEntries extract_open_document_entries(const QString& path);
ContentEntries extract_epub_entries(const QString& path);
ContentEntries extract_xlsx_entries(const QString& path);
ContentEntries extract_xls_entries(const QString& path);
ContentEntries extract_docx_entries(const QString& path);
// One entry per page with text; a PDF without a text layer, one that needs a password, a damaged
// one, or no PDF reader installed: no entries. The reader runs as a separate process under time
// and memory limits, so that a hostile file cannot crash, hang or bloat this program.
ContentEntries extract_pdf_entries(const QString& path);
// The number of pages, or -1 when it cannot be read.
int pdf_page_count(const QString& path);
// Where the PDF helper programs (poppler's pdftotext and pdfinfo) are found: beside this program
// first, then on the search path. Empty when absent.
QString pdf_helper(const QString& name);

}  // namespace veskar::extraction
