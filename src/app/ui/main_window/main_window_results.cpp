// The result area: the result column (drop hint, selection bar, table), the basket pane and the
// detail pane, side by side in a splitter.

#include "app/ui/basket/basket_pane.h"
#include "app/ui/details/detail_panel.h"
#include "app/ui/main_window/flow_layout.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/results/result_table_item_delegate.h"
#include "app/ui/results/result_table_model.h"
#include "app/ui/results/result_table_widget.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace veskar::ui {
namespace {

// Narrow enough that at the default window width the result column keeps all five columns and
// the whole selection strip in view; the first sizes are computed when the window is shown.

// Keeps the selection strip's scroll area as tall as the buttons, plus its scroll bar only while
// the bar shows: a wide window does not pay for a bar it does not need.
class FitHeightToStrip : public QObject {
public:
    explicit FitHeightToStrip(QScrollArea* area) : QObject(area), area(area) {
        QScrollBar* bar = area->horizontalScrollBar();
        bar->installEventFilter(this);
        if (bar->parentWidget() && bar->parentWidget() != area) bar->parentWidget()->installEventFilter(this);
        area->widget()->installEventFilter(this);
        fit();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::LayoutRequest:
        case QEvent::StyleChange:
        case QEvent::Polish: fit(); break;
        default: break;
        }
        return false;
    }

private:
    void fit() {
        QScrollBar* bar = area->horizontalScrollBar();
        const int bar_height = bar->isVisibleTo(area) ? bar->sizeHint().height() : 0;
        const int height = area->widget()->sizeHint().height() + bar_height + 2 * area->frameWidth();
        if (area->minimumHeight() != height || area->maximumHeight() != height) area->setFixedHeight(height);
    }

    QScrollArea* area;
};

}  // namespace

QWidget* MainWindow::_build_result_area() {
    auto* area = new QFrame(this);
    area->setObjectName(QStringLiteral("contentFrame"));
    auto* layout = new QHBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    result_splitter = new QSplitter(Qt::Horizontal, area);
    result_splitter->setObjectName(QStringLiteral("resultSplitter"));
    result_splitter->setChildrenCollapsible(false);
    result_splitter->setHandleWidth(10);
    result_splitter->setToolTip(QStringLiteral("拖动分隔线可调整结果列表、投篮栏和详情栏宽度"));
    result_splitter->addWidget(_build_result_column());
    basket_pane_ = new BasketPane(file_action_service, [this] { return _basket_result_paths(); }, this);
    connect(basket_pane_, &BasketPane::status_changed, this, &MainWindow::_set_status);
    result_splitter->addWidget(basket_pane_);
    detail_panel_ = new DetailPanel(indexing_service, [this]() -> const SearchResultList& { return current_results(); }, this);
    connect(detail_panel_, &DetailPanel::file_menu_requested, this, &MainWindow::_open_detail_file_context_menu);
    connect(detail_panel_, &DetailPanel::rename_requested, this, &MainWindow::_rename_detail_selected_file);
    connect(detail_panel_, &DetailPanel::copy_paths_requested, this, &MainWindow::_copy_detail_selected_file_paths);
    connect(detail_panel_, &DetailPanel::remove_requested, this, &MainWindow::_remove_detail_selected_files_from_index);
    result_splitter->addWidget(detail_panel_);
    result_splitter->setStretchFactor(0, 1);
    result_splitter->setStretchFactor(1, 0);
    result_splitter->setStretchFactor(2, 0);
    result_splitter->setSizes({900, 360, 330});
    layout->addWidget(result_splitter);

    _update_basket_view();
    _position_table_corner_button();
    return area;
}

QWidget* MainWindow::_build_result_column() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    drop_hint = new QLabel(QStringLiteral("拖入文件或文件夹即可加入资料库"), column);
    drop_hint->setObjectName(QStringLiteral("dropHint"));
    drop_hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(drop_hint);

    // Selection bar: title and summary, then the strip of selection buttons.
    auto* selection_bar = new QFrame(column);
    selection_bar->setObjectName(QStringLiteral("selectionBar"));
    auto* bar_layout = new QVBoxLayout(selection_bar);
    bar_layout->setContentsMargins(14, 8, 14, 8);
    bar_layout->setSpacing(6);
    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("结果选择"), selection_bar);
    title->setObjectName(QStringLiteral("sectionTitle"));
    selection_summary_label =
        new QLabel(QStringLiteral("已选 0 项。可按 Ctrl/Shift 多选，也可点“全选当前结果”。"), selection_bar);
    selection_summary_label->setObjectName(QStringLiteral("selectionSummary"));
    selection_summary_label->setWordWrap(true);
    title_row->addWidget(title);
    title_row->addWidget(selection_summary_label, 1);
    bar_layout->addLayout(title_row);

    auto* scroll = new QScrollArea(selection_bar);
    actions_scroll = scroll;
    scroll->setObjectName(QStringLiteral("actionsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* strip = new QWidget(scroll);
    strip->setObjectName(QStringLiteral("actionsStrip"));
    auto* strip_layout = new QHBoxLayout(strip);
    strip_layout->setContentsMargins(0, 0, 0, 0);
    strip_layout->setSpacing(8);
    const auto add_button = [&](const QString& text, void (MainWindow::*handler)(), const char* object_name) {
        auto* button = new QPushButton(text, strip);
        if (object_name) button->setObjectName(QString::fromLatin1(object_name));
        button->setMinimumWidth(112);
        connect(button, &QPushButton::clicked, this, handler);
        strip_layout->addWidget(button);
        return button;
    };
    select_all_button = add_button(QStringLiteral("全选当前结果"), &MainWindow::_select_all_results, nullptr);
    clear_selection_button = add_button(QStringLiteral("清空选择"), &MainWindow::_clear_result_selection, nullptr);
    rename_file_button = add_button(QStringLiteral("重命名原文件"), &MainWindow::_rename_selected_file, nullptr);
    copy_file_button = add_button(QStringLiteral("复制文件"), &MainWindow::_copy_selected_files, nullptr);
    copy_path_button = add_button(QStringLiteral("复制完整路径"), &MainWindow::_copy_selected_file_paths, nullptr);
    delete_selected_button =
        add_button(QStringLiteral("删除选中项"), &MainWindow::_remove_selected_file_from_index, "dangerButton");
    strip_layout->addStretch();
    scroll->setWidget(strip);
    new FitHeightToStrip(scroll);
    bar_layout->addWidget(scroll);
    layout->addWidget(selection_bar);

    // The table.
    // Rows are served from current_results by the table's model; the header labels come from it too.
    table = new ResultTableWidget(file_type_icons, column);
    table_delegate = new ResultTableItemDelegate(table);
    table->setItemDelegate(table_delegate);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setDragEnabled(true);
    table->setDefaultDropAction(Qt::CopyAction);
    table->setAlternatingRowColors(true);
    table->setIconSize(QSize(24, 24));
    table->setMouseTracking(true);
    table->viewport()->setMouseTracking(true);
    table->set_empty_text(QStringLiteral("没有找到匹配的文件"));
    table->setAccessibleName(QStringLiteral("搜索结果"));
    // Tab leaves the table for the next control; the arrow keys move within it.
    table->setTabKeyNavigation(false);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &MainWindow::_open_table_context_menu);
    connect(table, &QAbstractItemView::doubleClicked, this, [this] { _open_selected_file(); });
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::_on_table_selection_changed);
    _apply_table_column_resize_policy();
    table->horizontalHeader()->setToolTip(QStringLiteral("拖动列边界可调整列宽"));
    const int widths[] = {300, 80, 150, 90, 360};
    for (int i = 0; i < 5; ++i) table->setColumnWidth(i, widths[i]);
    _apply_table_column_resize_policy();
    connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, &MainWindow::_on_table_section_resized);
    table->verticalHeader()->setDefaultSectionSize(40);
    // The row numbers have room for four digits from the start: the first splitter sizes are
    // measured on an empty table, and a later search with thousands of rows must not widen the
    // numbers and push the last column out of view. The sections are bold with 9-pixel padding and
    // a 1-pixel edge in the sheet; the style adds a few pixels of its own.
    QFont numbers_font = table->verticalHeader()->font();
    numbers_font.setBold(true);
    table->verticalHeader()->setMinimumWidth(QFontMetrics(numbers_font).horizontalAdvance(QStringLiteral("0000")) + 2 * 9 + 9);
    layout->addWidget(table, 1);

    // The corner button covers the table's own select-all corner.
    table_select_all_corner = new QPushButton(QStringLiteral("全选"), table);
    table_select_all_corner->setObjectName(QStringLiteral("cornerSelectAllButton"));
    table_select_all_corner->setToolTip(QStringLiteral("全选当前结果"));
    table_select_all_corner->setCursor(Qt::PointingHandCursor);
    table_select_all_corner->setFocusPolicy(Qt::NoFocus);
    connect(table_select_all_corner, &QPushButton::clicked, this, &MainWindow::_select_all_results);
    // The row-number column widens with the row count after a refill; the button follows it.
    connect(table, &ResultTableWidget::geometries_updated, this, &MainWindow::_position_table_corner_button);
    table_select_all_corner->raise();
    return column;
}

void MainWindow::_fit_time_column() {
    // A saved width that is the old built-in 150 was never chosen by the user: it is widened too,
    // or it would cut every time short; a width the user dragged stays.
    const int width = table->columnWidth(ColumnModified);
    if (table_header_restored && width != 150) return;
    // Measured with the style sheet's font, which the table has only from its first show: the
    // sheet's 8-pixel cell padding and the style's text margin on both sides, and a little air.
    const int margins = 2 * (8 + table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 6;
    const int needed = table->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + margins;
    if (width < needed) table->set_column_width_keeping_neighbours(ColumnModified, needed);
}

void MainWindow::_fit_action_strip_buttons() {
    // The style's padding makes some labels wider than the 112 pixels every strip button is given;
    // the strip scrolls sideways rather than clip a label.
    for (QPushButton* button : {select_all_button, clear_selection_button, rename_file_button, copy_file_button,
                                copy_path_button, delete_selected_button})
        button->setMinimumWidth(std::max(112, button->sizeHint().width()));
}


}  // namespace veskar::ui
