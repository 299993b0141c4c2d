/*
 * Turns a hit's rank into its Chinese summary line, with any rank outside the three keyword ranks
 * read as recently modified.
 */
#include "app/search/ranks.h"

namespace veskar {

QString match_summary(std::int64_t rank, const QString& keyword, const QString& source_label) {
    if (rank == RANK_NAME) return QStringLiteral("文件名命中：%1").arg(keyword);
    // Both places are filled in one call, so a "%2" typed in the keyword is not replaced by the
    // label.
    if (rank == RANK_CONTENT) return QStringLiteral("内容命中：%1，位置：%2").arg(keyword, source_label);
    if (rank == RANK_PATH) return QStringLiteral("路径命中：%1").arg(keyword);
    return QStringLiteral("最近修改");
}

}  // namespace veskar
