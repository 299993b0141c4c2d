/*
 * Works out where the program keeps its files and creates those folders. The runtime paths are
 * computed anew from BASE_DIR at each call, so set_base_dir affects paths asked for later, while
 * strings already returned keep the old place. Two function-local statics, the base folder
 * override and the catalogue-only switch, are the state behind this; both should be set before
 * other threads read them, as nothing here locks them.
 */
#include "app/config/settings.h"

#include "app/platform/platform.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QDir>
#include <QFileInfo>

namespace veskar::settings {
namespace {

// Built on first call, so it can be used from another file's static initialiser as well; returning
// a reference lets set_base_dir assign through it.
QString& base_dir_override() {
    static QString value;
    return value;
}

bool& catalogue_file_only() {
    static bool value = false;
    return value;
}

QString join(const QString& folder, const QString& name) {
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
}

// An existing folder is accepted as it is; a file in the way gets its own message, and mkpath then
// creates missing parents too.
void make_dir(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return;
    if (info.exists()) throw Failure(QStringLiteral("无法创建目录（同名文件已存在）：%1").arg(path));
    if (!QDir().mkpath(path)) throw Failure(QStringLiteral("无法创建目录：%1").arg(path));
}

}  // namespace

namespace {

bool installed() {
    return platform::runtime_home(platform::executable_dir(), platform::installed_bin_dir()) ==
           platform::RuntimeHome::PerUserData;
}

}  // namespace

// The override wins over both other places. runtime_dir_description tests in the same order, so a
// change here has to be made there too.
QString BASE_DIR() {
    const QString& override = base_dir_override();
    if (!override.isEmpty()) return QDir::toNativeSeparators(override);
    return installed() ? platform::per_user_data_dir() : QDir::toNativeSeparators(platform::executable_dir());
}
QString RUNTIME_DIR() { return join(BASE_DIR(), QStringLiteral("runtime")); }
QString LOG_DIR() { return join(RUNTIME_DIR(), QStringLiteral("logs")); }
QString EXPORT_DIR() { return join(RUNTIME_DIR(), QStringLiteral("exports")); }
QString DB_PATH() { return join(RUNTIME_DIR(), QStringLiteral("quarvane.db")); }
QString SAMPLE_DATA_DIR() { return join(BASE_DIR(), QStringLiteral("sample_data")); }
QString LOG_FILE() { return join(LOG_DIR(), QStringLiteral("quarvane.log")); }

void set_base_dir(const QString& path) { base_dir_override() = path; }

QString runtime_dir_description() {
    QString why;
    if (!base_dir_override().isEmpty()) why = QStringLiteral("folder chosen by the caller");
    else if (installed())
        why = QStringLiteral("per-user data folder; installed program in %1")
                  .arg(QDir::toNativeSeparators(platform::installed_bin_dir()));
    else why = QStringLiteral("beside the executable; not run from the installation's %1")
                   .arg(QDir::toNativeSeparators(platform::installed_bin_dir()));
    // Both values go in through one arg call, so a %2 inside the folder path is kept as text and
    // not filled in.
    return QStringLiteral("Runtime folder: %1 (%2)").arg(RUNTIME_DIR(), why);
}

// The override is not consulted: set_base_dir moves the written data but not the shipped assets.
QString ASSETS_DIR() {
    return QDir::toNativeSeparators(installed() ? platform::installed_assets_dir()
                                                : join(platform::executable_dir(), QStringLiteral("assets")));
}

const QSet<QString>& SUPPORTED_EXTENSIONS() {
    static const QSet<QString> extensions = [] {
        QSet<QString> set;
        for (const char* ext :
             {".3ds",  ".3g2",  ".3gp",  ".aac",  ".ac3",  ".aif",   ".aiff", ".alac", ".amr",  ".ape",
              ".asf",  ".avi",  ".azw",  ".azw3", ".blend", ".bmp",  ".caf",  ".csv",  ".divx", ".doc",
              ".docx", ".dps",  ".dts",  ".dwg",  ".dwt",  ".dxf",   ".epub", ".et",   ".f4v",  ".fbx",
              ".flac", ".flv",  ".gif",  ".h264", ".h265", ".hevc",  ".htm",  ".html", ".ini",  ".jpeg",
              ".jpg",  ".json", ".log",  ".m2ts", ".m4a",  ".m4v",   ".ma",   ".mb",   ".mhtml", ".mid",
              ".midi", ".mka",  ".mkv",  ".mobi", ".mov",  ".mp3",   ".mp4",  ".mpe",  ".mpeg", ".mpg",
              ".mts",  ".mxf",  ".obj",  ".odp",  ".ods",  ".odt",   ".oga",  ".ogg",  ".ogv",  ".opus",
              ".pdf",  ".png",  ".rm",   ".rmvb", ".rtf",  ".stl",   ".tif",  ".tiff", ".ts",   ".txt",
              ".vob",  ".wav",  ".webm", ".webp", ".wma",  ".wmv",   ".wps",  ".xls",  ".xlsm", ".xlsx",
              ".xml",  ".yaml", ".yml"})
            set.insert(QString::fromLatin1(ext));
        return set;
    }();
    return extensions;
}

bool is_supported_file(const QString& path) {
    // The lookup is exact, so .PDF matches only if file_extension has lowered it to .pdf; a path
    // without an extension is refused.
    const QString ext = file_extension(path);
    return !ext.isEmpty() && SUPPORTED_EXTENSIONS().contains(ext);
}

void set_catalogue_file_only(bool on) { catalogue_file_only() = on; }

void ensure_runtime_dirs() {
    if (catalogue_file_only()) return;
    // The catalogue copies text out of private files and the log names them: only the owner may
    // look inside, also where an earlier version left the folders open.
    for (const QString& dir : {RUNTIME_DIR(), LOG_DIR(), EXPORT_DIR()}) {
        // RUNTIME_DIR comes first, so it has already been restricted when the two folders inside
        // it are made.
        make_dir(dir);
        platform::restrict_to_owner(dir);
    }
    // Lies beside the runtime folder, not in it, and its permissions are left alone.
    make_dir(SAMPLE_DATA_DIR());
}

}  // namespace veskar::settings
