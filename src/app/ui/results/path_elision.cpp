#include "app/ui/results/path_elision.h"

#include <QFontMetrics>

namespace veskar::ui {

QString elide_path_keeping_end(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width) return path;
    const QChar ellipsis(0x2026);
    // Display paths use one kind of separator: the platform's.
    const QChar separator = path.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    QString kept;
    qsizetype cut = path.size();
    while (true) {
        const qsizetype previous = path.lastIndexOf(separator, cut - 1);
        if (previous <= 0) break;  // the whole path, or only its root, would be left to add
        const QString candidate = ellipsis + path.mid(previous);
        if (metrics.horizontalAdvance(candidate) > width) break;
        kept = candidate;
        cut = previous;
    }
    if (!kept.isEmpty()) return kept;
    return metrics.elidedText(path.mid(path.lastIndexOf(separator) + 1), Qt::ElideLeft, width);
}

}  // namespace veskar::ui
