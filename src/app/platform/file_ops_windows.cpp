/*
 * Deletes, compares and renames files through the Win32 wide-character calls. Paths pass through
 * system_name first, and after a failed delete or rename the system's error code is sorted: a
 * missing entry counts as success when deleting, an existing target becomes TargetExists when
 * renaming, and other codes are thrown with the path. The two renames in detail work in steps, by
 * hard link or by a reserved empty file, and take back their first step when the second fails.
 */
#include "app/platform/file_ops.h"

#ifdef Q_OS_WIN

#include "app/utils/errors.h"

#include <QDir>

#include <optional>
#include <string>

#include <windows.h>

#include "app/platform/windows_error.h"

// MinGW-w64's headers lack this code (WinError.h gives it as 336).
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

namespace veskar::platform {
namespace {

// Win32 calls stop reading a path at its first null character, so "a", null, "b" would act on "a";
// such a path is refused before a call is made.
std::wstring system_name(const QString& path) {
    if (path.contains(QChar(0))) throw Failure(QStringLiteral("路径中含有空字符：%1").arg(path));
    return QDir::toNativeSeparators(path).toStdWString();
}


Failure system_failure(const QString& path, DWORD error) {
    return Failure(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), system_message(error)));
}

bool exists_error(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// Asks for no access rights, which is enough to read the identity, and passes the backup flag
// because folders cannot be opened without it. Links are followed, so info describes what a link
// points to.
bool file_id(const QString& path, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE handle = CreateFileW(system_name(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return ok;
}

bool gone_error(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Deletes one entry; a folder that is not a reparse point (link or junction) is emptied first. A
// reparse point is removed itself, never entered. The first failure is kept; the rest goes on.
void remove_entry(const std::wstring& path, std::optional<Failure>& first_failure) {
    const auto fail = [&](DWORD error) {
        if (!first_failure) first_failure = system_failure(QString::fromStdWString(path), error);
    };
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (const DWORD error = GetLastError(); !gone_error(error)) fail(error);
        return;
    }
    // The system refuses to delete a read-only entry, so the flag is cleared first.
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW data{};
        const HANDLE find =
            FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
        if (find == INVALID_HANDLE_VALUE) {
            if (const DWORD error = GetLastError(); !gone_error(error)) fail(error);
        } else {
            do {
                const std::wstring name = data.cFileName;
                // The search also lists the folder itself and its parent; descending into them
                // would not end, or would delete outside the tree.
                if (name != L"." && name != L"..") remove_entry(path + L"\\" + name, first_failure);
            } while (FindNextFileW(find, &data));
            // The search handle is closed before the folder is removed, because an open handle
            // would keep the folder in place.
            FindClose(find);
        }
    }
    // A link to a folder goes through RemoveDirectoryW, which removes the link and leaves its
    // target. If a child could not be deleted, this fails too, but first_failure already holds the
    // child's error.
    const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    if (!removed) {
        if (const DWORD error = GetLastError(); !gone_error(error)) fail(error);
    }
}

}  // namespace

void remove_tree(const QString& path) {
    std::optional<Failure> first_failure;
    remove_entry(system_name(path), first_failure);
    if (first_failure) throw *first_failure;
}

void remove_file(const QString& path) {
    const std::wstring name = system_name(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (gone_error(error)) return;
        throw system_failure(path, error);
    }
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A real folder is refused before its attributes are touched; a link or junction to a folder
    // passes and is removed below.
    if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) throw system_failure(path, ERROR_DIRECTORY_NOT_SUPPORTED);
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const BOOL removed = folder ? RemoveDirectoryW(name.c_str()) : DeleteFileW(name.c_str());
    if (!removed) {
        const DWORD error = GetLastError();
        if (!gone_error(error)) throw system_failure(path, error);
    }
}

bool same_file(const QString& a, const QString& b) {
    // Checked here because system_name would throw, while this comparison answers false for a path
    // it cannot open.
    if (a.contains(QChar(0)) || b.contains(QChar(0))) return false;
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    if (!file_id(a, ia) || !file_id(b, ib)) return false;
    // The file index identifies a file within one volume, so the serial number is compared as
    // well; two hard links to one file compare equal.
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

// Creating the link fails if target exists, so the check and the claim are one step; afterwards
// the file has both names until the source name is deleted.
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
    // CREATE_NEW claims the name with an empty file, or fails if it is taken, so the replacing
    // move below meets this placeholder.
    const HANDLE handle = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (exists_error(error)) return RenameResult::TargetExists;
        throw system_failure(target, error);
    }
    // The file was opened without sharing, so the handle must be closed before the move can
    // replace it.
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
