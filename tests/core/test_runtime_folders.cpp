// Where the program keeps what it writes: beside the executable for a build tree or a portable
// copy, the per-user data folder for the installed program.

#include "app/config/settings.h"
#include "app/platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace veskar;
using platform::RuntimeHome;

Q_DECLARE_METATYPE(veskar::platform::RuntimeHome)

class TestRuntimeFolders : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private Q_SLOTS:
    void cleanup() { settings::set_base_dir(QString()); }

    void choice_data() {
        QTest::addColumn<QString>("executable_dir");
        QTest::addColumn<QString>("installed_bin_dir");
        QTest::addColumn<RuntimeHome>("expected");
        QTest::newRow("installed under /usr") << "/usr/bin" << "/usr/bin" << RuntimeHome::PerUserData;
        QTest::newRow("installed, prefix written with a trailing slash")
            << "/usr/local/bin" << "/usr/local/bin/" << RuntimeHome::PerUserData;
        QTest::newRow("installed elsewhere") << "/opt/veskar/bin" << "/opt/veskar/bin" << RuntimeHome::PerUserData;
        QTest::newRow("build tree") << "/home/u/src/veskar/build" << "/usr/local/bin" << RuntimeHome::BesideExecutable;
        QTest::newRow("portable copy") << "/media/stick/veskar" << "/usr/bin" << RuntimeHome::BesideExecutable;
        QTest::newRow("another prefix's bin") << "/usr/bin" << "/usr/local/bin" << RuntimeHome::BesideExecutable;
        QTest::newRow("a folder below the bin") << "/usr/bin/veskar" << "/usr/bin" << RuntimeHome::BesideExecutable;
        QTest::newRow("no installation known") << "/usr/bin" << "" << RuntimeHome::BesideExecutable;
    }
    void choice() {
        QFETCH(QString, executable_dir);
        QFETCH(QString, installed_bin_dir);
        QFETCH(RuntimeHome, expected);
        QCOMPARE(platform::runtime_home(executable_dir, installed_bin_dir), expected);
    }

    // The executable found through a link to the installation's bin folder (/bin -> /usr/bin on a
    // merged /usr) is the installed one.
    void links_are_resolved() {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes a shortcut on Windows, a file that leads nowhere for the system");
#endif
        const QString bin = dir.filePath(QStringLiteral("prefix/bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString link = dir.filePath(QStringLiteral("bin"));
        QVERIFY(QFile::link(bin, link));
        QCOMPARE(platform::runtime_home(link, bin), RuntimeHome::PerUserData);
        QCOMPARE(platform::runtime_home(bin, link), RuntimeHome::PerUserData);
        QCOMPARE(platform::runtime_home(dir.path(), bin), RuntimeHome::BesideExecutable);
    }

    // The build tells the program where it installs; the tests run from the build tree, so the
    // runtime folder and the assets lie beside the executable, and the log says so.
    void build_tree_keeps_everything_beside_the_executable() {
        const QString bin = platform::installed_bin_dir();
        QVERIFY2(QDir::isAbsolutePath(bin) && bin.endsWith(QStringLiteral("bin")), qPrintable(bin));
        QVERIFY(QDir::isAbsolutePath(platform::installed_assets_dir()));
        const QString exe = platform::executable_dir();
        QCOMPARE(settings::BASE_DIR(), QDir::toNativeSeparators(exe));
        QCOMPARE(settings::DB_PATH(), QDir::toNativeSeparators(exe + QStringLiteral("/runtime/quarvane.db")));
        QCOMPARE(settings::ASSETS_DIR(), QDir::toNativeSeparators(exe + QStringLiteral("/assets")));
        QVERIFY2(settings::runtime_dir_description().contains(QStringLiteral("beside the executable")),
                 qPrintable(settings::runtime_dir_description()));
        settings::set_base_dir(dir.path());
        QCOMPARE(settings::runtime_dir_description(),
                 QStringLiteral("Runtime folder: %1 (folder chosen by the caller)")
                     .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("runtime")))));
    }

    // The per-user folder is named by the application's organisation and name, as the window's
    // settings store is.
    void per_user_folder_is_the_applications_data_folder() {
        QCoreApplication::setOrganizationName(settings::SETTINGS_ORGANIZATION);
        QCoreApplication::setApplicationName(settings::SETTINGS_APPLICATION);
        const QString folder = QDir::fromNativeSeparators(platform::per_user_data_dir());
        QCOMPARE(folder, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
        QVERIFY2(folder.endsWith(QStringLiteral("/Veskar/VeskarDataManager")), qPrintable(folder));
    }
};

QTEST_GUILESS_MAIN(TestRuntimeFolders)
#include "test_runtime_folders.moc"
