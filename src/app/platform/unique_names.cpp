#include "app/platform/unique_names.h"

#include "app/platform/platform.h"

#include <QDir>
#include <QFileInfo>

namespace veskar {

QString numbered_name(const QString& stem, qint64 index, const QString& suffix) {
    const QString tail = QLatin1Char('_') + QString::number(index) + suffix;
    QString kept = stem;
    // Whole characters go from the stem's end, a surrogate pair as one.
    while (!platform::file_name_fits(kept + tail) && kept.size() > 1) {
        const bool pair = kept.size() >= 2 && kept.back().isLowSurrogate() && kept.at(kept.size() - 2).isHighSurrogate();
        kept.chop(pair ? 2 : 1);
    }
    return kept + tail;
}

QString numbered_file_name(const QString& file_name, qint64 index) {
    // The extension begins at the last dot, unless that dot starts or ends the name.
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    const bool has_extension = dot > 0 && dot < file_name.size() - 1;
    const QString stem = has_extension ? file_name.left(dot) : file_name;
    const QString suffix = has_extension ? file_name.mid(dot) : QString();
    return numbered_name(stem, index, suffix);
}

QString unique_file_path(const QString& folder, const QString& file_name) {
    const QDir dir(folder);
    QString candidate = dir.filePath(file_name);
    // A dangling link has a name too: exists() follows links, isSymLink() does not.
    const auto taken = [](const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); };
    for (qint64 index = 1; taken(candidate); ++index) candidate = dir.filePath(numbered_file_name(file_name, index));
    return candidate;
}

}  // namespace veskar
