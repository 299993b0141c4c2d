#pragma once

// The volumes a user keeps files on: on Windows the drives, elsewhere the file system root and the
// disks mounted where desktops put removable media and extra data disks.

#include <QList>
#include <QString>

namespace veskar::platform {

struct StorageVolume {
    QString path;
    // The volume the system runs from: drive C on Windows, "/" elsewhere.
    bool system = false;
    // Whether the user can create folders at its top.
    bool writable = false;
};

// On Windows every drive that is present (a drive without a medium is left out), in the order the
// system lists them, drive C marked as the system's and all of them taken as writable. Elsewhere
// "/" as the system's volume, then the volumes mounted directly in /media, /media/<user>,
// /run/media/<user> or /mnt (or on /mnt itself), ordered by path; kernel and memory file systems
// are left out.
QList<StorageVolume> storage_volumes();

#ifndef Q_OS_WIN
// Which mounted volume a path lies on: the longest mount point that contains it ("/" at least).
// The mount table is read once, when built, so that many paths cost one read.
class MountPoints {
public:
    MountPoints();
    explicit MountPoints(QStringList roots);
    QString of(const QString& path) const;

private:
    QStringList roots_;  // longest first
};

// The same with `root` standing for "/", the mounts read from `mount_table` (in the format of
// /proc/self/mounts, mount points taken below root) and `user` as the user's name.
QList<StorageVolume> storage_volumes(const QString& root, const QString& mount_table, const QString& user);
#endif

}  // namespace veskar::platform
