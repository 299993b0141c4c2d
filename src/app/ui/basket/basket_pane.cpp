// The basket's view: a tree of folder cards with their copies, rebuilt from the model on every
// change with its selection, expansion and scroll position kept; the highlight of the folder under
// a drag, the flash of a folder that just received copies, the default target kept in view, the
// clicks on its items and the enabling of its buttons.

#include "app/ui/basket/basket_pane.h"

#include "app/platform/platform.h"
#include "app/platform/shell.h"
#include "app/ui/basket/basket_texts.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/library/drop_paths.h"
#include "app/ui/results/file_operations.h"
#include "app/ui/style/polish.h"
#include "app/utils/errors.h"
#include "app/utils/status_feedback.h"
#include "app/utils/text.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include <utility>

namespace veskar::ui {
namespace {

constexpr int ROLE_PATH = Qt::UserRole;
constexpr int ROLE_SOURCE = Qt::UserRole + 1;
constexpr int ROLE_TYPE = Qt::UserRole + 2;

QString item_path(const QTreeWidgetItem* item) { return item->data(0, ROLE_PATH).toString(); }
QString item_type(const QTreeWidgetItem* item) { return item->data(0, ROLE_TYPE).toString(); }

bool folder_exists(const QString& path) { return QFileInfo(path).isDir(); }

// Narrow enough that at the default window width the result column keeps all five columns and
// the whole selection strip in view, and the detail pane its row of buttons.
constexpr int BASKET_PANEL_MIN_WIDTH = 200;

// Below this width a card leaves out its own folder icon.
constexpr int CARD_ICON_MIN_CARD_WIDTH = 200;

// A folder name as the card's title shows it: with break chances after "_", "-" and "." so that a
// long name such as "投篮_20261216_093000" wraps inside a narrow card instead of running out of it.
QString breakable_title(const QString& name) {
    QString title;
    title.reserve(name.size() + 4);
    for (const QChar c : name) {
        title.append(c);
        if (c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')) title.append(QChar(0x200B));
    }
    return title;
}

}  // namespace

BasketPane::BasketPane(FileActionService& file_action_service, std::function<QStringList()> result_paths,
                       QWidget* parent)
    : QFrame(parent), file_action_service_(file_action_service), result_paths_(std::move(result_paths)) {
    flash_timer_ = new QTimer(this);
    flash_timer_->setSingleShot(true);
    connect(flash_timer_, &QTimer::timeout, this, &BasketPane::clear_flash);

    setObjectName(QStringLiteral("basketPanel"));
    setMinimumWidth(BASKET_PANEL_MIN_WIDTH);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("投篮"), this);
    title->setObjectName(QStringLiteral("sectionTitle"));
    header->addWidget(title);
    header->addStretch();
    layout->addLayout(header);

    summary_label_ = new QLabel(QStringLiteral("先新建投篮文件夹，再拖入结果文件"), this);
    summary_label_->setObjectName(QStringLiteral("basketSummary"));
    summary_label_->setWordWrap(true);
    layout->addWidget(summary_label_);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("basketFileList"));
    tree_->setAccessibleName(QStringLiteral("投篮"));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setItemsExpandable(true);
    tree_->setIndentation(18);
    tree_->setAcceptDrops(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setDragDropMode(QAbstractItemView::DropOnly);
    tree_->setDropIndicatorShown(true);
    // Low enough that the whole basket pane fits beside the table at the window's least height.
    tree_->setMinimumHeight(96);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    layout->addWidget(tree_, 1);

    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    export_button_ = new QPushButton(QStringLiteral("新建文件夹"), this);
    export_button_->setObjectName(QStringLiteral("primaryButton"));
    remove_button_ = new QPushButton(QStringLiteral("移除"), this);
    remove_button_->setToolTip(
        QStringLiteral("选中文件时删除投篮文件夹里的复制件；选中文件夹时可移出或删除整个投篮文件夹"));
    clear_button_ = new QPushButton(QStringLiteral("清空"), this);
    for (QPushButton* button : {export_button_, remove_button_, clear_button_})
        button->setMinimumHeight(44);
    grid->addWidget(export_button_, 0, 0, 1, 2);
    grid->addWidget(remove_button_, 1, 0);
    grid->addWidget(clear_button_, 1, 1);
    layout->addLayout(grid);

    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &BasketPane::update_actions);
    connect(tree_, &QTreeWidget::itemClicked, this, &BasketPane::on_item_clicked);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, &BasketPane::open_item_on_double_click);
    connect(tree_, &QTreeWidget::itemExpanded, this, &BasketPane::on_item_expanded);
    connect(tree_, &QTreeWidget::itemCollapsed, this, &BasketPane::on_item_collapsed);
    connect(tree_, &QWidget::customContextMenuRequested, this, &BasketPane::open_context_menu);
    connect(export_button_, &QPushButton::clicked, this, &BasketPane::create_folder);
    connect(remove_button_, &QPushButton::clicked, this, &BasketPane::remove_selected_files);
    connect(clear_button_, &QPushButton::clicked, this, &BasketPane::clear);
    }

void BasketPane::set_drop_active(bool active) { style::set_polished_property(tree_, "dropActive", active); }

bool BasketPane::eventFilter(QObject* watched, QEvent* event) {
    // Files dragged from the results (or from outside) onto a folder card: the card under the
    // pointer lights up, a drop copies the files into that folder.
    const QEvent::Type type = event->type();
    if (watched == tree_ || watched == tree_->viewport()) {
        if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = basket_paths_from_mime(drop->mimeData());
            if (!paths.isEmpty()) {
                const QPoint position = drop->position().toPoint();
                if (type != QEvent::Drop) {
                    set_hover_folder(position);
                    set_drop_active(true);
                    drop->acceptProposedAction();
                } else {
                    add_paths(paths, position);
                    drop->acceptProposedAction();
                    clear_hover_folder();
                    set_drop_active(false);
                }
                return true;
            }
        } else if (type == QEvent::DragLeave) {
            clear_hover_folder();
            set_drop_active(false);
        }
    }
    if (watched == tree_->viewport() && type == QEvent::Resize) fit_cards();
    return QFrame::eventFilter(watched, event);
}

void BasketPane::update_view() {
    if (!tree_) return;
    QTreeWidget* tree = tree_;
    QSet<QString> selected;
    for (const QTreeWidgetItem* item : tree->selectedItems()) selected.insert(item_path(item));
    // A rebuild keeps the view where the user left it.
    const int scroll_value = tree->verticalScrollBar()->value();

    {
        // The tree's own signals would run the expansion and selection slots for what is only
        // being rebuilt; the buttons are brought up to date once at the end.
        const QSignalBlocker blocker(tree);
        tree->setUpdatesEnabled(false);
        tree->clear();
        const QIcon folder_icon = style()->standardIcon(QStyle::SP_DirIcon);
        const QIcon file_icon = style()->standardIcon(QStyle::SP_FileIcon);
        for (const QString& folder : model_.folders()) {
            const int count = model_.file_count(folder);
            const bool hovered = folder == hover_folder_;
            const bool flashed = folder == flash_folder_;
            const bool active = folder == model_.active_folder();
            auto* item = new QTreeWidgetItem;
            item->setText(0, basket::folder_item_text(file_name_of(folder), count, hovered, flashed, active,
                                                      flash_count_, folder_exists(folder)));
            item->setToolTip(0, folder);
            item->setData(0, ROLE_PATH, folder);
            item->setData(0, ROLE_TYPE, basket::ITEM_FOLDER);
            item->setIcon(0, folder_icon);
            item->setSizeHint(0, QSize(220, basket::FOLDER_ROW_HEIGHT));
            tree->addTopLevelItem(item);
            tree->setItemWidget(item, 0, folder_widget(folder, count, hovered, flashed, active));
            if (selected.contains(folder)) item->setSelected(true);
            for (const QString& target : model_.files_for_folder(folder)) {
                const QString source = model_.source_of(target);
                auto* child = new QTreeWidgetItem(item);
                child->setText(0, basket::copy_item_text(target, source));
                child->setToolTip(0, basket::copy_item_tooltip(target, source));
                child->setData(0, ROLE_PATH, target);
                child->setData(0, ROLE_SOURCE, source);
                child->setData(0, ROLE_TYPE, basket::ITEM_FILE);
                child->setIcon(0, file_icon);
                child->setSizeHint(0, QSize(220, 54));
                if (selected.contains(target)) child->setSelected(true);
            }
            item->setExpanded(model_.expanded_folders().contains(folder));
        }
        tree->setUpdatesEnabled(true);
    }
    fit_cards();
    // Laid out now rather than later, so the scroll range is whole again and the old position fits.
    tree->doItemsLayout();
    tree->verticalScrollBar()->setValue(scroll_value);

    if (summary_label_)
        summary_label_->setText(
            basket::summary_text(static_cast<int>(model_.folders().size()), model_.total_count()));
    update_actions();
    keep_active_folder_visible();
}

QWidget* BasketPane::folder_widget(const QString& path, int count, bool highlighted, bool flashed,
                                           bool active) {
    const basket::CardLook look =
        basket::card_look(basket::card_state(highlighted, flashed, active), count, flash_count_);
    auto* card = new QFrame;
    card->setObjectName(look.frame_name);
    // The card only shows: clicks, drags, menus and tooltips reach the tree under it.
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);
    auto* icon = new QLabel(card);
    icon->setObjectName(QStringLiteral("basketFolderIcon"));
    icon->setFixedSize(36, 36);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(32, 32));
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(breakable_title(file_name_of(path)), card);
    title->setObjectName(look.title_name);
    title->setWordWrap(true);
    // Read out as the folder's own name, without the invisible break points.
    title->setAccessibleName(file_name_of(path));
    // The card covers the item's own text, so a folder gone from disk says so here too.
    QString subtitle_text = look.subtitle;
    if (!folder_exists(path)) subtitle_text += QStringLiteral("（文件夹不存在）");
    auto* subtitle = new QLabel(subtitle_text, card);
    subtitle->setObjectName(look.subtitle_name);
    subtitle->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    return card;
}

void BasketPane::fit_cards() {
    // A card is 72 pixels high where its title and subtitle fit; in a narrow pane they wrap, and the
    // folder's row grows to the card's height rather than cutting its text off.
    if (!tree_) return;
    QTreeWidget* tree = tree_;
    const int icon = tree->iconSize().isValid() ? tree->iconSize().width()
                                                : tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    // The card covers the item's text, right of its icon and inside the item's padding (4 pixels in
    // the sheet); the margins are counted generously, since a card measured too narrow is only a
    // little taller.
    const int card_width = tree->viewport()->width() - tree->indentation() - icon - 20;
    if (card_width <= 0) return;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        QWidget* card = tree->itemWidget(item, 0);
        if (!card) continue;
        // A narrow card gives its icon's room to the text: the item's own folder icon still shows
        // beside it.
        if (auto* card_icon = card->findChild<QLabel*>(QStringLiteral("basketFolderIcon")))
            card_icon->setVisible(card_width >= CARD_ICON_MIN_CARD_WIDTH);
        card->ensurePolished();
        const int height = std::max(basket::FOLDER_ROW_HEIGHT, card->heightForWidth(card_width) + 10);
        if (item->sizeHint(0).height() != height) item->setSizeHint(0, QSize(220, height));
    }
}

std::optional<QString> BasketPane::folder_at_position(const QPoint& position) const {
    if (!tree_) return std::nullopt;
    const QTreeWidgetItem* item = tree_->itemAt(position);
    if (!item) return std::nullopt;
    if (item_type(item) == basket::ITEM_FILE && item->parent()) item = item->parent();
    if (item_type(item) != basket::ITEM_FOLDER) return std::nullopt;
    const QString folder = item_path(item);
    if (!folder_exists(folder)) return std::nullopt;
    return folder;
}

void BasketPane::flash_folder(const QString& folder, int added_count) {
    flash_folder_ = folder;
    flash_count_ = added_count;
    flash_timer_->start(basket::FLASH_MS);
    update_view();
}

void BasketPane::clear_flash() {
    if (flash_folder_.isEmpty()) return;
    flash_folder_.clear();
    flash_count_ = 0;
    update_view();
}

void BasketPane::set_hover_folder(const QPoint& position) {
    // Moving within one folder's card rebuilds nothing.
    const QString folder = folder_at_position(position).value_or(QString());
    if (folder == hover_folder_) return;
    hover_folder_ = folder;
    update_view();
}

void BasketPane::clear_hover_folder() {
    if (hover_folder_.isEmpty()) return;
    hover_folder_.clear();
    update_view();
}

QStringList BasketPane::selected_paths() const { return selected_paths_by_type(std::nullopt); }

QStringList BasketPane::selected_paths_by_type(const std::optional<QString>& wanted_type) const {
    QStringList paths;
    if (!tree_) return paths;
    for (const QTreeWidgetItem* item : tree_->selectedItems()) {
        if (wanted_type && item_type(item) != *wanted_type) continue;
        const QString path = item_path(item);
        if (!paths.contains(path)) paths.append(path);
    }
    return paths;
}

QStringList BasketPane::files_for_folder(const QString& folder) const {
    return model_.files_for_folder(folder);
}

void BasketPane::scroll_folder_into_view(const QString& folder) {
    if (folder.isEmpty()) return;
    const bool scheduled = !scroll_folder_.isEmpty();
    scroll_folder_ = folder;
    if (scheduled) return;
    // After the rebuild has been laid out; a folder gone by then finds no item.
    QTimer::singleShot(0, this, [this] {
        const QString wanted = std::exchange(scroll_folder_, QString());
        if (!tree_) return;
        for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree_->topLevelItem(i);
            if (item_path(item) != wanted) continue;
            // A card already in full view stays where it is, so the tree does not jump under the user.
            const QRect shown = tree_->visualItemRect(item);
            if (!tree_->viewport()->rect().contains(shown))
                tree_->scrollToItem(item, QAbstractItemView::PositionAtCenter);
            return;
        }
    });
}

void BasketPane::keep_active_folder_visible() {
    model_.reset_unlisted_active_folder();
    const QString& active = model_.active_folder();
    if (active.isEmpty()) return;
    // While files are dragged over the tree the cards stay put under the pointer, and a scroll
    // already asked for (the folder that just received files) is not overridden.
    if (!hover_folder_.isEmpty() || !scroll_folder_.isEmpty()) return;
    scroll_folder_into_view(active);
}

void BasketPane::on_item_expanded(QTreeWidgetItem* item) {
    if (item && item_type(item) == basket::ITEM_FOLDER) model_.set_expanded(item_path(item), true);
}

void BasketPane::on_item_collapsed(QTreeWidgetItem* item) {
    if (item && item_type(item) == basket::ITEM_FOLDER) model_.set_expanded(item_path(item), false);
}

void BasketPane::on_item_clicked(QTreeWidgetItem* item, int) {
    if (!item || item_type(item) != basket::ITEM_FOLDER) return;
    const QString folder = item_path(item);
    if (!model_.has_folder(folder)) return;
    model_.set_active_folder(folder);
    model_.set_expanded(folder, true);
    const QStringList paths = result_paths_();
    if (!paths.isEmpty()) {
        add_paths_to_folder(paths, folder);
        return;
    }
    update_view();
    scroll_folder_into_view(folder);
    Q_EMIT status_changed(basket::default_folder_chosen_status(folder));
}

void BasketPane::open_item_on_double_click(QTreeWidgetItem* item, int) {
    if (!item || item_type(item) != basket::ITEM_FILE) return;
    const QString copy = item_path(item);
    if (!QFileInfo::exists(copy)) {
        prompts::warning(this, TITLE_FILE_MISSING, copy);
        return;
    }
    platform::open_path(this, platform::normalize_path(copy), [this, copy](const platform::OpenFailure& failure) {
        Q_EMIT status_changed(failure ? status_feedback::open_failed_message(*failure)
                                      : basket::opened_copy_status(file_name_of(copy)));
    });
}

void BasketPane::update_actions() {
    if (export_button_) export_button_->setEnabled(true);
    if (remove_button_)
        remove_button_->setEnabled(tree_ && !tree_->selectedItems().isEmpty());
    if (clear_button_) clear_button_->setEnabled(!model_.folders().isEmpty());
}

}  // namespace veskar::ui
