#include "app/services/content_extraction.h"

namespace veskar::extraction {

ContentEntries extract_xls_entries(const QString&) { return {}; }

}  // namespace veskar::extraction
