#include "app/platform/file_ops.h"

#ifdef Q_OS_WIN

#include "app/utils/errors.h"

#include <QDir>

#include <windows.h>

namespace veskar::platform {
namespace {

std::wstring system_name(const QString& path) {
    if (path.contains(QChar(0))) throw Failure(QStringLiteral("路径中含有空字符：%1").arg(path));
    return QDir::toNativeSeparators(path).toStdWString();
}

QString system_message(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed()
                          : QStringLiteral("error %1").arg(error);
    LocalFree(buffer);
    return text;
}

Failure system_failure(const QString& path, DWORD error) {
    return Failure(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), system_message(error)));
}

bool exists_error(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

bool file_id(const QString& path, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE handle = CreateFileW(system_name(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return ok;
}

}  // namespace

bool same_file(const QString& a, const QString& b) {
    if (a.contains(QChar(0)) || b.contains(QChar(0))) return false;
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    if (!file_id(a, ia) || !file_id(b, ib)) return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

RenameResult rename_no_replace(const QString& source, const QString& target) {
    // Without MOVEFILE_REPLACE_EXISTING the system itself refuses an existing target, atomically.
    if (MoveFileExW(system_name(source).c_str(), system_name(target).c_str(), 0)) return RenameResult::Renamed;
    const DWORD error = GetLastError();
    if (exists_error(error)) return RenameResult::TargetExists;
    throw system_failure(source, error);
}

namespace detail {

RenameResult rename_by_link(const QString& source, const QString& target) {
    const std::wstring from = system_name(source);
    const std::wstring to = system_name(target);
    if (!CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) {
        const DWORD error = GetLastError();
        if (exists_error(error)) return RenameResult::TargetExists;
        if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return rename_by_reservation(source, target);
        throw system_failure(source, error);
    }
    if (!DeleteFileW(from.c_str())) {
        const DWORD error = GetLastError();
        DeleteFileW(to.c_str());
        throw system_failure(source, error);
    }
    return RenameResult::Renamed;
}

RenameResult rename_by_reservation(const QString& source, const QString& target) {
    const std::wstring from = system_name(source);
    const std::wstring to = system_name(target);
    const HANDLE handle = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (exists_error(error)) return RenameResult::TargetExists;
        throw system_failure(target, error);
    }
    CloseHandle(handle);
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        DeleteFileW(to.c_str());
        throw system_failure(source, error);
    }
    return RenameResult::Renamed;
}

void replace_file(const QString& from, const QString& to) {
    if (!MoveFileExW(system_name(from).c_str(), system_name(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw system_failure(to, GetLastError());
}

}  // namespace detail

}  // namespace veskar::platform

#endif
