// The file operations of the real window, driven offscreen: opening through a recording shell,
// save-as, the clipboard contents of copied files and paths, renaming with F2 and from the detail
// list, removal from the catalogue with its confirmation and the row selected afterwards, the
// right button inside a multi-selection and both context menus.

#include "app/services/recent_activity_service.h"
#include "app/ui/library/library_panel.h"
#include "app/ui/results/type_filter_bar.h"
#include "app/ui/details/detail_panel.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/results/file_operations.h"
#include "ui/ui_test_support.h"
#include "ui/window_test_support.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace veskar;
using namespace veskar::ui;

namespace {

// Numbers are zero-padded to two digits, so name order and numeric order agree up to 99. The
// contents are not padded: text_files(3) gives f01.txt to f03.txt, and f01.txt holds "file 1", the
// bytes the save-as test compares against.
QList<std::pair<QString, QByteArray>> text_files(int count) {
    QList<std::pair<QString, QByteArray>> files;
    for (int i = 1; i <= count; ++i)
        files.append({QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray("file ") + QByteArray::number(i)});
    return files;
}

// A file that cannot be opened reads as empty bytes. The tests compare against non-empty contents,
// so a missing file still fails the comparison.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers every confirmation by accepting (or rejecting) it.
prompts::Answer answer_dialog(bool accept) {
    prompts::Answer answer;
    // Confirmations are answered through the dialog result; the accepted flag that text_answer()
    // sets is left at its default here.
    answer.result = accept ? QDialog::Accepted : QDialog::Rejected;
    return answer;
}

// The answer to a text prompt: the accepted flag and the text travel together, and the text is
// handed over as typed, including spaces.
prompts::Answer text_answer(const QString& text) {
    prompts::Answer answer;
    answer.accepted = true;
    answer.text = text;
    return answer;
}

// The answer to a file dialog is its path list alone; neither the dialog result nor the accepted
// flag is set.
prompts::Answer file_answer(const QString& path) {
    prompts::Answer answer;
    answer.paths = {path};
    return answer;
}

}  // namespace

// Each test, and each data row, starts with a new recording shell from init() and builds its own
// window with open(). The temporary environment is shared by the whole run.
class TestWindowFileOps : public QObject {
    Q_OBJECT
    QTemporaryDir environment;
    // Null until a test calls open(), so the helpers below that go through it may be used only
    // after that.
    std::unique_ptr<test::WindowFixture> f;
    // Tests read the opened paths from it and steer the outcome: a failure text makes openings
    // fail, and deferred holds outcomes in pending until finish_pending() delivers them.
    std::unique_ptr<test::RecordingShell> shell;

    // The fixture is made here and not in init(), because every test chooses its own files. The
    // shell already exists by then, since init() runs first.
    void open(const QList<std::pair<QString, QByteArray>>& files) {
        f = std::make_unique<test::WindowFixture>();
        f->open(files);
    }
    // Shown and active, so that the window's shortcuts take keys.
    void show_window() {
        f->window->show();
        // QVERIFY returns only from this helper when it fails: the test is marked as failed, but
        // its remaining lines still run.
        QVERIFY(QTest::qWaitForWindowActive(f->window.get()));
    }
    QString status() const { return f->window->status_label->text(); }
    // An item view takes its mouse and context menu events on the viewport, so those go here,
    // while key presses are sent to the table itself.
    QWidget* viewport() const { return f->window->table->viewport(); }

    // Only the press is sent. The tests send the release themselves, because they check what the
    // window remembers between the press, the menu and the release.
    void right_press(int row) { QTest::mousePress(viewport(), Qt::RightButton, {}, f->row_position(row)); }
    // The menu as the desktop opens it after a right press (or the menu key).
    void context_menu_at(int row) {
        // The press and the menu request are separate events, so a test can send one without the
        // other. The event carries the row's position twice, in viewport and in screen
        // coordinates.
        QContextMenuEvent event(QContextMenuEvent::Mouse, f->row_position(row),
                                viewport()->mapToGlobal(f->row_position(row)));
        // sendEvent() delivers the event before it returns, so a MenuProbe has to exist before
        // this helper is called.
        QCoreApplication::sendEvent(viewport(), &event);
    }

private Q_SLOTS:
    // Runs once, ahead of the first window, so that no window is built before the environment has
    // been isolated.
    void initTestCase() { test::isolate_environment(environment); }
    void init() { shell = std::make_unique<test::RecordingShell>(); }
    void cleanup() {
        // The window goes first, while the shell it opens files through still exists. Left to the
        // destructor the order would be the reverse, since members are destroyed from the last
        // declared to the first.
        f.reset();
        shell.reset();
    }

    void open_file_records_and_refreshes_the_pane() {
        open(text_files(3));
        show_window();
        const QString path = f->file(QStringLiteral("f02.txt"));
        f->select_names({QStringLiteral("f02.txt")});
        f->window->open_file_button->click();
        // Comparing the whole list, not just its last entry, also proves that one click opened the
        // file exactly once.
        QCOMPARE(shell->opened, QStringList{path});
        QCOMPARE(status(), QStringLiteral("已打开：f02.txt"));
        const QList<RecentFileRecord> recent = f->catalogue.app->recent_activity_service->list_recent_opened_files();
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent.first().file_path, path);
        // The pane must show the very time that was recorded, so it has to be refreshed after the
        // record is written, without a new selection.
        QCOMPARE(f->detail(QStringLiteral("上次使用")), recent.first().action_at);

        // A double click opens the row's file too.
        const int row = f->row_of(QStringLiteral("f03.txt"));
        // A plain click comes first, as in a real double click, and makes the row current before
        // the double click arrives.
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, f->row_position(row));
        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, f->row_position(row));
        QCOMPARE(shell->opened.last(), f->file(QStringLiteral("f03.txt")));

        // The folder, without any record.
        f->window->open_directory_button->click();
        // The expected folder is cleaned and given native separators, the form in which the window
        // hands it to the shell and names it on the status line.
        const QString folder = QDir::toNativeSeparators(QDir::cleanPath(f->library));
        QCOMPARE(shell->opened.last(), folder);
        QCOMPARE(status(), QStringLiteral("已打开目录：%1").arg(folder));
        // Still two records, f02.txt and f03.txt: opening the folder added none.
        QCOMPARE(f->catalogue.app->recent_activity_service->list_recent_opened_files().size(), 2);
    }

    void opening_does_not_wait_for_the_opener() {
        open(text_files(2));
        f->select_names({QStringLiteral("f01.txt")});
        // From here on the shell keeps each request in pending, which lets the test look at the
        // window between the click and the outcome.
        shell->deferred = true;
        // A known text is put on the status line first, so that "nothing was reported" can be
        // checked as "the text is unchanged".
        f->window->_set_status(QStringLiteral("就绪"));
        // The click returns while the opener still works; nothing is claimed or recorded yet.
        f->window->open_file_button->click();
        QCOMPARE(shell->pending.size(), 1);
        QCOMPARE(status(), QStringLiteral("就绪"));
        QVERIFY(f->catalogue.app->recent_activity_service->list_recent_opened_files().isEmpty());
        // A late failure is reported when it comes, and the opening is not recorded.
        shell->finish_pending(QStringLiteral("没有可以打开此类文件的程序"));
        QCOMPARE(status(), QStringLiteral("打开失败：没有可以打开此类文件的程序"));
        QVERIFY(f->catalogue.app->recent_activity_service->list_recent_opened_files().isEmpty());
        // A late success records it.
        f->window->open_file_button->click();
        // An outcome without a value means success; a string, as above, is the reason for a
        // failure.
        shell->finish_pending(std::nullopt);
        QCOMPARE(status(), QStringLiteral("已打开：f01.txt"));
        QCOMPARE(f->catalogue.app->recent_activity_service->list_recent_opened_files().size(), 1);
        // An outcome that arrives after the window has closed is dropped.
        f->window->open_directory_button->click();
        // One pending request, not three: the two earlier ones left the queue when they were
        // finished.
        QCOMPARE(shell->pending.size(), 1);
        // Only the window is destroyed; the fixture and the shell stay. The outcome delivered next
        // finds no window, and the test passes if handling it does no harm, so there is nothing to
        // compare afterwards.
        f->window.reset();
        shell->finish_pending(std::nullopt);
        shell->deferred = false;
    }

    void open_failures_are_reported() {
        open(text_files(2));
        // Collects the prompts the window raises, so that a test can check both what was asked and
        // that nothing was asked.
        prompts::Recorder prompts;
        f->select_names({QStringLiteral("f01.txt")});
        // No program for the file: the status says why, nothing is recorded.
        shell->failure = QStringLiteral("没有为此类文件设置默认程序");
        f->window->_set_status(QStringLiteral("就绪"));
        f->window->open_file_button->click();
        QCOMPARE(status(), QStringLiteral("打开失败：没有为此类文件设置默认程序"));
        QVERIFY(f->catalogue.app->recent_activity_service->list_recent_opened_files().isEmpty());
        QCOMPARE(f->detail(QStringLiteral("上次使用")), QStringLiteral("暂无记录"));
        f->window->open_directory_button->click();
        QCOMPARE(status(), QStringLiteral("打开失败：没有为此类文件设置默认程序"));
        // Both refusals by the shell went to the status line alone; a warning dialog is kept for
        // the missing file below.
        QVERIFY(prompts.requests.isEmpty());

        // A file gone from disk is named in a warning; the shell is not asked.
        shell->failure.reset();
        // The file is deleted behind the window's back: its row is still listed and selected, so
        // the button still has a target.
        const QString gone = f->file(QStringLiteral("f01.txt"));
        QVERIFY(QFile::remove(gone));
        f->window->open_file_button->click();
        QCOMPARE(prompts.requests.size(), 1);
        QCOMPARE(prompts.requests.first().kind, prompts::Kind::Warning);
        QCOMPARE(prompts.requests.first().title, QStringLiteral("文件不存在"));
        QCOMPARE(prompts.requests.first().text, gone);
        // Empty in spite of the two failed attempts above, so the shell lists only openings that
        // succeeded, and the missing file did not reach it.
        QVERIFY(shell->opened.isEmpty());

        // Without a current row there is nothing to open.
        test::commit_text(f->window->search_edit, QStringLiteral("没有这样的文件"));
        f->window->open_file_button->click();
        QCOMPARE(status(), QStringLiteral("请先选择文件"));
    }

    void opening_sorts_by_last_opened_only_at_the_next_search() {
        open(text_files(4));
        f->window->type_filter_bar().sort_combo()->setCurrentText(QStringLiteral("上次打开"));
        const QStringList before = f->shown_names();
        const QString last = before.last();
        // The last row is opened because its move to the front is the easiest to tell from rows
        // that stayed in place.
        f->select_names({last});
        f->window->open_file_button->click();
        QCOMPARE(f->shown_names(), before);  // the rows stay where they are
        f->window->_search();
        QCOMPARE(f->shown_names().first(), last);
        // With rows A B C D before, opening D and searching again gives D A B C: the first entry
        // is D, and the remaining three equal the first three of the earlier order.
        QCOMPARE(f->shown_names().mid(1), before.mid(0, 3));  // never-opened files keep the query order
    }

    void save_as_copies_and_refuses_the_file_itself() {
        open(text_files(2));
        prompts::Recorder prompts;
        const QString source = f->file(QStringLiteral("f01.txt"));
        const QString target = f->catalogue.path(QStringLiteral("导出/副本.txt"));
        // The target folder is created beforehand, so the copy itself is tested and not the making
        // of folders.
        QDir().mkpath(QFileInfo(target).path());
        f->select_names({QStringLiteral("f01.txt")});
        prompts.answers = {file_answer(target)};
        f->window->save_as_button->click();
        QCOMPARE(prompts.requests.first().kind, prompts::Kind::SaveFileName);
        QCOMPARE(prompts.requests.first().title, QStringLiteral("另存为"));
        // The dialog is offered the file's own name as the starting value.
        QCOMPARE(prompts.requests.first().value, QStringLiteral("f01.txt"));
        QCOMPARE(read_bytes(target), QByteArray("file 1"));
        QCOMPARE(status(), QStringLiteral("已另存为：%1").arg(target));
        QCOMPARE(f->shown_names().size(), 2);  // the catalogue is not changed

        // Onto itself (as a dialog that started in the file's folder would offer): refused, intact.
        prompts.clear();
        prompts.answers = {file_answer(source)};
        f->window->save_as_button->click();
        // Two requests: the file dialog, then the warning that refuses the chosen path.
        QCOMPARE(prompts.requests.size(), 2);
        QCOMPARE(prompts.requests.last().kind, prompts::Kind::Warning);
        QCOMPARE(prompts.requests.last().title, QStringLiteral("另存为失败"));
        QVERIFY(prompts.requests.last().text.contains(QStringLiteral("不能把文件另存为它自己")));
        // The source is read again because copying a file onto itself could empty it; the bytes
        // must be the original ones.
        QCOMPARE(read_bytes(source), QByteArray("file 1"));

        // A copy the system refuses (a folder in the way) is reported on the status line.
        prompts.clear();
        // The chosen path is the existing folder that holds the first copy, so no file can be
        // written under that name.
        prompts.answers = {file_answer(QFileInfo(target).path())};
        f->window->save_as_button->click();
        QVERIFY2(status().startsWith(QStringLiteral("另存为失败：")), qPrintable(status()));
        QVERIFY(QFileInfo(QFileInfo(target).path()).isDir());

        // Cancel does nothing.
        prompts.clear();
        // No answer is queued after clear(), so the file dialog comes back as cancelled; the
        // status set here must survive that.
        f->window->_set_status(QStringLiteral("就绪"));
        f->window->save_as_button->click();
        QCOMPARE(status(), QStringLiteral("就绪"));
    }

    void copy_files_skips_missing_ones() {
        open(text_files(3));
        show_window();
        f->select_rows({0, 1, 2});
        // The names are taken from the table and not assumed, and are kept for later because the
        // rows are selected again further down.
        const QStringList names = f->selected_names();
        // The middle file is the one removed, so the clipboard must skip a gap and still keep the
        // order of the other two.
        QVERIFY(QFile::remove(f->file(names.at(1))));
        QTest::keyClick(f->window->table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(status(), QStringLiteral("已复制 2 个文件，可直接粘贴"));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        // The files are offered both as URLs and as plain text, one path per line, for targets
        // that accept only text.
        QCOMPARE(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(f->file(names.at(0))),
                                             QUrl::fromLocalFile(f->file(names.at(2)))}));
        QCOMPARE(data->text(), f->file(names.at(0)) + QLatin1Char('\n') + f->file(names.at(2)));
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)  // elsewhere the platform offers the URL list as copied files
        QVERIFY(data->hasFormat(QStringLiteral("x-special/gnome-copied-files")));
#endif

        // One existing file.
        f->select_rows({f->row_of(names.at(0))});
        QTest::keyClick(f->window->table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(status(), QStringLiteral("已复制文件，可直接粘贴到聊天窗口或其他页面"));

        // Nothing left to copy: the clipboard keeps what it had.
        QGuiApplication::clipboard()->setText(QStringLiteral("之前的内容"));
        // This file is gone from disk but its row is still in the table, so the selection is not
        // empty and yet holds nothing that can be copied.
        f->select_rows({f->row_of(names.at(1))});
        QTest::keyClick(f->window->table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(status(), QStringLiteral("选中文件不存在，无法复制"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("之前的内容"));
    }

    void copy_paths_lists_every_selected_file() {
        open(text_files(3));
        show_window();
        f->select_rows({0, 1, 2});
        const QStringList names = f->selected_names();
        // Unlike copying files, copying paths does not skip a missing file: all three paths are
        // expected below, this one included.
        QVERIFY(QFile::remove(f->file(names.at(2))));
        QTest::keyClick(f->window->table, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringList({f->file(names.at(0)), f->file(names.at(1)), f->file(names.at(2))}).join(QLatin1Char('\n')));
        QCOMPARE(status(), QStringLiteral("已复制 3 个完整路径"));
        f->select_rows({f->row_of(names.at(2))});
        f->window->copy_path_button->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), f->file(names.at(2)));
        // For a single missing file the path is still copied, and the status adds that the target
        // may no longer exist.
        QCOMPARE(status(), QStringLiteral("路径已复制，目标可能已不存在"));
        f->window->_clear_result_selection();
        f->window->_copy_selected_file_paths();  // the button is disabled; the shortcut is not
        QCOMPARE(status(), QStringLiteral("请先选择文件"));
    }

    void f2_renames_on_disk_and_in_the_catalogue() {
        open({{QStringLiteral("a.txt"), "A"}, {QStringLiteral("b.txt"), "B"}, {QStringLiteral("c.txt"), "C"}});
        show_window();
        prompts::Recorder prompts;
        // Remembered before the rename, to check afterwards that the new entry belongs to the same
        // library folder.
        const std::int64_t directory_id = f->results().first().file.directory_id;
        f->select_names({QStringLiteral("b.txt")});
        // The typed name is tidied before use: the outer spaces and the trailing dot go and the
        // old extension is added, so "  乙. " becomes 乙.txt.
        prompts.answers = {text_answer(QStringLiteral("  乙. "))};
        QTest::keyClick(f->window->table, Qt::Key_F2);
        QCOMPARE(prompts.requests.size(), 1);
        // A reference into the recorder's list, so it may be used only until prompts.clear() is
        // called.
        const prompts::Request& asked = prompts.requests.first();
        QCOMPARE(asked.kind, prompts::Kind::Text);
        QCOMPARE(asked.title, QStringLiteral("重命名原文件"));
        QCOMPARE(asked.text, rename_prompt_label());
        // The prompt starts with the name without its extension, which the user cannot change
        // here.
        QCOMPARE(asked.value, QStringLiteral("b"));
        QCOMPARE(asked.echo_mode, QLineEdit::Normal);

        QVERIFY(!QFile::exists(f->file(QStringLiteral("b.txt"))));
        QCOMPARE(read_bytes(f->file(QStringLiteral("乙.txt"))), QByteArray("B"));
        QCOMPARE(status(), QStringLiteral("已重命名为：乙.txt"));
        // The renamed file is in the catalogue under its new path, in the same library folder, and
        // its row is the selected, current one.
        QVERIFY(!f->shown_names().contains(QStringLiteral("b.txt")));
        QCOMPARE(f->selected_names(), QStringList{QStringLiteral("乙.txt")});
        QCOMPARE(f->window->table->currentRow(), f->row_of(QStringLiteral("乙.txt")));
        // Results and table rows share one order, so a row number can be used as an index into the
        // results.
        const IndexedFile renamed = f->results().at(f->row_of(QStringLiteral("乙.txt"))).file;
        QCOMPARE(renamed.file_path, f->file(QStringLiteral("乙.txt")));
        QCOMPARE(renamed.directory_id, directory_id);
        QCOMPARE(f->detail(QStringLiteral("文档名称")), QStringLiteral("乙.txt"));

        // A pinned file (one of the last addition) stays pinned, and so first, under its new name.
        f->window->recent_added_paths.insert(f->file(QStringLiteral("c.txt")));
        f->select_names({QStringLiteral("c.txt")});
        prompts.clear();
        prompts.answers = {text_answer(QStringLiteral("丙"))};
        QTest::keyClick(f->window->table, Qt::Key_F2);
        QCOMPARE(status(), QStringLiteral("已重命名为：丙.txt"));
        // The set is compared as a whole: the new path must have taken the place of the old one,
        // not been added beside it.
        QCOMPARE(f->window->recent_added_paths.paths(), QSet<QString>{f->file(QStringLiteral("丙.txt"))});
        // All the names contain "txt", so the search hides nothing and only the pin can bring
        // 丙.txt to the front.
        f->window->search_edit->setText(QStringLiteral("txt"));
        QCOMPARE(f->shown_names().value(0), QStringLiteral("丙.txt"));
        // The search is emptied again so that the rest of the test works on the full list.
        f->window->search_edit->setText(QString());
        f->select_names({QStringLiteral("乙.txt")});

        // The same name: the file stays and is indexed again.
        prompts.clear();
        // A target equal to the file's own name must not count as an existing target, although a
        // file of that name is on disk.
        prompts.answers = {text_answer(QStringLiteral("乙"))};
        QTest::keyClick(f->window->table, Qt::Key_F2);
        QCOMPARE(status(), QStringLiteral("已重命名为：乙.txt"));
        QCOMPARE(f->selected_names(), QStringList{QStringLiteral("乙.txt")});
    }

    // One row for each reason to refuse. "a.pdf" would change the extension; "c" gets .txt added
    // and meets the existing c.txt; "a:b" holds a character from the forbidden set. The message is
    // compared in full.
    void refused_renames_change_nothing_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("other extension") << "a.pdf" << "当前只支持修改文件名，不支持修改扩展名。";
        QTest::newRow("existing target") << "c" << "目标文件已存在：\nc.txt";
        QTest::newRow("forbidden character") << "a:b" << "文件名不能包含这些字符：<>:\"/\\|?*";
    }
    void refused_renames_change_nothing() {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        open({{QStringLiteral("a.txt"), "A"}, {QStringLiteral("c.txt"), "C"}});
        prompts::Recorder prompts;
        f->select_names({QStringLiteral("a.txt")});
        prompts.answers = {text_answer(answer)};
        f->window->rename_file_button->click();
        // The name prompt and then the warning: the name is checked after the prompt closes, and
        // the user is not asked a second time.
        QCOMPARE(prompts.requests.size(), 2);
        QCOMPARE(prompts.requests.last().kind, prompts::Kind::Warning);
        QCOMPARE(prompts.requests.last().title, QStringLiteral("重命名失败"));
        QCOMPARE(prompts.requests.last().text, message);
        // Both files are read, since a refused rename onto c.txt must neither move the source nor
        // overwrite the target.
        QCOMPARE(read_bytes(f->file(QStringLiteral("a.txt"))), QByteArray("A"));
        QCOMPARE(read_bytes(f->file(QStringLiteral("c.txt"))), QByteArray("C"));
        QCOMPARE(f->shown_names().size(), 2);
    }

    void rename_needs_exactly_one_existing_file() {
        open(text_files(3));
        prompts::Recorder prompts;
        f->select_rows({0, 1});
        // The slot is called directly, so the check in the slot is tested whatever state the
        // button is in.
        f->window->_rename_selected_file();
        QCOMPARE(status(), QStringLiteral("一次只能重命名一个文件，请先只选中 1 个"));
        f->window->_clear_result_selection();
        f->window->_rename_selected_file();
        QCOMPARE(status(), QStringLiteral("请先选择文件"));
        // Both refusals come before the name prompt, so nothing was asked.
        QVERIFY(prompts.requests.isEmpty());
        f->select_rows({2});
        const QString gone = f->file(f->selected_names().first());
        QVERIFY(QFile::remove(gone));
        f->window->_rename_selected_file();
        // The warning is the only prompt: the file is looked for on disk before a name is asked
        // for.
        QCOMPARE(prompts.titles(), QStringList{QStringLiteral("文件不存在")});
        QCOMPARE(prompts.requests.first().text, gone);
    }

    void detail_list_rename_keeps_the_table_selection() {
        open(text_files(6));
        prompts::Recorder prompts;
        // Every row selected: still every row afterwards, scrolled where it was.
        f->window->_select_all_results();
        QVERIFY(f->window->_is_all_results_selected());
        QListWidget* list = f->window->detail_panel().file_list();
        QCOMPARE(list->count(), 6);
        // The name is copied out as text because it is needed after the rename, when the list
        // shows the new name.
        const QString picked = list->item(3)->text();
        // The list has a selection of its own: picking a file here chooses what to rename and
        // leaves the table's selection of all rows as it is.
        list->item(3)->setSelected(true);
        const int scroll = f->window->table->verticalScrollBar()->value();
        prompts.answers = {text_answer(QStringLiteral("改名"))};
        f->window->detail_panel().rename_button()->click();
        QCOMPARE(status(), QStringLiteral("已重命名为：改名.txt"));
        QVERIFY(QFile::exists(f->file(QStringLiteral("改名.txt"))) && !QFile::exists(f->file(picked)));
        QVERIFY(f->window->_is_all_results_selected());
        QCOMPARE(f->window->table->verticalScrollBar()->value(), scroll);
        QVERIFY(f->shown_names().contains(QStringLiteral("改名.txt")));
        // The pane still describes six selected files, not the single file that was renamed.
        QCOMPARE(f->detail(QStringLiteral("文档名称")), QStringLiteral("已选 6 个文件"));

        // Part of the rows: the same files (one under its new name) stay selected; it is current.
        const QStringList kept = {f->shown_names().at(0), f->shown_names().at(2), f->shown_names().at(4)};
        f->select_names(kept);
        // The list holds just the three selected files now, so its second item is one of the kept
        // names and indexOf() below finds it.
        const QString second = list->item(1)->text();
        list->item(1)->setSelected(true);
        prompts.answers = {text_answer(QStringLiteral("第二"))};
        f->window->detail_panel().rename_button()->click();
        QStringList expected = kept;
        expected.replace(expected.indexOf(second), QStringLiteral("第二.txt"));
        QStringList selected = f->selected_names();
        // Both lists are sorted because the new name may put the file in another row; what matters
        // is which files are selected, not their order.
        std::sort(expected.begin(), expected.end());
        std::sort(selected.begin(), selected.end());
        QCOMPARE(selected, expected);
        QCOMPARE(f->window->table->currentRow(), f->row_of(QStringLiteral("第二.txt")));

        // The list's own rules.
        list->clearSelection();
        f->window->_rename_detail_selected_file();
        QCOMPARE(status(), QStringLiteral("请先在右侧清单中选择文件"));
        list->item(0)->setSelected(true);
        list->item(1)->setSelected(true);
        f->window->_rename_detail_selected_file();
        QCOMPARE(status(), QStringLiteral("右侧清单一次只能重命名 1 个文件"));
    }

    // The columns are the removed rows, the row selected afterwards, and that row's former number.
    // Removing rows 4 to 6 of 10 moves former row 7 up to row 4. With the last two gone nothing
    // follows, so the selection falls back to row 7, the new last one. Removing row 0 brings
    // former row 1 to the top.
    void removal_selects_the_row_that_takes_the_place_data() {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<int>("focus");
        QTest::addColumn<QString>("former");  // which earlier row is selected afterwards
        QTest::newRow("5th to 7th of 10") << QList<int>{4, 5, 6} << 4 << "7";
        QTest::newRow("the last two") << QList<int>{8, 9} << 7 << "7";
        QTest::newRow("the first") << QList<int>{0} << 0 << "1";
    }
    void removal_selects_the_row_that_takes_the_place() {
        QFETCH(QList<int>, rows);
        QFETCH(int, focus);
        QFETCH(QString, former);
        open(text_files(10));
        show_window();
        prompts::Recorder prompts;
        // A responder answers each request as it comes, so no answers have to be queued.
        prompts.responder = [](const prompts::Request&) { return answer_dialog(true); };
        const QStringList before = f->shown_names();
        f->select_rows(rows);
        const QStringList removed = f->selected_names();
        QTest::keyClick(f->window->table, Qt::Key_Delete);

        QCOMPARE(prompts.requests.size(), 1);
        QCOMPARE(prompts.requests.first().title, QStringLiteral("从列表删除"));
        // The expected text comes from the same names in selection order, with heading and detail
        // joined by a line break.
        const RemovalConfirmation expected = removal_confirmation(removed);
        QCOMPARE(prompts.requests.first().text, expected.heading + QLatin1Char('\n') + expected.detail);
        QCOMPARE(status(), QStringLiteral("已从列表删除 %1 个文件，原文件未删除").arg(removed.size()));
        QCOMPARE(f->shown_names().size(), 10 - removed.size());
        for (const QString& name : removed) {
            QVERIFY(!f->shown_names().contains(name));
            QVERIFY(QFile::exists(f->file(name)));  // never from disk
        }
        QCOMPARE(f->selected_rows(), QList<int>{focus});
        // The former row number is turned into a name through the list taken before the removal,
        // which proves the right file is selected and not just the right row number.
        QCOMPARE(f->selected_names(), QStringList{before.at(former.toInt())});
        // The library entry must show the new count. The separator is part of the compared ending,
        // so the whole number has to match: "| 7 个文件" after three removals.
        QVERIFY(f->window->library_panel().list()->item(0)->text().endsWith(QStringLiteral("| %1 个文件").arg(10 - removed.size())));
    }

    void cancelled_removal_keeps_everything() {
        open(text_files(3));
        prompts::Recorder prompts;  // confirmations are rejected
        f->select_rows({0, 1});
        f->window->delete_selected_button->click();
        QCOMPARE(prompts.titles(), QStringList{QStringLiteral("从列表删除")});
        QCOMPARE(f->shown_names().size(), 3);
        // The selection survives too, so the user can repeat the command without picking the files
        // again.
        QCOMPARE(f->selected_rows(), (QList<int>{0, 1}));
    }

    void right_press_inside_a_selection_keeps_it_for_the_menu() {
        open(text_files(10));
        show_window();
        f->select_rows({1, 2, 3});
        right_press(2);
        QCOMPARE(f->selected_rows(), (QList<int>{1, 2, 3}));
        // The press already stores the three results for the menu that follows, before any menu
        // has been asked for.
        QCOMPARE(f->window->pending_delete_results.size(), 3);
        {
            // The probe is created before the menu is requested and lives only in this block, so
            // each menu gets a fresh one.
            test::MenuProbe menu;
            context_menu_at(2);
            QVERIFY(menu.shown);
            QCOMPARE(menu.labels, table_menu_labels(3));
            // The multi-file entries carry the number of files they will act on; positions 5 and
            // 10 are checked literally as well as through table_menu_labels().
            QCOMPARE(menu.labels.at(5), QStringLiteral("投篮到篮筐（3）"));
            QCOMPARE(menu.labels.at(10), QStringLiteral("从列表删除选中项（3）"));
            QVERIFY(!menu.enabled.at(3));  // rename: only for one file
        }
        QTest::mouseRelease(viewport(), Qt::RightButton, {}, f->row_position(2));
        QCOMPARE(f->selected_rows(), (QList<int>{1, 2, 3}));
        QVERIFY(f->window->pending_delete_results.isEmpty());  // only while the menu is open

        // Outside the selection the press selects its row alone.
        right_press(6);
        {
            test::MenuProbe menu;
            context_menu_at(6);
            QVERIFY(menu.shown);
            QCOMPARE(menu.labels, table_menu_labels(1));
            QVERIFY(menu.enabled.at(3));
        }
        QTest::mouseRelease(viewport(), Qt::RightButton, {}, f->row_position(6));
        QCOMPARE(f->selected_rows(), QList<int>{6});
    }

    void menu_entries_act_on_the_kept_selection() {
        open(text_files(10));
        show_window();
        prompts::Recorder prompts;
        prompts.responder = [](const prompts::Request&) { return answer_dialog(true); };
        f->select_rows({1, 2, 3});
        const QStringList targets = f->selected_names();

        right_press(3);
        {
            // A probe given a label also triggers that entry. The label includes the count, so a
            // wrong count would leave the entry unfound.
            test::MenuProbe menu(QStringLiteral("复制完整路径（3）"));
            context_menu_at(3);
            QVERIFY(menu.shown);
        }
        // Paths are joined by line breaks, so three parts mean three paths.
        QCOMPARE(QGuiApplication::clipboard()->text().split(QLatin1Char('\n')).size(), 3);

        // After the keyboard narrowed the selection to one of its rows, a right click on that row
        // still offers the earlier multi-selection, and the copy entries copy what their counts say.
        f->select_rows({2});
        // Emptied so that the three paths counted below cannot be left over from the copy above.
        QGuiApplication::clipboard()->clear();
        right_press(2);
        {
            test::MenuProbe menu(QStringLiteral("复制完整路径（3）"));
            context_menu_at(2);
            QCOMPARE(menu.labels, table_menu_labels(3));
        }
        QCOMPARE(QGuiApplication::clipboard()->text().split(QLatin1Char('\n')).size(), 3);
        // The table was narrowed to one row, so the three rows are selected again for the next
        // entries.
        f->select_rows({1, 2, 3});

        right_press(3);
        {
            test::MenuProbe menu(QStringLiteral("投篮到篮筐（3）"));
            context_menu_at(3);
        }
        QCOMPARE(status(), QStringLiteral("请先点击“新建文件夹”，创建投篮文件夹"));  // no basket folder yet

        right_press(2);
        {
            test::MenuProbe menu(QStringLiteral("从列表删除选中项（3）"));
            context_menu_at(2);
        }
        // Only the removal asked for confirmation; copying paths and the refused basket entry
        // raised no prompt.
        QCOMPARE(prompts.requests.size(), 1);
        QVERIFY(prompts.requests.first().text.startsWith(QStringLiteral("将要从软件列表中删除 3 个文件")));
        QCOMPARE(status(), QStringLiteral("已从列表删除 3 个文件，原文件未删除"));
        for (const QString& name : targets) QVERIFY(!f->shown_names().contains(name));
        // Rows 1 to 3 are gone, so former row 4 has moved up to row 1 and is selected.
        QCOMPARE(f->selected_rows(), QList<int>{1});
    }

    void delete_after_a_menu_that_never_opened_acts_on_the_selection() {
        open(text_files(10));
        show_window();
        prompts::Recorder prompts;  // the confirmation is cancelled; it shows the target list
        f->select_rows({1, 2, 3});
        // The press stores rows 1 to 3 for a menu. Were they still used after the release, the
        // Delete key below would act on three files and not on the one selected later.
        right_press(2);  // no menu follows
        QTest::mouseRelease(viewport(), Qt::RightButton, {}, f->row_position(2));
        f->select_rows({5});
        const QString now_selected = f->selected_names().first();
        QTest::keyClick(f->window->table, Qt::Key_Delete);
        QCOMPARE(prompts.requests.size(), 1);
        // The full text is compared: it must use the single-file wording and name the file from
        // row 5.
        QCOMPARE(prompts.requests.first().text,
                 QStringLiteral("将要从软件列表中删除这个文件\n%1\n\n此操作只删除索引，不删除原始文件。").arg(now_selected));
    }

    void no_menu_without_a_current_row() {
        open(text_files(2));
        test::commit_text(f->window->search_edit, QStringLiteral("没有这样的文件"));
        QCOMPARE(f->window->table->rowCount(), 0);
        test::MenuProbe menu;
        // The event is built by hand with a fixed point, because the table is empty and there is
        // no row to take a position from.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), viewport()->mapToGlobal(QPoint(10, 10)));
        QCoreApplication::sendEvent(viewport(), &event);
        // A short run of the event loop gives a menu that opens with a delay the chance to show up
        // before its absence is checked.
        QTest::qWait(30);
        QVERIFY(!menu.shown);
        QVERIFY(f->window->pending_delete_results.isEmpty());
    }

    void detail_list_menu_and_operations() {
        open(text_files(5));
        prompts::Recorder prompts;
        f->select_rows({0, 1, 2, 3});
        QListWidget* list = f->window->detail_panel().file_list();
        // Looks the item up by index at each call, so it can be used after the list has changed.
        // The point is relative to the list's viewport.
        const auto item_position = [&](int index) { return list->visualItemRect(list->item(index)).center(); };

        // Nothing picked: the item under the pointer is picked for the menu.
        {
            test::MenuProbe menu;
            // The signal is emitted directly, so the list gets no mouse press that could change
            // its selection first.
            Q_EMIT list->customContextMenuRequested(item_position(1));
            QVERIFY(menu.shown);
            QCOMPARE(menu.labels, detail_menu_labels(1));
            QCOMPARE(menu.enabled.first(), true);
        }
        QVERIFY(list->item(1)->isSelected());
        // A pick of two is kept whatever the click.
        list->item(3)->setSelected(true);
        {
            test::MenuProbe menu;
            Q_EMIT list->customContextMenuRequested(item_position(0));
            QCOMPARE(menu.labels, detail_menu_labels(2));
            // The first entry is enabled for one file, as checked above, and disabled for two.
            QCOMPARE(menu.enabled.first(), false);
        }
        // The click on item 0 lay outside the pick, and did not add that item to it.
        QVERIFY(!list->item(0)->isSelected());

        // Copy paths in the list's order.
        const QString first = f->file(list->item(1)->text());
        const QString second = f->file(list->item(3)->text());
        f->window->detail_panel().copy_path_button()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), first + QLatin1Char('\n') + second);
        QCOMPARE(status(), QStringLiteral("已从右侧清单复制 2 个完整路径"));

        // Removing them from the catalogue keeps the rest of the table's selection.
        const QStringList table_names = f->selected_names();
        const QStringList picked = {list->item(1)->text(), list->item(3)->text()};
        prompts.responder = [](const prompts::Request&) { return answer_dialog(true); };
        f->window->detail_panel().delete_button()->click();
        QCOMPARE(prompts.requests.size(), 1);
        QCOMPARE(prompts.requests.first().text,
                 QStringLiteral("将要从软件列表中删除 2 个文件\n%1\n%2\n\n此操作只删除索引，不删除原始文件。")
                     .arg(picked.at(0), picked.at(1)));
        QCOMPARE(status(), QStringLiteral("已从右侧清单删除 2 个索引，左侧选择已保留"));
        // Four files were selected in the table and two of them are removed, so two stay selected;
        // of the five listed files three remain.
        QStringList expected = table_names;
        for (const QString& name : picked) expected.removeAll(name);
        QCOMPARE(f->selected_names(), expected);
        QCOMPARE(f->detail(QStringLiteral("文档名称")), QStringLiteral("已选 2 个文件"));
        QCOMPARE(f->shown_names().size(), 3);

        // With no pick in the list both slots must refuse, even though the table still has a
        // selection they could have fallen back on.
        list->clearSelection();
        f->window->_remove_detail_selected_files_from_index();
        QCOMPARE(status(), QStringLiteral("请先在右侧清单中选择文件"));
        f->window->_copy_detail_selected_file_paths();
        QCOMPARE(status(), QStringLiteral("请先在右侧清单中选择文件"));
    }
};

// Supplies main() with an application object and runs the private slots as tests. The class is
// declared in a source file, so the moc output has to be included after it.
QTEST_MAIN(TestWindowFileOps)
#include "test_window_file_ops.moc"
