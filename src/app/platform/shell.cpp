#include "app/platform/shell.h"

#include "app/utils/errors.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <memory>

namespace veskar::platform {

#ifdef Q_OS_WIN
Shell& windows_shell();  // shell_windows.cpp
#endif

namespace {

std::atomic<Shell*> replaced_shell{nullptr};

Shell& default_shell() {
#ifdef Q_OS_WIN
    return windows_shell();
#else
    static ProcessShell desktop(ProcessShell::desktop_openers());
    return desktop;
#endif
}

// What xdg-open's exit statuses mean, for an opener that says nothing itself.
QString exit_status_text(const QString& program, int status) {
    if (QFileInfo(program).fileName() == QLatin1String("xdg-open")) {
        switch (status) {
        case 1: return QStringLiteral("xdg-open 无法理解给它的参数");
        case 2: return QStringLiteral("文件不存在");
        case 3: return QStringLiteral("桌面没有为这种文件设置打开程序");
        case 4: return QStringLiteral("打开程序运行失败");
        default: break;
        }
    }
    return QStringLiteral("%1 退出，状态 %2").arg(QFileInfo(program).fileName()).arg(status);
}

}  // namespace

Shell& shell() {
    Shell* replacement = replaced_shell.load();
    return replacement ? *replacement : default_shell();
}

Shell* set_shell(Shell* replacement) { return replaced_shell.exchange(replacement); }

ProcessShell::ProcessShell(QList<QStringList> openers, int wait_ms) : openers_(std::move(openers)), wait_ms_(wait_ms) {}

QList<QStringList> ProcessShell::desktop_openers() {
    return {{QStringLiteral("xdg-open")}, {QStringLiteral("gio"), QStringLiteral("open")}};
}

void ProcessShell::open_path(const QString& path) {
    QString program;
    QStringList arguments;
    for (const QStringList& opener : openers_) {
        if (opener.isEmpty()) continue;
        program = QStandardPaths::findExecutable(opener.first());
        if (program.isEmpty() && QFileInfo(opener.first()).isAbsolute() && QFileInfo(opener.first()).isExecutable())
            program = opener.first();
        if (program.isEmpty()) continue;
        arguments = opener.mid(1);
        break;
    }
    if (program.isEmpty()) {
        QStringList names;
        for (const QStringList& opener : openers_)
            if (!opener.isEmpty()) names.append(opener.first());
        throw Failure(QStringLiteral("找不到打开文件的程序（%1），请安装桌面的 xdg-utils").arg(names.join(QStringLiteral("、"))));
    }
    // An absolute path starts with the separator, so an opener cannot take it for an option.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    arguments.append(absolute);

    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(5000))
        throw Failure(QStringLiteral("无法启动 %1：%2").arg(program, process->errorString()));
    process->closeWriteChannel();
    if (!process->waitForFinished(wait_ms_) && process->state() != QProcess::NotRunning) {
        // Still running: it has most likely started the program and waits for it. It is left to
        // run; what it writes is dropped and the process object goes once it has ended.
        process->closeReadChannel(QProcess::StandardError);
        QProcess* running = process.release();
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
        return;
    }
    if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0) return;
    QString reason = QString::fromLocal8Bit(process->readAllStandardError()).simplified();
    // Openers name the file by its URL, which spells every non-ASCII character as %XX: show the path.
    reason.replace(QString::fromLatin1(QUrl::fromLocalFile(absolute).toEncoded()), absolute);
    if (reason.size() > 400) reason = reason.left(400) + QStringLiteral("…");
    if (reason.isEmpty())
        reason = process->exitStatus() == QProcess::NormalExit ? exit_status_text(program, process->exitCode())
                                                               : process->errorString();
    throw Failure(reason);
}

}  // namespace veskar::platform
