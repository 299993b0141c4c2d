#pragma once

// The folder picker behind "添加资料文件夹". Unlike a plain folder dialog it also lists the supported
// files of each folder, offers a sidebar of starting places and a back button with its own history,
// and brings the user back to where they were last time, down to the scroll position and the
// highlighted entry, for as long as the window lives.

#include "app/platform/platform.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

namespace veskar::ui {

// Where the picker stands in a folder. As a map (the window's memory) it has the keys "path",
// "scroll" (left out when absent) and "selected".
struct PickerViewState {
    QString path;
    std::optional<int> scroll;  // the entry list's vertical scroll position
    QString selected;           // path of the highlighted entry, or empty

    QVariantMap to_map() const;
    static PickerViewState from_map(const QVariantMap& map);
};

struct PickerSidebarEntry {
    QString label;
    QString path;
};

// The starting places: "桌面", "文档" and "用户目录" when they exist, then the drives or mounted
// volumes of the platform. A folder already listed under an earlier label is not repeated.
QList<PickerSidebarEntry> directory_picker_sidebar();

// Whether the picker lists a file: never desktop.ini, only supported extensions, and no hidden files
// (a file whose attributes cannot be read counts as visible).
bool should_show_directory_picker_file(const QString& path);

// Folders before files; within each group names compared in lower case; equal keys keep their order.
void sort_picker_entries(QList<platform::DirectoryEntry>& entries);

// What the path field says while no folder is open.
inline const QString PICKER_EMPTY_HINT = QStringLiteral("请先从左侧选择桌面、文档、用户目录或盘符");

class DirectoryPickerDialog : public QDialog {
    Q_OBJECT
public:
    // `remembered_state` and `last_file_dialog_dir` are the window's memories: read to decide where
    // the picker opens, written when a folder is chosen (both) or the picker is reset (the state is
    // forgotten). Cancelling leaves both alone.
    DirectoryPickerDialog(QWidget* parent, const QList<PickerSidebarEntry>& sidebar_entries,
                          std::optional<QVariantMap>& remembered_state, QString& last_file_dialog_dir,
                          const QString& style_sheet = QString());

    // The chosen folder's path text; empty until "选择此文件夹" accepted the dialog.
    QString chosen_path() const { return chosen; }
    const std::optional<QString>& current_folder() const { return current; }
    const QList<PickerViewState>& back_stack() const { return history; }
    // Absent without a current folder.
    std::optional<PickerViewState> current_view_state() const;

    // Opens a folder; does nothing when it is not an existing folder. With `record_history` the
    // previous view goes onto the back stack (unless it was the same folder). `restore` (else the
    // view last seen there) brings back the highlighted entry and the scroll position.
    void open_folder(const QString& folder, bool record_history = true,
                     const std::optional<PickerViewState>& restore = std::nullopt);
    void enter_item(QListWidgetItem* item);          // double-click in the entry list
    void enter_sidebar_item(QListWidgetItem* item);  // click in the sidebar
    void go_back();                                  // "返回上一层"
    void reset();                                    // "回到初始"
    void choose();                                   // "选择此文件夹"
    bool can_go_back() const;

    QToolButton* home_button = nullptr;
    QToolButton* back_button = nullptr;
    QLineEdit* path_field = nullptr;
    QListWidget* sidebar = nullptr;
    QListWidget* entry_list = nullptr;
    QLineEdit* footer_field = nullptr;
    QPushButton* choose_button = nullptr;
    QPushButton* cancel_button = nullptr;

    // How a folder is listed; tests replace it to see a folder that cannot be read.
    std::function<QList<platform::DirectoryEntry>(const QString&)> list_folder = platform::list_directory;

private:
    void update_buttons();
    void update_footer();
    void remember_current_view();

    std::optional<QVariantMap>& remembered_state;
    QString& last_file_dialog_dir;
    QString chosen;
    std::optional<QString> current;
    QList<PickerViewState> history;
    QHash<QString, PickerViewState> view_cache;
    QSet<QString> sidebar_roots;  // case-normalised
};

}  // namespace veskar::ui
