#pragma once

// The ranks of the match search, lowest first in its order, and the summary a hit of each shows.

#include <QString>

#include <cstdint>

namespace veskar {

inline constexpr std::uint8_t RANK_NAME = 10;     // the keyword is in the file's name
inline constexpr std::uint8_t RANK_CONTENT = 20;  // ... in a row of its extracted content
inline constexpr std::uint8_t RANK_PATH = 30;     // ... in its path only
inline constexpr std::uint8_t RANK_RECENT = 50;   // no keyword: every file, newest first

// The summary text of a hit of the given rank; source_label names the content row of a content hit.
QString match_summary(std::int64_t rank, const QString& keyword, const QString& source_label = QString());

}  // namespace veskar
