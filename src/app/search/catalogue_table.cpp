/*
 * Splits a path after its last separator, and joins the interned prefix and the tail back into the
 * full path of a record.
 */
#include "app/search/catalogue_table.h"

namespace veskar {

qsizetype path_prefix_length(const QString& path) {
    qsizetype cut = path.size();
#ifdef Q_OS_WIN
    while (cut > 0 && path.at(cut - 1) != QLatin1Char('/') && path.at(cut - 1) != QLatin1Char('\\')) --cut;
#else
    while (cut > 0 && path.at(cut - 1) != QLatin1Char('/')) --cut;
#endif
    // For "a/b.txt" this is 2; without a separator it is 0.
    return cut;
}

IndexedFile CatalogueTable::indexed_file(std::uint32_t slot) const {
    const CatalogueFile& f = files[slot];
    return IndexedFile{f.id,      f.directory_id, f.file_name,     prefixes[f.prefix] + f.tail,
                       exts[f.ext], f.size_bytes,  f.modified_at, f.indexed_at};
}

}  // namespace veskar
