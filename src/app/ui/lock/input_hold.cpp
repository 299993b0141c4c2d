#include "app/ui/lock/input_hold.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolTip>

namespace veskar::ui {

InputHold::InputHold(QMainWindow& window, QWidget* step) : held_(true) {
    focus_ = QApplication::focusWidget();
    // Open menus and tool tips are not blocked by a modal dialog, and a menu keeps the input while
    // it is open: they go first.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close()) popup->hide();
    }
    QToolTip::hideText();

    const auto disable = [this](QWidget* widget) {
        if (!widget || !widget->isEnabled()) return;
        widget->setEnabled(false);
        widgets_.append(widget);
    };
    // The main window is the step's parent, so only its contents and its actions go.
    disable(window.centralWidget());
    for (QAction* action : window.actions()) {
        if (!action->isEnabled()) continue;
        action->setEnabled(false);
        actions_.append(action);
    }
    QList<QWidget*> roots{window.centralWidget()};
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || other == step || !other->isVisible()) continue;
        if (step && (step->isAncestorOf(other) || other->isAncestorOf(step))) continue;
        disable(other);
        roots.append(other);
    }
    const auto freeze = [this](QWidget* input, const QString& text, int index) {
        inputs_.append({input, text, index, input->blockSignals(true)});
    };
    for (QWidget* root : roots) {
        if (!root) continue;
        for (QLineEdit* edit : root->findChildren<QLineEdit*>()) freeze(edit, edit->text(), -1);
        for (QComboBox* combo : root->findChildren<QComboBox*>()) freeze(combo, QString(), combo->currentIndex());
        for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
            // The selection stays as it is shown; only new selecting is refused.
            views_.append({view, int(view->selectionMode())});
            view->setSelectionMode(QAbstractItemView::NoSelection);
        }
    }
}

void InputHold::release() {
    if (!held_) return;
    held_ = false;
    // Fields first, while their signals are still held back: what they show matches what ran.
    for (const FrozenInput& frozen : std::as_const(inputs_)) {
        if (auto* edit = qobject_cast<QLineEdit*>(frozen.widget.data()); edit && edit->text() != frozen.text)
            edit->setText(frozen.text);
        if (auto* combo = qobject_cast<QComboBox*>(frozen.widget.data()); combo && combo->currentIndex() != frozen.index)
            combo->setCurrentIndex(frozen.index);
    }
    // In reverse: a field held back twice (under two roots) ends as it was before the first.
    for (auto it = inputs_.crbegin(); it != inputs_.crend(); ++it)
        if (it->widget) it->widget->blockSignals(it->signals_were_blocked);
    inputs_.clear();
    for (auto it = views_.crbegin(); it != views_.crend(); ++it)
        if (it->first) it->first->setSelectionMode(QAbstractItemView::SelectionMode(it->second));
    views_.clear();
    for (const QPointer<QWidget>& widget : std::as_const(widgets_))
        if (widget) widget->setEnabled(true);
    for (const QPointer<QAction>& action : std::as_const(actions_))
        if (action) action->setEnabled(true);
    widgets_.clear();
    actions_.clear();
    if (focus_ && focus_->isEnabled() && focus_->isVisible()) focus_->setFocus(Qt::OtherFocusReason);
    focus_ = nullptr;
}

}  // namespace veskar::ui
