#pragma once

// The few facilities that differ between operating systems. Everything else in the program calls
// these instead of asking the system itself.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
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

// The path made absolute (against the current folder) and normalised as above, with double-dot
// components resolved by text. Empty text stays empty.
QString absolute_path(const QString& path);

// Whether c separates path components: '/' everywhere, '\\' on Windows only.
bool is_separator(QChar c);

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
// other volumes of storage_volumes(), each labelled with its folder name.
QList<VolumeRoot> volume_roots();
#ifndef Q_OS_WIN
// The same, with `root` standing for "/", the mounts read from `mount_table` (the format of
// /proc/self/mounts, mount points taken below root) and `user` as the user's name.
QList<VolumeRoot> volume_roots(const QString& root, const QString& mount_table, const QString& user);
#endif

struct FileStat {
    bool is_regular_file = false;  // a link to a file counts as the file
    std::int64_t size = 0;
    QString modified_local;  // local time, "YYYY-MM-DD HH:MM:SS"
    // Why the entry's kind could not be read (a link loop, no permission, a path too long); empty
    // when it could, or when the entry is simply gone.
    QString unreadable;
};

// Size and local modification time of a regular file (links followed). An entry whose kind cannot
// be read is not a regular file. Throws veskar::Failure when a regular file's size or time cannot
// be read.
FileStat stat_file(const QString& path);

struct DirectoryEntry {
    QString name;
    QString path;
    bool is_dir = false;  // a link to a folder counts as a folder
};

// The entries of one folder, in the order the file system lists them. Throws veskar::Failure whose
// message is the system's error text alone when the folder cannot be listed.
QList<DirectoryEntry> list_directory(const QString& folder);

// What a walk reports besides the files it can give.
struct WalkVisitor {
    // Each non-folder entry, by its path.
    std::function<void(const QString& path)> on_file;
    // A non-folder entry whose path would not come back unchanged from the text the catalogue
    // stores (on Linux: a name that is not valid UTF-8); shown with undecodable bytes as \xNN.
    std::function<void(const QString& shown_path)> on_unstorable_name;
    // A folder below the root that cannot be listed (no permission, gone, a path too long); it is
    // skipped with everything below it.
    std::function<void(const QString& shown_path, const QString& reason)> on_unlistable_folder;
};

// Walks every entry below root. The entries of a folder are all reported, in the order the file
// system lists them, before its subfolders are entered, depth-first in the same order. Links to
// folders are not entered, so a link loop cannot trap the walk. Only the root failing to list
// throws veskar::Failure; a subfolder that cannot be listed is reported and skipped.
void walk_files(const QString& root, const WalkVisitor& visitor);
void walk_files(const QString& root, const std::function<void(const QString& path)>& on_file);

// True when the absolute path does not exist as written but one of its components names, once
// decoded, an entry whose own name cannot be held as text (so a file chosen by such a name is not
// missing: its name cannot be stored).
bool names_unstorable_entry(const QString& path);

// Whether a file or folder name (one path component) is short enough for the system: at most 255
// bytes in the system's encoding on Linux, 255 UTF-16 units on Windows.
bool file_name_fits(const QString& name);

// Takes group and other permissions away from a file or folder, leaving the owner's own (so a
// folder made 0755 becomes 0700, a file made 0644 becomes 0600). Nothing happens where the
// platform has no such bits, or when the path is absent. Returns false when the change was refused.
bool restrict_to_owner(const QString& path);

// Lets the memory allocator keep the large buffers a search or sort frees for the next one,
// instead of returning them to the system and faulting fresh pages in at every keystroke (glibc
// otherwise moves its thresholds as buffers come and go). Called once at start-up; nothing
// happens where there is no such setting.
void tune_allocator();

// Asks the system to map the pages of a stretch of a file mapped for reading in one go, rather
// than at one page fault each as they are first read (a start reads a large index file whole to
// check it). Only a hint: nothing happens where the system has no such call.
void map_ahead(const void* address, std::size_t bytes);

// Where the program keeps what it writes. A copy that runs from anywhere but the installation's bin
// folder (a build tree, a portable copy) keeps it beside its executable, as it always did; the
// installed program cannot write beside itself, so it uses the per-user data folder. Decided by the
// install prefix the program was built for, not by whether the folder happens to be writable (root
// can write to /usr/bin).
enum class RuntimeHome { BesideExecutable, PerUserData };

// The choice for an executable in executable_dir when the build installs to installed_bin_dir
// (empty: no installation known). Both are compared as the platform compares paths, links resolved.
RuntimeHome runtime_home(const QString& executable_dir, const QString& installed_bin_dir);

// The bin folder of the install prefix this program was built for (absolute).
QString installed_bin_dir();
// The assets folder of that installation (the logo and other read-only files).
QString installed_assets_dir();
// The per-user data folder: QStandardPaths::AppLocalDataLocation (the application's organisation and
// name are set at start), e.g. ~/.local/share/Veskar/VeskarDataManager.
QString per_user_data_dir();

}  // namespace veskar::platform
