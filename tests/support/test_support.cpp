#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace veskar::test {

void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write test file %s", qPrintable(path));
    }
}

QString fixture(const QString& name) { return QStringLiteral(VESKAR_TEST_FIXTURES "/") + name; }

}  // namespace veskar::test
