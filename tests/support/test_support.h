#pragma once

// Helpers shared by the tests: temporary folders, files and catalogue databases.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace veskar::test {

#ifdef Q_OS_WIN
// Windows keeps the per-user settings store in the registry, where no folder can be chosen for it:
// for the rest of the process HKEY_CURRENT_USER stands for a key of the process's own, removed at
// exit, so that a test neither reads nor writes the user's settings and parallel tests never meet.
// Fails the test process when the redirection does not take; a second call does nothing.
void redirect_current_user_registry();
#endif

// True when the Windows build runs under Wine, whose files live on the host's file system (names of
// at most 255 bytes of UTF-8 there, not 255 UTF-16 units). A test that meets such a limit skips,
// saying why, so that the run lists it.
bool under_wine();

// Writes bytes to a file, creating parent folders; fails the test process on error.
void write_file(const QString& path, const QByteArray& bytes);

// Hides an existing file or folder from the file manager: the hidden attribute on Windows. Elsewhere
// a leading dot in the name is what hides, and nothing happens. Fails the test process on error.
void mark_hidden(const QString& path);

// The path with the platform's separators, as the catalogue stores paths and the program shows them.
inline QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// Path of a committed test fixture.
QString fixture(const QString& name);

// Makes permission bits bind while it lives, also for root (which otherwise reads and enters every
// folder): root's file-access override capabilities leave the effective set and come back at the
// end. Other users need nothing and get nothing.
class PermissionsBind {
public:
    PermissionsBind();
    ~PermissionsBind();
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;
    // False when running as root and the capabilities could not be lowered.
    bool ok() const { return ok_; }

private:
    bool ok_ = true;
    bool lowered_ = false;
    unsigned saved_effective_ = 0;
};

// Creates a file (and its missing parent folders) under a raw byte path, which need not be valid
// UTF-8; fails the test process on error.
void write_raw_file(const QByteArray& path, const QByteArray& bytes);

// Creates, below folder, a chain of nested folders whose full path is longer than the system
// allows, and returns the chain's first folder; remove_deep_tree removes it again.
QString make_too_deep_tree(const QString& folder);
void remove_deep_tree(const QString& first);


// While it lives, the leak checker of a sanitizer build ignores new allocations. For what a test
// leaves alive past its end on purpose (a process left running) and what Qt cannot free (an
// exception thrown through Qt's event delivery); does nothing in other builds.
class LeakCheckPaused {
public:
    LeakCheckPaused();
    ~LeakCheckPaused();
    LeakCheckPaused(const LeakCheckPaused&) = delete;
    LeakCheckPaused& operator=(const LeakCheckPaused&) = delete;
};
}  // namespace veskar::test

#include "app/application.h"

#include <memory>

namespace veskar::test {

// A fresh catalogue in a temporary folder: runtime folders and database live there, never beside
// the test executable.
struct TempCatalogue {
    TempCatalogue();
    ~TempCatalogue();

    // In the platform's form, as the catalogue stores paths (backslashes on Windows).
    QString path(const QString& relative) const { return QDir::toNativeSeparators(dir.filePath(relative)); }
    QString db_path() const { return dir.filePath(QStringLiteral("catalogue.db")); }

    QTemporaryDir dir;
    std::unique_ptr<Application> app;

    IndexingService& indexing() { return *app->indexing_service; }
    FileIndexRepository& files() { return *app->file_index_repository; }
    db::Connection& conn() { return *app->connection; }
};

}  // namespace veskar::test
