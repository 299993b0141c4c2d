#pragma once

// The window's status line: a label that keeps its whole message as its text (and accessible name)
// but is as wide as the layout makes it (at most `widest`), whatever the message, and draws a
// message that does not fit cut short with "…". A long message (a path and a system's reason) then
// never takes room from the keyword field beside it.

#include <QLabel>

namespace veskar::ui {

class StatusLineLabel : public QLabel {
    Q_OBJECT

public:
    StatusLineLabel(const QString& text, int widest, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text as drawn at the label's present width.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace veskar::ui
