/*
 * Filters the URLs of dragged data down to acceptable local paths, with one helper serving both
 * library and basket.
 */
#include "app/ui/library/drop_paths.h"

#include "app/config/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace veskar::ui {
namespace {

QStringList accepted_paths(const QMimeData* mime, bool allow_folders) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        // A URL that is not a local file gives an empty path and is skipped.
        const QString path = QDir::toNativeSeparators(url.toLocalFile());
        if (path.isEmpty()) continue;
        const QFileInfo info(path);
        // Without allow_folders a folder reaches the isFile() test and is dropped there.
        if (allow_folders && info.isDir()) paths.append(path);
        else if (info.isFile() && settings::is_supported_file(path)) paths.append(path);
    }
    return paths;
}

}  // namespace

QStringList paths_from_mime(const QMimeData* mime) { return accepted_paths(mime, true); }

QStringList basket_paths_from_mime(const QMimeData* mime) { return accepted_paths(mime, false); }

}  // namespace veskar::ui
