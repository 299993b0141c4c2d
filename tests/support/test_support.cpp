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

#include "app/config/settings.h"

namespace veskar::test {

TempCatalogue::TempCatalogue() {
    if (!dir.isValid()) qFatal("cannot create a temporary folder");
    settings::set_base_dir(dir.path());
    app = build_application(db_path(), false);
}

TempCatalogue::~TempCatalogue() {
    app.reset();
    settings::set_base_dir(QString());
}

}  // namespace veskar::test
