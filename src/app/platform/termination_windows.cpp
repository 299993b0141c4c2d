#include "app/platform/termination.h"

// Q_OS_WIN comes from here: the header above includes nothing of Qt.
#include <QtGlobal>

#ifdef Q_OS_WIN

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace veskar::platform {
namespace {

// Runs on a thread the system starts for the request: the quit is handed to the event loop.
BOOL WINAPI on_console_request(DWORD kind) {
    switch (kind) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void quit_on_termination_request() { SetConsoleCtrlHandler(on_console_request, TRUE); }

}  // namespace veskar::platform

#endif
