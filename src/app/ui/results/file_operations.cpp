/*
 * Supplies the wording and the decisions behind file actions on results: status lines, the removal
 * question, menu labels, the clipboard content, and which hits or row an action applies to. The
 * functions keep no state between calls and work from the values handed to them, so the window
 * gathers selection, rows and paths first and acts on what comes back. Copying takes two steps: a
 * payload is built from the paths, then turned into mime data. Context menu targets can in turn be
 * passed to the choice of removal targets.
 */
#include "app/ui/results/file_operations.h"

#include "app/config/settings.h"
#include "app/utils/terminal_text.h"
#include "app/utils/text.h"

#include <QMimeData>
#include <QSet>

namespace veskar::ui {

QString opened_file_status(const QString& file_name) { return QStringLiteral("已打开：%1").arg(file_name); }

QString opened_directory_status(const QString& directory) { return QStringLiteral("已打开目录：%1").arg(directory); }

QString saved_as_status(const QString& target) { return QStringLiteral("已另存为：%1").arg(target); }

QString removed_from_table_status(std::int64_t removed_count) {
    return QStringLiteral("已从列表删除 %1 个文件，原文件未删除").arg(removed_count);
}

QString removed_from_detail_status(std::int64_t removed_count) {
    return QStringLiteral("已从右侧清单删除 %1 个索引，左侧选择已保留").arg(removed_count);
}

QString copied_detail_paths_status(qsizetype count) {
    return QStringLiteral("已从右侧清单复制 %1 个完整路径").arg(count);
}

QString rename_prompt_label() {
    return QStringLiteral("请输入新的文件名。\n不能包含这些字符：%1\n可不输入扩展名，软件会自动保留原扩展名。")
        .arg(settings::INVALID_FILE_NAME_CHARS);
}

// Cuts the extension off the end by length: if file_extension gives ".pdf" for "report.pdf", the
// first 10 - 4 = 6 characters, "report", remain. A name without an extension is offered whole.
QString rename_initial_text(const QString& file_name) {
    const QString extension = file_extension(file_name);
    return extension.isEmpty() ? file_name : file_name.left(file_name.size() - extension.size());
}

RemovalConfirmation removal_confirmation(const QStringList& file_names) {
    constexpr qsizetype SHOWN_NAMES = 8;
    const QString note = QStringLiteral("\n\n此操作只删除索引，不删除原始文件。");
    RemovalConfirmation confirmation{QStringLiteral("从列表删除"), {}, {}, QStringLiteral("删除")};
    const qsizetype count = file_names.size();
    if (count == 1) {
        confirmation.heading = QStringLiteral("将要从软件列表中删除这个文件");
        confirmation.detail = file_names.first() + note;
        return confirmation;
    }
    confirmation.heading = QStringLiteral("将要从软件列表中删除 %1 个文件").arg(count);
    QStringList lines = file_names.mid(0, SHOWN_NAMES);
    // The closing line gives the total, not the remainder: 10 files list 8 names and then a line
    // saying 10. Exactly 8 files list every name without it.
    if (count > SHOWN_NAMES) lines.append(QStringLiteral("……等 %1 个文件").arg(count));
    confirmation.detail = lines.join(QLatin1Char('\n')) + note;
    return confirmation;
}

// Keeps the first appearance of each path, in the given order, and drops those that `exists`
// rejects. The check is passed in, so this function does not touch the disk itself.
FileCopyPayload file_copy_payload(const QStringList& paths, const std::function<bool(const QString& path)>& exists) {
    FileCopyPayload payload;
    QSet<QString> seen;
    QStringList kept;
    for (const QString& path : paths) {
        if (seen.contains(path)) continue;
        // Marked as seen before the existence check, so a repeated path is checked once even when
        // it is missing.
        seen.insert(path);
        if (!exists(path)) continue;
        kept.append(path);
        payload.urls.append(QUrl::fromLocalFile(path));
    }
    // With nothing left, the payload carries only a status; its URLs and text stay empty.
    if (kept.isEmpty()) {
        payload.status = STATUS_NOTHING_TO_COPY;
        return payload;
    }
    // One line per file: a name with a line break is quoted (the URI list carries it exactly).
    QStringList lines;
    for (const QString& path : std::as_const(kept)) lines.append(one_line_name(path));
    payload.text = lines.join(QLatin1Char('\n'));
    payload.status = kept.size() == 1 ? QStringLiteral("已复制文件，可直接粘贴到聊天窗口或其他页面")
                                      : QStringLiteral("已复制 %1 个文件，可直接粘贴").arg(kept.size());
    return payload;
}

// Returns a new object without a parent: the caller owns it until it hands it on, for instance to
// the clipboard, which takes ownership.
QMimeData* file_copy_mime_data(const FileCopyPayload& payload) {
    auto* data = new QMimeData;
    data->setUrls(payload.urls);
    data->setText(payload.text);
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // GNOME's file manager and those derived from it paste files from this form.
    QByteArray copied("copy");
    // The action word comes first, then each encoded URL after a line break, with none at the end:
    // two files give three lines.
    for (const QUrl& url : payload.urls) copied += '\n' + url.toEncoded();
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
#endif
    return data;
}

// True only for a press inside a selection of several rows; with a single selected row the answer
// is false even on that row.
bool right_press_keeps_selection(int row, const QList<int>& selected_rows) {
    return selected_rows.size() > 1 && selected_rows.contains(row);
}

// A present multiple selection wins. Otherwise, if the hit under the row belongs to the last
// multiple selection, that whole list is returned, so a press that collapsed the selection still
// acts on all of it.
QList<FileSearchResult> context_menu_targets(const QList<FileSearchResult>& selected_results,
                                             const SearchResultList& current_results, int row,
                                             const QList<FileSearchResult>& last_multi_selection) {
    if (selected_results.size() > 1) return selected_results;
    if (row >= 0 && row < current_results.size()) {
        // Compared by path rather than row number, since the stored hits carry no row.
        const QString path = current_results.path_at(row);
        for (const FileSearchResult& result : last_multi_selection)
            if (result.file.file_path == path) return last_multi_selection;
    }
    return selected_results;
}

QStringList table_menu_labels(int selected_count) {
    // Never below 1, so a menu built with nothing selected shows 1 rather than 0.
    const int count = std::max(selected_count, 1);
    return {QStringLiteral("打开文件"),
            QStringLiteral("打开所在目录"),
            QStringLiteral("另存为"),
            QStringLiteral("重命名原文件"),
            QString(),
            QStringLiteral("投篮到篮筐（%1）").arg(count),
            QString(),
            QStringLiteral("复制文件（%1）").arg(count),
            QStringLiteral("复制完整路径（%1）").arg(count),
            QString(),
            QStringLiteral("从列表删除选中项（%1）").arg(count)};
}

QStringList detail_menu_labels(int count) {
    return {QStringLiteral("重命名原文件"), QStringLiteral("复制完整路径（%1）").arg(count), QString(),
            QStringLiteral("从列表删除索引（%1）").arg(count)};
}

// Targets are tried in order: the menu's, the selection, then the current result. The menu's count
// only while it is open, so a list left from an earlier menu cannot decide what is removed.
QList<FileSearchResult> removal_targets(const QList<FileSearchResult>& menu_targets, bool menu_open,
                                        const QList<FileSearchResult>& selected_results,
                                        const std::optional<FileSearchResult>& current_result) {
    if (menu_open && !menu_targets.isEmpty()) return menu_targets;
    if (!selected_results.isEmpty()) return selected_results;
    if (current_result) return {*current_result};
    return {};
}

std::optional<int> removal_focus_row(const QList<int>& selected_rows, int current_row) {
    // The topmost selected row, whatever the order of the list: 7, 3, 5 gives 3. Without a
    // selection the current row serves, and a negative one means there is no row to focus.
    if (!selected_rows.isEmpty()) return *std::min_element(selected_rows.cbegin(), selected_rows.cend());
    if (current_row >= 0) return current_row;
    return std::nullopt;
}

}  // namespace veskar::ui
