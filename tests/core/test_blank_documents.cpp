// Blank documents written by the program: the minimal Word package byte for byte, the one-sheet
// workbook read back through the catalogue's own reader, names that never replace a file, and the
// lookup and start of programs by name (the Linux search path and a detached start without a
// command interpreter).

#include "app/formats/blank_office.h"
#include "app/formats/xlsx_reader.h"
#include "app/formats/zip_archive.h"
#include "app/platform/programs.h"
#include "app/platform/unique_names.h"
#include "app/services/blank_documents.h"
#include "app/utils/errors.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace veskar;

namespace {

// The marker keeps a file that cannot be opened apart from an empty one, which would also read as
// no bytes.
QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

// Reads an unsigned little-endian number of up to four bytes. It starts at the highest byte and
// shifts: 34 12 gives 0x12, then 0x1234. The bytes from at to at + width - 1 must lie inside the
// array.
quint32 le(const QByteArray& bytes, qsizetype at, int width) {
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// Names and compression methods of an archive's members, in central-directory order.
QList<std::pair<QString, int>> zip_members(const QByteArray& zip) {
    // The end record closes the archive, so the search runs from the back. It holds the number of
    // members at offset 10 and the start of the central directory at offset 16.
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0) return {};
    const int count = int(le(zip, end + 10, 2));
    qsizetype at = qsizetype(le(zip, end + 16, 4));
    QList<std::pair<QString, int>> members;
    // The signature is checked before a record is read, so a wrong count or offset ends the list
    // early. A position past the end yields an empty slice, which does not match either.
    for (int i = 0; i < count && zip.mid(at, 4) == QByteArray("PK\x01\x02", 4); ++i) {
        const int method = int(le(zip, at + 10, 2));
        const qsizetype name_length = le(zip, at + 28, 2);
        const qsizetype extra_length = le(zip, at + 30, 2);
        const qsizetype comment_length = le(zip, at + 32, 2);
        members.append({QString::fromUtf8(zip.mid(at + 46, name_length)), method});
        // A record is 46 fixed bytes followed by the name, the extra field and the comment. For
        // "_rels/.rels" (11 bytes) with neither of the other two, the next record starts 57 bytes
        // on.
        at += 46 + name_length + extra_length + comment_length;
    }
    return members;
}

// A fixed moment makes the generated names predictable: this one yields the stamp 20240315_142530.
const QDateTime NOON = QDateTime(QDate(2024, 3, 15), QTime(14, 25, 30));

#ifndef Q_OS_WIN
// Writes a program that records its arguments, one a line, into a file beside it.
void write_recording_program(const QString& path, const QString& record) {
    // "$@" in quotes keeps an argument with blanks in one piece, so it fills one line of the
    // record. The record's path stands in single quotes and must not contain one itself.
    test::write_file(path, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n")
                               .arg(record)
                               .toUtf8());
    // The execute bits are added to the permissions the file already has; without them the system
    // would refuse to start the script.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}
#endif

}  // namespace

// Tests that write files make their own temporary folder, so they do not depend on one another's
// files. The file mode mask, the current folder and PATH belong to the whole process, so the tests
// that change them put them back before the first check that could end the test early.
class TestBlankDocuments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void word_package_byte_for_byte() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("blank.docx"));
        formats::write_blank_docx(path);
        const QByteArray zip = read_all(path);

        // Exactly three members, in this order, every one Deflate-compressed (method 8).
        const QList<std::pair<QString, int>> expected_members = {
            {QStringLiteral("[Content_Types].xml"), 8}, {QStringLiteral("_rels/.rels"), 8}, {QStringLiteral("word/document.xml"), 8}};
        // One comparison covers the names, their order and the compression method.
        QCOMPARE(zip_members(zip), expected_members);

        // The expected parts are spelled out in full, line breaks included; there is none after
        // the closing tag.
        const QByteArray content_types =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
            "<Override PartName=\"/word/document.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>\n"
            "</Types>";
        const QByteArray rels =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
            "<Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"word/document.xml\"/>\n"
            "</Relationships>";
        // The body holds one empty paragraph and empty section properties.
        const QByteArray document =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
            "<w:body><w:p/><w:sectPr/></w:body>\n"
            "</w:document>";
        // The parts are compared after unpacking, so the check does not depend on the exact bytes
        // the compressor produces.
        const formats::ZipReader reader(path);
        QCOMPARE(reader.read(QStringLiteral("[Content_Types].xml")), content_types);
        QCOMPARE(reader.read(QStringLiteral("_rels/.rels")), rels);
        QCOMPARE(reader.read(QStringLiteral("word/document.xml")), document);
    }

    void blank_workbook_reads_back_as_one_empty_sheet() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("blank.xlsx"));
        formats::write_blank_xlsx(path);

        formats::XlsxReader reader(path);
        QCOMPARE(reader.sheets().size(), 1);
        const formats::XlsxReader::Sheet& sheet = reader.sheets().first();
        QCOMPARE(sheet.name, formats::BLANK_WORKBOOK_SHEET_NAME);
        QCOMPARE(sheet.state, QStringLiteral("visible"));
        QVERIFY(sheet.kind == formats::XlsxReader::SheetKind::Worksheet);
        // True although the sheet is empty: has_cells does not promise that read_cells will
        // deliver anything, as the count of 0 below shows.
        QVERIFY(reader.has_cells(0));
        int cells = 0;
        // The comma expression counts the cell and then returns true, whatever the count is.
        reader.read_cells(0, [&](const formats::XlsxReader::Cell&) { return ++cells, true; });
        QCOMPARE(cells, 0);

        // What spreadsheet programs look for besides the sheet: every part compressed, the parts
        // the relationships name present, and the style sheet's default cell format.
        const QByteArray zip = read_all(path);
        QStringList names;
        for (const auto& [name, method] : zip_members(zip)) {
            QCOMPARE(method, 8);
            names << name;
        }
        // The order is part of the check, not just the presence of the six parts.
        QCOMPARE(names, (QStringList{QStringLiteral("[Content_Types].xml"), QStringLiteral("_rels/.rels"),
                                     QStringLiteral("xl/workbook.xml"), QStringLiteral("xl/_rels/workbook.xml.rels"),
                                     QStringLiteral("xl/worksheets/sheet1.xml"), QStringLiteral("xl/styles.xml")}));
        const formats::ZipReader archive(path);
        QVERIFY(archive.read(QStringLiteral("xl/styles.xml")).contains("<cellXfs count=\"1\">"));
        // The content types must name the worksheet by its absolute part name, with a leading
        // slash, while the archive member has none.
        QVERIFY(archive.read(QStringLiteral("[Content_Types].xml")).contains("PartName=\"/xl/worksheets/sheet1.xml\""));
    }

    void numbered_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");
        QTest::newRow("extension") << QStringLiteral("报告.docx") << QStringLiteral("报告_1.docx");
        // The number goes before the last dot, so "a.tar" counts as the stem and "gz" as the
        // extension.
        QTest::newRow("last extension only") << QStringLiteral("a.tar.gz") << QStringLiteral("a.tar_1.gz");
        QTest::newRow("no extension") << QStringLiteral("README") << QStringLiteral("README_1");
        // A dot at the very start does not begin an extension, so the number goes to the end.
        QTest::newRow("leading dot only") << QStringLiteral(".bashrc") << QStringLiteral(".bashrc_1");
        // Nothing follows the dot, so there is no extension to keep and the number comes after the
        // dot.
        QTest::newRow("trailing dot") << QStringLiteral("name.") << QStringLiteral("name._1");
        // A name at the length limit keeps its length: the stem gives up what the number adds.
        QTest::newRow("at the limit") << QString(251, QLatin1Char('a')) + QStringLiteral(".txt")
                                      << QString(249, QLatin1Char('a')) + QStringLiteral("_1.txt");
    }
    void numbered_names() {
        QFETCH(QString, name);
        QFETCH(QString, first);
        // In the last row 251 + 4 = 255 characters go in. The suffix "_1" needs two, so the stem
        // shrinks to 249, and 249 + 2 + 4 is 255 again.
        QCOMPARE(numbered_file_name(name, 1), first);
    }

    void names_of_blank_documents() {
        // The name depends on the kind and the given time alone; nothing is written to disk here.
        QCOMPARE(blank_document_file_name(BlankDocumentKind::Excel, NOON), QStringLiteral("空白Excel_20240315_142530.xlsx"));
        QCOMPARE(blank_document_file_name(BlankDocumentKind::Word, NOON), QStringLiteral("空白Word_20240315_142530.docx"));
        QCOMPARE(blank_document_file_name(BlankDocumentKind::Text, NOON), QStringLiteral("空白文本文档_20240315_142530.txt"));
    }

    void documents_within_one_second_never_replace_each_other_data() {
        // The kind travels through the table as a plain int and is cast back to the enumeration in
        // the test.
        QTest::addColumn<int>("kind");
        QTest::newRow("Excel") << int(BlankDocumentKind::Excel);
        QTest::newRow("Word") << int(BlankDocumentKind::Word);
        QTest::newRow("text") << int(BlankDocumentKind::Text);
    }
    void documents_within_one_second_never_replace_each_other() {
        QFETCH(int, kind);
        QTemporaryDir dir;
        const auto which = BlankDocumentKind(kind);
        // The first document gets the plain name, because the folder is still empty.
        const QString first = create_blank_document(which, dir.path(), NOON);
        QCOMPARE(first, dir.filePath(blank_document_file_name(which, NOON)));
        // The user has typed into the first one meanwhile.
        test::write_file(first, "typed");
        // Kind, folder and time are the same as before, so the plain name is taken and the numbers
        // have to tell the documents apart: _1 for this one, _2 for the next.
        const QString second = create_blank_document(which, dir.path(), NOON);
        const QString third = create_blank_document(which, dir.path(), NOON);
        QCOMPARE(QFileInfo(second).fileName(), numbered_file_name(blank_document_file_name(which, NOON), 1));
        QCOMPARE(QFileInfo(third).fileName(), numbered_file_name(blank_document_file_name(which, NOON), 2));
        // Creating the later documents must not have touched what was typed into the first.
        QCOMPARE(read_all(first), QByteArray("typed"));
        if (which == BlankDocumentKind::Text) {
            QCOMPARE(QFileInfo(second).size(), 0);  // no byte-order mark
        } else {
            // An Office document is a zip archive, which begins with the signature of its first
            // member.
            QVERIFY(read_all(second).startsWith("PK\x03\x04"));
            // Two documents of one kind are identical byte for byte, so the file's own name leaves
            // no trace inside it.
            QCOMPARE(read_all(second), read_all(third));
        }
    }

#ifndef Q_OS_WIN
    // The system's temporary folder is shared with other accounts: the documents go into a folder
    // of the user's alone under a random name, and are the user's alone too.
    void blank_documents_are_private_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("Excel") << int(BlankDocumentKind::Excel);
        QTest::newRow("Word") << int(BlankDocumentKind::Word);
        QTest::newRow("text") << int(BlankDocumentKind::Text);
    }
    void blank_documents_are_private() {
        QFETCH(int, kind);
        QTemporaryDir shared;
        // lstat looks at the entry itself, so a symbolic link would not pass for its target. The
        // mask 07777 keeps the special bits along with the permissions, and -1 for a failed call
        // equals none of the expected modes.
        const auto mode_of = [](const QString& path) {
            struct stat st {};
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        // Under this mask, files and folders made with the usual defaults would come out as 0644
        // and 0755, readable by other accounts. The stricter modes expected below therefore have
        // to come from the code under test. The mask is restored before the first comparison,
        // since a failed one leaves the function.
        const mode_t previous_mask = ::umask(022);
        const QString folder = blank_document_folder(shared.path());
        const QString path = create_blank_document(BlankDocumentKind(kind), folder, NOON);
        ::umask(previous_mask);
        // The private folder lies directly inside the given one.
        QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(shared.path()).absoluteFilePath());
        // The six characters after the prefix are the random part, which makes the name hard to
        // predict in a shared folder.
        QVERIFY2(QRegularExpression(QStringLiteral("^veskar-.{6}$")).match(QFileInfo(folder).fileName()).hasMatch(),
                 qPrintable(folder));
        QCOMPARE(mode_of(folder), 0700);
        QCOMPARE(mode_of(path), 0600);
        // The same folder serves the rest of the run, and a new one replaces it when it has gone.
        QCOMPARE(blank_document_folder(shared.path()), folder);
        // Simulates the folder being cleared away while the program runs.
        QDir(folder).removeRecursively();
        const QString again = blank_document_folder(shared.path());
        QVERIFY(again != folder);
        QCOMPARE(mode_of(again), 0700);
        // The folder made a moment ago still exists, but it must not be handed out for another
        // parent. A parent that does not exist is an error, and the next line checks that it was
        // not created on the way.
        QVERIFY_THROWS_EXCEPTION(Failure, blank_document_folder(shared.filePath(QStringLiteral("gone"))));
        QVERIFY(!QFileInfo::exists(shared.filePath(QStringLiteral("gone"))));
    }
#endif

    void creation_failures_carry_their_reason() {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("gone"));
        try {
            create_blank_document(BlankDocumentKind::Word, missing, NOON);
            // QFAIL leaves the function, so reaching this line cannot be taken for success.
            QFAIL("no failure");
        } catch (const Failure& failure) {
            // The path appears in the platform's own notation, so the expected text is converted
            // the same way.
            QVERIFY2(failure.message().contains(QDir::toNativeSeparators(missing)), qPrintable(failure.message()));
        }
        // An empty folder name is not taken for the current folder.
        QVERIFY_THROWS_EXCEPTION(Failure, create_blank_document(BlankDocumentKind::Text, QString(), NOON));
        // The failed attempt left no file in the parent folder either.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);
    }

    void status_texts() {
        QCOMPARE(blank_office_started_message(BlankDocumentKind::Excel), QStringLiteral("已打开空白 Excel"));
        QCOMPARE(blank_office_started_message(BlankDocumentKind::Word), QStringLiteral("已打开空白 Word"));
        QCOMPARE(blank_document_opened_message(BlankDocumentKind::Excel), QStringLiteral("未找到 Excel/WPS 命令，已打开临时空白表"));
        QCOMPARE(blank_document_opened_message(BlankDocumentKind::Word), QStringLiteral("未找到 Word/WPS 命令，已打开临时空白文档"));
        // A text document involves no search for an office program, so its message has no "not
        // found" part, unlike the two above.
        QCOMPARE(blank_document_opened_message(BlankDocumentKind::Text), QStringLiteral("已打开临时空白文本文档"));
    }

#ifndef Q_OS_WIN
    void lookup_on_the_search_path() {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first"));
        const QString second = dir.filePath(QStringLiteral("second"));
        write_recording_program(second + QStringLiteral("/et"), dir.filePath(QStringLiteral("unused")));
        // Written without execute bits, so it has the right name but cannot be run.
        test::write_file(first + QStringLiteral("/wps"), "not executable");
        QDir().mkpath(first + QStringLiteral("/winword"));  // a folder is no program
        // The doubled colon puts an empty entry between the two folders.
        const QString search_path = first + QStringLiteral("::") + second;

        // The search has to get past the first folder and the empty entry to find the program in
        // the second.
        QCOMPARE(platform::find_on_search_path(QStringLiteral("et"), search_path), second + QStringLiteral("/et"));
        QCOMPARE(platform::find_on_search_path(QStringLiteral("wps"), search_path), QString());
        QCOMPARE(platform::find_on_search_path(QStringLiteral("winword"), search_path), QString());
        QCOMPARE(platform::find_on_search_path(QStringLiteral("excel"), search_path), QString());
        // Only bare names are looked up; an empty entry is not the current folder.
        QCOMPARE(platform::find_on_search_path(QStringLiteral("second/et"), dir.path()), QString());
        const QString previous_current = QDir::currentPath();
        // The current folder now holds et, so a lookup that read the empty entries of ":" as the
        // current folder would find it.
        QDir::setCurrent(second);
        const QString from_current = platform::find_on_search_path(QStringLiteral("et"), QStringLiteral(":"));
        QDir::setCurrent(previous_current);
        QCOMPARE(from_current, QString());
    }

    void default_programs_use_path_and_start_without_a_shell() {
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("arguments.txt"));
        write_recording_program(dir.filePath(QStringLiteral("bin/libreoffice")), record);
        // The outcomes are kept in variables and checked only after PATH is restored, because a
        // failed check would leave the function with the changed PATH in place.
        const QByteArray saved_path = qgetenv("PATH");
        // The temporary folder comes first, so its libreoffice is found ahead of an installed one.
        qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("bin"))) + ":/usr/bin:/bin");
        platform::Programs& programs = platform::programs();
        const bool found = programs.command_exists(QStringLiteral("libreoffice"));
        const bool missing = programs.command_exists(QStringLiteral("excel"));
        // Characters a command interpreter would act on arrive unchanged.
        programs.start_detached(QStringLiteral("libreoffice"), {QStringLiteral("--calc"), QStringLiteral("a; touch $(x) 'b'")});
        bool refused = false;
        try {
            // A program that cannot be found has to raise a Failure rather than be ignored.
            programs.start_detached(QStringLiteral("excel"), {});
        } catch (const Failure&) {
            refused = true;
        }
        qputenv("PATH", saved_path);
        QVERIFY(found);
        QVERIFY(!missing);
        QVERIFY(refused);
        // The detached program runs on its own, so the comparison is repeated until the record is
        // complete. Until then read_all returns the marker for a missing file or a partial text.
        // The second argument stays on one line, so it was not split at its blanks.
        QTRY_COMPARE(read_all(record), QByteArray("--calc\na; touch $(x) 'b'\n"));
    }
#endif
};

// Supplies a main with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestBlankDocuments)
#include "test_blank_documents.moc"
