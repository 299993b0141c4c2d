/*
 * Builds drag-and-drop data and checks which paths two readers take from it: the library's keeps
 * folders and supported files, the basket's keeps files only. The files are written once, before
 * the data rows that name them are built. Each row then goes through both readers in the same
 * QMimeData. A separate test covers data without local files, and no data at all.
 */
#include "app/ui/library/drop_paths.h"
#include "support/test_support.h"

#include <QDir>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace veskar;
using namespace veskar::ui;

class TestDropPaths : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString folder, docx, pdf, exe, gone;

    QList<QUrl> urls(const QStringList& paths) {
        QList<QUrl> list;
        for (const QString& path : paths) list.append(QUrl::fromLocalFile(path));
        return list;
    }

private Q_SLOTS:
    void initTestCase() {
        folder = dir.filePath("资料");
        QVERIFY(QDir().mkpath(folder));
        // The extension is in capitals, so the rows also check that file types are recognised
        // without regard to case.
        docx = dir.filePath("a.DOCX");
        pdf = dir.filePath("b.pdf");
        exe = dir.filePath("setup.exe");
        // Only the path is made; no such file is ever written.
        gone = dir.filePath("gone.pdf");
        for (const QString& path : {docx, pdf, exe}) test::write_file(path, "x");
    }

    void drops_data() {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("library");
        QTest::addColumn<QStringList>("basket");
        QTest::newRow("folder and two files") << QStringList{folder, docx, pdf} << QStringList{folder, docx, pdf}
                                              << QStringList{docx, pdf};
        QTest::newRow("unsupported only") << QStringList{exe} << QStringList{} << QStringList{};
        QTest::newRow("folder only") << QStringList{folder} << QStringList{folder} << QStringList{};
        QTest::newRow("vanished file") << QStringList{gone, pdf} << QStringList{pdf} << QStringList{pdf};
        // Of pdf, exe, docx, pdf only exe drops out, and the second pdf stays: neither reader
        // sorts or removes repeats.
        QTest::newRow("order kept, repeats kept") << QStringList{pdf, exe, docx, pdf} << QStringList{pdf, docx, pdf}
                                                  << QStringList{pdf, docx, pdf};
    }
    void drops() {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, library);
        QFETCH(QStringList, basket);
        QMimeData mime;
        mime.setUrls(urls(dropped));
        // Paths come out in the platform's form.
        const auto native = [](QStringList paths) {
            for (QString& path : paths) path = QDir::toNativeSeparators(path);
            return paths;
        };
        QCOMPARE(paths_from_mime(&mime), native(library));
        QCOMPARE(basket_paths_from_mime(&mime), native(basket));
    }

    void data_without_local_files_is_refused() {
        QMimeData text_only;
        // The text is the path of a file that exists, but plain text is not a file URL and counts
        // for nothing.
        text_only.setText(pdf);
        QVERIFY(paths_from_mime(&text_only).isEmpty());
        QMimeData remote;
        remote.setUrls({QUrl("https://example.com/b.pdf")});
        QVERIFY(paths_from_mime(&remote).isEmpty());
        // A null pointer is accepted and gives an empty list.
        QVERIFY(paths_from_mime(nullptr).isEmpty());
    }
};

QTEST_MAIN(TestDropPaths)
#include "test_drop_paths.moc"
