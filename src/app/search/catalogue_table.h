#pragma once

// The catalogue's files as the search keeps them: one shared, read-only table that result lists
// hold, with the folder part of paths, the types and the content labels interned.

#include "app/models/entities.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

namespace veskar {

// Length of a path's folder part (up to and with its last separator): how the table shares the
// folder part of paths.
qsizetype path_prefix_length(const QString& path);

// One file of the catalogue as the search keeps it.
struct CatalogueFile {
    std::int64_t id = 0;
    std::int64_t directory_id = 0;
    std::int64_t size_bytes = 0;
    QString file_name;
    QString tail;  // the path after its folder prefix (normally the same text as file_name)
    QString modified_at;
    QString indexed_at;
    std::uint32_t prefix = 0;  // into CatalogueTable::prefixes
    std::uint32_t ext = 0;     // into CatalogueTable::exts
    bool alive = false;
};

// Hashes a text view as QHash does, for standard containers keyed by views into kept texts.
struct TextViewHash {
    std::size_t operator()(QStringView view) const noexcept { return qHash(view); }
};

// The files of the catalogue by slot. Never changed once a result list holds it: the index copies
// it before its next change.
struct CatalogueTable {
    std::vector<CatalogueFile> files;
    // The folder and type numbers of files again, packed: filters and lookups over many hits read
    // these rather than a whole record per hit.
    std::vector<std::uint32_t> prefix_of;
    std::vector<std::uint32_t> ext_of;
    std::vector<std::uint32_t> tail_hash_of;  // tail_hash() of each file's tail

    static std::uint32_t tail_hash(QStringView tail) { return std::uint32_t(qHash(tail)); }
    std::vector<QString> prefixes;  // folder part of paths, separator included
    QHash<QString, std::uint32_t> prefix_ids;
    std::vector<QString> exts;      // file_ext texts
    QHash<QString, std::uint32_t> ext_ids;
    std::vector<QString> labels;    // content source labels
    QHash<QString, std::uint32_t> label_ids;

    QString path(std::uint32_t slot) const { return prefixes[files[slot].prefix] + files[slot].tail; }
    IndexedFile indexed_file(std::uint32_t slot) const;
};

}  // namespace veskar
