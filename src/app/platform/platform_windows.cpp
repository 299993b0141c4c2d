#include "app/platform/platform.h"
#include "app/platform/volumes.h"

#ifdef Q_OS_WIN

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace veskar::platform {

QString executable_dir() {
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    return QFileInfo(QFileInfo(QString::fromWCharArray(buffer, int(length))).canonicalFilePath()).absolutePath();
}

std::vector<void*> capture_stack_frames() {
    std::vector<void*> frames(64);
    const USHORT count = CaptureStackBackTrace(0, 64, frames.data(), nullptr);
    frames.resize(count);
    return frames;
}

QString describe_stack_frames(const std::vector<void*>& frames) {
    QString text;
    for (std::size_t i = 2; i < frames.size(); ++i)
        text += QStringLiteral("  0x%1\n").arg(quintptr(frames[i]), 0, 16);
    return text;
}

bool is_hidden(const QString& path) {
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
}

QString system_root() { return QStringLiteral("C:\\"); }

QList<VolumeRoot> volume_roots() {
    QList<VolumeRoot> roots;
    for (const StorageVolume& volume : storage_volumes()) roots.append({volume.path.left(1).toUpper() + QStringLiteral("盘"), volume.path});
    return roots;
}

// NTFS, FAT and exFAT all take names of up to 255 UTF-16 units.
bool file_name_fits(const QString& name) { return name.size() <= 255; }

// The runtime folder lies beside the program, whose folder's access rules its files inherit.
bool restrict_to_owner(const QString&) { return true; }

void tune_allocator() {}

// Windows maps a file's pages as they are read; the hint is not needed for the sizes read here.
void map_ahead(const void*, std::size_t) {}

}  // namespace veskar::platform

#endif
