// TVisualGroup: which cells are editable, and the keys and clicks that start,
// cancel and complete an in-place edit.

#include "views/VisualGroup.h"

#include "common/MainServices.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamOwner.h"
#include "views/GridControl.h"
#include "views/ParamGridModel.h"
#include "views/TemplateViewLink.h"
#include "views/ViewContext.h"

namespace {

bool IdentIs(const TInvParam* p, const char* ident) {
    return p && p->Desc().Ident.compare(QLatin1String(ident), Qt::CaseInsensitive) == 0;
}

} // namespace

// Requires an inverter as well, which lets IsCellEditable use the row's inverter without a further
// null check.
bool IsPasswordRow(const TInvParam* param) {
    return param && param->Inverter && IdentIs(param, "IDENT_Password");
}

// A chain of refusals from the general to the particular: view kind and settings, the parameter's
// current access, the inverter's state, then the column. A cell that no branch accepts is not
// editable.
bool TVisualGroup::IsCellEditable(const TVGroupEntry* entry, int headerId) const {
    if (!entry)
        return false;
    if (Kind == evgTemplate) // the template decides for its rows
        return entry->TemplateRow && Template &&
               Template->TemplateCanEdit(headerId, *entry->TemplateRow);
    const TViewContext& context = Context();
    const TSettings* settings = context.Settings();
    // The read-only mode of the settings: no parameter of a parameter view is
    // changed by the user.
    if ((Kind == evgParamGroup || Kind == evgMaster) && settings &&
        settings->Flag(TOptionKey::ReadOnlyMode))
        return false;
    if (Kind == evgMonitor || Kind == evgMonitorLine || Kind == evgPreview)
        return false;
    const TInvParam* p = entry->Param;
    if (!p || p->Deactivated)
        return false;
    const quint8 access = p->CurAccessType;
    if (access == eatNotWriteableByQV || access == eatIntermedCalculation
        || access == eatDeactivatedByOtherParam || access == eatNotSupportedByInvVariation)
        return false;
    TParamOwner* inv = p->Inverter;
    if (Kind != evgProperties && inv) {
        // A label parameter without a valid actual setting blocks editing; an inverter that has no
        // such parameter is not blocked by this test.
        const TInvParam* label = inv->FindParam(QStringLiteral("IDENT_Label"));
        if (label && !label->GetPrimaryAS().Valid)
            return false;
        if (inv->PasswordNeeded())
            return false;
    }
    if (IsPasswordRow(p))
        return inv->PasswordNeeded() && (headerId == ehiGenValue || headerId == ehiOFFLineEdit);
    // While the active inverter is not offline, its properties are locked except for the row
    // "Inverter name".
    if (Kind == evgProperties && Inverter && context.ActiveInverter() == Inverter && Inverter->OnLineMode() != eolmOffLine
        && !IdentIs(p, "Inverter name"))
        return false;
    // The access type of the description is tested in addition to the current one checked above;
    // either can refuse the edit.
    if (p->Desc().AccessType == eatReadonly || p->Desc().AccessType == eatConstant)
        return false;
    if (Kind == evgProperties)
        return headerId == ehiGenValue;
    if (headerId == ehiOFFLineEdit && (Kind == evgParamGroup || Kind == evgMaster)) {
        // In Direct mode the row's RUN writeability decides; it is found
        // when the row is asked for (each painted cell asks).
        if (inv && inv->OnLineMode() == eolmDirect)
            inv->ClassifyForDirectEdit({const_cast<TInvParam*>(p)});
        // Asked only after the classification above, since in Direct mode that decides the answer.
        return p->CanEditUS();
    }
    return false;
}

// Returns true when the key is dealt with here and false to leave it to the caller. Monitor lines
// turn Delete and Insert into main actions and claim both keys even without a host.
bool TVisualGroup::GridKey(Enum_GridKey key, int qtKey, const QString& text) {
    if (Kind == evgMonitorLine) {
        if (key == egkDelete || key == egkInsert) {
            if (TViewHost* host = Context().Host())
                host->RunMainAction(key == egkDelete ? "acOLMDeleteParam" : "acOLMAddParam");
            return true;
        }
        return false;
    }
    if (Kind == evgMonitor)
        return false;
    // Escape closes the template window only when no cell is being edited; during an edit it falls
    // through to the switch and is left to the caller.
    if (Kind == evgTemplate && key == egkEscape && !EditingEntry) {
        if (TViewHost* host = Context().Host()) {
            host->RunMainAction("CloseTemplateWindow");
            return true;
        }
        return false;
    }
    const int editColumn = EditColumn();
    TVGroupEntry* focused = FocusedEntry();
    switch (key) {
    case egkEnter:
        if (editColumn >= 0 && focused && Grid)
            Grid->StartEdit(int(RowOf(focused)), editColumn);
        return editColumn >= 0;
    case egkUp:
    case egkDown:
        // Up and Down are claimed only during an edit.
        return EditingEntry != nullptr;
    case egkDigitOrMinus:
        if (!focused || editColumn < 0 || !IsCellEditable(focused, ColumnHeaderID(editColumn)))
            return true; // typing on a row that cannot be edited does nothing
        // The key that opened the editor is passed on to it, so typing 5 on a focused row starts
        // the edit with that 5 instead of losing it.
        if (Grid && Grid->StartEdit(int(RowOf(focused)), editColumn))
            Grid->ForwardKeyToEditor(qtKey, text);
        return true;
    default:
        return false;
    }
}

// Drops a running edit. The flag makes a nested call return at once while CloseEdit is still at
// work, and the editing fields are cleared only after it has returned.
void TVisualGroup::EndEdit() {
    if (m_inEndEdit)
        return;
    m_inEndEdit = true;
    if (EditingEntry && Grid)
        Grid->CloseEdit(false);
    EditingEntry = nullptr;
    EditingColumn = -1;
    m_inEndEdit = false;
}

// Completes an edit and does nothing if none is recorded. The range check and the compare sort are
// queued rather than run here, because the edited value is itself applied through the queue.
void TVisualGroup::AfterEdit() {
    if (!EditingEntry && EditingColumn < 0)
        return;
    if (Grid)
        Grid->CloseEdit(true);
    TVGroupEntry* focused = FocusedEntry();
    SelectEntry(focused);
    EditingEntry = nullptr;
    EditingColumn = -1;
    if ((Kind == evgParamGroup || Kind == evgMaster) && focused && focused->Param) {
        // Checked once the value the editor queued has been applied.
        TInvParam* p = focused->Param;
        TMainServices& services = Context().Services();
        services.QueueProc(
            nullptr,
            [p, &services](QObject*) {
                int reason = 0;
                // An out-of-range value is only reported; nothing here takes it back.
                if (!p->IsInRange(ehiOFFLineEdit, std::nullopt, reason))
                    services.ShowStatusMsg(p->OutOfRangeHint(), 0, 0);
            },
            CallGuard());
    }
    if (Context().CompareMode())
        Context().Services().QueueProc(
            nullptr,
            [this](QObject*) {
                // Asked again because compare mode may have ended between queueing and running.
                if (Context().CompareMode())
                    SortDifferencesFirst();
            },
            CallGuard());
}

// Needs a row that is both focused and selected, and a view that shows the value column:
// ehiGenValue for properties, ehiOFFLineEdit otherwise.
void TVisualGroup::EditFocusedRow() {
    TVGroupEntry* focused = FocusedEntry();
    if (!focused || !IsEntrySelected(focused) || !Grid)
        return;
    int column = -1;
    if (!FindColumn(Kind == evgProperties ? ehiGenValue : ehiOFFLineEdit, column))
        return;
    // NoUpdate moves the current cell to the edit column without touching the selection.
    SelectionModel()->setCurrentIndex(m_model->index(int(RowOf(focused)), column),
                                      QItemSelectionModel::NoUpdate);
    if (IsCellEditable(focused, ColumnHeaderID(column)))
        Grid->StartEdit(int(RowOf(focused)), column);
}

// Only a left press sets the flag that ColumnClicked waits for.
void TVisualGroup::MousePressed(bool left) {
    if (left)
        LeftButtonDown = true;
    if (Kind == evgMonitorLine && Context().Host()) {
        Context().Services().QueueProc(
            nullptr,
            [this](QObject*) {
                // The host is fetched again, as it may be gone by the time the queued call runs.
                if (TViewHost* host = Context().Host())
                    host->RunMainAction("UpdateMainActions");
            },
            CallGuard());
    }
}

void TVisualGroup::ColumnClicked(int column) {
    if (!LeftButtonDown)
        return;
    // Cleared before anything else is decided, so one press starts at most one edit, even if this
    // click is refused.
    LeftButtonDown = false;
    if (Kind == evgMonitor || Kind == evgMonitorLine)
        return;
    TVGroupEntry* focused = FocusedEntry();
    if (focused && Grid && IsCellEditable(focused, ColumnHeaderID(column)))
        Grid->StartEdit(int(RowOf(focused)), column);
}

// Queued so that the edit starts after the double click has been handled, not in the middle of it.
void TVisualGroup::DoubleClicked() {
    Context().Services().QueueProc(
        nullptr, [this](QObject*) { EditFocusedRow(); }, CallGuard());
}

// Records the cell being edited; GridKey, EndEdit and AfterEdit go by these two fields.
void TVisualGroup::EditStarted(TVGroupEntry* entry, int column) {
    EditingEntry = entry;
    EditingColumn = column;
}

// Clears only the record of the edit and leaves the grid alone, unlike EndEdit, which also closes
// the editor.
void TVisualGroup::EditDone() {
    EditingEntry = nullptr;
    EditingColumn = -1;
}
