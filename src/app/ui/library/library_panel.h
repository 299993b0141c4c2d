#pragma once

// The library bar: the list of library folders, adding a folder through the picker, adding chosen
// or dropped files and folders, and removing a library. Every scan runs on a worker thread under
// an application-modal progress dialog, which the interface thread repaints every hundred files
// while the window's input is held back. What the window shows afterwards (the pinned new files,
// the search, the status line) it does on the panel's signals.

#include "app/search/result_list.h"
#include "app/search/pinned_paths.h"

#include <QFrame>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

class QListWidget;
class QMainWindow;
class QPushButton;

namespace veskar {
class IndexingService;
}

namespace veskar::ui {

class DiskFollowing;
class IdleLock;

class LibraryPanel : public QFrame {
    Q_OBJECT
public:
    // Scans hold back `window`'s input and defer `lock` until they have committed.
    LibraryPanel(IndexingService& indexing_service, QMainWindow& window, IdleLock& lock, QWidget* parent = nullptr);

    // Lists the library folders again from the catalogue, a folder whose disk is gone marked
    // "（离线）"; the following of the disk takes up or lets go of libraries added or removed.
    void refresh();
    void set_disk_following(DiskFollowing* following) { following_ = following; }
    // "添加资料文件夹": the picker, then the scan.
    void add_directory();
    // "添加文件": the file dialog, then the files.
    void add_files();
    // Catalogues dropped or chosen paths: folders are scanned, supported files added.
    void ingest_paths(const QStringList& paths);
    // "移除资料库": after a confirmation, the selected library leaves the catalogue.
    void remove_selected();
    // Scans a library folder under the progress dialog; the number of files catalogued.
    std::int64_t index_directory_with_progress(const QString& path, std::int64_t directory_id);
    // The picker itself: the chosen folder, or empty text when cancelled.
    QString choose_directory();

    void select_row(std::int64_t directory_id);
    std::optional<std::int64_t> selected_id() const;
    std::optional<QString> selected_path() const;

    // Where the pickers open: the last folder chosen in this run, else the documents folder.
    struct PickerMemory {
        QString last_file_dialog_dir;
        std::optional<QVariantMap> directory_picker_state;
    };
    PickerMemory& picker_memory() { return picker_; }
    QString last_picker_directory() const;
    void remember_picker_path(const QString& folder);

    QListWidget* list() const { return list_; }
    QPushButton* add_directory_button() const { return add_directory_button_; }
    QPushButton* add_files_button() const { return add_files_button_; }
    QPushButton* remove_button() const { return remove_button_; }

Q_SIGNALS:
    // Files came in: `pinned` are the new ones to show on top, `catalogue` the whole catalogue as
    // read after the additions (the empty keyword's hits), `status` the outcome to show.
    void files_added(const PinnedPaths& pinned, const SearchResultList& catalogue, const QString& status);
    // A library left the catalogue.
    void library_removed();
    // An outcome for the status line that needs nothing else from the window.
    void status_changed(const QString& message);

private:
    IndexingService& indexing_service_;
    QMainWindow& window_;
    IdleLock& lock_;
    PickerMemory picker_;
    DiskFollowing* following_ = nullptr;  // the window's, once it follows the disk
    QListWidget* list_ = nullptr;
    QPushButton* add_directory_button_ = nullptr;
    QPushButton* add_files_button_ = nullptr;
    QPushButton* remove_button_ = nullptr;
};

}  // namespace veskar::ui
