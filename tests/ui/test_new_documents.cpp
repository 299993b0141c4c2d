// The new-document buttons in the window: which programs are looked for and in which order, what
// is started and with which arguments, the fallback files in the temporary folder and their status
// texts, and failures of writing or opening a fallback file shown with their reason.

#include "app/formats/xlsx_reader.h"
#include "app/formats/zip_archive.h"
#include "app/platform/programs.h"
#include "ui/ui_test_support.h"
#include "ui/window_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace veskar;
using namespace veskar::ui;

namespace {

// Where the program's temporary files go: TMPDIR on Linux, TMP (then TEMP) on Windows.
void set_temporary_folder(const QString& folder) {
    // Environment variables hold bytes, so the folder name is converted with the encoding Qt uses
    // for file names.
    const QByteArray name = QFile::encodeName(folder);
    qputenv("TMPDIR", name);
#ifdef Q_OS_WIN
    // Windows expects backslashes here. Both variables are set so that neither still points to the
    // old folder.
    qputenv("TMP", QDir::toNativeSeparators(folder).toLocal8Bit());
    qputenv("TEMP", QDir::toNativeSeparators(folder).toLocal8Bit());
#endif
}

// Stands in for the system: knows a set of programs, records every lookup and every start.
class FakePrograms : public platform::Programs {
public:
    // Installs itself for as long as it lives and remembers what was there. Objects of this class
    // must therefore end in the reverse order of their creation, which local variables do by
    // themselves.
    FakePrograms() : previous_(platform::set_programs(this)) {}
    ~FakePrograms() override { platform::set_programs(previous_); }

    QStringList installed;
    QStringList broken;  // found, but they fail to start
    QStringList looked_up;
    QList<QStringList> started;

    // The lookup is noted before it is answered, so names that are not found appear too and the
    // list shows the whole search in order. A broken program counts as found, as its fault shows
    // up at the start.
    bool command_exists(const QString& name) override {
        looked_up << name;
        return installed.contains(name) || broken.contains(name);
    }
    void start_detached(const QString& name, const QStringList& arguments) override {
        // Thrown before the start is recorded, so started lists just the programs that really came
        // up.
        if (broken.contains(name)) throw Failure(QStringLiteral("无法启动 %1").arg(name));
        // Name and arguments become one list, for example "libreoffice" followed by "--calc",
        // which lets a table row compare both at once.
        started << (QStringList{name} + arguments);
    }

private:
    // Not owned, merely put back by the destructor.
    platform::Programs* previous_;
};

}  // namespace

class TestNewDocuments : public QObject {
    Q_OBJECT
    QTemporaryDir environment;
    // The folder that stands in for the system's temporary folder, so that files written there can
    // be listed and counted.
    QString temporary;
    std::unique_ptr<test::WindowFixture> fixture;

    MainWindow& window() { return *fixture->window; }
    QString status() { return window().status_label->text(); }
    // The files below the temporary folder, relative to it: the documents sit in a private folder there.
    QStringList temporary_files() {
        QStringList files;
        QDirIterator found(temporary, QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext()) files.append(QDir(temporary).relativeFilePath(found.next()));
        // The directory iterator promises no order, so the names are sorted to make comparisons
        // repeatable.
        files.sort();
        return files;
    }

private Q_SLOTS:
    void initTestCase() {
        test::isolate_environment(environment);
        temporary = environment.filePath(QStringLiteral("tmp"));
        QDir().mkpath(temporary);
        fixture = std::make_unique<test::WindowFixture>();
        fixture->open({{QStringLiteral("readme.txt"), QByteArray("x")}});
        // After the catalogue's own temporary folder is made: it would land there on Windows.
        set_temporary_folder(temporary);
    }
    // The fixture goes while the temporary environment folder still exists, as that is a member
    // and lives until the test object ends.
    void cleanupTestCase() { fixture.reset(); }
    void init() {
        // Runs before each test and each data row, so the file counts begin at zero. Just files
        // are removed; the private folder stays, and later rows have to cope with finding it
        // there.
        for (const QString& name : temporary_files()) QFile::remove(QDir(temporary).filePath(name));
    }

    void an_office_program_is_started_without_a_file_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("broken");
        QTest::addColumn<QStringList>("looked_up");
        QTest::addColumn<QStringList>("started");
        QTest::addColumn<QString>("status");
        const QString excel = QStringLiteral("已打开空白 Excel");
        const QString word = QStringLiteral("已打开空白 Word");
        // Both programs are installed, yet "et" is not in the lookup list: the search stops at the
        // first program that starts.
        QTest::newRow("Excel first") << "新建Excel表" << QStringList{"excel", "et"} << QStringList()
                                     << QStringList{"excel"} << QStringList{"excel"} << excel;
        QTest::newRow("WPS spreadsheets") << "新建Excel表" << QStringList{"et", "libreoffice"} << QStringList()
                                          << QStringList{"excel", "et"} << QStringList{"et"} << excel;
        QTest::newRow("LibreOffice Calc") << "新建Excel表" << QStringList{"libreoffice"} << QStringList()
                                          << QStringList{"excel", "et", "libreoffice"}
                                          << QStringList{"libreoffice", "--calc"} << excel;
        QTest::newRow("Word first") << "新建Word文档" << QStringList{"winword", "wps"} << QStringList()
                                    << QStringList{"winword"} << QStringList{"winword"} << word;
        QTest::newRow("WPS writer") << "新建Word文档" << QStringList{"wps"} << QStringList()
                                    << QStringList{"winword", "wps"} << QStringList{"wps"} << word;
        // "winword" is found but fails to start, "wps" is not installed, and "libreoffice" starts.
        // The failure leads to the next candidate and leaves no trace in the status, which is the
        // usual one for Word.
        QTest::newRow("a program that fails to start is passed over")
            << "新建Word文档" << QStringList{"libreoffice"} << QStringList{"winword"}
            << QStringList{"winword", "wps", "libreoffice"} << QStringList{"libreoffice", "--writer"} << word;
    }
    void an_office_program_is_started_without_a_file() {
        QFETCH(QString, button);
        QFETCH(QStringList, installed);
        QFETCH(QStringList, broken);
        QFETCH(QStringList, looked_up);
        QFETCH(QStringList, started);
        QFETCH(QString, status);
        // Replaces the real lookup before the button is pressed, so the result does not depend on
        // the office programs of the machine running the test.
        FakePrograms programs;
        programs.installed = installed;
        programs.broken = broken;
        test::RecordingShell shell;
        QPushButton* pressed = button == QStringLiteral("新建Excel表") ? window().new_excel_button : window().new_word_button;
        QCOMPARE(pressed->text(), button);
        QTest::mouseClick(pressed, Qt::LeftButton);
        QCOMPARE(programs.looked_up, looked_up);
        // The braces make a list with one entry, so this demands exactly one start with exactly
        // these arguments.
        QCOMPARE(programs.started, QList<QStringList>{started});
        // The fetched local named status hides the method of that name, hence the explicit this.
        QCOMPARE(this->status(), status);
        // When an office program starts, no blank file may be left behind and nothing may be
        // handed to the desktop to open.
        QCOMPARE(temporary_files(), QStringList());
        QCOMPARE(shell.opened, QStringList());
    }

    void without_an_office_program_a_blank_file_is_opened_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("looked_up");
        QTest::addColumn<QString>("status");
        // The name holds eight and six digits, so two presses within one second get the same
        // stamp. The optional "_1" allows for the second file, which must take another name
        // instead of replacing the first.
        QTest::newRow("Excel") << "excel" << "^空白Excel_\\d{8}_\\d{6}(_1)?\\.xlsx$" << QStringList{"excel", "et", "libreoffice"}
                               << "未找到 Excel/WPS 命令，已打开临时空白表";
        QTest::newRow("Word") << "word" << "^空白Word_\\d{8}_\\d{6}(_1)?\\.docx$" << QStringList{"winword", "wps", "libreoffice"}
                              << "未找到 Word/WPS 命令，已打开临时空白文档";
        // The lookup list is empty because a text document is never offered to an office program.
        QTest::newRow("text") << "text" << "^空白文本文档_\\d{8}_\\d{6}(_1)?\\.txt$" << QStringList() << "已打开临时空白文本文档";
    }
    void without_an_office_program_a_blank_file_is_opened() {
        QFETCH(QString, which);
        QFETCH(QString, pattern);
        QFETCH(QStringList, looked_up);
        QFETCH(QString, status);
        FakePrograms programs;
        // Office programs are made available for the text case on purpose. The empty lists of
        // lookups and starts then prove that the button does not ask for them, and not merely that
        // none was found.
        if (which == QLatin1String("text")) programs.installed = QStringList{"excel", "winword", "et", "wps"};
        test::RecordingShell shell;
        QPushButton* button = which == QLatin1String("excel") ? window().new_excel_button
                              : which == QLatin1String("word") ? window().new_word_button
                                                                : window().new_text_button;
        // Pressed twice in quick succession: two files, the first never replaced.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        // Each press searches again from the start, so the same names appear twice: six entries
        // for Excel and none for text. Remembering the first result would break this.
        QCOMPARE(programs.looked_up, looked_up + looked_up);
        QCOMPARE(programs.started, QList<QStringList>());
        QCOMPARE(this->status(), status);
        const QStringList files = temporary_files();
        QCOMPARE(files.size(), 2);
        QCOMPARE(shell.opened.size(), 2);
        QVERIFY(shell.opened[0] != shell.opened[1]);
        for (const QString& opened : shell.opened) {
            // In a folder of the user's alone inside the shared temporary folder, the user's alone too.
            const QFileInfo private_folder(QFileInfo(opened).absolutePath());
            // The file lies exactly one folder below the temporary folder, as the parent of its
            // folder must be the temporary folder itself.
            QCOMPARE(private_folder.absolutePath(), QFileInfo(temporary).absoluteFilePath());
            QVERIFY(private_folder.fileName().startsWith(QStringLiteral("veskar-")));
#ifndef Q_OS_WIN
            // Besides the file's own bits, Qt reports what the running user may do.
            const QFileDevice::Permissions USER_FLAGS = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
            // The flags for the running user repeat what the owner bits already grant, so they are
            // masked out. What remains must be read, write and search for the owner alone, with
            // nothing for group or others; the file below gets the same without the execute bit.
            QCOMPARE(QFile::permissions(private_folder.absoluteFilePath()) & ~USER_FLAGS,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QCOMPARE(QFile::permissions(opened) & ~USER_FLAGS, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
            QVERIFY2(QRegularExpression(pattern).match(QFileInfo(opened).fileName()).hasMatch(), qPrintable(opened));
            // A blank text file is really empty, but an empty file is no valid office document.
            // The other two are therefore read back: the Word file as an archive of three entries,
            // the Excel file as a workbook with one sheet.
            if (which == QLatin1String("text")) QCOMPARE(QFileInfo(opened).size(), 0);
            else if (which == QLatin1String("word"))
                QCOMPARE(formats::ZipReader(opened).names().size(), 3);
            else QCOMPARE(formats::XlsxReader(opened).sheets().size(), 1);
        }
    }

    void failures_are_shown_with_their_reason() {
        // Nothing is installed, so the buttons below go straight to the fallback file.
        FakePrograms programs;
        test::RecordingShell shell;
        // The desktop has no program for the file: the file stays, the status names it and why.
        shell.failure = QStringLiteral("桌面没有为这种文件设置打开程序");
        QTest::mouseClick(window().new_word_button, Qt::LeftButton);
        QCOMPARE(temporary_files().size(), 1);
        // The status shows the path with the separators of the platform, so the expected text is
        // converted in the same way.
        const QString kept = QDir::toNativeSeparators(QDir(temporary).filePath(temporary_files().first()));
        QCOMPARE(status(), QStringLiteral("临时空白文档已保存到 %1，但无法打开：桌面没有为这种文件设置打开程序").arg(kept));

        // The temporary folder is gone: nothing is written anywhere, the status says why.
        shell.failure.reset();
        // This folder is never created. The last check makes sure that the program does not create
        // it either when it finds it missing.
        const QString gone = environment.filePath(QStringLiteral("gone"));
        set_temporary_folder(gone);
        QTest::mouseClick(window().new_excel_button, Qt::LeftButton);
        QTest::mouseClick(window().new_text_button, Qt::LeftButton);
        const QString text_status = status();
        // Put back before the checks, because a failing check returns from the function at once
        // and would leave the missing folder set for whatever runs afterwards.
        set_temporary_folder(temporary);
        QVERIFY2(text_status.startsWith(QStringLiteral("无法创建临时空白文本文档：")), qPrintable(text_status));
        // Covers the whole test: the refused opening at the top is not recorded as opened, and the
        // two failed writes never got as far as opening anything.
        QCOMPARE(shell.opened, QStringList());
        QVERIFY(!QFileInfo::exists(gone));
    }
};

// Runs the slots in order within a QApplication, which the window fixture needs for its widgets.
QTEST_MAIN(TestNewDocuments)
#include "test_new_documents.moc"
