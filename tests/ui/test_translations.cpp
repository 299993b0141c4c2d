// Qt's own dialogs and standard buttons speak Chinese once start-up has installed Qt's translations:
// every kind of dialog the program asks Qt for (message boxes, input dialogs, file dialogs) and the
// text fields' context menu.

#include "app/ui/startup.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace veskar;

namespace {

// A text as it reads on screen, without its keyboard mnemonic and shortcut: "撤销(&U)\tCtrl+Z" reads
// "撤销".
QString shown(QString text) {
    // Static, so the pattern is built once and reused by later calls. It matches a bracketed
    // mnemonic as a whole, such as "(&U)".
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)"));
    text = text.section(QLatin1Char('\t'), 0, 0);
    // The bracketed form must go before the lone ampersands. The other way round, "撤销(&U)" would
    // become "撤销(U)", and the leftover U would count as English.
    text.remove(mnemonic);
    text.remove(QLatin1Char('&'));
    return text.trimmed();
}

// The limit of 0x80 does the sorting here, because isLetter() is true for Chinese characters as
// well. Digits and punctuation pass, so "100%" has no Latin letters while "OK" has.
bool has_latin_letters(const QString& text) {
    for (const QChar ch : text)
        if (ch.unicode() < 0x80 && ch.isLetter()) return true;
    return false;
}

// The visible button and label texts of a dialog that are still in English.
QStringList english_texts(const QWidget& dialog) {
    QStringList english;
    // isVisible() is false until the dialog itself is shown, so callers must call show() first;
    // otherwise the list comes back empty and the check proves nothing. The raw text is collected,
    // so a failure prints the label with its mnemonic.
    for (const QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->isVisible() && has_latin_letters(shown(button->text()))) english.append(button->text());
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->isVisible() && has_latin_letters(shown(label->text()))) english.append(label->text());
    return english;
}

}  // namespace

// The translations are installed once in initTestCase() and stay in force for the test functions
// after it. Qt Test skips those functions if initTestCase() fails, so a missing translation file
// shows as one clear failure instead of many untranslated texts.
class TestTranslations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        const QString loaded = ui::install_qt_translations();
        QVERIFY2(!loaded.isEmpty(), "qtbase_zh_CN.qm not found: scripts/deps.sh installs qt6-translations-l10n");
        QVERIFY2(loaded.endsWith(QStringLiteral("qtbase_zh_CN.qm")), qPrintable(loaded));
    }

    void message_boxes_data() {
        // The button sets travel as int and are cast back to StandardButtons in the test, so the
        // column needs no registered flag type.
        QTest::addColumn<int>("buttons");
        QTest::newRow("notice") << int(QMessageBox::Ok);
        QTest::newRow("confirmation") << int(QMessageBox::Ok | QMessageBox::Cancel);
        QTest::newRow("question") << int(QMessageBox::Yes | QMessageBox::No);
        QTest::newRow("question with cancel") << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QTest::newRow("unsaved changes") << int(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        QTest::newRow("retry") << int(QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Abort | QMessageBox::Close);
    }
    void message_boxes() {
        QFETCH(int, buttons);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("修改失败"), QStringLiteral("两次输入的新密码不一致。"),
                        QMessageBox::StandardButtons(buttons));
        box.show();
        // A box without buttons would pass the next comparison with nothing examined.
        QVERIFY(!box.buttons().isEmpty());
        QCOMPARE(english_texts(box), QStringList());
        // button() gives null for a standard button that the box does not have, so rows such as
        // "question" skip this check. The exact wording is compared because the test above it only
        // rules out Latin letters.
        if (QAbstractButton* ok = box.button(QMessageBox::Ok)) QCOMPARE(ok->text(), QStringLiteral("确定"));
        if (QAbstractButton* cancel = box.button(QMessageBox::Cancel)) QCOMPARE(cancel->text(), QStringLiteral("取消"));
    }

    void input_dialogs_data() {
        QTest::addColumn<bool>("choice");
        QTest::newRow("text") << false;
        QTest::newRow("item") << true;
    }
    void input_dialogs() {
        QFETCH(bool, choice);
        QInputDialog dialog;
        dialog.setWindowTitle(QStringLiteral("重命名"));
        dialog.setLabelText(QStringLiteral("新文件名"));
        if (choice) dialog.setComboBoxItems({QStringLiteral("篮子一"), QStringLiteral("篮子二")});
        dialog.show();
        QStringList texts;
        for (const QPushButton* button : dialog.findChildren<QPushButton*>()) texts.append(button->text());
        // The order of the buttons depends on the platform's dialog layout, so the texts are
        // sorted before comparing. By code unit 取 (U+53D6) comes before 确 (U+786E), which gives
        // the expected order.
        texts.sort();
        QCOMPARE(texts, QStringList({QStringLiteral("取消"), QStringLiteral("确定")}));
    }

    void file_dialogs_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("accept");
        QTest::newRow("open files") << int(QFileDialog::ExistingFiles) << int(QFileDialog::AcceptOpen);
        QTest::newRow("save as") << int(QFileDialog::AnyFile) << int(QFileDialog::AcceptSave);
        QTest::newRow("choose a folder") << int(QFileDialog::Directory) << int(QFileDialog::AcceptOpen);
    }
    void file_dialogs() {
        QFETCH(int, mode);
        QFETCH(int, accept);
        // Qt's own dialog: the one used where the desktop offers none (and in this headless run).
        QFileDialog dialog(nullptr, QStringLiteral("另存为"), QDir::tempPath());
        // Set before show(), so that the dialog is built from Qt widgets. A native dialog has no
        // child buttons and labels for english_texts() to find.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::FileMode(mode));
        dialog.setAcceptMode(QFileDialog::AcceptMode(accept));
        // Qt honours ShowDirsOnly just in Directory mode, so the other rows leave it unset.
        if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.show();
        QCOMPARE(english_texts(dialog), QStringList());
    }

    void text_field_menu() {
        QLineEdit edit(QStringLiteral("季度报告"));
        // createStandardContextMenu() hands ownership to the caller, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList english;
        // The menu is not popped up, so there is no visibility to filter by as in english_texts():
        // the actions are read directly and separators, which carry no text of interest, are
        // passed over.
        for (const QAction* action : menu->actions())
            if (!action->isSeparator() && has_latin_letters(shown(action->text()))) english.append(action->text());
        // Joined into one string so that a failure names the untranslated entries.
        QCOMPARE(english.join(QLatin1Char('|')), QString());
    }
};

QTEST_MAIN(TestTranslations)
#include "test_translations.moc"
