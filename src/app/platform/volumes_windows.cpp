/*
 * Lists the Windows drive roots that exist at the moment, with native separators ("C:/" becomes
 * "C:\"); the second field is true just for a path starting with C:.
 */
#include "app/platform/volumes.h"

#ifdef Q_OS_WIN

#include <QDir>
#include <QFileInfo>

namespace veskar::platform {

QList<StorageVolume> storage_volumes() {
    QList<StorageVolume> volumes;
    for (const QFileInfo& drive : QDir::drives()) {
        // A drive without a medium does not exist.
        if (!drive.exists()) continue;
        const QString path = QDir::toNativeSeparators(drive.absoluteFilePath());
        volumes.append({path, path.toUpper().startsWith(QStringLiteral("C:")), true});
    }
    return volumes;
}

}  // namespace veskar::platform

#endif
