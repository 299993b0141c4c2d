#pragma once

// One search's matching over the held catalogue: a keyword's pattern checked against the names,
// the content rows and the paths, with the same rules as SQLite's LIKE. Candidates come from the
// posting lists; each is checked whole unless the lists answer exactly. Every pass writes a rank
// per file slot, and only for slots still at 0 (the first rank found is the file's rank).

#include "app/search/content_store.h"
#include "app/search/file_slots.h"
#include "app/search/gram_index.h"
#include "app/search/like_match.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace veskar::search {

class Matcher {
public:
    Matcher(const FileSlots& files, const ContentStore& contents) : files_(files), contents_(contents) {}

    // The keyword's pattern, its runs looked up in the order that finds the fewest rows first.
    like::Pattern compile(const QString& keyword, const like::CharMap& map) const;

    void match_names(const like::Pattern& pattern, std::vector<std::uint8_t>& rank) const;
    // `label` gets the label of the first matching row of each file ranked here.
    void match_contents(const like::Pattern& pattern, std::vector<std::uint8_t>& rank,
                        std::vector<std::uint32_t>& label) const;
    void match_paths(const like::Pattern& pattern, std::vector<std::uint8_t>& rank) const;

private:
    const FileSlots& files_;
    const ContentStore& contents_;
};

// Candidates of a gram index for required runs of characters (ascending slots); false when the
// runs give no gram to look up (every slot is a candidate).
bool candidates(const GramIndex& grams, const std::vector<std::string>& runs, std::vector<std::uint32_t>& out);

}  // namespace veskar::search
