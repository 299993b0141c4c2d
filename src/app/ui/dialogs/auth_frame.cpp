/*
 * Supplies the layout pieces from which the dialogs assemble themselves in their constructors.
 * build_auth_frame comes first, the form and button row then go into its card_layout, and
 * fit_to_content runs last. The widgets belong to their Qt parents, so AuthFrame only borrows its
 * pointers.
 */
#include "app/ui/dialogs/auth_frame.h"

#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace veskar::ui {

AuthFrame build_auth_frame(QDialog* dialog, const QString& title, const QString& subtitle) {
    AuthFrame frame;
    auto* root = new QVBoxLayout(dialog);
    root->setContentsMargins(18, 18, 18, 18);
    root->setSpacing(14);

    frame.hero = new QFrame(dialog);
    frame.hero->setObjectName(QStringLiteral("authHero"));
    auto* hero_layout = new QVBoxLayout(frame.hero);
    hero_layout->setContentsMargins(24, 22, 24, 22);
    hero_layout->setSpacing(6);
    frame.title = new QLabel(title, frame.hero);
    frame.title->setObjectName(QStringLiteral("authTitle"));
    frame.subtitle = new QLabel(subtitle, frame.hero);
    frame.subtitle->setObjectName(QStringLiteral("authSubtitle"));
    hero_layout->addWidget(frame.title);
    hero_layout->addWidget(frame.subtitle);

    frame.card = new QFrame(dialog);
    frame.card->setObjectName(QStringLiteral("authCard"));
    frame.card_layout = new QVBoxLayout(frame.card);
    frame.card_layout->setContentsMargins(24, 22, 24, 22);

    root->addWidget(frame.hero);
    // Only the card has a stretch factor, so extra height goes to it rather than to the hero.
    root->addWidget(frame.card, 1);
    return frame;
}

// The form has no parent until the caller adds it to a layout, which then takes ownership.
QFormLayout* make_auth_form() {
    auto* form = new QFormLayout;
    // Vertically centred beside the tall styled fields.
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignTop);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(14);
    return form;
}

void fit_to_content(QDialog* dialog) {
    // Polishing applies the style's fonts and padding, and activate then recomputes the layout
    // from them; measured earlier, the sizes would be too small. expandedTo only grows: a 560x430
    // minimum with content needing 540x470 becomes 560x470.
    dialog->ensurePolished();
    QLayout* layout = dialog->layout();
    if (!layout) return;
    layout->activate();
    dialog->setMinimumSize(dialog->minimumSize().expandedTo(layout->totalMinimumSize()));
    dialog->resize(dialog->size().expandedTo(dialog->minimumSize()));
}

QHBoxLayout* make_button_row() {
    auto* row = new QHBoxLayout;
    row->addStretch();
    return row;
}

}  // namespace veskar::ui
