// The detail pane of the real window: the seven fields of one selected file with the outlines of
// small generated documents, the multi-file form with its list and buttons, the fallback to the
// current row, clearing, and a large document's outline arriving after the selection.

#include "app/formats/zip_archive.h"
#include "app/services/document_outline_loader.h"
#include "app/ui/details/detail_panel.h"
#include "app/ui/details/detail_fields.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/results/file_types.h"
#include "ui/ui_test_support.h"
#include "ui/window_test_support.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTest>

using namespace veskar;
using namespace veskar::ui;

namespace {

// The drive the test files lie on: the temporary folder's on Windows; paths elsewhere have none.
const QString SHEET_NS = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString REL_NS = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString WORD_NS = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// A workbook with the sheets 汇总 (declaring A1:D10) and 明细 (declaring A1).
QByteArray summary_workbook(const QString& scratch) {
    // Both builders write their archive under the scratch folder and hand back only its bytes. The
    // window's fixture then stores those bytes under the name the test wants, so book.xlsx itself
    // never shows up among the results.
    const QString path = scratch + QStringLiteral("/book.xlsx");
    {
        // The inner block ends the writer's life before the file is opened for reading below, so
        // the bytes read back are those of a finished archive.
        formats::ZipWriter zip(path);
        zip.add(QStringLiteral("[Content_Types].xml"), "<Types/>");
        const QString names[] = {QStringLiteral("汇总"), QStringLiteral("明细")};
        const QString ranges[] = {QStringLiteral("A1:D10"), QStringLiteral("A1")};
        QString list, rels;
        for (int i = 0; i < 2; ++i) {
            // The first arg() fills %1 with the sheet name, the second fills both places marked
            // %2. For i = 0 this gives sheetId="1" and r:id="s1", and that id has to match the
            // Relationship Id built on the next line.
            list += QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" r:id=\"s%2\"/>").arg(names[i]).arg(i + 1);
            // Target is relative to the xl folder: worksheets/sheet1.xml here is the part stored
            // as xl/worksheets/sheet1.xml. Change one of the names and the other has to follow.
            rels += QStringLiteral("<Relationship Id=\"s%1\" Type=\"%2/worksheet\" Target=\"worksheets/sheet%1.xml\"/>")
                        .arg(i + 1)
                        .arg(REL_NS);
            // sheetData is left empty on purpose of the expected outline: ten rows by four columns
            // can come only from the declared dimension, not from counting cells.
            zip.add(QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1),
                    QStringLiteral("<worksheet xmlns=\"%1\"><dimension ref=\"%2\"/><sheetData/></worksheet>")
                        .arg(SHEET_NS, ranges[i])
                        .toUtf8());
        }
        zip.add(QStringLiteral("xl/workbook.xml"),
                QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>%3</sheets></workbook>")
                    .arg(SHEET_NS, REL_NS, list)
                    .toUtf8());
        zip.add(QStringLiteral("xl/_rels/workbook.xml.rels"),
                QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "%1</Relationships>")
                    .arg(rels)
                    .toUtf8());
        // The archive is closed explicitly before the block ends, after its last part has been
        // added.
        zip.close();
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Three paragraphs of text, an empty one, and a table whose one cell holds a paragraph.
QByteArray word_document(const QString& scratch) {
    const QString path = scratch + QStringLiteral("/doc.docx");
    {
        // The text comes in as a narrow literal, so it is decoded as UTF-8 before it goes into the
        // paragraph; the Chinese characters depend on that.
        const auto p = [](const char* text) { return QStringLiteral("<w:p><w:r><w:t>%1</w:t></w:r></w:p>").arg(QString::fromUtf8(text)); };
        formats::ZipWriter zip(path);
        // The body holds five w:p elements in all: three with text, one empty and one inside the
        // table cell. The outline expected for this document counts four paragraphs and one table,
        // so a change to this markup has to be matched in the "word" row of the test data.
        zip.add(QStringLiteral("word/document.xml"),
                QStringLiteral("<w:document xmlns:w=\"%1\"><w:body>%2%3%4<w:p/><w:tbl><w:tr><w:tc>%5</w:tc></w:tr>"
                               "</w:tbl></w:body></w:document>")
                    .arg(WORD_NS, p("一"), p("二"), p("三"), p("格"))
                    .toUtf8());
        zip.close();
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The volume a file lies on as the system tells it: the drive on Windows, the mount point elsewhere.
QString volume_of(const QString& path) {
#ifdef Q_OS_WIN
    // After conversion to native separators the first two characters are the drive, so c:/temp/x
    // gives "C:". This holds for paths that begin with a drive letter.
    return QDir::toNativeSeparators(path).left(2).toUpper();
#else
    return QStorageInfo(path).rootPath();
#endif
}

}  // namespace

// All tests share one window and one set of files, and Qt Test runs the slots in the order they
// are declared. A test that changes shared state therefore puts it back: the removed file is
// rewritten, the search text cleared, the loader's limits reset. The selection is not reset, so
// each test begins by selecting what it needs.
class TestDetailPanel : public QObject {
    Q_OBJECT
    QTemporaryDir environment;
    QTemporaryDir scratch;
    // Held by pointer because the window may be built only after isolate_environment has run; a
    // plain member would be constructed together with the test class, before initTestCase.
    std::unique_ptr<test::WindowFixture> f;

private Q_SLOTS:
    void initTestCase() {
        test::isolate_environment(environment);
        f = std::make_unique<test::WindowFixture>();
        f->open({{QStringLiteral("汇总.xlsx"), summary_workbook(scratch.path())},
                 {QStringLiteral("报告.docx"), word_document(scratch.path())},
                 {QStringLiteral("假.docx"), "this is plain text, not an archive"},
                 {QStringLiteral("名单.csv"), "name,city\n"},
                 {QStringLiteral("照片.png"), "not really a picture"}});
        // Later tests count on all five files being listed without a search, so a short list stops
        // the run here.
        QCOMPARE(f->shown_names().size(), 5);
    }
    // Destroys the window while both temporary folders still exist, since those go only with the
    // test object.
    void cleanupTestCase() { f.reset(); }

    void one_file_shows_seven_fields_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("structure");
        // The range A1:D10 spans rows 1 to 10 and columns A to D, hence 10 by 4; the single cell
        // A1 counts as 1 by 1.
        QTest::newRow("workbook") << "汇总.xlsx" << "2 个Sheet\n汇总：10行 x 4列\n明细：1行 x 1列";
        QTest::newRow("word") << "报告.docx" << "Word正文：4 段\nWord表格：1 个";
        QTest::newRow("csv") << "名单.csv" << "基础资料文件";
        // The file's bytes are plain text, so this line must appear without the picture being
        // decodable.
        QTest::newRow("image") << "照片.png" << "图片：不做 OCR，仅按文件名和路径检索";
    }
    void one_file_shows_seven_fields() {
        QFETCH(QString, name);
        QFETCH(QString, structure);
        prompts::Recorder prompts;
        f->select_names({name});
        // Path, times and size differ from run to run, so the expected values are taken from the
        // result row's own record instead of being written out.
        const IndexedFile file = f->results().at(f->row_of(name)).file;
        QCOMPARE(f->detail(QStringLiteral("文档名称")), name);
        QCOMPARE(f->detail(QStringLiteral("所在盘符")), volume_of(file.file_path));
        QCOMPARE(f->detail(QStringLiteral("创建时间")), creation_time_text(file.file_path));
        QCOMPARE(f->detail(QStringLiteral("修改时间")), file.modified_at);
        QCOMPARE(f->detail(QStringLiteral("文件大小")), format_size(file.size_bytes));
        QCOMPARE(f->detail(QStringLiteral("上次使用")), QStringLiteral("暂无记录"));
        QCOMPARE(f->detail(QStringLiteral("文档结构")), structure);
        // One file: the list holds it but stays hidden with its buttons.
        QCOMPARE(f->window->detail_panel().file_list()->count(), 1);
        // The item carries the full path under UserRole; the several-files test also checks the
        // directory id under UserRole + 1.
        QCOMPARE(f->window->detail_panel().file_list()->item(0)->data(Qt::UserRole).toString(), file.file_path);
        // isHidden() asks whether the widget itself was hidden, so the answer does not depend on
        // whether its parent window is on screen.
        QVERIFY(f->window->detail_panel().file_list()->isHidden());
        QVERIFY(f->window->detail_panel().file_list_title()->isHidden());
        QVERIFY(f->window->detail_panel().delete_button()->isHidden());
        QVERIFY(prompts.requests.isEmpty());
    }

    void unreadable_document_is_described_not_reported() {
        prompts::Recorder prompts;
        f->select_names({QStringLiteral("假.docx")});
        QVERIFY2(f->detail(QStringLiteral("文档结构")).startsWith(QStringLiteral("结构读取失败：")),
                 qPrintable(f->detail(QStringLiteral("文档结构"))));
        // The prefix alone is not enough: some reason has to follow it.
        QVERIFY(f->detail(QStringLiteral("文档结构")).size() > QStringLiteral("结构读取失败：").size());
        QVERIFY(prompts.requests.isEmpty());  // never a dialog

        // A file gone from disk keeps its catalogue values.
        const QString gone = f->file(QStringLiteral("名单.csv"));
        // The contents are kept so that the file can be written back at the end; later tests
        // select it again and expect the ordinary text for a csv.
        const QByteArray bytes = [&] { QFile file(gone); file.open(QIODevice::ReadOnly); return file.readAll(); }();
        QVERIFY(QFile::remove(gone));
        f->select_names({QStringLiteral("名单.csv")});
        QCOMPARE(f->detail(QStringLiteral("文档结构")), QStringLiteral("文件不存在"));
        QCOMPARE(f->detail(QStringLiteral("创建时间")), QStringLiteral("-"));
        // The creation time is read from disk and falls back to a dash, while the size still comes
        // from the catalogue: the 10 bytes of "name,city\n".
        QCOMPARE(f->detail(QStringLiteral("文件大小")), format_size(bytes.size()));
        test::write_file(gone, bytes);
    }

    void several_files_show_the_summary_and_the_list() {
        const QStringList names = {QStringLiteral("汇总.xlsx"), QStringLiteral("名单.csv"), QStringLiteral("照片.png")};
        f->select_names(names);
        std::int64_t total = 0;
        QStringList in_row_order;
        // Names and total are gathered from the window's selected results, not from the order in
        // which the names were passed in, because the list is expected to follow the table's rows.
        for (const FileSearchResult& result : f->window->_selected_results()) {
            total += result.file.size_bytes;
            in_row_order.append(result.file.file_name);
        }
        QCOMPARE(f->detail(QStringLiteral("文档名称")), QStringLiteral("已选 3 个文件"));
        QCOMPARE(f->detail(QStringLiteral("所在盘符")), volume_of(f->library));  // one volume, named once
        QCOMPARE(f->detail(QStringLiteral("创建时间")), QStringLiteral("多选时不显示"));
        QCOMPARE(f->detail(QStringLiteral("修改时间")), QStringLiteral("多选时不显示"));
        QCOMPARE(f->detail(QStringLiteral("文件大小")), format_size(total));
        QCOMPARE(f->detail(QStringLiteral("上次使用")), QStringLiteral("可在右侧清单中单独选择文件操作，不会取消左侧全选"));
        QCOMPARE(f->detail(QStringLiteral("文档结构")), QStringLiteral("右侧清单支持选择、重命名、复制路径和删除索引"));

        QListWidget* list = f->window->detail_panel().file_list();
        QVERIFY(!list->isHidden() && !f->window->detail_panel().file_list_title()->isHidden());
        QStringList listed;
        for (int i = 0; i < list->count(); ++i) {
            listed.append(list->item(i)->text());
            // The row is looked up by the item's text, which also requires that text to be the
            // plain file name.
            const IndexedFile file = f->results().at(f->row_of(list->item(i)->text())).file;
            QCOMPARE(list->item(i)->toolTip(), file.file_path);
            QCOMPARE(list->item(i)->data(Qt::UserRole + 1).toLongLong(), file.directory_id);
        }
        QCOMPARE(listed, in_row_order);

        // The buttons follow the list's own selection: rename for exactly one file.
        const auto states = [&] {
            // The order is rename, copy path, delete; the expected lists below read in the same
            // order.
            return QList<bool>{f->window->detail_panel().rename_button()->isEnabled(), f->window->detail_panel().copy_path_button()->isEnabled(),
                               f->window->detail_panel().delete_button()->isEnabled()};
        };
        // Three rows are selected in the table, yet nothing is selected in the list, so all three
        // buttons start disabled.
        QCOMPARE(states(), (QList<bool>{false, false, false}));
        list->item(1)->setSelected(true);
        QCOMPARE(states(), (QList<bool>{true, true, true}));
        // Adds to item 1 rather than replacing it, which needs a list that allows several selected
        // items. With two selected, rename goes off and the other two stay on.
        list->item(2)->setSelected(true);
        QCOMPARE(states(), (QList<bool>{false, true, true}));
        // Picking in the list leaves the table's selection alone.
        QCOMPARE(f->window->_selected_results().size(), 3);
    }

    void current_row_stands_in_for_an_empty_selection() {
        f->select_names({QStringLiteral("照片.png")});
        // Ctrl+click on the one selected row deselects it; it stays the current row.
        const int current = f->window->table->currentRow();
        const QString current_name = f->shown_names().at(current);
        QCOMPARE(current_name, QStringLiteral("照片.png"));
        f->select_names({QStringLiteral("名单.csv")});  // the pane shows something else first
        f->select_names({QStringLiteral("照片.png")});
        // Deselecting through the selection model takes the whole row out of the selection without
        // moving the current index, and the checks below confirm both halves.
        f->window->table->selectionModel()->select(f->window->table->model()->index(current, 0),
                                                   QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        QVERIFY(f->window->_selected_results().isEmpty());
        QCOMPARE(f->window->table->currentRow(), current);
        QCOMPARE(f->detail(QStringLiteral("文档名称")), current_name);
        QVERIFY(f->window->detail_panel().file_list()->isHidden());

        // "清空选择" empties the pane although a current row remains.
        f->window->_clear_result_selection();
        for (const QString& key : DETAIL_FIELD_NAMES()) QCOMPARE(f->detail(key), QStringLiteral("-"));
        QCOMPARE(f->window->detail_panel().file_list()->count(), 0);
    }

    void a_search_without_hits_empties_the_pane() {
        f->select_names({QStringLiteral("汇总.xlsx")});
        test::commit_text(f->window->search_edit, QStringLiteral("没有这样的文件"));
        QCOMPARE(f->window->table->rowCount(), 0);
        for (const QString& key : DETAIL_FIELD_NAMES()) QCOMPARE(f->detail(key), QStringLiteral("-"));
        // Clearing the field must bring all five rows back by itself, and the next test needs them
        // to select from.
        f->window->search_edit->clear();
        QCOMPARE(f->window->table->rowCount(), 5);
    }

    void a_large_outline_arrives_after_the_selection() {
        // Every document counts as large here, and the window does not wait for it at all.
        f->select_names({QStringLiteral("名单.csv")});
        outline::DocumentOutlineLoader* loader = f->window->detail_panel().outline_loader();
        QVERIFY(loader);
        loader->set_inline_limit(0);
        loader->set_wait_ms(0);
        const QString outline = QStringLiteral("2 个Sheet\n汇总：10行 x 4列\n明细：1行 x 1列");

        f->select_names({QStringLiteral("汇总.xlsx")});
        const QString at_once = f->detail(QStringLiteral("文档结构"));
        // Either text is right: with no waiting, the read may or may not have finished by the time
        // the field is looked at.
        QVERIFY2(at_once == DETAIL_STRUCTURE_LOADING || at_once == outline, qPrintable(at_once));
        QCOMPARE(f->detail(QStringLiteral("文档名称")), QStringLiteral("汇总.xlsx"));  // the rest at once
        // Keeps running the event loop until the outline appears or the macro's timeout ends the
        // test.
        QTRY_COMPARE(f->detail(QStringLiteral("文档结构")), outline);

        // A newer selection wins over a read still under way.
        f->select_names({QStringLiteral("报告.docx")});
        f->select_names({QStringLiteral("名单.csv")});
        // Waiting and then processing events gives a late outline of the Word document its chance
        // to reach the pane. Without both steps the check could pass merely because the older
        // result had not arrived yet.
        loader->wait();
        QCoreApplication::processEvents();
        QCOMPARE(f->detail(QStringLiteral("文档结构")), QStringLiteral("基础资料文件"));
        // The same race with a multi-file selection as the newer one: the workbook's outline must
        // not overwrite the hint about the list.
        f->select_names({QStringLiteral("汇总.xlsx")});
        f->select_names({QStringLiteral("汇总.xlsx"), QStringLiteral("报告.docx")});
        loader->wait();
        QCoreApplication::processEvents();
        QCOMPARE(f->detail(QStringLiteral("文档结构")), QStringLiteral("右侧清单支持选择、重命名、复制路径和删除索引"));

        loader->set_inline_limit(outline::DocumentOutlineLoader::DEFAULT_INLINE_LIMIT);
        loader->set_wait_ms(outline::DocumentOutlineLoader::DEFAULT_WAIT_MS);
    }
};

// Widgets need a QApplication, which this macro creates before the test object.
QTEST_MAIN(TestDetailPanel)
#include "test_detail_panel.moc"
