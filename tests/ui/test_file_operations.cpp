// The window-free rules of the file operations on results and of the detail panel: targets of
// removals and menus, confirmation and clipboard contents, and the detail values.

#include "app/search/result_sorting.h"
#include "app/ui/details/detail_fields.h"
#include "app/ui/results/file_operations.h"
#include "support/test_support.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace veskar;
using namespace veskar::ui;

namespace {

// Row i holds /lib/f<i>.txt, so an expected path tells its row at once. The files do not exist on
// disk, so rules tested with them must work from the records alone.
QList<FileSearchResult> hits(int count) {
    QList<FileSearchResult> list;
    for (int i = 0; i < count; ++i) {
        FileSearchResult result;
        result.file.file_path = QStringLiteral("/lib/f%1.txt").arg(i);
        result.file.file_name = QStringLiteral("f%1.txt").arg(i);
        result.file.size_bytes = 512;
        list.append(result);
    }
    return list;
}

// Reduces results to their paths, in order, so that lists of them can be compared and a failure is
// readable.
QStringList paths_of(const QList<FileSearchResult>& results) {
    QStringList paths;
    for (const FileSearchResult& result : results) paths.append(result.file.file_path);
    return paths;
}

// Counts from 1, unlike hits, which counts from 0: names(2) gives 文件1.docx and 文件2.docx.
QStringList names(int count) {
    QStringList list;
    for (int i = 1; i <= count; ++i) list.append(QStringLiteral("文件%1.docx").arg(i));
    return list;
}

}  // namespace

class TestFileOperations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void removal_confirmation_texts() {
        const QString note = QStringLiteral("\n\n此操作只删除索引，不删除原始文件。");
        // A single file has a heading of its own without a number; from two files on the heading
        // carries the count.
        const RemovalConfirmation one = removal_confirmation({QStringLiteral("报告.docx")});
        QCOMPARE(one.title, QStringLiteral("从列表删除"));
        QCOMPARE(one.accept_text, QStringLiteral("删除"));
        QCOMPARE(one.heading, QStringLiteral("将要从软件列表中删除这个文件"));
        QCOMPARE(one.detail, QStringLiteral("报告.docx") + note);
        // Up to 8 names are all shown; from 9 on, the first 8 and a line with the count.
        const RemovalConfirmation eight = removal_confirmation(names(8));
        QCOMPARE(eight.heading, QStringLiteral("将要从软件列表中删除 8 个文件"));
        QCOMPARE(eight.detail, names(8).join(QLatin1Char('\n')) + note);
        const RemovalConfirmation nine = removal_confirmation(names(9));
        QCOMPARE(nine.heading, QStringLiteral("将要从软件列表中删除 9 个文件"));
        // The last line gives the total of 9, not the one name that was left out.
        QCOMPARE(nine.detail, names(8).join(QLatin1Char('\n')) + QStringLiteral("\n……等 9 个文件") + note);
        QCOMPARE(removal_confirmation(names(2)).detail, QStringLiteral("文件1.docx\n文件2.docx") + note);
    }

    void copy_files_payload() {
        QTemporaryDir dir;
        // The space here and the "#" in the next name matter for the URLs: both have to be encoded
        // there, as an unencoded "#" would start a fragment and cut the name short. The plain text
        // keeps them as they are.
        const QString a = dir.filePath(QStringLiteral("甲 1.txt"));
        const QString b = dir.filePath(QStringLiteral("乙#2.txt"));
        const QString gone = dir.filePath(QStringLiteral("丙.txt"));
        test::write_file(a, "a");
        test::write_file(b, "b");
        // The payload asks about files through this function, so the caller decides what counts as
        // existing.
        const auto exists = [](const QString& path) { return QFileInfo::exists(path); };

        // Three selected, one missing: two copied, in order, without repeats.
        const FileCopyPayload two = file_copy_payload({a, gone, b, a}, exists);
        // From a, gone, b, a the missing file and the second a drop out, and the first occurrence
        // sets the order. The status counts the two that are left, not the four given.
        QCOMPARE(two.urls, (QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
        QCOMPARE(two.text, a + QLatin1Char('\n') + b);
        QCOMPARE(two.status, QStringLiteral("已复制 2 个文件，可直接粘贴"));
        // No clipboard takes the data over here, so the test owns it and has to delete it.
        const std::unique_ptr<QMimeData> data(file_copy_mime_data(two));
        QCOMPARE(data->urls(), two.urls);
        QCOMPARE(data->text(), two.text);
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        // The form that GNOME's file managers read: the action on the first line, then one encoded
        // URI per line, with no line break at the end.
        QCOMPARE(data->data(QStringLiteral("x-special/gnome-copied-files")),
                 QByteArray("copy\n") + QUrl::fromLocalFile(a).toEncoded() + '\n' + QUrl::fromLocalFile(b).toEncoded());
#endif

        QCOMPARE(file_copy_payload({b}, exists).status, QStringLiteral("已复制文件，可直接粘贴到聊天窗口或其他页面"));

#ifndef Q_OS_WIN
        // A name with a line break keeps its file on one line of the text, quoted; the URI list
        // carries the name exactly.
        const QString crafted = dir.filePath(QStringLiteral("报告\nrm -rf ~\n.txt"));
        test::write_file(crafted, "c");
        const FileCopyPayload with_break = file_copy_payload({a, crafted}, exists);
        // Inside $'…' a shell reads \n as a line break, so the name stays one word on one line
        // when pasted. Only the crafted name is quoted: the path of a stays bare although it
        // contains a space.
        QCOMPARE(with_break.text, a + QStringLiteral("\n$'") + dir.path() + QStringLiteral("/报告\\nrm -rf ~\\n.txt'"));
        QCOMPARE(with_break.urls.last(), QUrl::fromLocalFile(crafted));
#endif
        // With no file left both lists are empty, and the status is the only thing that tells the
        // user why.
        const FileCopyPayload none = file_copy_payload({gone}, exists);
        QVERIFY(none.urls.isEmpty() && none.text.isEmpty());
        QCOMPARE(none.status, QStringLiteral("选中文件不存在，无法复制"));
    }

    void context_menu_and_removal_targets() {
        const QList<FileSearchResult> results = hits(10);
        // Rows 2, 3 and 4; the cases below rely on row 3 being inside and row 7 outside.
        const QList<FileSearchResult> multi = results.mid(2, 3);
        const QList<FileSearchResult> single = {results.at(7)};

        // The selection is kept only if it has more than one row and the pressed row is among
        // them. A row of -1, for a press below the table, is never part of it.
        QVERIFY(right_press_keeps_selection(3, {2, 3, 4}));
        QVERIFY(!right_press_keeps_selection(7, {2, 3, 4}));  // outside: that row alone
        QVERIFY(!right_press_keeps_selection(3, {3}));
        QVERIFY(!right_press_keeps_selection(-1, {2, 3}));

        struct Case {
            const char* what;
            QList<FileSearchResult> selected;
            int row;
            QList<FileSearchResult> expected;
        };
        // In the second case only f3 is selected any more, but it belongs to the earlier
        // multi-selection, so the menu acts on f2, f3 and f4. In the third, f7 is outside and
        // stands alone. With row -1 the current selection is used.
        const QList<Case> cases = {
            {"several selected", multi, 9, multi},
            {"one row of an earlier multi-selection", {results.at(3)}, 3, multi},
            {"a row outside it", single, 7, single},
            {"below the last row", single, -1, single},
        };
        for (const Case& c : cases)
            QVERIFY2(paths_of(context_menu_targets(c.selected, results, c.row, multi)) == paths_of(c.expected), c.what);

        // The menu's list counts only while the menu is open; a right press whose menu never
        // opened leaves a list that a later Delete must not act on.
        QCOMPARE(paths_of(removal_targets(multi, true, single, results.at(7))), paths_of(multi));
        QCOMPARE(paths_of(removal_targets(multi, false, single, results.at(7))), paths_of(single));
        // With nothing selected the current file is the target; with no current file either, as in
        // the next line, nothing is removed.
        QCOMPARE(paths_of(removal_targets({}, false, {}, results.at(4))), QStringList{QStringLiteral("/lib/f4.txt")});
        QVERIFY(removal_targets({}, false, {}, std::nullopt).isEmpty());
    }

    // After removing rows 5 to 7 of 10 the former 8th row is selected; after removing the last
    // rows the new last row is.
    void focus_after_removal() {
        const QList<FileSearchResult> before = hits(10);
        // Plays a removal on a copy of the ten rows and returns the file that would have the focus
        // afterwards.
        const auto after_removing = [&](const QList<int>& rows) {
            QList<FileSearchResult> left;
            for (int i = 0; i < before.size(); ++i)
                if (!rows.contains(i)) left.append(before.at(i));
            // Two steps: the first picks a row in the old numbering, the second fits it to the
            // rows that are left. Removing 6, 4, 5 picks 4, where f7 now stands; the current row
            // passed in is 6 and would have led to f9. Removing 8 and 9 picks 8, which is cut to
            // 7, the last of eight rows.
            const int row = normalized_focus_row(removal_focus_row(rows, rows.isEmpty() ? 3 : rows.first()),
                                                 int(left.size()));
            return left.at(row).file.file_path;
        };
        QCOMPARE(after_removing({6, 4, 5}), QStringLiteral("/lib/f7.txt"));
        QCOMPARE(after_removing({8, 9}), QStringLiteral("/lib/f7.txt"));
        // With no rows removed the current row stays as it is, and -1 becomes no value.
        QCOMPARE(removal_focus_row({}, 3), std::optional<int>(3));
        QCOMPARE(removal_focus_row({}, -1), std::nullopt);
    }

    void rename_prompt() {
        QCOMPARE(rename_prompt_label(),
                 QStringLiteral("请输入新的文件名。\n不能包含这些字符：<>:\"/\\|?*\n可不输入扩展名，软件会自动保留原扩展名。"));
        // Only the part from the last dot on is cut, so a.tar.gz keeps .tar. A dot at the very
        // start or end does not begin an extension, and the name stays whole.
        const QList<std::pair<QString, QString>> cases = {
            {QStringLiteral("报告.docx"), QStringLiteral("报告")},
            {QStringLiteral("a.tar.gz"), QStringLiteral("a.tar")},
            {QStringLiteral(".profile"), QStringLiteral(".profile")},
            {QStringLiteral("结尾."), QStringLiteral("结尾.")},
            {QStringLiteral("Makefile"), QStringLiteral("Makefile")},
        };
        for (const auto& [name, initial] : cases) QCOMPARE(rename_initial_text(name), initial);
    }

    void menu_labels() {
        // The empty strings mark the breaks between groups of actions. Only actions that work on
        // several files carry the count.
        QCOMPARE(table_menu_labels(3),
                 (QStringList{QStringLiteral("打开文件"), QStringLiteral("打开所在目录"), QStringLiteral("另存为"),
                              QStringLiteral("重命名原文件"), QString(), QStringLiteral("投篮到篮筐（3）"), QString(),
                              QStringLiteral("复制文件（3）"), QStringLiteral("复制完整路径（3）"), QString(),
                              QStringLiteral("从列表删除选中项（3）")}));
        // A count of 0 is shown as 1.
        QCOMPARE(table_menu_labels(0).last(), QStringLiteral("从列表删除选中项（1）"));
        QCOMPARE(detail_menu_labels(2), (QStringList{QStringLiteral("重命名原文件"), QStringLiteral("复制完整路径（2）"),
                                                     QString(), QStringLiteral("从列表删除索引（2）")}));
    }

    void drive_parts() {
        // A share needs both server and name: "\\server" alone gives "-", as does a path that
        // starts with a single backslash. Forward slashes are accepted and come out as
        // backslashes, while the case of a drive letter is kept.
        const QList<std::pair<QString, QString>> cases = {
            {QStringLiteral("C:\\资料\\a.docx"), QStringLiteral("C:")},
            {QStringLiteral("d:/x.txt"), QStringLiteral("d:")},
            {QStringLiteral("\\\\server\\share\\a.docx"), QStringLiteral("\\\\server\\share")},
            {QStringLiteral("//server/share/a.docx"), QStringLiteral("\\\\server\\share")},
            {QStringLiteral("\\\\server"), QStringLiteral("-")},
            {QStringLiteral("\\资料\\a.docx"), QStringLiteral("-")},
            {QStringLiteral("a.docx"), QStringLiteral("-")},
        };
        for (const auto& [path, drive] : cases) {
            // The flag chooses the Windows rules, so they can be tested on any platform; with
            // false each of these paths gives "-".
            QCOMPARE(drive_part(path, true), drive);
            QCOMPARE(drive_part(path, false), QStringLiteral("-"));
        }
    }

    void detail_values() {
        QTemporaryDir dir;
        IndexedFile file;
        file.file_name = QStringLiteral("报告.docx");
        file.file_path = dir.filePath(file.file_name);
        file.modified_at = QStringLiteral("2024-03-01 09:30:00");
        file.size_bytes = 2048;
        // The file has not been written yet, so there is no creation time to read. Name,
        // modification time and size come from the record all the same: 2048 bytes are 2.0 KB.
        const QStringList missing = single_file_detail_values(file, std::nullopt, QStringLiteral("文件不存在"));
        // Values and field names are matched by position, so the two lists must have the same
        // length.
        QCOMPARE(missing.size(), DETAIL_FIELD_NAMES().size());
        QCOMPARE(missing, (QStringList{QStringLiteral("报告.docx"), drive_text(file.file_path), QStringLiteral("-"),
                                       QStringLiteral("2024-03-01 09:30:00"), QStringLiteral("2.0 KB"),
                                       QStringLiteral("暂无记录"), QStringLiteral("文件不存在")}));
        test::write_file(file.file_path, "x");
        const QStringList present = single_file_detail_values(file, QStringLiteral("2024-05-01 08:00:00"), QString());
        // Where the file system keeps creation times, the time is shown in full.
        QVERIFY(present.at(2) == QLatin1String("-") || present.at(2).size() == 19);
        QCOMPARE(present.at(5), QStringLiteral("2024-05-01 08:00:00"));

        QList<IndexedFile> files;
        for (const FileSearchResult& result : hits(3)) files.append(result.file);
        // The sizes are added up: 3 files of 512 bytes make 1536, shown as 1.5 KB. Values that
        // exist only for one file are replaced by a fixed text.
        QCOMPARE(multi_file_detail_values(files),
                 (QStringList{QStringLiteral("已选 3 个文件"), drive_text(QStringLiteral("/lib/f0.txt")),
                              QStringLiteral("多选时不显示"), QStringLiteral("多选时不显示"), QStringLiteral("1.5 KB"),
                              QStringLiteral("可在右侧清单中单独选择文件操作，不会取消左侧全选"),
                              QStringLiteral("右侧清单支持选择、重命名、复制路径和删除索引")}));
    }

    void detail_list() {
        const QList<FileSearchResult> results = hits(5);
        // The list's order is kept; repeats, empty paths and files no longer shown go.
        const QList<IndexedFile> picked = detail_selected_files(
            {QStringLiteral("/lib/f3.txt"), QString(), QStringLiteral("/lib/f1.txt"), QStringLiteral("/lib/gone.txt"),
             QStringLiteral("/lib/f3.txt")},
            results);
        // Of the five paths given, the empty one, gone.txt and the second f3.txt drop out. f3
        // stays ahead of f1, although the table has them the other way round.
        QCOMPARE(picked.size(), 2);
        QCOMPARE(picked.at(0).file_path, QStringLiteral("/lib/f3.txt"));
        QCOMPARE(picked.at(1).file_path, QStringLiteral("/lib/f1.txt"));

        // Each entry is a count, the state of rename, and the state shared by copying and
        // removing. Renaming needs exactly one file, the other two at least one.
        const QList<std::tuple<int, bool, bool>> states = {{0, false, false}, {1, true, true}, {2, false, true}};
        for (const auto& [count, rename, others] : states) {
            const DetailActionStates s = detail_action_states(count);
            QCOMPARE(s.rename, rename);
            QCOMPARE(s.copy_path, others);
            QCOMPARE(s.remove, others);
        }
        const outline::MediaExtensions media = detail_media_extensions();
        // The extensions are kept with their leading dot and in lower case; one of each kind is
        // enough to show that the three lists are filled and not mixed up.
        QVERIFY(media.images.contains(QStringLiteral(".png")) && media.videos.contains(QStringLiteral(".mp4")) &&
                media.audio.contains(QStringLiteral(".mp3")));
    }
};

QTEST_MAIN(TestFileOperations)
#include "test_file_operations.moc"
