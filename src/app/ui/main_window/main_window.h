#pragma once

// The one workspace window. Its code is split by concern:
//   main_window.cpp          construction, style, shortcuts, status line and notices
//   main_window_frame.cpp    header, filter bar, library bar and action bar
//   main_window_results.cpp  result area: selection bar, table, basket pane, detail pane
//   main_window_library.cpp  library panel: library list, adding folders and files, folder picker
//   main_window_search.cpp   search, type filter bar, table filling, type names
//   main_window_layout.cpp   table columns, corner button, saved window layout
//   main_window_selection.cpp  result selection, summary, select-all, confirmation dialog
//   main_window_events.cpp   application event filter, drop targets, window-level drags
//   main_window_lock.cpp     idle countdown, lock screen, locking out every other way in
//   main_window_preview.cpp  hover preview card of image rows
//   main_window_new_documents.cpp  blank Excel, Word and text documents
//   main_window_details.cpp  detail pane: one file's fields, the multi-file form, the detail list
//   main_window_file_ops.cpp open, save as, copy, rename and removal; both context menus
//   main_window_basket.cpp   basket view: folder cards and copies, drag highlight, flash, clicks
//   main_window_basket_fill.cpp  basket folders created, files copied into them
//   main_window_basket_actions.cpp  basket removals, clearing, paths, folder opening, its menu

#include "app/models/entities.h"
#include "app/search/pinned_paths.h"
#include "app/search/result_list.h"
#include "app/services/blank_documents.h"
#include "app/ui/basket/basket_model.h"
#include "app/ui/lock/catalogue_cover.h"
#include "app/ui/lock/idle_lock_period.h"
#include "app/ui/lock/input_hold.h"
#include "app/ui/results/file_types.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class QAbstractItemView;
class QAction;
class QButtonGroup;
class QComboBox;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QHBoxLayout;
class QImage;
class QLabel;
class QLayout;
class QLineEdit;
class QMimeData;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace veskar {
namespace outline {
class DocumentOutlineLoader;
}
class AuthService;
class FileActionService;
class IndexingService;
class RecentActivityService;
}  // namespace veskar

namespace veskar::ui {

class ImagePreviewLoader;
class ResultTableItemDelegate;
class ResultTableWidget;

// The logo file: assets/veskar_logo.png beside the program.
QString LOGO_PATH();

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(const User& current_user, AuthService& auth_service, IndexingService& indexing_service,
               RecentActivityService& recent_activity_service, FileActionService& file_action_service,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Constructor arguments, not owned.
    User current_user;
    AuthService& auth_service;
    IndexingService& indexing_service;
    RecentActivityService& recent_activity_service;
    FileActionService& file_action_service;

    // The per-user settings store ("Veskar" / "VeskarDataManager").
    QSettings settings;

    // Workspace state.
    // The hits shown, element i in table row i: a list over the search's own table, a row's record
    // built when the row is read. The table's model owns the list; the window reads it here (an
    // empty list while the table is being built).
    const SearchResultList& current_results() const;
    QString active_type_filter;
    QStringList visible_optional_filters;
    PinnedPaths recent_added_paths;
    QList<int> context_menu_selection_rows;
    QList<FileSearchResult> last_multi_selection_results;
    QList<FileSearchResult> pending_delete_results;
    FileIconCache file_type_icons;  // icons by icon key, drawn on first use
    std::optional<QVariantMap> last_directory_picker_state;
    QString last_file_dialog_dir;
    QFrame* image_preview_popup = nullptr;
    QLabel* image_preview_label = nullptr;
    QLabel* image_preview_name_label = nullptr;
    QTimer* image_preview_timer = nullptr;
    QString pending_image_preview_path;
    QPoint pending_image_preview_pos;
    QHash<QString, QPixmap> image_preview_cache;
    QStringList image_preview_cache_order;
    // Decodes pictures while the preview's delay passes; the timer's slot waits for the pending
    // one when it is still being decoded.
    ImagePreviewLoader* image_preview_loader = nullptr;
    bool image_preview_waiting_for_picture = false;
    // The basket's folders and copies live in basket_model, which keeps them consistent; the
    // accessors below give its parts under their usual names.
    BasketModel basket_model;
    const QStringList& basket_paths() const { return basket_model.paths(); }
    const QSet<BasketKey>& basket_source_paths() const { return basket_model.source_keys(); }
    const QHash<QString, QString>& basket_source_by_target() const { return basket_model.source_by_target(); }
    const QStringList& basket_folders() const { return basket_model.folders(); }
    const QHash<QString, int>& basket_folder_file_counts() const { return basket_model.folder_file_counts(); }
    const QHash<QString, QString>& basket_file_folder_by_target() const { return basket_model.file_folder_by_target(); }
    const QSet<QString>& basket_expanded_folders() const { return basket_model.expanded_folders(); }
    const QString& active_basket_folder() const { return basket_model.active_folder(); }
    QString basket_hover_folder;
    QString basket_flash_folder;
    int basket_flash_count = 0;
    QTimer* basket_flash_timer = nullptr;
    // The folder a deferred scroll of the basket will bring into view, or empty text: a later
    // request replaces an earlier one, so the last folder asked for is the one shown.
    QString basket_scroll_folder;
    QTimer* idle_lock_timer = nullptr;
    bool idle_lock_active = false;
    // Length of one minute of the idle countdown; tests shorten it.
    qint64 idle_lock_minute_ms = IDLE_LOCK_MINUTE_MS;
    // Folder scans running under their progress dialog (see ScanLockDeferral), and the message of
    // a lock that fell due during one of them and waits for their end.
    int scans_deferring_lock = 0;
    QString deferred_lock_message;
    // What the lock screen holds back and covers until an unlock (see InputHold, CatalogueCover).
    std::unique_ptr<InputHold> lock_input_hold;
    std::unique_ptr<CatalogueCover> lock_cover;
    // True while the table's context menu runs: only then is pending_delete_results the target of
    // a removal (a right press whose menu never opened leaves no target behind).
    bool table_menu_open = false;
    // Reads the "文档结构" text of large documents off the window's thread; made on first use.
    outline::DocumentOutlineLoader* detail_outline_loader = nullptr;
    // The file whose structure text is being read in the background, or empty text.
    QString detail_structure_pending_path;

    // Header.
    QLabel* brand_logo = nullptr;
    QPushButton* header_lock_button = nullptr;
    // Filter bar.
    QLayout* type_button_layout = nullptr;  // a FlowLayout: the chips wrap instead of overlapping
    QButtonGroup* type_group = nullptr;
    QPushButton* more_types_button = nullptr;
    QMenu* more_types_menu = nullptr;
    QMap<QString, QAction*> optional_filter_actions;
    QComboBox* sort_combo = nullptr;
    // Library bar and splitters.
    QSplitter* workspace_splitter = nullptr;
    QFrame* library_bar = nullptr;
    QListWidget* directory_list = nullptr;
    QPushButton* add_directory_button = nullptr;
    QPushButton* add_files_button = nullptr;
    QPushButton* remove_directory_button = nullptr;
    QSplitter* result_splitter = nullptr;
    // Whether the saved layout set a splitter; otherwise its first sizes follow the space there is.
    bool workspace_splitter_restored = false;
    bool result_splitter_restored = false;
    bool initial_sizes_applied = false;
    // Result column.
    QLabel* drop_hint = nullptr;
    QLabel* selection_summary_label = nullptr;
    QScrollArea* actions_scroll = nullptr;
    QPushButton* select_all_button = nullptr;
    QPushButton* clear_selection_button = nullptr;
    QPushButton* rename_file_button = nullptr;
    QPushButton* copy_file_button = nullptr;
    QPushButton* copy_path_button = nullptr;
    QPushButton* delete_selected_button = nullptr;
    ResultTableWidget* table = nullptr;
    ResultTableItemDelegate* table_delegate = nullptr;
    QPushButton* table_select_all_corner = nullptr;
    // Basket pane.
    QFrame* basket_panel = nullptr;
    QLabel* basket_summary_label = nullptr;
    QTreeWidget* basket_file_list = nullptr;
    QPushButton* basket_export_button = nullptr;
    QPushButton* basket_remove_button = nullptr;
    QPushButton* basket_clear_button = nullptr;
    // Detail pane.
    QMap<QString, QLabel*> detail_labels;
    QLabel* detail_file_list_title = nullptr;
    QListWidget* detail_file_list = nullptr;
    QPushButton* detail_rename_button = nullptr;
    QPushButton* detail_copy_path_button = nullptr;
    QPushButton* detail_delete_button = nullptr;
    // Action bar.
    QPushButton* open_file_button = nullptr;
    QPushButton* open_directory_button = nullptr;
    QPushButton* save_as_button = nullptr;
    QPushButton* new_excel_button = nullptr;
    QPushButton* new_word_button = nullptr;
    QPushButton* new_text_button = nullptr;
    QLineEdit* search_edit = nullptr;
    QPushButton* search_button = nullptr;
    QLabel* status_label = nullptr;

    // The keys of the detail pane, in display order.
    static const QStringList& DETAIL_KEYS();

    // Status line and notices.
    void _set_status(const QString& message);
    void _show_notice(const QString& title, const QString& message);

    // Frame.
    QWidget* _build_header();
    QIcon _build_lock_icon();
    QWidget* _build_filter_bar();
    QWidget* _build_library_bar();
    QWidget* _build_result_area();
    QWidget* _build_action_bar();
    QWidget* _build_result_column();
    QWidget* _build_basket_panel();
    QWidget* _build_side_panel();
    void _fit_action_strip_buttons();
    void _install_shortcuts();
    void _apply_style();

    // Library panel: the list of library folders, adding folders and files, removing a library.
    void _refresh_directories();
    void _add_directory();
    std::int64_t _index_directory_with_progress(const QString& path, std::int64_t directory_id);
    void _add_files();
    void _ingest_paths(const QStringList& paths);
    // The search after an addition, reusing the catalogue just read when the keyword is empty.
    void _search_with_catalogue(const SearchResultList& catalogue);
    QString _resolve_ingest_target(const QString& path) const;
    QString _last_picker_directory() const;
    void _remember_picker_path(const QString& folder);
    void _prepare_recent_added_view();
    void _select_directory_row(std::int64_t directory_id);
    static bool _is_under_path(const QString& file, const QString& folder);
    void _remove_selected_directory();
    std::optional<std::int64_t> _selected_directory_id() const;
    std::optional<QString> _selected_directory_path() const;
    // The folder picker.
    QString _select_directory_with_visible_files();
    static bool _should_show_directory_picker_file(const QString& path);
    static QString _directory_picker_style();

    // Search and table filling.
    void _search(std::optional<int> focus_row = std::nullopt);
    // The search's second half, for hits already in hand (the keyword they were found with).
    void _show_search_results(const SearchResultList& hits, const QString& keyword,
                              std::optional<int> focus_row = std::nullopt);
    static int _normalized_focus_row(std::optional<int> focus_row, int result_count);
    SearchResultList _apply_type_filter(const SearchResultList& results) const;
    SearchResultList _apply_sort(const SearchResultList& results, const QString& keyword);
    static double _timestamp_value(const QString& text);
    void _populate_table(SearchResultList results);
    // Reads the catalogue into memory for the search when it is not there yet, behind a progress
    // dialog when that takes a while.
    void _prepare_search_index();

    // Type filter bar.
    QStringList _load_visible_optional_filters();
    void _save_visible_optional_filters();
    QStringList _visible_type_filters() const;
    void _build_more_types_menu();
    void _refresh_type_filter_buttons(bool reset_to_all = false);
    void _toggle_optional_filter(const QString& name, bool checked);
    void _remove_optional_filter(const QString& name);
    void _set_type_filter(const QString& name);

    // Type names, icons and sizes.
    static QString _type_name(const QString& ext);
    static QString _file_icon_key(const QString& ext);
    QIcon _file_icon(const QString& ext);
    static QIcon _build_file_icon(const QString& key);
    static QString _format_size(std::int64_t size);

    // Table layout.
    void _apply_table_column_resize_policy();
    void _position_table_corner_button();
    void _on_table_section_resized(int logical_index, int old_size, int new_size);
    void _normalize_workspace_splitter_sizes();
    void _apply_initial_splitter_sizes();
    int _result_column_needed_width() const;
    void _restore_window_layout();
    void _save_window_layout();

    // Selection.
    QList<int> _selected_result_rows() const;
    QList<FileSearchResult> _results_for_rows(const QList<int>& rows) const;
    QList<FileSearchResult> _selected_results() const;
    QList<IndexedFile> _selected_files() const;
    QStringList _selected_result_paths() const;
    std::optional<FileSearchResult> _selected_result() const;
    std::optional<IndexedFile> _selected_file() const;
    // The selected file when it is still on disk; else says why on the status line or in a warning.
    std::optional<IndexedFile> _selected_existing_file();
    bool _is_all_results_selected() const;
    void _restore_table_selection_rows(const QList<int>& rows);
    void _restore_table_selection_paths(const QStringList& paths,
                                        const std::optional<QString>& focus_path = std::nullopt);
    void _restore_all_results_selection(std::optional<int> scroll_value = std::nullopt);
    void _select_all_results();
    void _clear_result_selection();
    void _on_table_selection_changed();
    void _apply_table_selection_visuals();
    void _update_selection_actions();
    bool _confirm_large(const QString& title, const QString& heading, const QString& detail,
                        const QString& accept_text);

    // Event routing, drops and idle lock.
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool _is_user_activity_event(QEvent* event) const;
    void _enable_drop_targets();
    QStringList _paths_from_mime(const QMimeData* mime) const;
    QStringList _basket_paths_from_mime(const QMimeData* mime) const;
    void _set_drop_active(bool active);
    void _update_drop_hint_visibility(bool dragging = false);
    void _set_basket_drop_active(bool active);

    // Idle lock.
    int _idle_lock_interval_ms();
    void _reset_idle_lock_timer();
    void _lock_for_idle_timeout();
    void _lock_now();
    void _enter_locked_state(const QString& message);
    void _run_deferred_lock();
    // Takes every way of input from the program's windows except the lock screen (disabled
    // widgets refuse accessibility presses too), or gives it back.

    // Image hover preview.
    void _handle_table_image_preview_move(const QPoint& position);
    bool _should_preview_image_at_position(const QString& path, const QPoint& position) const;
    void _show_pending_image_preview();
    void _on_image_preview_loaded(const QString& path, const QImage& image);
    QPixmap _image_preview_pixmap(const QString& path);
    void _cache_image_preview(const QString& path, const QPixmap& pixmap);
    void _ensure_image_preview_popup();
    QPoint _image_preview_popup_position(const QPoint& global_position) const;
    void _hide_image_preview();

    // New blank documents.
    void _create_excel_file();
    void _create_word_file();
    void _create_text_file();
    // Each command is a program name followed by its arguments.
    bool _launch_blank_office(const QList<QStringList>& commands);
    bool _command_exists(const QString& command);
    static void _write_blank_docx(const QString& path);
    // Writes the fallback document of a kind into the temporary folder and opens it; reports on the
    // status line either way.
    void _open_blank_document_file(BlankDocumentKind kind);

    // Detail pane.
    void _refresh_detail_panel();
    void _refresh_multi_selection_detail_panel(const QList<FileSearchResult>& results);
    void _clear_detail_panel();
    void _set_detail_file_list(const QList<IndexedFile>& files);
    QString _document_structure_text(const QString& path) const;
    QList<IndexedFile> _detail_selected_files() const;
    void _update_detail_file_actions();
    void _on_detail_structure_ready(const QString& path, const QString& text);

    // File operations on results and the two context menus.
    void _open_selected_file();
    void _open_selected_directory();
    void _save_selected_as();
    // The files the copy operations act on: the menu's target list while the table menu is open,
    // else the selected files.
    QList<IndexedFile> _copy_target_files() const;
    void _copy_selected_files();
    void _copy_selected_file_paths();
    void _rename_selected_file();
    void _rename_detail_selected_file();
    void _remove_selected_file_from_index();
    void _remove_detail_selected_files_from_index();
    void _copy_detail_selected_file_paths();
    bool _handle_table_context_event(QEvent* event);
    void _open_table_context_menu(const QPoint& position);
    QList<FileSearchResult> _context_delete_results_for_row(int row) const;
    void _open_detail_file_context_menu(const QPoint& position);
    std::optional<int> _focus_row_for_path(const QString& path) const;
    // Asks for the new name of a file and renames it on disk and in the catalogue; gives the new
    // path, or nothing when the user cancelled or the rename failed (the failure was shown).
    std::optional<QString> _rename_file_on_disk_and_index(const IndexedFile& file);
    bool _confirm_removal(const QList<IndexedFile>& files);

    // Basket: model and view.
    void _update_basket_view();
    QWidget* _basket_folder_widget(const QString& path, int count, bool highlighted, bool flashed, bool active);
    void _fit_basket_cards();
    std::optional<QString> _basket_folder_at_position(const QPoint& position) const;
    void _flash_basket_folder(const QString& folder, int added_count);
    void _clear_basket_flash();
    void _set_basket_hover_folder(const QPoint& position);
    void _clear_basket_hover_folder();
    QStringList _selected_basket_paths() const;
    // The selected items' paths, all or only those of type "folder" or "file", in the tree's
    // selection order.
    QStringList _selected_basket_paths_by_type(const std::optional<QString>& item_type) const;
    QStringList _basket_files_for_folder(const QString& folder) const;
    void _scroll_basket_folder_into_view(const QString& folder);
    void _keep_active_basket_folder_visible();
    void _on_basket_item_expanded(QTreeWidgetItem* item);
    void _on_basket_item_collapsed(QTreeWidgetItem* item);
    void _on_basket_item_clicked(QTreeWidgetItem* item, int column);
    void _open_basket_item_on_double_click(QTreeWidgetItem* item, int column);
    void _update_basket_actions();

    // Basket: filling.
    struct BasketFolderChoice {
        QString parent;
        QString name;
    };
    void _create_basket_folder();
    std::optional<BasketFolderChoice> _choose_basket_folder_target(const QString& folder_name);
    QStringList _basket_parent_dir_candidates() const;
    static QString _unique_basket_folder_path(const QString& path);
    static QString _unique_basket_target_path(const QString& path);
    void _add_paths_to_basket(const QStringList& paths, const QPoint& drop_position);
    void _add_paths_to_basket_folder(const QStringList& paths, const QString& folder);
    void _add_selected_results_to_basket();
    std::optional<QString> _choose_basket_folder_for_context_action();
    // What a click on a folder or the table menu's entry sends: the menu's target list while the
    // table menu is open, else the selected results.
    QStringList _basket_result_paths() const;

    // Basket: removal and actions.
    enum class BasketFolderRemoval { Cancel, Remove, Delete };
    void _open_basket_context_menu(const QPoint& position);
    void _remove_selected_basket_files();
    void _remove_selected_basket_file_entries(const QStringList& copies);
    void _remove_selected_basket_folders(const QStringList& folders);
    void _remove_basket_folders_from_view(const QStringList& folders);
    BasketFolderRemoval _confirm_basket_folder_removal(const QStringList& folders);
    bool _confirm_basket_file_removal(const QStringList& copies);
    void _clear_basket();
    void _copy_selected_basket_paths();
    void _open_selected_basket_directory();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// Held by a folder scan that lets events run under its progress dialog: a lock that falls due
// meanwhile (the idle countdown can fire inside the scan) waits until the last such scan has ended
// and committed, and then opens. Leaving the program from the lock therefore never cuts a scan
// short or leaves it half-written.
class ScanLockDeferral {
public:
    explicit ScanLockDeferral(MainWindow& window);
    ~ScanLockDeferral();
    ScanLockDeferral(const ScanLockDeferral&) = delete;
    ScanLockDeferral& operator=(const ScanLockDeferral&) = delete;

private:
    QPointer<MainWindow> window_;
};

}  // namespace veskar::ui
