#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define VESKAR_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESKAR_LEAK_CHECKER 1
#endif
#endif
#ifdef VESKAR_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace veskar::test {

#ifdef VESKAR_LEAK_CHECKER
LeakCheckPaused::LeakCheckPaused() { __lsan_disable(); }
LeakCheckPaused::~LeakCheckPaused() { __lsan_enable(); }
#else
LeakCheckPaused::LeakCheckPaused() = default;
LeakCheckPaused::~LeakCheckPaused() = default;
#endif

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
