/*
 * Works out what an in-place cell editor offers and what its result means. Prepare picks a list, a
 * text box or a queued dialog and fills the public fields; Begin clears key and pick state, and
 * End reads both together with the flags set in between. A parameter's new value does not reach it
 * in End: it is queued and applied later by ApplyEndEditData. A template row takes its value at
 * once through the template. Prepare must come before End, since End relies on its Entry,
 * HeaderId, Menu and Items.
 */
#include "views/PropertyEditLink.h"

#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/UserPrompt.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamOwner.h"
#include "views/ParamGridModel.h"
#include "views/TemplateData.h"
#include "views/TemplateViewLink.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QRegularExpression>

namespace {

// Queued instead of called, so that AfterEdit does not run inside Prepare, while the caller still
// waits for its answer.
void QueueAfterEdit(TVisualGroup& view) {
    view.Context().Services().QueueProc(
        nullptr, [&view](QObject*) { view.AfterEdit(); }, view.CallGuard());
}

// Wraps a bare number so that menu entries go through the same ValueToText as the parameter's
// current value.
RInverterValue CellOf(qint32 value, bool valid) {
    RInverterValue cell;
    cell.Value = value;
    cell.Valid = valid;
    return cell;
}

} // namespace

TPropertyEditLink::TPropertyEditLink(TVisualGroup& view) : m_view(view) {}

// Fields of the previous edit are cleared before any return, so a refused edit leaves EditorKind
// at eekNone, which End answers with false. A null entry, or one with neither a template row nor a
// parameter, gets no editor.
bool TPropertyEditLink::Prepare(TVGroupEntry* entry, int column) {
    Entry = entry;
    Column = column;
    HeaderId = m_view.ColumnHeaderID(column);
    EditorKind = eekNone;
    Items.clear();
    ChosenItem = -1;
    FreeInput = false;
    Text.clear();
    Menu = nullptr;
    if (entry && entry->TemplateRow)
        return prepareTemplateRow(*entry->TemplateRow);
    TInvParam* p = entry ? entry->Param : nullptr;
    if (!p)
        return false;
    TParamOwner* inv = p->Inverter;
    const TCallGuard guard = m_view.CallGuard();
    // The queued dialogs run on these services' queue, so they are there
    // when the dialog is asked for.
    TMainServices& services = m_view.Context().Services();
    // The three dialog cases share one pattern: AfterEdit is queued ahead of the dialog, and false
    // tells the caller that no editor is wanted.
    if (IsPasswordRow(p)) {
        QueueAfterEdit(m_view);
        services.QueueProc(
            nullptr,
            [inv, &services](QObject*) {
                // The prompt is looked up when the queued call runs, not when it is queued;
                // without one nothing is shown.
                if (TUserPrompt* prompt = services.Prompt())
                    prompt->InverterPassword(inv);
            },
            guard);
        return false;
    }
    // Only a properties view whose own inverter claims the parameter as a connection setting leads
    // to the port selector; elsewhere the same parameter gets an ordinary editor.
    if (m_view.Kind == evgProperties && m_view.Inverter && m_view.Inverter->IsConnectionParam(p)) {
        QueueAfterEdit(m_view);
        TParamOwner* owner = m_view.Inverter;
        services.QueueProc(
            nullptr,
            [owner, &services](QObject*) {
                if (TUserPrompt* prompt = services.Prompt())
                    prompt->ChooseCommResource(owner);
            },
            guard);
        return false;
    }
    const quint8 kind = p->Desc().DisplayKind;
    // In a template view an address falls through to the ordinary editor, as the dialog works on
    // the parameter itself.
    if ((kind == edkIPv4Address || kind == edkIPv6Address) && m_view.Kind != evgTemplate) {
        QueueAfterEdit(m_view);
        services.QueueProc(
            nullptr,
            [p, &services](QObject*) {
                if (TUserPrompt* prompt = services.Prompt())
                    prompt->EditAddress(p);
            },
            guard);
        return false;
    }

    RInverterValue current;
    // The column decides which value the editor starts from. Any column not named here leaves Menu
    // null, so it ends up with a text box even if the parameter has menu entries.
    switch (HeaderId) {
    case ehiOFFLineEdit:
        current = p->UserSetting;
        Menu = p->MenuItems;
        break;
    case ehiActualValue:
    case ehiGenValue:
        current = p->GetAS();
        Menu = p->MenuItems;
        break;
    default:
        break;
    }
    // Free input needs both a menu and the value-with-menu kind. An empty menu still leads to the
    // text box below.
    FreeInput = Menu && kind == edkValueWithMenu;
    if (Menu && !Menu->isEmpty()) {
        EditorKind = eekList;
        for (int i = 0; i < Menu->size(); ++i) {
            const RValString& v = (*Menu)[i];
            int reason = 0;
            // Entries that are out of range, deactivated or not selectable are left out, so list
            // positions and menu positions drift apart. With four menu entries and the second left
            // out, the items carry MenuIndex 0, 2 and 3, and choosing item 1 means menu entry 2.
            // End must therefore go through MenuIndex.
            if (!p->IsInRange(HeaderId, v.Value, reason) || p->IsValueDeactivated(v.Value)
                || v.NoneSelectable)
                continue;
            Items.append({p->ValueToText(true, CellOf(v.Value, true), HeaderId, Menu), i});
            // ChosenItem stays -1 when the current value is invalid, not in the menu, or was left
            // out above.
            if (current.Valid && v.Value == current.Value)
                ChosenItem = int(Items.size() - 1);
        }
        // With free input, a value that matches no list item is still shown, as text.
        if (FreeInput && ChosenItem < 0)
            Text = p->ValueToText(true, current, HeaderId, Menu);
    } else {
        EditorKind = eekText;
        // Formed from the value alone: a text parameter's text is typed anew.
        Text = p->ValueToText(true, CellOf(current.Value, current.Valid), HeaderId);
    }
    return true;
}

// Accept starts false, and End takes nothing while it is false, so whoever runs the editor has to
// set it.
void TPropertyEditLink::Begin() {
    Accept = false;
    Cancel = false;
    ClearRequested = false;
    ListPicked = false;
    KeyPressed = false;
}

void TPropertyEditLink::ReportRefusedText(const TInvParam* param, const QString& text) const {
    // The cell keeps its value; the status line says why the typed text was
    // not taken: not a number at all, or a number too large for the value.
    static const QRegularExpression number(QStringLiteral("^\\s*-?(\\d+([.,]\\d*)?|[.,]\\d+)\\s*$"));
    // Hexadecimal parameters get the second message in any case, since the pattern describes
    // decimal text only. For the others "12,5", "12." and "-.5" count as numbers and so are
    // reported as out of range, while "1.2.3" does not.
    const bool hex = param->Desc().DisplayKind == edkHexdecimal;
    if (!hex && number.match(text).hasMatch())
        m_view.Context().Services().ShowStatusMsg(GetMLText(MLASOutOfRange) + QStringLiteral(" (") +
                                                      param->GetColumnText(ehiRange) +
                                                      QLatin1Char(')'),
                                                  0, 0);
    else
        m_view.Context().Services().ShowStatusMsg(
            QStringLiteral("String \"%1\" is not a number!").arg(text.trimmed()), 0, 0);
}

// Turns typed text into the raw value, by the parameter's display kind: version number,
// hexadecimal, or a decimal number scaled by Magnification.
qint32 TPropertyEditLink::ParseValue(const TInvParam* param, const QString& text, bool& ok) {
    if (param->Desc().DisplayKind == edkHardCodedCustom && param->Inverter
        && param->Inverter->IsVersionDisplayParam(param)) {
        // A version number: "1.23" is 0x123, "12" is 0x1200.
        QString digits = text.trimmed();
        // A point and a comma both serve as separator. Only the first one is removed, so a second
        // one makes the conversion fail.
        const qsizetype sep = digits.indexOf(QRegularExpression(QStringLiteral("[.,]")));
        bool converted = false;
        qint32 value = 0;
        if (sep >= 0) {
            digits.remove(sep, 1);
            value = qint32(digits.toUInt(&converted, 16));
        } else {
            value = qint32(digits.toUInt(&converted, 16) << 8);
        }
        // This path does not write ok: the caller's value stands, so it has to be set beforehand.
        // End passes Accept while it is true.
        return converted ? value : 0;
    }
    if (param->Desc().DisplayKind == edkHexdecimal)
        return TryHexStrToInt(text, ok);
    return MagnifiedStrToInt(text.trimmed(), param->Magnification, ok);
}

// The template counterpart of the second half of Prepare. The template decides whether the cell
// can be edited and supplies the start text; of the menu, only entries marked as not selectable
// are left out, without the range and deactivation checks made for a parameter.
bool TPropertyEditLink::prepareTemplateRow(const TTemplateData& row) {
    const TTemplateViewLink* templ = m_view.Template;
    if (!templ || !templ->TemplateCanEdit(HeaderId, row))
        return false;
    const TInvParam* p = row.Param;
    Menu = p ? p->MenuItems : nullptr;
    // Menu is set only when p is not null, so testing Menu first also protects the access to p.
    FreeInput = Menu && p->Desc().DisplayKind == edkValueWithMenu;
    if (Menu && !Menu->isEmpty()) {
        EditorKind = eekList;
        for (int i = 0; i < Menu->size(); ++i) {
            const RValString& v = (*Menu)[i];
            if (v.NoneSelectable)
                continue;
            Items.append({p->ValueToText(true, CellOf(v.Value, true), ehiTemplateSetting, Menu), i});
            if (row.Value.Valid && v.Value == row.Value.Value)
                ChosenItem = int(Items.size() - 1);
        }
        if (FreeInput && ChosenItem < 0)
            Text = templ->TemplateEditText(row);
    } else {
        EditorKind = eekText;
        Text = templ->TemplateEditText(row);
    }
    return true;
}

// Works out the value first and then decides whether to store it. A chosen list item goes before
// typed text; text counts only in a text box or in a list with free input.
bool TPropertyEditLink::endTemplateRow(TTemplateData& row, int chosenItem, const QString& text) {
    // A template row takes the value at once: no parameter changes.
    qint32 value = 0;
    bool taken = false;
    const bool listItemChosen = chosenItem >= 0 && chosenItem < Items.size();
    if (EditorKind == eekList && listItemChosen) {
        const int menuIndex = Items[chosenItem].MenuIndex;
        // The index is checked against the menu again, and taken stays false if it no longer fits.
        taken = Menu && menuIndex >= 0 && menuIndex < Menu->size();
        if (taken)
            value = (*Menu)[menuIndex].Value;
    } else if ((EditorKind == eekList && FreeInput) || EditorKind == eekText) {
        // Blank text leaves taken false, so the row keeps its value.
        if (!text.trimmed().isEmpty())
            value = MagnifiedStrToInt(text.trimmed(), row.Magnifier, taken);
    }
    // Leaving the cell without a key press or a pick changes nothing, even if the editor's content
    // would convert.
    if (!(KeyPressed || ListPicked) || Cancel || !Accept || !taken)
        return false;
    m_view.Context().Services().ClearStatusMsg();
    m_view.Template->TemplateValueEdited(row, value);
    if (Entry) {
        // RowOf gives -1 for an entry that has no row in this grid; then there is nothing to
        // repaint.
        const qsizetype at = m_view.RowOf(Entry);
        if (at >= 0 && m_view.Model())
            m_view.Model()->RowsChanged(int(at), int(at));
    }
    return true;
}

// Here clear means that no value is to be taken. The list and text branches set value, clear and
// possibly Accept, and one test below them decides whether the edit is queued.
bool TPropertyEditLink::End(int chosenItem, const QString& text) {
    if (Entry && Entry->TemplateRow && m_view.Template)
        return endTemplateRow(*Entry->TemplateRow, chosenItem, text);
    TInvParam* p = Entry ? Entry->Param : nullptr;
    if (!p)
        return false;
    qint32 value = 0;
    bool clear = true;
    const bool listItemChosen = chosenItem >= 0 && chosenItem < Items.size();
    if (EditorKind == eekList) {
        clear = false;
        if (Accept) {
            // A chosen item wins over the text. Without one, text is read only for a parameter of
            // the value-with-menu kind.
            if (listItemChosen) {
                const int menuIndex = Items[chosenItem].MenuIndex;
                if (Menu && menuIndex >= 0 && menuIndex < Menu->size())
                    value = (*Menu)[menuIndex].Value;
            } else if (p->Desc().DisplayKind == edkValueWithMenu) {
                if (text.trimmed().isEmpty())
                    clear = true;
                else
                    value = MagnifiedStrToInt(text.trimmed(), p->Magnification, Accept);
            }
            // A pure list closed with nothing chosen must not queue the initial value 0.
            if (!listItemChosen && !FreeInput)
                clear = true;
        } else {
            clear = ClearRequested;
        }
    } else if (EditorKind == eekText) {
        clear = false;
        // For a string parameter value stays 0 and the text itself travels in data.Text. Blank
        // text is thus a valid new string, whereas for the other kinds it takes nothing.
        if (Accept && p->Desc().DisplayKind != edkString) {
            if (text.trimmed().isEmpty())
                clear = true;
            else
                value = ParseValue(p, text, Accept);
            // No message after a cancel or when no key was pressed.
            if (!Accept && KeyPressed && !Cancel)
                ReportRefusedText(p, text);
        }
    } else {
        return false;
    }
    if (!(KeyPressed || ListPicked) || Cancel || clear || !Accept)
        return false;
    m_view.Context().Services().ClearStatusMsg();
    p->BumpChangeCount();
    // The change is copied into the queued call, so it does not depend on this object's fields,
    // which the next Prepare overwrites.
    TEndEdit_Data data;
    data.Param = p;
    data.HeaderId = HeaderId;
    data.Value = value;
    data.Valid = true;
    data.Text = text;
    data.RunChangeUS = true;
    TMainServices& services = m_view.Context().Services();
    services.QueueProc(
        nullptr, [data](QObject*) { ApplyEndEditData(data); }, m_view.CallGuard());
    // The address-set selector of an option-slot view: the greyed rows follow
    // the value just applied.
    if (Entry && Entry->SlotSelector) {
        TVisualGroup* view = &m_view;
        services.QueueProc(
            nullptr, [view](QObject*) { view->GreyUnusedAddressSet(); }, m_view.CallGuard());
    }
    return true;
}

void TPropertyEditLink::ApplyEndEditData(const TEndEdit_Data& data) {
    TInvParam* p = data.Param;
    // The setter refuses an out-of-range user setting in Direct mode and
    // reports it once.
    bool rangeRefused = false;
    // The setter gets the flow of a user edit, and the text goes along for string parameters.
    // rangeRefused comes back through the last argument.
    p->SetColumnValue(data.HeaderId, data.Value, NewFlow(eecUserClickOrPressChangesValue),
                      data.RunChangeUS, data.Text, data.Valid, &rangeRefused);
    // A refused value ends here: the owner hears only of edits the setter did not refuse, and a
    // parameter without an owner has nobody to tell.
    TParamOwner* inv = p->Inverter;
    if (rangeRefused || !inv)
        return;
    // What the edit means beyond the value (a write in Direct mode) is the
    // owner's.
    inv->UserValueEdited(p, data.HeaderId);
}

bool TPropertyEditLink::ApplyPassword(TParamOwner* inverter, const QString& text) {
    if (!inverter)
        return false;
    // The typed text is compared with the value last read from the drive, so without a valid
    // reading the answer is false whatever was typed.
    TInvParam* protect = inverter->FindParam(QStringLiteral("IDENT_Protect"));
    if (!protect || !protect->EELastRead.Valid)
        return false;
    // Without a "$" the index is -1 and mid(0) keeps the whole text; with "$1A2B" it is 0 and
    // mid(1) gives "1A2B", which is 0x1A2B or 6699.
    const qsizetype dollar = text.indexOf(QLatin1Char('$'));
    bool ok = false;
    // Read as unsigned so that all 32 bits can be typed: FFFFFFFF becomes -1 in the signed value
    // that is compared.
    qint32 value = qint32(text.mid(dollar + 1).trimmed().toUInt(&ok, 16));
    if (!ok)
        value = 0;
    if (value != protect->EELastRead.Value)
        return false;
    protect->UserSetting.Value = value;
    protect->UserSetting.Valid = true;
    if (TInvParam* row = inverter->FindParam(QStringLiteral("IDENT_Password")))
        row->ActualSetting[0] = protect->UserSetting;
    // The owner is told last, when both parameters already hold the new value.
    inverter->PasswordAccepted();
    return true;
}
