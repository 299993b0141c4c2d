#pragma once

// The basket beside the results ("投篮"): folders on disk that collect copies of result files. The
// pane owns the model of its folders and copies, the tree of folder cards, the highlight of the
// folder under a drag, the flash of a folder that just received copies, and every step on its
// folders and copies (create, fill, remove, clear, open, copy paths). What the table sends it comes
// through `result_paths`; outcomes go out through status_changed().

#include "app/services/basket_service.h"
#include "app/ui/basket/basket_model.h"

#include <QFrame>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace veskar {
class FileActionService;
}

namespace veskar::ui {

class BasketPane : public QFrame {
    Q_OBJECT
public:
    // `result_paths` gives what a click on a folder or the table menu's entry sends: the table
    // menu's target list while that menu is open, else the selected results.
    BasketPane(FileActionService& file_action_service, std::function<QStringList()> result_paths,
               QWidget* parent = nullptr);

    const BasketModel& model() const { return model_; }
    // Tests and benchmarks set the basket up directly.
    BasketModel& model() { return model_; }
    QTreeWidget* tree() const { return tree_; }
    QLabel* summary_label() const { return summary_label_; }
    QPushButton* export_button() const { return export_button_; }
    QPushButton* remove_button() const { return remove_button_; }
    QPushButton* clear_button() const { return clear_button_; }

    // Model and view.
    void update_view();
    QWidget* folder_widget(const QString& path, int count, bool highlighted, bool flashed, bool active);
    void fit_cards();
    std::optional<QString> folder_at_position(const QPoint& position) const;
    void flash_folder(const QString& folder, int added_count);
    void clear_flash();
    void set_hover_folder(const QPoint& position);
    void clear_hover_folder();
    // Marks the tree as the target of a drag (its look changes).
    void set_drop_active(bool active);
    QStringList selected_paths() const;
    // The selected items' paths, all or only those of type "folder" or "file", in the tree's
    // selection order.
    QStringList selected_paths_by_type(const std::optional<QString>& item_type) const;
    QStringList files_for_folder(const QString& folder) const;
    void scroll_folder_into_view(const QString& folder);
    void keep_active_folder_visible();
    void on_item_expanded(QTreeWidgetItem* item);
    void on_item_collapsed(QTreeWidgetItem* item);
    void on_item_clicked(QTreeWidgetItem* item, int column);
    void open_item_on_double_click(QTreeWidgetItem* item, int column);
    void update_actions();

    // Filling.
    struct FolderChoice {
        QString parent;
        QString name;
    };
    void create_folder();
    std::optional<FolderChoice> choose_folder_target(const QString& folder_name);
    QStringList parent_dir_candidates() const;
    static QString unique_folder_path(const QString& path);
    static QString unique_target_path(const QString& path);
    void add_paths(const QStringList& paths, const QPoint& drop_position);
    void add_paths_to_folder(const QStringList& paths, const QString& folder);
    void add_selected_results();
    std::optional<QString> choose_folder_for_context_action();

    // Removal and actions.
    enum class FolderRemoval { Cancel, Remove, Delete };
    void open_context_menu(const QPoint& position);
    void remove_selected_files();
    void remove_selected_file_entries(const QStringList& copies);
    void remove_selected_folders(const QStringList& folders);
    void remove_folders_from_view(const QStringList& folders);
    FolderRemoval confirm_folder_removal(const QStringList& folders);
    bool confirm_file_removal(const QStringList& copies);
    void clear();
    void copy_selected_paths();
    void open_selected_directory();

Q_SIGNALS:
    void status_changed(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FileActionService& file_action_service_;
    std::function<QStringList()> result_paths_;
    // The folders and copies; the model keeps them consistent.
    BasketModel model_;
    BasketService service_;
    QString hover_folder_;
    QString flash_folder_;
    int flash_count_ = 0;
    QTimer* flash_timer_ = nullptr;
    // The folder a deferred scroll will bring into view, or empty text: a later request replaces an
    // earlier one, so the last folder asked for is the one shown.
    QString scroll_folder_;
    QLabel* summary_label_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QPushButton* remove_button_ = nullptr;
    QPushButton* clear_button_ = nullptr;
};

}  // namespace veskar::ui
