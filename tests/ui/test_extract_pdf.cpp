// PDF text: pages from documents of more than one writer (Qt's PDF writer with Chinese text, a
// minimal hand-written file, qpdf's rewriting), encrypted and damaged files, and the limits that
// keep a hostile file's reader from hanging or bloating the program.

#include "app/platform/limited_run.h"
#include "app/services/content_extraction.h"
#include "app/services/document_outline.h"
#include "app/services/indexing_service.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace veskar;

namespace {

// Three pages: Chinese text, nothing, English text.
void write_qt_pdf(const QString& path) {
    QPdfWriter writer(path);
    writer.setTitle(QStringLiteral("季度报告"));
    // Declared after the writer and so destroyed before it: painting has to end while the device
    // still exists, and that completes the file.
    QPainter painter(&writer);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSize(14);
    painter.setFont(font);
    painter.drawText(QPointF(200, 400), QStringLiteral("第一季度销售额增长"));
    writer.newPage();
    // The second page break in a row leaves page 2 blank, so the English text lands on page 3.
    writer.newPage();
    painter.drawText(QPointF(200, 400), QStringLiteral("Quarterly summary"));
}

// A PDF written by hand, object by object, with its cross-reference table.
QByteArray minimal_pdf(const QByteArray& text) {
    // Built first because object 4 has to state its length: "Secret words" has 12 bytes and the
    // operators around it 31, which makes 43. The text becomes a literal PDF string, so a
    // backslash or an unpaired parenthesis in it would need escaping.
    const QByteArray stream = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
    // An object's number is its position here plus one, and references such as "4 0 R" count on
    // that. Moving or inserting an entry means renumbering them.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's first byte. The header
        // line has 9 bytes, so object 1 starts at 9 and is listed as 0000000009.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table has one entry more than there are objects, because number 0 is the head of the
    // free list: five objects give "0 6".
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, since readers find entry n by its position. Ten digits
    // and the ten characters after them add up to that, the space before the line break included.
    for (const qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// False covers a missing program, a run longer than 30 seconds and an exit code that means
// failure. The callers skip the rest of their test on it.
bool qpdf(const QStringList& arguments) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (program.isEmpty()) return false;
    QProcess process;
    process.start(program, arguments);
    // qpdf exits 3 for warnings: the file is written all the same.
    return process.waitForFinished(30000) && (process.exitCode() == 0 || process.exitCode() == 3);
}

// Keeps the order of the entries, so a comparison checks which pages gave text and in which
// sequence.
QStringList labels(const ContentEntries& entries) {
    QStringList list;
    for (const ContentEntry& entry : entries) list.append(entry.label);
    return list;
}

}  // namespace

class TestExtractPdf : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase skips every test of the class, those that do not read a PDF among
        // them.
        if (extraction::pdf_helper(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler's pdftotext is not installed (scripts/deps.sh installs it)");
    }

    void pages_of_several_writers() {
        const QString qt = dir.filePath(QStringLiteral("季度.pdf"));
        write_qt_pdf(qt);
        const ContentEntries pages = extraction::extract_content_entries(qt);
        // The blank page 2 gives no entry but still counts: the second entry is called page 3, and
        // the structure text below reports all three pages.
        QCOMPARE(labels(pages), (QStringList{QStringLiteral("PDF第1页"), QStringLiteral("PDF第3页")}));
        // The ideographs come back as themselves, not as the radicals that share their glyphs.
        QVERIFY2(pages.at(0).text.contains(QStringLiteral("第一季度销售额增长")), qPrintable(pages.at(0).text));
        QVERIFY(pages.at(1).text.contains(QStringLiteral("Quarterly summary")));
        QCOMPARE(outline::document_structure_text(qt, {}), QStringLiteral("PDF：3 页"));

        const QString hand = dir.filePath(QStringLiteral("hand.pdf"));
        test::write_file(hand, minimal_pdf("Handwritten invoice"));
        const ContentEntries single = extraction::extract_content_entries(hand);
        QCOMPARE(labels(single), QStringList{QStringLiteral("PDF第1页")});
        // An exact comparison: no line or page break from the reader may be left at the end of the
        // text.
        QCOMPARE(single.first().text, QStringLiteral("Handwritten invoice"));

        // Rewritten with object and compressed streams, and encrypted with an owner password only
        // (it opens without one): the same text.
        const QString rewritten = dir.filePath(QStringLiteral("rewritten.pdf"));
        const QString owner_only = dir.filePath(QStringLiteral("owner.pdf"));
        // The checks above have already run, so without qpdf only the two rewritten forms go
        // untested.
        if (!qpdf({QStringLiteral("--object-streams=generate"), QStringLiteral("--compress-streams=y"), qt, rewritten}) ||
            !qpdf({QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"), QStringLiteral("256"),
                   QStringLiteral("--"), hand, owner_only}))
            QSKIP("qpdf is not installed");
        QCOMPARE(labels(extraction::extract_content_entries(rewritten)), labels(pages));
        QCOMPARE(extraction::extract_content_entries(owner_only).first().text, QStringLiteral("Handwritten invoice"));
    }

    void unreadable_files_give_no_text_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("needs a password") << QStringLiteral("locked.pdf");
        QTest::newRow("cut in half") << QStringLiteral("cut.pdf");
        QTest::newRow("not a PDF at all") << QStringLiteral("garbage.pdf");
        QTest::newRow("empty") << QStringLiteral("empty.pdf");
    }
    // Whatever is wrong with the file, the result is an empty list and not an exception, which
    // would fail the row.
    void unreadable_files_give_no_text() {
        QFETCH(QString, name);
        const QString hand = dir.filePath(QStringLiteral("source.pdf"));
        test::write_file(hand, minimal_pdf("Secret words"));
        const QString path = dir.filePath(name);
        if (name == QLatin1String("locked.pdf")) {
            if (!qpdf({QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"), QStringLiteral("256"),
                       QStringLiteral("--"), hand, path}))
                QSKIP("qpdf is not installed");
        } else if (name == QLatin1String("cut.pdf")) {
            const QByteArray whole = minimal_pdf("Secret words");
            // The first third keeps the header but loses the cross-reference table and the
            // trailer, which stand at the end of the file.
            test::write_file(path, whole.left(whole.size() / 3));
        } else if (name == QLatin1String("garbage.pdf")) {
            // The header is that of a PDF, so a look at the first bytes would not be enough to
            // turn the file away.
            test::write_file(path, "%PDF-1.7\n" + QByteArray(4096, '\x9c'));
        } else {
            test::write_file(path, {});
        }
        QVERIFY(extraction::extract_content_entries(path).isEmpty());
    }

    // Follows a page number all the way through: the label made during extraction is stored by the
    // index and comes back in the summary of the hit.
    void a_hit_names_its_page() {
        test::TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        QVERIFY(QDir().mkpath(root));
        write_qt_pdf(root + QStringLiteral("/报告.pdf"));
        // Searching reads the index, so the folder has to be indexed before the query.
        c.indexing().index_directory(root);
        const SearchResultList hits = c.indexing().match_files(QStringLiteral("Quarterly"));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.at(0).match_summary, QStringLiteral("内容命中：Quarterly，位置：PDF第3页"));
    }

    // The reader's process is held to its limits: time, memory and output.
    void a_helper_is_held_to_its_limits() {
        // One object serves all the runs and is changed as they go: each later run keeps the
        // limits set before it.
        platform::RunLimits limits;
        limits.timeout_ms = 1000;
        QElapsedTimer timer;
        timer.start();
        const platform::LimitedRun slow = platform::run_limited(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, limits);
        QVERIFY(!slow.finished);
        // The margin above the one-second limit allows for a slow machine, yet stays far below the
        // 30 seconds that sleep asks for.
        QVERIFY(timer.elapsed() < 10000);

        // Raised so that the clock does not end the next run before memory becomes the limit that
        // counts.
        limits.timeout_ms = 30000;
        limits.memory_bytes = 64 << 20;
        // tail keeps the last N bytes of a stream in memory: asking for 512 MB passes the limit.
        const platform::LimitedRun greedy = platform::run_limited(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("head -c 600000000 /dev/zero | tail -c 512000000 | wc -c")}, limits);
        // The shell returns the exit code of wc, which can still print a count after tail has
        // failed. So the check is on the number: the full 512000000 must not have come through.
        QVERIFY(greedy.output.trimmed() != "512000000");

        // 1 << 20 is 1048576 bytes. The program called below never stops by itself, so it is bound
        // to pass this.
        limits.output_bytes = 1 << 20;
        const platform::LimitedRun talkative = platform::run_limited(QStringLiteral("/usr/bin/yes"), {}, limits);
        QVERIFY(!talkative.finished);
        // Output that passes the limit is dropped as a whole, not cut to the allowed length.
        QVERIFY(talkative.output.isEmpty());

        // Run under the same limits as the one before, to show that they leave an ordinary program
        // alone.
        const platform::LimitedRun fine = platform::run_limited(QStringLiteral("/bin/echo"), {QStringLiteral("ok")}, limits);
        QVERIFY(fine.finished);
        QCOMPARE(fine.exit_code, 0);
        QCOMPARE(fine.output, QByteArray("ok\n"));
    }
};

QTEST_MAIN(TestExtractPdf)
#include "test_extract_pdf.moc"
