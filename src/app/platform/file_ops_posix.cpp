#include "app/platform/file_ops.h"

#ifndef Q_OS_WIN

#include "app/utils/errors.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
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

// Empties the open folder dir_fd, whose path is dir_path (for messages only). Every entry is
// examined without following links, and subfolders are opened relative to their parent with
// O_NOFOLLOW: a link, or a folder swapped for a link meanwhile, is removed as a link and never
// entered. The first failure is kept in first_failure; the rest is still attempted.
void remove_folder_contents(int dir_fd, const QString& dir_path, std::optional<Failure>& first_failure) {
    const auto fail = [&](const QString& path, int error) {
        if (!first_failure) first_failure = system_failure(path, error);
    };
    const int listing_fd = ::dup(dir_fd);
    DIR* listing = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
    if (!listing) {
        const int error = errno;
        if (listing_fd >= 0) ::close(listing_fd);
        fail(dir_path, error);
        return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (errno != 0) fail(dir_path, errno);
    ::closedir(listing);

    for (const std::string& name : names) {
        const QString path = dir_path + QLatin1Char('/') + QFile::decodeName(QByteArray::fromStdString(name));
        struct stat info {};
        if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) fail(path, errno);
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const int child = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                // A folder turned into a link since it was examined is removed as what it is now.
                if (errno == ELOOP || errno == ENOTDIR) {
                    if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) fail(path, errno);
                } else if (errno != ENOENT) {
                    fail(path, errno);
                }
                continue;
            }
            remove_folder_contents(child, path, first_failure);
            ::close(child);
            if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) fail(path, errno);
        } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            fail(path, errno);
        }
    }
}

}  // namespace

void remove_tree(const QString& path) {
    const QByteArray name = system_name(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        if (errno == ENOENT) return;
        throw system_failure(path, errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(name.constData()) != 0 && errno != ENOENT) throw system_failure(path, errno);
        return;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return;
        if (error == ELOOP || error == ENOTDIR) {  // became a link since the look above
            if (::unlink(name.constData()) != 0 && errno != ENOENT) throw system_failure(path, errno);
            return;
        }
        throw system_failure(path, error);
    }
    std::optional<Failure> first_failure;
    remove_folder_contents(fd, path, first_failure);
    ::close(fd);
    if (first_failure) throw *first_failure;
    if (::rmdir(name.constData()) != 0 && errno != ENOENT) throw system_failure(path, errno);
}

void remove_file(const QString& path) {
    const QByteArray name = system_name(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        if (errno == ENOENT) return;
        throw system_failure(path, errno);
    }
    if (S_ISDIR(info.st_mode)) throw system_failure(path, EISDIR);
    if (::unlink(name.constData()) != 0 && errno != ENOENT) throw system_failure(path, errno);
}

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
