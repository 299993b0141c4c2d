#pragma once

// Selection rules of the result table that need no window: the select-all cap, the selection
// summary, restoring rows and paths, and the button states.

#include "app/models/entities.h"
#include "app/search/result_list.h"

#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemView;

namespace veskar::ui {

constexpr int MAX_BULK_SELECT_COUNT = 80;

inline const QString SELECTION_IDLE = QStringLiteral("idle");
inline const QString SELECTION_PARTIAL = QStringLiteral("partial");
inline const QString SELECTION_ALL = QStringLiteral("all");

// What select-all does with a table of row_count rows.
struct SelectAllPlan {
    int select_count = 0;      // rows 0 .. select_count - 1 are selected
    bool show_notice = false;  // the "结果过多" notice comes first
    QString notice_title;
    QString notice_message;
    QString status;
};
SelectAllPlan plan_select_all(int row_count);

struct SelectionSummary {
    QString text;
    QString state;  // SELECTION_IDLE, SELECTION_PARTIAL or SELECTION_ALL
};
SelectionSummary selection_summary(int selected_count, int row_count);

struct SelectionButtonStates {
    bool rename = false;
    bool copy_file = false;
    bool copy_path = false;
    bool remove = false;
    bool clear = false;
    bool select_all = false;
};
SelectionButtonStates selection_button_states(int selected_count, int row_count);

struct RowRange {
    int first = 0;
    int last = 0;
    bool operator==(const RowRange&) const = default;
};

// Rows inside 0 .. row_count - 1, in the order given, with each run of consecutive rows (each one the
// previous plus 1) merged into one range.
QList<RowRange> selection_ranges(const QList<int>& rows, int row_count);

// Ascending indexes of the results whose path is among paths; paths no longer shown are dropped.
QList<int> rows_for_paths(const QList<FileSearchResult>& results, const QStringList& paths);
QList<int> rows_for_paths(const SearchResultList& results, const QStringList& paths);

// First row showing path, or -1.
int first_row_for_path(const QList<FileSearchResult>& results, const QString& path);
int first_row_for_path(const SearchResultList& results, const QString& path);

// Selects exactly the given rows of a whole-row table: updates off while the ranges are selected,
// the first kept row's column 0 becomes the current cell without touching the selection, the table
// takes the focus, and one repaint follows. Returns false (and changes nothing) when no row is
// inside the table.
bool select_table_rows(QAbstractItemView& table, const QList<int>& rows);

}  // namespace veskar::ui
