#include "app/platform/file_ops.h"
#include "app/platform/platform.h"

#include "app/utils/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace veskar::platform {
namespace {

Failure file_failure(const QString& path, const QFileDevice& file) {
    return Failure(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

// A write that Qt reports without a reason of its own (a short write, as a full disk gives, or a
// failed fsync) would read "Unknown error": the system's reason is given instead.
Failure write_failure(const QString& path, const QFileDevice& file, int system_error) {
    if (file.error() != QFileDevice::NoError) return file_failure(path, file);
    return Failure(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                                QString::fromLocal8Bit(std::generic_category().message(system_error).c_str())));
}

// Opens a new file under a name nobody uses in folder. The name starts with a dot and says what it
// is, in case a crash leaves it behind.
QString open_temporary(const QString& folder, QFile& out) {
    for (int attempt = 0;; ++attempt) {
        const QString name = QStringLiteral(".veskar-copy-%1.tmp")
                                 .arg(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFFFULL, 12, 16, QLatin1Char('0'));
        const QString path = QDir(folder).filePath(name);
        out.setFileName(path);
        if (open_new_private(out)) return path;
        if (!QFileInfo::exists(path) || attempt >= 20) throw file_failure(folder, out);
    }
}

// Removes the temporary file, read-only or not.
void discard(QFile& out, const QString& path) {
    out.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(path);
}

// What a copy takes over from its source besides the contents.
struct SourceMetadata {
    QDateTime accessed;
    QDateTime modified;
    QFileDevice::Permissions permissions;
};

SourceMetadata open_source(const QString& source, QFile& in) {
    in.setFileName(source);
    if (!in.open(QIODevice::ReadOnly)) throw file_failure(source, in);
    const QFileInfo info(source);
    // Only the file's own bits: the "user" flags say what the running user may do (everything, for
    // an administrator), and setting them would give the copy its owner's write bit.
    const QFileDevice::Permissions bits =
        in.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    return {info.fileTime(QFileDevice::FileAccessTime), info.fileTime(QFileDevice::FileModificationTime), bits};
}

// Writes the whole of in to out, then gives out the source's time stamps and permission bits (out
// is private until then). Time
// stamps and permission bits are kept where the file system can hold them; a file system that
// cannot (some network shares) still gets the contents.
void write_copy(QFile& in, QFile& out, const SourceMetadata& metadata, const QString& target, bool durable) {
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) throw file_failure(in.fileName(), in);
        if (got == 0) break;
        if (out.write(buffer.constData(), got) != got) throw write_failure(target, out, ENOSPC);
    }
    if (!out.flush()) throw file_failure(target, out);
#ifndef Q_OS_WIN
    if (durable && ::fsync(out.handle()) != 0) throw write_failure(target, out, errno);
#else
    Q_UNUSED(durable);
#endif
    if (metadata.accessed.isValid()) out.setFileTime(metadata.accessed, QFileDevice::FileAccessTime);
    if (metadata.modified.isValid()) out.setFileTime(metadata.modified, QFileDevice::FileModificationTime);
    out.setPermissions(metadata.permissions);
    out.close();
    if (out.error() != QFileDevice::NoError) throw file_failure(target, out);
}

// Whether anything, even a link to nothing, has this name.
bool name_taken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

#ifdef Q_OS_WIN
std::filesystem::path to_fs(const QString& path) { return std::filesystem::path(path.toStdWString()); }
#else
std::filesystem::path to_fs(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }
#endif

Failure fs_failure(const QString& path, const std::error_code& ec) {
    return Failure(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(ec.message().c_str())));
}

}  // namespace

bool open_new_private(QFile& file) {
#ifdef Q_OS_WIN
    // A new file takes the access rules its folder passes on, like any other file made there.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
#else
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

void copy_file_replacing(const QString& source, const QString& target) {
    QFile in;
    const SourceMetadata metadata = open_source(source, in);
    QFile out;
    const QString temporary = open_temporary(QFileInfo(target).absolutePath(), out);
    try {
        // The contents reach the disk before the name does, so a crash cannot leave an empty target.
        write_copy(in, out, metadata, target, true);
        detail::replace_file(temporary, target);
    } catch (...) {
        discard(out, temporary);
        throw;
    }
}

CopyResult copy_file_new(const QString& source, const QString& target) {
    QFile in;
    const SourceMetadata metadata = open_source(source, in);
    // Said before the system is asked: what it says of a name too long varies (Wine, some file
    // systems: only that the name is invalid).
    if (!file_name_fits(QFileInfo(target).fileName()))
        throw Failure(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(target),
                                                   QString::fromLocal8Bit(std::generic_category().message(ENAMETOOLONG).c_str())));
    QFile out(target);
    // Created with O_EXCL (CREATE_NEW on Windows): an existing name, a link included, is refused by
    // the system itself, so nothing that appeared since the caller looked is ever replaced.
    if (!open_new_private(out)) {
        if (name_taken(target)) return CopyResult::TargetExists;
        throw file_failure(target, out);
    }
    try {
        // Like cp, without waiting for the disk: the name is new, so a crash can only leave a copy
        // behind, never spoil an existing file.
        write_copy(in, out, metadata, target, false);
    } catch (...) {
        discard(out, target);
        throw;
    }
    return CopyResult::Copied;
}

void create_directory_new(const QString& path) {
    const std::filesystem::path folder = to_fs(path);
    std::error_code ec;
    if (folder.has_parent_path()) {
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (ec) throw fs_failure(QFileInfo(path).path(), ec);
    }
    if (!std::filesystem::create_directory(folder, ec)) {
        if (ec) throw fs_failure(path, ec);
        throw Failure(QStringLiteral("%1: 文件夹已存在").arg(QDir::toNativeSeparators(path)));
    }
}

}  // namespace veskar::platform
