// The window's layout as a user sees it, measured on the shown window: how many result rows and
// columns are in view, whether the selection strip shows all its buttons, whether the filter chips
// keep clear of one another, and whether any widget is laid over another, at the default size and
// at the least size the window allows.

#include "app/services/auth_service.h"
#include "app/services/indexing_service.h"
#include "app/ui/basket/basket_pane.h"
#include "app/ui/library/library_panel.h"
#include "app/ui/results/type_filter_bar.h"
#include "app/ui/details/detail_panel.h"
#include "ui/window_test_support.h"
#include "app/ui/main_window/status_line_label.h"
#include "app/ui/results/result_table_item_delegate.h"
#include "app/ui/results/result_table_widget.h"
#include "app/ui/style/style_sheets.h"
#include "support/test_support.h"
#include "ui/ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLayoutItem>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextLayout>
#include <QTreeWidget>
#include <QUrl>

#include <memory>

using namespace veskar;
using namespace veskar::ui;

namespace {

constexpr int FILE_COUNT = 30;

void settle() {
    // Layout requests and the zero-delay corrections run on the next turns of the event loop.
    for (int i = 0; i < 3; ++i) QTest::qWait(10);
}

// Rows whose whole height lies inside the table's viewport.
int full_rows(const ResultTableWidget& table) {
    int rows = 0;
    const int height = table.viewport()->height();
    for (int row = 0; row < table.rowCount(); ++row) {
        const int top = table.rowViewportPosition(row);
        if (top >= 0 && top + table.rowHeight(row) <= height) ++rows;
    }
    return rows;
}

// Columns whose whole width lies inside the table's viewport.
int full_columns(const ResultTableWidget& table) {
    int columns = 0;
    const int width = table.viewport()->width();
    for (int column = 0; column < table.columnCount(); ++column) {
        const int left = table.columnViewportPosition(column);
        if (left >= 0 && left + table.columnWidth(column) <= width) ++columns;
    }
    return columns;
}

// The text the table's delegate draws in a cell.
QString elided_cell_text(const ResultTableWidget& table, const QModelIndex& index, QStyleOptionViewItem option) {
    option.widget = &table;
    qobject_cast<const ResultTableItemDelegate*>(table.itemDelegate())->initStyleOption(&option, index);
    return option.text;
}

QString describe(const QWidget* widget) {
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text().left(12);
    return QStringLiteral("%1#%2\"%3\"").arg(QString::fromLatin1(widget->metaObject()->className()),
                                               widget->objectName(), text);
}

// The visible widgets a layout places, looking through nested layouts.
void laid_out_widgets(QLayout* layout, QList<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            if (widget->isVisible()) out.append(widget);
        } else if (QLayout* inner = item->layout()) {
            laid_out_widgets(inner, out);
        }
    }
}

// Every widget that a layout or a splitter places must lie inside its parent, keep at least its
// minimum size (a squeezed widget draws its parts over each other) and not touch its siblings.
QStringList layout_faults(QWidget* root) {
    QStringList faults;
    QList<QWidget*> parents = root->findChildren<QWidget*>();
    parents.prepend(root);
    for (QWidget* parent : parents) {
        if (!parent->isVisible()) continue;
        QList<QWidget*> children;
        if (auto* splitter = qobject_cast<QSplitter*>(parent)) {
            for (int i = 0; i < splitter->count(); ++i)
                if (splitter->widget(i)->isVisible()) children.append(splitter->widget(i));
        } else if (parent->layout()) {
            laid_out_widgets(parent->layout(), children);
        }
        for (int i = 0; i < children.size(); ++i) {
            QWidget* child = children.at(i);
            if (!parent->rect().contains(child->geometry()))
                faults << QStringLiteral("%1 leaves %2").arg(describe(child), describe(parent));
            // The least size a layout gives it: an explicit minimum, or else the size hint's.
            const QSize least = QWidgetItem(child).minimumSize();
            if (child->width() < least.width() || child->height() < least.height())
                faults << QStringLiteral("%1 squeezed to %2x%3 below %4x%5")
                              .arg(describe(child))
                              .arg(child->width())
                              .arg(child->height())
                              .arg(least.width())
                              .arg(least.height());
            for (int j = i + 1; j < children.size(); ++j)
                if (child->geometry().intersects(children.at(j)->geometry()))
                    faults << QStringLiteral("%1 overlaps %2").arg(describe(child), describe(children.at(j)));
        }
    }
    return faults;
}

// The filter bar's chips as they are now: the label button and the "×" of each.
struct Chip {
    QFrame* frame;
    QPushButton* label;
    QPushButton* remove;
};

QList<Chip> chips_of(const MainWindow& window) {
    QList<Chip> chips;
    for (int i = 0; i < window.type_filter_bar().chip_layout()->count(); ++i) {
        auto* frame = qobject_cast<QFrame*>(window.type_filter_bar().chip_layout()->itemAt(i)->widget());
        if (!frame) continue;  // the "全部" button
        const QList<QPushButton*> buttons = frame->findChildren<QPushButton*>();
        if (buttons.size() == 2) chips.append({frame, buttons.at(0), buttons.at(1)});
    }
    return chips;
}

// Where the label's text is drawn, in the label's coordinates.
QRect text_rect(const QPushButton* label) {
    QStyleOptionButton option;
    option.initFrom(label);
    option.text = label->text();
    const QRect contents = label->style()->subElementRect(QStyle::SE_PushButtonContents, &option, label);
    const QSize text = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, text, contents);
}

}  // namespace

class TestWindowLayout : public QObject {
    Q_OBJECT
    QTemporaryDir environment;
    std::unique_ptr<test::TempCatalogue> catalogue;
    std::unique_ptr<MainWindow> window;

    std::unique_ptr<MainWindow> open_window() {
        Application& app = *catalogue->app;
        const User admin = *app.auth_service->initial_setup_user();
        return std::make_unique<MainWindow>(admin, *app.auth_service, *app.indexing_service,
                                            *app.recent_activity_service, *app.file_action_service);
    }

    // A first start: no saved layout, the window shown at its built size.
    void first_start() {
        if (window) window.reset();
        test::clear_settings();
        window = open_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    void resize_to(int width, int height) {
        window->resize(width, height);
        settle();
        QCOMPARE(window->size(), QSize(width, height));
    }

    void show_optional_filter(const QString& name, bool shown) {
        QAction* action = window->type_filter_bar().optional_action(name);
        QVERIFY(action);
        action->setChecked(shown);
        settle();
    }

private Q_SLOTS:
    void initTestCase() {
        test::isolate_environment(environment);
        // As the program does at start: the CJK faces the sheets name.
        style::install_application_font();
        catalogue = std::make_unique<test::TempCatalogue>();
        const QString library = catalogue->dir.filePath(QStringLiteral("资料"));
        for (int i = 0; i < FILE_COUNT; ++i)
            test::write_file(library + QStringLiteral("/项目/季度报告_%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
        QCOMPARE(catalogue->app->indexing_service->index_directory(library), FILE_COUNT);
    }
    void cleanupTestCase() {
        window.reset();
        catalogue.reset();
    }

    void rows_and_columns_in_view_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("least_rows");
        QTest::addColumn<bool>("all_in_view");  // five columns and six strip buttons, no sideways scrolling
        QTest::newRow("default 1320x840") << 1320 << 840 << 8 << true;
        // The status line's own row takes what was a fourth row here.
        QTest::newRow("least 1120x740") << 1120 << 740 << 3 << false;
    }
    void rows_and_columns_in_view() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, least_rows);
        QFETCH(bool, all_in_view);
        first_start();
        if (window->size() != QSize(width, height)) resize_to(width, height);
        ResultTableWidget& table = *window->table;
        QCOMPARE(table.rowCount(), FILE_COUNT);
        QCOMPARE(table.rowHeight(0), 40);
        const int rows = full_rows(table);
        QVERIFY2(rows >= least_rows, qPrintable(QStringLiteral("%1 full rows").arg(rows)));
        // With rows to show, the drop hint gives its height to them.
        QVERIFY(window->drop_hint->isHidden());
        if (!all_in_view) return;

        QCOMPARE(full_columns(table), 5);
        QVERIFY(!table.horizontalScrollBar()->isVisible());
        QScrollArea* strip = window->actions_scroll;
        QVERIFY(!strip->horizontalScrollBar()->isVisible());
        for (QPushButton* button : {window->select_all_button, window->clear_selection_button, window->rename_file_button,
                                    window->copy_file_button, window->copy_path_button, window->delete_selected_button}) {
            const QRect in_view(button->mapTo(strip->viewport(), QPoint(0, 0)), button->size());
            QVERIFY2(strip->viewport()->rect().contains(in_view), qPrintable(button->text()));
        }
    }

    void columns_stay_in_view_when_many_results_arrive_later() {
        // The first sizes are taken from an empty table; a search that then brings thousands of
        // rows (four-digit row numbers, a vertical scroll bar) must not push a column out of view.
        window.reset();
        test::clear_settings();
        window = open_window();
        window->search_edit->setText(QStringLiteral("没有这样的文件"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
        QCOMPARE(window->table->rowCount(), 0);
        QList<FileSearchResult> many;
        for (int i = 0; i < 4000; ++i) {
            FileSearchResult result;
            result.file.id = i + 1;
            result.file.file_name = QStringLiteral("季度报告_%1.txt").arg(i, 4, 10, QLatin1Char('0'));
            result.file.file_path = QStringLiteral("/资料/项目/") + result.file.file_name;
            result.file.file_ext = QStringLiteral(".txt");
            result.file.modified_at = QStringLiteral("2024-05-06 07:08:09");
            many.append(result);
        }
        window->_populate_table(many);
        settle();
        QCOMPARE(full_columns(*window->table), 5);
        QVERIFY(!window->table->horizontalScrollBar()->isVisible());
    }

    void long_status_leaves_the_keyword_field_its_room_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("default") << 1320 << 840;
        QTest::newRow("least") << 1120 << 740;
    }
    void long_status_leaves_the_keyword_field_its_room() {
        QFETCH(int, width);
        QFETCH(int, height);
        first_start();
        resize_to(width, height);
        const int field_before = window->search_edit->width();
        auto* status = qobject_cast<StatusLineLabel*>(window->status_label);
        QVERIFY(status);
        // An outcome of 40 characters reads in full, at the least size too.
        const QString forty = QStringLiteral("已添加并入库：29 个文件，跳过 3 个不支持的文件；用时 12 秒。全部完成。");
        QCOMPARE(forty.size(), 40);
        window->_set_status(forty);
        settle();
        QCOMPARE(status->shown_text(), forty);
        QCOMPARE(window->search_edit->width(), field_before);

        const QString message = QStringLiteral("打开失败：/home/用户/资料/项目/非常长的目录名称/季度报告_最终版.docx\n找不到可打开此文件的程序")
                                    .repeated(3);
        window->_set_status(message);
        settle();
        // The field keeps its width, at the default size wide enough for its whole placeholder.
        QCOMPARE(window->search_edit->width(), field_before);
        const int placeholder = window->search_edit->fontMetrics().horizontalAdvance(window->search_edit->placeholderText());
        if (width == 1320)
            QVERIFY2(field_before > placeholder, qPrintable(QStringLiteral("field %1, placeholder %2").arg(field_before).arg(placeholder)));
        // The whole message stays the label's text, tool tip and description; what is drawn is cut
        // short after at least its first 40 characters.
        QCOMPARE(status->text(), message);
        QCOMPARE(status->toolTip(), message);
        QCOMPARE(status->accessibleDescription(), message);
        QVERIFY(status->shown_text().endsWith(QChar(0x2026)));
        QVERIFY(status->shown_text().size() > 40);
        QVERIFY(status->fontMetrics().horizontalAdvance(status->shown_text()) <= status->contentsRect().width());
        const QStringList faults = layout_faults(window.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        window->_set_status(QStringLiteral("就绪"));
        settle();
        QCOMPARE(status->shown_text(), QStringLiteral("就绪"));
    }

    void fits_the_screen_data() {
        QTest::addColumn<bool>("least");
        QTest::newRow("least size") << true;
        QTest::newRow("1280x720 or the least above it") << false;
    }
    void fits_the_screen() {
        // Run on a desk's screen and, as its own tests, on small and scaled ones: the window never
        // asks for more than the screen's free area, and at its least size (or 1280x720) what a
        // user needs is in view: the keyword field, the type filters, three full result rows,
        // "打开文件", "添加资料文件夹", the basket and the status line.
        QFETCH(bool, least);
        first_start();
        const QSize room = window->screen()->availableGeometry().size();
        QVERIFY2(window->minimumSize().width() <= room.width() && window->minimumSize().height() <= room.height(),
                 qPrintable(QStringLiteral("least %1x%2 on %3x%4").arg(window->minimumSize().width())
                                .arg(window->minimumSize().height()).arg(room.width()).arg(room.height())));
        QVERIFY(window->width() <= room.width() && window->height() <= room.height());
        const QSize size = least ? window->minimumSize() : QSize(1280, 720).expandedTo(window->minimumSize());
        resize_to(size.width(), size.height());
        QList<QWidget*> needed = {window->search_edit, window->search_button, window->open_file_button,
                                  window->library_panel().add_directory_button(), window->basket_pane().tree(),
                                  window->basket_pane().export_button(), window->status_label, window->table};
        needed << window->type_filter_bar().tab_order();
        for (QWidget* widget : std::as_const(needed)) {
            const QRect in_window(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
            QVERIFY2(widget->isVisible() && window->rect().contains(in_window), qPrintable(describe(widget)));
            QVERIFY2(widget->visibleRegion().boundingRect() == widget->rect(), qPrintable(describe(widget)));
        }
        QVERIFY2(full_rows(*window->table) >= 3, qPrintable(QString::number(full_rows(*window->table))));
        const QStringList faults = layout_faults(window.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void table_shows_times_and_the_ends_of_folders() {
        first_start();
        ResultTableWidget& table = *window->table;
        // The time column is as wide as a date and time need.
        const QString time = table.model()->index(0, 2).data().toString();
        QCOMPARE(time.size(), 19);
        // (The sheet pads a cell by 8 pixels on each side.)
        QVERIFY2(table.fontMetrics().horizontalAdvance(time) + 2 * 8 + 4 <= table.columnWidth(2),
                 qPrintable(QString::number(table.columnWidth(2))));
        // A long folder keeps its end in the cell; its tool tip has all of it.
        const QModelIndex folder = table.model()->index(0, 4);
        const QString path = folder.data().toString();
        QCOMPARE(folder.data(Qt::ToolTipRole).toString(), path);
        table.setColumnWidth(4, 120);
        QStyleOptionViewItem option;
        option.initFrom(&table);
        option.rect = table.visualRect(folder);
        const QString shown = elided_cell_text(table, folder, option);
        QVERIFY2(shown.startsWith(QChar(0x2026)) && shown.endsWith(QDir::toNativeSeparators(QStringLiteral("/项目"))), qPrintable(shown));
    }

    void detail_buttons_fit_the_side_pane_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("default") << 1320 << 840;
        QTest::newRow("least") << 1120 << 740;
    }
    void detail_buttons_fit_the_side_pane() {
        QFETCH(int, width);
        QFETCH(int, height);
        first_start();
        resize_to(width, height);
        // Several files selected: the pane lists them with three buttons under the list.
        window->_restore_table_selection_rows({0, 1, 2});
        settle();
        QVERIFY(window->detail_panel().delete_button()->isVisibleTo(window.get()));
        auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("sideScroll"));
        QVERIFY(scroll);
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QWidget* content = scroll->widget();
        QVERIFY(content->width() <= scroll->viewport()->width());
        const QList<QPushButton*> buttons{window->detail_panel().rename_button(), window->detail_panel().copy_path_button(),
                                          window->detail_panel().delete_button()};
        for (QPushButton* button : buttons) {
            const QRect in_content(button->mapTo(content, QPoint(0, 0)), button->size());
            QVERIFY2(content->rect().contains(in_content), qPrintable(button->text()));
            QVERIFY2(button->width() >= button->minimumSizeHint().width(), qPrintable(button->text()));
            // In one row.
            QCOMPARE(button->y(), buttons.first()->y());
            // At the default size the list and its buttons are in view without scrolling the pane.
            if (width == 1320) {
                const QRect in_view(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
                QVERIFY2(scroll->viewport()->rect().contains(in_view), qPrintable(button->text()));
            }
        }
        if (width == 1320) {
            // So is one document's outline.
            window->_restore_table_selection_rows({0});
            settle();
            QLabel* outline = window->detail_panel().value_label(QStringLiteral("文档结构"));
            const QRect in_view(outline->mapTo(scroll->viewport(), QPoint(0, 0)), outline->size());
            QVERIFY2(scroll->viewport()->rect().contains(in_view), qPrintable(outline->text()));
        }
        const QStringList faults = layout_faults(window.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void basket_card_shows_its_whole_text_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("default") << 1320 << 840;
        QTest::newRow("least") << 1120 << 740;
        QTest::newRow("large, wide basket") << 1900 << 1000;
    }
    void basket_card_shows_its_whole_text() {
        QFETCH(int, width);
        QFETCH(int, height);
        first_start();
        resize_to(width, height);
        const bool wide = width == 1900;
        if (wide) {
            const QList<int> sizes = window->result_splitter->sizes();
            window->result_splitter->setSizes({sizes.at(0) + sizes.at(1) + sizes.at(2) - 360 - 330, 360, 330});
            settle();
        }
        // The default target: the longest subtitle, under a long generated name.
        const QString folder = catalogue->dir.filePath(QStringLiteral("投篮_20261216_093000"));
        QVERIFY(QDir().mkpath(folder));
        window->basket_pane().model().add_folder(folder);
        window->_update_basket_view();
        settle();
        QTreeWidget* tree = window->basket_pane().tree();
        QTreeWidgetItem* item = tree->topLevelItem(0);
        QWidget* card = tree->itemWidget(item, 0);
        QVERIFY(card);
        QCOMPARE(card->objectName(), QStringLiteral("basketFolderActive"));
        QVERIFY(card->geometry().left() >= 0 && card->geometry().right() < tree->viewport()->width());
        QVERIFY2(card->height() >= card->heightForWidth(card->width()),
                 qPrintable(QStringLiteral("card %1x%2 needs %3").arg(card->width()).arg(card->height()).arg(card->heightForWidth(card->width()))));
        for (QLabel* label : card->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;  // the icon
            if (!label->isVisible()) continue;
            QVERIFY2(card->rect().contains(label->geometry()), qPrintable(label->text()));
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
            // No unbreakable run wider than the label.
            QTextLayout layout(label->text(), label->font());
            layout.beginLayout();
            while (true) {
                QTextLine line = layout.createLine();
                if (!line.isValid()) break;
                line.setLineWidth(label->contentsRect().width());
                QVERIFY2(line.naturalTextWidth() <= label->contentsRect().width(), qPrintable(label->text() + QStringLiteral(" %1 > %2").arg(line.naturalTextWidth()).arg(label->contentsRect().width())));
            }
            layout.endLayout();
        }
        // Wide enough, the card keeps its icon, one line each for title and subtitle, and about
        // its built height.
        if (wide) {
            QVERIFY(card->findChild<QLabel*>(QStringLiteral("basketFolderIcon"))->isVisible());
            for (QLabel* label : card->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    QVERIFY2(label->height() < 2 * label->fontMetrics().lineSpacing(), qPrintable(label->text()));
            QVERIFY(item->sizeHint(0).height() <= 80);
        }
    }

    void nothing_overlaps_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("eighth_chip");
        QTest::addColumn<bool>("empty");
        QTest::newRow("default") << 1320 << 840 << false << false;
        QTest::newRow("default, eight chips") << 1320 << 840 << true << false;
        QTest::newRow("least") << 1120 << 740 << false << false;
        QTest::newRow("least, eight chips") << 1120 << 740 << true << false;
        QTest::newRow("least, no result") << 1120 << 740 << true << true;
        QTest::newRow("large") << 1700 << 1000 << true << false;
    }
    void nothing_overlaps() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, eighth_chip);
        QFETCH(bool, empty);
        first_start();
        if (eighth_chip) show_optional_filter(QStringLiteral("CAD"), true);
        if (empty) {
            window->search_edit->setText(QStringLiteral("没有这样的文件"));
            QCOMPARE(window->table->rowCount(), 0);
            QVERIFY(!window->drop_hint->isHidden());
        }
        resize_to(width, height);
        const QStringList faults = layout_faults(window.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        if (eighth_chip) show_optional_filter(QStringLiteral("CAD"), false);
    }

    void chips_keep_their_width_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("eighth_chip");
        QTest::addColumn<int>("lines");
        QTest::newRow("seven chips at 1320") << 1320 << false << 1;
        QTest::newRow("eight chips at 1320") << 1320 << true << 2;
        QTest::newRow("seven chips at 1120") << 1120 << false << 2;
        QTest::newRow("eight chips at 1120") << 1120 << true << 2;
    }
    void chips_keep_their_width() {
        QFETCH(int, width);
        QFETCH(bool, eighth_chip);
        QFETCH(int, lines);
        first_start();
        if (eighth_chip) show_optional_filter(QStringLiteral("CAD"), true);
        resize_to(width, width == 1320 ? 840 : 740);

        QList<QWidget*> row = {window->type_filter_bar().chip_layout()->itemAt(0)->widget()};  // "全部"
        QCOMPARE(qobject_cast<QPushButton*>(row.first())->text(), QStringLiteral("全部"));
        const QList<Chip> chips = chips_of(*window);
        QCOMPARE(chips.size(), eighth_chip ? 8 : 7);
        QSet<int> tops;
        for (const Chip& chip : chips) {
            row.append(chip.frame);
            tops.insert(chip.frame->y());
            const QString name = chip.label->text();
            QVERIFY2(chip.frame->width() >= chip.frame->sizeHint().width(), qPrintable(name));
            // The label lies inside its chip, and the "×" keeps clear of the label's text.
            QVERIFY2(chip.frame->rect().contains(chip.label->geometry()), qPrintable(name));
            const QRect text = text_rect(chip.label).translated(chip.label->pos());
            QVERIFY2(!text.intersects(chip.remove->geometry()), qPrintable(name));
            QVERIFY2(chip.remove->geometry().left() >= text.right(), qPrintable(name));
        }
        QCOMPARE(tops.size(), lines);
        row.append(window->type_filter_bar().more_button());
        for (int i = 0; i < row.size(); ++i) {
            const QRect a(row.at(i)->mapTo(window.get(), QPoint(0, 0)), row.at(i)->size());
            for (int j = i + 1; j < row.size(); ++j) {
                const QRect b(row.at(j)->mapTo(window.get(), QPoint(0, 0)), row.at(j)->size());
                QVERIFY2(!a.intersects(b), qPrintable(describe(row.at(i)) + QStringLiteral(" / ") + describe(row.at(j))));
            }
        }

        // A click in the middle of a chip's label chooses the type; it does not remove it.
        const Chip last = chips.last();
        const QString name = last.label->text();
        const QPoint middle = text_rect(last.label).center();
        QCOMPARE(last.frame->childAt(last.label->mapTo(last.frame, middle)), last.label);
        QTest::mouseClick(last.label, Qt::LeftButton, Qt::NoModifier, middle);
        settle();
        QCOMPARE(window->type_filter_bar().active_filter(), name);
        QVERIFY(window->type_filter_bar().visible_optional().contains(name));
        if (eighth_chip) show_optional_filter(QStringLiteral("CAD"), false);
    }

    void first_sizes_follow_the_space() {
        first_start();
        // The library bar starts at its least height; the result column has the width it needs, and
        // the basket and detail panes share what is left, each within its bounds.
        QCOMPARE(window->library_panel().height(), window->library_panel().minimumHeight());
        const QList<int> widths = window->result_splitter->sizes();
        QVERIFY(widths.at(0) >= window->_result_column_needed_width());
        QVERIFY(widths.at(1) >= window->basket_pane().minimumWidth() && widths.at(1) <= 360);
        QVERIFY(widths.at(2) >= window->result_splitter->widget(2)->minimumWidth() && widths.at(2) <= 330);
        // The handle between library bar and result area is 12 pixels, margins and rules included.
        QWidget* results = window->workspace_splitter->widget(1);
        QCOMPARE(results->y() - window->library_panel().geometry().bottom() - 1, 12);

        // A wide window gives the panes their full widths and the rest to the results.
        window.reset();
        test::clear_settings();
        window = open_window();
        window->resize(1900, 1000);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
        const QList<int> wide = window->result_splitter->sizes();
        QCOMPARE(wide.mid(1), (QList<int>{360, 330}));
    }

    void saved_splitters_win_over_the_first_sizes() {
        first_start();
        window->workspace_splitter->setSizes({160, 400});
        window->result_splitter->setSizes({700, 300, 290});
        settle();
        const QList<int> workspace = window->workspace_splitter->sizes();
        const QList<int> results = window->result_splitter->sizes();
        window->close();
        window = open_window();  // the settings are kept: a restart
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
        QCOMPARE(window->workspace_splitter->sizes(), workspace);
        QCOMPARE(window->result_splitter->sizes(), results);
    }

    void strip_height_follows_its_scroll_bar() {
        first_start();
        QScrollArea* strip = window->actions_scroll;
        const int buttons = strip->widget()->sizeHint().height();
        QVERIFY(!strip->horizontalScrollBar()->isVisible());
        QCOMPARE(strip->height(), buttons);
        // Narrower than the buttons: the strip scrolls and grows by its bar, so no button is cut.
        window->result_splitter->setSizes({400, 700, 400});
        settle();
        QVERIFY(strip->horizontalScrollBar()->isVisible());
        QCOMPARE(strip->height(), buttons + strip->horizontalScrollBar()->height());
        QCOMPARE(strip->viewport()->height(), buttons);
    }

    void drop_hint_shows_while_dragging_or_empty() {
        first_start();
        QVERIFY(window->drop_hint->isHidden());
        const QString file = catalogue->dir.filePath(QStringLiteral("资料/项目/季度报告_00.txt"));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        const QPoint middle(window->table->viewport()->width() / 2, window->table->viewport()->height() / 2);
        QDragEnterEvent enter(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->table->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(!window->drop_hint->isHidden());
        QVERIFY(window->drop_hint->property("dropActive").toBool());
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window->table->viewport(), &leave);
        QVERIFY(window->drop_hint->isHidden());
        QVERIFY(!window->drop_hint->property("dropActive").toBool());

        // No result: the hint tells where to drop files.
        window->search_edit->setText(QStringLiteral("没有这样的文件"));
        QVERIFY(!window->drop_hint->isHidden());
        window->search_edit->clear();
        QVERIFY(window->drop_hint->isHidden());
    }
};

QTEST_MAIN(TestWindowLayout)
#include "test_window_layout.moc"
