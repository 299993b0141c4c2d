// Which catalogue files lie in an added folder: paths resolved with their links, compared component
// by component.

#include "app/repositories/file_index_repository.h"
#include "app/ui/library/library_paths.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace veskar;
using namespace veskar::ui;

// Checks that several ways of asking whether a file lies in a folder agree on one table of cases.
// The files and links are made once in a temporary folder, and the rows name paths relative to it.
// Each row goes through the single-path test first; unless it names an existing folder, it then
// goes through the list form and through a search index built for that row alone.
class TestLibraryPaths : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString lib;

    QString at(const QString& relative) const { return QDir::cleanPath(dir.path() + QLatin1Char('/') + relative); }

private Q_SLOTS:
    void initTestCase() {
        lib = at(QStringLiteral("lib"));
        test::write_file(lib + QStringLiteral("/a.txt"), "x");
        test::write_file(lib + QStringLiteral("/sub/b.txt"), "x");
        test::write_file(at(QStringLiteral("lib2/c.txt")), "x");
        test::write_file(at(QStringLiteral("outside/d.txt")), "x");
#ifndef Q_OS_WIN  // QFile::link makes a shortcut there, a file and not a way into the folder
        QVERIFY(QFile::link(lib, at(QStringLiteral("lib-link"))));
#endif
        QVERIFY(QFile::link(at(QStringLiteral("outside/d.txt")), lib + QStringLiteral("/to-outside.txt")));
        QVERIFY(QFile::link(lib + QStringLiteral("/a.txt"), at(QStringLiteral("outside/in-link.txt"))));
    }

    void under_path_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("under");
        QTest::newRow("itself") << "lib" << "lib" << true;
        QTest::newRow("direct") << "lib/a.txt" << "lib" << true;
        QTest::newRow("deeper") << "lib/sub/b.txt" << "lib" << true;
        QTest::newRow("trailing separator") << "lib/a.txt" << "lib/" << true;
        // Compared as plain text, lib2/c.txt would begin with lib and wrongly count as inside.
        QTest::newRow("same prefix, other folder") << "lib2/c.txt" << "lib" << false;
        QTest::newRow("parent") << "lib" << "lib/sub" << false;
#ifndef Q_OS_WIN
        QTest::newRow("through a folder link") << "lib-link/sub/b.txt" << "lib" << true;
        QTest::newRow("folder given as a link") << "lib/a.txt" << "lib-link" << true;
#endif
        // The catalogue lists a link to a file where the link lies.
        QTest::newRow("a file link leading out") << "lib/to-outside.txt" << "lib" << true;
        QTest::newRow("a file link leading in") << "outside/in-link.txt" << "lib" << false;
        QTest::newRow("a file gone from disk") << "lib/sub/gone.txt" << "lib" << true;
        QTest::newRow("a folder gone from disk") << "lib/gone/x.txt" << "lib" << true;
        // The path reads as if it were in lib/sub, but stands for lib/a.txt.
        QTest::newRow("dot-dot") << "lib/sub/../a.txt" << "lib/sub" << false;
    }
    void under_path() {
        QFETCH(QString, file);
        QFETCH(QString, folder);
        QFETCH(bool, under);
        // Joined without at(), which would clean the path: the trailing separator and the dot-dot
        // must arrive as the row gives them.
        const QString path = dir.path() + QLatin1Char('/') + file;
        QCOMPARE(is_under_path(path, dir.path() + QLatin1Char('/') + folder), under);
        // The batch form, which the catalogue's files go through, gives the same answer.
        if (QFileInfo(path).isDir()) return;
        FileSearchResult hit;
        hit.file.file_path = QDir::toNativeSeparators(path);
        QCOMPARE(paths_under(QList<FileSearchResult>{hit}, dir.path() + QLatin1Char('/') + folder).size(), under ? 1 : 0);
        // So does the form that reads the search index's folders, each resolved once.
        test::TempCatalogue catalogue;
        FileIndexRepository& repo = catalogue.files();
        // The entry is written directly, without a scan, so files gone from disk can be indexed
        // too. Its library is the temporary folder, not the folder being asked about.
        repo.upsert_file(repo.ensure_directory(dir.path()), path, 1, QStringLiteral("2024-01-01 00:00:00"));
        repo.conn.commit();
        const SearchResultList indexed = repo.match_files(QString());
        // Makes sure that the calls below really get an index-backed list.
        QVERIFY(indexed.is_indexed());
        QCOMPARE(paths_under(indexed, dir.path() + QLatin1Char('/') + folder).size(), under ? 1 : 0);
        // Pinning a folder has to select the same files as asking what lies under it.
        QCOMPARE(pinned_files(indexed, {dir.path() + QLatin1Char('/') + folder}).size(), under ? 1 : 0);
    }

    void the_root_holds_everything() {
        // The root path already ends in a separator, so appending another one before comparing
        // would match nothing.
        QVERIFY(is_under_path(at(QStringLiteral("lib/a.txt")), QDir::rootPath()));
        QVERIFY(is_under_path(QDir::rootPath(), QDir::rootPath()));
    }
};

QTEST_GUILESS_MAIN(TestLibraryPaths)
#include "test_library_paths.moc"
