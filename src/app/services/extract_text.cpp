#include "app/services/content_extraction.h"

namespace veskar::extraction {

ContentEntries extract_text_entries(const QString&, const QString&) { return {}; }
ContentEntries extract_rtf_entries(const QString&) { return {}; }

}  // namespace veskar::extraction
