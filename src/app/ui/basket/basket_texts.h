#pragma once

// The basket's texts and the look of its folder cards, decided without widgets: item texts and
// tooltips, the card of each state, the summary, the creation dialog's rules, the confirmations of
// removals, the failure lists and the status texts.

#include "app/services/basket_service.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace veskar::ui::basket {

// Titles of the basket's dialogs and warnings.
inline const QString TITLE_CREATE_FOLDER = QStringLiteral("新建投篮文件夹");
inline const QString TITLE_NAME_UNUSABLE = QStringLiteral("名称不可用");
inline const QString TITLE_CREATE_FAILED = QStringLiteral("创建失败");
inline const QString TITLE_COPY_FAILURES = QStringLiteral("部分文件复制失败");
inline const QString TITLE_CHOOSE_FOLDER = QStringLiteral("选择投篮文件夹");
inline const QString LABEL_CHOOSE_FOLDER = QStringLiteral("投篮到：");
inline const QString TITLE_REMOVE_COPIES = QStringLiteral("删除误投文件");
inline const QString TITLE_REMOVE_FOLDERS = QStringLiteral("移除投篮文件夹");
inline const QString TITLE_COPY_REMOVAL_FAILURES = QStringLiteral("部分文件删除失败");
inline const QString TITLE_FOLDER_REMOVAL_FAILURES = QStringLiteral("部分文件夹删除失败");
inline const QString TITLE_CLEAR = QStringLiteral("清空投篮");

// Status texts without values.
inline const QString STATUS_CREATE_FOLDER_FIRST = QStringLiteral("请先点击“新建文件夹”，创建投篮文件夹");
inline const QString STATUS_DROP_ON_A_FOLDER = QStringLiteral("请把文件拖到篮筐里的某个文件夹上再松开");
inline const QString STATUS_SELECT_RESULTS_FIRST = QStringLiteral("请先在结果框中选择文件");
inline const QString STATUS_SELECT_IN_BASKET_FIRST = QStringLiteral("请先在投篮中选择文件或文件夹");
inline const QString STATUS_BASKET_EMPTY = QStringLiteral("投篮当前为空");
inline const QString STATUS_CLEARED = QStringLiteral("已清空投篮清单，真实文件夹和已复制文件不会被删除");

// The context menu's entries that do not change.
inline const QString MENU_CREATE_FOLDER = QStringLiteral("新建/更换投篮文件夹");
inline const QString MENU_COPY_PATHS = QStringLiteral("复制路径");
inline const QString MENU_OPEN_DIRECTORY = QStringLiteral("打开所在目录");
inline const QString MENU_CLEAR = QStringLiteral("清空投篮");

// The item type stored under Qt::UserRole + 2.
inline const QString ITEM_FOLDER = QStringLiteral("folder");
inline const QString ITEM_FILE = QStringLiteral("file");

// How long a folder that just received copies keeps its flash card.
constexpr int FLASH_MS = 650;
// A folder row's height where its card's title and subtitle fit on one line each.
constexpr int FOLDER_ROW_HEIGHT = 72;

// A folder card's state. A flash beats the drag highlight, which beats the default target.
enum class CardState { Plain, Active, Hovered, Flashed };
CardState card_state(bool hovered, bool flashed, bool active);

// Object names and subtitle of a card in a state.
struct CardLook {
    QString frame_name;
    QString title_name;
    QString subtitle_name;
    QString subtitle;
};
CardLook card_look(CardState state, int count, int flash_count);

// The folder item's own text (under the card): here the drag highlight comes first, then the
// flash, then the default target. A folder missing on disk says so at the end.
QString folder_item_text(const QString& name, int count, bool hovered, bool flashed, bool active, int flash_count,
                         bool exists);
// A copy item's text and tooltip; an empty source means none was recorded.
QString copy_item_text(const QString& target, const QString& source);
QString copy_item_tooltip(const QString& target, const QString& source);

QString summary_text(int folder_count, int total_count);

// The creation dialog.
QString default_folder_name(const QDateTime& local_time);
// Windows names its volumes by drive letter; elsewhere a volume is a place in the one tree.
#ifdef Q_OS_WIN
inline const QString DIALOG_HEADING = QStringLiteral("选择保存盘符");
inline const QString DIALOG_DETAIL =
    QStringLiteral("选择保存盘符。文件夹名可直接使用默认名，也可以改成客户容易识别的名字。");
inline const QString DIALOG_PARENT_CAPTION = QStringLiteral("保存盘符");
#else
inline const QString DIALOG_HEADING = QStringLiteral("选择保存位置");
inline const QString DIALOG_DETAIL =
    QStringLiteral("选择保存位置。文件夹名可直接使用默认名，也可以改成客户容易识别的名字。");
inline const QString DIALOG_PARENT_CAPTION = QStringLiteral("保存位置");
#endif
inline const QString DIALOG_NAME_CAPTION = QStringLiteral("文件夹名称");
inline const QString DIALOG_ACCEPT = QStringLiteral("确认创建");
inline const QString DIALOG_CANCEL = QStringLiteral("取消");
// The name the dialog gives for the edited text: trimmed, or the default name when that is empty.
QString final_folder_name(const QString& edited, const QString& default_name);
// "将创建：{path}" with parent joined with the final name.
QString creation_preview(const QString& parent, const QString& edited, const QString& default_name);
// Why a folder name cannot be used, or nothing. Refused: any character of INVALID_FILE_NAME_CHARS;
// a control character (as a file's new name refuses it); a name made only of dots or ending in a
// dot or a blank ("." or ".." would name the parent itself or the folder above it, and Windows
// drops such trailing characters).
std::optional<QString> folder_name_problem(const QString& name);

// The table menu entry's choice of a folder: "{name}（{folder}）" for each folder.
QStringList folder_choice_entries(const QStringList& folders);

// A list of failures as a warning shows it: the first 5 lines, then "……等 {count} 个失败" when
// there are more.
QString failure_list_text(const QStringList& failures);
// "{name}：{message}".
QString failure_line(const QString& name, const QString& message);
QStringList failure_lines(const QList<BasketFailure>& failures);

// Removing copies.
struct Confirmation {
    QString title;
    QString heading;
    QString detail;
    QString accept_text;
};
Confirmation copy_removal_confirmation(const QStringList& names);
// The three-way folder dialog's heading and detail.
QString folder_removal_heading(int count);
QString folder_removal_detail(const QStringList& names);
inline const QString FOLDER_REMOVAL_CANCEL = QStringLiteral("取消");
inline const QString FOLDER_REMOVAL_REMOVE = QStringLiteral("仅移出篮筐");
inline const QString FOLDER_REMOVAL_DELETE = QStringLiteral("同时删除磁盘文件夹");
Confirmation clear_confirmation(int folder_count, int total_count);

// The removal entry of the context menu for the selected copies and folders.
QString removal_menu_entry(int copy_count, int folder_count);

// Status texts with values.
QString folder_created_status(const QString& folder);
QString default_folder_chosen_status(const QString& folder);
QString opened_copy_status(const QString& name);
// After copying: nothing when nothing was added or skipped (the status line stays as it was).
std::optional<QString> copy_status(int added, int skipped, const QString& folder);
QString copies_removed_status(int removed);
QString folders_removed_status(int count, bool deleted_on_disk);
QString copied_paths_status(int count);

}  // namespace veskar::ui::basket
