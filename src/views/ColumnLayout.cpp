/*
 * Converts between the stored pairs of a column layout and the list of choices a user can tick,
 * with ColumnChoicesOf doing the clean-up that CheckedColumnsOf also relies on.
 */
#include "views/ColumnLayout.h"

namespace {

bool listed(const QList<RColumnChoice>& choices, int headerId) {
    for (const RColumnChoice& c : choices)
        if (c.HeaderId == headerId)
            return true;
    return false;
}

} // namespace

QList<RColumnChoice> ColumnChoicesOf(const QList<qint32>& layout) {
    QList<RColumnChoice> choices;
    // The layout {6, 100, 6, 0, 3} gives 6 checked and 3 unchecked: the second 6 is already
    // listed, and 3 has no visibility value after it.
    for (qsizetype i = 0; i < layout.size(); i += 2)
        if (!listed(choices, layout[i]))
            choices.append({layout[i], i + 1 < layout.size() && layout[i + 1] != 0});
    for (int id : StandardColumnOrder)
        if (!listed(choices, id))
            choices.append({id, false});
    return choices;
}

QList<qint32> ColumnLayoutOf(const QList<RColumnChoice>& choices) {
    QList<qint32> layout;
    layout.reserve(choices.size() * 2);
    for (const RColumnChoice& c : choices)
        layout << c.HeaderId << (c.Checked ? 100 : 0);
    return layout;
}

QList<int> CheckedColumnsOf(const QList<qint32>& layout) {
    QList<int> ids;
    for (const RColumnChoice& c : ColumnChoicesOf(layout))
        if (c.Checked)
            ids.append(c.HeaderId);
    return ids;
}
