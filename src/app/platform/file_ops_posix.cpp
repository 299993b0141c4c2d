#include "app/platform/file_ops.h"

#ifndef Q_OS_WIN

#include "app/utils/errors.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veskar::platform {
namespace {

// File names go to the system in its own encoding. A name with a NUL character would be cut short
// there and name another file, so it is refused.
QByteArray system_name(const QString& path) {
    if (path.contains(QChar(0))) throw Failure(QStringLiteral("路径中含有空字符：%1").arg(path));
    return QFile::encodeName(path);
}

Failure system_failure(const QString& path, int error) {
    return Failure(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::generic_category().message(error))));
}

// The file system has no such operation (as opposed to refusing this particular rename).
bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

bool link_unsupported(int error) { return unsupported(error) || error == EPERM || error == EMLINK; }

}  // namespace

bool same_file(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    if (a.contains(QChar(0)) || b.contains(QChar(0))) return false;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

RenameResult rename_no_replace(const QString& source, const QString& target) {
    const QByteArray from = system_name(source);
    const QByteArray to = system_name(target);
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return RenameResult::Renamed;
    const int error = errno;
    if (error == EEXIST) return RenameResult::TargetExists;
    if (!unsupported(error)) throw system_failure(source, error);
#endif
    return detail::rename_by_link(source, target);
}

namespace detail {

RenameResult rename_by_link(const QString& source, const QString& target) {
    const QByteArray from = system_name(source);
    const QByteArray to = system_name(target);
    if (::link(from.constData(), to.constData()) != 0) {
        const int error = errno;
        if (error == EEXIST) return RenameResult::TargetExists;
        if (link_unsupported(error)) return rename_by_reservation(source, target);
        throw system_failure(source, error);
    }
    if (::unlink(from.constData()) != 0) {
        const int error = errno;
        // Keep one name only: the new link goes again and the file stays as it was.
        ::unlink(to.constData());
        throw system_failure(source, error);
    }
    return RenameResult::Renamed;
}

RenameResult rename_by_reservation(const QString& source, const QString& target) {
    const QByteArray from = system_name(source);
    const QByteArray to = system_name(target);
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST) return RenameResult::TargetExists;
        throw system_failure(target, error);
    }
    ::close(fd);
    // The name is ours now: the rename can only replace the empty file just made.
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        throw system_failure(source, error);
    }
    return RenameResult::Renamed;
}

void replace_file(const QString& from, const QString& to) {
    if (::rename(system_name(from).constData(), system_name(to).constData()) != 0) throw system_failure(to, errno);
}

}  // namespace detail

}  // namespace veskar::platform

#endif
