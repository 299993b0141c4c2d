#include "app/services/content_extraction.h"

namespace veskar::extraction {

ContentEntries extract_open_document_entries(const QString&) { return {}; }
ContentEntries extract_epub_entries(const QString&) { return {}; }

}  // namespace veskar::extraction
