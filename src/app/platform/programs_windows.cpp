/*
 * Finds programs by running "where" and starts them through the shell. The two use different
 * lookups: the shell also knows App Paths, so a program can be startable although command_exists
 * returned false.
 */
#include "app/platform/programs.h"

#ifdef Q_OS_WIN

#include "app/utils/errors.h"

#include <QProcess>

#include <windows.h>
#include <shellapi.h>

namespace veskar::platform {
namespace {

class WindowsPrograms : public Programs {
public:
    // "where" knows the search path and the current folder; a hang counts as not found.
    bool command_exists(const QString& name) override {
        QProcess where;
        where.start(QStringLiteral("where"), {name});
        // Each wait has its own limit and blocks the calling thread: up to 3 s to start, 3 s to
        // finish and 1 s after a kill.
        if (!where.waitForStarted(3000)) return false;
        if (!where.waitForFinished(3000)) {
            where.kill();
            where.waitForFinished(1000);
            return false;
        }
        // "where" exits with 0 only when it found a match; a crash counts as not found.
        return where.exitStatus() == QProcess::NormalExit && where.exitCode() == 0;
    }

    // The shell starts the program by name, App Paths included, without a command interpreter.
    void start_detached(const QString& name, const QStringList& arguments) override {
        // file and parameters are named locals because info keeps bare pointers into them until
        // ShellExecuteExW returns.
        const std::wstring file = name.toStdWString();
        QStringList quoted;
        for (const QString& argument : arguments)
            quoted << (argument.contains(QLatin1Char(' ')) ? QLatin1Char('"') + argument + QLatin1Char('"') : argument);
        const std::wstring parameters = quoted.join(QLatin1Char(' ')).toStdWString();
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof(info);
        // NOASYNC makes the call finish its work before returning, so it does not rely on this
        // thread living on. NO_UI suppresses the shell's own error box, leaving the Failure below
        // as the report.
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpFile = file.c_str();
        info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info))
            throw Failure(QStringLiteral("无法启动 %1（错误 %2）").arg(name).arg(GetLastError()));
    }
};

}  // namespace

Programs& default_programs() {
    static WindowsPrograms programs;
    return programs;
}

}  // namespace veskar::platform

#endif
