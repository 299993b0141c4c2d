#include "app/ui/library/library_panel.h"

#include "app/config/settings.h"
#include "app/platform/platform.h"
#include "app/services/indexing_service.h"
#include "app/ui/dialogs/message_dialog.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/library/directory_picker.h"
#include "app/ui/library/disk_following.h"
#include "app/ui/library/index_progress_dialog.h"
#include "app/ui/library/library_paths.h"
#include "app/ui/lock/idle_lock.h"
#include "app/ui/lock/input_hold.h"
#include "app/ui/style/style_sheets.h"
#include "app/utils/background.h"
#include "app/utils/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>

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
// The library list's least height shows one folder line (an item of 34 with the list's padding and
// border); the bar adds its margins (8 above and below) and border. Dragging the splitter shows more.
constexpr int DIRECTORY_LIST_MIN_HEIGHT = 52;
constexpr int LIBRARY_BAR_MIN_HEIGHT = DIRECTORY_LIST_MIN_HEIGHT + 2 * 8 + 2;

QString display_name(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

}  // namespace

LibraryPanel::LibraryPanel(IndexingService& indexing_service, QMainWindow& window, IdleLock& lock, QWidget* parent)
    : QFrame(parent), indexing_service_(indexing_service), window_(window), lock_(lock) {
    setObjectName(QStringLiteral("panel"));
    setMinimumHeight(LIBRARY_BAR_MIN_HEIGHT);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(12);
    layout->addWidget(new QLabel(QStringLiteral("资料库"), this));

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("directoryList"));
    list_->setAccessibleName(QStringLiteral("资料库"));
    list_->setMinimumHeight(DIRECTORY_LIST_MIN_HEIGHT);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(list_, 1);

    add_directory_button_ = new QPushButton(QStringLiteral("添加资料文件夹"), this);
    add_directory_button_->setObjectName(QStringLiteral("primaryButton"));
    add_files_button_ = new QPushButton(QStringLiteral("添加文件"), this);
    remove_button_ = new QPushButton(QStringLiteral("移除资料库"), this);
    connect(add_directory_button_, &QPushButton::clicked, this, &LibraryPanel::add_directory);
    connect(add_files_button_, &QPushButton::clicked, this, &LibraryPanel::add_files);
    connect(remove_button_, &QPushButton::clicked, this, &LibraryPanel::remove_selected);
    layout->addWidget(add_directory_button_);
    layout->addWidget(add_files_button_);
    layout->addWidget(remove_button_);
}

void LibraryPanel::refresh() {
    list_->clear();
    const QSet<std::int64_t> offline = following_ ? following_->offline() : QSet<std::int64_t>{};
    // Libraries added or removed since are taken up or let go.
    if (following_) following_->refresh_libraries();
    for (const ManagedDirectory& directory : indexing_service_.list_directories()) {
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
        list_->addItem(item);
    }
}

void LibraryPanel::add_directory() {
    const QString path = choose_directory();
    if (path.isEmpty()) return;
    try {
        const std::int64_t id = indexing_service_.add_directory(path);
        const std::int64_t count = index_directory_with_progress(path, id);
        // Every file of the folder is pinned, not only the new ones: re-adding a library shows it all.
        // One read of the whole catalogue serves this and, once the keyword is cleared, the search.
        const SearchResultList catalogue = indexing_service_.match_files(QString());
        refresh();
        select_row(id);
        QString status = QStringLiteral("已添加并入库：%1 个文件").arg(count);
        if (const QListWidgetItem* item = list_->currentItem()) {
            const QString note = item->data(Qt::UserRole + 2).toString();
            if (!note.isEmpty()) status += QStringLiteral("（%1）").arg(note);
        }
        Q_EMIT files_added(pinned_files(catalogue, {path}), catalogue, status);
    } catch (const std::exception& error) {
        prompts::warning(window(), QStringLiteral("添加失败"), failure_message(error));
    }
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

std::int64_t LibraryPanel::index_directory_with_progress(const QString& path, std::int64_t directory_id) {
    // A lock falling due while events run under the dialog opens once the scan has committed.
    const ScanLockDeferral lock_deferral(lock_);
    // Hidden again by its destructor, whether the scan succeeds or fails.
    IndexProgressDialog dialog(&window_, QDir::toNativeSeparators(path));
    prompts::show_progress(dialog, QDir::toNativeSeparators(path));
    // The dialog's modality stops mouse and keys only: what else can reach the window meanwhile
    // (accessibility actions, which set fields and press buttons directly) is held back too.
    const InputHold input_hold(window_, &dialog);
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
        return indexing_service_.index_directory(path, false, directory_id,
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

void LibraryPanel::add_files() {
    const QStringList paths = prompts::getOpenFileNames(window(), ADD_FILES_CAPTION, last_picker_directory(),
                                                        ADD_FILES_NAME_FILTERS().join(QStringLiteral(";;")));
    if (paths.isEmpty()) return;
    remember_picker_path(QDir::toNativeSeparators(QFileInfo(paths.first()).absolutePath()));
    ingest_paths(paths);
}

void LibraryPanel::ingest_paths(const QStringList& paths) {
    QStringList added_folders;
    QSet<QString> added_files;
    int skipped = 0;
    QSet<QString> seen;
    // The whole catalogue as read after the last folder scan, while nothing has changed it since.
    std::optional<SearchResultList> catalogue;
    const auto report_failure = [this](const QString& path, const std::exception& error) {
        prompts::warning(window(), QStringLiteral("加入失败"),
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
                const std::int64_t id = indexing_service_.add_directory(path);
                const std::int64_t count = index_directory_with_progress(path, id);
                added_folders.append(path);
                catalogue = indexing_service_.match_files(QString());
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
        // Files are catalogued where they lie; nothing is copied.
        const QString target = path;
        try {
            catalogue.reset();
            indexing_service_.index_file(target);
            added_files.insert(target);
        } catch (const std::exception& error) {
            report_failure(target, error);
        }
    }

    if (!added_files.isEmpty() || !added_folders.isEmpty()) {
        // What the folders and files brought in, judged on the catalogue as it now stands (a file
        // added after a folder is read with it); the same read serves the empty keyword's search.
        if (!catalogue) catalogue = indexing_service_.match_files(QString());
        const PinnedPaths pinned = pinned_files(*catalogue, added_folders, added_files);
        refresh();
        const auto file_count = pinned.size();
        Q_EMIT files_added(pinned, *catalogue, !added_folders.isEmpty()
                        ? QStringLiteral("已加入 %1 个文件夹、%2 个文件，新增文件已排在结果顶部").arg(added_folders.size()).arg(file_count)
                        : QStringLiteral("已加入 %1 个文件，新增文件已排在结果顶部").arg(file_count));
    } else if (skipped > 0) {
        Q_EMIT status_changed(QStringLiteral("没有可加入的资料文件"));
    }
}

QString LibraryPanel::last_picker_directory() const {
    return ::veskar::ui::last_picker_directory(picker_.last_file_dialog_dir, picker_.directory_picker_state);
}

void LibraryPanel::remember_picker_path(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return;
    picker_.last_file_dialog_dir = folder;
    picker_.directory_picker_state = PickerViewState{folder, 0, QString()}.to_map();
}

void LibraryPanel::select_row(std::int64_t directory_id) {
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        if (item->data(Qt::UserRole).toLongLong() != directory_id) continue;
        list_->setCurrentItem(item);
        list_->scrollToItem(item, QAbstractItemView::PositionAtCenter);
        return;
    }
}

void LibraryPanel::remove_selected() {
    const std::optional<std::int64_t> id = selected_id();
    if (!id) {
        Q_EMIT status_changed(QStringLiteral("请先选择资料库"));
        return;
    }
    const QString path = selected_path().value_or(QString());
    if (!confirm_large(window(), QStringLiteral("移除资料库"), QStringLiteral("将要移除这个资料库的索引"),
                        QStringLiteral("%1\n\n此操作不会删除原始文件。").arg(path), QStringLiteral("移除")))
        return;
    try {
        indexing_service_.remove_directory(*id);
    } catch (const std::exception& error) {
        // The library went away meanwhile (or the store failed): say so and show the list as it is.
        prompts::warning(window(), QStringLiteral("移除失败"), failure_message(error));
        refresh();
        return;
    }
    refresh();
    Q_EMIT library_removed();
}

std::optional<std::int64_t> LibraryPanel::selected_id() const {
    const QListWidgetItem* item = list_->currentItem();
    if (!item) return std::nullopt;
    return item->data(Qt::UserRole).toLongLong();
}

std::optional<QString> LibraryPanel::selected_path() const {
    const QListWidgetItem* item = list_->currentItem();
    if (!item) return std::nullopt;
    return item->data(Qt::UserRole + 1).toString();
}

QString LibraryPanel::choose_directory() {
    DirectoryPickerDialog dialog(window(), directory_picker_sidebar(), picker_.directory_picker_state, picker_.last_file_dialog_dir,
                                 style::directory_picker_style_sheet());
    if (prompts::exec(dialog, dialog.windowTitle()) != QDialog::Accepted) return QString();
    return dialog.chosen_path();
}

}  // namespace veskar::ui
