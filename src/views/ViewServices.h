#pragma once

// What the parameter views need of the main window: its switches, the view
// holder and the parameter help (the dialogs an edit opens are asked of the
// program's prompt). The main window fills it in at start-up; tests set what
// they look at. An empty member means the window does not exist: the call
// does nothing.

#include <QList>

#include <functional>

class TInvParam;
class TParamOwner;
class TSettings;
class TVisualGroup;

struct TViewServices {
    // The settings store: column widths, the column layout (242), the grid
    // lines, the read-only mode. Without it the views use the built-in
    // default widths, show grid lines and let parameters be edited.
    TSettings* Settings = nullptr;

    // The main window's switches.
    bool HintDebugMode = false;
    bool ShowMonitorGraph = false;
    // Compare mode is on (the compare toggle is checked).
    bool CompareMode = false;

    // The view shown in the main window's view holder, and the compare source.
    TVisualGroup* ActiveGroup = nullptr;
    TVisualGroup* CompareGroup = nullptr;
    // The inverter selected in the project tree.
    std::function<const TParamOwner*()> ActiveInverter;

    // Shows the view in the main window's view holder (creating its grid
    // there first), or hides it there.
    std::function<void(TVisualGroup*, bool show)> ShowInHolder;
    // A view is being destroyed: the windows forget it.
    std::function<void(TVisualGroup*)> ViewDestroyed;
    // The user moved a column of a view: store its layout and apply it to
    // every parameter view (run through the deferred-call queue).
    std::function<void(TVisualGroup*)> ColumnsMoved;
    // The value columns that take part in a comparison (header ids 3..5 and
    // 73..75; the main window keeps them as setting 245).
    QList<int> ComparedColumns;
    // A compare glyph in a header was clicked and its column toggled in
    // ComparedColumns: the main window stores them.
    std::function<void(TVisualGroup*, int headerId)> ToggleComparedColumn;

    // The parameter's help page, and whether the help index gives it one
    // (its name cell then shows the help mark).
    std::function<void(TInvParam*)> ShowParamHelp;
    std::function<bool(const TInvParam*)> HasParamHelp;
    // A key of the monitor line view (Insert, Delete) or a press in it.
    std::function<void(const char* action)> RunMainAction;
};
TViewServices& ViewServices();
