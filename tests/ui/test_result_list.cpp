// The result list in the real window: searching as the keyword is typed, the type filter chips and
// their memory across restarts, select-all with its cap, drops on the window's targets, chip hover
// and the layout saved on close.

#include "app/services/auth_service.h"
#include "app/services/indexing_service.h"
#include "app/ui/basket/basket_pane.h"
#include "app/ui/library/library_panel.h"
#include "app/ui/results/type_filter_bar.h"
#include "app/ui/dialogs/prompts.h"
#include "ui/window_test_support.h"
#include "app/ui/results/result_table_item_delegate.h"
#include "app/ui/results/result_table_widget.h"
#include "app/ui/results/type_filters.h"
#include "support/test_support.h"
#include "ui/ui_test_support.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QSplitter>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <memory>

using namespace veskar;
using namespace veskar::ui;

namespace {

constexpr int REPORT_COUNT = 80;  // "季度报告_NN.txt"; with "季度总结.log" a keyword "季度" finds 81

QStringList result_names(const MainWindow& window) {
    QStringList names;
    for (const FileSearchResult& result : window.current_results()) names.append(result.file.file_name);
    return names;
}

QList<int> selected_rows(const MainWindow& window) { return window._selected_result_rows(); }

// The chip of a type filter in the filter bar as it is now (replaced chips have left the layout).
QFrame* chip_named(MainWindow& window, const QString& name) {
    for (int i = 0; i < window.type_filter_bar().chip_layout()->count(); ++i) {
        auto* frame = qobject_cast<QFrame*>(window.type_filter_bar().chip_layout()->itemAt(i)->widget());
        if (!frame) continue;
        const auto* label = frame->findChild<QPushButton*>();
        if (label && label->text() == name) return frame;
    }
    return nullptr;
}

QPushButton* chip_button(MainWindow& window, const QString& name, bool remove) {
    QFrame* chip = chip_named(window, name);
    if (!chip) return nullptr;
    const QList<QPushButton*> buttons = chip->findChildren<QPushButton*>();
    return buttons.value(remove ? 1 : 0);
}

}  // namespace

class TestResultList : public QObject {
    Q_OBJECT
    QTemporaryDir environment;
    std::unique_ptr<test::TempCatalogue> catalogue;
    QString library;
    std::unique_ptr<MainWindow> window;

    std::unique_ptr<MainWindow> open_window() {
        Application& app = *catalogue->app;
        const User admin = *app.auth_service->initial_setup_user();
        return std::make_unique<MainWindow>(admin, *app.auth_service, *app.indexing_service,
                                            *app.recent_activity_service, *app.file_action_service);
    }

    // Closing saves the layout; a new window is what the next start shows.
    void restart() {
        window->close();
        window.reset();
        window = open_window();
    }

    void type_keyword(const QString& text) {
        window->search_edit->clear();
        test::type_text(window->search_edit, text);
    }

    // Runs the window's own drag handling on a target as a drag would reach it.
    bool send_drag(QWidget* target, QEvent::Type type, const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
        mime.setUrls(urls);
        const QPointF position(target->width() / 2.0, target->height() / 2.0);
        if (type == QEvent::Drop) {
            QDropEvent drop(position, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            drop.setAccepted(false);
            QCoreApplication::sendEvent(target, &drop);
            return drop.isAccepted();
        }
        QDragEnterEvent enter(position.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(target, &enter);
        return enter.isAccepted();
    }

private Q_SLOTS:
    void initTestCase() {
        test::isolate_environment(environment);
        test::clear_settings();
        catalogue = std::make_unique<test::TempCatalogue>();
        library = catalogue->dir.filePath(QStringLiteral("资料"));
        for (int i = 0; i < REPORT_COUNT; ++i)
            test::write_file(library + QStringLiteral("/报告/季度报告_%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
        test::write_file(library + QStringLiteral("/季度总结.log"), "x");
        test::write_file(library + QStringLiteral("/预算表.csv"), "a,b\n1,2\n");
        test::write_file(library + QStringLiteral("/预算说明.rtf"), "{\\rtf1 plan}");
        test::write_file(library + QStringLiteral("/方案.pdf"), "%PDF-1.4");
        test::write_file(library + QStringLiteral("/演示.odp"), "not a zip");
        test::write_file(library + QStringLiteral("/图纸.dwg"), "AC1015");
        QCOMPARE(catalogue->app->indexing_service->index_directory(library), REPORT_COUNT + 6);
        window = open_window();
    }
    void cleanupTestCase() {
        window.reset();
        catalogue.reset();
    }

    void first_search_shows_every_file_with_its_cells() {
        QCOMPARE(window->table->rowCount(), REPORT_COUNT + 6);
        QCOMPARE(window->status_label->text(), QStringLiteral("找到 86 个文件"));
        QCOMPARE(selected_rows(*window), QList<int>({0}));
        const int row = static_cast<int>(result_names(*window).indexOf(QStringLiteral("预算表.csv")));
        QVERIFY(row >= 0);
        QAbstractItemModel* model = window->table->model();
        QCOMPARE(model->index(row, 1).data().toString(), QStringLiteral("Excel"));
        QCOMPARE(model->index(row, 3).data().toString(), QStringLiteral("8 B"));
        QCOMPARE(model->index(row, 4).data().toString(), QDir::toNativeSeparators(library));
        QVERIFY(!model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        const int odp = static_cast<int>(result_names(*window).indexOf(QStringLiteral("演示.odp")));
        QCOMPARE(model->index(odp, 1).data().toString(), QStringLiteral("文件"));
    }

    void every_keystroke_searches() {
        window->search_edit->clear();
        QStringList statuses;
        QList<QList<int>> selections;
        const QMetaObject::Connection probe = connect(window->search_edit, &QLineEdit::textChanged, this, [&] {
            statuses.append(window->status_label->text());
            selections.append(selected_rows(*window));
        });
        test::type_text(window->search_edit, QStringLiteral("预算表"));
        disconnect(probe);
        // textChanged reaches the probe after the window's own search.
        QCOMPARE(statuses, QStringList({"找到 2 个文件", "找到 2 个文件", "找到 1 个文件"}));
        QCOMPARE(selections, QList<QList<int>>({{0}, {0}, {0}}));
        QCOMPARE(result_names(*window), QStringList({"预算表.csv"}));

        type_keyword(QStringLiteral("  "));  // spaces search as an empty keyword
        QCOMPARE(window->table->rowCount(), 86);
        type_keyword(QStringLiteral("不存在的词"));
        QCOMPARE(window->status_label->text(), QStringLiteral("找到 0 个文件"));
        QVERIFY(selected_rows(*window).isEmpty());
        QCOMPARE(window->selection_summary_label->property("selectionState").toString(), QStringLiteral("idle"));
        QVERIFY(!window->select_all_button->isEnabled());
    }

    void sort_choice_reorders_and_pinned_files_lead() {
        type_keyword(QStringLiteral("预算"));
        window->type_filter_bar().sort_combo()->setCurrentText(QStringLiteral("文件类型"));
        QCOMPARE(result_names(*window), QStringList({"预算表.csv", "预算说明.rtf"}));
        window->recent_added_paths.insert(window->current_results().at(1).file.file_path);
        window->_search();
        QCOMPARE(result_names(*window), QStringList({"预算说明.rtf", "预算表.csv"}));
        window->recent_added_paths.clear();
        window->type_filter_bar().sort_combo()->setCurrentText(QStringLiteral("最近修改"));
    }

    // A search after the focused row went away keeps the row index, or the last row.
    void focus_row_is_kept_in_range() {
        type_keyword(QStringLiteral("季度报告"));
        window->_search(5);
        QCOMPARE(selected_rows(*window), QList<int>({5}));
        QCOMPARE(window->table->currentRow(), 5);
        window->_search(500);
        QCOMPARE(selected_rows(*window), QList<int>({REPORT_COUNT - 1}));
    }

    void chips_filter_and_show_the_active_look() {
        type_keyword(QString());
        QPushButton* excel = chip_button(*window, QStringLiteral("Excel"), false);
        QVERIFY(excel);
        excel->click();
        QCOMPARE(window->type_filter_bar().active_filter(), QStringLiteral("Excel"));
        QCOMPARE(result_names(*window), QStringList({"预算表.csv"}));
        QCOMPARE(window->status_label->text(), QStringLiteral("找到 1 个文件"));
        QTest::qWait(0);  // the old buttons are deleted on the next turn
        QCOMPARE(chip_named(*window, QStringLiteral("Excel"))->objectName(), QStringLiteral("filterChipActive"));
        QCOMPARE(chip_button(*window, QStringLiteral("Excel"), false)->objectName(),
                 QStringLiteral("filterChipLabelActive"));
        QCOMPARE(chip_button(*window, QStringLiteral("Excel"), true)->objectName(),
                 QStringLiteral("filterRemoveButtonActive"));
        QCOMPARE(chip_named(*window, QStringLiteral("PDF"))->objectName(), QStringLiteral("filterChip"));
        QCOMPARE(chip_button(*window, QStringLiteral("PDF"), true)->toolTip(), QStringLiteral("从顶部移除“PDF”分类"));

        chip_button(*window, QStringLiteral("文本"), false)->click();
        QTest::qWait(0);
        QCOMPARE(window->table->rowCount(), REPORT_COUNT + 1);
        QCOMPARE(chip_named(*window, QStringLiteral("Excel"))->objectName(), QStringLiteral("filterChip"));
    }

    // × on a chip hides it and unchecks its menu entry; "全部" becomes active whichever chip was.
    void removing_a_chip() {
        QCOMPARE(window->type_filter_bar().active_filter(), QStringLiteral("文本"));
        chip_button(*window, QStringLiteral("PDF"), true)->click();
        QTest::qWait(0);
        QVERIFY(!chip_named(*window, QStringLiteral("PDF")));
        QVERIFY(!window->type_filter_bar().optional_action(QStringLiteral("PDF"))->isChecked());
        QCOMPARE(window->type_filter_bar().active_filter(), QStringLiteral("全部"));
        QCOMPARE(window->table->rowCount(), 86);
        QVERIFY(!test::stored_setting(VISIBLE_OPTIONAL_FILTERS_KEY).toStringList().contains(QStringLiteral("PDF")));

        // Added through the menu.
        window->type_filter_bar().optional_action(QStringLiteral("CAD"))->setChecked(true);
        QTest::qWait(0);
        QVERIFY(chip_named(*window, QStringLiteral("CAD")));
        chip_button(*window, QStringLiteral("CAD"), false)->click();
        QCOMPARE(result_names(*window), QStringList({"图纸.dwg"}));
    }

    void optional_filters_after_a_restart() {
        restart();
        QCOMPARE(window->type_filter_bar().visible_optional(), INITIAL_VISIBLE_TYPE_FILTERS() + QStringList({"CAD"}));
        QVERIFY(window->type_filter_bar().optional_action(QStringLiteral("PDF"))->isChecked());
        QCOMPARE(window->type_filter_bar().active_filter(), QStringLiteral("全部"));

        for (QAction* action : window->type_filter_bar().optional_actions()) action->setChecked(false);
        QTest::qWait(0);
        QCOMPARE(window->type_filter_bar().more_button()->text(), QStringLiteral("更多格式"));
        QCOMPARE(window->type_filter_bar().type_buttons().size(), 1);
        restart();
        QCOMPARE(window->type_filter_bar().visible_optional(), INITIAL_VISIBLE_TYPE_FILTERS());
        QCOMPARE(window->type_filter_bar().more_button()->text(), QStringLiteral("更多格式*"));
    }

    void select_all_is_capped_at_80() {
        prompts::Recorder prompts;
        type_keyword(QStringLiteral("季度"));
        QCOMPARE(window->table->rowCount(), 81);
        window->select_all_button->click();
        QCOMPARE(prompts.titles(), QStringList({"结果过多"}));
        QCOMPARE(prompts.requests.first().text,
                 QStringLiteral("当前结果共有 81 项。\n\n请勿一次选择过多，会造成卡顿。已自动选中前 80 项。"));
        QCOMPARE(selected_rows(*window).size(), 80);
        QCOMPARE(selected_rows(*window).last(), 79);
        QCOMPARE(window->status_label->text(), QStringLiteral("结果过多，已自动选中前 80 项。"));
        QCOMPARE(window->selection_summary_label->text(),
                 QStringLiteral("已选 80 项。可批量复制文件、路径，或批量删除索引。"));
        QCOMPARE(window->selection_summary_label->property("selectionState").toString(), QStringLiteral("partial"));
        QCOMPARE(window->table_delegate->highlighted_rows.size(), 80);

        prompts.clear();
        type_keyword(QStringLiteral("季度报告"));
        window->table_select_all_corner->click();
        QVERIFY(prompts.requests.isEmpty());
        QCOMPARE(selected_rows(*window).size(), 80);
        QCOMPARE(window->status_label->text(), QStringLiteral("已选中当前结果中的 80 项"));
        QCOMPARE(window->selection_summary_label->text(),
                 QStringLiteral("当前结果已全选，共 80 项。所有结果都已高亮显示。"));
        QCOMPARE(window->selection_summary_label->property("selectionState").toString(), QStringLiteral("all"));
        QVERIFY(window->_is_all_results_selected());
        QCOMPARE(window->last_multi_selection_results.size(), 80);
    }

    void clearing_the_selection() {
        window->clear_selection_button->click();
        QVERIFY(selected_rows(*window).isEmpty());
        QCOMPARE(window->status_label->text(), QStringLiteral("已清空选择"));
        QCOMPARE(window->selection_summary_label->property("selectionState").toString(), QStringLiteral("idle"));
        for (QPushButton* button : {window->rename_file_button, window->copy_file_button, window->copy_path_button,
                                    window->delete_selected_button, window->clear_selection_button})
            QVERIFY(!button->isEnabled());
        QVERIFY(window->select_all_button->isEnabled());
        QVERIFY(window->_selected_result());  // the current row stays
        window->_clear_result_selection();  // again, with nothing selected
        QCOMPARE(window->status_label->text(), QStringLiteral("已清空选择"));
    }

    void restoring_rows_and_paths() {
        type_keyword(QStringLiteral("季度报告"));
        window->_restore_table_selection_rows({5, 6, 7, 10});
        QCOMPARE(selected_rows(*window), QList<int>({5, 6, 7, 10}));
        QCOMPARE(window->table->currentRow(), 5);
        QCOMPARE(window->selection_summary_label->text(), QStringLiteral("已选 4 项。可批量复制文件、路径，或批量删除索引。"));

        const QStringList paths = {window->current_results().at(2).file.file_path,
                                   window->current_results().at(9).file.file_path};
        const QString gone = window->current_results().at(4).file.file_path;
        catalogue->app->indexing_service->remove_file(gone);
        window->_search();
        window->_restore_table_selection_paths(paths + QStringList{gone}, paths.at(1));
        QCOMPARE(window->_selected_result_paths(), paths);
        QCOMPARE(window->table->currentRow(), 8);  // row 9 moved up when the file before it went
        QVERIFY(window->_selected_result());
        QCOMPARE(window->_selected_result()->file.file_path, paths.at(1));
    }

    void drops_on_library_targets() {
        const QString docx = library + QStringLiteral("/预算说明.rtf"), pdf = library + QStringLiteral("/方案.pdf");
        const QString exe = catalogue->dir.filePath(QStringLiteral("setup.exe"));
        test::write_file(exe, "MZ");
        QWidget* viewport = window->table->viewport();

        QVERIFY(send_drag(viewport, QEvent::DragEnter, {library, docx, pdf}));
        QVERIFY(window->table->property("dropActive").toBool());
        QVERIFY(window->drop_hint->property("dropActive").toBool());
        QVERIFY(window->library_panel().list()->property("dropActive").toBool());
        window->_set_status(QStringLiteral("就绪"));
        QVERIFY(send_drag(viewport, QEvent::Drop, {library, docx, pdf}));
        QVERIFY(!window->table->property("dropActive").toBool());
        // The folder is scanned again; the two files lie in it, so they count once.
        QCOMPARE(window->status_label->text(),
                 QStringLiteral("已加入 1 个文件夹、%1 个文件，新增文件已排在结果顶部").arg(REPORT_COUNT + 6));

        window->_set_status(QStringLiteral("就绪"));
        for (QWidget* target : {viewport, window->library_panel().list()->viewport(), static_cast<QWidget*>(window->drop_hint)}) {
            QVERIFY(!send_drag(target, QEvent::DragEnter, {exe}));
            QVERIFY(!window->table->property("dropActive").toBool());
            QVERIFY(!send_drag(target, QEvent::Drop, {exe}));
        }
        QCOMPARE(window->status_label->text(), QStringLiteral("就绪"));

        // Anywhere else on the window: its own drag handling.
        QVERIFY(send_drag(window.get(), QEvent::DragEnter, {pdf}));
        QVERIFY(window->drop_hint->property("dropActive").toBool());
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window.get(), &leave);
        QVERIFY(!window->drop_hint->property("dropActive").toBool());
        QVERIFY(!send_drag(window.get(), QEvent::DragEnter, {exe}));
    }

    void drops_on_the_basket() {
        const QString csv = library + QStringLiteral("/预算表.csv");
        QWidget* basket = window->basket_pane().tree()->viewport();
        QVERIFY(send_drag(basket, QEvent::DragEnter, {library, csv}));
        QVERIFY(window->basket_pane().tree()->property("dropActive").toBool());
        QVERIFY(!window->table->property("dropActive").toBool());
        QVERIFY(send_drag(basket, QEvent::Drop, {library, csv}));
        QVERIFY(!window->basket_pane().tree()->property("dropActive").toBool());
        QCOMPARE(window->status_label->text(), QStringLiteral("请先点击“新建文件夹”，创建投篮文件夹"));
        // A folder alone is not the basket's: refused there, the drag travels up to the window,
        // whose drop goes to the library.
        QVERIFY(send_drag(basket, QEvent::DragEnter, {library}));
        QVERIFY(!window->basket_pane().tree()->property("dropActive").toBool());
        QVERIFY(window->table->property("dropActive").toBool());
        window->_set_status(QStringLiteral("就绪"));
        QVERIFY(send_drag(basket, QEvent::Drop, {library}));
        QVERIFY(!window->table->property("dropActive").toBool());
        QCOMPARE(window->status_label->text(),
                 QStringLiteral("已加入 1 个文件夹、%1 个文件，新增文件已排在结果顶部").arg(REPORT_COUNT + 6));
    }

    void hovering_a_chip() {
        QFrame* chip = chip_named(*window, QStringLiteral("Word"));
        QPushButton* remove = chip_button(*window, QStringLiteral("Word"), true);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(remove, &enter);
        QVERIFY(chip->property("hovered").toBool());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(remove, &leave);
        QVERIFY(!chip->property("hovered").toBool());
        QCoreApplication::sendEvent(chip, &enter);
        QVERIFY(chip->property("hovered").toBool());
        QCoreApplication::sendEvent(chip, &leave);
    }

    void corner_button_covers_the_row_numbers() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Empty: the least size or the room kept for the numbers, and the header's height where the
        // styled header is taller.
        window->_populate_table({});
        const int header_height = window->table->verticalHeader()->geometry().y();
        const int empty_numbers = window->table->verticalHeader()->geometry().right() + 1;
        QCOMPARE(window->table_select_all_corner->size(), QSize(std::max(56, empty_numbers), std::max(34, header_height)));
        FileSearchResult one;
        one.file.file_path = library + QStringLiteral("/方案.pdf");
        // Up to four digits the numbers fit the room kept for them; five widen them.
        window->_populate_table(QList<FileSearchResult>(1000, one));
        QApplication::processEvents();
        QCOMPARE(window->table->verticalHeader()->geometry().right() + 1, empty_numbers);
        window->_populate_table(QList<FileSearchResult>(10000, one));
        QApplication::processEvents();  // the table lays out its headers on the next turn
        const int numbers = window->table->verticalHeader()->geometry().right() + 1;
        QVERIFY(numbers > std::max(56, empty_numbers));
        QCOMPARE(window->table_select_all_corner->width(), numbers);
        QVERIFY(window->table_select_all_corner->height() >= 34);
        window->_search();
    }

    void layout_is_saved_on_close_and_restored() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QHeaderView* header = window->table->horizontalHeader();
        const int type_width = window->table->columnWidth(1);
        const int time_width = window->table->columnWidth(2);
        const int size_width = window->table->columnWidth(3);
        header->resizeSection(0, 200);  // "类型" gets the 100 that "文件名" gives up
        header->resizeSection(2, 120);  // "大小" gets what "修改时间" gives up
        const QList<int> widths = {200, type_width + 100, 120, size_width + time_width - 120};
        for (int column = 0; column < 4; ++column) QCOMPARE(window->table->columnWidth(column), widths.at(column));
        window->resize(1400, 900);
        window->workspace_splitter->setSizes({220, 500});
        QTest::qWait(0);
        const QList<int> workspace = window->workspace_splitter->sizes();
        restart();
        for (const char* key : {"mainWindow/geometry", "mainWindow/state", "mainWindow/workspaceSplitter",
                                "mainWindow/resultSplitterV2", "mainWindow/tableHeader"})
            QVERIFY2(!test::stored_setting(QString::fromLatin1(key)).toByteArray().isEmpty(), key);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(0);
        for (int column = 0; column < 4; ++column) QCOMPARE(window->table->columnWidth(column), widths.at(column));
        QCOMPARE(window->size(), QSize(1400, 900));
        QCOMPARE(window->workspace_splitter->sizes(), workspace);
        // The last column still fills what is left, or keeps 96 and the table scrolls sideways.
        int fixed = 0;
        for (int column = 0; column < 4; ++column) fixed += window->table->columnWidth(column);
        QCOMPARE(window->table->columnWidth(4), std::max(96, window->table->viewport()->width() - fixed));
    }
};

QTEST_MAIN(TestResultList)
#include "test_result_list.moc"
