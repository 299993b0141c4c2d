#include "app/platform/platform.h"

#ifndef Q_OS_WIN

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cxxabi.h>
#include <execinfo.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace veskar::platform {

QString executable_dir() {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

std::vector<void*> capture_stack_frames() {
    std::vector<void*> frames(64);
    const int count = backtrace(frames.data(), int(frames.size()));
    frames.resize(std::size_t(count));
    return frames;
}

QString describe_stack_frames(const std::vector<void*>& frames) {
    if (frames.empty()) return {};
    char** symbols = backtrace_symbols(frames.data(), int(frames.size()));
    if (!symbols) return {};
    QString text;
    // Frame 0 is the capture itself and frame 1 the failure's constructor.
    for (int i = 2; i < int(frames.size()); ++i) {
        QString line = QString::fromLocal8Bit(symbols[i]);
        const int open = line.indexOf(QLatin1Char('('));
        const int plus = line.indexOf(QLatin1Char('+'), open);
        if (open >= 0 && plus > open + 1) {
            const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLocal8Bit();
            int status = 0;
            char* demangled = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
            if (status == 0 && demangled) line.replace(open + 1, plus - open - 1, QString::fromLocal8Bit(demangled));
            std::free(demangled);
        }
        text += QStringLiteral("  ") + line + QLatin1Char('\n');
    }
    std::free(symbols);
    return text;
}

bool is_hidden(const QString& path) {
    return QFileInfo(path).fileName().startsWith(QLatin1Char('.'));
}

QString system_root() { return QStringLiteral("/"); }

namespace {

// Kernel and service file systems that are never a user's disk. An automount point ("autofs")
// alone is left out too: looking at it could wait on a network server while the picker opens; once
// mounted, its real file system has a line of its own.
bool is_system_file_system(const QString& type) {
    static const QSet<QString> types = {
        QStringLiteral("autofs"),     QStringLiteral("binfmt_misc"), QStringLiteral("bpf"),
        QStringLiteral("cgroup"),     QStringLiteral("cgroup2"),     QStringLiteral("configfs"),
        QStringLiteral("debugfs"),    QStringLiteral("devpts"),      QStringLiteral("devtmpfs"),
        QStringLiteral("efivarfs"),   QStringLiteral("fusectl"),     QStringLiteral("hugetlbfs"),
        QStringLiteral("mqueue"),     QStringLiteral("nsfs"),        QStringLiteral("proc"),
        QStringLiteral("pstore"),     QStringLiteral("ramfs"),       QStringLiteral("rpc_pipefs"),
        QStringLiteral("securityfs"), QStringLiteral("squashfs"),    QStringLiteral("sysfs"),
        QStringLiteral("tmpfs"),      QStringLiteral("tracefs"),
    };
    return types.contains(type);
}

// The mount table writes blanks, tabs, line feeds and backslashes in paths as octal escapes.
QString decode_mount_field(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return QFile::decodeName(out);
}

QString current_user_name() {
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name) return QFile::decodeName(entry->pw_name);
    return qEnvironmentVariable("USER");
}

}  // namespace

QList<VolumeRoot> volume_roots(const QString& root, const QString& mount_table, const QString& user) {
    const QString base = QDir::cleanPath(root);
    const auto under_base = [&base](const QString& relative) {
        return QDir::cleanPath(base + QLatin1Char('/') + relative);
    };
    QList<VolumeRoot> roots;
    if (QFileInfo(base).isDir()) roots.append({QStringLiteral("根目录"), base});

    // Volumes sit directly in one of these folders; the per-user folder in /media is not a volume.
    QSet<QString> containers = {under_base(QStringLiteral("media")), under_base(QStringLiteral("mnt"))};
    if (!user.isEmpty()) {
        containers.insert(under_base(QStringLiteral("media/") + user));
        containers.insert(under_base(QStringLiteral("run/media/") + user));
    }

    QFile table(mount_table);
    if (!table.open(QIODevice::ReadOnly)) return roots;
    QStringList mount_points;
    QSet<QString> seen;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3) continue;
        const QString type = QString::fromLatin1(fields.at(2));
        if (is_system_file_system(type)) continue;
        const QString mount_point = QDir::cleanPath(decode_mount_field(fields.at(1)));
        const QFileInfo info(mount_point);
        if (seen.contains(mount_point) || containers.contains(mount_point)) continue;
        if (!containers.contains(info.path()) || info.fileName().startsWith(QLatin1Char('.'))) continue;
        if (!info.isDir()) continue;
        seen.insert(mount_point);
        mount_points.append(mount_point);
    }
    std::sort(mount_points.begin(), mount_points.end());
    for (const QString& mount_point : mount_points) roots.append({QFileInfo(mount_point).fileName(), mount_point});
    return roots;
}

QList<VolumeRoot> volume_roots() {
    return volume_roots(QStringLiteral("/"), QStringLiteral("/proc/self/mounts"), current_user_name());
}

bool restrict_to_owner(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return errno == ENOENT;
    const mode_t wanted = st.st_mode & S_IRWXU;
    if ((st.st_mode & 07777) == wanted) return true;
    return ::chmod(name.constData(), wanted) == 0;
}

}  // namespace veskar::platform

#endif
