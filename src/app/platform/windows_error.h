#pragma once

// The system's text for a Windows error code, shared by the Windows implementations.

#ifdef Q_OS_WIN

#include <QString>

#include <windows.h>

namespace veskar::platform {

// For the codes whose cause the program tells in its own words, the text is Windows' English one
// whatever language the system speaks (and whatever Wine says instead): that is the text the
// failure messages recognise (app/utils/errors.cpp). Other codes read as the system words them.
inline QString system_message(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("Access is denied.");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("There is not enough space on the disk.");
    case ERROR_FILENAME_EXCED_RANGE:
        return QStringLiteral("The filename or extension is too long.");
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return QStringLiteral("The process cannot access the file because it is being used by another process.");
    default:
        break;
    }
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed()
                          : QStringLiteral("error %1").arg(error);
    LocalFree(buffer);
    return text;
}

}  // namespace veskar::platform

#endif
