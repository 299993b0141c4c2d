// Platform facilities that the folder picker starts from: the volumes to browse and folder listings.

#include "app/platform/platform.h"
#include "app/utils/errors.h"
#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace veskar;

namespace {

#ifndef Q_OS_WIN
// Turns each root into one "label = path" string, so a single QCOMPARE checks labels, paths and
// order together. The temporary base differs on every run and is replaced by "~": with base
// /tmp/x, /tmp/x/mnt/c becomes ~/mnt/c and the base itself a bare ~. A path outside the base stays
// whole and so shows up in the failure text.
QStringList labels_and_paths(const QList<platform::VolumeRoot>& roots, const QString& base) {
    QStringList out;
    for (const platform::VolumeRoot& root : roots) {
        QString path = root.path;
        if (path.startsWith(base)) path = QStringLiteral("~") + path.mid(base.size());
        out.append(root.label + QStringLiteral(" = ") + path);
    }
    return out;
}
#endif

}  // namespace

// Qt Test runs each private slot as a test of its own. The mount table and root tests are left out
// on Windows; the listing test runs everywhere.
class TestPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
#ifndef Q_OS_WIN
    void volume_roots_from_the_mount_table() {
        QTemporaryDir dir;
        const QString base = QDir::cleanPath(dir.path());
        // Apart from the root and /sys, every well-formed row below has its folder here except
        // /media/alice/gone, so a mount left out of the answer is refused for its place or type,
        // not for a missing folder. "unplugged-later" is the reverse case: a folder with no row,
        // which must not be offered.
        for (const char* folder : {"media/alice/KINGSTON", "media/alice/My Disk", "run/media/alice/相机", "media/usb0",
                                   "mnt/c", "mnt/nas", "mnt/wslg", "mnt/.snapshots", "media/bob/THEIRS",
                                   "media/alice/stick/inner", "home/alice/mount", "media/alice/unplugged-later"})
            QVERIFY(QDir().mkpath(base + QLatin1Char('/') + QString::fromUtf8(folder)));
        // Mount points are written without the base, though their folders lie under it. In the
        // file the escapes are octal: \040 is 32, a blank, and \134 is 92, a backslash.
        const QString table = QStringList{
            QStringLiteral("sysfs /sys sysfs rw 0 0"),
            QStringLiteral("/dev/sda1 / ext4 rw 0 0"),
            QStringLiteral("/dev/sdb1 /media/alice/KINGSTON vfat rw 0 0"),
            QStringLiteral("/dev/sdc1 /media/alice/My\\040Disk ntfs3 rw 0 0"),  // a blank, escaped
            QStringLiteral("/dev/sdd1 /run/media/alice/相机 exfat rw 0 0"),
            QStringLiteral("/dev/sde1 /media/usb0 ext4 rw 0 0"),
            QStringLiteral("C:\\134 /mnt/c 9p rw 0 0"),
            QStringLiteral("systemd-1 /mnt/nas autofs rw 0 0"),   // automount point ...
            QStringLiteral("//nas/share /mnt/nas cifs rw 0 0"),   // ... and the mount on it
            QStringLiteral("none /mnt/wslg tmpfs rw 0 0"),        // a system file system
            QStringLiteral("/dev/sdf1 /mnt/.snapshots btrfs rw 0 0"),
            QStringLiteral("/dev/sdg1 /media/bob/THEIRS vfat rw 0 0"),  // another user's
            QStringLiteral("/dev/sdh1 /media/alice/stick/inner vfat rw 0 0"),  // not directly in place
            QStringLiteral("/dev/sdi1 /home/alice/mount ext4 rw 0 0"),
            QStringLiteral("/dev/sdj1 /media/alice/gone vfat rw 0 0"),  // folder missing
            QStringLiteral("/dev/sdb1 /media/alice/KINGSTON vfat rw 0 0"),  // listed twice
            QStringLiteral("garbage"),
        }.join(QLatin1Char('\n'));
        const QString mounts = dir.filePath(QStringLiteral("mounts"));
        test::write_file(mounts, table.toUtf8());

        // After the root, volumes come in path order, not table order: 相机 stands before usb0 in
        // the table but ends last, as /run sorts after /mnt. KINGSTON and nas have two rows each
        // and appear once.
        QCOMPARE(labels_and_paths(platform::volume_roots(base, mounts, QStringLiteral("alice")), base),
                 (QStringList{QStringLiteral("根目录 = ~"), QStringLiteral("KINGSTON = ~/media/alice/KINGSTON"),
                              QStringLiteral("My Disk = ~/media/alice/My Disk"), QStringLiteral("usb0 = ~/media/usb0"),
                              QStringLiteral("c = ~/mnt/c"), QStringLiteral("nas = ~/mnt/nas"),
                              QStringLiteral("相机 = ~/run/media/alice/相机")}));

        // Without a readable mount table only the root is offered.
        QCOMPARE(labels_and_paths(platform::volume_roots(base, dir.filePath(QStringLiteral("none")),
                                                         QStringLiteral("alice")),
                                  base),
                 QStringList{QStringLiteral("根目录 = ~")});
    }

    // Reads the running machine, whose other volumes vary, so only the first entry can be checked.
    void the_real_system_offers_its_root_first() {
        const QList<platform::VolumeRoot> roots = platform::volume_roots();
        QVERIFY(!roots.isEmpty());
        QCOMPARE(roots.first().label, QStringLiteral("根目录"));
        QCOMPARE(roots.first().path, QStringLiteral("/"));
    }
#endif

    void listing_a_folder() {
        QTemporaryDir dir;
        test::write_file(dir.filePath(QStringLiteral("a.txt")), "x");
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
        QList<platform::DirectoryEntry> entries = platform::list_directory(dir.path());
        // Sorted here so that the checks by position don't depend on the listing's order.
        std::sort(entries.begin(), entries.end(),
                  [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) { return a.name < b.name; });
        // Two also proves that "." and ".." are left out. A failed QCOMPARE returns at once, which
        // keeps at(1) within the list.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).name, QStringLiteral("a.txt"));
        QVERIFY(!entries.at(0).is_dir);
        QCOMPARE(entries.at(0).path, QDir::toNativeSeparators(dir.filePath(QStringLiteral("a.txt"))));
        QCOMPARE(entries.at(1).name, QStringLiteral("sub"));
        QVERIFY(entries.at(1).is_dir);

        // A folder that cannot be listed: the system's own words, without the path.
        try {
            platform::list_directory(dir.filePath(QStringLiteral("missing")));
            // QFAIL records the failure and returns; it doesn't throw, so the handler below sees
            // only what list_directory raised.
            QFAIL("listing a missing folder succeeded");
        } catch (const Failure& failure) {
            QVERIFY(!failure.message().isEmpty());
            QVERIFY(!failure.message().contains(QStringLiteral("missing")));
        }
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
