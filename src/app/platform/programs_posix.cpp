/*
 * Starts programs found on PATH, detached and with their standard streams on the null device. Both
 * operations use the same lookup, so a name reported as existing is also the one started, as long
 * as PATH and the folders stay unchanged.
 */
#include "app/platform/programs.h"

#ifndef Q_OS_WIN

#include "app/utils/errors.h"

#include <QProcess>

namespace veskar::platform {
namespace {

class SearchPathPrograms : public Programs {
public:
    bool command_exists(const QString& name) override {
        return !find_on_search_path(name, qEnvironmentVariable("PATH")).isEmpty();
    }

    void start_detached(const QString& name, const QStringList& arguments) override {
        // Looked up again rather than remembered from command_exists, so a program removed in
        // between ends in a Failure here.
        const QString program = find_on_search_path(name, qEnvironmentVariable("PATH"));
        if (program.isEmpty()) throw Failure(QStringLiteral("找不到程序 %1").arg(name));
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        // The started program talks to its own windows, not to this program's terminal.
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // The member form of startDetached uses the program, arguments and redirections set above.
        // The child does not depend on the local QProcess, which is destroyed on return.
        if (!process.startDetached()) {
            const QString reason = process.errorString();
            throw Failure(reason.isEmpty() ? QStringLiteral("无法启动 %1").arg(program)
                                           : QStringLiteral("无法启动 %1：%2").arg(program, reason));
        }
    }
};

}  // namespace

Programs& default_programs() {
    // Built on the first call and shared by later ones; callers get a reference and own nothing.
    static SearchPathPrograms programs;
    return programs;
}

}  // namespace veskar::platform

#endif
