#pragma once

// Rows dragged from a parameter grid: the view they come from is a view of
// the active inverter that shows the grid the drag names (the master view
// when it is the master view's grid, else the last view of the inverter's
// view list that shows it). A drag from another process, from a grid gone
// or from a view of another inverter has no source view.

class QMimeData;
class TInverter;
class TVisualGroup;

class TParamRowsDrag {
public:
    // Whether the data is a drag of parameter rows (of any source).
    static bool Carries(const QMimeData* data);
    // The source view of the drag; nullptr when there is none.
    static TVisualGroup* SourceView(const QMimeData* data, const TInverter* activeInverter);
};
