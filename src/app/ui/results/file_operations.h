#pragma once

// The rules and texts of the file operations on results that need no window: what a removal or a
// context menu acts on, the confirmation of a removal, the clipboard contents of copied files, the
// rename prompt, and the status texts. The window holds the state; these functions decide.

#include "app/models/entities.h"
#include "app/search/result_list.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QMimeData;

namespace veskar::ui {

inline const QString STATUS_SELECT_FILE_FIRST = QStringLiteral("请先选择文件");
inline const QString STATUS_SELECT_DETAIL_FILE_FIRST = QStringLiteral("请先在右侧清单中选择文件");
inline const QString STATUS_RENAME_ONE_ONLY = QStringLiteral("一次只能重命名一个文件，请先只选中 1 个");
inline const QString STATUS_DETAIL_RENAME_ONE_ONLY = QStringLiteral("右侧清单一次只能重命名 1 个文件");
inline const QString STATUS_NOTHING_TO_COPY = QStringLiteral("选中文件不存在，无法复制");

inline const QString TITLE_FILE_MISSING = QStringLiteral("文件不存在");
inline const QString TITLE_DIRECTORY_MISSING = QStringLiteral("目录不存在");
inline const QString TITLE_RENAME_FAILED = QStringLiteral("重命名失败");
inline const QString TITLE_SAVE_AS = QStringLiteral("另存为");
inline const QString TITLE_RENAME_PROMPT = QStringLiteral("重命名原文件");

QString opened_file_status(const QString& file_name);        // "已打开：{file_name}"
QString opened_directory_status(const QString& directory);   // "已打开目录：{directory}"
QString saved_as_status(const QString& target);              // "已另存为：{target}"
QString removed_from_table_status(std::int64_t removed_count);
QString removed_from_detail_status(std::int64_t removed_count);
QString copied_detail_paths_status(qsizetype count);

// The rename prompt's label, and its initial text: the name without its extension (a name
// without one, such as ".profile", stays whole).
QString rename_prompt_label();
QString rename_initial_text(const QString& file_name);

// A removal from the catalogue asks first; this is what it shows.
struct RemovalConfirmation {
    QString title;     // "从列表删除"
    QString heading;
    QString detail;
    QString accept_text;  // "删除"
};
// One name: the name and the note. Several: the first 8 names, one a line, then "……等 {count} 个
// 文件" when there are more than 8, then the note.
RemovalConfirmation removal_confirmation(const QStringList& file_names);

// What "copy files" puts on the clipboard: the files that exist, in the given order (repeats
// dropped), as local-file URLs and as text (their paths joined by "\n"); and the status text.
// Without any existing file, nothing is put on the clipboard (urls is empty) and the status says so.
struct FileCopyPayload {
    QList<QUrl> urls;
    QString text;
    QString status;
};
FileCopyPayload file_copy_payload(const QStringList& paths,
                                  const std::function<bool(const QString& path)>& exists);
// The clipboard's mime data for a payload: the URLs, the text, and on Linux desktops also the
// "copied files" form their file managers paste from. The caller owns the result.
QMimeData* file_copy_mime_data(const FileCopyPayload& payload);

// A right press on row inside a selection of several rows keeps that selection (the menu will act
// on all of it) rather than selecting the row alone.
bool right_press_keeps_selection(int row, const QList<int>& selected_rows);

// The table menu's target list for a click on row: the selected results when more than one is
// selected; else, when row shows a file of the last multi-selection, that whole multi-selection;
// else the selected results.
QList<FileSearchResult> context_menu_targets(const QList<FileSearchResult>& selected_results,
                                             const SearchResultList& current_results, int row,
                                             const QList<FileSearchResult>& last_multi_selection);

// The entries of the table menu in order, an empty text for each separator.
QStringList table_menu_labels(int selected_count);
// The entries of the detail list's menu in order, an empty text for the separator.
QStringList detail_menu_labels(int count);

// What a removal from the table acts on: the menu's target list while the menu is open, else the
// selected results, else the current file alone. A target list left from a right press whose menu
// never opened is not used: the removal acts on what is selected now.
QList<FileSearchResult> removal_targets(const QList<FileSearchResult>& menu_targets, bool menu_open,
                                        const QList<FileSearchResult>& selected_results,
                                        const std::optional<FileSearchResult>& current_result);

// The row to select after a removal: the smallest row that was selected, else the current row
// (the search then clamps it to the new last row).
std::optional<int> removal_focus_row(const QList<int>& selected_rows, int current_row);

}  // namespace veskar::ui
