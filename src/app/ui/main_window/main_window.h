#pragma once

// The one workspace window: it builds the frame, holds the panes (each owns its widgets and state:
// the type filter bar, the library panel, the basket pane, the detail panel, the image preview card,
// the idle lock) and routes between them. Its own code is split by concern:
//   main_window.cpp          construction, style, shortcuts, status line and notices
//   main_window_frame.cpp    header and action bar; the filter bar built
//   main_window_results.cpp  result area: selection bar, table; the basket and detail panes placed
//   main_window_library.cpp  the library panel's operations and what follows an addition
//   main_window_search.cpp   search, table filling, type names
//   main_window_layout.cpp   table columns, corner button, saved window layout
//   main_window_selection.cpp  result selection, summary, select-all
//   main_window_events.cpp   application event filter, drop targets, window-level drags
//   main_window_lock.cpp     the idle lock's operations
//   main_window_preview.cpp  the image preview's operations, hidden when the window goes inactive
//   main_window_new_documents.cpp  blank Excel, Word and text documents
//   main_window_details.cpp  what the detail pane shows for the selection
//   main_window_file_ops.cpp open, save as, copy, rename and removal; both context menus
//   main_window_basket.cpp   the basket's operations and the result paths it is sent

#include "app/models/entities.h"
#include "app/search/pinned_paths.h"
#include "app/search/result_list.h"
#include "app/services/blank_documents.h"
#include "app/ui/basket/basket_model.h"
#include "app/ui/results/file_types.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPixmap>
#include <QPoint>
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
class AuthService;
class FileActionService;
class IndexingService;
class RecentActivityService;
}  // namespace veskar

namespace veskar::ui {

class BasketPane;
class DetailPanel;
class DiskFollowing;
class IdleLock;
class LibraryPanel;
class ImagePreviewCard;
class ResultTableItemDelegate;
class ResultTableWidget;
class TypeFilterBar;

// The logo file: assets/veskar_logo.png beside the program.
QString LOGO_PATH();

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(const User& current_user, AuthService& auth_service, IndexingService& indexing_service,
               RecentActivityService& recent_activity_service, FileActionService& file_action_service,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The panes, each owning its widgets and state.
    ImagePreviewCard& image_preview() const { return *image_preview_; }
    IdleLock& idle_lock() const { return *idle_lock_; }
    DetailPanel& detail_panel() const { return *detail_panel_; }
    TypeFilterBar& type_filter_bar() const { return *type_filter_bar_; }
    LibraryPanel& library_panel() const { return *library_panel_; }
    BasketPane& basket_pane() const { return *basket_pane_; }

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
    PinnedPaths recent_added_paths;
    QList<int> context_menu_selection_rows;
    QList<FileSearchResult> last_multi_selection_results;
    QList<FileSearchResult> pending_delete_results;
    FileIconCache file_type_icons;  // icons by icon key, drawn on first use
    // The basket's parts under their usual names; the basket pane owns them.
    const BasketModel& basket_model() const;
    const QStringList& basket_paths() const { return basket_model().paths(); }
    const QSet<BasketKey>& basket_source_paths() const { return basket_model().source_keys(); }
    const QHash<QString, QString>& basket_source_by_target() const { return basket_model().source_by_target(); }
    const QStringList& basket_folders() const { return basket_model().folders(); }
    const QHash<QString, int>& basket_folder_file_counts() const { return basket_model().folder_file_counts(); }
    const QHash<QString, QString>& basket_file_folder_by_target() const { return basket_model().file_folder_by_target(); }
    const QSet<QString>& basket_expanded_folders() const { return basket_model().expanded_folders(); }
    const QString& active_basket_folder() const { return basket_model().active_folder(); }
    // Keeps the catalogue in step with the library folders once _follow_disk started it.
    DiskFollowing* disk_following = nullptr;
    // True while the table's context menu runs: only then is pending_delete_results the target of
    // a removal (a right press whose menu never opened leaves no target behind).
    bool table_menu_open = false;
    // Header.
    QLabel* brand_logo = nullptr;
    QPushButton* header_lock_button = nullptr;
    // Library bar and splitters.
    QSplitter* workspace_splitter = nullptr;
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
    void _fit_action_strip_buttons();
    void _install_shortcuts();
    void _apply_style();

    // Library panel: the list of library folders, adding folders and files, removing a library.
    void _refresh_directories();
    // Catches every library up in the background, then follows the folders' changes on disk.
    void _follow_disk();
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

    // Type filter bar (the bar owns the active filter and the visible types).
    QStringList _load_visible_optional_filters();
    void _save_visible_optional_filters();
    QStringList _visible_type_filters() const;
    void _refresh_type_filter_buttons(bool reset_to_all = false);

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

    // Idle lock (the lock owns its countdown and state).
    int _idle_lock_interval_ms();
    void _reset_idle_lock_timer();
    void _lock_for_idle_timeout();
    void _lock_now();
    void _enter_locked_state(const QString& message);

    // Image hover preview (the card owns its state).
    void _handle_table_image_preview_move(const QPoint& position);
    void _show_pending_image_preview();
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

    // Detail pane (the pane owns its widgets and the outline's background read).
    void _refresh_detail_panel();
    void _refresh_multi_selection_detail_panel(const QList<FileSearchResult>& results);
    void _clear_detail_panel();
    QList<IndexedFile> _detail_selected_files() const;
    void _update_detail_file_actions();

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

    // Basket (forwarded to the basket pane): model and view.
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
    void _create_basket_folder();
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
    void _open_basket_context_menu(const QPoint& position);
    void _remove_selected_basket_files();
    void _remove_selected_basket_file_entries(const QStringList& copies);
    void _remove_selected_basket_folders(const QStringList& folders);
    void _remove_basket_folders_from_view(const QStringList& folders);
    bool _confirm_basket_file_removal(const QStringList& copies);
    void _clear_basket();
    void _copy_selected_basket_paths();
    void _open_selected_basket_directory();

protected:
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool screen_fit_followed = false;
    bool table_header_restored = false;
    QPixmap logo_source;  // the logo file as read
    // The outcome line under the action bar, as wide as the window.
    QWidget* _build_status_line();
    // Bounds the window's sizes by the free area of its screen.
    void _fit_to_screen();
    void _show_logo();
    // Gives "修改时间" the width its date and time need at the table's styled font (at the first show).
    void _fit_time_column();
    // Every control in the order Tab visits them: top to bottom, and left to right within a row.
    QList<QWidget*> _tab_order() const;

    ImagePreviewCard* image_preview_ = nullptr;
    IdleLock* idle_lock_ = nullptr;
    DetailPanel* detail_panel_ = nullptr;
    TypeFilterBar* type_filter_bar_ = nullptr;
    LibraryPanel* library_panel_ = nullptr;
    BasketPane* basket_pane_ = nullptr;
};

}  // namespace veskar::ui
