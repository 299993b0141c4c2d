#pragma once

// Shared by the tests that drive the real window over a catalogue: a shell that records instead of
// starting programs, a window over a fresh catalogue, and a probe that reads and works the next
// popup menu while the window's menu loop runs.

#include "app/platform/shell.h"
#include "app/services/auth_service.h"
#include "app/services/indexing_service.h"
#include "app/ui/details/detail_panel.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/results/result_table_widget.h"
#include "app/utils/errors.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace veskar::test {

// Stands in for the desktop: records what it was asked to open, or fails as a desktop without a
// program for the file would.
class RecordingShell : public platform::Shell {
public:
    RecordingShell() : previous_(platform::set_shell(this)) {}
    ~RecordingShell() override { platform::set_shell(previous_); }

    QStringList opened;
    std::optional<QString> failure;
    // When set, outcomes wait in `pending` until the test gives them, as a slow opener's would.
    bool deferred = false;
    QList<platform::OpenDone> pending;

    void open_path(const QString& path, platform::OpenDone done) override {
        if (!failure) opened.append(path);
        if (deferred) pending.append(std::move(done));
        else done(failure);
    }
    void finish_pending(const platform::OpenFailure& outcome) {
        for (const platform::OpenDone& done : std::exchange(pending, {})) done(outcome);
    }

private:
    platform::Shell* previous_;
};

// A catalogue with one library folder, and the window over it.
struct WindowFixture {
    TempCatalogue catalogue;
    QString library = catalogue.dir.filePath(QStringLiteral("资料"));
    std::unique_ptr<ui::MainWindow> window;

    // In the platform's form, as the window shows and the catalogue stores paths.
    QString file(const QString& name) const { return QDir::toNativeSeparators(library + QLatin1Char('/') + name); }

    // Writes the files, catalogues the folder and builds the window (whose first search shows them).
    void open(const QList<std::pair<QString, QByteArray>>& files) {
        for (const auto& [name, bytes] : files) write_file(file(name), bytes);
        catalogue.indexing().index_directory(library);
        open_window();
    }
    void open_window() {
        Application& app = *catalogue.app;
        const User admin = *app.auth_service->initial_setup_user();
        window = std::make_unique<ui::MainWindow>(admin, *app.auth_service, *app.indexing_service,
                                                  *app.recent_activity_service, *app.file_action_service);
    }

    // The hits shown, row i in element i.
    const SearchResultList& results() const { return window->current_results(); }
    QStringList shown_names() const {
        QStringList names;
        for (const FileSearchResult& result : results()) names.append(result.file.file_name);
        return names;
    }
    int row_of(const QString& name) const { return static_cast<int>(shown_names().indexOf(name)); }
    QList<int> selected_rows() const { return window->_selected_result_rows(); }
    void select_rows(const QList<int>& rows) { window->_restore_table_selection_rows(rows); }
    void select_names(const QStringList& names) {
        QList<int> rows;
        for (const QString& name : names) rows.append(row_of(name));
        std::sort(rows.begin(), rows.end());
        select_rows(rows);
    }
    QStringList selected_names() const {
        QStringList names;
        for (const FileSearchResult& result : window->_selected_results()) names.append(result.file.file_name);
        return names;
    }
    QString detail(const QString& key) const { return window->detail_panel().value_label(key)->text(); }
    QPoint row_position(int row) const {
        const QRect cell = window->table->visualRect(window->table->model()->index(row, 0));
        return cell.center();
    }
};

// Reads the next popup menu as soon as it shows: its entries (an empty text for a separator) and
// which are enabled; then triggers the entry named `trigger` (when set) and closes the menu.
class MenuProbe {
public:
    explicit MenuProbe(QString trigger = QString()) : trigger_(std::move(trigger)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    bool shown = false;
    QStringList labels;
    QList<bool> enabled;

private:
    void poll() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        timer_.stop();
        shown = true;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            labels.append(action->isSeparator() ? QString() : action->text());
            enabled.append(action->isEnabled());
            if (!trigger_.isEmpty() && action->text() == trigger_) chosen = action;
        }
        // As a click does: the menu closes, then the entry runs while the menu's loop still returns.
        menu->hide();
        if (chosen) chosen->trigger();
    }

    QString trigger_;
    QTimer timer_;
};

}  // namespace veskar::test
