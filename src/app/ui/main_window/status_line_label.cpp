#include "app/ui/main_window/status_line_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace veskar::ui {

StatusLineLabel::StatusLineLabel(const QString& text, int widest, QWidget* parent) : QLabel(text, parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMaximumWidth(widest);
}

namespace {

// One line: the line breaks of a message read as blanks here; the tool tip keeps them.
QString one_line(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')); }

}  // namespace

QSize StatusLineLabel::sizeHint() const {
    // It asks for no more than its least: its width comes from the layout's stretch, so a message's
    // length never moves its neighbours.
    return minimumSizeHint();
}

QSize StatusLineLabel::minimumSizeHint() const {
    // Room for a short message and the ellipsis of a longer one; less would say nothing.
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(QStringLiteral("已就绪……")) + margins.left() + margins.right() +
                      2 * margin();
    return QSize(width, fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin());
}

QString StatusLineLabel::shown_text() const {
    const int room = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(one_line(text()), Qt::ElideRight, std::max(0, room));
}

void StatusLineLabel::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // The frame and background the style sheet gives, then the text in the sheet's colour.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}

}  // namespace veskar::ui
