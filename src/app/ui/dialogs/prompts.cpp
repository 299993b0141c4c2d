/*
 * Routes each prompt either to one process-wide handler or, when none is installed, to the real Qt
 * dialog. With a handler, the arguments are packed into a Request, the handler returns an Answer,
 * and the function picks from it the part that its Qt counterpart would return. Custom dialogs
 * follow the same path but also have to be left in the state a real run would leave them in.
 * Recorder is a handler with a lifetime: it installs itself on construction and puts the former
 * handler back on destruction.
 */
#include "app/ui/dialogs/prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

namespace veskar::ui::prompts {
namespace {

// The single slot that the prompts read and set_handler() replaces. Being a function-local static,
// it is built on first use, and it starts as an empty std::function, which tests false and so
// selects the real dialogs.
Handler& current_handler() {
    static Handler handler;
    return handler;
}

// The fields every kind of request carries.
Request request_of(Kind kind, QWidget* parent, const QString& title) {
    Request request;
    request.kind = kind;
    request.parent = parent;
    request.title = title;
    return request;
}

// An input dialog's answer as QInputDialog gives it: the text only when accepted.
QString input_answer(const Answer& answer, bool* ok) {
    // An accepted empty text and a cancelled prompt both return an empty string, so `ok` is the
    // only way to tell them apart.
    if (ok) *ok = answer.accepted;
    return answer.accepted ? answer.text : QString();
}

// The open and save file dialogs ask the same: a caption, a start folder and the name filters.
Answer file_dialog_answer(Handler& handler, Kind kind, QWidget* parent, const QString& caption, const QString& dir,
                          const QString& filter, QString* selected_filter) {
    Request request = request_of(kind, parent, caption);
    request.value = dir;
    // Splitting an empty string would give a list with one empty entry, hence the separate case.
    // "A (*.a);;B (*.b)" becomes two items.
    request.items = filter.isEmpty() ? QStringList() : filter.split(QStringLiteral(";;"));
    const Answer answer = handler(request);
    // The caller's variable keeps its value unless the answer names a filter, so a handler may
    // ignore this field.
    if (selected_filter && !answer.selected_filter.isEmpty()) *selected_filter = answer.selected_filter;
    return answer;
}

// The shared path of the four message boxes: the handler's `button` is returned as it is, without
// a check that it is among `buttons`.
QMessageBox::StandardButton message_box(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button) {
    if (Handler& handler = current_handler()) {
        Request request = request_of(kind, parent, title);
        request.text = text;
        request.buttons = buttons;
        request.default_button = default_button;
        return handler(request).button;
    }
    switch (kind) {
    case Kind::Warning: return QMessageBox::warning(parent, title, text, buttons, default_button);
    case Kind::Critical: return QMessageBox::critical(parent, title, text, buttons, default_button);
    case Kind::Question: return QMessageBox::question(parent, title, text, buttons, default_button);
    // Stands for Kind::Information, the one other kind that the wrappers below pass in.
    default: return QMessageBox::information(parent, title, text, buttons, default_button);
    }
}

}  // namespace

Handler set_handler(Handler handler) {
    // The old handler is moved out before the slot is overwritten, so the caller gets it intact
    // and can install it again later.
    Handler previous = std::move(current_handler());
    current_handler() = std::move(handler);
    return previous;
}

bool has_handler() { return bool(current_handler()); }

QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button) {
    return message_box(Kind::Information, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    return message_box(Kind::Warning, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
    return message_box(Kind::Critical, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
    return message_box(Kind::Question, parent, title, text, buttons, default_button);
}

QString getText(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                const QString& text, bool* ok) {
    if (Handler& handler = current_handler()) {
        Request request = request_of(Kind::Text, parent, title);
        request.text = label;
        request.value = text;
        request.echo_mode = mode;
        return input_answer(handler(request), ok);
    }
    return QInputDialog::getText(parent, title, label, mode, text, ok);
}

QString getItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items, int current,
                bool editable, bool* ok) {
    if (Handler& handler = current_handler()) {
        Request request = request_of(Kind::Item, parent, title);
        request.text = label;
        request.items = items;
        // An index outside the list, such as -1 for no preselection, gives an empty value, since
        // at() must not be called out of range. With items A and B, index 1 gives "B".
        request.value = current >= 0 && current < items.size() ? items.at(current) : QString();
        return input_answer(handler(request), ok);
    }
    return QInputDialog::getItem(parent, title, label, items, current, editable, ok);
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) {
    if (Handler& handler = current_handler()) {
        Request request = request_of(Kind::ExistingDirectory, parent, caption);
        request.value = dir;
        const Answer answer = handler(request);
        // No paths means cancelled, which is reported as an empty string; of several paths only
        // the first is used.
        return answer.paths.isEmpty() ? QString() : answer.paths.first();
    }
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                             QString* selected_filter) {
    if (Handler& handler = current_handler()) {
        return file_dialog_answer(handler, Kind::OpenFileNames, parent, caption, dir, filter, selected_filter).paths;
    }
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter, selected_filter);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selected_filter) {
    if (Handler& handler = current_handler()) {
        const Answer answer =
            file_dialog_answer(handler, Kind::SaveFileName, parent, caption, dir, filter, selected_filter);
        return answer.paths.isEmpty() ? QString() : answer.paths.first();
    }
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selected_filter);
}

int exec(QDialog& dialog, const QString& text) {
    if (Handler& handler = current_handler()) {
        Request request = request_of(Kind::Dialog, dialog.parentWidget(), dialog.windowTitle());
        request.text = text;
        request.dialog = &dialog;
        // The handler runs before the dialog is ended, so it can still work the widgets. If it
        // pressed an accept button itself, the dialog is hidden with result 1; an answer of 1 then
        // skips done(), and the finished and accepted signals are not sent a second time.
        const int result = handler(request).result;
        // Leave the dialog as exec() would: closed, with its result set. A handler that already
        // ended it through its own buttons has done that.
        if (dialog.isVisible() || dialog.result() != result) dialog.done(result);
        return result;
    }
    return dialog.exec();
}

void show_progress(QDialog& dialog, const QString& text) {
    // Modality has to be set before show(), because Qt does not apply a change to a window that is
    // already visible. The handler comes after show(), so it finds the dialog on screen.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    if (Handler& handler = current_handler()) {
        Request request = request_of(Kind::Progress, dialog.parentWidget(), dialog.windowTitle());
        request.text = text;
        request.dialog = &dialog;
        handler(request);
    }
}

Recorder::Recorder() {
    // The lambda holds `this`, so the recorder must stay at one address while installed; the
    // deleted copy operations see to that. The request is stored before it is answered, so a
    // responder already finds it last in `requests`.
    previous_ = set_handler([this](const Request& request) {
        requests.append(request);
        if (responder) return responder(request);
        // Has to come before the queue is read: with one queued answer, a progress request
        // followed by a question leaves that answer for the question.
        if (request.kind == Kind::Progress) return Answer();
        if (!answers.isEmpty()) return answers.takeFirst();
        Answer answer;
        // The default answer sets several fields at once and each prompt reads only its own. File
        // dialogs need nothing here, because an empty `paths` already means cancelled, and the
        // other message boxes keep the button Ok from Answer.
        answer.accepted = request.kind != Kind::Text && request.kind != Kind::Item;
        if (request.kind == Kind::Question) answer.button = QMessageBox::No;
        answer.result = QDialog::Rejected;
        return answer;
    });
}

// Recorders may be nested, but must go in reverse order of creation, since each puts back the
// handler it found.
Recorder::~Recorder() { set_handler(std::move(previous_)); }

QStringList Recorder::titles() const {
    QStringList out;
    for (const Request& request : requests) out.append(request.title);
    return out;
}

}  // namespace veskar::ui::prompts
