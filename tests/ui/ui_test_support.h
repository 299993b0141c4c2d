#pragma once

// Shared by the window and dialog tests: a private settings store and runtime folder, and typing
// of text that QTest::keyClicks cannot type (non-Latin text).

#include "app/config/settings.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace veskar::test {

// The window's wording on this platform: Windows speaks of drives (C 盘), elsewhere of places.
inline QString platform_text(const char* windows, const char* elsewhere) {
#ifdef Q_OS_WIN
    Q_UNUSED(elsewhere);
    return QString::fromUtf8(windows);
#else
    Q_UNUSED(windows);
    return QString::fromUtf8(elsewhere);
#endif
}
const inline QString EMPTY_BASKET_SUMMARY =
    platform_text("未建立文件夹。先点“新建文件夹”，默认避开 C 盘。", "未建立文件夹。先点“新建文件夹”，默认避开系统盘。");


// Points the per-user settings store and the runtime folders into `dir`, so that no test reads or
// writes the real user's settings or the build tree. Fails the test process when the isolation does
// not take.
inline void isolate_environment(const QTemporaryDir& dir) {
    QStandardPaths::setTestModeEnabled(true);
    const QString settings_dir = dir.filePath(QStringLiteral("settings"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir);
#ifdef Q_OS_WIN
    redirect_current_user_registry();  // the native store is the registry, not a file
#else
    const QSettings probe(settings::SETTINGS_ORGANIZATION, settings::SETTINGS_APPLICATION);
    if (!probe.fileName().startsWith(settings_dir))
        qFatal("settings store not isolated: %s", qPrintable(probe.fileName()));
#endif
    settings::set_base_dir(dir.filePath(QStringLiteral("base")));
}

// Empties the private settings store.
inline void clear_settings() {
    QSettings store(settings::SETTINGS_ORGANIZATION, settings::SETTINGS_APPLICATION);
    store.clear();
    store.sync();
}

inline QVariant stored_setting(const QString& key) {
    const QSettings store(settings::SETTINGS_ORGANIZATION, settings::SETTINGS_APPLICATION);
    return store.value(key);
}

// Types text into a widget the way an input method commits it.
inline void commit_text(QWidget* widget, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(widget, &event);
}

// Types text one character at a time as key events that carry the text.
inline void type_text(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(widget, &release);
    }
}

}  // namespace veskar::test
