/*
 * Answers the questions that projects, operation tools, off-line waits, the driver-service link
 * and the port scanner put back to the session. The owners cache nothing: each call is passed on
 * to the part that holds the answer at that moment. Where that part can be absent (collection,
 * script, window controls, drivers), the call falls back to an empty or neutral answer, or to the
 * base class.
 */
#include "shell/SessionOwners.h"

#include "comm/ComPort.h"
#include "comm/InvCommDriver.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "inverter/InverterCollection.h"
#include "operation/BatchScript.h"
#include "shell/CommServices.h"
#include "shell/ProjectWorkflow.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/ScriptRun.h"
#include "shell/SessionPorts.h"

// --- The projects ---------------------------------------------------------------------------------

void TSessionProjectOwner::ApplyFilter(TInverter* inverter, const QString&) {
    // A filter that fails must not reach the caller as an exception: an EQvError ends here as a
    // line in the debug trace.
    try {
        m_projects.ApplyDefaultFilter(inverter);
    } catch (const EQvError& e) {
        m_services.DebugTrace(e.message());
    }
}

QString TSessionProjectOwner::SaveCommandCaption() const { return m_projects.SaveCommandCaption(); }

// --- The operation tools --------------------------------------------------------------------------

QList<TInverter*> TSessionOperationOwner::Inverters() const {
    // Without a collection the tools get an empty list, so they can loop over the result without a
    // null test.
    return m_session.Inverters() ? m_session.Inverters()->Items() : QList<TInverter*>();
}

bool TSessionOperationOwner::ProjectOpen() const { return m_session.Project() != nullptr; }

TInverter* TSessionOperationOwner::ActiveInverter() const { return m_session.Projects().ActiveInverter(); }

// Can be null; the four script methods below test for it on each call.
TBatchScript* TSessionOperationOwner::Script() const { return m_session.ScriptRun().Script(); }

// 0 is also the answer when there is no script, so it does not prove that one stands at step 0.
int TSessionOperationOwner::ScriptStep() const { return Script() ? Script()->Step() : 0; }

void TSessionOperationOwner::SetScriptStep(int step) {
    // Without a script the step is dropped, not kept for a later one.
    if (TBatchScript* script = Script())
        script->SetStep(step);
}

void TSessionOperationOwner::ContinueScript() {
    if (TBatchScript* script = Script())
        script->Continue();
}

void TSessionOperationOwner::RunScriptStep(TSHolder* job) {
    if (TBatchScript* script = Script())
        script->RunJobStep(job);
}

void TSessionOperationOwner::PStorePrepare() { m_session.OnLine().PStorePrepare(); }

bool TSessionOperationOwner::PStoreReport(TInverter* inverter) { return m_session.OnLine().PStoreReport(inverter); }

bool TSessionOperationOwner::PStoreSaveProject() { return m_session.OnLine().PStoreSaveProject(); }

void TSessionOperationOwner::PStoreReadFailed(TInverter* inverter) { m_session.OnLine().PStoreReadFailed(inverter); }

TDataFolders TSessionOperationOwner::DataFolders() const { return m_session.Config().DataFolders(); }

void TSessionOperationOwner::WriteVexo(TInverter* inverter) { m_session.OnLine().WriteVexo(inverter, true); }

bool TSessionOperationOwner::Closing() const { return m_session.Services().Closing; }

// --- The off-line waits ---------------------------------------------------------------------------

bool TSessionOffLineOwner::ProjectOpen() const { return m_session.Project() != nullptr; }

bool TSessionOffLineOwner::Cancelled() const { return m_onLine.OffLineCancelled(); }

bool TSessionOffLineOwner::OffLineButtonDown(TInverter* inverter) const {
    // The window's controls are asked for on each call, because a window may not have handed any
    // in; the base class then answers.
    if (const TOffLineControls* controls = m_onLine.OffLineControls())
        return controls->OffLineButtonDown(inverter);
    return TOffLineWaitOwner::OffLineButtonDown(inverter);
}

void TSessionOffLineOwner::GoOffLine(TInverter* inverter) {
    // The fallback names the base class explicitly; an unqualified GoOffLine would call this
    // override again without end.
    if (TOffLineControls* controls = m_onLine.OffLineControls())
        controls->GoOffLine(inverter);
    else
        TOffLineWaitOwner::GoOffLine(inverter);
}

bool TSessionOffLineOwner::StoreQuestionVisible() const {
    const TOffLineControls* controls = m_onLine.OffLineControls();
    // No controls means no question on screen.
    return controls && controls->StoreQuestionVisible();
}

void TSessionOffLineOwner::Trace(const QString& line) { m_session.Services().DebugTrace(line); }

// --- The driver-service link and the port scanner ------------------------------------------------

bool TSessionLinkOwner::LoggingAllowed() const { return m_session.Services().LoggingAllowed; }

bool TSessionLinkOwner::IsUSBInverterPresent() const { return m_session.Ports().IsUSBInverterPresent(); }

QList<int> TSessionLinkOwner::PortsInUse() const {
    QList<int> ports;
    // Without the comm part or its drivers the list stays empty. A driver counts only while its
    // port is connected, so one that merely has a port assigned leaves that port free for the
    // scanner.
    if (TDriverCollection* drivers = m_session.Comm() ? m_session.Comm()->Drivers() : nullptr)
        for (int i = 0; i < drivers->Count(); ++i)
            if (const TInvCommDriver* driver = drivers->Driver(i);
                driver && driver->Port() && driver->Port()->Connected())
                ports.append(driver->ComNumber());
    return ports;
}
