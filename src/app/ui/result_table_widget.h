#pragma once

// The result table and its item delegate. For now they are the plain Qt classes under their own
// names; the column filling, border balancing, drag data and row highlight painting arrive with
// the table behaviour.

#include <QSet>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace veskar::ui {

class ResultTableWidget : public QTableWidget {
    Q_OBJECT
public:
    ResultTableWidget(int rows, int columns, QWidget* parent = nullptr) : QTableWidget(rows, columns, parent) {}
};

class ResultTableItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ResultTableItemDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    QSet<int> highlighted_rows;
    void set_highlighted_rows(const QSet<int>& rows) { highlighted_rows = rows; }
};

}  // namespace veskar::ui
