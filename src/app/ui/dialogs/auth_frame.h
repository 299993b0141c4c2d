#pragma once

// The frame shared by the sign-in, password and lock dialogs: a coloured hero band with a title and
// a subtitle above a white card.

#include <QString>

class QDialog;
class QFormLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace veskar::ui {

struct AuthFrame {
    QFrame* hero = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QFrame* card = nullptr;
    QVBoxLayout* card_layout = nullptr;
};

// Lays the hero and the card out on the dialog (which must have no layout yet).
AuthFrame build_auth_frame(QDialog* dialog, const QString& title, const QString& subtitle);

// A form with right-aligned labels, aligned to the top, spacing 14 both ways.
QFormLayout* make_auth_form();

// Raises the dialog's minimum and current size to what its styled content needs, so that fields
// never overlap when the style makes them taller than the nominal sizes allow. Call after the
// style sheet is applied.
void fit_to_content(QDialog* dialog);

// A button row that starts with a stretch, so its buttons sit at the right.
QHBoxLayout* make_button_row();

}  // namespace veskar::ui
