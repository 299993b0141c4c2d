#pragma once

// While the lock screen is up the window shows none of the catalogue: its contents are taken out of
// the window (off the screen and out of the accessibility tree, which a hidden widget would still
// be part of) and a blank cover stands in their place. Putting them back restores what the user
// left: the scroll position of every list and table (the selection never changes meanwhile).

#include <QList>
#include <QPointer>

#include <tuple>

class QAbstractScrollArea;
class QMainWindow;
class QWidget;

namespace veskar::ui {

class CatalogueCover {
public:
    explicit CatalogueCover(QMainWindow& window);
    ~CatalogueCover() { uncover(); }
    CatalogueCover(const CatalogueCover&) = delete;
    CatalogueCover& operator=(const CatalogueCover&) = delete;

    void uncover();

private:
    QPointer<QMainWindow> window_;
    QPointer<QWidget> content_;  // the window's contents while they are out of it
    QList<std::tuple<QPointer<QAbstractScrollArea>, int, int>> scroll_positions_;
};

}  // namespace veskar::ui
