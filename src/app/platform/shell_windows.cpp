#include "app/platform/shell.h"

#ifdef Q_OS_WIN

#include "app/utils/errors.h"

#include <QDir>

#include <windows.h>
#include <shellapi.h>

namespace veskar::platform {
namespace {

QString system_message(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed()
                          : QStringLiteral("error %1").arg(error);
    LocalFree(buffer);
    return text;
}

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
