#pragma once

// The grid that shows one parameter view: a QTreeView over the view's item
// model and selection, without root decoration, with uniform row heights,
// the view's header and the one delegate that paints every cell. Keys,
// clicks, hints and edits are handed to the view, which decides; the grid
// publishes its row geometry for the monitor's drawing thread after each
// paint and selection change. The selected rows of a parameter group or a
// master view can be dragged: the drag names the grid (RowsMime), and the
// place they are dropped on asks the view for its selected rows.

#include "views/GridControl.h"

#include <QHash>
#include <QTreeView>

class QLabel;
class QMimeData;
class TParamGridDelegate;
class TParamGridHeader;
class TInvParam;
class TVisualGroup;

class TParamGrid : public QTreeView, public TGridControl {
    Q_OBJECT
public:
    explicit TParamGrid(TVisualGroup& view, QWidget* parent = nullptr);
    ~TParamGrid() override;

    // The view shown; only while it lives.
    TVisualGroup& View() const { return *m_view; }
    // The view shown; nullptr once it has gone.
    TVisualGroup* ShownView() const { return m_view; }
    TParamGridDelegate* Delegate() const { return m_delegate; }
    TParamGridHeader* GridHeader() const { return m_header; }
    // The rectangle of a cell in viewport coordinates.
    QRect CellRect(int row, int column) const;
    // The height of every row in pixels.
    void SetRowHeight(int height);
    int RowHeight() const;
    // The hint of a cell as the grid shows it.
    QString CellHintAt(int row, int column) const;

    // The drag of selected rows: names the grid by this process and a
    // number of its own, never by its address.
    static constexpr const char* RowsMime = "application/x-quorvel-param-rows";
    // The drag data of the selected rows; nullptr when the view's rows cannot
    // be dragged or none is selected. The caller owns it.
    QMimeData* DragData() const;
    // The grid a drag of rows names, while it lives in this process;
    // nullptr otherwise.
    static TParamGrid* DraggedGrid(const QMimeData* data);

    // Set by the main window for the grids of its view holder.
    bool InHolder = false;

    // --- TGridControl
    bool InViewHolder() const override { return InHolder; }
    void ShowGrid(bool show) override;
    void BringGridToFront() override;
    Q_INVOKABLE void RepaintGrid() override;
    void ScrollToRow(int row) override;
    void ScrollToTop() override;
    bool GridHasFocus() const override;
    void FocusGrid() override;
    void SetGridEnabled(bool enabled) override;
    bool StartEdit(int row, int column) override;
    void CloseEdit(bool commit) override;
    void ForwardKeyToEditor(int key, const QString& text) override;
    int GridColumnWidth(int column) const override;
    QList<int> DisplayOrder() const override;
    void ApplyColumnWidths() override;
    void ApplyGridLines(bool on) override;
    bool GridLinesShown() const { return m_gridLines; }
    void ViewGone() override;
    // The parameter whose help mark lies under the point of the viewport;
    // nullptr when none does.
    TInvParam* HelpMarkAt(const QPoint& pos);
    // The parameter whose help mark is under the mouse (drawn as such);
    // nullptr when none is.
    const TInvParam* HotHelp() const;
    // The pane that keeps the leading Identifier and Name columns in sight
    // while the grid is scrolled sideways; nullptr before its first use.
    QTreeView* FrozenColumns() const { return m_frozen; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // Room above the header and below the rows for an option-slot view's
    // card caption and hint.
    void updateGeometries() override;
    bool viewportEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    // The read-only mode changed: an open editor is dropped without taking
    // its text once no cell may be edited, and the fills of the editable
    // cells are painted anew.
    void FollowReadOnlyMode();
    void publishGeometry();
    void updateStretch();
    // A monitor line's trend column takes the grid's width right of the
    // columns before it, less 30 pixels, and never less than its stored
    // width: the trend and its scale texts get room to be read.
    void fitHistoryColumn();
    // Scrolls the compared copies into sight.
    void showComparedCopies();
    // While compared copies are shown and the grid is scrolled sideways, the
    // leading Identifier and Name columns stay in sight at the left edge: a
    // pane over the grid shows them (the same rows, selection and cell
    // painting); the mouse goes through it to the grid.
    void updateFrozenColumns();
    // Shows an option-slot view's caption panel above the grid and its hint
    // panel below it (made on first use); hides them for other views.
    void layoutSlotPanels();
    void focusMoved(QWidget* now);
    void updateSortIndicator();
    void SetHotHelp(const TInvParam* param);
    // Connects the grid to the notifier of its view's inverter.
    void followInverter();

    TVisualGroup* m_view; // nullptr once the view has gone
    TParamGridDelegate* m_delegate;
    TParamGridHeader* m_header;
    quint64 m_dragId; // names the grid in its drags
    bool m_pressOnCell = false;
    bool m_gridLines = true;
    // Column widths as given or as the user dragged them, by column; the
    // stretched last column (-1 none) shows more than its own width.
    QHash<int, int> m_ownWidths;
    int m_stretched = -1;
    bool m_applyingWidths = false;
    // The grid shows compared copies (they were scrolled into sight).
    bool m_showedCopies = false;
    QTreeView* m_frozen = nullptr; // made on first use

    QWidget* m_slotTop = nullptr;
    QWidget* m_slotBottom = nullptr;
    QLabel* m_slotLabel = nullptr;
    QLabel* m_slotCaption = nullptr;
    QLabel* m_slotHint = nullptr;
};
