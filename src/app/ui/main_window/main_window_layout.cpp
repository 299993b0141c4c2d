// Table column behaviour, the corner button and the layout memory: window geometry and state, the
// two splitters and the table header are saved on close and restored while the window is built.

#include "app/ui/basket/basket_pane.h"
#include "app/ui/library/library_panel.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/results/result_table_model.h"
#include "app/ui/results/result_table_widget.h"

#include <QByteArray>
#include <QFrame>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace veskar::ui {
namespace {

const QString GEOMETRY_KEY = QStringLiteral("mainWindow/geometry");
const QString STATE_KEY = QStringLiteral("mainWindow/state");
const QString WORKSPACE_SPLITTER_KEY = QStringLiteral("mainWindow/workspaceSplitter");
const QString RESULT_SPLITTER_KEY = QStringLiteral("mainWindow/resultSplitterV2");
const QString TABLE_HEADER_KEY = QStringLiteral("mainWindow/tableHeader");

}  // namespace

void MainWindow::_apply_table_column_resize_policy() { table->apply_column_resize_policy(); }

void MainWindow::_on_table_section_resized(int logical_index, int old_size, int new_size) {
    table->on_section_resized(logical_index, old_size, new_size);
}

void MainWindow::_position_table_corner_button() {
    if (!table_select_all_corner) return;
    // Covers the table's own corner, whose select-all has no cap.
    const int width = std::max(56, table->horizontalHeader()->geometry().x());
    const int height = std::max(34, table->verticalHeader()->geometry().y());
    table_select_all_corner->setGeometry(0, 0, width, height);
    table_select_all_corner->raise();
}

void MainWindow::showEvent(QShowEvent* event) {
    _fit_to_screen();
    // Once more when the platform has placed the window and told its frame.
    QTimer::singleShot(0, this, &MainWindow::_fit_to_screen);
    _show_logo();
    if (!screen_fit_followed && windowHandle()) {
        screen_fit_followed = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this] {
            _fit_to_screen();
            _show_logo();
        });
    }
    // Every widget has its size by now, and nothing is painted yet.
    if (!initial_sizes_applied) {
        initial_sizes_applied = true;
        _fit_time_column();
        _apply_initial_splitter_sizes();
    }
    QMainWindow::showEvent(event);
}

int MainWindow::_result_column_needed_width() const {
    // The width at which the table shows all five columns without scrolling sideways (a vertical
    // scroll bar counted, since more rows may come) and the selection strip shows every button.
    const QWidget* column = result_splitter->widget(0);
    int columns = table->fill_last_column_min_width;
    for (int i = 0; i + 1 < table->columnCount(); ++i) columns += table->columnWidth(i);
    const QScrollBar* vertical = table->verticalScrollBar();
    const int scroll_bar = vertical->isVisibleTo(table) ? 0 : vertical->sizeHint().width();
    const int table_need = column->width() - table->viewport()->width() + columns + scroll_bar;
    const int strip_need = column->width() - actions_scroll->viewport()->width() +
                           actions_scroll->widget()->minimumSizeHint().width();
    return std::max(table_need, strip_need);
}

void MainWindow::_apply_initial_splitter_sizes() {
    // Without a saved layout the first sizes follow the space there is: the library bar keeps its
    // least height, the result column the width it needs, and the basket and detail panes share
    // the rest (at most 360 and 330, never less than their minimum widths; the detail pane is
    // served first).
    if (!workspace_splitter_restored) {
        const QList<int> sizes = workspace_splitter->sizes();
        int total = 0;
        for (int size : sizes) total += size;
        const int library = library_panel_->minimumHeight();
        if (sizes.size() == 2 && total > library) workspace_splitter->setSizes({library, total - library});
    }
    if (!result_splitter_restored) {
        const QList<int> sizes = result_splitter->sizes();
        if (sizes.size() != 3) return;
        int total = 0;
        for (int size : sizes) total += size;
        const int basket_wanted = 360;
        const int side_wanted = 330;
        const int basket_minimum = std::max(basket_pane_->minimumWidth(), basket_pane_->minimumSizeHint().width());
        QWidget* side = result_splitter->widget(2);
        const int side_minimum = std::max(side->minimumWidth(), side->minimumSizeHint().width());
        const int spare = total - _result_column_needed_width();
        int basket = basket_wanted;
        int side_width = side_wanted;
        if (spare < basket_wanted + side_wanted) {
            // The detail pane first: its least width is its row of buttons, and what it has more
            // keeps the outline and the list of selected files in view without scrolling.
            side_width = std::max(side_minimum, std::min(spare - basket_minimum, side_wanted));
            basket = std::max(basket_minimum, spare - side_width);
        }
        result_splitter->setSizes({std::max(0, total - basket - side_width), basket, side_width});
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The splitter has its final sizes only after this turn of the event loop.
    QTimer::singleShot(0, this, &MainWindow::_normalize_workspace_splitter_sizes);
}

void MainWindow::_normalize_workspace_splitter_sizes() {
    if (!workspace_splitter || !library_panel_) return;
    const QList<int> sizes = workspace_splitter->sizes();
    if (sizes.size() < 2) return;
    const int minimum = library_panel_->minimumHeight();
    if (sizes.at(0) >= minimum) return;
    int total = 0;
    for (int size : sizes) total += size;
    workspace_splitter->setSizes({minimum, std::max(0, total - minimum)});
}

void MainWindow::_save_window_layout() {
    settings.setValue(GEOMETRY_KEY, saveGeometry());
    settings.setValue(STATE_KEY, saveState());
    settings.setValue(WORKSPACE_SPLITTER_KEY, workspace_splitter->saveState());
    settings.setValue(RESULT_SPLITTER_KEY, result_splitter->saveState());
    settings.setValue(TABLE_HEADER_KEY, table->horizontalHeader()->saveState());
}

void MainWindow::_restore_window_layout() {
    // Each value is applied only when present; a value Qt cannot apply leaves the built layout.
    const auto stored = [this](const QString& key) { return settings.value(key).toByteArray(); };
    if (const QByteArray value = stored(GEOMETRY_KEY); !value.isEmpty()) restoreGeometry(value);
    if (const QByteArray value = stored(STATE_KEY); !value.isEmpty()) restoreState(value);
    if (const QByteArray value = stored(WORKSPACE_SPLITTER_KEY); !value.isEmpty()) {
        workspace_splitter_restored = workspace_splitter->restoreState(value);
        QTimer::singleShot(0, this, &MainWindow::_normalize_workspace_splitter_sizes);
    }
    if (const QByteArray value = stored(RESULT_SPLITTER_KEY); !value.isEmpty())
        result_splitter_restored = result_splitter->restoreState(value);
    if (const QByteArray value = stored(TABLE_HEADER_KEY); !value.isEmpty())
        table_header_restored = table->horizontalHeader()->restoreState(value);
    _apply_table_column_resize_policy();
}

}  // namespace veskar::ui
