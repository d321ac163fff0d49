/*
 * Carries out the wizard's requests on one inverter: key presses, reads, setting changes and state
 * queries. The inverter may go away while the wizard is open, so the methods fetch it through
 * Inverter and do nothing or return a neutral value when it is gone. Single reads and writes are
 * queued as recepts of the kind erkAT41Wizard, and RouteBatchesTo passes their completion on to
 * the steps. It has to be called before the first such request, or that completion is missed.
 */
#include "wizards/AT41InverterDrive.h"

#include "common/ExecFlow.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ReceptKind.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"

TAT41InverterDrive::TAT41InverterDrive(TInverter* inverter)
    : m_inverter(inverter), m_guard(inverter ? inverter->CallGuard() : TCallGuard()) {}

// The guard is asked before the pointer is handed out, since the pointer itself stays non-null
// after the inverter is destroyed. Callers fetch it anew and do not keep it.
TInverter* TAT41InverterDrive::Inverter() const {
    return m_inverter && m_guard.Alive() ? m_inverter : nullptr;
}

// Call it once for each steps object: every call adds a connection, and two would report each
// batch twice. The steps object is the receiver, so the connection ends with it.
void TAT41InverterDrive::RouteBatchesTo(TWizAT_KT41Steps& steps) {
    TInverter* inv = Inverter();
    if (!inv)
        return;
    // The step runs after the dispatch, not inside it.
    QObject::connect(inv->Notifier(), &TInverterNotifier::ReceptAccomplished, &steps,
                     [target = &steps](TParamCollection* recept, bool ok) {
                         // The notifier also reports recepts of other kinds, which must not
                         // advance the wizard.
                         if (!recept || recept->Kind != erkAT41Wizard)
                             return;
                         QMetaObject::invokeMethod(
                             target, [target, ok] { target->BatchFinished(ok); }, Qt::QueuedConnection);
                     });
}

TInvParam* TAT41InverterDrive::Param(const QString& ident) const {
    TInverter* inv = Inverter();
    return inv ? inv->Params.FindByIdentifier(ident) : nullptr;
}

TInvControlBar* TAT41InverterDrive::ControlBar() const {
    TInverter* inv = Inverter();
    TOperationContext* operation = TOperationContext::Of(inv);
    return operation ? operation->ControlBar(inv) : nullptr;
}

void TAT41InverterDrive::UpdateControlBar() {
    if (TInvControlBar* bar = ControlBar())
        bar->UpdateActionStates();
}

void TAT41InverterDrive::PressKey(bool run) {
    WriteActual(run ? QStringLiteral("KEY_RUN") : QStringLiteral("KEY_STOP"), 1);
}

// Marks left by earlier changes are cleared first, so that the recept collects just the value set
// here. The order matters: clear, set, then gather the marked parameters.
void TAT41InverterDrive::WriteActual(const QString& ident, qint32 value) {
    TInverter* inv = Inverter();
    if (!inv)
        return;
    inv->ClearWriteMarks();
    if (TInvParam* p = Param(ident))
        p->SetASByUser(value, NewFlow(eecAlgo_Autotune));
    TParamCollection* recept = inv->NewRecept(erkAT41Wizard);
    inv->AddMarkedToWriteRecept(recept);
}

// Without an inverter this is false, so a lost drive is never taken for a stopped one.
bool TAT41InverterDrive::RunStateStopped() {
    TInverter* inv = Inverter();
    return inv && inv->GetRunState() == TRunState::Stopped;
}

void TAT41InverterDrive::ReadRunState() {
    TInverter* inv = Inverter();
    if (!inv)
        return;
    TParamCollection* recept = inv->NewRecept(erkAT41Wizard);
    // A role the inverter does not have is null and is left out of the read.
    for (TInvParam* p : {inv->Roles.RunDirection, inv->Roles.InvStatus1, inv->Roles.OutputFreq})
        if (p)
            p->QueueRead(recept, 0);
}

void TAT41InverterDrive::ReadDisplay() {
    TInverter* inv = Inverter();
    if (!inv)
        return;
    TParamCollection* recept = inv->NewRecept(erkAT41Wizard);
    // Tells the display read from the run state read, which has the same kind.
    recept->KindArg = 1;
    if (TInvParam* p = Param(QStringLiteral("KPX_DISPLAY_READ")))
        p->QueueRead(recept, 0);
}

QString TAT41InverterDrive::DisplayText() {
    TInvParam* p = Param(QStringLiteral("KPX_DISPLAY_READ"));
    return p ? p->GetASString() : QString();
}

// A missing parameter and one without a valid user setting both give 0, which the caller cannot
// tell from a stored 0.
qint32 TAT41InverterDrive::UserSetting(const QString& ident) {
    TInvParam* p = Param(ident);
    return p && p->UserSetting.Valid ? p->UserSetting.Value : 0;
}

void TAT41InverterDrive::SetUserSetting(const QString& ident, qint32 value) {
    if (TInvParam* p = Param(ident))
        p->SetColumnValue(ehiOFFLineEdit, value, NewFlow(eecAlgo_Autotune), true, QString(), true);
}

// At least 1, so that the caller can divide by it.
qint32 TAT41InverterDrive::Magnifier(const QString& ident) {
    TInvParam* p = Param(ident);
    return p && p->Magnification > 0 ? p->Magnification : 1;
}

// Identifiers the inverter does not know are skipped without notice, and the rest are written.
void TAT41InverterDrive::WriteUserSettings(const QStringList& idents) {
    TInverter* inv = Inverter();
    if (!inv)
        return;
    QList<TInvParam*> list;
    for (const QString& ident : idents)
        if (TInvParam* p = Param(ident))
            list << p;
    inv->Writer().WriteUserSettings(NewFlow(eecWriteUS_other), 0, false, false, list, std::nullopt, false);
    UpdateControlBar();
}

// The defaults are set first, because the write that follows sends the user settings as they then
// stand. No parameter list is given here, unlike in WriteUserSettings.
void TAT41InverterDrive::ResetAllAndWrite() {
    TInverter* inv = Inverter();
    if (!inv)
        return;
    inv->SetAllToDefault(NewFlow(eecAlgo_Autotune));
    inv->Writer().WriteUserSettings(NewFlow(eecAlgo_Autotune), 0, false, true, std::nullopt, std::nullopt, false);
}

void TAT41InverterDrive::ReadAll() {
    if (TInverter* inv = Inverter())
        inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_ForMV41ATWiz));
    UpdateControlBar();
}

bool TAT41InverterDrive::Busy() {
    TInverter* inv = Inverter();
    return inv && inv->IsBusy();
}

// No control bar counts as idle, just as no inverter counts as not busy, so a wait on either ends
// when the inverter is gone.
bool TAT41InverterDrive::ControlBarIdle() {
    const TInvControlBar* bar = ControlBar();
    return !bar || bar->Idle;
}
