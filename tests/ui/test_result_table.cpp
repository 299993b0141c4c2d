/*
 * Checks the result table from its cell data to its painted pixels: shortened folder paths, the
 * model's data and signals, column widths, drag data and the colour of highlighted rows. Tests of
 * the widths and of the empty text use the Table helper, which shows a real window and passes
 * header resizes on to the table's balancing slot. Other tests need no window and ask the model or
 * the widget directly. Where the outcome depends on layout or painting, the window must be
 * exposed, and later resizes processed, before anything is measured.
 */
#include "app/ui/results/path_elision.h"
#include "app/ui/results/result_table_item_delegate.h"
#include "app/ui/results/result_table_model.h"
#include "app/ui/results/result_table_widget.h"
#include "support/test_support.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

using namespace veskar;
using namespace veskar::ui;

namespace {

// The extension is passed in and not taken from the path. QFileInfo only splits the text here, so
// the file need not exist unless a test is about files on disk.
FileSearchResult hit_for(const QString& path, const QString& ext = QStringLiteral(".txt"), std::int64_t size = 1536) {
    FileSearchResult result;
    result.file.file_path = path;
    result.file.file_name = QFileInfo(path).fileName();
    result.file.file_ext = ext;
    result.file.size_bytes = size;
    result.file.modified_at = QStringLiteral("2024-05-06 07:08:09");
    return result;
}

// A table built the way the window builds it: policy, initial widths, policy again, and the
// header's border moves routed through the balancing rules.
struct Table {
    // Declared before the window so that it is destroyed after it, and with it after the table
    // that was built with this cache.
    FileIconCache icons;
    QWidget window;
    ResultTableWidget* table;

    explicit Table(int width) {
        auto* layout = new QVBoxLayout(&window);
        // Without margins the table spans the whole window, so the window's width decides how much
        // room the columns have.
        layout->setContentsMargins(0, 0, 0, 0);
        table = new ResultTableWidget(icons, &window);
        layout->addWidget(table);
        table->apply_column_resize_policy();
        const int widths[] = {300, 80, 150, 90, 360};
        for (int column = 0; column < 5; ++column) table->setColumnWidth(column, widths[column]);
        table->apply_column_resize_policy();
        // Connected only after the initial widths are set; otherwise setting one column would
        // already move width to or from its neighbours.
        QObject::connect(table->horizontalHeader(), &QHeaderView::sectionResized, table,
                         &ResultTableWidget::on_section_resized);
        window.resize(width, 400);
        window.show();
        // The viewport has its real width only once the window is laid out and shown, and the
        // tests compare against that width.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QList<int> widths() const {
        QList<int> list;
        for (int column = 0; column < 5; ++column) list.append(table->columnWidth(column));
        return list;
    }
    // Equals the viewport's width when the columns fill it exactly, and exceeds it when the table
    // has to scroll.
    int total() const {
        int sum = 0;
        for (int width : widths()) sum += width;
        return sum;
    }
};

}  // namespace

class TestResultTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void long_folders_keep_their_end_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("room");  // a text as wide as the cell's room
        QTest::addColumn<QString>("shown");
        const QString path = QStringLiteral("/home/张三/资料/项目资料/2024");
        QTest::newRow("fits") << path << path << path;
        QTest::newRow("whole folders from the end") << path << QStringLiteral("…/项目资料/2024") << QStringLiteral("…/项目资料/2024");
        // The room is one character short of the previous row's, and the whole folder 项目资料 goes:
        // folders are dropped entire, not cut, as long as the last one fits.
        QTest::newRow("one less") << path << QStringLiteral("…/项目资料/20") << QStringLiteral("…/2024");
        QTest::newRow("not even the last") << QStringLiteral("/资料/非常非常长的文件夹名称") << QStringLiteral("…非常长")
                                           << QStringLiteral("…的文件夹名称");
        // The separator is taken from the path itself, so a Windows path is shortened with
        // backslashes on any platform.
        QTest::newRow("windows") << QStringLiteral("D:\\客户\\合同\\2024") << QStringLiteral("…\\合同\\2024")
                                 << QStringLiteral("…\\合同\\2024");
    }
    void long_folders_keep_their_end() {
        QFETCH(QString, path);
        QFETCH(QString, room);
        QFETCH(QString, shown);
        const QFontMetrics metrics(QApplication::font());
        const int width = metrics.horizontalAdvance(room);
        const QString elided = elide_path_keeping_end(path, metrics, width);
        // This bound holds for every data row, including the one whose exact text depends on the
        // font.
        QVERIFY(metrics.horizontalAdvance(elided) <= width);
        if (QTest::currentDataTag() == QByteArray("not even the last")) {
            // Cut at its start, by the font: only the shape is certain.
            QVERIFY2(elided.startsWith(QChar(0x2026)) && elided.endsWith(QStringLiteral("名称")), qPrintable(elided));
            return;
        }
        QCOMPARE(elided, shown);
    }

    void cells_carry_texts_icon_colour_and_path() {
        FileIconCache icons;
        ResultTableWidget table(icons);
        table.set_results({hit_for("/data/报告/年度.XLSX", ".xlsx", 1048576)});
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(table.columnCount(), 5);
        // 1048576 bytes are 1024 times 1024, hence 1.0 MB. The last column shows the folder
        // without the file name, with the separators of the platform the test runs on.
        const QStringList texts = {"年度.XLSX", "Excel", "2024-05-06 07:08:09", "1.0 MB",
                                   QDir::toNativeSeparators(QStringLiteral("/data/报告"))};
        for (int column = 0; column < 5; ++column) {
            const QModelIndex index = table.model()->index(0, column);
            QCOMPARE(index.data().toString(), texts.at(column));
            // Each cell of the row carries the full path, so the file can be found from whichever
            // column was hit.
            QCOMPARE(index.data(Qt::UserRole).toString(), QStringLiteral("/data/报告/年度.XLSX"));
            QCOMPARE(index.data(Qt::ForegroundRole).value<QBrush>().color().name(), QStringLiteral("#1d1d1f"));
            // Only the name column has an icon; in the others the decoration must be null.
            QCOMPARE(index.data(Qt::DecorationRole).isNull(), column != 0);
            QVERIFY(!(index.flags() & Qt::ItemIsEditable));
        }
        QCOMPARE(table.model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("所在目录"));
        QCOMPARE(table.path_at(0), QStringLiteral("/data/报告/年度.XLSX"));
        // A row past the end gives an empty string, so callers can ask without checking the range
        // first.
        QCOMPARE(table.path_at(1), QString());
    }

    // The model keeps Qt's rules for item models (Qt's own checker, failing the test on a breach)
    // through fills, refills and emptying, with the roles a view asks for.
    void model_keeps_the_item_model_rules() {
        FileIconCache icons;
        ResultTableModel model(icons);
        // Attached before the first fill so that it sees the signals of each later change. It is
        // declared after the model and therefore destroyed before it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.set_results(QList<FileSearchResult>{hit_for("/data/a.txt"), hit_for("/data/b.pdf", ".pdf"),
                                                  hit_for("/data/c.docx", ".docx")});
        QCOMPARE(model.rowCount(), 3);
        model.set_results(SearchResultList());
        QCOMPARE(model.rowCount(), 0);
        model.set_results(QList<FileSearchResult>{hit_for("/data/报告/年度.XLSX", ".xlsx")});
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0, ColumnName).data(Qt::UserRole).toString(), QStringLiteral("/data/报告/年度.XLSX"));
    }

    // An empty table says so in its middle; a table with rows paints no such text.
    void an_empty_table_says_nothing_was_found() {
        Table t(800);
        // Counts the pixels that differ from the background in the middle of the viewport, in half
        // its width and a third of its height. The background is sampled near the bottom left
        // corner, where neither the centred text nor the few rows used here reach.
        const auto painted_in_middle = [&] {
            const QImage image = t.table->viewport()->grab().toImage();
            const QColor background = image.pixelColor(2, image.height() - 3);
            int differing = 0;
            for (int y = image.height() / 3; y < image.height() * 2 / 3; ++y)
                for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
                    if (image.pixelColor(x, y) != background) ++differing;
            return differing;
        };
        QCOMPARE(painted_in_middle(), 0);  // no text set: blank
        t.table->set_empty_text(QStringLiteral("没有找到匹配的文件"));
        // Glyphs depend on the font, so the test asks only for clearly more than a few changed
        // pixels; the blank cases must give exactly 0.
        QVERIFY(painted_in_middle() > 20);
        t.table->set_results({hit_for(QStringLiteral("/data/a.txt"))});
        QCOMPARE(t.table->rowCount(), 1);
        QCOMPARE(painted_in_middle(), 0);
    }

    void last_column_fills_the_viewport() {
        Table t(1000);
        const int viewport = t.table->viewport()->width();
        // The header's 96-pixel minimum raises "类型" and "大小" from their nominal 80 and 90.
        QCOMPARE(t.widths().mid(0, 4), QList<int>({300, 96, 150, 96}));
        QCOMPARE(t.total(), viewport);

        // Narrowing takes width from the last column only, down to 96; then the table scrolls.
        t.window.resize(800, 400);
        // The resize reaches the columns through the event loop, so the check is repeated until it
        // holds. The first four columns take 300 + 96 + 150 + 96 = 642, and the last gets what is
        // left of the viewport.
        QTRY_COMPARE(t.total(), t.table->viewport()->width());
        QCOMPARE(t.widths().mid(0, 4), QList<int>({300, 96, 150, 96}));
        t.window.resize(500, 400);
        // The first four columns alone need 642, more than a window of 500 offers, so the last one
        // stops at its minimum.
        QTRY_COMPARE(t.table->columnWidth(4), 96);
        QCOMPARE(t.widths().mid(0, 4), QList<int>({300, 96, 150, 96}));
    }

    void borders_trade_width_between_neighbours() {
        Table t(1000);
        const int total = t.total();
        QHeaderView* header = t.table->horizontalHeader();

        // resizeSection emits the same signal as a drag with the mouse. The slot runs within the
        // call, so the widths can be read straight after it. The 20 pixels taken here go to the
        // right neighbour: 96 becomes 116.
        header->resizeSection(2, 130);  // "修改时间" border dragged 20 to the left
        QCOMPARE(t.widths().mid(0, 4), QList<int>({300, 96, 130, 116}));
        QCOMPARE(t.total(), total);

        // "类型" has nothing above 96 to give: "文件名" cannot grow.
        header->resizeSection(0, 320);
        QCOMPARE(t.table->columnWidth(0), 300);
        QCOMPARE(t.table->columnWidth(1), 96);

        // Widening "大小" takes from "所在目录", which then reaches the right edge again.
        header->resizeSection(3, 150);
        // The column stood at 116 after the first move, so the last column gives up the missing
        // 34.
        QCOMPARE(t.table->columnWidth(3), 150);
        QCOMPARE(t.total(), t.table->viewport()->width());

        // The last column's own edge snaps back to the fill width.
        const int fill = t.table->columnWidth(4);
        // Neither a wider nor a narrower request for the last column may stick, since its width
        // follows from the others.
        header->resizeSection(4, fill + 200);
        QCOMPARE(t.table->columnWidth(4), fill);
        header->resizeSection(4, 50);
        QCOMPARE(t.table->columnWidth(4), fill);
    }

    void neighbour_keeps_the_minimum() {
        Table t(1000);
        QHeaderView* header = t.table->horizontalHeader();
        // "修改时间" widened by 100: "大小" at its minimum can give nothing.
        header->resizeSection(2, 250);
        QCOMPARE(t.table->columnWidth(2), 150);
        QCOMPARE(t.table->columnWidth(3), 96);
        // Now "大小" can give 54 above the minimum, no more.
        header->resizeSection(3, 150);
        header->resizeSection(2, 250);
        // The request was for 100 more, but the neighbour had only 150 - 96 = 54 to give, so the
        // column stops at 204.
        QCOMPARE(t.table->columnWidth(2), 150 + 54);
        QCOMPARE(t.table->columnWidth(3), 96);
        QVERIFY(t.table->columnWidth(4) >= 96);
    }

    void dragged_rows_carry_existing_files_only() {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.docx"), b = dir.filePath("b.pdf"), gone = dir.filePath("gone.txt");
        test::write_file(a, "a");
        test::write_file(b, "b");
        test::write_file(gone, "c");
        FileIconCache icons;
        ResultTableWidget table(icons);
        table.set_results({hit_for(a), hit_for(gone), hit_for(b), hit_for(dir.filePath("other.txt"))});
        // Deleted after the table was filled, so the row is still there and only a check made when
        // the drag data is built can leave the file out.
        QFile::remove(gone);

        QModelIndexList indexes;
        for (int row : {2, 1, 0})  // cells of three rows, out of order, several per row
            for (int column = 0; column < 5; ++column) indexes.append(table.model()->index(row, column));
        std::unique_ptr<QMimeData> mime(table.mimeData(indexes));
        // One URL for each file despite five cells per row, and in row order although the indexes
        // came in reverse.
        QCOMPARE(mime->urls(), QList<QUrl>({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
        QCOMPARE(mime->text(), a + "\n" + b);
        // Qt's default drag data for item models would carry this format; its absence shows that
        // only files and text are offered.
        QVERIFY(!mime->hasFormat("application/x-qabstractitemmodeldatalist"));

        // Only vanished files: empty drag data.
        std::unique_ptr<QMimeData> empty(table.mimeData({table.model()->index(1, 0), table.model()->index(3, 2)}));
        QVERIFY(empty->formats().isEmpty());
    }

    void highlighted_rows_stay_teal_without_focus() {
        FileIconCache icons;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* edit = new QLineEdit(&window);
        auto* table = new ResultTableWidget(icons, &window);
        auto* delegate = new ResultTableItemDelegate(table);
        // A view does not take ownership of its delegate, so the delegate was given the table as
        // its parent.
        table->setItemDelegate(delegate);
        layout->addWidget(edit);
        layout->addWidget(table);
        table->set_results({hit_for("/x/a.txt"), hit_for("/x/b.txt"), hit_for("/x/c.txt")});
        window.resize(700, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // With focus in the edit field the table would normally paint its selection in the
        // inactive colours, which is the case under test.
        edit->setFocus();
        table->selectRow(1);
        // The delegate keeps its own set of rows, so it has to be told separately from the table's
        // selection.
        delegate->set_highlighted_rows({1});
        QApplication::processEvents();

        const QImage image = table->viewport()->grab().toImage();
        const QRect cell = table->visualRect(table->model()->index(1, 3));
        const QRect plain = table->visualRect(table->model()->index(2, 3));
        // Sampled just inside the cell's right edge. Row 2, which is not highlighted, must differ
        // at the same place, or a table painted wholly in this colour would pass.
        QCOMPARE(image.pixelColor(cell.right() - 4, cell.center().y()), RESULT_HIGHLIGHT_COLOR);
        QVERIFY(image.pixelColor(plain.right() - 4, plain.center().y()) != RESULT_HIGHLIGHT_COLOR);

        QStyleOptionViewItem option;
        const QStyleOptionViewItem highlighted = ResultTableItemDelegate::highlighted_option(option);
        QVERIFY(highlighted.state & QStyle::State_Selected);
        // Styles choose the palette group by whether the window is active, so both groups must
        // hold the highlight colours.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            QCOMPARE(highlighted.palette.color(group, QPalette::Highlight), RESULT_HIGHLIGHT_COLOR);
            QCOMPARE(highlighted.palette.color(group, QPalette::HighlightedText), RESULT_HIGHLIGHT_TEXT_COLOR);
        }
    }
};

QTEST_MAIN(TestResultTable)
#include "test_result_table.moc"
