#pragma once

// The item model of one parameter view: one row per row of the view in grid
// order, one column per column of the view. Texts come from the parameter
// model when asked for and are never stored; the view tells the model when
// rows changed, moved or were replaced.

#include <QAbstractTableModel>
#include <QItemSelectionModel>

#include <memory>

class TVisualGroup;
struct TVGroupEntry;

class TParamGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The entry of a row (TVGroupEntry*, as quintptr) and the header id of a
    // column (in headerData).
    static constexpr int EntryRole = Qt::UserRole + 1;
    static constexpr int HeaderIdRole = Qt::UserRole + 2;
    // The header's compare glyph (51 included, 52 excluded, 0 none).
    static constexpr int CompareGlyphRole = Qt::UserRole + 3;

    explicit TParamGridModel(TVisualGroup& view);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    TVGroupEntry* EntryAt(const QModelIndex& index) const;
    TVisualGroup& View() const { return m_view; }
    // Made when first asked for: most views of an opened project are never
    // shown, and a selection model costs a dozen connections.
    QItemSelectionModel* Selection();

    // Called by the view.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void BeginInsert(int row) { beginInsertRows(QModelIndex(), row, row); }
    void BeginInsert(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
    void EndInsert() { endInsertRows(); }
    void BeginRemove(int row) { beginRemoveRows(QModelIndex(), row, row); }
    void EndRemove() { endRemoveRows(); }
    // Around a new order of the rows: persistent indexes (selection and
    // focus among them) follow their entries; `before` is the old order.
    void BeginReorder();
    void EndReorder(const QList<TVGroupEntry*>& before);
    // The rows first..last changed their contents.
    void RowsChanged(int first, int last);
    void HeaderChanged();

private:
    TVisualGroup& m_view;
    std::unique_ptr<QItemSelectionModel> m_selection;
};
