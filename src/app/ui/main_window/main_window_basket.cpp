// The basket's view: a tree of folder cards with their copies, rebuilt from the model on every
// change with its selection, expansion and scroll position kept; the highlight of the folder under
// a drag, the flash of a folder that just received copies, the default target kept in view, the
// clicks on its items and the enabling of its buttons.

#include "app/platform/platform.h"
#include "app/platform/shell.h"
#include "app/ui/basket/basket_texts.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/results/file_operations.h"
#include "app/utils/errors.h"
#include "app/utils/status_feedback.h"
#include "app/utils/text.h"

#include <QFileInfo>
#include <QFrame>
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

void MainWindow::_update_basket_view() {
    if (!basket_file_list) return;
    QTreeWidget* tree = basket_file_list;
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
        for (const QString& folder : basket_model.folders()) {
            const int count = basket_model.file_count(folder);
            const bool hovered = folder == basket_hover_folder;
            const bool flashed = folder == basket_flash_folder;
            const bool active = folder == basket_model.active_folder();
            auto* item = new QTreeWidgetItem;
            item->setText(0, basket::folder_item_text(file_name_of(folder), count, hovered, flashed, active,
                                                      basket_flash_count, folder_exists(folder)));
            item->setToolTip(0, folder);
            item->setData(0, ROLE_PATH, folder);
            item->setData(0, ROLE_TYPE, basket::ITEM_FOLDER);
            item->setIcon(0, folder_icon);
            item->setSizeHint(0, QSize(220, basket::FOLDER_ROW_HEIGHT));
            tree->addTopLevelItem(item);
            tree->setItemWidget(item, 0, _basket_folder_widget(folder, count, hovered, flashed, active));
            if (selected.contains(folder)) item->setSelected(true);
            for (const QString& target : basket_model.files_for_folder(folder)) {
                const QString source = basket_model.source_of(target);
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
            item->setExpanded(basket_model.expanded_folders().contains(folder));
        }
        tree->setUpdatesEnabled(true);
    }
    _fit_basket_cards();
    // Laid out now rather than later, so the scroll range is whole again and the old position fits.
    tree->doItemsLayout();
    tree->verticalScrollBar()->setValue(scroll_value);

    if (basket_summary_label)
        basket_summary_label->setText(
            basket::summary_text(static_cast<int>(basket_model.folders().size()), basket_model.total_count()));
    _update_basket_actions();
    _keep_active_basket_folder_visible();
}

QWidget* MainWindow::_basket_folder_widget(const QString& path, int count, bool highlighted, bool flashed,
                                           bool active) {
    const basket::CardLook look =
        basket::card_look(basket::card_state(highlighted, flashed, active), count, basket_flash_count);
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

void MainWindow::_fit_basket_cards() {
    // A card is 72 pixels high where its title and subtitle fit; in a narrow pane they wrap, and the
    // folder's row grows to the card's height rather than cutting its text off.
    if (!basket_file_list) return;
    QTreeWidget* tree = basket_file_list;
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

std::optional<QString> MainWindow::_basket_folder_at_position(const QPoint& position) const {
    if (!basket_file_list) return std::nullopt;
    const QTreeWidgetItem* item = basket_file_list->itemAt(position);
    if (!item) return std::nullopt;
    if (item_type(item) == basket::ITEM_FILE && item->parent()) item = item->parent();
    if (item_type(item) != basket::ITEM_FOLDER) return std::nullopt;
    const QString folder = item_path(item);
    if (!folder_exists(folder)) return std::nullopt;
    return folder;
}

void MainWindow::_flash_basket_folder(const QString& folder, int added_count) {
    basket_flash_folder = folder;
    basket_flash_count = added_count;
    basket_flash_timer->start(basket::FLASH_MS);
    _update_basket_view();
}

void MainWindow::_clear_basket_flash() {
    if (basket_flash_folder.isEmpty()) return;
    basket_flash_folder.clear();
    basket_flash_count = 0;
    _update_basket_view();
}

void MainWindow::_set_basket_hover_folder(const QPoint& position) {
    // Moving within one folder's card rebuilds nothing.
    const QString folder = _basket_folder_at_position(position).value_or(QString());
    if (folder == basket_hover_folder) return;
    basket_hover_folder = folder;
    _update_basket_view();
}

void MainWindow::_clear_basket_hover_folder() {
    if (basket_hover_folder.isEmpty()) return;
    basket_hover_folder.clear();
    _update_basket_view();
}

QStringList MainWindow::_selected_basket_paths() const { return _selected_basket_paths_by_type(std::nullopt); }

QStringList MainWindow::_selected_basket_paths_by_type(const std::optional<QString>& wanted_type) const {
    QStringList paths;
    if (!basket_file_list) return paths;
    for (const QTreeWidgetItem* item : basket_file_list->selectedItems()) {
        if (wanted_type && item_type(item) != *wanted_type) continue;
        const QString path = item_path(item);
        if (!paths.contains(path)) paths.append(path);
    }
    return paths;
}

QStringList MainWindow::_basket_files_for_folder(const QString& folder) const {
    return basket_model.files_for_folder(folder);
}

void MainWindow::_scroll_basket_folder_into_view(const QString& folder) {
    if (folder.isEmpty()) return;
    const bool scheduled = !basket_scroll_folder.isEmpty();
    basket_scroll_folder = folder;
    if (scheduled) return;
    // After the rebuild has been laid out; a folder gone by then finds no item.
    QTimer::singleShot(0, this, [this] {
        const QString wanted = std::exchange(basket_scroll_folder, QString());
        if (!basket_file_list) return;
        for (int i = 0; i < basket_file_list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = basket_file_list->topLevelItem(i);
            if (item_path(item) != wanted) continue;
            // A card already in full view stays where it is, so the tree does not jump under the user.
            const QRect shown = basket_file_list->visualItemRect(item);
            if (!basket_file_list->viewport()->rect().contains(shown))
                basket_file_list->scrollToItem(item, QAbstractItemView::PositionAtCenter);
            return;
        }
    });
}

void MainWindow::_keep_active_basket_folder_visible() {
    basket_model.reset_unlisted_active_folder();
    const QString& active = basket_model.active_folder();
    if (active.isEmpty()) return;
    // While files are dragged over the tree the cards stay put under the pointer, and a scroll
    // already asked for (the folder that just received files) is not overridden.
    if (!basket_hover_folder.isEmpty() || !basket_scroll_folder.isEmpty()) return;
    _scroll_basket_folder_into_view(active);
}

void MainWindow::_on_basket_item_expanded(QTreeWidgetItem* item) {
    if (item && item_type(item) == basket::ITEM_FOLDER) basket_model.set_expanded(item_path(item), true);
}

void MainWindow::_on_basket_item_collapsed(QTreeWidgetItem* item) {
    if (item && item_type(item) == basket::ITEM_FOLDER) basket_model.set_expanded(item_path(item), false);
}

void MainWindow::_on_basket_item_clicked(QTreeWidgetItem* item, int) {
    if (!item || item_type(item) != basket::ITEM_FOLDER) return;
    const QString folder = item_path(item);
    if (!basket_model.has_folder(folder)) return;
    basket_model.set_active_folder(folder);
    basket_model.set_expanded(folder, true);
    const QStringList paths = _basket_result_paths();
    if (!paths.isEmpty()) {
        _add_paths_to_basket_folder(paths, folder);
        return;
    }
    _update_basket_view();
    _scroll_basket_folder_into_view(folder);
    _set_status(basket::default_folder_chosen_status(folder));
}

void MainWindow::_open_basket_item_on_double_click(QTreeWidgetItem* item, int) {
    if (!item || item_type(item) != basket::ITEM_FILE) return;
    const QString copy = item_path(item);
    if (!QFileInfo::exists(copy)) {
        prompts::warning(this, TITLE_FILE_MISSING, copy);
        return;
    }
    try {
        platform::shell().open_path(platform::normalize_path(copy));
    } catch (const std::exception& error) {
        _set_status(status_feedback::open_failed_message(failure_message(error)));
        return;
    }
    _set_status(basket::opened_copy_status(file_name_of(copy)));
}

void MainWindow::_update_basket_actions() {
    if (basket_export_button) basket_export_button->setEnabled(true);
    if (basket_remove_button)
        basket_remove_button->setEnabled(basket_file_list && !basket_file_list->selectedItems().isEmpty());
    if (basket_clear_button) basket_clear_button->setEnabled(!basket_model.folders().isEmpty());
}

}  // namespace veskar::ui
