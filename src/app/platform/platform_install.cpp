#include "app/platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// Set by the build for this file alone, so that changing the install prefix recompiles only it.
#ifndef VESKAR_INSTALL_BINDIR
#define VESKAR_INSTALL_BINDIR ""
#endif
#ifndef VESKAR_INSTALL_ASSETS_DIR
#define VESKAR_INSTALL_ASSETS_DIR ""
#endif

namespace veskar::platform {
namespace {

// Absolute, links resolved where the folder exists, no trailing separator.
QString comparable(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

}  // namespace

RuntimeHome runtime_home(const QString& executable_dir, const QString& installed_bin_dir) {
    if (executable_dir.isEmpty() || installed_bin_dir.isEmpty()) return RuntimeHome::BesideExecutable;
    return same_path(comparable(executable_dir), comparable(installed_bin_dir)) ? RuntimeHome::PerUserData
                                                                                 : RuntimeHome::BesideExecutable;
}

QString installed_bin_dir() { return QString::fromUtf8(VESKAR_INSTALL_BINDIR); }

QString installed_assets_dir() { return QString::fromUtf8(VESKAR_INSTALL_ASSETS_DIR); }

QString per_user_data_dir() {
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

}  // namespace veskar::platform
