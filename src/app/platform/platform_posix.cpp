/*
 * Answers the platform questions for systems other than Windows, mostly by direct system calls.
 * Stack traces are split in two: capturing only stores raw addresses, and the costly symbol lookup
 * and demangling wait until a description is asked for. Volume lists come from storage_volumes and
 * only gain their labels here. The allocator and page-mapping calls are hints whose failure is
 * ignored, whereas the permission change reports its result.
 */
#include "app/platform/platform.h"
#include "app/platform/volumes.h"

#ifndef Q_OS_WIN

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cxxabi.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <execinfo.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace veskar::platform {

QString executable_dir() {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

std::vector<void*> capture_stack_frames() {
    // Room for 64 frames; a deeper stack loses its outermost callers, and the vector then shrinks
    // to the count really written.
    std::vector<void*> frames(64);
    const int count = backtrace(frames.data(), int(frames.size()));
    frames.resize(std::size_t(count));
    return frames;
}

QString describe_stack_frames(const std::vector<void*>& frames) {
    if (frames.empty()) return {};
    // One malloc'd block holds the pointers and all their strings, so it is freed once, after the
    // loop.
    char** symbols = backtrace_symbols(frames.data(), int(frames.size()));
    if (!symbols) return {};
    QString text;
    // Frame 0 is the capture itself and frame 1 the failure's constructor.
    for (int i = 2; i < int(frames.size()); ++i) {
        QString line = QString::fromLocal8Bit(symbols[i]);
        const int open = line.indexOf(QLatin1Char('('));
        const int plus = line.indexOf(QLatin1Char('+'), open);
        // A symbol reads like "prog(_Z3foov+0x12) [0x...]", and the part between "(" and "+" is
        // demangled. In "prog(+0x12)" plus equals open + 1: there is no name, and the line stays
        // as it is.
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

QList<VolumeRoot> volume_roots(const QString& root, const QString& mount_table, const QString& user) {
    QList<VolumeRoot> roots;
    // The system volume needs a fixed label because the file name of "/" is empty.
    for (const StorageVolume& volume : storage_volumes(root, mount_table, user))
        roots.append({volume.system ? QStringLiteral("根目录") : QFileInfo(volume.path).fileName(), volume.path});
    return roots;
}

QList<VolumeRoot> volume_roots() {
    QList<VolumeRoot> roots;
    for (const StorageVolume& volume : storage_volumes())
        roots.append({volume.system ? QStringLiteral("根目录") : QFileInfo(volume.path).fileName(), volume.path});
    return roots;
}

void tune_allocator() {
#ifdef __GLIBC__
    // Fixed values also stop glibc from adjusting them on its own.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

void map_ahead(const void* address, std::size_t bytes) {
    if (bytes == 0) return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // madvise wants a page-aligned start, so it is rounded down and the length grows by the same
    // amount. With 4096-byte pages, address 0x5010 and 0x100 bytes give start 0x5000 and length
    // 0x110.
    const std::uintptr_t start = std::uintptr_t(address) / page * page;
    const std::size_t length = std::size_t(std::uintptr_t(address) + bytes - start);
    // Fills the page table from the cache in one call (Linux 5.14 on); older systems read ahead.
#ifdef MADV_POPULATE_READ
    if (madvise(reinterpret_cast<void*>(start), length, MADV_POPULATE_READ) == 0) return;
#endif
    madvise(reinterpret_cast<void*>(start), length, MADV_WILLNEED);
}

// Counts encoded bytes, not characters: in UTF-8, 85 three-byte characters make 255 and fit, 86
// make 258 and do not.
bool file_name_fits(const QString& name) { return QFile::encodeName(name).size() <= NAME_MAX; }

bool restrict_to_owner(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return errno == ENOENT;
    const mode_t wanted = st.st_mode & S_IRWXU;
    // The mask 07777 includes the set-id and sticky bits, so a mode carrying one of them is
    // rewritten too.
    if ((st.st_mode & 07777) == wanted) return true;
    return ::chmod(name.constData(), wanted) == 0;
}

}  // namespace veskar::platform

#endif
