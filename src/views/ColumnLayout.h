#pragma once

// A column layout: the columns of a printout, a text report or the parameter
// views as an integer array of pairs (header id, visibility) in display
// order; 100 marks a visible column and 0 a hidden one (any value other than
// 0 reads as visible). The column order chooser edits such a layout; the
// printout and the text report read the visible columns from it.

#include <QList>

// One column of a layout.
struct RColumnChoice {
    int HeaderId = 0;
    bool Checked = false;
    bool operator==(const RColumnChoice&) const = default;
};

// The standard column kinds, in the order the chooser appends those a
// layout lacks.
inline constexpr int StandardColumnOrder[] = {0, 6, 1, 2, 3, 4, 5, 7, 8, 9, 11, 15, 16, 17, 14};

// The columns of a stored layout as the chooser lists them: each pair in
// order (an id listed once, with the visibility of its first pair; an id
// at the end without its visibility is hidden), then the standard kinds still missing,
// unchecked.
QList<RColumnChoice> ColumnChoicesOf(const QList<qint32>& layout);
// The layout of a list of columns: id, 100 or 0 per column.
QList<qint32> ColumnLayoutOf(const QList<RColumnChoice>& choices);
// The ids of the visible columns of a stored layout, in order, each once.
QList<int> CheckedColumnsOf(const QList<qint32>& layout);
