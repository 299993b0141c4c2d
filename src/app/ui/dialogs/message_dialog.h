#pragma once

// The frame the one-button notice and the two-button confirmation share, so the two keep the same
// look: a modal dialog with a bold heading, a detail text and a right-aligned button row.

#include <QString>

class QDialog;
class QHBoxLayout;
class QWidget;

namespace veskar::ui {

// Gives `dialog` the object name, title, minimum width and layout of a message dialog and adds the
// heading and detail labels. Returns the button row (a stretch already in it) for the caller's
// buttons, which it creates after this call so that they follow the labels in the focus chain.
QHBoxLayout* build_message_dialog(QDialog& dialog, const QString& title, const QString& heading,
                                  const QString& detail);

// Asks before a weighty step: "取消" and a red button with `accept_text`. True when accepted.
bool confirm_large(QWidget* parent, const QString& title, const QString& heading, const QString& detail,
                   const QString& accept_text);

}  // namespace veskar::ui
