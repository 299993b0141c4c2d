/*
 * Opens a file or folder by starting an opener command in a child process and turning the way it
 * ends into one outcome in words for the user. A request enters through the free open_path, which
 * ties the callback to a context object, and goes on to the replacement shell if one is set, else
 * to the platform's default. ProcessShell picks the opener, starts it and returns; handlers for a
 * failed start, for the end and for a timer then share one flag, so that the first of them to
 * report settles the outcome. They run from the calling thread's event loop, which must keep
 * turning.
 */
#include "app/platform/shell.h"

#include "app/utils/logging_config.h"

#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>

namespace veskar::platform {

#ifdef Q_OS_WIN
Shell& windows_shell();  // shell_windows.cpp
#endif

namespace {

const QString LOGGER = QStringLiteral("shell");

// Null means that the default is in use. The atomic covers the swap of the pointer only, not the
// lifetime of the shell behind it.
std::atomic<Shell*> replaced_shell{nullptr};

Shell& default_shell() {
#ifdef Q_OS_WIN
    return windows_shell();
#else
    // Built at the first call, and only when no replacement is set by then.
    static ProcessShell desktop(ProcessShell::desktop_openers());
    return desktop;
#endif
}

bool mentions_any(const QString& text, std::initializer_list<const char*> phrases) {
    for (const char* phrase : phrases)
        if (text.contains(QLatin1String(phrase), Qt::CaseInsensitive)) return true;
    return false;
}

// The reason a user reads for an opener that ended with `status`. xdg-open's statuses have fixed
// meanings; any other opener is read by what it wrote (gio names the missing handler).
QString failed_exit_text(const QString& program, int status, const QString& said) {
    const QString name = QFileInfo(program).fileName();
    if (name == QLatin1String("xdg-open")) {
        switch (status) {
        case 1: return QStringLiteral("打开程序不接受这个路径");
        case 2: return opened_path_missing_text();
        case 3: return no_program_for_type_text();
        case 4: return QStringLiteral("没有可以打开此类文件的程序，或它启动失败");
        // Any other status leaves the switch and is judged by the opener's words, as for gio.
        default: break;
        }
    }
    // The missing handler is looked for before the missing file: a message such as "default
    // application not found" holds phrases of both lists and must give the first reason.
    if (mentions_any(said, {"no application", "no handler", "no method", "default application", "not supported",
                            "mailcap rules"}))
        return no_program_for_type_text();
    if (mentions_any(said, {"terminal required"})) return QStringLiteral("打开此类文件的程序要在终端里运行，但找不到终端");
    if (mentions_any(said, {"no such file", "does not exist", "not found"})) return opened_path_missing_text();
    return QStringLiteral("%1 未能打开（状态 %2），详情见日志").arg(name).arg(status);
}

}  // namespace

QString no_program_for_type_text() { return QStringLiteral("没有可以打开此类文件的程序"); }
QString opened_path_missing_text() { return QStringLiteral("文件不存在"); }

Shell& shell() {
    // Loaded once, so that the null test and the dereference see the same pointer.
    Shell* replacement = replaced_shell.load();
    return replacement ? *replacement : default_shell();
}

// The result is null, not the default shell, when nothing had been set; passing it back later
// restores the earlier state either way.
Shell* set_shell(Shell* replacement) { return replaced_shell.exchange(replacement); }

void open_path(QObject* context, const QString& path, OpenDone done) {
    // The guard turns null when the context is destroyed. A context that is null from the start
    // counts as gone too, so `done` then never runs.
    const QPointer<QObject> guard(context);
    shell().open_path(path, [guard, done = std::move(done)](const OpenFailure& failure) {
        if (guard) done(failure);
    });
}

ProcessShell::ProcessShell(QList<QStringList> openers, int wait_ms) : openers_(std::move(openers)), wait_ms_(wait_ms) {}

QList<QStringList> ProcessShell::desktop_openers() {
    return {{QStringLiteral("xdg-open")}, {QStringLiteral("gio"), QStringLiteral("open")}};
}

void ProcessShell::open_path(const QString& path, OpenDone done) {
    QString program;
    QStringList arguments;
    for (const QStringList& opener : openers_) {
        if (opener.isEmpty()) continue;
        program = QStandardPaths::findExecutable(opener.first());
        if (program.isEmpty() && QFileInfo(opener.first()).isAbsolute() && QFileInfo(opener.first()).isExecutable())
            program = opener.first();
        // `program` is overwritten in each round, so it is empty after the loop only if no opener
        // was found.
        if (program.isEmpty()) continue;
        arguments = opener.mid(1);
        break;
    }
    if (program.isEmpty()) {
        QStringList names;
        for (const QStringList& opener : openers_)
            if (!opener.isEmpty()) names.append(opener.first());
        done(QStringLiteral("找不到打开文件的程序（%1），请安装桌面的 xdg-utils").arg(names.join(QStringLiteral("、"))));
        return;
    }
    // An absolute path starts with the separator, so an opener cannot take it for an option.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The path goes after the opener's own arguments: for gio, {"open"} becomes {"open",
    // "/tmp/a.pdf"}.
    arguments.append(absolute);

    // The process object lives until the opener has ended, whenever that is; the outcome is told
    // once: at its end, or when it is still running after wait_ms (it then waits for the program
    // it started, and what it writes later is of no interest).
    auto* process = new QProcess;
    // Shared, because each handler below holds its own copy of `report`, and all copies must see
    // the same flag.
    auto reported = std::make_shared<bool>(false);
    const auto report = [reported, done](const OpenFailure& failure) {
        if (*reported) return;
        *reported = true;
        done(failure);
    };
    process->setProgram(program);
    process->setArguments(arguments);
    // The opener gets no input from this program and its standard output is discarded; standard
    // error stays a pipe, since the reason for a failure is read from it.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process, [process, program, report](QProcess::ProcessError error) {
        // Only a failed start is handled here, because finished is not emitted after it. A crash
        // raises this signal as well, but finished follows and reports it.
        if (error != QProcess::FailedToStart) return;
        logging::log(logging::Level::Warning, LOGGER,
                     QStringLiteral("%1 did not start: %2").arg(program, process->errorString()));
        report(QStringLiteral("无法启动打开程序 %1").arg(QFileInfo(program).fileName()));
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, program, absolute, report](int code, QProcess::ExitStatus status) {
        // Deferred, since the process is still emitting the signal; it stays readable for the rest
        // of this handler.
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0) {
            report(std::nullopt);
            return;
        }
        // This also runs when the timer has already reported success: the failure is then logged,
        // but `report` does nothing.
        QString said = QString::fromLocal8Bit(process->readAllStandardError()).simplified();
        // Openers name the file by its URL, which spells every non-ASCII character as %XX: log the path.
        said.replace(QString::fromLatin1(QUrl::fromLocalFile(absolute).toEncoded()), absolute);
        // The shortened text is also what failed_exit_text searches for its phrases.
        if (said.size() > 2000) said = said.left(2000) + QStringLiteral("…");
        logging::log(logging::Level::Warning, LOGGER,
                     QStringLiteral("%1 could not open %2 (%3 %4): %5")
                         .arg(program, absolute,
                              status == QProcess::NormalExit ? QStringLiteral("status") : QStringLiteral("crashed"))
                         .arg(code)
                         .arg(said));
        report(status == QProcess::NormalExit
                   ? failed_exit_text(program, code, said)
                   : QStringLiteral("打开程序 %1 意外退出").arg(QFileInfo(program).fileName()));
    });
    // With the process as context, the timer is dropped once the process has been deleted.
    QTimer::singleShot(wait_ms_, process, [process, report] {
        if (process->state() == QProcess::NotRunning) return;
        // An opener that stays for hours could otherwise fill this program's memory with what it
        // writes.
        process->closeReadChannel(QProcess::StandardError);
        report(std::nullopt);
    });
    // Started last, when all handlers are connected, so that no outcome can pass unseen.
    process->start();
}

}  // namespace veskar::platform
