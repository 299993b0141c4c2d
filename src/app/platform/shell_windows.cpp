#include "app/platform/shell.h"

#ifdef Q_OS_WIN

#include "app/utils/logging_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "app/platform/windows_error.h"

namespace veskar::platform {
namespace {

// The reason a user reads for what ShellExecuteEx reported; the system's own text goes to the log.
QString failure_text(DWORD error) {
    switch (error) {
    case ERROR_NO_ASSOCIATION: return no_program_for_type_text();
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return opened_path_missing_text();
    case ERROR_ACCESS_DENIED: return QStringLiteral("没有权限打开它");
    case ERROR_CANCELLED: return QStringLiteral("已取消打开");
    default: return system_message(error);
    }
}

// The default verb of Explorer, with its own dialogs (such as the choice of a program for an
// unknown type). ShellExecuteEx may take seconds (it waits for a DDE conversation or a slow
// program), so it runs on a thread of its own and the outcome is posted back.
class WindowsShell : public Shell {
public:
    void open_path(const QString& path, OpenDone done) override {
        // The outcome is delivered on the thread that asked, through an object that lives there.
        auto* receiver = new QObject;
        if (QThread* caller = QThread::currentThread(); receiver->thread() != caller) receiver->moveToThread(caller);
        const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        QThread* worker = QThread::create([native, receiver, done, path] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            SHELLEXECUTEINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = SEE_MASK_NOASYNC;
            info.lpFile = native.c_str();
            info.nShow = SW_SHOWNORMAL;
            OpenFailure failure;
            if (!ShellExecuteExW(&info)) {
                const DWORD error = GetLastError();
                logging::log(logging::Level::Warning, QStringLiteral("shell"),
                             QStringLiteral("could not open %1: %2").arg(path, system_message(error)));
                failure = failure_text(error);
            }
            CoUninitialize();
            QMetaObject::invokeMethod(receiver, [receiver, done, failure] {
                done(failure);
                receiver->deleteLater();
            }, Qt::QueuedConnection);
        });
        QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        worker->start();
    }
};

}  // namespace

Shell& windows_shell() {
    static WindowsShell instance;
    return instance;
}

}  // namespace veskar::platform

#endif
