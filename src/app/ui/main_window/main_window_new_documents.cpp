// New blank documents from the action bar. A spreadsheet or Word document first starts an installed
// office program without a file (Microsoft Office, WPS, then LibreOffice), leaving the new document
// to it; when none is found, and always for a text document, an empty file is written into the
// system's temporary folder and opened with the desktop's program for it. Nothing is catalogued.

#include "app/formats/blank_office.h"
#include "app/platform/programs.h"
#include "app/platform/shell.h"
#include "app/ui/main_window/main_window.h"
#include "app/utils/errors.h"

#include <QDateTime>
#include <QDir>

namespace veskar::ui {
namespace {

// Program names in the order they are tried, each followed by its arguments. WPS for Linux
// installs "et" and "wps"; LibreOffice opens its spreadsheet or writer start page.
const QList<QStringList>& SPREADSHEET_COMMANDS() {
    static const QList<QStringList> commands = {
        {QStringLiteral("excel")}, {QStringLiteral("et")}, {QStringLiteral("libreoffice"), QStringLiteral("--calc")}};
    return commands;
}

const QList<QStringList>& WORD_COMMANDS() {
    static const QList<QStringList> commands = {
        {QStringLiteral("winword")}, {QStringLiteral("wps")}, {QStringLiteral("libreoffice"), QStringLiteral("--writer")}};
    return commands;
}

}  // namespace

void MainWindow::_create_excel_file() {
    if (_launch_blank_office(SPREADSHEET_COMMANDS())) {
        _set_status(blank_office_started_message(BlankDocumentKind::Excel));
        return;
    }
    _open_blank_document_file(BlankDocumentKind::Excel);
}

void MainWindow::_create_word_file() {
    if (_launch_blank_office(WORD_COMMANDS())) {
        _set_status(blank_office_started_message(BlankDocumentKind::Word));
        return;
    }
    _open_blank_document_file(BlankDocumentKind::Word);
}

void MainWindow::_create_text_file() { _open_blank_document_file(BlankDocumentKind::Text); }

bool MainWindow::_launch_blank_office(const QList<QStringList>& commands) {
    for (const QStringList& command : commands) {
        if (command.isEmpty() || !_command_exists(command.first())) continue;
        try {
            platform::programs().start_detached(command.first(), command.mid(1));
            return true;
        } catch (const std::exception&) {
            // Found but not startable: the next program may do.
        }
    }
    return false;
}

bool MainWindow::_command_exists(const QString& command) { return platform::programs().command_exists(command); }

void MainWindow::_write_blank_docx(const QString& path) { formats::write_blank_docx(path); }

void MainWindow::_open_blank_document_file(BlankDocumentKind kind) {
    QString path;
    try {
        path = create_blank_document(kind, blank_document_folder(QDir::tempPath()), QDateTime::currentDateTime());
    } catch (const std::exception& error) {
        _set_status(blank_document_write_failed_message(kind, failure_message(error)));
        return;
    }
    platform::open_path(this, path, [this, kind, path](const platform::OpenFailure& failure) {
        _set_status(failure ? blank_document_open_failed_message(kind, path, *failure)
                            : blank_document_opened_message(kind));
    });
}

}  // namespace veskar::ui
