// Event routing: the window filters every event of the application to restart the idle countdown
// and to route drags, drops, right presses, pointer moves, resizes and hover to their handlers. It
// also prepares the drop targets, highlights them under an acceptable drag, and takes drops that
// land anywhere else on the window.

#include "app/ui/basket/basket_pane.h"
#include "app/ui/library/drop_paths.h"
#include "app/ui/library/library_panel.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/style/polish.h"
#include "app/ui/details/detail_panel.h"
#include "app/ui/results/result_table_widget.h"
#include "app/ui/results/type_filter_bar.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTreeWidget>

namespace veskar::ui {
namespace {

using style::set_polished_property;

QPoint event_position(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return static_cast<QDropEvent*>(event)->position().toPoint();
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: return static_cast<QMouseEvent*>(event)->position().toPoint();
    default: return QPoint();
    }
}

}  // namespace

void MainWindow::_enable_drop_targets() {
    table->setAcceptDrops(true);
    table->viewport()->setAcceptDrops(true);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    table->setDropIndicatorShown(false);
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    library_panel_->list()->setAcceptDrops(true);
    library_panel_->list()->viewport()->setAcceptDrops(true);
    library_panel_->list()->setDragDropMode(QAbstractItemView::DropOnly);
    library_panel_->list()->setDropIndicatorShown(true);
    library_panel_->list()->installEventFilter(this);
    library_panel_->list()->viewport()->installEventFilter(this);
    drop_hint->setAcceptDrops(true);
    drop_hint->installEventFilter(this);
}

QStringList MainWindow::_paths_from_mime(const QMimeData* mime) const { return paths_from_mime(mime); }

QStringList MainWindow::_basket_paths_from_mime(const QMimeData* mime) const { return basket_paths_from_mime(mime); }

void MainWindow::_set_drop_active(bool active) {
    set_polished_property(table, "dropActive", active);
    set_polished_property(library_panel_->list(), "dropActive", active);
    set_polished_property(drop_hint, "dropActive", active);
    if (!active) _update_drop_hint_visibility(false);
}

void MainWindow::_update_drop_hint_visibility(bool dragging) {
    // The hint costs the table more than a row: it shows while files from outside the program are
    // dragged over the window, and while there is no result to show.
    if (!drop_hint) return;
    const bool empty = !table || table->rowCount() == 0;
    drop_hint->setVisible(dragging || empty);
}

void MainWindow::_set_basket_drop_active(bool active) { basket_pane_->set_drop_active(active); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Widgets that carry this filter themselves see events twice (as application filter and as
    // their own); every routed operation gives the same result when repeated.
    if (_is_user_activity_event(event)) _reset_idle_lock_timer();

    QWidget* const table_viewport = table ? table->viewport() : nullptr;
    const bool is_drag = type == QEvent::DragEnter || type == QEvent::DragMove;

    // The basket pane routes drags over its own folders.
    if (table_viewport && watched == table_viewport && _handle_table_context_event(event)) return true;

    const bool library_target = watched && (watched == table || watched == table_viewport ||
                                            (library_panel_ && (watched == library_panel_->list() ||
                                                                watched == library_panel_->list()->viewport())) ||
                                            watched == drop_hint);
    if (library_target) {
        if (is_drag || type == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = _paths_from_mime(drop->mimeData());
            if (!paths.isEmpty()) {
                if (is_drag) {
                    _set_drop_active(true);
                    // A drag that began in this program (result rows) leaves the hint hidden, so
                    // the table does not jump under the pointer.
                    _update_drop_hint_visibility(drop->source() == nullptr);
                    drop->acceptProposedAction();
                } else {
                    _ingest_paths(paths);
                    drop->acceptProposedAction();
                    _set_drop_active(false);
                }
                return true;
            }
        } else if (type == QEvent::DragLeave) {
            _set_drop_active(false);
        }
    }

    if (table && watched == table && type == QEvent::Resize) _position_table_corner_button();

    if (table_viewport && watched == table_viewport) {
        if (type == QEvent::MouseMove) _handle_table_image_preview_move(event_position(event));
        else if (type == QEvent::Leave || type == QEvent::Wheel || type == QEvent::MouseButtonPress)
            _hide_image_preview();
    }

    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (_paths_from_mime(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    _set_drop_active(true);
    _update_drop_hint_visibility(event->source() == nullptr);
    event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (_paths_from_mime(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event) {
    _set_drop_active(false);
    QMainWindow::dragLeaveEvent(event);
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList paths = _paths_from_mime(event->mimeData());
    if (!paths.isEmpty()) {
        _ingest_paths(paths);
        event->acceptProposedAction();
    }
    _set_drop_active(false);
}

// Keyboard focus.

QList<QWidget*> MainWindow::_tab_order() const {
    // The panes' own controls in the order they were made (which is their reading order), less
    // the scroll areas that only frame them.
    const auto controls_of = [](const QWidget* pane) {
        QList<QWidget*> controls;
        for (QWidget* widget : pane->findChildren<QWidget*>())
            if ((widget->focusPolicy() & Qt::TabFocus) && !qobject_cast<QScrollArea*>(widget)) controls.append(widget);
        return controls;
    };
    QList<QWidget*> order{header_lock_button};
    order << type_filter_bar_->tab_order() << controls_of(library_panel_);
    order << select_all_button << clear_selection_button << rename_file_button << copy_file_button
          << copy_path_button << delete_selected_button << table;
    order << controls_of(basket_pane_) << controls_of(detail_panel_);
    order << open_file_button << open_directory_button << save_as_button << new_excel_button << new_word_button
          << new_text_button << search_edit << search_button;
    return order;
}

bool MainWindow::focusNextPrevChild(bool next) {
    // The window sets the order itself: the filter chips are made anew on every choice, and new
    // widgets would otherwise join the end of Qt's focus chain.
    const QList<QWidget*> order = _tab_order();
    const QWidget* focused = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < order.size() && focused; ++i)
        if (order.at(i) == focused || order.at(i)->isAncestorOf(focused)) at = i;
    if (at < 0) return QMainWindow::focusNextPrevChild(next);
    const qsizetype count = order.size();
    for (qsizetype step = 1; step < count; ++step) {
        QWidget* candidate = order.at(((at + (next ? step : -step)) % count + count) % count);
        if (candidate->isVisibleTo(this) && candidate->isEnabled() && (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

}  // namespace veskar::ui
