/*
 * Passes the questions of inverters and parameter views on to the part of the session that knows
 * the answer. The settings store, the script manager and the state manager can each be absent;
 * then a default, a false or the base class's behaviour stands in. Apart from the flag that
 * releases the station name, no state is kept here.
 */
#include "shell/SessionContext.h"

#include "common/MainServices.h"
#include "common/Settings.h"
#include "inverter/Inverter.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "operation/StatesMngr.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/SessionDistant.h"
#include "views/VisualGroup.h"

TSessionViewContext::TSessionViewContext(const TQvSession& session)
    : TViewContext(session.Services()), m_session(session) {}

TSettings* TSessionViewContext::Settings() const { return m_session.Settings(); }

const TParamOwner* TSessionViewContext::ActiveInverter() const { return m_session.Projects().ActiveInverter(); }

QList<int> TSessionContext::MasterColumns() const {
    const TSettings* settings = m_session.Settings();
    // Without a store the base class's column order applies.
    return settings ? StoredColumnOrder(settings, false, &m_session.TroubleReportModel()) : TInverterContext::MasterColumns();
}

int TSessionContext::DefaultComPort() const {
    const TSettings* settings = m_session.Settings();
    // The stored port counts from 0 and the answer from 1: a stored 2 gives port 3. Without a
    // store it is port 1.
    return settings ? settings->Int(TOptionKey::SerialPort) + 1 : 1;
}

bool TSessionContext::ProjectOpen() const { return m_session.Project() != nullptr; }

// Empty until TSessionDistant::Start has called FollowStationName, even if the account already
// holds a name.
QString TSessionContext::StationName() const { return m_stationNamed ? m_session.DistantControl().StationName() : QString(); }

bool TSessionContext::Closing() const { return m_session.Services().Closing; }

bool TSessionContext::DeveloperMode() const { return m_session.Services().DeveloperMode; }

bool TSessionContext::ServiceInstance() const { return m_session.CommandLine().ServiceInstance; }

TDataFolders TSessionContext::DataFolders() const { return m_session.Config().DataFolders(); }

QString TSessionContext::PrivModeDump() const { return m_session.Config().PrivMode(); }

bool TSessionContext::AdvanceScriptAt(int step) {
    TSMngr* procedures = m_session.Operation().Procedures();
    return procedures && procedures->ResumeAt(step, nullptr);
}

bool TSessionContext::StopScriptAt(int step) {
    TSMngr* procedures = m_session.Operation().Procedures();
    // The step is looked up first, so a step that is not found leaves a running batch script
    // alone.
    if (!procedures || !procedures->FindAtStep(step))
        return false;
    Services().AbortBatchScript();
    return true;
}

bool TSessionContext::StartCheckLabel(TInverter* inverter, quint8 arg, std::function<void()> callback) {
    TSMngr* procedures = m_session.Operation().Procedures();
    // On false the callback is dropped without being called, so the caller has to carry on by
    // itself. Any arg other than 0 counts as true.
    if (!procedures)
        return false;
    procedures->StartCheckLabelFirst(inverter, arg != 0, std::move(callback));
    return true;
}

// Tests the same state manager as DirectReadDone, so the answer tells where a finished read will
// go: to that manager, or to the base class.
bool TSessionContext::ContinuesDirectReads() const { return m_session.Operation().States() != nullptr; }

void TSessionContext::DirectReadDone(TInverter* inverter, TParamCollection* recept, bool ok) {
    if (TStatesMngr* states = m_session.Operation().States())
        states->ReadActualDone(inverter, recept, ok);
    else
        TInverterContext::DirectReadDone(inverter, recept, ok);
}
