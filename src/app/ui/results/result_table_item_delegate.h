#pragma once

// Paints the selected rows of the result table in the highlight colours whether or not the table
// has the focus, so a selection stays visible while the user types a keyword.

#include <QSet>
#include <QStyledItemDelegate>

namespace veskar::ui {

inline const QColor RESULT_HIGHLIGHT_COLOR = QColor(0x0f, 0x76, 0x6e);
inline const QColor RESULT_HIGHLIGHT_TEXT_COLOR = QColor(0xff, 0xff, 0xff);

class ResultTableItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ResultTableItemDelegate(QObject* parent = nullptr);

    QSet<int> highlighted_rows;

    void set_highlighted_rows(const QSet<int>& rows);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The folder column keeps the end of a long path ("…/项目资料/2024").
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;


    // The option a highlighted cell is painted with (exposed for checking the colours).
    static QStyleOptionViewItem highlighted_option(const QStyleOptionViewItem& option);
};

}  // namespace veskar::ui
