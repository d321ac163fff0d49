// The session's side of the options: what the core does when an option of
// the settings store changes, whoever changed it.

#include "shell/QvSession.h"
#include "shell/DataServer.h"
#include "shell/SessionConfig.h"

#include "common/DataFolders.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/SessionLog.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/OnLineMode.h"
#include "inverter/Inverter.h"
#include "project/QVProject.h"
#include "shell/DevKeywords.h"
#include "shell/SessionContext.h"

#include <QFileInfo>

void TQvSession::FollowOptions() {
    if (!m_settings)
        return;
    disconnect(m_optionsFollowed);
    // Whoever sets an option (the settings dialog, a script, a test), the
    // core follows it here.
    m_optionsFollowed = connect(m_settings.get(), &TSettings::changed, this, [this](TOptionKey key) {
        switch (key) {
        case TOptionKey::ShowUnits:
            FollowUnitOption();
            break;
        case TOptionKey::EnableUncertain:
        case TOptionKey::EnableBad:
        case TOptionKey::ForcedOnChange:
        case TOptionKey::QualityIndependentSyncRead:
            m_dataServer->ApplyOptions();
            break;
        case TOptionKey::InterpreterTrace:
            m_scriptMonitor.SetTraceEnabled(m_settings->Flag(key));
            break;
        case TOptionKey::SerialLogging:
            m_config->SetSerialLogging(m_settings->Flag(key));
            break;
        case TOptionKey::LogEvents:
            // The log file starts (or stops) with the option; before the
            // start, the first show takes it as it is then.
            if (m_sessionLog && m_started) {
                m_sessionLog->SetCreateLogFile(m_settings->Flag(key));
                m_sessionLog->InitFile();
            }
            break;
        case TOptionKey::SerialPort:
            FollowDefaultPort();
            break;
        case TOptionKey::DefaultFilterFile:
            // Every inverter takes the new default filter (a deferred call).
            m_services.QueueProc(
                nullptr,
                [this](QObject*) {
                    if (Project())
                        for (TInverter* inverter : Project()->InvertersInTreeOrder())
                            m_projects->ApplyDefaultFilter(inverter);
                },
                TCallGuard(this));
            break;
        case TOptionKey::IdfCheckSwitch:
        case TOptionKey::LngCheckSwitch:
            // The definition loader takes files that fail their check while
            // the switch is on.
            FollowIdfCheck();
            emit m_config->checkSwitchesChanged();
            break;
        default:
            break;
        }
    });
    FollowUnitOption();
    m_scriptMonitor.SetTraceEnabled(m_settings->Flag(TOptionKey::InterpreterTrace));
    m_dataServer->ApplyOptions();
}

void TQvSession::FollowDefaultPort() {
    if (!Project())
        return;
    // Off-line inverters on the default port (port 0) follow the new
    // default; an on-line one keeps its port until it is off-line and the
    // default port is chosen again.
    for (TInverter* inverter : Project()->InvertersInTreeOrder())
        if (inverter->OnLineMode() == eolmOffLine && inverter->ComPortParam && ParamASInt(inverter->ComPortParam) == 0)
            inverter->ComPortParam->SetAS(0, true, NewFlow(eecSettingsChanged));
}

void TQvSession::FollowUnitOption() {
    // The parameters of the session's inverters read the switches through
    // the inverters' context.
    TParamSwitches switches = InverterContext().ParamSwitches();
    switches.ShowUnits = m_settings->Flag(TOptionKey::ShowUnits);
    InverterContext().SetParamSwitches(switches);
}

void TQvSession::FollowIdfCheck() {
    // The inverters' loads and the readers of templates and projects take
    // it from here.
    m_context->SetIgnoreIdfCrc(m_config->IgnoreIdfCheck());
    m_config->m_idfFolders.IgnoreIdfCrc = m_config->IgnoreIdfCheck();
    m_config->HandIdfFoldersToProject();
}
