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

ContentEntries extract_content_entries(const QString& path);

ContentEntries extract_text_entries(const QString& path, const QString& label);
ContentEntries extract_rtf_entries(const QString& path);
ContentEntries extract_open_document_entries(const QString& path);
ContentEntries extract_epub_entries(const QString& path);
ContentEntries extract_xlsx_entries(const QString& path);
ContentEntries extract_xls_entries(const QString& path);
ContentEntries extract_docx_entries(const QString& path);

}  // namespace veskar::extraction
