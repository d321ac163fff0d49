#pragma once

// The drive tools the session keeps for the windows that show them: the
// trip history of the project's drives, the parameter monitor and the older
// drives' auto-tuning procedure. They live as long as the session, with or
// without their windows; their timed work runs on the session's ticks.
//
// Main thread only.

#include <QObject>
#include <QStringList>

#include <memory>

class TAT41InverterDrive;
class TInverter;
class TParamMonitor;
class TQvSession;
class TTripHistory;
class TWizAT_KT41Steps;

class TSessionDriveTools : public QObject {
    Q_OBJECT
public:
    explicit TSessionDriveTools(TQvSession& session);
    ~TSessionDriveTools() override;

    // The trip history of the project's drives (made with the session's
    // operation part; it reads a drive that reports a trip even without its
    // window).
    TTripHistory* TripHistory() const { return m_tripHistory.get(); }
    // The parameter monitor (its rows, sampling, log and drawing thread) on
    // the session's clock, made when first asked for, once the inverter
    // collection is there; every inverter added later takes part. The
    // "Monitor" window shows it.
    TParamMonitor& ParamMonitor();
    // The parameter monitor when it was made, else nullptr.
    TParamMonitor* MadeParamMonitor() const { return m_paramMonitor.get(); }
    // The older drives' auto-tuning procedure on `inverter`, made anew on
    // the session's clock (the one made before goes): the housekeeping tick
    // runs its waits, the inverter's batches of the wizard's kind drive it,
    // and it goes with the inverter. nullptr without an inverter. The
    // wizard's window shows it.
    TWizAT_KT41Steps* NewOlderAutotuning(TInverter* inverter);

private:
    // The session makes the trip history with its operation part and runs
    // the tools' timed work on its ticks.
    friend class TQvSession;
    TQvSession& m_session;
    std::unique_ptr<TTripHistory> m_tripHistory;
    std::unique_ptr<TParamMonitor> m_paramMonitor;
    QStringList m_paramMonitorWork; // the monitor's working copy of ParamMonitorLayouts
    // The older drives' auto-tuning procedure and the drive it works on.
    std::unique_ptr<TAT41InverterDrive> m_at41Drive;
    std::unique_ptr<TWizAT_KT41Steps> m_at41Steps;
};
