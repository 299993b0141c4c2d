#pragma once

// Reads the whole catalogue from the database into the search's stores, in three steps: the
// character map from a sample of the text, the files, then the content rows, whose characters a
// second thread adds to the lists while this one reads and folds the rows.

#include "app/search/content_store.h"
#include "app/search/file_slots.h"
#include "app/search/like_match.h"

#include <QString>

#include <cstdint>
#include <functional>

struct sqlite3;

namespace veskar::search {

class CatalogueReader {
public:
    // (rows read so far, rows to read)
    using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

    // The stores must be empty. last_indexed_at: the time of indexing of the last file read (equal
    // times of indexing then share one text).
    CatalogueReader(sqlite3* db, FileSlots& files, ContentStore& contents, like::CharMap& map, QString& last_indexed_at)
        : db_(db), files_(files), contents_(contents), map_(map), last_indexed_at_(last_indexed_at) {}

    // Reads everything; names are left to the caller to list. Returns the rows read (files and
    // content rows).
    std::int64_t read(const Progress& progress);

private:
    void read_char_map();
    void read_files();
    void read_contents();
    void row_read() {
        if (progress_ && ++done_ % 2000 == 0) progress_(done_, total_);
    }

    sqlite3* db_;
    FileSlots& files_;
    ContentStore& contents_;
    like::CharMap& map_;
    QString& last_indexed_at_;
    Progress progress_;
    std::int64_t done_ = 0, total_ = 0;
};

}  // namespace veskar::search
