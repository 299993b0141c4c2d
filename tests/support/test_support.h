#pragma once

// Helpers shared by the tests: temporary folders, files and catalogue databases.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace veskar::test {

// Writes bytes to a file, creating parent folders; fails the test process on error.
void write_file(const QString& path, const QByteArray& bytes);

// Path of a committed test fixture.
QString fixture(const QString& name);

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

    QString path(const QString& relative) const { return dir.filePath(relative); }
    QString db_path() const { return dir.filePath(QStringLiteral("catalogue.db")); }

    QTemporaryDir dir;
    std::unique_ptr<Application> app;

    IndexingService& indexing() { return *app->indexing_service; }
    FileIndexRepository& files() { return *app->file_index_repository; }
    db::Connection& conn() { return *app->connection; }
};

}  // namespace veskar::test
