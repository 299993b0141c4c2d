#pragma once

// A layout that places its items left to right at their size hints and starts a new line when the
// next item would not fit. The filter bar's type chips use it: chips keep the width their label
// needs instead of being squeezed over one another when the window is narrow.

#include <QLayout>
#include <QList>

namespace veskar::ui {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontal_spacing = 10, int vertical_spacing = 10);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    int horizontal_spacing() const { return h_spacing; }
    int vertical_spacing() const { return v_spacing; }

private:
    // Places the items inside rect (or only measures when apply is false); returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items;
    int h_spacing;
    int v_spacing;
};

}  // namespace veskar::ui
