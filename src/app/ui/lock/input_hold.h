#pragma once

// Holds back every way into the program's windows while one modal step runs on top of them (the
// lock screen, a folder scan's progress dialog). A modal dialog blocks mouse and keys only:
// accessibility actions press buttons of blocked windows directly, set the text of fields even
// when these are disabled and select rows of disabled lists. So the hold disables the window's
// contents, its actions and every other visible window, holds back the signals of their text
// fields and combo boxes (and puts back afterwards what an assistive program may have changed in
// them), and lets their lists and tables take no selection. Released by release() or its end.

#include <QList>
#include <QPointer>
#include <QString>

#include <utility>

class QAbstractItemView;
class QAction;
class QMainWindow;
class QWidget;

namespace veskar::ui {

class InputHold {
public:
    // Holds `window` (its central widget and actions) and every other visible top-level window,
    // except `step` (the dialog that stays usable) and the windows related to it.
    InputHold(QMainWindow& window, QWidget* step);
    ~InputHold() { release(); }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    // Switches on again what the hold switched off, and gives the focus back.
    void release();

private:
    struct FrozenInput {
        QPointer<QWidget> widget;
        QString text;
        int index = -1;
        bool signals_were_blocked = false;
    };
    QList<std::pair<QPointer<QAbstractItemView>, int>> views_;
    QList<QPointer<QWidget>> widgets_;
    QList<QPointer<QAction>> actions_;
    QList<FrozenInput> inputs_;
    QPointer<QWidget> focus_;
    bool held_ = false;
};

}  // namespace veskar::ui
