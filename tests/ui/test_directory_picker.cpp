// The folder picker on its own: where it opens, what it lists and in which order, its history, and
// what it leaves in the window's memory when a folder is chosen, the picker is reset or cancelled.

#include "app/ui/library/directory_picker.h"
#include "app/utils/errors.h"
#include "support/test_support.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace veskar;
using namespace veskar::ui;

namespace {

// Reads the rows from top to bottom, so one comparison of the result checks the texts, their order
// and that no row is missing or extra.
QStringList item_texts(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row) texts.append(list->item(row)->text());
    return texts;
}

// Returns the first row whose whole label matches, or nullptr; the list keeps ownership of the
// item. The label includes the kind in front of the name, so callers pass "文件夹  C" with its two
// spaces or "文件    a.txt" with its four.
QListWidgetItem* item_with_text(const QListWidget* list, const QString& text) {
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == text) return list->item(row);
    return nullptr;
}

// Expected paths are joined with "/" in the tests, while the picker reports them in the platform's
// form. On Windows the two differ, so an expected path goes through here before it is compared.
QString native(const QString& path) { return QDir::toNativeSeparators(path); }

}  // namespace

// One folder tree is written in initTestCase and shared by the tests, which read it but leave it
// as it was; the one that needs a vanished folder makes and removes its own. What the picker
// remembers lives in the two variables below, outside any dialog, so a test can close one picker
// and open another on the same memory.
class TestDirectoryPicker : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString root;  // the sidebar's "资料"
    // No value means that there is no place to return to. Pickers both read and change this
    // variable, so it has to outlive them.
    std::optional<QVariantMap> remembered;
    QString file_dialog_dir;

    // Each call builds a new dialog over the same remembered state, which is how a test plays a
    // later visit. The folder is already restored when the constructor returns, without the window
    // being shown. The dialog has no parent, so the returned pointer is its only owner.
    std::unique_ptr<DirectoryPickerDialog> open_picker() {
        return std::make_unique<DirectoryPickerDialog>(nullptr, QList<PickerSidebarEntry>{{QStringLiteral("资料"), root}},
                                                       remembered, file_dialog_dir);
    }

    // Opens the sidebar's one entry as a click would.
    static void click_sidebar(DirectoryPickerDialog& picker) {
        QListWidgetItem* item = picker.sidebar->item(0);
        const QRect rect = picker.sidebar->visualItemRect(item);
        // visualItemRect gives viewport coordinates, and an item view takes its mouse events
        // through the viewport, so the click is sent there and not to the list widget itself.
        QTest::mouseClick(picker.sidebar->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Makes the item current and then emits the signal directly, so the row needs neither a
    // visible window nor a place on screen. The text is the full label, as for item_with_text.
    static void double_click(DirectoryPickerDialog& picker, const QString& text) {
        QListWidgetItem* item = item_with_text(picker.entry_list, text);
        // With no such row the helper leaves here, before the null item could be made current or
        // emitted.
        QVERIFY2(item, qPrintable(text));
        picker.entry_list->setCurrentItem(item);
        Q_EMIT picker.entry_list->itemDoubleClicked(item);
    }

    // True only if all three buttons match. The flags are in the order home, back, choose: (true,
    // false, true) is the state of a sidebar folder that has just been opened.
    static bool buttons_enabled(const DirectoryPickerDialog& picker, bool home, bool back, bool choose) {
        return picker.home_button->isEnabled() == home && picker.back_button->isEnabled() == back &&
               picker.choose_button->isEnabled() == choose;
    }

private Q_SLOTS:
    void initTestCase() {
        // The path is later compared as a string, so it is brought to its plain form once, before
        // every other path is built on it.
        root = QDir::cleanPath(dir.filePath(QStringLiteral("资料")));
        // Nothing creates root, A or A/B beforehand: the tree relies on write_file making the
        // missing parent folders.
        test::write_file(root + QStringLiteral("/A/B/deep.txt"), "x");
        test::write_file(root + QStringLiteral("/A/a.txt"), "x");
        // Folders first, then names without regard to case.
        test::write_file(root + QStringLiteral("/sorted/B.txt"), "x");
        // With B.txt beside it this tells the two orders apart: by character code "B" comes before
        // "a", without regard to case "a" comes first. The folders C and b below do the same for
        // folders.
        test::write_file(root + QStringLiteral("/sorted/a.txt"), "x");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sorted/C")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sorted/b")));
        // Only supported, visible files other than desktop.ini; folders always, hidden ones too.
        test::write_file(root + QStringLiteral("/mixed/report.docx"), "x");
        test::write_file(root + QStringLiteral("/mixed/.hidden.docx"), "x");
        // On Windows a leading dot does not make a file hidden, so the name alone would not cover
        // that platform.
        test::mark_hidden(root + QStringLiteral("/mixed/.hidden.docx"));
        // For the listing rule alone.
        test::write_file(root + QStringLiteral("/.hidden.docx"), "x");
        test::mark_hidden(root + QStringLiteral("/.hidden.docx"));
#ifdef Q_OS_WIN
        test::write_file(root + QStringLiteral("/marked.docx"), "x");
        test::mark_hidden(root + QStringLiteral("/marked.docx"));
#endif
        // The listing rule accepts setup.ini, so this file is left out because of its name and not
        // because of its extension.
        test::write_file(root + QStringLiteral("/mixed/desktop.ini"), "x");
        test::write_file(root + QStringLiteral("/mixed/setup.exe"), "x");
        // The counterpart of .hidden.docx: a folder with a leading dot has to stay in the list.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/mixed/.git")));
        // Enough folders to scroll.
        for (int i = 0; i < 60; ++i)
            QVERIFY(QDir().mkpath(root + QStringLiteral("/many/folder%1").arg(i, 2, 10, QLatin1Char('0'))));
    }

    // Qt Test calls this before each test function and each data row, so a place remembered by one
    // test cannot reach the next. A test that needs an earlier visit sets the state up itself.
    void init() {
        remembered.reset();
        file_dialog_dir.clear();
    }

    void first_use_starts_empty() {
        auto picker = open_picker();
        QCOMPARE(picker->windowTitle(), QStringLiteral("选择资料文件夹"));
        // Measured before the window is shown, so this is the size that the dialog gives itself.
        QCOMPARE(picker->size(), QSize(900, 600));
        // The hint is the field's real text, not a placeholder, so a non-empty path field does not
        // mean that a folder is open.
        QCOMPARE(picker->path_field->text(), PICKER_EMPTY_HINT);
        QCOMPARE(picker->entry_list->count(), 0);
        QVERIFY(buttons_enabled(*picker, false, false, false));
        QCOMPARE(item_texts(picker->sidebar), QStringList{QStringLiteral("资料")});

        // Choosing without a folder does nothing.
        picker->choose_button->click();
        // click() on a disabled button does nothing, so neither the result nor the memory may have
        // changed.
        QVERIFY(picker->chosen_path().isEmpty());
        QVERIFY(!remembered);

        // A sidebar folder opened from the sidebar is a root: no way back while the history is empty.
        click_sidebar(*picker);
        QCOMPARE(picker->current_folder(), native(root));
        QCOMPARE(picker->path_field->text(), native(root));
        QCOMPARE(picker->footer_field->text(), native(root));
        QVERIFY(buttons_enabled(*picker, true, false, true));
    }

    // Both folders are compared as complete lists, so an entry that should have been left out
    // fails the test just as a wrong order does.
    void listing_and_sorting_rules() {
        auto picker = open_picker();
        picker->open_folder(root + QStringLiteral("/sorted"));
        // On disk are B.txt, a.txt, C and b. Folders go first, giving b and C, then the files
        // a.txt and B.txt; a case-sensitive sort would have turned both pairs round.
        QCOMPARE(item_texts(picker->entry_list),
                 (QStringList{QStringLiteral("文件夹  b"), QStringLiteral("文件夹  C"), QStringLiteral("文件    a.txt"),
                              QStringLiteral("文件    B.txt")}));
        const QListWidgetItem* folder = picker->entry_list->item(0);
        // Each row carries its full native path under Qt::UserRole and a folder flag under the
        // role after it. The visible label is for reading only and is no path.
        QCOMPARE(folder->data(Qt::UserRole).toString(), native(root + QStringLiteral("/sorted/b")));
        QVERIFY(folder->data(Qt::UserRole + 1).toBool());
        // Row 2 is a.txt, the first row after the two folders.
        QVERIFY(!picker->entry_list->item(2)->data(Qt::UserRole + 1).toBool());

        picker->open_folder(root + QStringLiteral("/mixed"));
        // Five entries are in the folder and two remain: .git, since hidden folders are listed,
        // and report.docx. The hidden document, desktop.ini and setup.exe drop out.
        QCOMPARE(item_texts(picker->entry_list),
                 (QStringList{QStringLiteral("文件夹  .git"), QStringLiteral("文件    report.docx")}));
    }

    // Each name is taken directly under root. Only .hidden.docx and, on Windows, marked.docx exist
    // there, because being hidden can depend on the file itself; the other rows are decided by the
    // name alone.
    void file_listing_rule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shown");
        QTest::newRow("supported") << "report.docx" << true;
        QTest::newRow("upper case") << "REPORT.DOCX" << true;
        QTest::newRow("hidden") << ".hidden.docx" << false;
#ifdef Q_OS_WIN
        QTest::newRow("hidden attribute") << "marked.docx" << false;  // the attribute hides, not the name
#endif
        QTest::newRow("desktop.ini") << "desktop.ini" << false;
        // The exception for desktop.ini disregards case, as the extension check does.
        QTest::newRow("DESKTOP.INI") << "DESKTOP.INI" << false;
        QTest::newRow("other ini") << "setup.ini" << true;
        QTest::newRow("unsupported") << "setup.exe" << false;
        QTest::newRow("no extension") << "README" << false;
    }
    // Asks the rule directly with a full path, without a dialog or a listing in between.
    void file_listing_rule() {
        QFETCH(QString, name);
        QFETCH(bool, shown);
        QCOMPARE(should_show_directory_picker_file(root + QLatin1Char('/') + name), shown);
    }

    void footer_shows_what_would_be_chosen() {
        auto picker = open_picker();
        picker->open_folder(root + QStringLiteral("/sorted"));
        picker->entry_list->setCurrentItem(item_with_text(picker->entry_list, QStringLiteral("文件夹  C")));
        // A highlighted folder replaces the open one as the target, although the picker has not
        // entered it.
        QCOMPARE(picker->footer_field->text(), native(root + QStringLiteral("/sorted/C")));
        picker->entry_list->setCurrentItem(item_with_text(picker->entry_list, QStringLiteral("文件    a.txt")));
        // A file cannot be the result, so the footer goes back to the folder that is open.
        QCOMPARE(picker->footer_field->text(), native(root + QStringLiteral("/sorted")));
        // A highlighted file chooses the folder it is in.
        picker->choose_button->click();
        QCOMPARE(picker->result(), int(QDialog::Accepted));
        QCOMPARE(picker->chosen_path(), native(root + QStringLiteral("/sorted")));
    }

    // Back has two ways to work. While the history has entries it returns to the last one; once it
    // is empty it climbs to the parent, unless the folder is the sidebar's own or the file system
    // root.
    void back_retraces_the_history_then_climbs() {
        auto picker = open_picker();
        // Starting from the sidebar leaves the history empty, so the two double-clicks below
        // account for all of its entries.
        click_sidebar(*picker);
        double_click(*picker, QStringLiteral("文件夹  A"));
        double_click(*picker, QStringLiteral("文件夹  B"));
        QCOMPARE(picker->current_folder(), native(root + QStringLiteral("/A/B")));
        // Entering A recorded root and entering B recorded A, which makes two; the folder now open
        // is not counted.
        QCOMPARE(picker->back_stack().size(), 2);
        // A double-click on a file does nothing.
        double_click(*picker, QStringLiteral("文件    deep.txt"));
        QCOMPARE(picker->current_folder(), native(root + QStringLiteral("/A/B")));

        picker->back_button->click();
        QCOMPARE(picker->current_folder(), native(root + QStringLiteral("/A")));
        // Going back highlights the folder just left, so the user keeps their place in the list.
        QCOMPARE(picker->entry_list->currentItem()->text(), QStringLiteral("文件夹  B"));
        // One of the two entries is still there, the one that leads to root.
        QVERIFY(picker->back_button->isEnabled());
        picker->back_button->click();
        QCOMPARE(picker->current_folder(), native(root));
        QCOMPARE(picker->entry_list->currentItem()->text(), QStringLiteral("文件夹  A"));
        // Back at the sidebar folder with the history used up.
        QVERIFY(!picker->back_button->isEnabled());

        // Reached otherwise than from the sidebar, back climbs to the parent and highlights the
        // folder just left.
        picker->open_folder(root + QStringLiteral("/A/B"), false);
        QVERIFY(picker->back_stack().isEmpty());
        QVERIFY(picker->back_button->isEnabled());
        picker->back_button->click();
        QCOMPARE(picker->current_folder(), native(root + QStringLiteral("/A")));
        QCOMPARE(picker->entry_list->currentItem()->text(), QStringLiteral("文件夹  B"));

        // At the file system root there is nothing above.
        picker->open_folder(QDir::rootPath(), false);
        QVERIFY(picker->back_stack().isEmpty());
        QVERIFY(!picker->back_button->isEnabled());
        // Called directly, because a click on the disabled button would never reach go_back and
        // would prove nothing about it.
        picker->go_back();
        QCOMPARE(picker->current_folder(), native(QDir::rootPath()));
    }

    // The first picker lives in its own block and is gone before the second one opens, so whatever
    // the second one restores must have come through the remembered state.
    void choosing_a_subfolder_and_reopening_there() {
        int scroll = 0;
        {
            auto picker = open_picker();
            picker->show();
            // The scroll range and the position of rows depend on a real layout, so the window has
            // to be on screen before either is used.
            QVERIFY(QTest::qWaitForWindowExposed(picker.get()));
            click_sidebar(*picker);
            double_click(*picker, QStringLiteral("文件夹  many"));
            QCoreApplication::processEvents();  // the list lays its new entries out
            QScrollBar* bar = picker->entry_list->verticalScrollBar();
            // The range must be long enough for its middle to lie well away from both ends;
            // otherwise a restored position could not be told from a list that starts at the top.
            QVERIFY(bar->maximum() > 200);
            QCOMPARE(bar->singleStep(), 8);
            bar->setValue(bar->maximum() / 2);
            // Reads the value back from the bar rather than repeating the division, so later
            // checks compare with what was really set.
            scroll = bar->value();
            // Takes the row in the middle of the view. Making a row current scrolls the list if
            // that row is out of sight, which would spoil the position just set; the check below
            // confirms that nothing moved.
            QListWidgetItem* middle = picker->entry_list->itemAt(picker->entry_list->viewport()->rect().center());
            QVERIFY(middle);
            picker->entry_list->setCurrentItem(middle);
            QCOMPARE(bar->value(), scroll);
            const QString subfolder = middle->data(Qt::UserRole).toString();

            picker->choose_button->click();
            // The result is the highlighted subfolder, but the place remembered is the folder that
            // lists it. Reopening therefore shows many with the subfolder highlighted, not the
            // inside of the subfolder.
            QCOMPARE(picker->chosen_path(), subfolder);
            QVERIFY(remembered);
            QCOMPARE(remembered->value(QStringLiteral("path")).toString(), native(root + QStringLiteral("/many")));
            QCOMPARE(remembered->value(QStringLiteral("selected")).toString(), subfolder);
            QCOMPARE(remembered->value(QStringLiteral("scroll")).toInt(), scroll);
            // The file dialogs' folder also becomes the listing folder and not the subfolder that
            // was chosen.
            QCOMPARE(file_dialog_dir, native(root + QStringLiteral("/many")));
        }
        // Next time: the same folder, the same highlight, the same position, before and after showing.
        const QString selected = remembered->value(QStringLiteral("selected")).toString();
        auto picker = open_picker();
        QCOMPARE(picker->current_folder(), native(root + QStringLiteral("/many")));
        QCOMPARE(picker->entry_list->currentItem()->data(Qt::UserRole).toString(), selected);
        QCOMPARE(picker->entry_list->verticalScrollBar()->value(), scroll);
        QCOMPARE(picker->footer_field->text(), selected);
        picker->show();
        QVERIFY(QTest::qWaitForWindowExposed(picker.get()));
        // Showing the window lays the list out again, which could send it back to the top, so the
        // position is checked a second time.
        QCOMPARE(picker->entry_list->verticalScrollBar()->value(), scroll);
        // The remembered place is no root of the sidebar: back climbs from there.
        QVERIFY(picker->back_stack().isEmpty());
        QVERIFY(picker->back_button->isEnabled());

        // Cancelling changes nothing that is remembered.
        const QVariantMap before = *remembered;
        // Moves away first: if cancelling saved the current view, the remembered path would now be
        // A and the last comparison would fail.
        picker->open_folder(root + QStringLiteral("/A"));
        picker->cancel_button->click();
        QCOMPARE(picker->result(), int(QDialog::Rejected));
        QCOMPARE(*remembered, before);
    }

    // The counterpart of the cancel above: there it kept the remembered place, here the reset
    // before it makes cancel drop that place.
    void reset_then_cancel_forgets_the_place() {
        // Built with to_map, so the state has the form that the picker itself reads back.
        remembered = PickerViewState{native(root + QStringLiteral("/A")), 0, QString()}.to_map();
        file_dialog_dir = native(root + QStringLiteral("/A"));
        auto picker = open_picker();
        QCOMPARE(picker->current_folder(), native(root + QStringLiteral("/A")));
        picker->home_button->click();
        // Reset leaves the picker with no current folder at all, rather than going to the
        // sidebar's first entry.
        QVERIFY(!picker->current_folder());
        QCOMPARE(picker->path_field->text(), PICKER_EMPTY_HINT);
        QVERIFY(picker->footer_field->text().isEmpty());
        QCOMPARE(picker->entry_list->count(), 0);
        QVERIFY(buttons_enabled(*picker, false, false, false));
        picker->cancel_button->click();
        QVERIFY(!remembered);
        QCOMPARE(file_dialog_dir, native(root + QStringLiteral("/A")));  // only choosing sets it
        auto next = open_picker();
        QVERIFY(!next->current_folder());
    }

    void a_remembered_folder_that_vanished_starts_empty() {
        const QString gone = root + QStringLiteral("/gone");
        QVERIFY(QDir().mkpath(gone));
        remembered = PickerViewState{native(gone), 40, QString()}.to_map();
        // The folder existed and is removed again, so the remembered path is well formed and
        // simply leads nowhere.
        QVERIFY(QDir(gone).removeRecursively());
        auto picker = open_picker();
        QVERIFY(!picker->current_folder());
        // Opening the dialog is enough to drop the stale place; no button has been pressed.
        QVERIFY(!remembered);
        // Opening a folder that is not there does nothing at all.
        picker->open_folder(gone);
        QVERIFY(!picker->current_folder());
    }

    void a_folder_that_cannot_be_read() {
        auto picker = open_picker();
        // Replacing the lister makes reading fail on any platform and for any user, without
        // changing permissions on disk. The folder itself exists, so open_folder gets as far as
        // listing it.
        picker->list_folder = [](const QString&) -> QList<platform::DirectoryEntry> {
            throw Failure(QStringLiteral("Permission denied"));
        };
        picker->open_folder(root + QStringLiteral("/A"));
        // The failure does not leave open_folder: it becomes the one row of the list, worded for
        // the user.
        QCOMPARE(item_texts(picker->entry_list), QStringList{QStringLiteral("无法读取：没有权限")});
        // Without flags the message row can be neither selected nor activated, so it cannot be
        // mistaken for an entry.
        QCOMPARE(picker->entry_list->item(0)->flags(), Qt::NoItemFlags);
        // Still the current folder: it can be chosen.
        QVERIFY(picker->choose_button->isEnabled());
        picker->choose_button->click();
        QCOMPARE(picker->chosen_path(), native(root + QStringLiteral("/A")));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below; without it the test slots would not be found.
QTEST_MAIN(TestDirectoryPicker)
#include "test_directory_picker.moc"
