#pragma once

// The basket's work on disk, without widgets: the names of new folders and copies (never
// colliding with what is there, files the user put there included), copies made exclusively, and
// the folders offered as parents of a new basket folder.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace veskar::basket_files {

// Whether anything is on disk under the name (a link to nothing included).
bool name_taken(const QString& path);
using NameTaken = std::function<bool(const QString& path)>;

// "{name}_{index}" for a folder; "{stem}_{index}{suffix}" for a file, where suffix is the last
// extension with its dot (a dot that starts or ends the name does not begin one): 报告.docx gives
// 报告_1.docx, a.tar.gz gives a.tar_1.gz. A name that would grow past what the system takes has
// its stem shortened instead (numbered_name).
QString numbered_folder_path(const QString& path, qint64 index);
QString numbered_file_path(const QString& path, qint64 index);

// The wanted path when nothing has that name, else the first numbered path (index 1, 2, 3, ...)
// that is free.
QString unique_folder_path(const QString& path, const NameTaken& taken = name_taken);
QString unique_target_path(const QString& path, const NameTaken& taken = name_taken);

// Copies source into folder under the source's own name, or the first numbered name that is free,
// with contents, permission bits and access and modification times, and gives the copy's path. The
// copy is created exclusively: when a name is taken by the time the copy is created, the next
// number is tried, so nothing already there is ever replaced. Throws veskar::Failure.
QString copy_into_folder(const QString& source, const QString& folder);

// A file-system root: a drive on Windows, "/" or a mounted volume elsewhere. The system root is the
// one the system runs from (drive C, "/").
struct StorageRoot {
    QString path;
    bool system = false;
    bool writable = true;
};

// The folders offered as parents of a new basket folder, in this order of preference: the writable
// roots that are not the system's; else the desktop folder, when it exists; else the writable
// system roots; else the home folder.
QStringList parent_candidates(const QList<StorageRoot>& roots, const QString& desktop, bool desktop_exists,
                              const QString& home);

}  // namespace veskar::basket_files
