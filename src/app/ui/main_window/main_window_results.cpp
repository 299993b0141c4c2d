// The result area: the result column (drop hint, selection bar, table), the basket pane and the
// detail pane, side by side in a splitter.

#include "app/ui/main_window/flow_layout.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/results/result_table_item_delegate.h"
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
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace veskar::ui {
namespace {

// Narrow enough that at the default window width the result column keeps all five columns and
// the whole selection strip in view; the first sizes are computed when the window is shown.
constexpr int BASKET_PANEL_MIN_WIDTH = 220;
constexpr int SIDE_PANEL_MIN_WIDTH = 200;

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
    result_splitter->addWidget(_build_basket_panel());
    result_splitter->addWidget(_build_side_panel());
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

void MainWindow::_fit_action_strip_buttons() {
    // The style's padding makes some labels wider than the 112 pixels every strip button is given;
    // the strip scrolls sideways rather than clip a label.
    for (QPushButton* button : {select_all_button, clear_selection_button, rename_file_button, copy_file_button,
                                copy_path_button, delete_selected_button})
        button->setMinimumWidth(std::max(112, button->sizeHint().width()));
}

QWidget* MainWindow::_build_basket_panel() {
    basket_panel = new QFrame(this);
    basket_panel->setObjectName(QStringLiteral("basketPanel"));
    basket_panel->setMinimumWidth(BASKET_PANEL_MIN_WIDTH);
    auto* layout = new QVBoxLayout(basket_panel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("投篮"), basket_panel);
    title->setObjectName(QStringLiteral("sectionTitle"));
    header->addWidget(title);
    header->addStretch();
    layout->addLayout(header);

    basket_summary_label = new QLabel(QStringLiteral("先新建投篮文件夹，再拖入结果文件"), basket_panel);
    basket_summary_label->setObjectName(QStringLiteral("basketSummary"));
    basket_summary_label->setWordWrap(true);
    layout->addWidget(basket_summary_label);

    basket_file_list = new QTreeWidget(basket_panel);
    basket_file_list->setObjectName(QStringLiteral("basketFileList"));
    basket_file_list->setHeaderHidden(true);
    basket_file_list->setRootIsDecorated(true);
    basket_file_list->setItemsExpandable(true);
    basket_file_list->setIndentation(18);
    basket_file_list->setAcceptDrops(true);
    basket_file_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    basket_file_list->setDragDropMode(QAbstractItemView::DropOnly);
    basket_file_list->setDropIndicatorShown(true);
    // Low enough that the whole basket pane fits beside the table at the window's least height.
    basket_file_list->setMinimumHeight(120);
    basket_file_list->setContextMenuPolicy(Qt::CustomContextMenu);
    basket_file_list->installEventFilter(this);
    basket_file_list->viewport()->installEventFilter(this);
    layout->addWidget(basket_file_list, 1);

    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    basket_export_button = new QPushButton(QStringLiteral("新建文件夹"), basket_panel);
    basket_export_button->setObjectName(QStringLiteral("primaryButton"));
    basket_remove_button = new QPushButton(QStringLiteral("移除"), basket_panel);
    basket_remove_button->setToolTip(
        QStringLiteral("选中文件时删除投篮文件夹里的复制件；选中文件夹时可移出或删除整个投篮文件夹"));
    basket_clear_button = new QPushButton(QStringLiteral("清空"), basket_panel);
    for (QPushButton* button : {basket_export_button, basket_remove_button, basket_clear_button})
        button->setMinimumHeight(44);
    grid->addWidget(basket_export_button, 0, 0, 1, 2);
    grid->addWidget(basket_remove_button, 1, 0);
    grid->addWidget(basket_clear_button, 1, 1);
    layout->addLayout(grid);

    connect(basket_file_list, &QTreeWidget::itemSelectionChanged, this, &MainWindow::_update_basket_actions);
    connect(basket_file_list, &QTreeWidget::itemClicked, this, &MainWindow::_on_basket_item_clicked);
    connect(basket_file_list, &QTreeWidget::itemDoubleClicked, this, &MainWindow::_open_basket_item_on_double_click);
    connect(basket_file_list, &QTreeWidget::itemExpanded, this, &MainWindow::_on_basket_item_expanded);
    connect(basket_file_list, &QTreeWidget::itemCollapsed, this, &MainWindow::_on_basket_item_collapsed);
    connect(basket_file_list, &QWidget::customContextMenuRequested, this, &MainWindow::_open_basket_context_menu);
    connect(basket_export_button, &QPushButton::clicked, this, &MainWindow::_create_basket_folder);
    connect(basket_remove_button, &QPushButton::clicked, this, &MainWindow::_remove_selected_basket_files);
    connect(basket_clear_button, &QPushButton::clicked, this, &MainWindow::_clear_basket);
    return basket_panel;
}

QWidget* MainWindow::_build_side_panel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("sidePanel"));
    panel->setMinimumWidth(SIDE_PANEL_MIN_WIDTH);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("sideScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("sideScrollContent"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("选中文档详情"), content);
    title->setObjectName(QStringLiteral("sectionTitle"));
    content_layout->addWidget(title);
    for (const QString& key : DETAIL_KEYS()) {
        auto* name = new QLabel(key, content);
        name->setObjectName(QStringLiteral("detailName"));
        auto* value = new QLabel(QStringLiteral("-"), content);
        value->setObjectName(QStringLiteral("detailValue"));
        value->setWordWrap(true);
        content_layout->addWidget(name);
        content_layout->addWidget(value);
        detail_labels.insert(key, value);
    }

    detail_file_list_title = new QLabel(QStringLiteral("已选文件清单"), content);
    detail_file_list_title->setObjectName(QStringLiteral("detailName"));
    detail_file_list_title->hide();
    content_layout->addWidget(detail_file_list_title);

    detail_file_list = new QListWidget(content);
    detail_file_list->setObjectName(QStringLiteral("detailFileList"));
    detail_file_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    detail_file_list->setContextMenuPolicy(Qt::CustomContextMenu);
    detail_file_list->setMinimumHeight(180);
    detail_file_list->hide();
    content_layout->addWidget(detail_file_list);

    // The three buttons are wider together than a narrow pane: they wrap to a further line rather
    // than push the pane's content sideways.
    auto* buttons = new FlowLayout(nullptr, 8, 8);
    detail_rename_button = new QPushButton(QStringLiteral("重命名"), content);
    detail_copy_path_button = new QPushButton(QStringLiteral("复制路径"), content);
    detail_delete_button = new QPushButton(QStringLiteral("删除索引"), content);
    detail_delete_button->setObjectName(QStringLiteral("dangerButton"));
    for (QPushButton* button : {detail_rename_button, detail_copy_path_button, detail_delete_button}) {
        button->hide();
        buttons->addWidget(button);
    }
    content_layout->addLayout(buttons);

    content_layout->addStretch();
    auto* tip = new QLabel(QStringLiteral("Excel、Word 和 PDF 文档支持内容关键词检索；图片按文件名和路径检索。"), content);
    tip->setObjectName(QStringLiteral("tipText"));
    tip->setWordWrap(true);
    content_layout->addWidget(tip);

    scroll->setWidget(content);
    layout->addWidget(scroll);

    connect(detail_file_list, &QWidget::customContextMenuRequested, this, &MainWindow::_open_detail_file_context_menu);
    connect(detail_file_list, &QListWidget::itemSelectionChanged, this, &MainWindow::_update_detail_file_actions);
    connect(detail_rename_button, &QPushButton::clicked, this, &MainWindow::_rename_detail_selected_file);
    connect(detail_copy_path_button, &QPushButton::clicked, this, &MainWindow::_copy_detail_selected_file_paths);
    connect(detail_delete_button, &QPushButton::clicked, this, &MainWindow::_remove_detail_selected_files_from_index);
    return panel;
}

}  // namespace veskar::ui
