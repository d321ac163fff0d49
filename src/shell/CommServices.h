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
#include "inverter/InverterContext.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class TCommInverterContext;
class TInverter;
class TMainServices;
class TDriverServiceLink;
class TServiceLinkOwner;
class TSettings;

class TCommServices : public TCommManagerOwner {
public:
    // `inverters` answers the inverter collection; `callbackTarget` receives
    // WM_MYMSG_COMMMANAGERCALLBACK and runs the scheduler's tick on it.
    // The drivers' questions are answered here where the services know the
    // answer (which inverters the scheduler polls, whether the driver
    // service took the serial ports); the others go to `owner`, which must
    // outlive the services (nullptr: the defaults of TCommDriverOwner).
    // `mainServices` are the drivers' and the scheduler's way to the user
    // and must outlive these services too.
    TCommServices(TMainServices& mainServices, TClock& clock,
                  std::function<QList<TInverter*>()> inverters, QObject* callbackTarget,
                  TCommDriverOwner* owner = nullptr);
    ~TCommServices() override;
    TCommServices(const TCommServices&) = delete;
    TCommServices& operator=(const TCommServices&) = delete;

    // Creates the scheduler (and its link to the driver service unless
    // `withServiceLink` is false); `startTimer` false leaves the ticks to the
    // caller.
    // The driver-service link takes its address from `settings` (none:
    // localhost at the usual port) and asks `linkOwner` what it asks of the
    // program (none: the defaults); `linkOwner` must outlive the scheduler.
    void CreateScheduler(bool withServiceLink = true, bool startTimer = true, const TSettings* settings = nullptr,
                         TServiceLinkOwner* linkOwner = nullptr);
    // Frees the scheduler with its link, then the drivers; the inverters'
    // contexts bound to these services bind to nothing from then on.
    void Free();

    // The inverters' driver binding: binds the inverter to the driver of a
    // kind (serial: port number; USB: 0), answering the driver's simulation
    // file; gives its driver back; sets its driver's simulation file.
    bool BindDriver(TInverter* inverter, int kind, int port, QString& simFile);
    void ReleaseDriver(TInverter* inverter);
    static void SetDriverSimulationFile(TInverter* inverter, const QString& file);
    // Whether the scheduler polls the inverter.
    bool InverterRegistered(const TInverter* inverter) const;
    // The text of a driver service whose USB thread blocked: its freeze
    // report with the statuses it sent, or the general text.
    QString DriverServiceErrorText() const;

    TDriverCollection* Drivers() const { return m_drivers.get(); }
    TCommManager* Manager() const { return m_manager.get(); }
    // The scheduler's driver-service link; nullptr without one.
    TDriverServiceLink* ServiceLink() const;
    TCommDriverEnv& DriverEnv() { return *m_env; }
    QList<TCommInverter*> CommInverters() const override;

private:
    friend class TCommInverterContext;
    class TDriverOwner;
    TMainServices& m_mainServices;
    TClock& m_clock;
    std::vector<TCommInverterContext*> m_contexts;
    std::function<QList<TInverter*>()> m_inverters;
    QPointer<QObject> m_callbackTarget;
    // Declared before the environment, which asks it.
    std::unique_ptr<TDriverOwner> m_driverOwner;
    std::shared_ptr<TCommDriverEnv> m_env;
    std::unique_ptr<TDriverCollection> m_drivers;
    std::unique_ptr<TCommManager> m_manager;
};

// The inverters' context of a program part that talks to drives (the
// session, a test, a command-line tool): the scheduler and the driver
// binding of its communication services (none yet: no drivers); the other
// answers are those of TInverterContext.
class TCommInverterContext : public TInverterContext {
    Q_OBJECT
public:
    explicit TCommInverterContext(TMainServices& services, TCommServices* comm = nullptr,
                                  QObject* parent = nullptr);
    ~TCommInverterContext() override;
    TCommServices* Comm() const { return m_comm; }
    // The services the inverters bind through from now on (nullptr: none);
    // freeing them ends the binding.
    void SetComm(TCommServices* comm);

    TCommManager* CommManager() const override;
    bool BindDriver(TInverter* inverter, int kind, int port, QString& simFile) override;
    void ReleaseDriver(TInverter* inverter) override;
    void SetDriverSimulationFile(TInverter* inverter, const QString& file) override;
    bool InverterRegistered(const TInverter* inverter) const override;
    QString DriverServiceErrorText() const override;

private:
    TCommServices* m_comm = nullptr;
};
