#include "app/platform/platform.h"

#include "app/utils/errors.h"
#include "app/utils/stack_walk.h"
#include "app/utils/text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace veskar::platform {
namespace {

// Failures record where they were raised with this layer's walk of the stack, from the start.
struct StackWalkSetter {
    StackWalkSetter() { set_stack_walk(StackWalk{&capture_stack_frames, &describe_stack_frames}); }
} const stack_walk_setter;

fs::path to_fs(const QString& path) {
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString from_fs(const fs::path& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

QString error_text(const std::error_code& ec) { return QString::fromLocal8Bit(ec.message().c_str()); }

[[maybe_unused]] QString system_error_text(const QString& path, const std::error_code& ec) {
    return QStringLiteral("%1: %2").arg(path, error_text(ec));
}

bool is_gone(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Whether the path comes back unchanged from the text the catalogue stores (UTF-8).
bool storable(const fs::path& path) {
#ifndef Q_OS_WIN
    // ASCII always does; only other names need the round trip.
    const auto& native = path.native();
    if (std::all_of(native.begin(), native.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return true;
#endif
    return to_fs(QString::fromUtf8(from_fs(path).toUtf8())).native() == path.native();
}

// The path as a person can read it, also when it cannot be held as text.
QString shown(const fs::path& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return decode_utf8_escaping_invalid(QByteArray::fromStdString(path.native()));
#endif
}

// Lists one folder: files go to on_file as they come, subfolders are collected. Returns the error
// that stopped the listing, if any.
std::error_code list_folder(const fs::path& folder, const WalkVisitor& visitor, std::vector<fs::path>& subfolders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return ec;
    // Reading a folder's names needs read permission, reading its entries search permission too: a
    // folder with the first and not the second gives names and nothing else.
    (void)fs::status(folder / ".", ec);
    if (ec) return ec;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code kind_ec;
        const bool is_link = entry.is_symlink(kind_ec);
        const bool is_dir = !is_link && entry.is_directory(kind_ec);
        if (is_dir) {
            subfolders.push_back(entry.path());
        } else if (storable(entry.path())) {
            if (visitor.on_file) visitor.on_file(from_fs(entry.path()));
        } else if (visitor.on_unstorable_name) {
            visitor.on_unstorable_name(shown(entry.path()));
        }
    }
    return ec;
}

}  // namespace

QString normalize_path(const QString& path) {
    if (path.isEmpty()) return path;
    const QChar sep = QDir::separator();
    QString text = path;
#ifdef Q_OS_WIN
    text.replace(QLatin1Char('/'), QLatin1Char('\\'));
#endif
    // A leading double separator is a network share on Windows and stays.
    QString prefix;
#ifdef Q_OS_WIN
    if (text.startsWith(QStringLiteral("\\\\"))) {
        prefix = QStringLiteral("\\\\");
        text = text.mid(2);
    }
#endif
    const bool absolute = text.startsWith(sep);
    const QStringList parts = text.split(sep, Qt::SkipEmptyParts);
    QStringList kept;
    kept.reserve(parts.size());
    for (const QString& part : parts) {
        if (part == QLatin1String(".")) continue;
        kept.append(part);
    }
    QString result = prefix + (absolute ? QString(sep) : QString()) + kept.join(sep);
#ifdef Q_OS_WIN
    // "C:" alone names the drive's current folder; the root of a drive keeps its separator.
    if (result.size() == 2 && result.at(1) == QLatin1Char(':') && path.size() > 2) result += sep;
#endif
    if (result.isEmpty()) return absolute ? QString(sep) : QStringLiteral(".");
    return result;
}

Qt::CaseSensitivity path_case_sensitivity() {
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

QString absolute_path(const QString& path) {
    if (path.isEmpty()) return path;
    return normalize_path(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

bool is_separator(QChar c) {
#ifdef Q_OS_WIN
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
}

bool same_path(const QString& a, const QString& b) {
    return normalize_path(a).compare(normalize_path(b), path_case_sensitivity()) == 0;
}

FileStat stat_file(const QString& path) {
    FileStat result;
#ifdef Q_OS_UNIX
    // One stat() call: the size and time come with the kind (a scan asks once per file).
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        const std::error_code ec(errno, std::generic_category());
        // A dangling link, or a file gone since its folder was listed, is simply not a file; an
        // entry whose kind cannot be read (a link loop, no permission, a path too long) is not one
        // either.
        if (!is_gone(ec)) result.unreadable = error_text(ec);
        return result;
    }
    if (!S_ISREG(info.st_mode)) return result;
    result.is_regular_file = true;
    result.size = static_cast<std::int64_t>(info.st_size);
    result.modified_local = local_time_text(static_cast<qint64>(info.st_mtime));
    return result;
#else
    const fs::path p = to_fs(path);
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    // A dangling link, or a file gone since its folder was listed, is simply not a file; an entry
    // whose kind cannot be read (a link loop, no permission, a path too long) is not one either.
    if (ec) {
        if (!is_gone(ec)) result.unreadable = error_text(ec);
        return result;
    }
    if (!fs::is_regular_file(status)) return result;
    const auto size = fs::file_size(p, ec);
    if (is_gone(ec)) return result;
    if (ec) throw Failure(system_error_text(path, ec));
    const auto time = fs::last_write_time(p, ec);
    if (is_gone(ec)) return result;
    if (ec) throw Failure(system_error_text(path, ec));
    const auto sys = std::chrono::file_clock::to_sys(time);
    const auto secs = std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
    result.is_regular_file = true;
    result.size = static_cast<std::int64_t>(size);
    result.modified_local = local_time_text(secs);
    return result;
#endif
}

QList<DirectoryEntry> list_directory(const QString& folder) {
    std::error_code ec;
    fs::directory_iterator it(to_fs(folder), ec);
    QList<DirectoryEntry> entries;
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code kind_ec;
        DirectoryEntry out;
        out.path = QDir::toNativeSeparators(from_fs(entry.path()));
        out.name = from_fs(entry.path().filename());
        out.is_dir = entry.is_directory(kind_ec);  // follows links; a broken link is no folder
        entries.append(out);
    }
    if (ec) throw Failure(QString::fromLocal8Bit(ec.message().c_str()));
    return entries;
}

void walk_files(const QString& root, const WalkVisitor& visitor) {
    const fs::path root_path = to_fs(root);
    std::vector<fs::path> pending{root_path};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::vector<fs::path> subfolders;
        if (const std::error_code ec = list_folder(folder, visitor, subfolders)) {
            if (folder == root_path)
                throw Failure(QStringLiteral("无法读取文件夹：%1（%2）").arg(shown(folder), error_text(ec)));
            if (visitor.on_unlistable_folder) visitor.on_unlistable_folder(shown(folder), error_text(ec));
            continue;
        }
        // Pushed in reverse so that the first subfolder is entered first.
        for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub) pending.push_back(*sub);
    }
}

void walk_files(const QString& root, const std::function<void(const QString& path)>& on_file) {
    WalkVisitor visitor;
    visitor.on_file = on_file;
    walk_files(root, visitor);
}

bool names_unstorable_entry(const QString& path) {
    fs::path current;
    for (const fs::path& part : to_fs(path)) {
        if (part.empty()) continue;
        const fs::path next = current / part;
        std::error_code ec;
        if (current.empty() || fs::exists(fs::symlink_status(next, ec))) {
            current = next;
            continue;
        }
        if (!is_gone(ec)) return false;
        const QString wanted = from_fs(part);
        fs::directory_iterator it(current, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
            if (!storable(it->path()) && from_fs(it->path().filename()) == wanted) return true;
        return false;
    }
    return false;
}

}  // namespace veskar::platform
