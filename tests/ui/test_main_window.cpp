/*
 * Builds one main window over a small catalogue of real files and checks its frame, widgets,
 * texts, first search, shortcuts, notice dialog, focus order and accessible names. The slots run
 * in the order they are declared and share that single window, so selection, keyword, status text
 * and visibility carry over from one to the next. The early checks rely on the state the
 * constructor leaves: a finished first search with its first row selected, and a window that is
 * built but not shown. Later slots change that state and put back what the following ones need,
 * such as an empty keyword or the "全部" filter. Wherever an action could ask something, a prompt
 * recorder is in place first, so that no dialog waits for a person.
 */
#include "app/services/auth_service.h"
#include "app/services/indexing_service.h"
#include "app/ui/basket/basket_pane.h"
#include "app/ui/library/library_panel.h"
#include "app/ui/results/type_filter_bar.h"
#include "app/ui/details/detail_panel.h"
#include "app/ui/dialogs/prompts.h"
#include "ui/window_test_support.h"
#include "app/ui/results/result_table_item_delegate.h"
#include "app/ui/results/result_table_widget.h"
#include "support/test_support.h"
#include "ui/ui_test_support.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>

using namespace veskar;
using namespace veskar::ui;

// The fixture is made once for the whole class, not once per test. A new test that changes the
// keyword, the filter or the visibility must restore it, or stand after the tests that depend on
// it.
class TestMainWindow : public QObject {
    Q_OBJECT
    QTemporaryDir environment;
    // Holds the application whose services the window is given. It is declared before the window,
    // so that even without cleanupTestCase the window is destroyed first.
    std::unique_ptr<test::TempCatalogue> catalogue;
    // The indexed folder. Its name is not ASCII, so each path in these tests also exercises
    // Unicode file names.
    QString library;
    // Null until initTestCase has run to its end, since a failed check there returns before the
    // window is made.
    std::unique_ptr<MainWindow> window;

    // Reads the texts in the order given, so one comparison covers both the wording and the order
    // of a list of buttons.
    QStringList texts_of(const QList<QPushButton*>& buttons) {
        QStringList out;
        for (const QPushButton* button : buttons) out << button->text();
        return out;
    }

    QPushButton* button_with_text(const QString& text) {
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->text() == text) return button;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        // Comes before anything that reads settings or makes files, so that the test starts from
        // its own environment and not from that of the user running it.
        test::isolate_environment(environment);
        test::clear_settings();
        catalogue = std::make_unique<test::TempCatalogue>();
        library = catalogue->dir.filePath(QStringLiteral("资料"));
        // The keyword "季度" occurs in both the name and the content of this file and in none of the
        // others, which lets the keyword test expect exactly one row.
        test::write_file(library + QStringLiteral("/季度报告.txt"), QStringLiteral("季度销售汇总").toUtf8());
        test::write_file(library + QStringLiteral("/客户/notes.txt"), "meeting notes");
        test::write_file(library + QStringLiteral("/data.json"), "{}");
        test::write_file(library + QStringLiteral("/skip.exe"), "MZ");
        // Four files are written but three are counted, because the .exe is not a supported type.
        // The file in the subfolder is among the three, so indexing has to descend into folders.
        QCOMPARE(catalogue->app->indexing_service->index_directory(library), 3);

        // The files are indexed before the window is constructed. The first search happens during
        // construction, and the later checks for three rows rest on its finding the files already
        // there.
        Application& app = *catalogue->app;
        const User admin = *app.auth_service->initial_setup_user();
        window = std::make_unique<MainWindow>(admin, *app.auth_service, *app.indexing_service,
                                              *app.recent_activity_service, *app.file_action_service);
    }
    void cleanupTestCase() {
        // The window goes first because it was constructed with the services of the catalogue's
        // application; the other order would leave it with services that no longer exist.
        window.reset();
        catalogue.reset();
    }

    void window_frame() {
        QCOMPARE(window->windowTitle(), QStringLiteral("Veskar资料管家 V1.0.1"));
        QCOMPARE(window->size(), QSize(1320, 840));
        QCOMPARE(window->minimumSize(), QSize(1120, 740));
        QVERIFY(window->acceptDrops());
        QCOMPARE(window->centralWidget()->objectName(), QStringLiteral("appRoot"));
        // This holds just because no earlier slot shows the window. The tests that need real key
        // presses show it later, so this slot must stay ahead of them.
        QVERIFY(!window->isVisible());  // built, not shown
    }

    void object_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        // The names are what the style sheet and findChild go by, and the counts are exact. A
        // second widget given a unique name fails here just as a missing one does; "sectionTitle",
        // for instance, must be found three times in the whole tree.
        const std::pair<const char*, int> names[] = {
            {"heroHeader", 1},     {"brandLogo", 1},          {"appTitle", 1},         {"appSubtitle", 1},
            {"headerLockButton", 1}, {"makerBadge", 1},       {"panel", 3},            {"filterButton", 2},
            {"workspaceSplitter", 1}, {"directoryList", 1},   {"contentFrame", 1},     {"resultSplitter", 1},
            {"dropHint", 1},       {"selectionBar", 1},       {"sectionTitle", 3},     {"selectionSummary", 1},
            {"actionsScroll", 1},  {"cornerSelectAllButton", 1}, {"basketPanel", 1},   {"basketSummary", 1},
            {"basketFileList", 1}, {"sidePanel", 1},          {"sideScroll", 1},       {"detailName", 8},
            {"detailValue", 7},    {"detailFileList", 1},     {"tipText", 1},          {"statusText", 1},
            {"dangerButton", 2},   {"primaryButton", 4},
        };
        for (const auto& [name, count] : names) QTest::newRow(name) << QString::fromLatin1(name) << count;
    }
    void object_names() {
        QFETCH(QString, name);
        QFETCH(int, count);
        // The search goes through all descendants, visible or not, so hidden buttons count too.
        // Adding a widget under one of these names means changing its number in the table above.
        QCOMPARE(window->findChildren<QWidget*>(name).size(), count);
    }

    void header() {
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("appTitle"))->text(), QStringLiteral("Veskar资料管家"));
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("appSubtitle"))->text(),
                 QStringLiteral("快速整理、搜索和管理你的文件、素材与项目资料"));
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("makerBadge"))->text(),
                 QStringLiteral("本地优先 · 多格式资料库"));
        QCOMPARE(window->brand_logo->size(), QSize(76, 76));
        // The path may be written with backslashes on Windows, so it is brought to forward slashes
        // before its end is compared.
        QVERIFY(QDir::fromNativeSeparators(LOGO_PATH()).endsWith(QStringLiteral("/assets/veskar_logo.png")));
        // The logo shows when the asset is beside the program, and is left empty otherwise.
        QCOMPARE(!window->brand_logo->pixmap().isNull(), QFile::exists(LOGO_PATH()));
        QCOMPARE(window->header_lock_button->text(), QStringLiteral("立即锁定"));
        QCOMPARE(window->header_lock_button->iconSize(), QSize(18, 18));
        QCOMPARE(window->header_lock_button->toolTip(),
                 QStringLiteral("离开电脑前点击，软件会立即锁定，需要输入密码才能继续使用"));
    }

    void lock_icon_is_painted() {
        // The icon is drawn by code, so single pixels are sampled at a fixed size. The coordinates
        // hold for 22 by 22 pixels and nothing else, which is why the image size is checked first.
        const QImage image = window->_build_lock_icon().pixmap(22, 22).toImage();
        QCOMPARE(image.size(), QSize(22, 22));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);               // transparent background
        QCOMPARE(image.pixelColor(8, 12), QColor(Qt::white));      // body
        const QColor keyhole = image.pixelColor(10, 14);
        // Tests the hue and not an exact colour: green and blue must both exceed red. A change of
        // shade passes, while a white or grey keyhole, with three equal channels, fails.
        QVERIFY2(keyhole.green() > keyhole.red() && keyhole.blue() > keyhole.red(), qPrintable(keyhole.name()));
        // A threshold is used here instead of full opacity, so a pixel slightly softened by
        // smoothing at the edge of the stroke is still accepted.
        QVERIFY(image.pixelColor(11, 3).alpha() > 200);            // top of the shackle
        QCOMPARE(image.pixelColor(11, 8).alpha(), 0);              // inside the shackle
    }

    void filter_and_library_bars() {
        // The seven initial type chips are shown, which the button's star says.
        QCOMPARE(window->type_filter_bar().more_button()->text(), QStringLiteral("更多格式*"));
        QCOMPARE(window->type_filter_bar().active_filter(), QStringLiteral("全部"));
        QStringList sorts;
        // The entries are collected in index order, so the comparison fixes their order in the
        // menu as well as their wording.
        for (int i = 0; i < window->type_filter_bar().sort_combo()->count(); ++i) sorts << window->type_filter_bar().sort_combo()->itemText(i);
        QCOMPARE(sorts, (QStringList{QStringLiteral("最近修改"), QStringLiteral("文件名称"), QStringLiteral("文件类型"),
                                     QStringLiteral("文件大小"), QStringLiteral("上次打开")}));
        // The least height shows one folder line, so that the result rows get the height.
        QCOMPARE(window->library_panel().list()->minimumHeight(), 52);
        QCOMPARE(window->library_panel().minimumHeight(), 70);
        QCOMPARE(window->library_panel().list()->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(texts_of({window->library_panel().add_directory_button(), window->library_panel().add_files_button(), window->library_panel().remove_button()}),
                 (QStringList{QStringLiteral("添加资料文件夹"), QStringLiteral("添加文件"), QStringLiteral("移除资料库")}));
        QCOMPARE(window->library_panel().add_directory_button()->objectName(), QStringLiteral("primaryButton"));
    }

    void splitters() {
        QSplitter* workspace = window->workspace_splitter;
        QCOMPARE(workspace->objectName(), QStringLiteral("workspaceSplitter"));
        QCOMPARE(workspace->orientation(), Qt::Vertical);
        // With the sheet's 3-pixel margins and 2-pixel rules the handle is 12 pixels high.
        QCOMPARE(workspace->handleWidth(), 2);
        // With collapsing off, dragging a handle stops at the minimum size of a pane and can't
        // make it vanish.
        QVERIFY(!workspace->childrenCollapsible());
        // The cast gives both sides the same pointer type, which the comparison needs; widget()
        // returns a plain QWidget pointer.
        QCOMPARE(workspace->widget(0), static_cast<QWidget*>(&window->library_panel()));
        QCOMPARE(workspace->toolTip(), QStringLiteral("拖动分隔线可调整下方结果区域高度"));
        QSplitter* results = window->result_splitter;
        QCOMPARE(results->orientation(), Qt::Horizontal);
        QCOMPARE(results->handleWidth(), 10);
        QVERIFY(!results->childrenCollapsible());
        // The two checks after this one address panes by position, so the order is part of what is
        // tested: results at 0, basket at 1, details at 2.
        QCOMPARE(results->count(), 3);
        QCOMPARE(results->widget(1)->objectName(), QStringLiteral("basketPanel"));
        QCOMPARE(results->widget(2)->objectName(), QStringLiteral("sidePanel"));
        QCOMPARE(results->toolTip(), QStringLiteral("拖动分隔线可调整结果列表、投篮栏和详情栏宽度"));
    }

    void result_column() {
        QCOMPARE(window->drop_hint->text(), QStringLiteral("拖入文件或文件夹即可加入资料库"));
        // The first search selected its first row.
        QCOMPARE(window->selection_summary_label->text(), QStringLiteral("已选 1 项。可重命名原文件、复制或删除索引。"));
        const QList<QPushButton*> strip = {window->select_all_button, window->clear_selection_button,
                                           window->rename_file_button, window->copy_file_button,
                                           window->copy_path_button,  window->delete_selected_button};
        QCOMPARE(texts_of(strip), (QStringList{QStringLiteral("全选当前结果"), QStringLiteral("清空选择"),
                                               QStringLiteral("重命名原文件"), QStringLiteral("复制文件"),
                                               QStringLiteral("复制完整路径"), QStringLiteral("删除选中项")}));
        for (QPushButton* button : strip) {
            // The two conditions work together. Short captions still get a button of 112 pixels,
            // and a caption that needs more raises the minimum to its size hint, so that no text
            // is cut off when the strip is squeezed.
            QVERIFY(button->minimumWidth() >= 112);
            QVERIFY(button->minimumWidth() >= button->sizeHint().width());
        }
        QCOMPARE(window->delete_selected_button->objectName(), QStringLiteral("dangerButton"));
        auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("actionsScroll"));
        // As tall as the buttons, plus the scroll bar while it shows (measured on the shown window
        // in test_window_layout).
        const int buttons = scroll->widget()->sizeHint().height();
        QVERIFY(scroll->height() == buttons || scroll->height() == buttons + scroll->horizontalScrollBar()->sizeHint().height());
        // The strip scrolls sideways alone. A vertical bar would take width from the buttons, and
        // the height checked above already fits them.
        QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    void table_frame() {
        ResultTableWidget* table = window->table;
        QCOMPARE(table->columnCount(), 5);
        QStringList headers;
        for (int i = 0; i < 5; ++i) headers << table->model()->headerData(i, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{QStringLiteral("文件名"), QStringLiteral("类型"), QStringLiteral("修改时间"),
                                       QStringLiteral("大小"), QStringLiteral("所在目录")}));
        QCOMPARE(table->itemDelegate(), window->table_delegate);
        // setItemDelegate does not take ownership of a delegate, so being a child of the table is
        // what keeps this one alive as long as the table and destroys it along with it.
        QCOMPARE(window->table_delegate->parent(), table);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(table->dragEnabled());
        // Copy as the default keeps a drag of result rows from being treated as a move of the
        // files they stand for.
        QCOMPARE(table->defaultDropAction(), Qt::CopyAction);
        QVERIFY(table->alternatingRowColors());
        QCOMPARE(table->iconSize(), QSize(24, 24));
        // Both are checked because mouse events over the rows reach the viewport, while the table
        // is the object that handles them. Without tracking, moves arrive just while a button is
        // held down.
        QVERIFY(table->hasMouseTracking() && table->viewport()->hasMouseTracking());
        QCOMPARE(table->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(table->verticalHeader()->defaultSectionSize(), 40);
        QCOMPARE(table->horizontalHeader()->toolTip(), QStringLiteral("拖动列边界可调整列宽"));
        // Qt does not size a section below the header's minimum (96), so 80 and 90 come out as 96.
        const int minimum = table->horizontalHeader()->minimumSectionSize();
        QCOMPARE(minimum, 96);
        const int widths[] = {300, 80, 150, 90};
        // Columns 0 and 2 keep their 300 and 150, which are above the minimum. The fifth column is
        // left out, as no fixed width is expected of it.
        for (int i = 0; i < 4; ++i) QCOMPARE(table->columnWidth(i), std::max(widths[i], minimum));

        QPushButton* corner = window->table_select_all_corner;
        // The button is a child of the table and not part of a layout, so its size is checked
        // separately below.
        QCOMPARE(corner->parent(), table);
        QCOMPARE(corner->text(), QStringLiteral("全选"));
        QCOMPARE(corner->toolTip(), QStringLiteral("全选当前结果"));
        // Refusing focus means that a click here leaves the keyboard focus where it was, and that
        // Tab does not stop at it.
        QCOMPARE(corner->focusPolicy(), Qt::NoFocus);
        QCOMPARE(corner->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(corner->width() >= 56 && corner->height() >= 34);
    }

    void basket_and_detail_panes() {
        QCOMPARE(window->basket_pane().minimumWidth(), 200);
        // The detail pane is as wide as its row of three buttons needs, at least 200.
        QVERIFY(window->result_splitter->widget(2)->minimumSizeHint().width() >= 200);
        // The first text is replaced when the result area shows the (empty) basket.
        QCOMPARE(window->basket_pane().summary_label()->text(), test::EMPTY_BASKET_SUMMARY);
        QTreeWidget* tree = window->basket_pane().tree();
        QVERIFY(tree->isHeaderHidden() && tree->acceptDrops());
        // Files can be dropped into the basket, but its entries can't be dragged out of it.
        QCOMPARE(tree->dragDropMode(), QAbstractItemView::DropOnly);
        QCOMPARE(tree->indentation(), 18);
        // The style sheet's minimum (78 plus padding and border) matches the built-in 96.
        QCOMPARE(tree->minimumHeight(), 96);
        QCOMPARE(texts_of({window->basket_pane().export_button(), window->basket_pane().remove_button(), window->basket_pane().clear_button()}),
                 (QStringList{QStringLiteral("新建文件夹"), QStringLiteral("移除"), QStringLiteral("清空")}));
        QCOMPARE(window->basket_pane().export_button()->objectName(), QStringLiteral("primaryButton"));

        // One label fewer than the eight "detailName" widgets counted in object_names, which lists
        // seven "detailValue" widgets as well.
        QCOMPARE(window->detail_panel().value_labels().size(), 7);
        // The first search selected its first row, which the pane describes.
        QCOMPARE(window->detail_panel().value_label(QStringLiteral("文档名称"))->text(), window->current_results().first().file.file_name);
        // isHidden is used and not isVisible, because the window itself has not been shown and
        // isVisible would be false for every child. isHidden is true for a child that was hidden
        // explicitly. The list names its element type since the widgets are of different classes.
        for (QWidget* hidden : std::initializer_list<QWidget*>{window->detail_panel().file_list_title(), window->detail_panel().file_list(),
                                                               window->detail_panel().rename_button(), window->detail_panel().copy_path_button(),
                                                               window->detail_panel().delete_button()})
            QVERIFY(hidden->isHidden());
        QCOMPARE(window->detail_panel().delete_button()->objectName(), QStringLiteral("dangerButton"));
    }

    void action_bar() {
        QStringList expected = {QStringLiteral("打开文件"), QStringLiteral("打开所在目录"), QStringLiteral("另存为"),
                                QStringLiteral("新建Excel表"), QStringLiteral("新建Word文档"), QStringLiteral("新建文本文档")};
        QCOMPARE(texts_of({window->open_file_button, window->open_directory_button, window->save_as_button,
                           window->new_excel_button, window->new_word_button, window->new_text_button}),
                 expected);
        QCOMPARE(window->search_edit->placeholderText(), QStringLiteral("搜索文件名、内容、项目、客户或备注"));
        QCOMPARE(window->search_button->text(), QStringLiteral("搜索"));
        QCOMPARE(window->status_label->objectName(), QStringLiteral("statusText"));
    }

    void first_search_filled_the_table_and_the_library() {
        // Three supported files catalogued; the executable is not.
        QCOMPARE(window->table->rowCount(), 3);
        // The table and current_results must agree row by row, as the loop below checks: row n of
        // the table shows the file at index n of the results.
        QCOMPARE(window->current_results().size(), 3);
        QCOMPARE(window->status_label->text(), QStringLiteral("找到 3 个文件"));
        for (int row = 0; row < 3; ++row) {
            const QString path = window->current_results().at(row).file.file_path;
            QCOMPARE(window->table->model()->index(row, 0).data().toString(), window->current_results().at(row).file.file_name);
            // Every cell of a row carries the full path under UserRole, so code that has an index
            // in any column can find the file without first going to column 0.
            for (int column = 0; column < 5; ++column)
                QCOMPARE(window->table->model()->index(row, column).data(Qt::UserRole).toString(), path);
        }
        QCOMPARE(window->table->selectionModel()->selectedRows().size(), 1);
        // Exactly one row is selected, and it is the first. The detail pane and the selection
        // summary checked earlier describe this same row.
        QCOMPARE(window->table->selectionModel()->selectedRows().first().row(), 0);

        QCOMPARE(window->library_panel().list()->count(), 1);
        const ManagedDirectory directory = catalogue->app->indexing_service->list_directories().first();
        const QListWidgetItem* item = window->library_panel().list()->item(0);
        // The text is built from the id, the path and the file count. The id and the path are also
        // stored apart, in UserRole and UserRole + 1, so nothing has to parse them back out of the
        // text.
        QCOMPARE(item->text(), QStringLiteral("%1 | %2 | 3 个文件").arg(directory.id).arg(directory.path));
        QCOMPARE(item->data(Qt::UserRole).toLongLong(), directory.id);
        QCOMPARE(item->data(Qt::UserRole + 1).toString(), directory.path);
    }

    void typing_a_keyword_searches_on_every_change() {
        window->search_edit->setFocus();
        // No button is pressed and nothing is awaited before the row count is read, so the search
        // has to be complete by the time the text change returns. Delaying it with a timer would
        // break this test.
        test::commit_text(window->search_edit, QStringLiteral("季度"));
        QCOMPARE(window->search_edit->text(), QStringLiteral("季度"));
        QCOMPARE(window->table->rowCount(), 1);
        QCOMPARE(window->status_label->text(), QStringLiteral("找到 1 个文件"));
        QCOMPARE(window->table->model()->index(0, 0).data().toString(), QStringLiteral("季度报告.txt"));
        // Emptying the field is a change like any other and brings back all three rows. It also
        // leaves the full list for the shortcut tests, where Ctrl+A expects three items.
        window->search_edit->clear();
        QCOMPARE(window->table->rowCount(), 3);
    }

    void shortcuts_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("status");  // empty: the status line is left as it was
        QTest::addColumn<QString>("prompt");  // the title of what the key asks, if anything
        QTest::newRow("Ctrl+A") << "Ctrl+A" << QStringLiteral("已选中当前结果中的 3 项") << QString();
        // A row fills in either a status or a prompt. Keys that act at once report in the status
        // line, while those that ask first change nothing there, because the recorder cancels the
        // question.
        QTest::newRow("Esc") << "Esc" << QStringLiteral("已清空选择") << QString();
        QTest::newRow("Delete") << "Delete" << QString() << QStringLiteral("从列表删除");
        QTest::newRow("Ctrl+C") << "Ctrl+C" << QStringLiteral("已复制文件，可直接粘贴到聊天窗口或其他页面") << QString();
        QTest::newRow("Ctrl+Shift+C") << "Ctrl+Shift+C" << QStringLiteral("已复制完整路径") << QString();
        QTest::newRow("F2") << "F2" << QString() << QStringLiteral("重命名原文件");
    }
    void shortcuts() {
        QFETCH(QString, keys);
        QFETCH(QString, status);
        QFETCH(QString, prompt);
        QAction* found = nullptr;
        // Actions are looked up by key sequence, as they have no text to go by. A missing shortcut
        // leaves the pointer null and stops the test at the next check.
        for (QAction* action : window->actions())
            if (action->shortcut() == QKeySequence(keys)) found = action;
        QVERIFY(found);
        QVERIFY(found->text().isEmpty());
        QCOMPARE(found->shortcutContext(), Qt::WindowShortcut);
        // Every row starts from the same selection, whatever the previous key did; after Esc, for
        // example, nothing would be selected. The status is set after the search, since a search
        // writes its own result there.
        window->_search();  // the first row selected
        window->_set_status(QStringLiteral("就绪"));
        prompts::Recorder prompts;  // cancels what is asked
        // Triggering the action directly needs no shown window and no focus. Whether the real keys
        // get through while a field has the focus is the subject of the next test.
        found->trigger();
        QCOMPARE(window->status_label->text(), status.isEmpty() ? QStringLiteral("就绪") : status);
        QCOMPARE(prompts.titles(), prompt.isEmpty() ? QStringList() : QStringList{prompt});
    }

    void shortcuts_while_typing_a_keyword_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("status");  // empty: the status line is left as it was
        QTest::addColumn<QString>("prompt");  // the title of what the key asks, if anything
        // Key and modifiers travel as plain integers in the table and are turned back into their
        // Qt types at the key press.
        QTest::newRow("Ctrl+Shift+C") << int(Qt::Key_C) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                      << QStringLiteral("已复制完整路径") << QString();
        QTest::newRow("F2") << int(Qt::Key_F2) << int(Qt::NoModifier) << QString() << QStringLiteral("重命名原文件");
        // The rows share one selection. Clearing a field that is already empty emits no change and
        // so starts no new search, and after this row nothing is selected. Rows that act on a
        // selected file therefore stand before it.
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << QStringLiteral("已清空选择") << QString();
        // A line edit claims the usual editing keys for itself before window shortcuts are
        // considered. This one, Ctrl+C and Delete therefore work on the keyword, and the window
        // reports and asks nothing.
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier) << QString() << QString();
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << QString() << QString();
        QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << QString() << QString();
    }
    void shortcuts_while_typing_a_keyword() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, status);
        QFETCH(QString, prompt);
        window->show();
        // Window shortcuts fire just in the active window, so a key sent too early would be lost.
        // The wait ends with a failure if the window doesn't become active in time.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->search_edit->setFocus();
        window->search_edit->clear();
        // Set after the field is emptied, because a text change would run a search and overwrite
        // the neutral text that the empty status rows compare with.
        window->_set_status(QStringLiteral("就绪"));
        prompts::Recorder prompts;  // cancels what is asked
        QTest::keyClick(window->search_edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(window->status_label->text(), status.isEmpty() ? QStringLiteral("就绪") : status);
        QCOMPARE(prompts.titles(), prompt.isEmpty() ? QStringList() : QStringList{prompt});
    }

    void status_and_notice() {
        window->_set_status(QStringLiteral("已复制 3 个文件，可直接粘贴"));
        QCOMPARE(window->status_label->text(), QStringLiteral("已复制 3 个文件，可直接粘贴"));

        prompts::Recorder prompts;
        QString heading, detail, button, button_name, dialog_name;
        int minimum_width = 0;
        // Replaces the recorder's plain cancelling. The texts are copied into the locals outside
        // while the dialog is open, so that the checks after _show_notice don't touch the dialog
        // itself.
        prompts.responder = [&](const prompts::Request& request) {
            QDialog* dialog = request.dialog;
            dialog_name = dialog->objectName();
            minimum_width = dialog->minimumWidth();
            heading = dialog->findChild<QLabel*>(QStringLiteral("confirmHeading"))->text();
            detail = dialog->findChild<QLabel*>(QStringLiteral("confirmDetail"))->text();
            const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
            // A notice has a single button. With any other number nothing is clicked and the two
            // strings stay empty, so the comparisons of button and button_name fail at the end.
            if (buttons.size() == 1) {
                button = buttons.first()->text();
                button_name = buttons.first()->objectName();
                buttons.first()->click();
            }
            prompts::Answer answer;
            // Hands on the result that the click gave the dialog, so the caller sees the same
            // outcome as after a real press.
            answer.result = dialog->result();
            return answer;
        };
        window->_show_notice(QStringLiteral("已达到全选上限"), QStringLiteral("一次最多选中 80 个文件。"));
        QCOMPARE(prompts.requests.size(), 1);
        QCOMPARE(prompts.requests.first().kind, prompts::Kind::Dialog);
        QCOMPARE(prompts.requests.first().title, QStringLiteral("已达到全选上限"));
        QCOMPARE(prompts.requests.first().parent.data(), window.get());
        QCOMPARE(dialog_name, QStringLiteral("confirmDialog"));
        QCOMPARE(minimum_width, 520);
        QCOMPARE(heading, QStringLiteral("已达到全选上限"));
        QCOMPARE(detail, QStringLiteral("一次最多选中 80 个文件。"));
        QCOMPARE(button, QStringLiteral("确定"));
        QCOMPARE(button_name, QStringLiteral("primaryButton"));
    }

    void keyboard_reaches_every_control() {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Tab from the lock button round the whole window, then Shift+Tab back.
        const auto walk = [&](Qt::Key key) {
            // Holds the widgets in the order the focus reached them. The lock button, where the
            // walk starts and ends, is not part of it.
            QList<QWidget*> visited;
            window->header_lock_button->setFocus(Qt::TabFocusReason);
            // The limit ends the walk if the focus is caught in a smaller circle that never
            // returns to the lock button. It has to stay above the number of focus stops in the
            // window.
            for (int i = 0; i < 80; ++i) {
                // The key goes to whatever has the focus at that moment, as on a real keyboard, so
                // a widget that swallows Tab is noticed. Backtab is sent with Shift held, the way
                // a keyboard produces it.
                QTest::keyClick(QApplication::focusWidget(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                QWidget* focused = QApplication::focusWidget();
                if (focused == window->header_lock_button) break;
                visited.append(focused);
            }
            return visited;
        };
        const QList<QWidget*> forward = walk(Qt::Key_Tab);
        QList<QWidget*> chips;
        for (QWidget* widget : window->type_filter_bar().tab_order())
            if (auto* button = qobject_cast<QPushButton*>(widget); button && button->text() != QStringLiteral("×"))
                chips.append(button);
        QCOMPARE(chips.size(), 9);  // "全部", seven types, "更多格式"
        // Every chip, then the library, the table (which lets Tab go on), the basket, the action bar
        // and the keyword field, in reading order.
        const QList<QWidget*> landmarks = chips + QList<QWidget*>{
            window->library_panel().add_directory_button(), window->select_all_button, window->table,
            window->basket_pane().tree(), window->basket_pane().export_button(), window->open_file_button,
            window->new_text_button, window->search_edit, window->search_button};
        // Starting at -1 lets the first landmark stand at index 0. indexOf also gives -1 for a
        // widget that was never visited, which is never greater than previous, so one condition
        // catches both a wrong order and a missing stop.
        qsizetype previous = -1;
        for (QWidget* landmark : landmarks) {
            const qsizetype at = forward.indexOf(landmark);
            const auto* button = qobject_cast<QPushButton*>(landmark);
            QVERIFY2(at > previous, qPrintable(QStringLiteral("%1 %2 at %3").arg(landmark->metaObject()->className(),
                                                                                 button ? button->text() : landmark->objectName())
                                                   .arg(at)));
            previous = at;
        }
        QList<QWidget*> backward = walk(Qt::Key_Backtab);
        // Going back should meet the same widgets in the opposite order: A, B, C forward gives C,
        // B, A backward, which is A, B, C again once reversed.
        std::reverse(backward.begin(), backward.end());
        QCOMPARE(backward, forward);

        // A chip is chosen with Enter or Space, and the focus stays on it.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            const QString type = key == Qt::Key_Return ? QStringLiteral("Word") : QStringLiteral("Excel");
            QWidget* chip = nullptr;
            for (QWidget* widget : window->type_filter_bar().tab_order())
                if (auto* button = qobject_cast<QPushButton*>(widget); button && button->text() == type) chip = button;
            QVERIFY(chip);
            chip->setFocus(Qt::TabFocusReason);
            QTest::keyClick(chip, key);
            QCOMPARE(window->type_filter_bar().active_filter(), type);
            // The focused widget is fetched anew and compared by its text, not with the pointer
            // found before the key press, so the check also holds if choosing a filter rebuilds
            // the chips.
            auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            QVERIFY(focused);
            QCOMPARE(focused->text(), type);
        }
        // Undoes the last choice, "Excel", so that the window is left with the unfiltered view.
        window->type_filter_bar().set_filter(QStringLiteral("全部"));
        window->hide();
    }

    void screen_readers_find_names() {
        QCOMPARE(window->search_edit->accessibleName(), QStringLiteral("关键词"));
        QCOMPARE(window->table->accessibleName(), QStringLiteral("搜索结果"));
        QCOMPARE(window->library_panel().list()->accessibleName(), QStringLiteral("资料库"));
        QCOMPARE(window->basket_pane().tree()->accessibleName(), QStringLiteral("投篮"));
        QStringList removals;
        // Each removal button shows the same "×", so its accessible name has to say which type it
        // removes. Seven of them belong to the seven types; "全部" and "更多格式" have none.
        for (QWidget* widget : window->type_filter_bar().tab_order())
            if (auto* button = qobject_cast<QPushButton*>(widget); button && button->text() == QStringLiteral("×"))
                removals.append(button->accessibleName());
        QCOMPARE(removals.first(), QStringLiteral("移除“Excel”分类"));
        QCOMPARE(removals.size(), 7);
        // The status line's outcome is its description, which screen readers announce as it changes.
        window->_set_status(QStringLiteral("已清空选择"));
        QCOMPARE(window->status_label->accessibleDescription(), QStringLiteral("已清空选择"));
    }
};

// Supplies main with a QApplication, which widgets require, and runs the slots in declaration
// order. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
