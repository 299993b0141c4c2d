/*
 * Turns counts, names, paths and flags into the wording and object names the basket shows. The
 * functions keep no state and do not look at the disk, so callers pass in what they know, such as
 * the time or whether a folder exists. For a new folder, default_folder_name gives the fallback,
 * final_folder_name settles the edited text against it, creation_preview shows the outcome and
 * folder_name_problem judges the settled name. For a card, card_state reduces three flags to one
 * state, which card_look turns into names and a subtitle.
 */
#include "app/ui/basket/basket_texts.h"

#include "app/config/settings.h"
#include "app/utils/text.h"

#include <QDir>

namespace veskar::ui::basket {
namespace {

constexpr qsizetype SHOWN_NAMES = 8;
constexpr qsizetype SHOWN_FAILURES = 5;

// Up to 8 names one a line, then "……等 {count} {unit}" when there are more.
QString name_lines(const QStringList& names, const QString& unit) {
    QStringList lines = names.mid(0, SHOWN_NAMES);
    // The closing line gives the total, not the remainder: 10 names show 8 lines and then "等 10
    // 个". The number goes in first and cannot contain a place marker, so chaining is harmless
    // here.
    if (names.size() > SHOWN_NAMES) lines.append(QStringLiteral("……等 %1 个%2").arg(names.size()).arg(unit));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// A default target that has just received copies is Flashed, and is Active again once the caller
// stops passing the flash.
CardState card_state(bool hovered, bool flashed, bool active) {
    if (flashed) return CardState::Flashed;
    if (hovered) return CardState::Hovered;
    if (active) return CardState::Active;
    return CardState::Plain;
}

// Only one of the two numbers is ever shown: with count 12 and flash_count 3, a flashed card says
// +3, while an active or plain one says 12.
CardLook card_look(CardState state, int count, int flash_count) {
    const QString title_hot = QStringLiteral("basketFolderTitleHot");
    const QString subtitle_hot = QStringLiteral("basketFolderSubtitleHot");
    switch (state) {
    case CardState::Flashed:
        return {QStringLiteral("basketFolderShot"), title_hot, subtitle_hot, QStringLiteral("已入框 +%1").arg(flash_count)};
    case CardState::Hovered:
        return {QStringLiteral("basketFolderHot"), title_hot, subtitle_hot, QStringLiteral("松开鼠标投到这里")};
    case CardState::Active:
        return {QStringLiteral("basketFolderActive"), title_hot, subtitle_hot,
                QStringLiteral("默认目标 · 已投篮 %1 项").arg(count)};
    // Plain leaves the switch for the return below, so every path returns a value. Without a
    // default label, compilers can warn when a new state is not handled.
    case CardState::Plain: break;
    }
    return {QStringLiteral("basketFolder"), QStringLiteral("basketFolderTitle"), QStringLiteral("basketFolderSubtitle"),
            QStringLiteral("已投篮 %1 项").arg(count)};
}

QString folder_item_text(const QString& name, int count, bool hovered, bool flashed, bool active, int flash_count,
                         bool exists) {
    // Name and number are passed to one arg call, which fills both in a single pass; chained calls
    // would also replace a "%2" inside a folder's name.
    QString text;
    if (hovered) text = QStringLiteral("%1\n松开鼠标投到这里").arg(name);
    else if (flashed) text = QStringLiteral("%1\n已入框 +%2").arg(name, QString::number(flash_count));
    else if (active) text = QStringLiteral("%1\n默认投篮目标").arg(name);
    else text = QStringLiteral("%1\n已投篮 %2 项").arg(name, QString::number(count));
    // Added to whichever second line was chosen, so a missing folder keeps its state text as well.
    if (!exists) text += QStringLiteral("（文件夹不存在）");
    return text;
}

// Without a recorded source the second line repeats the copy's own name, whereas the tooltip says
// 未知.
QString copy_item_text(const QString& target, const QString& source) {
    const QString source_name = source.isEmpty() ? file_name_of(target) : file_name_of(source);
    return QStringLiteral("%1\n原文件：%2").arg(file_name_of(target), source_name);
}

QString copy_item_tooltip(const QString& target, const QString& source) {
    return QStringLiteral("投篮文件：%1\n原文件：%2").arg(target, source.isEmpty() ? QStringLiteral("未知") : source);
}

// With no folders the total is ignored and the text explains how to begin.
QString summary_text(int folder_count, int total_count) {
#ifdef Q_OS_WIN
    if (folder_count == 0) return QStringLiteral("未建立文件夹。先点“新建文件夹”，默认避开 C 盘。");
#else
    if (folder_count == 0) return QStringLiteral("未建立文件夹。先点“新建文件夹”，默认避开系统盘。");
#endif
    return QStringLiteral("已建立 %1 个文件夹 / 已投篮 %2 项").arg(folder_count).arg(total_count);
}

// Fixed-width fields make names sort by time: 9:05:07 ends in 090507. The resolution is one
// second, so two calls within it give the same name.
QString default_folder_name(const QDateTime& local_time) {
    return QStringLiteral("投篮_") + local_time.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

// Only the ends are trimmed, blanks inside the name stay, and the default name is returned
// untouched.
QString final_folder_name(const QString& edited, const QString& default_name) {
    const QString trimmed = edited.trimmed();
    return trimmed.isEmpty() ? default_name : trimmed;
}

QString creation_preview(const QString& parent, const QString& edited, const QString& default_name) {
    const QString path = QDir(parent).filePath(final_folder_name(edited, default_name));
    return QStringLiteral("将创建：%1").arg(QDir::toNativeSeparators(path));
}

// The checks run in order and the first problem found is the one reported. An empty name passes,
// so callers settle it with final_folder_name first. "报告." is refused, while ".报告" and "报告 1"
// pass.
std::optional<QString> folder_name_problem(const QString& name) {
    for (const QChar c : name)
        if (settings::INVALID_FILE_NAME_CHARS.contains(c))
            return QStringLiteral("文件夹名称不能包含这些字符：%1").arg(settings::INVALID_FILE_NAME_CHARS);
    if (has_control_character(name)) return QStringLiteral("文件夹名称不能包含控制字符（如制表符、换行）");
    // Starting from false for an empty name matters, as the loop would otherwise leave it true and
    // report dots that are not there.
    bool only_dots = !name.isEmpty();
    for (const QChar c : name) only_dots = only_dots && c == QLatin1Char('.');
    // The emptiness test must come before back(), which may not be called on an empty string.
    if (only_dots || name.endsWith(QLatin1Char('.')) || (!name.isEmpty() && name.back().isSpace()))
        return QStringLiteral("文件夹名称不能只由句点组成，也不能以句点或空格结尾");
    return std::nullopt;
}

// One entry per folder in the same order, with nothing sorted or dropped: the pane maps the chosen
// entry back to its folder by index.
QStringList folder_choice_entries(const QStringList& folders) {
    QStringList entries;
    entries.reserve(folders.size());
    for (const QString& folder : folders)
        entries.append(QStringLiteral("%1（%2）").arg(file_name_of(folder), QDir::toNativeSeparators(folder)));
    return entries;
}

QString failure_list_text(const QStringList& failures) {
    QStringList lines = failures.mid(0, SHOWN_FAILURES);
    // As with names, the total is given: 7 failures show 5 lines and then "等 7 个失败".
    if (failures.size() > SHOWN_FAILURES) lines.append(QStringLiteral("……等 %1 个失败").arg(failures.size()));
    return lines.join(QLatin1Char('\n'));
}

// A single arg call keeps a "%2" in a file's name from being replaced by the message.
QString failure_line(const QString& name, const QString& message) { return QStringLiteral("%1：%2").arg(name, message); }

QStringList failure_lines(const QList<BasketFailure>& failures) {
    QStringList lines;
    for (const BasketFailure& failure : failures) lines.append(failure_line(failure.name, failure.reason));
    return lines;
}

// One file is named under a heading without a number; otherwise the heading carries the full
// count, even when the list below it is cut short.
Confirmation copy_removal_confirmation(const QStringList& names) {
    const QString note = QStringLiteral("\n\n只删除投篮文件夹里的复制件，不删除原始资料。");
    Confirmation confirmation{TITLE_REMOVE_COPIES, {}, {}, QStringLiteral("删除")};
    if (names.size() == 1) {
        confirmation.heading = QStringLiteral("将要从投篮文件夹删除这个文件");
        confirmation.detail = names.first() + note;
    } else {
        confirmation.heading = QStringLiteral("将要从投篮文件夹删除 %1 个文件").arg(names.size());
        confirmation.detail = name_lines(names, QStringLiteral("文件")) + note;
    }
    return confirmation;
}

QString folder_removal_heading(int count) { return QStringLiteral("将要移除 %1 个投篮文件夹").arg(count); }

QString folder_removal_detail(const QStringList& names) {
    return name_lines(names, QStringLiteral("文件夹")) +
           QStringLiteral("\n\n请选择处理方式：\n仅移出篮筐：不删除磁盘里的文件夹和已投篮文件。\n"
                          "同时删除磁盘文件夹：会删除这些文件夹及其中内容。");
}

Confirmation clear_confirmation(int folder_count, int total_count) {
    return {TITLE_CLEAR, QStringLiteral("将要清空当前投篮清单"),
            QStringLiteral("当前共有 %1 个投篮文件夹、%2 个已投文件。\n\n清空后，软件里的投篮列表会变为空；"
                           "磁盘上的投篮文件夹和已复制文件不会被删除。")
                .arg(folder_count)
                .arg(total_count),
            QStringLiteral("确认清空")};
}

// 3 copies alone or 2 folders alone give an entry with its count; a mixed selection, or none, gets
// the plain entry without a number.
QString removal_menu_entry(int copy_count, int folder_count) {
    if (copy_count > 0 && folder_count == 0) return QStringLiteral("从投篮文件夹删除选中文件（%1）").arg(copy_count);
    if (folder_count > 0 && copy_count == 0) return QStringLiteral("移除选中文件夹（%1）").arg(folder_count);
    return QStringLiteral("移除选中");
}

QString folder_created_status(const QString& folder) {
    return QStringLiteral("投篮文件夹已建立：%1").arg(QDir::toNativeSeparators(folder));
}

QString default_folder_chosen_status(const QString& folder) {
    return QStringLiteral("默认投篮文件夹已选择：%1").arg(QDir::toNativeSeparators(folder));
}

QString opened_copy_status(const QString& name) { return QStringLiteral("已打开投篮文件：%1").arg(name); }

// Failures are not counted here, as the caller warns about them separately. The folder is named
// only when nothing was skipped: 3 and 0 name it, 3 and 1 give both counts instead.
std::optional<QString> copy_status(int added, int skipped, const QString& folder) {
    if (added > 0 && skipped > 0)
        return QStringLiteral("已复制投篮 %1 个文件，跳过 %2 个重复或不可用文件").arg(added).arg(skipped);
    // The path is filled in last, so a percent sign in it is not taken for a place marker.
    if (added > 0) return QStringLiteral("已复制投篮 %1 个文件到：%2").arg(added).arg(QDir::toNativeSeparators(folder));
    if (skipped > 0) return QStringLiteral("这些文件已在投篮中，或不是软件支持的资料格式");
    return std::nullopt;
}

QString copies_removed_status(int removed) {
    return QStringLiteral("已从投篮文件夹删除 %1 个误投文件，原始资料未删除").arg(removed);
}

// The count is of folders taken out of the basket. For the disk the text claims only an attempt,
// so it stays true when a deletion fails.
QString folders_removed_status(int count, bool deleted_on_disk) {
    return deleted_on_disk ? QStringLiteral("已从投篮移除 %1 个文件夹，并尝试删除磁盘文件夹").arg(count)
                           : QStringLiteral("已从投篮移除 %1 个文件夹，磁盘文件夹仍保留").arg(count);
}

QString copied_paths_status(int count) { return QStringLiteral("已复制投篮中的 %1 个路径").arg(count); }

}  // namespace veskar::ui::basket
