/*
 * Swaps the main window's central widget for an empty styled one on construction and swaps it back
 * in uncover(), which clears content_ first so that a second call, such as the destructor's, does
 * nothing.
 */
#include "app/ui/lock/catalogue_cover.h"

#include <QAbstractScrollArea>
#include <QMainWindow>
#include <QScrollBar>
#include <QWidget>

namespace veskar::ui {

CatalogueCover::CatalogueCover(QMainWindow& window) : window_(&window) {
    QWidget* content = window.centralWidget();
    if (!content) return;
    for (QAbstractScrollArea* area : content->findChildren<QAbstractScrollArea*>())
        scroll_positions_.append({area, area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()});
    // Taking the widget hands its ownership to this class, so uncover() must give it back or, once
    // the window is gone, delete it.
    content_ = window.takeCentralWidget();
    auto* cover = new QWidget;
    cover->setObjectName(QStringLiteral("lockCover"));
    cover->setAttribute(Qt::WA_StyledBackground);
    window.setCentralWidget(cover);
}

void CatalogueCover::uncover() {
    if (!content_) return;
    QWidget* content = content_;
    content_ = nullptr;
    if (!window_) {
        delete content;
        return;
    }
    window_->setCentralWidget(content);  // the cover goes
    content->show();
    for (const auto& [area, horizontal, vertical] : std::as_const(scroll_positions_)) {
        if (!area) continue;
        area->horizontalScrollBar()->setValue(horizontal);
        area->verticalScrollBar()->setValue(vertical);
    }
    scroll_positions_.clear();
}

}  // namespace veskar::ui
