/*
 * Drives the reset of an inverter as a state machine held in m_step. Prepare binds the inverter
 * and fills the options, the setters keep boxes and the start flag consistent, and Start sets step
 * 1. From then on AltCommTick issues the work of the current step, while the status batch, the
 * procedure's callback and AltCommReceived move the waiting steps on: 1, 2, 10, 11, 15, 16, 20,
 * 21, 30, 99. Failures and the normal end meet in Finish, which gives the slot back and settles a
 * waiting batch script. Inverter() must be asked anew in each call, because the drive can
 * disappear between turns.
 */
#include "wizards/AsisInitInv.h"

#include "comm/InvCommDriver.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/ProgressLayers.h"
#include "common/ValString.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ReceptKind.h"
#include "inverter/Inverter.h"
#include "operation/BatchScript.h"
#include "operation/SMngr.h"

namespace {

// The order of the identifiers is the order of preference: the first one the inverter has wins,
// and nullptr means it has none of them.
TInvParam* FirstOf(const TInverter* inv, std::initializer_list<const char*> idents) {
    for (const char* ident : idents)
        if (TInvParam* p = inv->Params.FindByIdentifier(QString::fromLatin1(ident)))
            return p;
    return nullptr;
}

bool PanelClass(const TInverter* inv) {
    return inv->InvClass() == eicBEX_9 || inv->InvClass() == eicKT85D;
}

} // namespace

TAsisInitInv::TAsisInitInv(TMainServices& services, TInverterContext* inverters, TContext context,
                           QObject* parent)
    : QObject(parent), m_services(services), m_context(std::move(context)),
      m_altBinding(inverters, eacAsisInitInv, this, TCallGuard(static_cast<QObject*>(this))) {}

TAsisInitInv::~TAsisInitInv() = default;

// InitFlag alone is enough: a drive with InitCode 0 can still be given the extra options, though
// Prepare then disables the three clearing boxes.
bool TAsisInitInv::ServesInverter(const TInverter* inverter) {
    return inverter && (inverter->Caps().InitCode > 0 || inverter->Caps().InitFlag);
}

bool TAsisInitInvOwner::RunInitProcedure(TInverter* inverter, qint32 driveMode, qint32 operatingMode,
                                         bool clearCalibration, std::function<void()> done, TCallGuard guard) {
    TSMngr* procedures = Procedures();
    if (!procedures)
        return false;
    // An initialisation procedure left from an earlier run is removed first, so that two of them
    // never compete for the same drive.
    procedures->StopAndFreeType(estInitInv);
    procedures->StartInitInv(inverter, driveMode, operatingMode, clearCalibration, 0, false, std::move(done),
                             std::move(guard));
    return true;
}

// Returns the script only while it runs and stands at one of the given steps, so callers can move
// or stop it without disturbing a script that is busy with something else.
TBatchScript* TAsisInitInv::ScriptAt(std::initializer_list<qint32> steps) const {
    TBatchScript* script = m_context.Owner ? m_context.Owner->Script() : nullptr;
    if (!script || !script->Running())
        return nullptr;
    for (qint32 step : steps)
        if (script->Step() == step)
            return script;
    return nullptr;
}

// The raw pointer is handed out only while the inverter's guard is alive; after that the result is
// nullptr even though m_inverter still holds the old address.
TInverter* TAsisInitInv::Inverter() const {
    return m_inverter && m_inverterGuard.Alive() ? m_inverter : nullptr;
}

TInvCommDriver* TAsisInitInv::Driver() const {
    TInverter* inv = Inverter();
    return inv ? inv->BoundCommDriver : nullptr;
}

// The role assigned to the inverter goes first; the lookup by identifier is the fallback. Step 15
// writes the chosen mode to this parameter.
TInvParam* TAsisInitInv::ModeParam() const {
    TInverter* inv = Inverter();
    return inv ? (inv->Roles.B084 ? inv->Roles.B084 : FirstOf(inv, {"b084", "Ub-01"})) : nullptr;
}

TInvParam* TAsisInitInv::TriggerParam() const {
    TInverter* inv = Inverter();
    return inv ? (inv->Roles.B180 ? inv->Roles.B180 : FirstOf(inv, {"b180", "Ub-05"})) : nullptr;
}

bool TAsisInitInv::Prepare(TInverter* inverter) {
    m_step = 0;
    m_startVisible = true;
    B049Option = TOptionPair();
    OperatingModeOption = TOptionPair();
    m_b049Allowed = true;
    m_foundOperatingMode = -1;
    if (!ServesInverter(inverter)) {
        emit Changed();
        return false;
    }
    // Prepare runs at every show, so the connection of the previous show is dropped; otherwise one
    // finished batch would be reported several times, or by an inverter no longer bound.
    disconnect(m_receptConnection);
    m_inverter = inverter;
    m_inverterGuard = inverter->CallGuard();
    m_receptConnection = connect(inverter->Notifier(), &TInverterNotifier::ReceptAccomplished, this,
                                 [this](TParamCollection* recept, bool ok) {
                                     // The notifier reports other batches of the inverter too, so
                                     // only the one requested in step 1 counts. The pointer is
                                     // compared, then cleared before the result is handled.
                                     if (recept && recept == m_statusBatch) {
                                         m_statusBatch = nullptr;
                                         RunStateChecked(ok);
                                     }
                                 });
    inverter->AltClients().AcquireAltCommData(eacAsisInitInv, true);

    const RInvCapabilities& caps = inverter->Caps();
    // Above InitCode 3 all three boxes start free. Up to 3 the sequence program stays visible but
    // locked, and the other two are open only when InitCode is not 0.
    if (caps.InitCode > 3) {
        TripHistory = AllParams = SequenceProgram = TCheck{};
    } else {
        SequenceProgram = TCheck{false, false, true};
        TripHistory = AllParams = TCheck{false, caps.InitCode != 0, true};
    }
    Calibration = TCheck{false, true, false};

    if (caps.InitFlag && inverter->Roles.OperatingMode) {
        TInvParam* p = inverter->Roles.OperatingMode;
        TOptionPair& o = OperatingModeOption;
        o.Param = p;
        o.Caption = p->Desc().Name + QStringLiteral(" (b171):");
        o.Box = TCheck{m_operatingModePreset, true, true};
        const RInverterValue as = p->GetAS();
        // -2 marks a parameter without a valid value, while -1 from the top of Prepare stays when
        // this block is skipped. Both are below 2, so UpdateB049Option treats them like an
        // ordinary mode.
        m_foundOperatingMode = as.Valid ? as.Value : -2;
        m_services.DebugTrace(QStringLiteral("InitInv Dialog, value of PMetc mode is: ") +
                              QString::number(m_foundOperatingMode));
        const AR_ValStringArray& menu = p->MenuItems ? *p->MenuItems : EmptyMenu();
        // The texts come from the menu values 0, 2 and 3, but the items carry 1, 2 and 3. A drive
        // found at 3 selects index 2 and would pass on 3; one found at 0 selects index 0 and would
        // pass on 1.
        const qint32 shown[] = {0, 2, 3};
        for (int i = 0; i < 3; ++i)
            o.Items << qMakePair(qint32(i + 1), ValStringValueText(shown[i], 1, menu, true));
        o.Selected = m_foundOperatingMode == 2 ? 1 : m_foundOperatingMode == 3 ? 2 : 0;
    }
    if (caps.InitFlag && inverter->Roles.ModeIdent) {
        TInvParam* p = inverter->Roles.ModeIdent;
        TOptionPair& o = B049Option;
        o.Param = p;
        o.Caption = p->Desc().Name + QLatin1Char(':');
        o.Box = TCheck{m_b049Preset, true, true};
        const AR_ValStringArray& menu = p->MenuItems ? *p->MenuItems : EmptyMenu();
        const bool textOnly = inverter->InvClass() == eicMV52;
        const RInverterValue as = p->GetAS();
        for (const RValString& entry : menu) {
            if (entry.NoneSelectable || entry.ValueHidden || entry.Deactivated)
                continue;
            // The index is taken before the entry is appended, so it counts only the entries
            // shown. If the first menu entry is hidden and the second matches, Selected becomes 0,
            // not 1.
            if (as.Valid && entry.Value == as.Value)
                o.Selected = int(o.Items.size());
            o.Items << qMakePair(entry.Value,
                                 ValStringValueText(entry.Value, p->Magnification, menu, textOnly));
        }
    }
    // B049 is settled first because UpdateStart reads both its check mark and m_b049Allowed. The
    // setters below keep the same order.
    UpdateB049Option();
    UpdateStart();
    return true;
}

QString TAsisInitInv::Warning() const {
    TInverter* inv = Inverter();
    // The region the drive reported; the form's own text otherwise.
    if (inv && inv->RegionParam && inv->RegionParam->GetAS().Valid)
        return FormatMLText(mlAsisInitRegionWarn, {InvRegionName(inv->RegionParam->GetAS().Value)});
    return FormatMLText(mlAsisInitRegionWarn, {"EU"});
}

// --- The choices -----------------------------------------------------------------------------

void TAsisInitInv::SetTripHistory(bool on) {
    TripHistory.Checked = on;
    UpdateStart();
}

void TAsisInitInv::SetAllParams(bool on) {
    AllParams.Checked = on;
    UpdateStart();
}

void TAsisInitInv::SetCalibration(bool on) {
    Calibration.Checked = on;
    UpdateStart();
}

void TAsisInitInv::SetSequenceProgram(bool on) {
    SequenceProgram.Checked = on;
    // Clearing the sequence program clears everything else too.
    if (on) {
        // Both boxes are checked and locked, as mode 4 covers them. Switching the sequence program
        // off again unlocks them but leaves their check marks set.
        TripHistory.Checked = AllParams.Checked = true;
        TripHistory.Enabled = AllParams.Enabled = false;
    } else {
        TripHistory.Enabled = AllParams.Enabled = true;
    }
    UpdateStart();
}

void TAsisInitInv::SetB049Checked(bool on) {
    B049Option.Box.Checked = on;
    UpdateB049Option();
    UpdateStart();
}

void TAsisInitInv::SetOperatingModeChecked(bool on) {
    OperatingModeOption.Box.Checked = on;
    // Prepare rebuilds the options from scratch, so the choice is kept here to check the box again
    // at the next show.
    m_operatingModePreset = on;
    UpdateB049Option();
    UpdateStart();
}

void TAsisInitInv::SelectB049(int index) {
    B049Option.Selected = index;
    UpdateB049Option();
    UpdateStart();
}

void TAsisInitInv::SelectOperatingMode(int index) {
    OperatingModeOption.Selected = index;
    UpdateB049Option();
    UpdateStart();
}

void TAsisInitInv::UpdateStart() {
    OperatingModeOption.ListEnabled = OperatingModeOption.Box.Checked;
    B049Option.ListEnabled = B049Option.Box.Checked && m_b049Allowed;
    // At least one choice is needed to start. An option counts only if the drive has its
    // parameter, so a check mark without a parameter does not enable Start.
    m_startEnabled = TripHistory.Checked || AllParams.Checked || SequenceProgram.Checked
                     || Calibration.Checked || (B049Option.Exists() && B049Option.Box.Checked)
                     || (OperatingModeOption.Exists() && OperatingModeOption.Box.Checked);
    emit Changed();
}

// B049 can be chosen only with the first operating mode. A checked operating mode box decides by
// its selection, otherwise the mode found on the drive decides: found 3 with the box unchecked
// locks B049, and checking the box with index 0 opens it again. Without an operating mode option
// nothing is restricted.
void TAsisInitInv::UpdateB049Option() {
    if (!OperatingModeOption.Exists())
        return;
    const bool enabled = OperatingModeOption.Box.Checked ? OperatingModeOption.Selected == 0
                                                         : m_foundOperatingMode < 2;
    B049Option.Box.Enabled = enabled;
    m_b049Allowed = enabled;
    // A locked box must not stay checked, or it would still count as a choice in UpdateStart.
    if (!enabled)
        B049Option.Box.Checked = false;
}

// Trip history counts 1 and all parameters 2, so both together give 3; the sequence program
// overrides them with 4. 0 means that only extra options were chosen, and step 15 then writes
// neither mode nor trigger.
int TAsisInitInv::ChosenMode() const {
    if (SequenceProgram.Checked)
        return 4;
    if (AllParams.Checked)
        return TripHistory.Checked ? 3 : 2;
    return TripHistory.Checked ? 1 : 0;
}

// The two pauses add up: a panel class with mode 4 waits 2000 + 2000 = 4000 ms, the same class
// with mode 3 waits 2000 ms, and another class with mode 3 does not wait.
qint32 TAsisInitInv::TriggerPauseMs(int mode) const {
    TInverter* inv = Inverter();
    const qint32 base = inv && PanelClass(inv) ? PanelTriggerPauseMs : 0;
    return mode == 4 ? base + SequenceProgramPauseMs : base;
}

int TAsisInitInv::WaitingScriptMode() const {
    TBatchScript* script = ScriptAt({TBatchScript::StepInit});
    return script ? script->InitMode() : -1;
}

void TAsisInitInv::PresetFromScript(int scriptMode) {
    TInverter* inv = Inverter();
    // Moving the script to StepInitTaken also makes WaitingScriptMode return -1 from here on, so
    // the same request is not picked up twice.
    m_step = 151;
    // The dialog has taken the script's initialisation.
    if (TBatchScript* script = ScriptAt({TBatchScript::StepInit}))
        script->SetStep(TBatchScript::StepInitTaken);
    m_startVisible = false;
    SequenceProgram.Checked = TripHistory.Checked = AllParams.Checked = false;
    // Mode 4 is accepted only where InitCode is above 3. On a drive with InitCode 3 it falls
    // through to the last branch and clears just the trip history, so ChosenMode gives 1.
    if (scriptMode == 2) {
        AllParams.Checked = true;
    } else if (scriptMode == 3) {
        TripHistory.Checked = AllParams.Checked = true;
    } else if (scriptMode == 4 && inv && inv->Caps().InitCode > 3) {
        SetSequenceProgram(true);
    } else {
        TripHistory.Checked = true;
    }
    UpdateStart();
    // The assistant may be destroyed during the delay; the QPointer is null by then and no signal
    // is emitted.
    QPointer<TAsisInitInv> self(this);
    m_services.QueueProcDelayed(
        nullptr, ScriptAutoStartMs,
        [self](QObject*) {
            if (self)
                emit self->AutoStartRequested();
        },
        TCallGuard(static_cast<QObject*>(this)));
}

void TAsisInitInv::Start() {
    // The mode is fixed here, whereas calibration, B049 and the operating mode are read from the
    // boxes only in step 10. The boxes must therefore keep their values after Start.
    m_mode = ChosenMode();
    m_step = 1;
}

void TAsisInitInv::Cancel() {
    m_followUp = nullptr;
    // The slot is not released here: step 99 makes the next turn call Finish, which does it. It
    // also makes a late status batch or procedure callback come to nothing, since those expect
    // steps 2 and 11.
    m_step = 99;
    // A script that waits for the dialog ends with it.
    if (TBatchScript* script = ScriptAt({TBatchScript::StepInit, TBatchScript::StepInitTaken}))
        script->Stop(QStringLiteral("the initialisation was cancelled"));
    if (TSMngr* procedures = m_context.Owner ? m_context.Owner->Procedures() : nullptr)
        procedures->StopAndFreeType(estCheckLabel);
}

// --- The turns --------------------------------------------------------------------------------

void TAsisInitInv::AltCommTick() {
    TInverter* inv = Inverter();
    if (!inv)
        return;
    TMainServices& main = m_services;
    switch (m_step) {
    case 1: {
        m_services.Progress().BeginLayer(mlPrgsInitInv, 0, m_services.Progress().InitLayer);
        main.ShowStatusMsg(GetMLText(mlRunStRefresh), 1);
        // The batch is remembered so that its completion can be recognised; RunStateChecked then
        // continues, and only from step 2.
        m_statusBatch = inv->NewRecept(erkRunStatusRefresh);
        inv->AddRunStatusParamsToRecept(m_statusBatch);
        m_step = 2;
        return;
    }
    // These steps wait for a callback. They need their own case because the default branch would
    // set the step to 0 and the callback would then be ignored.
    case 2:
    case 11:
    case 25:
        return;
    case 10: {
        // -1 tells the procedure that an option was not chosen. It is started even if both are -1
        // and calibration is off.
        const bool b049 = B049Option.Exists() && B049Option.Box.Checked && B049Option.Box.Enabled;
        const bool opMode = OperatingModeOption.Exists() && OperatingModeOption.Box.Checked
                            && OperatingModeOption.Box.Enabled;
        const qint32 driveMode = b049 ? B049Option.SelectedValue() : -1;
        const qint32 operatingMode = opMode ? OperatingModeOption.SelectedValue() : -1;
        // The step is set before the procedure is started, because InitProcedureDone accepts the
        // callback only in step 11, even if it comes during the call.
        m_step = 11;
        QPointer<TAsisInitInv> self(this);
        auto done = [self] {
            if (self)
                self->InitProcedureDone();
        };
        // Without a procedure the mode and the trigger follow at once.
        if (!m_context.Owner
            || !m_context.Owner->RunInitProcedure(inv, driveMode, operatingMode, Calibration.Checked, done,
                                                  TCallGuard(static_cast<QObject*>(this))))
            m_step = 15;
        return;
    }
    case 15: {
        TInvParam* mode = ModeParam();
        // The trigger is looked up before the mode is written, so a drive without one is not left
        // with a mode that nothing will carry out.
        if (!mode || !TriggerParam() || m_mode == 0) {
            m_step = 99;
            return;
        }
        main.ShowStatusMsg(QStringLiteral("Initialize Inverter..."), 1);
        // One progress layer is announced for each of the two writes to come, the mode here and
        // the trigger in step 20.
        if (inv->AltClients().WritesViaLedPanel(mode)) {
            m_services.Progress().AddAnticipatedLayer(m_services.Progress().InitLayer,
                                                      mlPrgsKplpWrite);
            m_services.Progress().AddAnticipatedLayer(m_services.Progress().InitLayer,
                                                      mlPrgsKplpWrite);
        }
        // Step 16 holds until AltCommReceived gets the answer to this write, and only then does
        // the trigger follow in step 20.
        inv->AltClients().DirectWrite(mode, m_mode, true);
        m_step = 16;
        return;
    }
    case 20:
        if (!TriggerParam()) {
            m_step = 99;
            return;
        }
        inv->AltClients().DirectWrite(TriggerParam(), 1, true);
        m_step = 21;
        return;
    case 30:
        // Finish continues the script only from StepInitWritten, so the step has to be set before
        // step 99 is reached.
        if (TBatchScript* script = ScriptAt({TBatchScript::StepInitTaken}))
            script->SetStep(TBatchScript::StepInitWritten);
        // Mode 1 clears just the trip history and leaves the settings known so far valid; from
        // mode 2 on the parameters have changed and are read again.
        if (m_mode > 1)
            inv->Reader().ReadAllActualSettings(NewExecFlow(eecReadAll_AfterParamInitWithout_US_Overwrite));
        m_step = 99;
        return;
    case 99:
        if (m_followUp) {
            auto followUp = std::move(m_followUp);
            m_followUp = nullptr;
            inv->Reader().StartCheckLabelFirst(1, std::move(followUp));
        }
        Finish();
        return;
    default:
        m_step = 0;
        return;
    }
}

void TAsisInitInv::AltCommReceived(const QByteArray&) {
    // The answer to the mode write leads to the trigger, the answer to the trigger write to step
    // 30. An answer in any other step ends the run.
    if (m_step == 16) {
        m_step = 20;
    } else if (m_step == 21) {
        // The drive needs its pause after the trigger before it answers
        // again: the driver keeps still for it.
        if (TInvCommDriver* d = Driver())
            d->SetPostDelayMs(TriggerPauseMs(m_mode));
        m_step = 30;
    } else {
        Finish();
    }
}

// A failed write of the mode or the trigger ends the run before StepInitWritten, so Finish stops a
// waiting script instead of continuing it. The flag for the standard reaction is left as it came.
void TAsisInitInv::AltCommFailed(bool&) { Finish(); }

void TAsisInitInv::RunStateChecked(bool ok) {
    TInverter* inv = Inverter();
    // A batch that completes after Cancel finds step 99 and is ignored.
    if (!inv || m_step != 2)
        return;
    TMainServices& main = m_services;
    TInvParam* status = inv->Roles.InvStatus1;
    // The trip is tested before the run state, so a tripped drive gets its own message even if it
    // is stopped. A failed read lands in the last branch: without a confirmed stop nothing is
    // written.
    if (ok && inv->Caps().TripAssistantFlag && status && status->GetAS().Valid
        && status->GetAS().Value == 10) {
        main.ShowStatusMsg(GetMLText(mlInitFailDuringTrip), 1, 2);
        Finish();
    } else if (ok && inv->GetRunState() == TRunState::Stopped) {
        m_step = 10;
    } else {
        main.ShowStatusMsg(GetMLText(mlInitFailDuringRun), 1, 2);
        Finish();
    }
}

void TAsisInitInv::InitProcedureDone() {
    // The check keeps a late callback from reviving a run that was cancelled or has ended.
    if (m_step == 11)
        m_step = 15;
}

void TAsisInitInv::Finish() {
    m_followUp = nullptr;
    // Finish is also called from within the slot's own hooks, so the release is queued instead of
    // being carried out in the middle of the call.
    if (TInverter* inv = Inverter())
        inv->AltClients().QueueReleaseAltCommData(eacAsisInitInv);
    if (m_services.Progress().InitLayer)
        m_services.Progress().EndLayer(m_services.Progress().InitLayer);
    // A script waiting for the initialisation goes on when it was written,
    // and ends when it was not (the reason was shown already).
    if (TBatchScript* script = ScriptAt({TBatchScript::StepInitWritten})) {
        // The step moves on before Continue, so the script resumes behind the initialisation and a
        // second Finish no longer matches it.
        script->SetStep(TBatchScript::StepInitWritten + 1);
        script->Continue();
    } else if (TBatchScript* script = ScriptAt({TBatchScript::StepInit, TBatchScript::StepInitTaken})) {
        script->Stop(QStringLiteral("the inverter was not initialised"));
    }
    m_step = 0;
    emit Changed();
}
