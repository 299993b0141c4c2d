// The library panel in the real window: adding a folder through the picker under the progress
// dialog, adding chosen and dropped files and folders, the pinned results, and removing a library.
// Every dialog is answered through the prompts seam.

#include "app/services/auth_service.h"
#include "app/services/indexing_service.h"
#include "app/ui/library/library_panel.h"
#include "app/ui/results/type_filter_bar.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/library/directory_picker.h"
#include "app/ui/library/library_paths.h"
#include "ui/window_test_support.h"
#include "app/ui/results/result_table_widget.h"
#include "support/test_support.h"
#include "ui/ui_test_support.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

using namespace veskar;
using namespace veskar::ui;

namespace {

// Runs one real window on a temporary catalogue and a small tree of folders, and checks what a
// user would see: status line, library list, leading results and dialog texts. The slots share
// that window, catalogue, tree and picker memory and run in the order they are declared, so later
// ones build on what earlier ones added. A click on a panel button returns when its whole flow is
// over; meanwhile a responder lambda works the open dialogs and copies out what has to be checked.
// The plain comparisons after the click then read the copies and the window's final state.
QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// What the progress dialog showed: one entry each time its count label was painted with a new text.
struct PaintedProgress : QObject {
    // A copy of the label texts and bar state at one moment, because the dialog is gone by the
    // time the checks run.
    struct Frame {
        QString count;
        QString file;
        int bar_maximum = 0;
        int bar_value = 0;
    };
    QList<Frame> frames;
    // These three point into the dialog, which owns them. They are valid while it lives, so checks
    // made after the click must read frames instead.
    QLabel* count_label = nullptr;
    QLabel* file_label = nullptr;
    QProgressBar* bar = nullptr;

    // Call this from the responder, while the dialog exists. The filter sits on the count label
    // alone, so the file line and the bar are sampled at the moment the count is painted.
    void watch(QDialog* dialog) {
        count_label = dialog->findChild<QLabel*>(QStringLiteral("progressCount"));
        const QList<QLabel*> subtitles = dialog->findChildren<QLabel*>(QStringLiteral("progressSubtitle"));
        // The labels share one object name, so the line with the current file is picked by
        // position, as the second of them.
        file_label = subtitles.value(1);
        bar = dialog->findChild<QProgressBar*>();
        count_label->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter runs before the label handles its paint event, so text() is what is about to
        // be drawn. A repaint with an unchanged text adds no frame: two paints of 已识别 100 个文件 in a
        // row give one entry.
        if (watched == count_label && event->type() == QEvent::Paint &&
            (frames.isEmpty() || frames.last().count != count_label->text()))
            frames.append({count_label->text(), file_label->text(), bar->maximum(), bar->value()});
        // False passes the event on, so the label still paints itself.
        return false;
    }
    QStringList counts() const {
        QStringList out;
        for (const Frame& frame : frames) out.append(frame.count);
        return out;
    }
};

}  // namespace

// The order of the slots matters: the library 其他, for example, is created by the dropped paths and
// taken away by the removal test, and the figures expected in one slot include files added in
// those before it.
class TestLibraryPanel : public QObject {
    Q_OBJECT
    QTemporaryDir environment;
    // Declared before the window and so destroyed after it, because the window is built from
    // services that belong to this catalogue's application.
    std::unique_ptr<test::TempCatalogue> catalogue;
    std::unique_ptr<MainWindow> window;
    QString base;  // folders to add live here

    // The name may hold several components, such as 其他/子. The result uses forward slashes, so it
    // has to go through native() before it is compared with a stored path.
    QString folder(const QString& name) const { return QDir::cleanPath(base + QLatin1Char('/') + name); }

    IndexingService& indexing() { return *catalogue->app->indexing_service; }

    // Libraries are matched on the exact stored path, which has native separators. An empty result
    // means that the folder is no library, which the removal test relies on.
    std::optional<ManagedDirectory> directory_with_path(const QString& path) {
        for (const ManagedDirectory& directory : indexing().list_directories())
            if (directory.path == native(path)) return directory;
        return std::nullopt;
    }

    // Returns a copy of the rows in display order, so a list taken before an action can be
    // compared with one taken after it.
    QStringList list_texts() const {
        QStringList texts;
        for (int row = 0; row < window->library_panel().list()->count(); ++row)
            texts.append(window->library_panel().list()->item(row)->text());
        return texts;
    }

    // Paths of the first `count` result rows, sorted.
    QStringList leading_paths(int count) const {
        QStringList paths;
        // The second bound keeps at() in range when there are fewer results than asked for. The
        // list then comes out short and the comparison fails with a readable difference.
        for (int row = 0; row < count && row < window->current_results().size(); ++row)
            paths.append(window->current_results().at(row).file.file_path);
        // The tests check which files lead, not their order among themselves, so both sides are
        // compared sorted.
        paths.sort();
        return paths;
    }

    // Takes its list by value, so the caller's list keeps its order.
    static QStringList sorted(QStringList list) {
        list.sort();
        return list;
    }

    // The picker answered by working its widgets: open `parent`, highlight `child` (empty: none), choose.
    static prompts::Answer choose_in_picker(const prompts::Request& request, const QString& parent,
                                            const QString& child) {
        // The cast gives null for a dialog of another class, and the default answer then goes back
        // without a widget being touched.
        auto* picker = qobject_cast<DirectoryPickerDialog*>(request.dialog.data());
        prompts::Answer answer;
        if (!picker) return answer;
        // This has to come before the search for the child, since the rows looked through below
        // are those of the folder opened here.
        picker->open_folder(parent);
        // Rows are matched by the path in their user data, not by the text they show. With an
        // empty child the picker's own highlight is left as it is.
        for (int row = 0; row < picker->entry_list->count(); ++row)
            if (!child.isEmpty() && picker->entry_list->item(row)->data(Qt::UserRole).toString() == native(child))
                picker->entry_list->setCurrentRow(row);
        // Clicking the button runs the picker's own handling of a choice. A click that does not
        // accept the dialog leaves result() at QDialog's initial value, Rejected.
        picker->choose_button->click();
        answer.result = picker->result();
        return answer;
    }

private Q_SLOTS:
    void initTestCase() {
        // Both calls come before the catalogue and the window are made, so that these already
        // start in the isolated environment with cleared settings.
        test::isolate_environment(environment);
        test::clear_settings();
        catalogue = std::make_unique<test::TempCatalogue>();
        base = QDir::cleanPath(catalogue->dir.filePath(QStringLiteral("disk")));
        // The files are spread over three subfolders and numbered with three digits: i = 7 gives
        // 项目/part1/记录_007.txt. 250 files are enough to pass two progress updates, at 100 and 200,
        // and leave a remainder for the final count.
        for (int i = 0; i < 250; ++i)
            test::write_file(folder(QStringLiteral("项目/part%1/记录_%2.txt").arg(i % 3).arg(i, 3, 10, QLatin1Char('0'))),
                             "x");
        // This file must not be counted: adding 项目 is expected to report 250 files, not 251.
        test::write_file(folder(QStringLiteral("项目/setup.exe")), "MZ");
        // The contents are mere stubs. 其他 holds two files that count, the PDF and the workbook,
        // and one program that does not, which gives the 2 expected for it later.
        test::write_file(folder(QStringLiteral("其他/方案.pdf")), "%PDF-1.4");
        test::write_file(folder(QStringLiteral("其他/预算.xlsx")), "not a zip");
        test::write_file(folder(QStringLiteral("其他/工具.exe")), "MZ");
        QVERIFY(QDir().mkpath(folder(QStringLiteral("空文件夹"))));

        // One library before the window opens, so that the result list has something else in it.
        test::write_file(folder(QStringLiteral("旧资料/old.docx")), "x");
        // This single file explains the totals further down: 250 added files make 251 results, and
        // a search for "old" with the Word filter leaves one.
        QCOMPARE(indexing().index_directory(folder(QStringLiteral("旧资料"))), 1);

        Application& app = *catalogue->app;
        const User admin = *app.auth_service->initial_setup_user();
        window = std::make_unique<MainWindow>(admin, *app.auth_service, *app.indexing_service,
                                              *app.recent_activity_service, *app.file_action_service);
    }
    void cleanupTestCase() {
        // The window goes first, while the services it was built from still exist.
        window.reset();
        catalogue.reset();
    }

    void adding_a_folder_through_the_picker() {
        const QString project = folder(QStringLiteral("项目"));
        prompts::Recorder prompts;
        PaintedProgress painted;
        // A QPointer turns null when its object is destroyed, which lets the test check at the end
        // that the dialog is really gone.
        QPointer<QDialog> progress;
        Qt::WindowModality modality = Qt::NonModal;
        QSize progress_size;
        QStringList initial_texts;
        bool stays_open = false;
        QStringList clipped;
        prompts.responder = [&](const prompts::Request& request) {
            // The responder is called twice, first for the picker and then for the progress
            // dialog, and the kind tells them apart.
            if (request.kind == prompts::Kind::Progress) {
                progress = request.dialog;
                modality = progress->windowModality();
                progress_size = progress->size();
                for (QLabel* label : progress->findChildren<QLabel*>()) {
                    initial_texts.append(label->text());
                    // A label with wrapped text needs a height that depends on its width, and its
                    // size hint alone would not tell whether the last line fits at the width it
                    // was given.
                    const int needed = label->hasHeightForWidth() ? label->heightForWidth(label->width())
                                                                  : label->sizeHint().height();
                    if (label->height() < needed) clipped.append(label->text());
                }
                painted.watch(progress);
                // The user cannot end it: the scan goes on, and the window must stay out of reach.
                progress->close();
                QTest::keyClick(progress, Qt::Key_Escape);
                // Had either the close request or Escape worked, the dialog would be hidden by
                // now.
                stays_open = progress->isVisible();
                // The scan goes on after the responder has returned, and the filter installed by
                // watch() keeps collecting frames until the dialog goes.
                return prompts::Answer();
            }
            return choose_in_picker(request, base, project);
        };
        window->library_panel().add_directory_button()->click();

        QCOMPARE(prompts.titles(), (QStringList{QStringLiteral("选择资料文件夹"), QStringLiteral("正在加入资料库")}));
        QCOMPARE(prompts.requests.at(1).kind, prompts::Kind::Progress);
        QCOMPARE(prompts.requests.at(1).parent.data(), window.get());
        QCOMPARE(modality, Qt::ApplicationModal);
        QVERIFY(stays_open);
        // 560 × 260 unless the fonts need more height: no line may be cut off.
        QCOMPARE(progress_size.width(), 560);
        QVERIFY(progress_size.height() >= 260);
        // Comparing with an empty list, and not just checking a flag, makes a failure print the
        // texts that were cut off.
        QCOMPARE(clipped, QStringList());
        QCOMPARE(initial_texts, (QStringList{QStringLiteral("正在加入资料库"),
                                             QStringLiteral("正在识别文件并建立索引，请稍候。大目录需要一些时间。"),
                                             native(project), QStringLiteral("正在准备扫描..."),
                                             QStringLiteral("即将开始")}));
        // The dialog was painted at every label update, which came at 100 and 200 files only.
        QCOMPARE(painted.counts(), (QStringList{QStringLiteral("正在准备扫描..."), QStringLiteral("已识别 100 个文件"),
                                                QStringLiteral("已识别 200 个文件"), QStringLiteral("共识别 250 个文件")}));
        // Which file is the hundredth depends on the order of the scan, so just the start of its
        // name can be fixed.
        QVERIFY(painted.frames.at(1).file.startsWith(QStringLiteral("当前处理：记录_")));
        // The line shows the bare file name, without the part0 to part2 folder in front.
        QVERIFY(!painted.frames.at(1).file.contains(QLatin1Char('/')));
        QCOMPARE(painted.frames.at(1).bar_maximum, 0);  // busy
        QCOMPARE(painted.frames.last().file, QStringLiteral("正在整理结果..."));
        // Once the scan is over the bar leaves its busy state and stands at 1 of 1, which shows it
        // full.
        QCOMPARE(painted.frames.last().bar_maximum, 1);
        QCOMPARE(painted.frames.last().bar_value, 1);
        QVERIFY(!progress);  // closed and gone

        QCOMPARE(window->status_label->text(), QStringLiteral("已添加并入库：250 个文件"));
        const std::optional<ManagedDirectory> added = directory_with_path(project);
        QVERIFY(added);
        QCOMPARE(added->file_count, 250);
        // The two rows are 旧资料, indexed before the window opened, and 项目. The new one has become
        // the current row.
        QCOMPARE(window->library_panel().list()->count(), 2);
        const QListWidgetItem* current = window->library_panel().list()->currentItem();
        QVERIFY(current);
        QCOMPARE(current->text(), QStringLiteral("%1 | %2 | 250 个文件").arg(added->id).arg(added->path));
        // The path is also kept as data on the row, so code need not take it out of the displayed
        // text.
        QCOMPARE(current->data(Qt::UserRole + 1).toString(), added->path);
        // The added files lead the results.
        QCOMPARE(window->recent_added_paths.size(), 250);
        QCOMPARE(window->current_results().size(), 251);
        // With 251 results and the first 250 all from 项目, the older file can only be in the last
        // row.
        for (const QString& path : leading_paths(250)) QVERIFY(path.startsWith(native(project)));
        // The picker remembers where it was left.
        QCOMPARE(window->library_panel().picker_memory().directory_picker_state->value(QStringLiteral("path")).toString(), native(base));
        // The state keeps two things apart: the folder that was open and the row highlighted in
        // it. Here these are the disk folder and 项目.
        QCOMPARE(window->library_panel().picker_memory().directory_picker_state->value(QStringLiteral("selected")).toString(), native(project));
        // The file dialog is to start in the folder that was open in the picker, not inside the
        // library just chosen.
        QCOMPARE(window->library_panel().picker_memory().last_file_dialog_dir, native(base));
    }

    void adding_again_pins_all_files_and_resets_search_and_filter() {
        const QString project = folder(QStringLiteral("项目"));
        // One more file in a folder that is already a library: the scan should now report 251, the
        // old 250 included.
        test::write_file(project + QStringLiteral("/新增.txt"), "x");
        // Something else in the box and another type chosen.
        window->search_edit->setText(QStringLiteral("old"));
        // Search text and filter together leave a single result. Adding the folder has to clear
        // both, or the pinned .txt files would stay hidden behind them.
        window->type_filter_bar().set_filter(QStringLiteral("Word"));
        QCOMPARE(window->current_results().size(), 1);
        const QString old_status = window->status_label->text();

        prompts::Recorder prompts;
        // The picker opens where it was left, with the folder highlighted: choosing at once re-adds it.
        prompts.responder = [&](const prompts::Request& request) {
            prompts::Answer answer;
            auto* picker = qobject_cast<DirectoryPickerDialog*>(request.dialog.data());
            if (!picker) return answer;
            // If the picker did not open at the remembered place with a row highlighted, nothing
            // is chosen here and the status checks below fail.
            if (picker->current_folder() != native(base) || !picker->entry_list->currentItem()) return answer;
            picker->choose_button->click();
            answer.result = picker->result();
            return answer;
        };
        window->library_panel().add_directory_button()->click();
        QVERIFY(window->status_label->text() != old_status);
        QCOMPARE(window->status_label->text(), QStringLiteral("已添加并入库：251 个文件"));
        QVERIFY(window->search_edit->text().isEmpty());
        QCOMPARE(window->type_filter_bar().active_filter(), QStringLiteral("全部"));
        // Adding a folder again pins all of its files and not just the new one. The older
        // library's file makes up the 252nd result.
        QCOMPARE(window->recent_added_paths.size(), 251);
        QCOMPARE(window->current_results().size(), 252);
        QVERIFY(leading_paths(251).contains(native(project + QStringLiteral("/新增.txt"))));
        // The folder keeps its one row, so adding it twice makes no second library.
        QCOMPARE(window->library_panel().list()->count(), 2);
    }

    void cancelling_the_picker_changes_nothing() {
        prompts::Recorder prompts;  // the picker is cancelled
        // A known text is put in first, so that an unwanted status message would show up as a
        // difference.
        window->_set_status(QStringLiteral("就绪"));
        const QStringList before = list_texts();
        window->library_panel().add_directory_button()->click();
        // One request means that the picker was the last thing to open: no progress dialog and no
        // warning followed.
        QCOMPARE(prompts.requests.size(), 1);
        QCOMPARE(window->status_label->text(), QStringLiteral("就绪"));
        QCOMPARE(list_texts(), before);
    }

    void a_folder_that_vanishes_before_it_is_added() {
        const QString doomed = folder(QStringLiteral("将删除"));
        QVERIFY(QDir().mkpath(doomed));
        prompts::Recorder prompts;
        prompts.responder = [&](const prompts::Request& request) {
            // The warning is a request as well and comes through this same responder, where it
            // gets the default answer.
            if (request.kind != prompts::Kind::Dialog) return prompts::Answer();
            const prompts::Answer answer = choose_in_picker(request, base, doomed);
            // The folder is deleted after the picker has accepted it but before the window
            // receives the answer, which is the gap this test is about.
            QDir(doomed).removeRecursively();
            return answer;
        };
        window->_set_status(QStringLiteral("就绪"));
        const QStringList before = list_texts();
        const QSet<QString> pinned = window->recent_added_paths.paths();
        window->library_panel().add_directory_button()->click();
        // No progress title stands between the two, so the missing folder is noticed before that
        // dialog opens.
        QCOMPARE(prompts.titles(), (QStringList{QStringLiteral("选择资料文件夹"), QStringLiteral("添加失败")}));
        QCOMPARE(prompts.requests.last().kind, prompts::Kind::Warning);
        QCOMPARE(prompts.requests.last().text, QStringLiteral("目录不存在，无法建立索引。"));
        QCOMPARE(window->status_label->text(), QStringLiteral("就绪"));
        QCOMPARE(list_texts(), before);
        QCOMPARE(window->recent_added_paths.paths(), pinned);
    }

    void ingesting_dropped_paths_data() {
        QTest::addColumn<QStringList>("paths");       // relative to the disk folder
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("pinned");      // relative; empty and unchanged when "keep"
        QTest::addColumn<QStringList>("directories"); // "folder = count" rows expected afterwards
        const QString one = QStringLiteral("其他/方案.pdf");
        // A path given twice counts once. The file's parent becomes a library holding that file
        // alone, although 预算.xlsx lies beside it.
        QTest::newRow("the same file twice")
            << QStringList{one, one} << QStringLiteral("已加入 1 个文件，新增文件已排在结果顶部") << QStringList{one}
            << QStringList{QStringLiteral("其他 = 1")};
        // Two programs and a path that does not exist, so nothing can be taken in. "keep" says
        // that the pins stay, which an empty list could not express.
        QTest::newRow("only unsupported files")
            << QStringList{QStringLiteral("其他/工具.exe"), QStringLiteral("项目/setup.exe"), QStringLiteral("不存在.txt")}
            << QStringLiteral("没有可加入的资料文件") << QStringList{QStringLiteral("keep")} << QStringList{};
        // A folder without files still counts as added: it becomes a library with 0 files, and the
        // earlier pins are dropped.
        QTest::newRow("an empty folder")
            << QStringList{QStringLiteral("空文件夹")}
            << QStringLiteral("已加入 1 个文件夹、0 个文件，新增文件已排在结果顶部") << QStringList{}
            << QStringList{QStringLiteral("空文件夹 = 0")};
        // The three files are two directly in 其他 and one in 其他/子. The file named on its own makes
        // its parent a separate library, so the counts split into 2 and 1 and 深处.txt is not
        // counted twice.
        QTest::newRow("a folder and a file of its subfolder")
            << QStringList{QStringLiteral("其他"), QStringLiteral("其他/子/深处.txt")}
            << QStringLiteral("已加入 1 个文件夹、3 个文件，新增文件已排在结果顶部")
            << QStringList{QStringLiteral("其他/方案.pdf"), QStringLiteral("其他/预算.xlsx"),
                           QStringLiteral("其他/子/深处.txt")}
            << QStringList{QStringLiteral("其他 = 2"), QStringLiteral("其他/子 = 1")};
    }
    void ingesting_dropped_paths() {
        QFETCH(QStringList, paths);
        QFETCH(QString, status);
        QFETCH(QStringList, pinned);
        QFETCH(QStringList, directories);
        test::write_file(folder(QStringLiteral("其他/子/深处.txt")), "x");
        QStringList absolute;
        for (const QString& path : paths) absolute.append(folder(path));
        const QSet<QString> pinned_before = window->recent_added_paths.paths();
        const QStringList list_before = list_texts();
        // A leftover search for "old" would keep the new files out of the results compared below,
        // so the rows that take files in also show that the search is cleared.
        window->search_edit->setText(QStringLiteral("old"));

        window->_ingest_paths(absolute);
        QCOMPARE(window->status_label->text(), status);
        if (pinned == QStringList{QStringLiteral("keep")}) {
            // Nothing came in: nothing else changes either.
            QCOMPARE(window->recent_added_paths.paths(), pinned_before);
            QCOMPARE(list_texts(), list_before);
            QCOMPARE(window->search_edit->text(), QStringLiteral("old"));
            return;
        }
        QStringList expected;
        for (const QString& path : pinned) expected.append(native(folder(path)));
        // The pinned set is compared whole: files from the previous row must have been replaced,
        // not added to.
        QCOMPARE(sorted(window->recent_added_paths.values()), sorted(expected));
        QCOMPARE(leading_paths(int(expected.size())), sorted(expected));
        for (const QString& row : directories) {
            // A row such as "其他/子 = 1" is cut at " = ", with the folder as section 0 and the
            // expected count as section 1.
            const std::optional<ManagedDirectory> directory = directory_with_path(folder(row.section(QStringLiteral(" = "), 0, 0)));
            QVERIFY2(directory, qPrintable(row));
            QCOMPARE(directory->file_count, row.section(QStringLiteral(" = "), 1).toLongLong());
            QVERIFY(list_texts().contains(
                QStringLiteral("%1 | %2 | %3 个文件").arg(directory->id).arg(directory->path).arg(directory->file_count)));
        }
        // Unlike adding a folder through the picker, ingesting paths leaves no library row
        // selected.
        QVERIFY(!window->library_panel().list()->currentItem());
    }

    void adding_files_through_the_file_dialog() {
        const QString a = folder(QStringLiteral("散件/甲.docx")), b = folder(QStringLiteral("散件/乙.csv"));
        test::write_file(a, "x");
        test::write_file(b, "a,b");
        // Read before the click, since adding the files changes the remembered folder.
        const QString dialog_dir = window->_last_picker_directory();
        QCOMPARE(dialog_dir, window->library_panel().picker_memory().last_file_dialog_dir);

        prompts::Recorder prompts;
        prompts::Answer files;
        files.paths = {a, b};
        // One answer is queued and no responder is set. The first click uses it up, so the second
        // click further down finds none and counts as cancelled.
        prompts.answers = {files};
        window->library_panel().add_files_button()->click();
        QCOMPARE(prompts.requests.size(), 1);
        const prompts::Request& request = prompts.requests.first();
        QCOMPARE(request.kind, prompts::Kind::OpenFileNames);
        QCOMPARE(request.title, QStringLiteral("选择要加入的文件，可框选或按 Ctrl/Shift 多选"));
        QCOMPARE(request.value, dialog_dir);
        QCOMPARE(request.items.size(), 4);
        // Just the start of each filter is compared, so the long lists of extensions can grow
        // without touching this test.
        QVERIFY(request.items.at(0).startsWith(QStringLiteral("支持的资料 (*.xlsx *.xls *.xlsm *.csv")));
        QVERIFY(request.items.at(1).startsWith(QStringLiteral("视频 (")));
        QVERIFY(request.items.at(2).startsWith(QStringLiteral("音乐 (")));
        QCOMPARE(request.items.at(3), QStringLiteral("所有文件 (*.*)"));

        QCOMPARE(window->status_label->text(), QStringLiteral("已加入 2 个文件，新增文件已排在结果顶部"));
        QCOMPARE(sorted(window->recent_added_paths.values()), sorted({native(a), native(b)}));
        // A folder that was no library is one now, with the two files.
        QCOMPARE(directory_with_path(folder(QStringLiteral("散件")))->file_count, 2);
        // Both the file dialog and the picker open next in the folder of these files, at the top.
        QCOMPARE(window->library_panel().picker_memory().last_file_dialog_dir, native(folder(QStringLiteral("散件"))));
        // The whole map is compared, so a highlight or scroll position left from the earlier
        // folder would fail here.
        QCOMPARE(*window->library_panel().picker_memory().directory_picker_state,
                 (QVariantMap{{QStringLiteral("path"), native(folder(QStringLiteral("散件")))},
                              {QStringLiteral("scroll"), 0},
                              {QStringLiteral("selected"), QString()}}));

        // Cancelling the file dialog changes nothing.
        window->_set_status(QStringLiteral("就绪"));
        window->library_panel().add_files_button()->click();
        QCOMPARE(window->status_label->text(), QStringLiteral("就绪"));
    }

    void last_picker_directory_data() {
        QTest::addColumn<QString>("file_dialog_dir");
        QTest::addColumn<QString>("state_path");  // "none": no state
        QTest::addColumn<QString>("expected");
        const QString existing = native(folder(QStringLiteral("其他")));
        const QString missing = native(folder(QStringLiteral("没有这个")));
        // The file dialog's folder wins even though the picker's state names another one.
        QTest::newRow("file dialog folder first") << existing << missing << existing;
        QTest::newRow("nothing remembered: the documents") << QString() << QStringLiteral("none") << default_picker_directory();
        QTest::newRow("the picker's folder") << QString() << existing << existing;
        // A remembered folder that no longer exists is passed over in favour of the default.
        QTest::newRow("the picker's folder is gone") << QString() << missing << default_picker_directory();
    }
    void last_picker_directory() {
        QFETCH(QString, file_dialog_dir);
        QFETCH(QString, state_path);
        QFETCH(QString, expected);
        // This overwrites the picker memory shared by the slots. Those that follow can bear it,
        // because choose_in_picker() opens its folder explicitly.
        window->library_panel().picker_memory().last_file_dialog_dir = file_dialog_dir;
        // Cleared for each row, so that "none" really means no state and not the one left by the
        // row before.
        window->library_panel().picker_memory().directory_picker_state.reset();
        if (state_path != QLatin1String("none"))
            window->library_panel().picker_memory().directory_picker_state = PickerViewState{state_path, 0, QString()}.to_map();
        QCOMPARE(window->_last_picker_directory(), expected);
    }

    void removing_a_library() {
        const QString others = folder(QStringLiteral("其他"));
        // Without a current row the button must answer in the status line alone and ask nothing.
        window->library_panel().list()->setCurrentItem(nullptr);
        prompts::Recorder prompts;
        window->library_panel().remove_button()->click();
        QCOMPARE(window->status_label->text(), QStringLiteral("请先选择资料库"));
        QVERIFY(prompts.requests.isEmpty());

        // 其他 is a library at this point because the dropped paths made it one.
        const std::optional<ManagedDirectory> directory = directory_with_path(others);
        QVERIFY(directory);
        window->_select_directory_row(directory->id);
        // value_or() turns a missing selection into a failed comparison, where reading an empty
        // optional would be undefined.
        QCOMPARE(window->_selected_directory_id().value_or(0), directory->id);
        QCOMPARE(window->_selected_directory_path().value_or(QString()), directory->path);

        // Cancelled: nothing changes.
        QString heading, detail, accept_text;
        // Captured by reference, so one responder cancels on the first click and accepts once this
        // is set to true.
        bool accept = false;
        prompts.responder = [&](const prompts::Request& request) {
            heading = request.dialog->findChild<QLabel*>(QStringLiteral("confirmHeading"))->text();
            detail = request.dialog->findChild<QLabel*>(QStringLiteral("confirmDetail"))->text();
            accept_text = request.dialog->findChild<QPushButton*>(QStringLiteral("dangerButton"))->text();
            prompts::Answer answer;
            answer.result = accept ? QDialog::Accepted : QDialog::Rejected;
            return answer;
        };
        window->_set_status(QStringLiteral("就绪"));
        const QStringList before = list_texts();
        window->library_panel().remove_button()->click();
        QCOMPARE(prompts.titles(), QStringList{QStringLiteral("移除资料库")});
        QCOMPARE(heading, QStringLiteral("将要移除这个资料库的索引"));
        QCOMPARE(detail, directory->path + QStringLiteral("\n\n此操作不会删除原始文件。"));
        QCOMPARE(accept_text, QStringLiteral("移除"));
        QCOMPARE(list_texts(), before);
        QCOMPARE(window->status_label->text(), QStringLiteral("就绪"));

        accept = true;
        window->library_panel().remove_button()->click();
        QCOMPARE(window->status_label->text(), QStringLiteral("资料库已移除，原文件未删除"));
        QVERIFY(!directory_with_path(others));
        // One row goes and not two: 其他/子 is a library of its own and stays in the list.
        QCOMPARE(window->library_panel().list()->count(), before.size() - 1);
        // 其他/方案.pdf must be gone from the results, while 其他/子/深处.txt may remain through its own
        // library. The separator after the folder keeps a sibling whose name merely begins with 其他
        // from being caught.
        for (const FileSearchResult& result : window->current_results())
            QVERIFY(!result.file.file_path.startsWith(native(others) + QDir::separator()) ||
                    result.file.file_path.startsWith(native(others + QStringLiteral("/子"))));
        QVERIFY(QFile::exists(others + QStringLiteral("/方案.pdf")));
    }

#ifndef Q_OS_WIN  // Windows names are UTF-16: none can be invalid bytes
    void a_scan_that_passes_over_files_says_so() {
        // A name in GBK cannot be stored: the scan goes on, and the window says what it left out.
        const QString mixed = folder(QStringLiteral("旧档案"));
        test::write_file(mixed + QStringLiteral("/说明.txt"), "x");
        // The name is put together as raw bytes, because a QString could not carry these bytes to
        // the disk unchanged.
        test::write_raw_file(QFile::encodeName(mixed) + "/\xb2\xe2\xca\xd4.txt", "name in GBK");
        prompts::Recorder prompts;
        prompts.responder = [&](const prompts::Request& request) {
            if (request.kind != prompts::Kind::Dialog) return prompts::Answer();
            return choose_in_picker(request, base, mixed);
        };
        window->library_panel().add_directory_button()->click();
        const QString note = QStringLiteral("1 个文件的名称不是有效的 UTF-8 编码，无法加入索引");
        // The count covers the file that was stored, and the one left out is reported in brackets
        // behind it.
        QCOMPARE(window->status_label->text(), QStringLiteral("已添加并入库：1 个文件（%1）").arg(note));
        QVERIFY(window->library_panel().list()->currentItem());
        QCOMPARE(window->library_panel().list()->currentItem()->toolTip(), note);
    }
#endif

    // Under the progress dialog the window takes nothing: a search text set the way assistive
    // programs set it (straight into the field, past the dialog's modality) starts no search
    // while the scan runs and is put back afterwards, and the window's buttons stay disabled.
    void input_is_held_back_while_a_folder_is_added() {
        const QString parallel = folder(QStringLiteral("并行"));
        // 300 files make the count label repaint while the scan is running, and those paints are
        // the moments at which input is tried.
        for (int i = 0; i < 300; ++i)
            test::write_file(parallel + QStringLiteral("/记录_%1.txt").arg(i), "x");
        window->search_edit->setText(QString());
        const QString status_before = window->status_label->text();
        prompts::Recorder prompts;
        PaintedProgress painted;
        QStringList statuses_during;
        bool held = false;
        // A local class cannot capture the variables of the test, so the lambda is handed in
        // through a std::function. It has to be set before the filter is installed, since calling
        // an empty one throws.
        struct Setter : QObject {
            std::function<void()> on_paint;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) on_paint();
                return false;
            }
        } setter;
        setter.on_paint = [&] {
            // setText() works on a disabled field too, so disabling the window is not enough to
            // keep this text from starting a search.
            window->search_edit->setText(QStringLiteral("记录_1"));
            window->library_panel().add_directory_button()->click();  // refused: nothing may start a second scan
            // Read after both attempts, so a search or a second scan that had started could show
            // in the text.
            statuses_during.append(window->status_label->text());
            held = held || (!window->centralWidget()->isEnabled() && !window->search_edit->isEnabled());
        };
        prompts.responder = [&](const prompts::Request& request) {
            if (request.kind == prompts::Kind::Progress) {
                painted.watch(request.dialog);
                // watch() has to run first, as it finds the label. Both filters return false, so
                // each of them sees the paint.
                painted.count_label->installEventFilter(&setter);
                return prompts::Answer();
            }
            return choose_in_picker(request, base, parallel);
        };
        window->library_panel().add_directory_button()->click();

        // Just two titles: the clicks made during the scan opened no further picker.
        QCOMPARE(prompts.titles(), (QStringList{QStringLiteral("选择资料文件夹"), QStringLiteral("正在加入资料库")}));
        QVERIFY(held);
        // Without a single recorded paint the loop below would pass without having checked
        // anything.
        QVERIFY(!statuses_during.isEmpty());
        for (const QString& status : std::as_const(statuses_during)) QCOMPARE(status, status_before);
        QCOMPARE(window->search_edit->text(), QString());
        QVERIFY(window->search_edit->isEnabled());
        // Signals left blocked would make the field look normal while typing no longer started a
        // search.
        QVERIFY(!window->search_edit->signalsBlocked());
        QCOMPARE(window->status_label->text(), QStringLiteral("已添加并入库：300 个文件"));
        // Typing works again afterwards.
        window->search_edit->setText(QStringLiteral("记录_12"));
        QVERIFY(window->status_label->text().startsWith(QStringLiteral("找到 ")));
        window->search_edit->setText(QString());
    }
};

// The window needs the full widget application that this main function creates.
QTEST_MAIN(TestLibraryPanel)
#include "test_library_panel.moc"
