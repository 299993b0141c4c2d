#include "app/services/content_extraction.h"

namespace veskar::extraction {

ContentEntries extract_docx_entries(const QString&) { return {}; }

}  // namespace veskar::extraction
