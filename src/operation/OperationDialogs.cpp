/*
 * Holds the logic of the questions put to the user before a drive is written or switched, apart
 * from any window. For a write, Prepare collects the marked parameters and sets the option boxes,
 * the Click methods turn box changes into exclusions, and UpdateDetails works out the text and
 * whether OK is allowed. Close then keeps the choices. Each Ask function goes to the prompt if
 * there is one and otherwise falls back to a fixed or computed answer through Answer.
 */
#include "operation/OperationDialogs.h"

#include "common/CommonUtils.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/UserPrompt.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/Operation.h"

namespace {

QString JoinIdents(const QList<TInvParam*>& params) {
    QStringList idents;
    for (const TInvParam* p : params)
        idents << p->Desc().Ident;
    return idents.join(QStringLiteral(", "));
}

} // namespace

// --- Write confirmation ------------------------------------------------------------------

void TWriteConfirmation::Prepare(TInverter* inverter, const QList<TInvParam*>& marked,
                                 bool scriptWrite) {
    OkVisible = true;
    Inverter = inverter;
    Message = GetMLText(mlWrtieConfirm);
    Notes.clear();
    // While this is set, ClickVexoBox ignores calls, so filling the boxes cannot be taken for a
    // user's choice and stored as a setting.
    Filling = true;
    const bool hasVexo = inverter && inverter->Roles.VexoProxy;
    // The box is offered only for an inverter with a Vexo proxy, and not in a write started by a
    // script.
    if (!hasVexo || scriptWrite) {
        VexoBox = {false, false};
    } else {
        VexoBox.Enabled = true;
        VexoBox.Checked = Operation().SettingInt(SettingVexo, 0) != 0;
    }
    MotorData.clear();
    SeqParams.clear();
    if (inverter) {
        static const char* const motorCodes[] = {"H30",  "H31",  "H32",  "H33",  "H34",
                                                 "H230", "H231", "H232", "H233", "H234"};
        // Codes the inverter does not have are left out, here and in the loop below.
        for (const char* code : motorCodes)
            if (TInvParam* p = inverter->Params.FindByIdentOrCode(QLatin1String(code)))
                MotorData << p;
        for (int n = 100; n <= 131; ++n)
            if (TInvParam* p = inverter->Params.FindByIdentOrCode(QStringLiteral("P%1").arg(n)))
                SeqParams << p;
    }
    // UpdateOptions compares Marked with MotorData and SeqParams, so all three must be filled
    // before it runs.
    Marked = marked;
    UpdateOptions();
    Filling = false;
    // Needed even after UpdateOptions, which reaches UpdateDetails only through an enabled box.
    // With neither group marked, the text would otherwise stay that of the previous use.
    UpdateDetails();
}

bool TWriteConfirmation::MarkedHasAny(const QList<TInvParam*>& list) const {
    for (TInvParam* p : Marked)
        if (list.contains(p))
            return true;
    return false;
}

void TWriteConfirmation::ApplyBox(const TConfirmBox& box, const QList<TInvParam*>& list) {
    // A ticked box takes its group out of Excluded and an unticked one puts it in; a disabled box
    // leaves Excluded as it is.
    if (box.Enabled)
        ExcludeParams(!box.Checked, list);
}

void TWriteConfirmation::UpdateOptions() {
    // Exclusions are rebuilt from the boxes, so those of an earlier use must not remain.
    Excluded.clear();
    if (MarkedHasAny(MotorData)) {
        // Without a stored choice the box starts unticked. With H30 and P100 marked, all of
        // MotorData is then excluded and only P100 remains to be written.
        MotorBox = {true, Operation().SettingInt(SettingMotorData, 0) != 0};
        ApplyBox(MotorBox, MotorData);
    } else {
        MotorBox = {false, false};
    }
    if (MarkedHasAny(SeqParams)) {
        SeqParamBox = {true, true};
        ApplyBox(SeqParamBox, SeqParams);
    } else {
        SeqParamBox = {false, false};
    }
}

void TWriteConfirmation::UpdateDetails() {
    SomethingToWrite = false;
    Details.clear();
    Details << GetMLText(mlWriteDetailsCapt);
    const QList<TInvParam*> toWrite = ToWrite();
    if (toWrite.isEmpty()) {
        Details << GetMLText(mlWriteDetailsNothing);
    } else {
        SomethingToWrite = true;
        Details << JoinIdents(toWrite);
    }
    if (WriteVexo())
        Details << QString() << GetMLText(mlVexoProgramWrite);
    Details << Notes;
    // OK is also possible with no parameter left, as long as the Vexo program is to be written.
    OkEnabled = SomethingToWrite || WriteVexo();
}

void TWriteConfirmation::ExcludeParams(bool add, const QList<TInvParam*>& params) {
    for (TInvParam* p : params) {
        if (add) {
            // Keeps each parameter in the list once when a group is excluded repeatedly. The list
            // may hold parameters that are not marked; they have no effect because ToWrite goes
            // through Marked.
            if (!Excluded.contains(p))
                Excluded << p;
        } else {
            Excluded.removeAll(p);
        }
    }
    UpdateDetails();
}

QList<TInvParam*> TWriteConfirmation::ToWrite() const {
    QList<TInvParam*> out;
    // Keeps the order of Marked, which is also the order shown in the details.
    for (TInvParam* p : Marked)
        if (!Excluded.contains(p))
            out << p;
    return out;
}

void TWriteConfirmation::ClickMotorBox(bool checked) {
    if (!MotorBox.Enabled)
        return;
    MotorBox.Checked = checked;
    ApplyBox(MotorBox, MotorData);
}

void TWriteConfirmation::ClickSeqParamBox(bool checked) {
    if (!SeqParamBox.Enabled)
        return;
    SeqParamBox.Checked = checked;
    ApplyBox(SeqParamBox, SeqParams);
}

void TWriteConfirmation::ClickVexoBox(bool checked) {
    if (Filling || !VexoBox.Enabled)
        return;
    VexoBox.Checked = checked;
    // Stored at the click, unlike the other two boxes, whose state is stored in Close.
    Operation().SetSetting(SettingVexo, checked ? 1 : 0);
    UpdateDetails();
    if (checked) {
        // Ticking the Vexo box disables the sequence-parameter box, so its state is saved for the
        // return. A box at {true, false} goes to {false, false} and comes back as {true, false},
        // and ApplyBox then excludes the group again.
        SeqParamRemembered = SeqParamBox.Checked;
        SeqParamBox = {false, false};
    } else if (MarkedHasAny(SeqParams)) {
        SeqParamBox = {true, SeqParamRemembered};
    }
    ApplyBox(SeqParamBox, SeqParams);
}

void TWriteConfirmation::Close(int result) {
    // A box that is disabled was set to unticked by the code, so storing it would overwrite the
    // user's last choice. Enabled boxes are stored after a cancel too.
    if (MotorBox.Enabled)
        Operation().SetSetting(SettingMotorData, MotorBox.Checked ? 1 : 0);
    if (SeqParamBox.Enabled)
        Operation().SetSetting(SettingSeqParams, SeqParamBox.Checked ? 1 : 0);
    // Any result other than OK ends a running batch script, whose later steps could rely on this
    // write.
    if (result != MrOK && Inverter)
        Operation().Services().AbortBatchScript();
}

// --- The questions -----------------------------------------------------------------------

namespace {

// The prompt's answer, or the window's default when no prompt asked.
int Answer(TMainServices& services, int asked, const QString& what, const QString& text,
           int answer) {
    // A real answer passes through unchanged; only the default is traced, with line breaks turned
    // into spaces to keep the entry on one line.
    if (asked != PromptNotAsked)
        return asked;
    services.DebugTrace(what + QStringLiteral(" without a window, answered ") +
                        QString::number(answer) + QStringLiteral(": ") +
                        NormalizeLineBreaks(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    return answer;
}

} // namespace

int AskWrite(TMainServices& services, TWriteConfirmation& confirmation) {
    TUserPrompt* prompt = services.Prompt();
    const int asked = prompt ? prompt->ConfirmWrite(confirmation) : PromptNotAsked;
    // OkEnabled is read after the prompt has returned, so it reflects the boxes as they were left.
    // With nothing to write the default is cancel.
    const int result = Answer(services, asked, QStringLiteral("Write confirmation"),
                              confirmation.Message, confirmation.OkEnabled ? MrOK : MrCancel);
    // Runs without a prompt as well, so a default cancel also aborts the script.
    confirmation.Close(result);
    return result;
}

int AskDirectMode(TMainServices& services, const QString& message, const QStringList& idents) {
    TUserPrompt* prompt = services.Prompt();
    const int asked = prompt ? prompt->DirectMode(message, idents) : PromptNotAsked;
    return Answer(services, asked, QStringLiteral("Direct-mode choice"), message, MrYes);
}

int AskCompatibility(TMainServices& services, const TCompatibilityInfo& info) {
    TUserPrompt* prompt = services.Prompt();
    const int asked = prompt ? prompt->Compatibility(info) : PromptNotAsked;
    return Answer(services, asked, QStringLiteral("Compatibility notice"), info.Details, MrOK);
}

int AskRemoteControl(TMainServices& services, TRemoteControlChoice& choice) {
    TUserPrompt* prompt = services.Prompt();
    const int asked = prompt ? prompt->RemoteControl(choice) : PromptNotAsked;
    return Answer(services, asked, QStringLiteral("Remote-control choice"), choice.FreqCaption,
                  choice.OkEnabled() ? MrOK : MrCancel);
}

int AskStoreNeeded(TMainServices& services, const QString& text) {
    TUserPrompt* prompt = services.Prompt();
    const int asked = prompt ? prompt->StoreNeeded(text) : PromptNotAsked;
    // The default here is cancel, while the Direct-mode choice defaults to yes and the
    // compatibility notice to OK.
    return Answer(services, asked, QStringLiteral("Store-needed notice"), text, MrCancel);
}

QString StoreNeededText(const QList<TInvParam*>& unstored) {
    return GetMLText(mlGoOffLineStrNded) + QStringLiteral("\r\n\r\n(") +
           GetMLText(mlACParDetailsTitle) + QLatin1Char(' ') + JoinIdents(unstored) +
           QLatin1Char(')');
}

QStringList DirectModeDetails(const QStringList& idents) {
    return {GetMLText(mlDirectMDetailsCapt), idents.join(QStringLiteral(", "))};
}

QString RemoteCaption(const QString& caption, bool frequency, bool newCodes, int remoteValue) {
    // For a remote value of 3, the caption "Source" becomes "Source (A001=3)" for the frequency
    // and "Source (A002=3)" otherwise; with newCodes the codes are AA101 and AA111.
    const char* code = frequency ? (newCodes ? "AA101" : "A001") : (newCodes ? "AA111" : "A002");
    return caption + QStringLiteral(" (") + QLatin1String(code) + QLatin1Char('=') +
           QString::number(remoteValue) + QLatin1Char(')');
}
