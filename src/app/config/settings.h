#pragma once

// Fixed settings compiled into the program, and the runtime folders beside the executable.

#include <QList>
#include <QSet>
#include <QString>

namespace veskar::settings {

inline const QString APP_NAME = QStringLiteral("Veskar资料管家");
inline const QString APP_VERSION = QStringLiteral("1.0.1");

// Root of everything the program writes: the executable's folder (links resolved) for a build tree
// or a portable copy, the per-user data folder for the installed program (platform::runtime_home).
QString BASE_DIR();
QString RUNTIME_DIR();
QString LOG_DIR();
QString EXPORT_DIR();
QString DB_PATH();
QString SAMPLE_DATA_DIR();
QString LOG_FILE();

// Lets tests and tools put the runtime folders elsewhere; empty text restores the executable's folder.
void set_base_dir(const QString& path);

// Where RUNTIME_DIR is and why, one line for the log.
QString runtime_dir_description();

// Read-only files shipped with the program (the logo): assets/ beside the executable, or the
// installation's assets folder for the installed program.
QString ASSETS_DIR();

inline const QString DEFAULT_ADMIN_USERNAME = QStringLiteral("admin");
// The initial password of the seeded administrator; the first run forces a new one.
inline const QString DEFAULT_ADMIN_PASSWORD = QStringLiteral("quill507");
// The default of an earlier release; an account that still has it is upgraded at start.
inline const QString LEGACY_ADMIN_PASSWORD = QStringLiteral("Vexor@274");

constexpr int RECENT_ITEMS_LIMIT = 10;
constexpr int MIN_PASSWORD_LENGTH = 3;
inline const QString IDLE_LOCK_MINUTES_KEY = QStringLiteral("security/idleLockMinutes");
inline const QList<int> IDLE_LOCK_MINUTE_OPTIONS = {5, 10, 15};
constexpr int DEFAULT_IDLE_LOCK_MINUTES = 5;
constexpr int SCAN_HISTORY_RETENTION = 50;

constexpr int PREVIEW_ROW_COUNT = 50;
constexpr int HEADER_ROW_MAX = 10;
inline const QString DEFAULT_EXPORT_MODE = QStringLiteral("prefix");
inline const QString DEFAULT_EXPORT_PREFIX = QStringLiteral("整理结果");
inline const QString DEFAULT_EXPORT_SUFFIX = QStringLiteral("导出");
constexpr bool DEFAULT_TIME_FILTER_ENABLED = false;
inline const QString DEFAULT_DATE_RANGE_MODE = QStringLiteral("last_7_days");

// The 93 catalogued extensions, lower case with their dot.
const QSet<QString>& SUPPORTED_EXTENSIONS();
// Characters refused in new file and folder names, in this order.
inline const QString INVALID_FILE_NAME_CHARS = QStringLiteral("<>:\"/\\|?*");

// True when the extension of the path's last component is supported.
bool is_supported_file(const QString& path);

// Creates RUNTIME_DIR, LOG_DIR, EXPORT_DIR and SAMPLE_DATA_DIR with their parents; throws
// veskar::Failure when one cannot be created. The first three are (made) private to the owner.
// Does nothing once set_catalogue_file_only(true) was called.
void ensure_runtime_dirs();

// For a process that was handed its catalogue file (veskar-cli --db): it keeps no log, exports or
// sample data, so it creates no runtime folder, and a program folder it cannot write is no failure.
void set_catalogue_file_only(bool on);

// Per-user settings store names.
inline const QString SETTINGS_ORGANIZATION = QStringLiteral("Veskar");
inline const QString SETTINGS_APPLICATION = QStringLiteral("VeskarDataManager");

}  // namespace veskar::settings
