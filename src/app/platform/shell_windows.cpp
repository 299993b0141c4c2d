#include "app/platform/shell.h"

#ifdef Q_OS_WIN

#include "app/utils/errors.h"

#include <QDir>

#include <windows.h>
#include <shellapi.h>

#include "app/platform/windows_error.h"

namespace veskar::platform {
namespace {

// The default verb of Explorer, with its own dialogs (such as the choice of a program for an
// unknown type); what it cannot do comes back as the system's message.
class WindowsShell : public Shell {
public:
    void open_path(const QString& path) override {
        const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = SEE_MASK_NOASYNC;
        info.lpFile = native.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info)) throw Failure(system_message(GetLastError()));
    }
};

}  // namespace

Shell& windows_shell() {
    static WindowsShell instance;
    return instance;
}

}  // namespace veskar::platform

#endif
