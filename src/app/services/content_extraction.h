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

}  // namespace veskar::extraction
