#pragma once

// What a parameter view asks of the grid that shows it. The grid widget in
// views/ui implements it and registers itself in TVisualGroup::Grid; the view
// works without one (nothing is shown then).

#include <QList>

class TGridControl {
public:
    virtual ~TGridControl() = default;

    // The grid sits in the main window's view holder, which shows it.
    virtual bool InViewHolder() const = 0;
    virtual void ShowGrid(bool show) = 0;
    virtual void BringGridToFront() = 0;
    virtual void RepaintGrid() = 0;
    virtual void ScrollToRow(int row) = 0;
    virtual void ScrollToTop() = 0;
    virtual bool GridHasFocus() const = 0;
    virtual void FocusGrid() = 0;
    virtual void SetGridEnabled(bool enabled) = 0;
    // Opens the in-place editor of a cell; false when none opened.
    virtual bool StartEdit(int row, int column) = 0;
    // Closes an open editor, taking its value (commit) or not.
    virtual void CloseEdit(bool commit) = 0;
    // Hands a key typed into the grid to the open editor (a digit or minus
    // that started the edit).
    virtual void ForwardKeyToEditor(int key, const QString& text) = 0;
    // Column widths and order as the user left them.
    virtual int GridColumnWidth(int column) const = 0;
    // Column indexes in display order.
    virtual QList<int> DisplayOrder() const = 0;
    // Applies the view's stored widths to its columns.
    virtual void ApplyColumnWidths() = 0;
    virtual void ApplyGridLines(bool on) = 0;
    // The view is being freed while the grid lives on: the grid lets go of
    // it and of its model and selection at once.
    virtual void ViewGone() = 0;
};
