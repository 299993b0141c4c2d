// The basket in the real window, driven offscreen: creating folders through the dialog, drops on a
// folder card with the drag highlight and the flash, a click on a folder with result rows
// selected, the table menu's entry, copy failures, removing copies and folders (the three-way
// dialog), clearing, the basket's menu, copying paths and opening folders and copies.

#include "app/ui/basket/basket_pane.h"
#include "app/ui/basket/basket_texts.h"
#include "app/ui/dialogs/prompts.h"
#include "ui/ui_test_support.h"
#include "ui/window_test_support.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

using namespace veskar;
using namespace veskar::ui;

namespace {

// A name in a folder, in the platform's form, as the basket shows and keeps paths.
QString in_folder(const QString& folder, const QString& name) { return QDir::toNativeSeparators(QDir(folder).filePath(name)); }

// A file that cannot be opened reads as empty, so comparing the result with non-empty contents
// also proves that the file exists.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Numbering starts at 1: text_files(2) gives f1.txt holding "file 1" and f2.txt holding "file 2".
// The tests rely on these names and contents when they check copies and sources.
QList<std::pair<QString, QByteArray>> text_files(int count) {
    QList<std::pair<QString, QByteArray>> files;
    for (int i = 1; i <= count; ++i)
        files.append({QStringLiteral("f%1.txt").arg(i), QByteArray("file ") + QByteArray::number(i)});
    return files;
}

// Carries a dialog's result code back as the answer to a prompt; the other fields keep their
// defaults.
prompts::Answer dialog_result(int result) {
    prompts::Answer answer;
    answer.result = result;
    return answer;
}

// Clicks the button of an open dialog that carries this text.
prompts::Answer click_button(const prompts::Request& request, const QString& text) {
    // The text must match exactly. The click runs the dialog's own handler, and the result is read
    // afterwards, so the answer is what the dialog made of that button and not a code chosen by
    // the test.
    for (QPushButton* button : request.dialog->findChildren<QPushButton*>()) {
        if (button->text() != text) continue;
        button->click();
        return dialog_result(request.dialog->result());
    }
    // Ends the whole test program, because there is no sensible answer to give in place of a
    // missing button. qFatal() does not return, so no return statement follows.
    qFatal("no button %s", qPrintable(text));
}

}  // namespace

// A test calls open() to build the window, creates folders with create_folder(), and then sends
// events to the tree's viewport or calls the window's methods directly. Items are looked up by
// path for each step, because a rebuild of the basket replaces items and cards and a kept pointer
// would go stale. model_holds() closes many of the tests with a check of the model behind the
// view.
class TestWindowBasket : public QObject {
    Q_OBJECT
    QTemporaryDir environment;
    std::unique_ptr<QTemporaryDir> disk;  // where the basket folders go
    // Null until open() is called, so window(), tree() and the helpers built on them need open()
    // first.
    std::unique_ptr<test::WindowFixture> f;
    // Records what the program asks the desktop to open. Setting its failure text makes the next
    // openings fail with that message.
    std::unique_ptr<test::RecordingShell> shell;

    MainWindow& window() const { return *f->window; }
    QTreeWidget* tree() const { return f->window->basket_pane().tree(); }
    QWidget* viewport() const { return tree()->viewport(); }
    QString status() const { return f->window->status_label->text(); }
    QString parent_dir() const { return disk->path(); }

    // The failure macros return from the function they stand in, so a window that is not exposed
    // ends this helper and marks the test as failed, but the calling test goes on with its next
    // line.
    void open(const QList<std::pair<QString, QByteArray>>& files) {
        f = std::make_unique<test::WindowFixture>();
        f->open(files);
        f->window->show();
        // Later steps take positions from the tree's layout, which needs a window that is really
        // on screen, even if that screen is the offscreen platform.
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
    }

    // The model describes the first broken rule as text, and an empty text means that none is
    // broken; comparing with an empty string prints the description on failure.
    void model_holds() const { QCOMPARE(window().basket_model().invariant_violation(), QString()); }

    // Creates a basket folder through the dialog: the parent is put into the dialog's list and
    // chosen, the name typed (a null name keeps the proposed one).
    QString create_folder(const QString& name = QString()) {
        // Answers the prompts raised during this call. The recorder is local, so the responder and
        // its references to name do not outlive the helper.
        prompts::Recorder prompts;
        prompts.responder = [&](const prompts::Request& request) {
            // Refused names or failed creation raise further prompts of another kind, which have
            // no dialog to fill in; they get a default answer.
            if (request.kind != prompts::Kind::Dialog) return prompts::Answer{};
            auto* combo = request.dialog->findChild<QComboBox*>();
            // The path is stored both as the visible text and as the entry's data. It is appended,
            // so the index count() - 1 on the next line is this entry whatever the platform lists
            // before it.
            combo->addItem(parent_dir(), parent_dir());
            combo->setCurrentIndex(combo->count() - 1);
            // Tests isNull() and not isEmpty(): an empty but non-null name would be typed into the
            // field, while a null one leaves the proposal alone.
            if (!name.isNull()) request.dialog->findChild<QLineEdit*>()->setText(name);
            return dialog_result(QDialog::Accepted);
        };
        // The size before the click tells whether a folder was added. New folders go to the end,
        // so last() is the new one; if none was added the helper gives a null string.
        const qsizetype before = window().basket_folders().size();
        window().basket_pane().export_button()->click();
        return window().basket_folders().size() > before ? window().basket_folders().last() : QString();
    }

    QTreeWidgetItem* folder_item(const QString& folder) const {
        // Column 0 keeps the path of a folder or copy under Qt::UserRole. The comparison is on
        // text, so the path must have the native form that in_folder() produces.
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            if (tree()->topLevelItem(i)->data(0, Qt::UserRole).toString() == folder) return tree()->topLevelItem(i);
        return nullptr;
    }
    QTreeWidgetItem* copy_item(const QString& copy) const {
        // The tree has two levels, folders at the top and copies below them, so two loops reach
        // each copy. A path not in the basket gives null.
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            for (int j = 0; j < tree()->topLevelItem(i)->childCount(); ++j)
                if (tree()->topLevelItem(i)->child(j)->data(0, Qt::UserRole).toString() == copy)
                    return tree()->topLevelItem(i)->child(j);
        return nullptr;
    }
    QFrame* card(const QString& folder) const {
        // The visible card is a frame set as the item's widget, apart from the item's own text.
        // Its object name tells the state: basketFolder, basketFolderActive for the default
        // target, basketFolderHot under a drag and basketFolderShot during the flash.
        QTreeWidgetItem* item = folder_item(folder);
        return item ? qobject_cast<QFrame*>(tree()->itemWidget(item, 0)) : nullptr;
    }
    QString card_subtitle(const QString& folder) const {
        // The folder must be in the tree, because card() gives null otherwise and is used here
        // without a check. The label is found by a part of its object name.
        for (QLabel* label : card(folder)->findChildren<QLabel*>())
            if (label->objectName().contains(QStringLiteral("Subtitle"))) return label->text();
        return {};
    }
    // Where the item shows, scrolled into view first as the user would.
    QPoint position_of(QTreeWidgetItem* item) const {
        // Scrolling comes first because visualItemRect() is in viewport coordinates, which shift
        // with the scroll bar. For the same reason a position is valid only until the next scroll
        // or rebuild.
        tree()->scrollToItem(item);
        return tree()->visualItemRect(item).center();
    }

    // Sends a drag event of local files to the basket's viewport; gives whether it was accepted.
    bool drag(QEvent::Type type, const QPoint& position, const QStringList& paths) {
        // The event keeps a plain pointer to the mime data, so this object has to live until
        // sendEvent() has returned.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
        mime.setUrls(urls);
        if (type == QEvent::Drop) {
            QDropEvent drop(QPointF(position), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            // Cleared before sending, here and for the other drag events, so that a true result
            // comes from the handling of the event and not from its initial state.
            drop.setAccepted(false);
            QCoreApplication::sendEvent(viewport(), &drop);
            return drop.isAccepted();
        }
        if (type == QEvent::DragLeave) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(viewport(), &leave);
            // A leave event carries neither a position nor files, so both arguments are ignored.
            // The constant true lets callers wrap the call in QVERIFY like the others.
            return true;
        }
        if (type == QEvent::DragEnter) {
            QDragEnterEvent enter(position, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            enter.setAccepted(false);
            QCoreApplication::sendEvent(viewport(), &enter);
            return enter.isAccepted();
        }
        // Types other than drop, leave and enter are sent as a move.
        QDragMoveEvent move(position, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        move.setAccepted(false);
        QCoreApplication::sendEvent(viewport(), &move);
        return move.isAccepted();
    }
    void drop_on(const QString& folder, const QStringList& paths) {
        // Taken once and used for both events, as a drop happens where the pointer already is. The
        // folder must be in the tree.
        const QPoint at = position_of(folder_item(folder));
        QVERIFY(drag(QEvent::DragEnter, at, paths));
        QVERIFY(drag(QEvent::Drop, at, paths));
    }
    // A source file outside the catalogue, with its contents.
    QString outside_file(const QString& relative, const QByteArray& bytes) {
        // The relative path may include a subfolder, which lets a test have two sources with the
        // same file name, such as 一/报告.docx and 二/报告.docx.
        const QString path = f->catalogue.path(QStringLiteral("外部/") + relative);
        test::write_file(path, bytes);
        return path;
    }
    // Mouse events straight to the viewport: QTest would turn clicks on different items in quick
    // succession into a double click.
    void mouse(QEvent::Type type, const QPoint& at) {
        // A mouse event reports the buttons held after it: the left one after a press, none after
        // a release. The button that caused the event is passed separately and is the left one in
        // both cases.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, viewport()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &event);
    }
    void click(QTreeWidgetItem* item) {
        // Press and release share one position. Looking it up again in between could scroll the
        // tree and turn the click into a drag or a click on another item.
        const QPoint at = position_of(item);
        mouse(QEvent::MouseButtonPress, at);
        mouse(QEvent::MouseButtonRelease, at);
    }
    void double_click(QTreeWidgetItem* item) {
        const QPoint at = position_of(item);
        // Qt delivers a double click as press, release, double click, release. A single-click
        // handler therefore runs as well, and tests using this helper cover both reactions
        // together.
        mouse(QEvent::MouseButtonPress, at);
        mouse(QEvent::MouseButtonRelease, at);
        mouse(QEvent::MouseButtonDblClick, at);
        mouse(QEvent::MouseButtonRelease, at);
    }
    void context_menu_at(const QPoint& position) {
        // Sent as a ready-made context menu event, with no right button press before it; the
        // global position is where the menu would pop up.
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, viewport()->mapToGlobal(position));
        QCoreApplication::sendEvent(viewport(), &event);
    }
    // Selects exactly these basket items (paths of folders or copies).
    void select_in_basket(const QStringList& paths) {
        tree()->clearSelection();
        for (const QString& path : paths) {
            // Tries the path as a folder first and then as a copy. An unknown path fails the check
            // below and leaves the helper early, with the items before it already selected.
            QTreeWidgetItem* item = folder_item(path) ? folder_item(path) : copy_item(path);
            QVERIFY(item);
            item->setSelected(true);
        }
    }

private Q_SLOTS:
    // Runs once, before a window exists, so that no test reads or writes the user's own settings
    // and data.
    void initTestCase() { test::isolate_environment(environment); }
    void init() {
        // The shell and the disk are new for each test, so recorded openings and folder names do
        // not carry over. The window is left to open(), as tests need different numbers of files.
        shell = std::make_unique<test::RecordingShell>();
        disk = std::make_unique<QTemporaryDir>();
    }
    void cleanup() {
        // The window goes first, while the shell and the basket folders it may still refer to
        // exist. Resetting the disk last deletes the folders the test created.
        f.reset();
        shell.reset();
        disk.reset();
    }

    void an_empty_basket() {
        open(text_files(1));
        QCOMPARE(window().basket_pane().summary_label()->text(), test::EMPTY_BASKET_SUMMARY);
        QVERIFY(window().basket_pane().export_button()->isEnabled());
        QVERIFY(!window().basket_pane().remove_button()->isEnabled());
        QVERIFY(!window().basket_pane().clear_button()->isEnabled());
        // Has to exist before the event is sent, since it catches the menu while that is open.
        // Without an argument it records the entries; given a label it also triggers that entry.
        test::MenuProbe menu;
        context_menu_at(QPoint(20, 20));
        QVERIFY(menu.shown);
        // Empty strings stand for separators, which take a place in the enabled list too:
        // positions 1 and 4 are separators and read true, while 2, 3, 5 and 6 are the entries that
        // need something in the basket.
        QCOMPARE(menu.labels, (QStringList{"新建/更换投篮文件夹", "", "复制路径", "打开所在目录", "", "移除选中", "清空投篮"}));
        QCOMPARE(menu.enabled, (QList<bool>{true, true, false, false, true, false, false}));
        // Called directly because the two buttons are disabled here. The methods must cope with an
        // empty basket or selection by themselves.
        window()._clear_basket();
        QCOMPARE(status(), QStringLiteral("投篮当前为空"));
        window()._remove_selected_basket_files();
        QCOMPARE(status(), QStringLiteral("请先在投篮中选择文件或文件夹"));
    }

    void the_creation_dialog() {
        open(text_files(1));
        prompts::Recorder prompts;
        // What the dialog showed, read while it was open.
        QStringList previews;
        // The values are collected in locals and compared after the dialog has closed: QCOMPARE
        // contains a plain return, which does not compile in a lambda that returns an answer.
        QStringList texts;
        QStringList buttons;
        QString proposed, selected, object_name, title;
        int minimum_width = 0, parents = 0, combo_height = 0;
        prompts.responder = [&](const prompts::Request& request) {
            QDialog* dialog = request.dialog;
            object_name = dialog->objectName();
            title = dialog->windowTitle();
            minimum_width = dialog->minimumWidth();
            QLabel* preview = nullptr;
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                texts.append(label->text());
                // The preview is told from the other labels by its object name. It is used below
                // without a null check, so that name is part of what the dialog must keep.
                if (label->objectName() == QStringLiteral("detailValue")) preview = label;
            }
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) buttons.append(button->text());
            auto* edit = dialog->findChild<QLineEdit*>();
            proposed = edit->text();
            // Equal to the whole proposed name further down, which means that the name is
            // preselected and typing replaces it.
            selected = edit->selectedText();
            auto* combo = dialog->findChild<QComboBox*>();
            parents = combo->count();
            combo_height = combo->minimumHeight();
            combo->addItem(parent_dir(), parent_dir());
            combo->setCurrentIndex(combo->count() - 1);
            // Three readings are kept: after choosing the parent, after typing a name, and after
            // blanking the field. They show that the preview follows both the combo box and the
            // text field.
            previews.append(preview->text());
            edit->setText(QStringLiteral("客户A"));
            previews.append(preview->text());
            edit->setText(QStringLiteral("   "));  // blank: the proposed name
            previews.append(preview->text());
            // Typed again, because accepting with the blank field would create the proposed name
            // and not the folder checked below.
            edit->setText(QStringLiteral("客户A"));
            return dialog_result(QDialog::Accepted);
        };
        window().basket_pane().export_button()->click();
        QCOMPARE(object_name, QStringLiteral("confirmDialog"));
        QCOMPARE(title, QStringLiteral("新建投篮文件夹"));
        QCOMPARE(minimum_width, 520);
        // Just the first four labels are compared here, in the order they are created; the preview
        // text has its own comparison.
        QCOMPARE(texts.mid(0, 4),
                 (QStringList{test::platform_text("选择保存盘符", "选择保存位置"),
                              test::platform_text("选择保存盘符。文件夹名可直接使用默认名，也可以改成客户容易识别的名字。",
                                                  "选择保存位置。文件夹名可直接使用默认名，也可以改成客户容易识别的名字。"),
                              QStringLiteral("文件夹名称"), test::platform_text("保存盘符", "保存位置")}));
        QCOMPARE(buttons, (QStringList{"确认创建", "取消"}));
        // The proposal varies from run to run, so its form is checked: the prefix, eight digits,
        // an underscore and six digits. The preview checks below reuse the name that was read.
        QVERIFY(QRegularExpression(QStringLiteral("^投篮_\\d{8}_\\d{6}$")).match(proposed).hasMatch());
        QCOMPARE(selected, proposed);
        QVERIFY(parents >= 1);  // the platform's own candidates
        QCOMPARE(combo_height, 38);
        const QString native = QDir::toNativeSeparators(parent_dir());
        const QString sep(QDir::separator());
        QCOMPARE(previews, (QStringList{QStringLiteral("将创建：%1%2%3").arg(native, sep, proposed),
                                        QStringLiteral("将创建：%1%2客户A").arg(native, sep),
                                        QStringLiteral("将创建：%1%2%3").arg(native, sep, proposed)}));
        const QString first = in_folder(parent_dir(), QStringLiteral("客户A"));
        QVERIFY(QFileInfo(first).isDir());
        QCOMPARE(window().basket_folders(), QStringList{first});
        // The first folder in an empty basket becomes the default target without a click.
        QCOMPARE(window().active_basket_folder(), first);
        QCOMPARE(status(), QStringLiteral("投篮文件夹已建立：%1").arg(first));
        QCOMPARE(card(first)->objectName(), QStringLiteral("basketFolderActive"));
        QCOMPARE(card_subtitle(first), QStringLiteral("默认目标 · 已投篮 0 项"));
        QVERIFY(!folder_item(first)->isExpanded() && !folder_item(first)->isSelected());

        // The same name again gets a number, though the preview showed the plain name; the first
        // folder stays the default target.
        const QString second = create_folder(QStringLiteral("客户A"));
        // The path of the first folder is taken on disk, so a number is appended. create_folder()
        // returns the path really made, which is how the difference from the typed name is seen.
        QCOMPARE(second, first + QStringLiteral("_1"));
        QCOMPARE(window().active_basket_folder(), first);
        QCOMPARE(card(second)->objectName(), QStringLiteral("basketFolder"));
        QCOMPARE(window().basket_pane().summary_label()->text(), QStringLiteral("已建立 2 个文件夹 / 已投篮 0 项"));
        QVERIFY(window().basket_pane().clear_button()->isEnabled());

        // Cancel creates nothing.
        prompts.responder = {};
        // With no responder and no queued answer the recorder gives its default answer, which the
        // program takes as a cancel. The other tests that expect a refusal work the same way.
        window().basket_pane().export_button()->click();
        QCOMPARE(window().basket_folders().size(), 2);
    }

    void the_creation_dialog_refuses_unusable_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // Three of the rows share this message: a lone dot, two dots, and a real name ending in a
        // dot. The first two would otherwise mean the parent folder itself or the one above it.
        const QString dots = QStringLiteral("文件夹名称不能只由句点组成，也不能以句点或空格结尾");
        QTest::newRow("slash") << "客户/A" << QStringLiteral("文件夹名称不能包含这些字符：<>:\"/\\|?*");
        QTest::newRow("star") << "A*" << QStringLiteral("文件夹名称不能包含这些字符：<>:\"/\\|?*");
        QTest::newRow("one dot") << "." << dots;
        QTest::newRow("two dots") << ".." << dots;
        QTest::newRow("trailing dot") << "客户." << dots;
    }
    void the_creation_dialog_refuses_unusable_names() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        open(text_files(1));
        // The contents of the parent are recorded so that the last check can show that nothing was
        // created, under the given name or another one.
        const QStringList before = QDir(parent_dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        prompts::Recorder prompts;
        prompts.responder = [&](const prompts::Request& request) {
            // The refusal is a second prompt without a dialog, so it must be answered before the
            // code below looks for the combo box.
            if (request.kind != prompts::Kind::Dialog) return prompts::Answer{};
            auto* combo = request.dialog->findChild<QComboBox*>();
            combo->addItem(parent_dir(), parent_dir());
            combo->setCurrentIndex(combo->count() - 1);
            request.dialog->findChild<QLineEdit*>()->setText(name);
            return dialog_result(QDialog::Accepted);
        };
        window().basket_pane().export_button()->click();
        // Exactly two prompts: the dialog and then the refusal. A dialog reopened after the
        // refusal would add a third title.
        QCOMPARE(prompts.titles(), (QStringList{"新建投篮文件夹", "名称不可用"}));  // not shown again
        QCOMPARE(prompts.requests.last().text, message);
        QVERIFY(window().basket_folders().isEmpty());
        QCOMPARE(QDir(parent_dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    void a_folder_that_cannot_be_made() {
        open(text_files(1));
        // An ordinary file is used as the parent, because creating a directory below a file fails
        // for every user. A folder without write permission would not stop a run as root.
        test::write_file(in_folder(parent_dir(), QStringLiteral("not a folder")), "x");
        prompts::Recorder prompts;
        prompts.responder = [&](const prompts::Request& request) {
            if (request.kind != prompts::Kind::Dialog) return prompts::Answer{};
            auto* combo = request.dialog->findChild<QComboBox*>();
            const QString parent = in_folder(parent_dir(), QStringLiteral("not a folder"));
            combo->addItem(parent, parent);
            combo->setCurrentIndex(combo->count() - 1);
            // No name is typed, so the valid proposed name is used and the failure comes from the
            // disk and not from the name check.
            return dialog_result(QDialog::Accepted);
        };
        window().basket_pane().export_button()->click();
        // The creation dialog itself is the first request, hence last(). The reason comes from the
        // attempt to create the folder, so the next line checks only that some text is given.
        QCOMPARE(prompts.titles().last(), QStringLiteral("创建失败"));
        QVERIFY(!prompts.requests.last().text.isEmpty());
        QVERIFY(window().basket_folders().isEmpty());
    }

    // Drops: the highlight of the folder under the pointer, the flash of the folder that received
    // copies, what is copied and what is skipped.
    void dropping_files_on_folders() {
        open(text_files(1));
        // A is created first and is therefore the default target, while B is an ordinary folder.
        // The test needs both kinds, since they return to different card names after a highlight.
        const QString a = create_folder(QStringLiteral("A"));
        const QString b = create_folder(QStringLiteral("B"));
        const QString report = outside_file(QStringLiteral("一/报告.docx"), "report one");
        const QString other_report = outside_file(QStringLiteral("二/报告.docx"), "report two");
        const QString sheet = outside_file(QStringLiteral("预算.xlsx"), "sheet");
        const QString exe = outside_file(QStringLiteral("setup.exe"), "MZ");
        const QDateTime modified = QDateTime::fromString(QStringLiteral("2020-02-02T10:20:30.500"), Qt::ISODateWithMs);
        {
            // setFileTime() needs an open file. ReadWrite keeps the contents, where WriteOnly
            // alone would truncate them. The block closes the file before it is dropped.
            QFile file(report);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }

        // The card under the pointer lights up; moving within it rebuilds nothing.
        const QPoint on_b = position_of(folder_item(b));
        QVERIFY(drag(QEvent::DragEnter, on_b, {report}));
        QVERIFY(tree()->property("dropActive").toBool());
        QCOMPARE(card(b)->objectName(), QStringLiteral("basketFolderHot"));
        QCOMPARE(card_subtitle(b), QStringLiteral("松开鼠标投到这里"));
        QVERIFY(folder_item(b)->text(0).endsWith(QStringLiteral("\n松开鼠标投到这里")));
        QCOMPARE(card(a)->objectName(), QStringLiteral("basketFolderActive"));
        // The address of the card is kept to detect a rebuild: moving within the card must leave
        // the same frame in place, and a rebuilt one would be a different object.
        QFrame* const hot = card(b);
        QVERIFY(drag(QEvent::DragMove, on_b + QPoint(3, 2), {report}));
        QCOMPARE(card(b), hot);
        // Moving to the other card changes both: A lights up and B falls back to its plain state
        // in the same step.
        QVERIFY(drag(QEvent::DragMove, position_of(folder_item(a)), {report}));
        QCOMPARE(card(a)->objectName(), QStringLiteral("basketFolderHot"));
        QCOMPARE(card(b)->objectName(), QStringLiteral("basketFolder"));
        // After the leave A must show the default target again, so the highlight hides that state
        // for a while and does not replace it.
        QVERIFY(drag(QEvent::DragLeave, {}, {}));
        QVERIFY(!tree()->property("dropActive").toBool());
        QCOMPARE(card(a)->objectName(), QStringLiteral("basketFolderActive"));

        // Three files (and one the basket does not take) on A: copied with their contents and
        // time; the card flashes for a moment, then shows the default target again.
        drop_on(a, {report, other_report, sheet, exe});
        QCOMPARE(QFileInfo::exists(in_folder(a, QStringLiteral("setup.exe"))), false);
        const QString report_copy = in_folder(a, QStringLiteral("报告.docx"));
        // Both sources are called 报告.docx. The first keeps its name in A and the second gets _1,
        // in the order in which they were dropped.
        const QString other_copy = in_folder(a, QStringLiteral("报告_1.docx"));
        QCOMPARE(read_bytes(report_copy), QByteArray("report one"));
        QCOMPARE(read_bytes(other_copy), QByteArray("report two"));
        // The time includes half a second, so a copy that kept whole seconds would fail here.
        QCOMPARE(QFileInfo(report_copy).fileTime(QFileDevice::FileModificationTime), modified);
        QCOMPARE(window().basket_paths(), (QStringList{report_copy, other_copy, in_folder(a, QStringLiteral("预算.xlsx"))}));
        QCOMPARE(window().basket_source_by_target().value(other_copy), other_report);
        // setup.exe was dropped too, yet the message mentions three files and no skipped one.
        // Compare the later drop with a duplicate, which does report a skip.
        QCOMPARE(status(), QStringLiteral("已复制投篮 3 个文件到：%1").arg(a));
        QVERIFY(!tree()->property("dropActive").toBool());
        // Checked straight after the drop, because the flash ends by itself once events are
        // processed; the wait further down relies on that.
        QCOMPARE(card(a)->objectName(), QStringLiteral("basketFolderShot"));
        QCOMPARE(card_subtitle(a), QStringLiteral("已入框 +3"));
        QVERIFY(folder_item(a)->isExpanded());
        // The item's text has two lines, the name of the copy and the name of the source. They
        // differ here because the copy was renamed.
        QCOMPARE(copy_item(other_copy)->text(0), QStringLiteral("报告_1.docx\n原文件：报告.docx"));
        QCOMPARE(copy_item(other_copy)->toolTip(0),
                 QStringLiteral("投篮文件：%1\n原文件：%2").arg(other_copy, other_report));
        // The data roles of an item: Qt::UserRole holds its own path, + 1 the source of a copy,
        // and + 2 whether it is a "file" or a "folder".
        QCOMPARE(copy_item(other_copy)->data(0, Qt::UserRole + 1).toString(), other_report);
        QCOMPARE(copy_item(other_copy)->data(0, Qt::UserRole + 2).toString(), QStringLiteral("file"));
        QCOMPARE(folder_item(a)->data(0, Qt::UserRole + 2).toString(), QStringLiteral("folder"));
        // Processes events until the flash is over, for at most two seconds. The subtitle below
        // would otherwise still read as the flash text.
        QTRY_COMPARE_WITH_TIMEOUT(card(a)->objectName(), QStringLiteral("basketFolderActive"), 2000);
        QCOMPARE(card_subtitle(a), QStringLiteral("默认目标 · 已投篮 3 项"));
        model_holds();

        // The same file again: nothing copied. Dropped on one of A's copies, it goes to A.
        QVERIFY(drag(QEvent::DragEnter, position_of(copy_item(report_copy)), {report}));
        // The pointer is over a copy, but the card of its folder lights up: a copy stands for the
        // folder that holds it.
        QCOMPARE(card(a)->objectName(), QStringLiteral("basketFolderHot"));
        QVERIFY(drag(QEvent::Drop, position_of(copy_item(report_copy)), {report}));
        QCOMPARE(status(), QStringLiteral("这些文件已在投篮中，或不是软件支持的资料格式"));
        QCOMPARE(QDir(a).entryList(QDir::Files).size(), 3);

        // Four files of which one is there already.
        const QStringList more = {outside_file(QStringLiteral("c1.csv"), "1"), outside_file(QStringLiteral("c2.csv"), "2"),
                                  outside_file(QStringLiteral("c3.csv"), "3")};
        drop_on(a, QStringList{report} + more);
        // Four paths were dropped and the report is already in A, so 4 - 1 = 3 are copied and 1 is
        // skipped. A skip changes the message to the form with both counts and without the folder.
        QCOMPARE(status(), QStringLiteral("已复制投篮 3 个文件，跳过 1 个重复或不可用文件"));
        QCOMPARE(card_subtitle(a), QStringLiteral("已入框 +3"));
        for (const QString& path : more) QVERIFY(window().basket_model().contains_source(a, path));

        // The same file on the other folder is copied there too.
        drop_on(b, {report});
        QCOMPARE(status(), QStringLiteral("已复制投篮 1 个文件到：%1").arg(b));
        // Duplicates are judged per folder, so the report already in A is no duplicate in B, and
        // its name is free there.
        QCOMPARE(read_bytes(in_folder(b, QStringLiteral("报告.docx"))), QByteArray("report one"));
        QCOMPARE(window().basket_folder_file_counts().value(b), 1);
        // The total counts copies and not sources: 3 and then 3 more in A, and 1 in B, make 7,
        // although the report is among them twice.
        QCOMPARE(window().basket_pane().summary_label()->text(), QStringLiteral("已建立 2 个文件夹 / 已投篮 7 项"));
        model_holds();

        // Between the cards: nothing is copied.
        const QRect last = tree()->visualItemRect(folder_item(b));
        const QPoint below(last.center().x(), last.bottom() + 30);
        // B has a copy of its own by now, whose row may lie at this point. The check runs only
        // where the tree is really empty, so on some layouts it is left out.
        if (!tree()->itemAt(below)) {
            QVERIFY(drag(QEvent::Drop, below, {sheet}));
            QCOMPARE(status(), QStringLiteral("请把文件拖到篮筐里的某个文件夹上再松开"));
        }

        // A folder gone from disk cannot take a drop or light up, and says it is gone.
        QVERIFY(QDir(b).removeRecursively());
        // The folder was deleted behind the basket's back; the view is rebuilt here so that the
        // texts below show its new state.
        window()._update_basket_view();
        QVERIFY(folder_item(b)->text(0).endsWith(QStringLiteral("（文件夹不存在）")));
        QVERIFY(card_subtitle(b).endsWith(QStringLiteral("（文件夹不存在）")));
        // Entering is accepted even over a folder that is gone, and so is the drop. The refusal
        // shows in the missing highlight and in the status text, not in the event.
        QVERIFY(drag(QEvent::DragEnter, position_of(folder_item(b)), {sheet}));
        QVERIFY(card(b)->objectName() != QStringLiteral("basketFolderHot"));
        QVERIFY(drag(QEvent::Drop, position_of(folder_item(b)), {sheet}));
        QCOMPARE(status(), QStringLiteral("请把文件拖到篮筐里的某个文件夹上再松开"));
    }

    // Result rows selected and a folder clicked: they are copied into it; a second click copies
    // nothing; without rows the click only makes the folder the default target.
    void clicking_a_folder() {
        open(text_files(3));
        const QString a = create_folder(QStringLiteral("A"));
        const QString b = create_folder(QStringLiteral("B"));
        f->select_names({QStringLiteral("f1.txt"), QStringLiteral("f2.txt")});
        // The rows selected in the result table are what gets copied; the click on the card only
        // names the folder. It also moves the default target from A to B.
        click(folder_item(b));
        QCOMPARE(window()._basket_files_for_folder(b),
                 (QStringList{in_folder(b, QStringLiteral("f1.txt")), in_folder(b, QStringLiteral("f2.txt"))}));
        QCOMPARE(status(), QStringLiteral("已复制投篮 2 个文件到：%1").arg(b));
        QCOMPARE(window().active_basket_folder(), b);
        QCOMPARE(card(b)->objectName(), QStringLiteral("basketFolderShot"));
        QCOMPARE(read_bytes(f->file(QStringLiteral("f1.txt"))), QByteArray("file 1"));  // the source is only read
        // The result rows are still selected after the first click, so the same two files are
        // offered again and both turn out to be duplicates.
        click(folder_item(b));
        QCOMPARE(status(), QStringLiteral("这些文件已在投篮中，或不是软件支持的资料格式"));
        QCOMPARE(QDir(b).entryList(QDir::Files).size(), 2);

        // A click on a copy does nothing.
        window()._set_status(QStringLiteral("就绪"));
        // The status was set to a neutral text just before, so finding it unchanged shows that the
        // click started nothing.
        click(copy_item(in_folder(b, QStringLiteral("f1.txt"))));
        QCOMPARE(status(), QStringLiteral("就绪"));

        // With the rows unselected the same click takes the other path: it makes A the default
        // target, expands it and copies nothing.
        window()._clear_result_selection();
        click(folder_item(a));
        QCOMPARE(status(), QStringLiteral("默认投篮文件夹已选择：%1").arg(a));
        QCOMPARE(window().active_basket_folder(), a);
        QVERIFY(window().basket_expanded_folders().contains(a));
        // B may still be flashing from the first click, so the test waits until it shows as an
        // ordinary folder.
        QTRY_COMPARE_WITH_TIMEOUT(card(b)->objectName(), QStringLiteral("basketFolder"), 2000);
        QCOMPARE(card(a)->objectName(), QStringLiteral("basketFolderActive"));
        QCOMPARE(QDir(a).entryList(QDir::Files).size(), 0);
        model_holds();
    }

    // The table menu's entry sends its target rows to the default target, to the only folder, or
    // asks which folder.
    void the_table_menu_entry() {
        open(text_files(4));
        f->select_names({QStringLiteral("f1.txt"), QStringLiteral("f2.txt"), QStringLiteral("f3.txt")});
        // There is no folder at all yet, so the call ends with a hint in the status line and
        // raises no prompt.
        window()._add_selected_results_to_basket();
        QCOMPARE(status(), QStringLiteral("请先点击“新建文件夹”，创建投篮文件夹"));

        const QString a = create_folder(QStringLiteral("A"));
        const QString b = create_folder(QStringLiteral("B"));
        f->select_names({QStringLiteral("f1.txt"), QStringLiteral("f2.txt"), QStringLiteral("f3.txt")});
        QWidget* table = window().table->viewport();
        const QPoint row = f->row_position(f->row_of(QStringLiteral("f2.txt")));
        // f2.txt is one of the three selected rows, so the right press keeps the selection and the
        // entry counts 3. The press goes before the menu event and the release after the menu has
        // closed, as with a real mouse.
        QTest::mousePress(table, Qt::RightButton, {}, row);
        {
            // The label includes the count, so the probe finds the entry only if the menu targets
            // exactly three rows.
            test::MenuProbe menu(QStringLiteral("投篮到篮筐（3）"));
            QContextMenuEvent event(QContextMenuEvent::Mouse, row, table->mapToGlobal(row));
            QCoreApplication::sendEvent(table, &event);
            QVERIFY(menu.shown);
        }
        QTest::mouseRelease(table, Qt::RightButton, {}, row);
        QCOMPARE(QDir(a).entryList(QDir::Files).size(), 3);  // the default target
        QCOMPARE(status(), QStringLiteral("已复制投篮 3 个文件到：%1").arg(a));

        // Without a default target the user chooses among the folders.
        select_in_basket({a});
        prompts::Recorder prompts;
        prompts.responder = [&](const prompts::Request& request) {
            if (request.kind == prompts::Kind::Dialog) return click_button(request, QStringLiteral("仅移出篮筐"));
            return prompts::Answer{};
        };
        window().basket_pane().remove_button()->click();
        // Removing the default target leaves none: B is still in the basket but is not promoted in
        // its place.
        QVERIFY(window().active_basket_folder().isEmpty());
        const QString c = create_folder(QStringLiteral("C"));  // becomes the default target
        QCOMPARE(window().active_basket_folder(), c);
        // rmdir() succeeds only on an empty folder, which C still is. C stays in the basket as the
        // default target, but without its folder the program has to ask.
        QVERIFY(QDir().rmdir(c));  // a default target gone from disk is not used
        prompts.clear();
        prompts::Answer choice;
        choice.accepted = true;
        // The answer has to equal one of the offered items character for character: the folder's
        // name followed by its native path in full-width brackets.
        choice.text = QStringLiteral("B（%1）").arg(QDir::toNativeSeparators(b));
        // The responder from the removal step is taken out, and a single queued answer serves the
        // question that follows.
        prompts.responder = {};
        prompts.answers = {choice};
        f->select_names({QStringLiteral("f4.txt")});
        window()._add_selected_results_to_basket();
        QCOMPARE(prompts.requests.size(), 1);
        const prompts::Request& asked = prompts.requests.first();
        QCOMPARE(asked.kind, prompts::Kind::Item);
        QCOMPARE(asked.title, QStringLiteral("选择投篮文件夹"));
        QCOMPARE(asked.text, QStringLiteral("投篮到："));
        // C is offered as well, although its folder is gone from disk; the list follows the
        // basket's order.
        QCOMPARE(asked.items, (QStringList{QStringLiteral("B（%1）").arg(QDir::toNativeSeparators(b)),
                                           QStringLiteral("C（%1）").arg(QDir::toNativeSeparators(c))}));
        QCOMPARE(asked.value, asked.items.first());
        QCOMPARE(QDir(b).entryList(QDir::Files), QStringList{QStringLiteral("f4.txt")});

        // Cancelled: nothing happens.
        prompts.clear();
        // No answer is queued for the next question, so it counts as cancelled. The neutral status
        // shows that the cancel leaves no message.
        window()._set_status(QStringLiteral("就绪"));
        f->select_names({QStringLiteral("f3.txt")});
        window()._add_selected_results_to_basket();
        QCOMPARE(prompts.requests.size(), 1);
        QCOMPARE(status(), QStringLiteral("就绪"));
        QCOMPARE(QDir(b).entryList(QDir::Files).size(), 1);

        window()._clear_result_selection();
        window()._add_selected_results_to_basket();
        QCOMPARE(status(), QStringLiteral("请先在结果框中选择文件"));
        model_holds();
    }

    // Seven copies that fail: one warning with five of them and the count; nothing listed.
    void seven_failed_copies() {
        open(text_files(7));
        const QString a = create_folder(QStringLiteral("A"));
        // The folder is deleted while the basket still lists it, so each of the seven copies fails
        // in the same way.
        QVERIFY(QDir().rmdir(a));
        f->select_rows({0, 1, 2, 3, 4, 5, 6});
        prompts::Recorder prompts;
        window()._set_status(QStringLiteral("就绪"));
        click(folder_item(a));
        QCOMPARE(prompts.titles(), QStringList{QStringLiteral("部分文件复制失败")});
        const QStringList lines = prompts.requests.first().text.split(QLatin1Char('\n'));
        // Five failures and the closing line make six lines for seven failures.
        QCOMPARE(lines.size(), 6);
        // A line is the file's name, a full-width colon and the reason. The reason depends on the
        // system, so only the first part is looked for.
        for (int i = 0; i < 5; ++i) QVERIFY2(lines.at(i).contains(QStringLiteral(".txt：")), qPrintable(lines.at(i)));
        // The count is the total of 7, not the 2 failures that are left out.
        QCOMPARE(lines.last(), QStringLiteral("……等 7 个失败"));
        QCOMPARE(status(), QStringLiteral("就绪"));  // nothing added, nothing skipped
        QVERIFY(window().basket_paths().isEmpty());
        // A failed copy must not bring the missing folder back.
        QVERIFY(!QFileInfo::exists(a));
        model_holds();
    }

    // Removing copies deletes the copies only; the sources stay, and a source can be sent again
    // under its own name.
    void removing_copies() {
        open(text_files(3));
        const QString a = create_folder(QStringLiteral("A"));
        f->select_rows({0, 1, 2});
        click(folder_item(a));
        const QString one = in_folder(a, QStringLiteral("f1.txt"));
        const QString two = in_folder(a, QStringLiteral("f2.txt"));
        const QString three = in_folder(a, QStringLiteral("f3.txt"));

        prompts::Recorder prompts;
        select_in_basket({one});
        QVERIFY(window().basket_pane().remove_button()->isEnabled());
        // The recorder has no answer queued, so this click ends as a cancel and the copy must
        // still be on disk.
        window().basket_pane().remove_button()->click();  // cancelled
        QCOMPARE(prompts.requests.size(), 1);
        QCOMPARE(prompts.requests.first().title, QStringLiteral("删除误投文件"));
        QCOMPARE(prompts.requests.first().text,
                 QStringLiteral("将要从投篮文件夹删除这个文件\nf1.txt\n\n只删除投篮文件夹里的复制件，不删除原始资料。"));
        QVERIFY(QFileInfo::exists(one));

        prompts.clear();
        // The selection survived the cancel, so a queued acceptance and a second click are enough.
        prompts.answers = {dialog_result(QDialog::Accepted)};
        window().basket_pane().remove_button()->click();
        QVERIFY(!QFileInfo::exists(one));
        QCOMPARE(read_bytes(f->file(QStringLiteral("f1.txt"))), QByteArray("file 1"));
        QCOMPARE(f->shown_names().size(), 3);  // the catalogue is unchanged
        QCOMPARE(window().basket_folder_file_counts().value(a), 2);
        QCOMPARE(status(), QStringLiteral("已从投篮文件夹删除 1 个误投文件，原始资料未删除"));
        // The copying before may still be flashing on the card, so the subtitle with the new count
        // can appear a little later.
        QTRY_COMPARE_WITH_TIMEOUT(card_subtitle(a), QStringLiteral("默认目标 · 已投篮 2 项"), 2000);
        model_holds();

        // A copy deleted by hand counts as removed too.
        QVERIFY(QFile::remove(two));
        // f2.txt is gone from disk, but the view has not been told, so its item can still be
        // selected.
        select_in_basket({two, three});
        prompts.clear();
        prompts.answers = {dialog_result(QDialog::Accepted)};
        window().basket_pane().remove_button()->click();
        QVERIFY(prompts.requests.first().text.startsWith(QStringLiteral("将要从投篮文件夹删除 2 个文件\nf2.txt\nf3.txt")));
        // Two are reported although only f3.txt was left to delete: what counts is that the copy
        // is gone from disk and from the basket.
        QCOMPARE(status(), QStringLiteral("已从投篮文件夹删除 2 个误投文件，原始资料未删除"));
        QVERIFY(window().basket_paths().isEmpty());

        // Sent again: under its own name, no number needed.
        f->select_names({QStringLiteral("f1.txt")});
        click(folder_item(a));
        // The name f1.txt is free again on disk and in the model. Had either kept the old copy,
        // the new one would be numbered or taken for a duplicate.
        QCOMPARE(window().basket_paths(), QStringList{one});
        model_holds();
    }

    // The three-way dialog: cancel (or Esc) changes nothing, "仅移出篮筐" leaves the disk alone,
    // "同时删除磁盘文件夹" deletes the folder with everything in it but nothing outside it.
    void removing_folders() {
        open(text_files(2));
        const QString a = create_folder(QStringLiteral("A"));
        const QString b = create_folder(QStringLiteral("B"));
        f->select_rows({0, 1});
        click(folder_item(a));
        // The same two rows go to both folders. B is clicked last and becomes the default target,
        // which the checks after the removals depend on.
        click(folder_item(b));
        const QString mine = in_folder(b, QStringLiteral("我自己放的.txt"));
        // A file the basket knows nothing about, placed in B to show that deleting the folder
        // takes its whole contents and not just the listed copies.
        test::write_file(mine, "mine");
        const QString outside = f->catalogue.path(QStringLiteral("外面"));
        test::write_file(outside + QStringLiteral("/留着.txt"), "keep");
#ifndef Q_OS_WIN
        // A link inside B to a folder outside it: deletion must remove the link and not follow it.
        // Left out on Windows, where QFile::link() makes a shortcut file instead of a symbolic
        // link.
        QVERIFY(QFile::link(outside, in_folder(b, QStringLiteral("外面的链接"))));
#endif

        prompts::Recorder prompts;
        prompts.responder = [&](const prompts::Request& request) {
            // The key goes to the real dialog and its result is read back, so this covers how the
            // dialog itself treats Esc.
            QTest::keyClick(request.dialog, Qt::Key_Escape);
            return dialog_result(request.dialog->result());
        };
        select_in_basket({a});
        QTest::qWait(700);  // the flash is over
        window().basket_pane().remove_button()->click();
        QCOMPARE(prompts.requests.size(), 1);
        QCOMPARE(prompts.requests.first().title, QStringLiteral("移除投篮文件夹"));
        QCOMPARE(prompts.requests.first().text, QStringLiteral("将要移除 1 个投篮文件夹"));
        QCOMPARE(window().basket_folders(), (QStringList{a, b}));

        // Its looks and answers.
        prompts.clear();
        QStringList buttons, texts;
        QString object_name, danger;
        int minimum_width = 0;
        prompts.responder = [&](const prompts::Request& request) {
            QDialog* dialog = request.dialog;
            object_name = dialog->objectName();
            minimum_width = dialog->minimumWidth();
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                buttons.append(button->text());
                // Picks out the button styled as dangerous, which has to be the one that deletes
                // from disk.
                if (button->objectName() == QStringLiteral("dangerButton")) danger = button->text();
            }
            for (QLabel* label : dialog->findChildren<QLabel*>()) texts.append(label->text());
            return click_button(request, QStringLiteral("取消"));
        };
        // A is still selected after Esc, so the button opens the dialog again without a new
        // selection.
        window().basket_pane().remove_button()->click();
        QCOMPARE(window().basket_folders(), (QStringList{a, b}));
        QCOMPARE(object_name, QStringLiteral("confirmDialog"));
        QCOMPARE(minimum_width, 560);
        QCOMPARE(buttons, (QStringList{"取消", "仅移出篮筐", "同时删除磁盘文件夹"}));
        QCOMPARE(danger, QStringLiteral("同时删除磁盘文件夹"));
        QVERIFY(texts.contains(QStringLiteral("A\n\n请选择处理方式：\n仅移出篮筐：不删除磁盘里的文件夹和已投篮文件。\n"
                                              "同时删除磁盘文件夹：会删除这些文件夹及其中内容。")));

        // Taken out of the basket only: the folder and its copies stay on disk.
        prompts.responder = [](const prompts::Request& request) { return click_button(request, QStringLiteral("仅移出篮筐")); };
        window().basket_pane().remove_button()->click();
        QCOMPARE(window().basket_folders(), QStringList{b});
        // The two copies in A are still on disk, while the basket below counts only the two in B.
        QCOMPARE(QDir(a).entryList(QDir::Files).size(), 2);
        QCOMPARE(status(), QStringLiteral("已从投篮移除 1 个文件夹，磁盘文件夹仍保留"));
        QCOMPARE(window().active_basket_folder(), b);  // the last folder clicked
        QCOMPARE(window().basket_paths().size(), 2);
        model_holds();
        // The basket no longer lists A, yet the new folder gets a number: free names are judged by
        // what is on disk.
        QCOMPARE(create_folder(QStringLiteral("A")), a + QStringLiteral("_1"));  // the old one is still there

        // Deleted with the disk folder: its copies, what the user put there and the link go; what
        // the link pointed to stays.
        select_in_basket({b});
        prompts.responder = [](const prompts::Request& request) {
            return click_button(request, QStringLiteral("同时删除磁盘文件夹"));
        };
        window().basket_pane().remove_button()->click();
        // exists() follows links and is also false for a dangling one, so the second test makes
        // sure that no link is left under that name.
        QVERIFY(!QFileInfo::exists(b) && !QFileInfo(b).isSymLink());
        QCOMPARE(read_bytes(outside + QStringLiteral("/留着.txt")), QByteArray("keep"));
        QCOMPARE(read_bytes(f->file(QStringLiteral("f1.txt"))), QByteArray("file 1"));
        QCOMPARE(status(), QStringLiteral("已从投篮移除 1 个文件夹，并尝试删除磁盘文件夹"));
        // One folder remains, but it does not become the default target by itself, so its card has
        // the plain name.
        QCOMPARE(window().basket_folders(), QStringList{a + QStringLiteral("_1")});
        QVERIFY(window().basket_paths().isEmpty());
        QVERIFY(window().active_basket_folder().isEmpty());  // b was the default target
        QCOMPARE(card(a + QStringLiteral("_1"))->objectName(), QStringLiteral("basketFolder"));
        model_holds();
    }

    // Copies and a folder selected: first the copies' confirmation, then the folder dialog, each
    // on its own.
    void removing_copies_and_a_folder_together() {
        open(text_files(2));
        const QString a = create_folder(QStringLiteral("A"));
        const QString b = create_folder(QStringLiteral("B"));
        f->select_rows({0, 1});
        click(folder_item(a));
        select_in_basket({in_folder(a, QStringLiteral("f1.txt")), in_folder(a, QStringLiteral("f2.txt")), b});
        // With nothing queued both questions get the default answer, a refusal. The second one is
        // still asked, so refusing the copies does not cut short the removal of the folder.
        prompts::Recorder prompts;  // both rejected
        window().basket_pane().remove_button()->click();
        QCOMPARE(prompts.titles(), (QStringList{"删除误投文件", "移除投篮文件夹"}));
        QVERIFY(prompts.requests.first().text.startsWith(QStringLiteral("将要从投篮文件夹删除 2 个文件")));
        QCOMPARE(window().basket_paths().size(), 2);
        QCOMPARE(window().basket_folders().size(), 2);
    }

    void clearing_the_basket() {
        open(text_files(3));
        const QString a = create_folder(QStringLiteral("A"));
        const QString b = create_folder(QStringLiteral("B"));
        f->select_rows({0, 1, 2});
        click(folder_item(a));
        // This selection replaces the first one, so B gets two files and the basket holds 3 + 2 =
        // 5, the number in the question.
        f->select_rows({0, 1});
        click(folder_item(b));
        prompts::Recorder prompts;
        window().basket_pane().clear_button()->click();  // cancelled
        QCOMPARE(prompts.requests.first().title, QStringLiteral("清空投篮"));
        QCOMPARE(prompts.requests.first().text,
                 QStringLiteral("将要清空当前投篮清单\n当前共有 2 个投篮文件夹、5 个已投文件。\n\n清空后，软件里的投篮列表会变为空；"
                                "磁盘上的投篮文件夹和已复制文件不会被删除。"));
        QCOMPARE(window().basket_folders().size(), 2);
        // The earlier request stays in the recorder; only the answer for the coming click is new.
        prompts.answers = {dialog_result(QDialog::Accepted)};
        window().basket_pane().clear_button()->click();
        QCOMPARE(status(), QStringLiteral("已清空投篮清单，真实文件夹和已复制文件不会被删除"));
        QCOMPARE(window().basket_pane().summary_label()->text(), test::EMPTY_BASKET_SUMMARY);
        QCOMPARE(tree()->topLevelItemCount(), 0);
        QVERIFY(window().active_basket_folder().isEmpty());
        // The copies are counted on disk, because the basket has forgotten them: clearing empties
        // the list and leaves both folders as they were.
        QCOMPARE(QDir(a).entryList(QDir::Files).size(), 3);
        QCOMPARE(QDir(b).entryList(QDir::Files).size(), 2);
        QVERIFY(!window().basket_pane().clear_button()->isEnabled());
        model_holds();
        // Creation works from the cleared state, and C becomes the default target as the first
        // folder in an empty basket does.
        QCOMPARE(create_folder(QStringLiteral("C")), in_folder(parent_dir(), QStringLiteral("C")));
        QCOMPARE(window().active_basket_folder(), in_folder(parent_dir(), QStringLiteral("C")));
    }

    // The basket's menu: a right click outside the selection selects that item alone; copy paths,
    // open the folder (of the first copy), remove.
    void the_basket_menu() {
        open(text_files(2));
        const QString a = create_folder(QStringLiteral("A"));
        const QString b = create_folder(QStringLiteral("B"));
        f->select_rows({0, 1});
        click(folder_item(a));
        const QString copy = in_folder(a, QStringLiteral("f2.txt"));
        select_in_basket({b});
        {
            test::MenuProbe menu;
            context_menu_at(position_of(copy_item(copy)));
            QVERIFY(menu.shown);
            // The entry at position 5 changes with the selection: with copies it speaks of
            // deleting files and gives their number, with folders of removing folders, and with
            // both it reads just "移除选中".
            QCOMPARE(menu.labels, (QStringList{"新建/更换投篮文件夹", "", "复制路径", "打开所在目录", "",
                                               "从投篮文件夹删除选中文件（1）", "清空投篮"}));
            QCOMPARE(menu.enabled, (QList<bool>{true, true, true, true, true, true, true}));
        }
        // B was selected before the right click and is not any more, so the entries act on the
        // copy under the pointer.
        QCOMPARE(window()._selected_basket_paths(), QStringList{copy});

        // A right click on a selected item keeps the whole selection.
        select_in_basket({a, b});
        {
            test::MenuProbe menu(QStringLiteral("复制路径"));
            // The click is on B, which is part of the selection, so both folders stay selected and
            // the count in the menu is 2.
            context_menu_at(position_of(folder_item(b)));
            QCOMPARE(menu.labels.at(5), QStringLiteral("移除选中文件夹（2）"));
        }
        // One native path per line, in the order of the folders in the basket.
        QCOMPARE(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(a) + QLatin1Char('\n') + QDir::toNativeSeparators(b));
        QCOMPARE(status(), QStringLiteral("已复制投篮中的 2 个路径"));

        // Open the folder: with a copy and a folder selected, the copy's folder.
        select_in_basket({b, copy});
        {
            test::MenuProbe menu(QStringLiteral("打开所在目录"));
            context_menu_at(position_of(copy_item(copy)));
            QCOMPARE(menu.labels.at(5), QStringLiteral("移除选中"));
        }
        // B comes first in the selection, but the folder of the copy is opened: a selected copy
        // takes precedence over a selected folder.
        QCOMPARE(shell->opened, QStringList{a});
        QCOMPARE(status(), QStringLiteral("已打开目录：%1").arg(a));
        shell->failure = QStringLiteral("没有可用的文件管理器");
        window()._open_selected_basket_directory();
        QCOMPARE(status(), QStringLiteral("打开失败：没有可用的文件管理器"));
        // Back to success, so that the warning below is due to the missing folder and not to the
        // shell.
        shell->failure.reset();
        prompts::Recorder prompts;
        // B received no files, so rmdir() can delete it. The basket still lists it and it can be
        // selected.
        QVERIFY(QDir().rmdir(b));
        select_in_basket({b});
        window()._open_selected_basket_directory();
        // A missing folder is reported by a prompt with its path, whereas a failing shell is
        // reported in the status line.
        QCOMPARE(prompts.titles(), QStringList{QStringLiteral("目录不存在")});
        QCOMPARE(prompts.requests.first().text, b);
    }

    void double_clicking_a_copy() {
        open(text_files(1));
        const QString a = create_folder(QStringLiteral("A"));
        f->select_rows({0});
        click(folder_item(a));
        const QString copy = in_folder(a, QStringLiteral("f1.txt"));
        double_click(copy_item(copy));
        // Exactly one opening is recorded, although the helper sends a whole click before the
        // double click: the single click on a copy opens nothing.
        QCOMPARE(shell->opened, QStringList{copy});
        QCOMPARE(status(), QStringLiteral("已打开投篮文件：f1.txt"));
        // Copies opened from the basket stay out of the list of recently opened files, which would
        // otherwise point to files in basket folders.
        QVERIFY(f->catalogue.app->recent_activity_service->list_recent_opened_files().isEmpty());

        shell->failure = QStringLiteral("没有为此类文件设置默认程序");
        // The slot is called directly with column 0, so no further mouse events are needed for the
        // failure cases.
        window()._open_basket_item_on_double_click(copy_item(copy), 0);
        QCOMPARE(status(), QStringLiteral("打开失败：没有为此类文件设置默认程序"));

        prompts::Recorder prompts;
        QVERIFY(QFile::remove(copy));
        // The shell is still set to fail, but the outcome is a prompt about the missing file: a
        // copy that is gone has its own message.
        window()._open_basket_item_on_double_click(copy_item(copy), 0);
        QCOMPARE(prompts.titles(), QStringList{QStringLiteral("文件不存在")});
        QCOMPARE(prompts.requests.first().text, copy);
    }

    // A selected copy and an expanded folder stay so when another folder receives files.
    void selection_and_expansion_survive_rebuilds() {
        open(text_files(2));
        const QString a = create_folder(QStringLiteral("A"));
        const QString b = create_folder(QStringLiteral("B"));
        f->select_rows({0});
        click(folder_item(a));
        const QString copy = in_folder(a, QStringLiteral("f1.txt"));
        // Expanding the item in the tree must reach the window's own set of expanded folders, from
        // which a rebuild restores the state.
        folder_item(b)->setExpanded(true);
        QVERIFY(window().basket_expanded_folders().contains(b));
        select_in_basket({copy});
        f->select_rows({1});
        // The files are passed in directly, because a click on B's card would change the selection
        // in the basket that this test follows.
        window()._add_paths_to_basket_folder({f->file(QStringLiteral("f2.txt"))}, b);
        // The item is looked up again by path: after the rebuild it may be a new object, and the
        // selection must have been carried over to it.
        QVERIFY(copy_item(copy)->isSelected());
        QVERIFY(folder_item(a)->isExpanded() && folder_item(b)->isExpanded());
        // The opposite direction: a folder closed by the user leaves the set and must not be
        // reopened by the rebuild below.
        folder_item(a)->setExpanded(false);
        QVERIFY(!window().basket_expanded_folders().contains(a));
        window()._update_basket_view();
        QVERIFY(!folder_item(a)->isExpanded());
        QVERIFY(window().basket_pane().remove_button()->isEnabled());
    }

    // With more folders than fit, a rebuild leaves the view where it was while the default
    // target is in view, and brings the default target back into view when it is not.
    void scrolling_with_many_folders() {
        open(text_files(1));
        QStringList folders;
        // Gives F0 to F11, so the index in the list equals the number in the name.
        for (int i = 0; i < 12; ++i) folders.append(create_folder(QStringLiteral("F%1").arg(i)));
        QScrollBar* bar = tree()->verticalScrollBar();
        // The range of the scroll bar is set when the layout is done, so the test waits for it.
        // Without a range there would be nothing to scroll and the checks below would be empty.
        QTRY_VERIFY(bar->maximum() > 0);
        // True only if the folder's row lies completely inside the viewport; a partly hidden one
        // counts as out of view.
        const auto in_view = [this](const QString& folder) {
            return tree()->viewport()->rect().contains(tree()->visualItemRect(folder_item(folder)));
        };
        window()._clear_result_selection();
        // F6 lies far enough down that the view has to scroll for it, and with no result rows
        // selected the click only makes it the default target.
        click(folder_item(folders.at(6)));
        QCOMPARE(window().active_basket_folder(), folders.at(6));
        // Lets pending layout and posted work finish before positions are read, here and after the
        // rebuilds below.
        QCoreApplication::processEvents();
        QVERIFY(in_view(folders.at(6)));
        const int kept = bar->value();
        // At position 0 a rebuild that jumped back to the top would go unnoticed.
        QVERIFY(kept > 0);
        window()._update_basket_view();
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), kept);

        bar->setValue(bar->maximum());
        // Makes sure that F6 has really left the view; if it were still visible, the next check
        // would pass without any scrolling.
        QVERIFY(!in_view(folders.at(6)));
        window()._update_basket_view();
        QCoreApplication::processEvents();
        QVERIFY(in_view(folders.at(6)));

        // A drop on a card far from the default target flashes it in view, and the default target
        // does not pull the view back.
        drop_on(folders.last(), {f->file(QStringLiteral("f1.txt"))});
        QCoreApplication::processEvents();
        // Part of the card is enough here, unlike in in_view(): the drop adds a row below the
        // card, and the exact scroll position is left open.
        QVERIFY(tree()->viewport()->rect().intersects(tree()->visualItemRect(folder_item(folders.last()))));
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The class is declared
// in a .cpp file with Q_OBJECT, so its generated .moc file has to be included after it.
QTEST_MAIN(TestWindowBasket)
#include "test_window_basket.moc"
