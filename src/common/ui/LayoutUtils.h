#pragma once

// Small layout helpers for dialogs: centring windows and groups of controls,
// placing a control beside another, filling the serial-port choice. The
// group routines need controls that share one parent; they raise EQvError
// for a missing control or a group with mixed parents.

#include <QList>
#include <QRect>

class QComboBox;
class QFont;
class QPlainTextEdit;
class QToolBar;
class QWidget;

using ArrOf_TObject = QList<QWidget*>;

// Moves form so that it is centred in rect.
void CenterFormInRect(QWidget* form, const QRect& rect);
// Moves control1 horizontally so that its centre lies on control2's centre.
void alignC(QWidget* control1, QWidget* control2);
// Moves the controls together so that their block is centred vertically in
// the parent's client area.
void alignV(const ArrOf_TObject& controls);
// The same horizontally; with spread the controls are laid side by side in
// order, gap pixels apart, and the row is centred.
void alignH(const ArrOf_TObject& controls, bool spread, int gap);
// alignV, then alignH without spread.
void alignVH(const ArrOf_TObject& controls);
// alignVH over the panel's visible child controls.
void CenterPanelControls(QWidget* panel);
// The largest right edge (left + width) of the controls; -9999999 for none.
int GetMaxRightPos(const ArrOf_TObject& controls);
// other's left edge 2 pixels right of control's right edge.
void PlaceRightOf(QWidget* control, QWidget* other);
// Buttons show caption and image, or only their image.
void SetToolbarTextMode(QToolBar* toolbar, bool withCaptions);
// False for no memo, no lines or an empty last line; otherwise true, after
// appending an empty line when addEmpty is set.
bool MemoEndsWithText(QPlainTextEdit* memo, bool addEmpty);
// Clears the combo box and fills it with the port choices.
void FillComPortCombo(QComboBox* combo, bool withDefault);

// The monitor nearest to a rectangle.
struct TMonitorInfo {
    QRect Monitor;  // the whole screen
    QRect WorkArea; // without task bars and panels
    bool Primary = false;
};
// False when there is no screen (no display).
bool GetMonitorInfoForRect(const QRect& rect, TMonitorInfo& info);

// Gives a font the desktop's user-interface font.
void SetUIFont(QFont& font);
// SetUIFont for every label and radio button inside a control, and for the
// control itself when it is one.
void SetUIFontOfControls(QWidget* control);
