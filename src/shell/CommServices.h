#pragma once

// The main window's drive communication: the driver collection (created with
// the window), the scheduler with its driver-service link (created at the
// first show) and the binding of inverters to drivers. The main window owns
// one; tests and command-line tools that talk to drives build one the same
// way.
//
// Main thread only.

#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "common/Clock.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class TInverter;
class TSettings;

class TCommServices {
public:
    // `inverters` answers the inverter collection; `callbackTarget` receives
    // WM_MYMSG_COMMMANAGERCALLBACK and runs the scheduler's tick on it.
    TCommServices(TClock& clock, std::function<QList<TInverter*>()> inverters,
                  QObject* callbackTarget);
    ~TCommServices();
    TCommServices(const TCommServices&) = delete;
    TCommServices& operator=(const TCommServices&) = delete;

    // Creates the scheduler (and its link to the driver service unless
    // `withServiceLink` is false); `startTimer` false leaves the ticks to the
    // caller.
    // The driver-service link takes its address from `settings` (none:
    // localhost at the usual port).
    void CreateScheduler(bool withServiceLink = true, bool startTimer = true, const TSettings* settings = nullptr);
    // Frees the scheduler with its link, then the drivers.
    void Free();

    // Fills the inverters' driver binding (TInverterServices::BindDriver,
    // ReleaseDriver, SetDriverSimulationFile).
    void InstallInverterServices();

    TDriverCollection* Drivers() const { return m_drivers.get(); }
    TCommManager* Manager() const { return m_manager.get(); }
    TCommDriverEnv& DriverEnv() { return *m_env; }
    QList<TCommInverter*> CommInverters() const;

private:
    TClock& m_clock;
    std::function<QList<TInverter*>()> m_inverters;
    QPointer<QObject> m_callbackTarget;
    std::shared_ptr<TCommDriverEnv> m_env;
    std::unique_ptr<TDriverCollection> m_drivers;
    std::unique_ptr<TCommManager> m_manager;
};
