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

}  // namespace veskar::test
