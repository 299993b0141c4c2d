// The library panel: the list of library folders, adding a folder through the picker, adding
// chosen or dropped files and folders, and removing a library. Every scan runs on a worker thread
// under an application-modal progress dialog, which the interface thread repaints every hundred
// files while the window's input is held back.

#include "app/config/settings.h"
#include "app/platform/platform.h"
#include "app/services/indexing_service.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/library/directory_picker.h"
#include "app/ui/library/disk_following.h"
#include "app/ui/library/index_progress_dialog.h"
#include "app/ui/library/library_paths.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/results/type_filters.h"
#include "app/ui/style/style_sheets.h"
#include "app/utils/background.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QSignalBlocker>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace veskar::ui {
namespace {

// The count label moves once per this many files; the scan offers progress every 25.
constexpr std::int64_t PROGRESS_LABEL_STEP = 100;

QString display_name(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

}  // namespace

void MainWindow::_refresh_directories() {
    directory_list->clear();
    const QSet<std::int64_t> offline = disk_following ? disk_following->offline() : QSet<std::int64_t>{};
    // Libraries added or removed since are taken up or let go.
    if (disk_following) disk_following->refresh_libraries();
    for (const ManagedDirectory& directory : indexing_service.list_directories()) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1 | %2 | %3 个文件%4")
                .arg(directory.id)
                .arg(directory.path)
                .arg(directory.file_count)
                .arg(offline.contains(directory.id) ? QStringLiteral("（离线）") : QString()));
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(directory.id));
        item->setData(Qt::UserRole + 1, directory.path);
        // What the last scan passed over (folders it could not list, names it could not store).
        if (directory.last_scan_message && !directory.last_scan_message->isEmpty()) {
            item->setData(Qt::UserRole + 2, *directory.last_scan_message);
            item->setToolTip(*directory.last_scan_message);
        }
        directory_list->addItem(item);
    }
}

void MainWindow::_follow_disk() {
    if (disk_following) return;
    disk_following = new DiskFollowing(
        indexing_service,
        [this](const DiskFollower::Step& step) {
            if (step.sync.any() || !step.rescanned.isEmpty()) _search();
            _refresh_directories();
            if (step.caught_up) _set_status(QStringLiteral("已与磁盘同步：%1").arg(step.sync.text()));
            else if (step.sync.any()) _set_status(QStringLiteral("已按磁盘变化更新：%1").arg(step.sync.text()));
        },
        this);
    disk_following->start();
}

void MainWindow::_add_directory() {
    const QString path = _select_directory_with_visible_files();
    if (path.isEmpty()) return;
    try {
        const std::int64_t id = indexing_service.add_directory(path);
        const std::int64_t count = _index_directory_with_progress(path, id);
        // Every file of the folder is pinned, not only the new ones: re-adding a library shows it all.
        // One read of the whole catalogue serves this and, once the keyword is cleared, the search.
        const SearchResultList catalogue = indexing_service.match_files(QString());
        recent_added_paths = pinned_files(catalogue, {path});
        if (!recent_added_paths.isEmpty()) _prepare_recent_added_view();
        _refresh_directories();
        _select_directory_row(id);
        _search_with_catalogue(catalogue);
        QString status = QStringLiteral("已添加并入库：%1 个文件").arg(count);
        if (const QListWidgetItem* item = directory_list->currentItem()) {
            const QString note = item->data(Qt::UserRole + 2).toString();
            if (!note.isEmpty()) status += QStringLiteral("（%1）").arg(note);
        }
        _set_status(status);
    } catch (const std::exception& error) {
        prompts::warning(this, QStringLiteral("添加失败"), failure_message(error));
    }
}

void MainWindow::_search_with_catalogue(const SearchResultList& catalogue) {
    // Every file is what the empty keyword finds: no need to ask the catalogue again.
    if (search_edit && trim_white_space(search_edit->text()).isEmpty())
        _show_search_results(catalogue, QString());
    else
        _search();
}

namespace {

// Progress of a scan running on a thread of its own, taken by the interface thread one label
// update at a time.
class ScanProgressMailbox {
public:
    void post(std::int64_t indexed, const QString& file_path) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            updates_.emplace_back(indexed, file_path);
        }
        wake_.notify_one();
    }
    void finish() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        wake_.notify_one();
    }
    // The next update, waiting at most `wait`; nothing when none came or the scan has finished
    // (`finished` says which).
    std::optional<std::pair<std::int64_t, QString>> next(std::chrono::milliseconds wait, bool& finished) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, wait, [this] { return !updates_.empty() || finished_; });
        finished = finished_ && updates_.empty();
        if (updates_.empty()) return std::nullopt;
        auto update = std::move(updates_.front());
        updates_.pop_front();
        return update;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::int64_t, QString>> updates_;
    bool finished_ = false;
};

}  // namespace

std::int64_t MainWindow::_index_directory_with_progress(const QString& path, std::int64_t directory_id) {
    // A lock falling due while events run under the dialog opens once the scan has committed.
    const ScanLockDeferral lock_deferral(*this);
    // Hidden again by its destructor, whether the scan succeeds or fails.
    IndexProgressDialog dialog(this, QDir::toNativeSeparators(path));
    prompts::show_progress(dialog, QDir::toNativeSeparators(path));
    // The dialog's modality stops mouse and keys only: what else can reach the window meanwhile
    // (accessibility actions, which set fields and press buttons directly) is held back too.
    const InputHold input_hold(*this, &dialog);
    QCoreApplication::processEvents();

    // The scan runs on a thread of its own, so that painting the dialog costs it nothing; this
    // thread paints every label update and keeps the program alive meanwhile. The catalogue is the
    // scan's alone until it ends (the services wait for it, see db::Connection::Use), and nothing
    // that runs under the modal dialog (timers, loaders' answers, painting, held-back input) asks
    // for it meanwhile.
    ScanProgressMailbox mailbox;
    // Its end waits for the scan on every way out, also when painting throws: the scan must not
    // outlive what it uses.
    background::Pool scan_thread(1);
    background::Task<std::int64_t> scan = scan_thread.run([&] {
        const auto announce_end = qScopeGuard([&] { mailbox.finish(); });
        std::int64_t last_update = 0;
        return indexing_service.index_directory(path, false, directory_id,
                                                [&](std::int64_t indexed, const QString& file_path) {
                                                    if (indexed - last_update < PROGRESS_LABEL_STEP) return;
                                                    last_update = indexed;
                                                    mailbox.post(indexed, file_path);
                                                });
    });
    for (bool finished = false; !finished;) {
        if (const auto update = mailbox.next(std::chrono::milliseconds(30), finished))
            dialog.show_progress(update->first, update->second);
        QCoreApplication::processEvents();
    }
    const std::int64_t count = scan.get();  // the scan's failure, if any, is raised here
    dialog.show_finished(count);
    QCoreApplication::processEvents();
    return count;
}

void MainWindow::_add_files() {
    const QStringList paths = prompts::getOpenFileNames(this, ADD_FILES_CAPTION, _last_picker_directory(),
                                                        ADD_FILES_NAME_FILTERS().join(QStringLiteral(";;")));
    if (paths.isEmpty()) return;
    _remember_picker_path(QDir::toNativeSeparators(QFileInfo(paths.first()).absolutePath()));
    _ingest_paths(paths);
}

void MainWindow::_ingest_paths(const QStringList& paths) {
    QStringList added_folders;
    QSet<QString> added_files;
    int skipped = 0;
    QSet<QString> seen;
    // The whole catalogue as read after the last folder scan, while nothing has changed it since.
    std::optional<SearchResultList> catalogue;
    const auto report_failure = [this](const QString& path, const std::exception& error) {
        prompts::warning(this, QStringLiteral("加入失败"),
                         QStringLiteral("%1\n%2").arg(display_name(path), failure_message(error)));
    };

    for (const QString& given : paths) {
        const QString path = platform::normalize_path(given);
        if (path.isEmpty() || seen.contains(path)) continue;
        seen.insert(path);
        const QFileInfo info(path);
        if (info.isDir()) {
            try {
                catalogue.reset();
                const std::int64_t id = indexing_service.add_directory(path);
                const std::int64_t count = _index_directory_with_progress(path, id);
                added_folders.append(path);
                catalogue = indexing_service.match_files(QString());
                if (count == 0) ++skipped;
            } catch (const std::exception& error) {
                report_failure(path, error);
            }
            continue;
        }
        if (!info.isFile() || !settings::is_supported_file(path)) {
            ++skipped;
            continue;
        }
        const QString target = _resolve_ingest_target(path);
        try {
            catalogue.reset();
            indexing_service.index_file(target);
            added_files.insert(target);
        } catch (const std::exception& error) {
            report_failure(target, error);
        }
    }

    if (!added_files.isEmpty() || !added_folders.isEmpty()) {
        // What the folders and files brought in, judged on the catalogue as it now stands (a file
        // added after a folder is read with it); the same read serves the empty keyword's search.
        if (!catalogue) catalogue = indexing_service.match_files(QString());
        recent_added_paths = pinned_files(*catalogue, added_folders, added_files);
        if (!recent_added_paths.isEmpty()) _prepare_recent_added_view();
        _refresh_directories();
        _search_with_catalogue(*catalogue);
        const auto file_count = recent_added_paths.size();
        _set_status(!added_folders.isEmpty()
                        ? QStringLiteral("已加入 %1 个文件夹、%2 个文件，新增文件已排在结果顶部").arg(added_folders.size()).arg(file_count)
                        : QStringLiteral("已加入 %1 个文件，新增文件已排在结果顶部").arg(file_count));
    } else if (skipped > 0) {
        _set_status(QStringLiteral("没有可加入的资料文件"));
    }
}

QString MainWindow::_resolve_ingest_target(const QString& path) const {
    // Files are catalogued where they lie; nothing is copied.
    return path;
}

QString MainWindow::_last_picker_directory() const {
    return last_picker_directory(last_file_dialog_dir, last_directory_picker_state);
}

void MainWindow::_remember_picker_path(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return;
    last_file_dialog_dir = folder;
    last_directory_picker_state = PickerViewState{folder, 0, QString()}.to_map();
}

void MainWindow::_prepare_recent_added_view() {
    if (search_edit && !trim_white_space(search_edit->text()).isEmpty()) {
        // Cleared without a search of its own: the caller searches once everything is in place.
        const QSignalBlocker blocker(search_edit);
        search_edit->clear();
    }
    if (active_type_filter != ALL_TYPES_FILTER) {
        active_type_filter = ALL_TYPES_FILTER;
        _refresh_type_filter_buttons();
    }
}

void MainWindow::_select_directory_row(std::int64_t directory_id) {
    for (int row = 0; row < directory_list->count(); ++row) {
        QListWidgetItem* item = directory_list->item(row);
        if (item->data(Qt::UserRole).toLongLong() != directory_id) continue;
        directory_list->setCurrentItem(item);
        directory_list->scrollToItem(item, QAbstractItemView::PositionAtCenter);
        return;
    }
}

bool MainWindow::_is_under_path(const QString& file, const QString& folder) { return is_under_path(file, folder); }

void MainWindow::_remove_selected_directory() {
    const std::optional<std::int64_t> id = _selected_directory_id();
    if (!id) {
        _set_status(QStringLiteral("请先选择资料库"));
        return;
    }
    const QString path = _selected_directory_path().value_or(QString());
    if (!_confirm_large(QStringLiteral("移除资料库"), QStringLiteral("将要移除这个资料库的索引"),
                        QStringLiteral("%1\n\n此操作不会删除原始文件。").arg(path), QStringLiteral("移除")))
        return;
    try {
        indexing_service.remove_directory(*id);
    } catch (const std::exception& error) {
        // The library went away meanwhile (or the store failed): say so and show the list as it is.
        prompts::warning(this, QStringLiteral("移除失败"), failure_message(error));
        _refresh_directories();
        return;
    }
    _refresh_directories();
    _search();
    _set_status(QStringLiteral("资料库已移除，原文件未删除"));
}

std::optional<std::int64_t> MainWindow::_selected_directory_id() const {
    const QListWidgetItem* item = directory_list ? directory_list->currentItem() : nullptr;
    if (!item) return std::nullopt;
    return item->data(Qt::UserRole).toLongLong();
}

std::optional<QString> MainWindow::_selected_directory_path() const {
    const QListWidgetItem* item = directory_list ? directory_list->currentItem() : nullptr;
    if (!item) return std::nullopt;
    return item->data(Qt::UserRole + 1).toString();
}

// The folder picker.

QString MainWindow::_select_directory_with_visible_files() {
    DirectoryPickerDialog dialog(this, directory_picker_sidebar(), last_directory_picker_state, last_file_dialog_dir,
                                 _directory_picker_style());
    if (prompts::exec(dialog, dialog.windowTitle()) != QDialog::Accepted) return QString();
    return dialog.chosen_path();
}

bool MainWindow::_should_show_directory_picker_file(const QString& path) {
    return should_show_directory_picker_file(path);
}

QString MainWindow::_directory_picker_style() { return style::directory_picker_style_sheet(); }

}  // namespace veskar::ui
