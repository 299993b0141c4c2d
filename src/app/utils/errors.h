#pragma once

#include <QString>

#include <stdexcept>
#include <string>
#include <vector>

namespace veskar {

// Base of every failure this program raises itself. It remembers where it was raised so that the
// start-up guard can log a trace.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& message);
    explicit Failure(const std::string& utf8_message);

    QString message() const { return QString::fromUtf8(what()); }
    // The cause a user is told when the failure knows it better than its message does (a
    // database's result code, say); empty otherwise.
    virtual QString cause() const { return QString(); }
    // Where the failure was raised, as text (worked out only when asked for).
    QString trace() const;

private:
    std::vector<void*> frames_;
};

// Causes as a user is told them, shared by the places that recognise them.
namespace causes {
inline const QString DISK_FULL = QStringLiteral("磁盘空间不足");
inline const QString NO_PERMISSION = QStringLiteral("没有权限");
inline const QString DISK_IO = QStringLiteral("读写磁盘出错");
inline const QString OUT_OF_MEMORY = QStringLiteral("内存不足");
inline const QString DAMAGED_CATALOGUE = QStringLiteral("资料库文件已损坏或不是本软件的资料库");
inline const QString CATALOGUE_BUSY = QStringLiteral("资料库正被其他程序使用，请稍后再试");
inline const QString CATALOGUE_UNOPENABLE = QStringLiteral("无法打开资料库文件");
}  // namespace causes

// A refusal of a service or repository: its message is user-readable Chinese, shown unchanged.
class Refusal : public Failure {
public:
    using Failure::Failure;
};

// The message of any exception, as a user would see it.
QString failure_message(const std::exception& error);
// The trace recorded when a Failure was raised, or an empty text for other exceptions.
QString failure_trace(const std::exception& error);

}  // namespace veskar
