#include "app/ui/details/detail_panel.h"

#include "app/services/document_outline_loader.h"
#include "app/services/indexing_service.h"
#include "app/ui/details/detail_fields.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace veskar::ui {
namespace {

constexpr int SIDE_PANEL_MIN_WIDTH = 200;
constexpr int FILE_LIST_MIN_HEIGHT = 96;
constexpr int BUTTON_SPACING = 4;
constexpr int MARGIN = 8;

}  // namespace

DetailPanel::DetailPanel(IndexingService& indexing_service, std::function<const SearchResultList&()> results,
                         QWidget* parent)
    : QFrame(parent), indexing_service_(indexing_service), results_(std::move(results)) {
    setObjectName(QStringLiteral("sidePanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    layout->setSpacing(12);

    scroll_ = new QScrollArea(this);
    QScrollArea* scroll = scroll_;
    scroll->setObjectName(QStringLiteral("sideScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("sideScrollContent"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(8);

    auto* title = new QLabel(QStringLiteral("选中文档详情"), content);
    title->setObjectName(QStringLiteral("sectionTitle"));
    content_layout->addWidget(title);
    // Key and value side by side: the pairs take half the height they would stacked, so that the
    // document's outline and the list of selected files are in view without scrolling.
    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(10);
    fields->setVerticalSpacing(8);
    fields->setColumnStretch(1, 1);
    int row = 0;
    for (const QString& key : DETAIL_FIELD_NAMES()) {
        auto* name = new QLabel(key, content);
        name->setObjectName(QStringLiteral("detailName"));
        auto* value = new QLabel(DETAIL_EMPTY_VALUE, content);
        value->setObjectName(QStringLiteral("detailValue"));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        name->setBuddy(value);
        value->setAccessibleName(key);
        fields->addWidget(name, row, 0, Qt::AlignLeft | Qt::AlignTop);
        fields->addWidget(value, row, 1, Qt::AlignTop);
        labels_.insert(key, value);
        names_.insert(key, name);
        ++row;
    }
    content_layout->addLayout(fields);

    file_list_title_ = new QLabel(QStringLiteral("已选文件清单"), content);
    file_list_title_->setObjectName(QStringLiteral("detailName"));
    file_list_title_->hide();
    content_layout->addWidget(file_list_title_);

    file_list_ = new QListWidget(content);
    file_list_->setObjectName(QStringLiteral("detailFileList"));
    file_list_->setAccessibleName(QStringLiteral("已选文件清单"));
    file_list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    file_list_->setContextMenuPolicy(Qt::CustomContextMenu);
    file_list_->setMinimumHeight(FILE_LIST_MIN_HEIGHT);
    // Its least height, and more only when the pane has room to spare (it scrolls its own rows).
    file_list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    file_list_->hide();
    content_layout->addWidget(file_list_);

    // One row of three buttons; the pane is never narrower than that row needs.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(BUTTON_SPACING);
    rename_button_ = new QPushButton(QStringLiteral("重命名"), content);
    copy_path_button_ = new QPushButton(QStringLiteral("复制路径"), content);
    delete_button_ = new QPushButton(QStringLiteral("删除索引"), content);
    delete_button_->setObjectName(QStringLiteral("dangerButton"));
    for (QPushButton* button : {rename_button_, copy_path_button_, delete_button_}) {
        button->hide();
        buttons->addWidget(button);
    }
    buttons->addStretch();
    content_layout->addLayout(buttons);

    content_layout->addStretch();
    tip_ = new QLabel(QStringLiteral("Excel、Word 和 PDF 文档支持内容关键词检索；图片按文件名和路径检索。"), content);
    tip_->setObjectName(QStringLiteral("tipText"));
    tip_->setWordWrap(true);
    content_layout->addWidget(tip_);

    scroll->setWidget(content);
    layout->addWidget(scroll);

    connect(file_list_, &QWidget::customContextMenuRequested, this, &DetailPanel::file_menu_requested);
    connect(file_list_, &QListWidget::itemSelectionChanged, this, &DetailPanel::update_actions);
    connect(rename_button_, &QPushButton::clicked, this, &DetailPanel::rename_requested);
    connect(copy_path_button_, &QPushButton::clicked, this, &DetailPanel::copy_paths_requested);
    connect(delete_button_, &QPushButton::clicked, this, &DetailPanel::remove_requested);
}

QSize DetailPanel::minimumSizeHint() const {
    // The scroll area hides its content's needs from the splitter: the pane asks for the width of
    // its button row (hidden or not: it must not jump when several files get selected), its margins
    // and a vertical scroll bar.
    int row = 2 * BUTTON_SPACING;
    for (const QPushButton* button : {rename_button_, copy_path_button_, delete_button_})
        row += button->sizeHint().width();
    const int bar = std::max(scroll_->verticalScrollBar()->sizeHint().width(),
                             style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_));
    const int width = row + 2 * MARGIN + bar;
    return QFrame::minimumSizeHint().expandedTo(QSize(std::max(SIDE_PANEL_MIN_WIDTH, width), 0));
}

outline::DocumentOutlineLoader& DetailPanel::loader() {
    if (!outline_loader_) {
        outline_loader_ = new outline::DocumentOutlineLoader(detail_media_extensions(), this);
        connect(outline_loader_, &outline::DocumentOutlineLoader::ready, this, &DetailPanel::on_structure_ready);
    }
    return *outline_loader_;
}

void DetailPanel::show_file(const IndexedFile& file) {
    // A large workbook's outline arrives later through ready(); the other fields show at once.
    const std::optional<QString> structure = loader().request(file.file_path);
    structure_pending_path_ = structure ? QString() : file.file_path;
    const QStringList values = single_file_detail_values(file, indexing_service_.latest_opened_at(file.file_path),
                                                         structure.value_or(DETAIL_STRUCTURE_LOADING));
    for (qsizetype i = 0; i < DETAIL_FIELD_NAMES().size(); ++i)
        labels_.value(DETAIL_FIELD_NAMES().at(i))->setText(values.at(i));
    set_file_list({file});
}

void DetailPanel::show_files(const QList<IndexedFile>& files) {
    if (outline_loader_) outline_loader_->forget();
    structure_pending_path_.clear();
    const QStringList values = multi_file_detail_values(files);
    for (qsizetype i = 0; i < DETAIL_FIELD_NAMES().size(); ++i)
        labels_.value(DETAIL_FIELD_NAMES().at(i))->setText(values.at(i));
    set_file_list(files);
}

void DetailPanel::clear() {
    if (outline_loader_) outline_loader_->forget();
    structure_pending_path_.clear();
    for (QLabel* label : std::as_const(labels_)) label->setText(DETAIL_EMPTY_VALUE);
    set_file_list({});
}

void DetailPanel::on_structure_ready(const QString& path, const QString& text) {
    // Only the file still shown; the loader already drops answers to superseded requests.
    if (path.isEmpty() || path != structure_pending_path_) return;
    structure_pending_path_.clear();
    labels_.value(QStringLiteral("文档结构"))->setText(text);
}

void DetailPanel::set_file_list(const QList<IndexedFile>& files) {
    file_list_->clear();
    for (const IndexedFile& file : files) {
        auto* item = new QListWidgetItem(file.file_name);
        item->setToolTip(file.file_path);
        item->setData(Qt::UserRole, file.file_path);
        item->setData(Qt::UserRole + 1, QVariant::fromValue<qlonglong>(file.directory_id));
        file_list_->addItem(item);
    }
    const bool several = files.size() > 1;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{file_list_title_, file_list_, rename_button_, copy_path_button_, delete_button_})
        widget->setVisible(several);
    // The list and its buttons take the room of the tip and of the two times, which say only
    // "多选时不显示" then, so that they are in view without scrolling.
    tip_->setVisible(!several);
    for (const QString& key : {QStringLiteral("创建时间"), QStringLiteral("修改时间")}) {
        names_.value(key)->setVisible(!several);
        labels_.value(key)->setVisible(!several);
    }
    update_actions();
}

QList<IndexedFile> DetailPanel::selected_files() const {
    // In the list's order, so previews and copied text follow what the user sees.
    QStringList paths;
    for (int i = 0; i < file_list_->count(); ++i) {
        const QListWidgetItem* item = file_list_->item(i);
        if (item->isSelected()) paths.append(item->data(Qt::UserRole).toString());
    }
    return detail_selected_files(paths, results_());
}

void DetailPanel::update_actions() {
    const DetailActionStates states = detail_action_states(selected_files().size());
    rename_button_->setEnabled(states.rename);
    copy_path_button_->setEnabled(states.copy_path);
    delete_button_->setEnabled(states.remove);
}

}  // namespace veskar::ui
