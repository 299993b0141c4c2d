#pragma once

// The few facilities that differ between operating systems. Everything else in the program calls
// these instead of asking the system itself.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace veskar::platform {

// Folder of the running executable, absolute, links resolved.
QString executable_dir();

// Return addresses of the caller's stack (cheap; may be empty where unsupported).
std::vector<void*> capture_stack_frames();
// Those frames as readable text, one a line (costly: only when a trace is shown or logged).
QString describe_stack_frames(const std::vector<void*>& frames);

// The path in the platform's normal form: native separators, repeated separators collapsed, no
// single-dot components, no trailing separator (except for a root). Double dots stay; nothing is
// resolved against the file system.
QString normalize_path(const QString& path);

// How the platform compares paths: case-insensitive on Windows, case-sensitive elsewhere.
Qt::CaseSensitivity path_case_sensitivity();
bool same_path(const QString& a, const QString& b);

// Hidden in the file manager's sense: the hidden attribute on Windows, a leading dot elsewhere.
bool is_hidden(const QString& path);

// Root of the system drive: "C:\\" on Windows, "/" elsewhere.
QString system_root();

// A place to start browsing folders from: a drive or a mounted volume, and the label to show.
struct VolumeRoot {
    QString label;
    QString path;
};

// The drives or volumes a user browses from, in display order. On Windows every drive, labelled
// with its letter and "盘" ("C盘"). Elsewhere the file system root, labelled "根目录", then the
// volumes mounted where desktops put removable and extra disks: directly in /media/<user>,
// /run/media/<user>, /media and /mnt (system and virtual file systems left out), each labelled with
// its folder name, ordered by path. Only folders that exist are listed.
QList<VolumeRoot> volume_roots();
#ifndef Q_OS_WIN
// The same, with `root` taken as the file system root, the mounts read from `mount_table` (the
// format of /proc/self/mounts) and `user` as the user's name.
QList<VolumeRoot> volume_roots(const QString& root, const QString& mount_table, const QString& user);
#endif

struct FileStat {
    bool is_regular_file = false;  // a link to a file counts as the file
    std::int64_t size = 0;
    QString modified_local;  // local time, "YYYY-MM-DD HH:MM:SS"
};

// Size and local modification time of a regular file (links followed). Throws veskar::Failure when
// the metadata cannot be read.
FileStat stat_file(const QString& path);

struct DirectoryEntry {
    QString name;
    QString path;
    bool is_dir = false;  // a link to a folder counts as a folder
};

// The entries of one folder, in the order the file system lists them. Throws veskar::Failure whose
// message is the system's error text alone when the folder cannot be listed.
QList<DirectoryEntry> list_directory(const QString& folder);

// Walks every entry below root. The entries of a folder are all reported, in the order the file
// system lists them, before its subfolders are entered, depth-first in the same order. Links to
// folders are not entered, so a link loop cannot trap the walk; folders that cannot be listed for
// lack of permission are skipped with everything below them. Any other listing error throws
// veskar::Failure. The callback receives each non-folder entry's path.
void walk_files(const QString& root, const std::function<void(const QString& path)>& on_file);

}  // namespace veskar::platform
