#include "app/platform/file_ops.h"

#include "app/utils/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace veskar::platform {
namespace {

Failure file_failure(const QString& path, const QFileDevice& file) {
    return Failure(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

// Opens a new file under a name nobody uses in folder. The name starts with a dot and says what it
// is, in case a crash leaves it behind.
QString open_temporary(const QString& folder, QFile& out) {
    for (int attempt = 0;; ++attempt) {
        const QString name = QStringLiteral(".veskar-copy-%1.tmp")
                                 .arg(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFFFULL, 12, 16, QLatin1Char('0'));
        const QString path = QDir(folder).filePath(name);
        out.setFileName(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
        if (!QFileInfo::exists(path) || attempt >= 20) throw file_failure(folder, out);
    }
}

// Removes the temporary file, read-only or not.
void discard(QFile& out, const QString& path) {
    out.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(path);
}

}  // namespace

void copy_file_replacing(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw file_failure(source, in);
    const QFileInfo source_info(source);
    const QDateTime accessed = source_info.fileTime(QFileDevice::FileAccessTime);
    const QDateTime modified = source_info.fileTime(QFileDevice::FileModificationTime);
    const QFileDevice::Permissions permissions = in.permissions();

    QFile out;
    const QString temporary = open_temporary(QFileInfo(target).absolutePath(), out);
    try {
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 got = in.read(buffer.data(), buffer.size());
            if (got < 0) throw file_failure(source, in);
            if (got == 0) break;
            if (out.write(buffer.constData(), got) != got) throw file_failure(target, out);
        }
        if (!out.flush()) throw file_failure(target, out);
#ifndef Q_OS_WIN
        // The contents reach the disk before the name does, so a crash cannot leave an empty target.
        if (::fsync(out.handle()) != 0) throw file_failure(target, out);
#endif
        // Time stamps and permission bits are kept where the file system can hold them; a file
        // system that cannot (some network shares) still gets the contents.
        if (accessed.isValid()) out.setFileTime(accessed, QFileDevice::FileAccessTime);
        if (modified.isValid()) out.setFileTime(modified, QFileDevice::FileModificationTime);
        out.setPermissions(permissions);
        out.close();
        if (out.error() != QFileDevice::NoError) throw file_failure(target, out);
        detail::replace_file(temporary, target);
    } catch (...) {
        discard(out, temporary);
        throw;
    }
}

}  // namespace veskar::platform
