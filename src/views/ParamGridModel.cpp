/*
 * Presents a parameter view to Qt as a table model. Reads pass from the grid through data,
 * headerData and flags to the view, which is asked afresh each time. Changes run the other way:
 * the view calls the notifying methods, and these emit Qt's signals. For a new row order the view
 * calls BeginReorder, rearranges its rows, then calls EndReorder with the old order.
 */
#include "views/ParamGridModel.h"

#include "views/HeaderColumn.h"
#include "views/VisualGroup.h"

#include <QHash>

TParamGridModel::TParamGridModel(TVisualGroup& view) : m_view(view) {}

QItemSelectionModel* TParamGridModel::Selection() {
    if (!m_selection)
        m_selection = std::make_unique<QItemSelectionModel>(this);
    // The model keeps ownership, and later calls return the same object.
    return m_selection.get();
}

int TParamGridModel::rowCount(const QModelIndex& parent) const {
    // A valid parent asks for the children of a cell; a table has none, so the answer is 0, as in
    // columnCount.
    return parent.isValid() ? 0 : int(m_view.RowCount());
}

int TParamGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_view.Columns().size());
}

TVGroupEntry* TParamGridModel::EntryAt(const QModelIndex& index) const {
    return index.isValid() ? m_view.RowEntry(index.row()) : nullptr;
}

QVariant TParamGridModel::data(const QModelIndex& index, int role) const {
    const TVGroupEntry* e = EntryAt(index);
    // An invalid index or a row without an entry yields an empty value for every role.
    if (!e)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_view.CellText(e, m_view.ColumnHeaderID(index.column()));
    case EntryRole:
        return QVariant::fromValue(quintptr(e));
    case HeaderIdRole:
        return m_view.ColumnHeaderID(index.column());
    default:
        return {};
    }
}

QVariant TParamGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    const int id = m_view.ColumnHeaderID(section);
    switch (role) {
    case Qt::DisplayRole:
        return GetHeaderIDCaption(id);
    case HeaderIdRole:
        return id;
    case CompareGlyphRole:
        return m_view.CompareGlyph(id);
    default:
        return {};
    }
}

Qt::ItemFlags TParamGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The rows of a parameter group or a master view can be dragged onto
    // other views and templates.
    if (m_view.Kind == evgParamGroup || m_view.Kind == evgMaster)
        f |= Qt::ItemIsDragEnabled;
    // Editability is asked for each cell, since it depends on the row's entry as well as on the
    // column.
    if (m_view.IsCellEditable(EntryAt(index), m_view.ColumnHeaderID(index.column())))
        f |= Qt::ItemIsEditable;
    return f;
}

void TParamGridModel::BeginReorder() {
    // Must be emitted while the rows are still in the old order, so that listeners can save their
    // state. The hint says that only rows move.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TParamGridModel::EndReorder(const QList<TVGroupEntry*>& before) {
    // The caller has already put the rows in their new order; the persistent
    // indexes still point at the old rows (a view that nobody shows has
    // none: nothing to look up).
    const QModelIndexList from = persistentIndexList();
    // Maps each entry to its new row once, so the loop below need not search all rows for every
    // persistent index.
    QHash<const TVGroupEntry*, int> newRow;
    if (!from.isEmpty()) {
        newRow.reserve(m_view.RowCount());
        for (qsizetype r = 0; r < m_view.RowCount(); ++r)
            newRow.insert(m_view.RowEntry(r), int(r));
    }
    QModelIndexList to;
    to.reserve(from.size());
    // The old row leads to the entry and the entry to its new row: if A, B, C became C, A, B, an
    // index on row 0 means A and moves to row 1.
    for (const QModelIndex& i : from) {
        const TVGroupEntry* e = i.row() < before.size() ? before[i.row()] : nullptr;
        const int r = newRow.value(e, -1);
        // An entry that is gone from the view gets an invalid index. It is still appended, because
        // `from` and `to` must match position by position.
        to.append(r < 0 ? QModelIndex() : index(r, i.column()));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TParamGridModel::RowsChanged(int first, int last) {
    // An empty range or a view without columns has no valid corner cells to name in the signal.
    if (first > last || columnCount() == 0)
        return;
    emit dataChanged(index(first, 0), index(last, columnCount() - 1), {Qt::DisplayRole});
}

void TParamGridModel::HeaderChanged() {
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}
