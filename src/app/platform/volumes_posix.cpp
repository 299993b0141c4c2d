/*
 * Lists the volumes a user can keep files on and finds the mounted volume a path belongs to. The
 * list starts with the root and adds those entries of the mount table that are no system file
 * system and lie in the folders desktops mount into. The lookup is separate: MountPoints takes its
 * roots from Qt, without that filter, and compares paths as text.
 */
#include "app/platform/volumes.h"

#ifndef Q_OS_WIN

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace veskar::platform {
namespace {

// File systems of the kernel, of memory and of packaged programs: never a disk a user keeps files
// on. An automount point is left out too, since looking at it could wait on a network server.
bool is_system_type(const QByteArray& type) {
    static const QSet<QByteArray> types = {
        "autofs",   "binfmt_misc", "bpf",     "cgroup",     "cgroup2",    "configfs", "debugfs", "devpts",
        "devtmpfs", "efivarfs",    "fusectl", "hugetlbfs",  "mqueue",     "nsfs",     "proc",    "pstore",
        "ramfs",    "rpc_pipefs",  "securityfs", "squashfs", "sysfs",     "tmpfs",    "tracefs",
    };
    return types.contains(type);
}

// The mount table writes a blank, tab, line feed or backslash in a path as a backslash and three
// octal digits.
QString decode_field(const QByteArray& field) {
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // "\040" is octal for 32, a blank. A backslash without three characters after it, or with
        // a value such as \777 (511) that fits no byte, is copied as it stands.
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                bytes.append(char(value));
                // Skips the three digits; the loop's own step passes the backslash.
                i += 3;
                continue;
            }
        }
        bytes.append(field.at(i));
    }
    return QFile::decodeName(bytes);
}

QString user_name() {
    // The name is copied at once, because getpwuid returns storage that a later call may
    // overwrite.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name) return QFile::decodeName(entry->pw_name);
    return qEnvironmentVariable("USER");
}

}  // namespace

QList<StorageVolume> storage_volumes(const QString& root, const QString& mount_table, const QString& user) {
    const QString base = QDir::cleanPath(root);
    const auto below_base = [&base](const QString& relative) {
        // Cleaning removes the doubled separator: with "/" as base, "//media" becomes "/media".
        // With "/tmp/r" as base, a mount at /media/x is looked for at /tmp/r/media/x.
        return QDir::cleanPath(base + QLatin1Char('/') + relative);
    };
    QList<StorageVolume> volumes;
    // Added before the table is read, so the root is returned even when the table cannot be
    // opened, and it stays first because only the others are sorted.
    volumes.append({base, true, QFileInfo(base).isWritable()});

    // Folders whose subfolders are volumes; /mnt may be a volume itself.
    QSet<QString> containers = {below_base(QStringLiteral("media")), below_base(QStringLiteral("mnt"))};
    if (!user.isEmpty()) {
        containers.insert(below_base(QStringLiteral("media/") + user));
        containers.insert(below_base(QStringLiteral("run/media/") + user));
    }
    const QString mnt = below_base(QStringLiteral("mnt"));

    QFile table(mount_table);
    if (!table.open(QIODevice::ReadOnly)) return volumes;
    QStringList mount_points;
    for (const QByteArray& line : table.readAll().split('\n')) {
        // The fields are device, mount point and type. They are split before decoding, while a
        // blank inside a path is still escaped; an empty line gives a single field and is skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3 || is_system_type(fields.at(2))) continue;
        const QString mount_point = below_base(decode_field(fields.at(1)));
        const QFileInfo info(mount_point);
        // The parent must be a container and the mount point itself must not be one. For the user
        // ana, /media/ana/usb passes, while /media/ana is refused although its parent is /media,
        // and /mnt/disk/sub is refused because /mnt/disk is no container.
        const bool in_container = containers.contains(info.path()) && !containers.contains(mount_point) &&
                                  !info.fileName().startsWith(QLatin1Char('.'));
        // /mnt is itself a container, so it needs the separate test. A point mounted over twice is
        // listed once, and isDir comes last because it is the test that touches the disk.
        if (!(in_container || mount_point == mnt) || mount_points.contains(mount_point) || !info.isDir()) continue;
        mount_points.append(mount_point);
    }
    std::sort(mount_points.begin(), mount_points.end());
    for (const QString& mount_point : mount_points)
        volumes.append({mount_point, false, QFileInfo(mount_point).isWritable()});
    return volumes;
}

QList<StorageVolume> storage_volumes() {
    return storage_volumes(QStringLiteral("/"), QStringLiteral("/proc/self/mounts"), user_name());
}

MountPoints::MountPoints() {
    QStringList roots;
    // Delegates to the other constructor for the sorting that of() relies on.
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) roots.append(volume.rootPath());
    *this = MountPoints(roots);
}

MountPoints::MountPoints(QStringList roots) : roots_(std::move(roots)) {
    // With /mnt/data before /mnt, the first match in of() is the deepest one. The order among
    // equal lengths does not matter, as two different roots of one length cannot both contain a
    // path.
    std::sort(roots_.begin(), roots_.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

QString MountPoints::of(const QString& path) const {
    // Works on the text alone: symbolic links are not resolved.
    const QString clean = QDir::cleanPath(path);
    for (const QString& root : roots_) {
        // The added separator keeps /mnt/data from claiming /mnt/data2. "/" is tested on its own,
        // since "//" would begin no cleaned path.
        if (root == QLatin1String("/") || clean == root || clean.startsWith(root + QLatin1Char('/'))) return root;
    }
    // Reached when the list of roots lacks "/" and none of them contains the path.
    return QStringLiteral("/");
}

}  // namespace veskar::platform

#endif
