#include "app/utils/errors.h"

#include "app/utils/logging_config.h"
#include "app/utils/stack_walk.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <system_error>


namespace veskar {

namespace {

// Set once, while the program's static objects are made.
StackWalk& stack_walk() {
    static StackWalk walk;
    return walk;
}

}  // namespace

void set_stack_walk(StackWalk walk) { stack_walk() = walk; }

// The walk is called from the constructors themselves: the platform's description leaves out the
// walk's own frame and the constructor's.
Failure::Failure(const QString& message)
    : std::runtime_error(message.toStdString()),
      frames_(stack_walk().capture ? stack_walk().capture() : std::vector<void*>()) {}

Failure::Failure(const std::string& utf8_message)
    : std::runtime_error(utf8_message), frames_(stack_walk().capture ? stack_walk().capture() : std::vector<void*>()) {}

QString Failure::trace() const {
    const StackWalk& walk = stack_walk();
    return walk.describe ? walk.describe(frames_) : QString();
}

namespace {

using causes::CATALOGUE_BUSY;
using causes::DAMAGED_CATALOGUE;
using causes::DISK_FULL;
using causes::NO_PERMISSION;
const QString NAME_TOO_LONG = QStringLiteral("文件名过长");
const QString NOT_A_DOCUMENT = QStringLiteral("不是有效的文档");

// What the system, SQLite and the archive library say, and the cause a user is told instead. The
// system's texts come in English here and, below, in the language the system speaks.
const QList<QPair<QString, QString>>& known_reasons() {
    static const QList<QPair<QString, QString>> reasons = [] {
        QList<QPair<QString, QString>> list;
        const QList<QPair<int, QString>> errnos = {
            {ENOSPC, DISK_FULL},
#ifdef EDQUOT  // not in MinGW-w64's C library; Windows reports quotas by its own error codes
            {EDQUOT, QStringLiteral("磁盘配额已用完")},
#endif
            {ENAMETOOLONG, NAME_TOO_LONG},
            {EACCES, NO_PERMISSION},
            {EPERM, NO_PERMISSION},
            {EROFS, QStringLiteral("磁盘为只读")},
            {ENOENT, QStringLiteral("文件或文件夹不存在")},
            {EEXIST, QStringLiteral("已有同名文件")},
            {EBUSY, QStringLiteral("文件正被其他程序使用")},
            {ETXTBSY, QStringLiteral("文件正被其他程序使用")},
            {EIO, QStringLiteral("读写磁盘出错")},
            {EISDIR, QStringLiteral("这是一个文件夹")},
            {ENOTDIR, QStringLiteral("路径中有一项不是文件夹")},
            {EXDEV, QStringLiteral("不能跨磁盘移动")},
            {EMFILE, QStringLiteral("打开的文件过多")},
            {ENOMEM, QStringLiteral("内存不足")},
        };
        for (const auto& [code, cause] : errnos)
            list.append({QString::fromLocal8Bit(std::generic_category().message(code).c_str()), cause});
        list += QList<QPair<QString, QString>>{
            // glibc and Qt in English, whatever language the system speaks.
            {QStringLiteral("No space left on device"), DISK_FULL},
            {QStringLiteral("Disk quota exceeded"), QStringLiteral("磁盘配额已用完")},
            {QStringLiteral("File name too long"), NAME_TOO_LONG},
            {QStringLiteral("Permission denied"), NO_PERMISSION},
            {QStringLiteral("Operation not permitted"), NO_PERMISSION},
            {QStringLiteral("Read-only file system"), QStringLiteral("磁盘为只读")},
            {QStringLiteral("No such file or directory"), QStringLiteral("文件或文件夹不存在")},
            // Windows.
            {QStringLiteral("There is not enough space on the disk."), DISK_FULL},
            {QStringLiteral("The filename or extension is too long."), NAME_TOO_LONG},
            {QStringLiteral("Access is denied."), NO_PERMISSION},
            {QStringLiteral("The process cannot access the file because it is being used by another process."),
             QStringLiteral("文件正被其他程序使用")},
            // SQLite.
            {QStringLiteral("file is not a database"), DAMAGED_CATALOGUE},
            {QStringLiteral("database disk image is malformed"), DAMAGED_CATALOGUE},
            {QStringLiteral("database or disk is full"), DISK_FULL},
            {QStringLiteral("attempt to write a readonly database"), NO_PERMISSION},
            {QStringLiteral("unable to open database file"), QStringLiteral("无法打开资料库文件")},
            {QStringLiteral("database is locked"), CATALOGUE_BUSY},
            {QStringLiteral("disk I/O error"), QStringLiteral("读写磁盘出错")},
            // The archive library (documents that are ZIP archives).
            {QStringLiteral("Not a zip archive"), NOT_A_DOCUMENT},
            {QStringLiteral("Zip archive inconsistent"), NOT_A_DOCUMENT},
            {QStringLiteral("Premature end of file"), QStringLiteral("文档不完整")},
            {QStringLiteral("CRC error"), QStringLiteral("文档已损坏")},
            {QStringLiteral("Compression method not supported"), QStringLiteral("文档的压缩方式不受支持")},
            {QStringLiteral("Encryption method not supported"), QStringLiteral("文档已加密")},
            {QStringLiteral("No password provided"), QStringLiteral("文档已加密")},
            {QStringLiteral("Wrong password provided"), QStringLiteral("文档已加密")},
        };
        // Longer texts first, so that no text is replaced inside a longer one.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return list;
    }();
    return reasons;
}

QString user_text(const std::exception& error) {
    const QString original = QString::fromUtf8(error.what());
    if (dynamic_cast<const Refusal*>(&error)) return original;
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        if (const QString cause = failure->cause(); !cause.isEmpty()) return cause;
    QString text = original;
    for (const auto& [reason, cause] : known_reasons())
        if (!reason.isEmpty() && text.contains(reason)) text.replace(reason, cause);
    if (text == original) return original;
    // The archive library's texts carry a "ZIP: " prefix that says nothing to a user.
    if (text.startsWith(QLatin1String("ZIP: "))) return text.mid(5);
    // "path: reason" as the file operations write it: the cause first, then what it concerns.
    static const QRegularExpression path_then_cause(QStringLiteral("^(.+): ([^:：]+)$"));
    if (const QRegularExpressionMatch m = path_then_cause.match(text); m.hasMatch() && !original.endsWith(m.captured(2)))
        text = QStringLiteral("%1：%2").arg(m.captured(2), m.captured(1));
    return text;
}

}  // namespace

QString failure_message(const std::exception& error) {
    const QString text = user_text(error);
    if (text != QString::fromUtf8(error.what()))
        logging::log(logging::Level::Warning, QStringLiteral("errors"),
                     QStringLiteral("%1 (shown as: %2)").arg(QString::fromUtf8(error.what()), text));
    return text;
}

QString failure_trace(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) return failure->trace();
    return {};
}

}  // namespace veskar
