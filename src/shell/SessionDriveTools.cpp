/*
 * Makes the parameter monitor and the older drives' auto-tuning on request and wires them to the
 * session. The monitor is made once and kept, while each auto-tuning request replaces the
 * procedure before it.
 */
#include "shell/SessionDriveTools.h"

#include "common/Settings.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "operation/ParamMonitor.h"
#include "operation/TripHistory.h"
#include "shell/ProjectWorkflow.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "wizards/AT41InverterDrive.h"
#include "wizards/WizAT_KT41Steps.h"

TSessionDriveTools::TSessionDriveTools(TQvSession& session) : m_session(session) {}

TSessionDriveTools::~TSessionDriveTools() = default;

TParamMonitor& TSessionDriveTools::ParamMonitor() {
    if (!m_paramMonitor) {
        // The monitor works on a copy of the stored default layouts: what it
        // rebuilds is stored, what another writer stores it takes.
        TSessionConfig& config = m_session.Config();
        // Filled before the monitor is made, since the monitor is given the address of this list.
        m_paramMonitorWork = config.ParamMonitorLayouts();
        m_paramMonitor = std::make_unique<TParamMonitor>(m_session.Services(), m_session.Inverters(),
                                                         &m_paramMonitorWork, &m_session.Clock());
        connect(&m_session.Projects(), &TProjectWorkflow::inverterAdded, m_paramMonitor.get(),
                &TParamMonitor::InverterAdded);
        connect(m_paramMonitor.get(), &TParamMonitor::DefaultLayoutsRebuilt, this,
                [this, &config] { config.SetParamMonitorLayouts(m_paramMonitorWork); });
        if (TSettings* settings = m_session.Settings())
            connect(settings, &TSettings::changed, m_paramMonitor.get(), [this, &config](TOptionKey key) {
                // Other options change through the same signal and must not overwrite the working
                // copy.
                if (key == TOptionKey::ParamMonitorLayouts)
                    m_paramMonitorWork = config.ParamMonitorLayouts();
            });
    }
    return *m_paramMonitor;
}

TWizAT_KT41Steps* TSessionDriveTools::NewOlderAutotuning(TInverter* inverter) {
    // The steps work on a reference to the drive, so they go first, here and when the inverter is
    // destroyed. A null inverter therefore just ends the procedure made before.
    m_at41Steps.reset();
    m_at41Drive.reset();
    if (!inverter)
        return nullptr;
    m_at41Drive = std::make_unique<TAT41InverterDrive>(inverter);
    m_at41Steps = std::make_unique<TWizAT_KT41Steps>(*m_at41Drive, m_session.Clock());
    TWizAT_KT41Steps* steps = m_at41Steps.get();
    m_at41Drive->RouteBatchesTo(*steps);
    // A wait starts the fast tick, which stops again once nothing waits.
    connect(steps, &TWizAT_KT41Steps::TimerRequested, this, [this] { m_session.WakeTicks(); });
    // With the steps as context, the connection ends when they are replaced. Otherwise the end of
    // an earlier inverter would clear the procedure of a later one.
    connect(inverter->Notifier(), &TInverterNotifier::Destroying, steps, [this] {
        m_at41Steps.reset();
        m_at41Drive.reset();
    });
    return steps;
}
