#pragma once

// Every message box, input dialog, file dialog and custom modal dialog of the program is run
// through these functions. By default they run the real Qt dialogs; a test installs a handler that
// answers instead, so nothing blocks in a headless run and the test can see what was asked.

#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

namespace veskar::ui::prompts {

enum class Kind {
    Information,
    Warning,
    Critical,
    Question,
    Text,              // getText
    Item,              // getItem
    ExistingDirectory, // getExistingDirectory
    OpenFileNames,     // getOpenFileNames
    SaveFileName,      // getSaveFileName
    Dialog,            // a custom modal dialog run with exec()
    Progress,          // an application-modal dialog shown while the program works (show_progress)
};

// What the program asked. Fields that do not apply to a kind stay empty.
struct Request {
    Kind kind = Kind::Information;
    QPointer<QWidget> parent;
    QString title;  // box title, dialog caption or window title
    QString text;   // box text, input label, or the main text of a custom dialog
    QString value;  // initial text, preselected item, start folder or suggested file
    QStringList items;  // getItem entries, or the name filters of a file dialog
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QLineEdit::EchoMode echo_mode = QLineEdit::Normal;
    QPointer<QDialog> dialog;  // the custom dialog (Kind::Dialog), still open while the handler runs,
                               // or the progress dialog (Kind::Progress), shown already
};

// How the handler answers. For message boxes `button`; for input dialogs `accepted` and `text`; for
// file dialogs `paths` (empty means cancelled) and optionally `selected_filter`; for custom dialogs
// `result` (QDialog::Accepted or Rejected).
struct Answer {
    QMessageBox::StandardButton button = QMessageBox::Ok;
    bool accepted = true;
    QString text;
    QStringList paths;
    QString selected_filter;
    int result = 0;
};

using Handler = std::function<Answer(const Request&)>;

// Installs the handler (an empty one restores the real dialogs); returns the previous handler.
Handler set_handler(Handler handler);
bool has_handler();

QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton default_button = QMessageBox::NoButton);
QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton default_button = QMessageBox::NoButton);
QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton);
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton);

QString getText(QWidget* parent, const QString& title, const QString& label,
                QLineEdit::EchoMode mode = QLineEdit::Normal, const QString& text = QString(), bool* ok = nullptr);
QString getItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                int current = 0, bool editable = true, bool* ok = nullptr);
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir = QString());
QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir = QString(),
                             const QString& filter = QString(), QString* selected_filter = nullptr);
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir = QString(),
                        const QString& filter = QString(), QString* selected_filter = nullptr);

// Runs a custom modal dialog; returns its result code. `text` tells a test what the dialog says.
int exec(QDialog& dialog, const QString& text = QString());

// Shows a dialog application-modal without waiting for it: the caller works while it is up and
// hides it when done. A handler is told (Kind::Progress, with the shown dialog) so that a test can
// follow the dialog; its answer is ignored.
void show_progress(QDialog& dialog, const QString& text = QString());

// A test helper: while it lives, every prompt is recorded in `requests` and answered by
// `responder` (when set), else by the queued `answers` in order, else by a default answer: Ok for
// message boxes, No for questions, cancel for input and file dialogs, Rejected for custom dialogs.
// Progress dialogs are recorded too; they take no answer, so they never use up a queued one.
// A responder may work a custom dialog's widgets (request.dialog) before it answers. Restores the
// previous handler on destruction.
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    QList<Request> requests;
    QList<Answer> answers;
    Handler responder;

    // Titles of the recorded requests, in order.
    QStringList titles() const;
    void clear() { requests.clear(); }

private:
    Handler previous_;
};

}  // namespace veskar::ui::prompts
