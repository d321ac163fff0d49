// The session's side of the options: what the core does when an option of
// the settings store changes, and when the settings dialog is confirmed.

#include "shell/QvSession.h"

#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/OnLineMode.h"
#include "inverter/Inverter.h"
#include "project/QVProject.h"

void TQvSession::FollowOptions() {
    if (!m_settings)
        return;
    disconnect(m_optionsFollowed);
    m_optionsFollowed = connect(m_settings.get(), &TSettings::changed, this, [this](TOptionKey key) {
        switch (key) {
        case TOptionKey::ShowUnits:
            ParamSwitches().ShowUnits = m_settings->Flag(key);
            break;
        case TOptionKey::EnableUncertain:
        case TOptionKey::EnableBad:
        case TOptionKey::ForcedOnChange:
        case TOptionKey::QualityIndependentSyncRead:
            ApplyServerOptions();
            break;
        default:
            break;
        }
    });
    ParamSwitches().ShowUnits = m_settings->Flag(TOptionKey::ShowUnits);
    ApplyServerOptions();
}

void TQvSession::ApplyOptions(const TOptionChanges& changes) {
    if (m_project) {
        m_project->ApplyGridLines();
        // Off-line inverters on the default port (port 0) follow the new
        // default; an on-line one keeps its port until it is off-line and
        // the settings are confirmed again.
        if (changes.SerialPortChanged)
            for (TInverter* inverter : m_project->InvertersInTreeOrder())
                if (inverter->OnLineMode() == eolmOffLine && inverter->ComPortParam &&
                    ParamASInt(inverter->ComPortParam) == 0)
                    inverter->ComPortParam->SetAS(0, true, NewFlow(eecSettingsChanged));
    }
    if (changes.FilterChanged)
        m_services.QueueProc(
            nullptr,
            [this](QObject*) {
                if (m_project)
                    for (TInverter* inverter : m_project->InvertersInTreeOrder())
                        ApplyDefaultFilter(inverter);
            },
            TCallGuard(this));
}
