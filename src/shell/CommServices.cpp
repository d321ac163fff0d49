/*
 * Ties inverters to communication drivers: the services own the driver collection, its environment
 * and the scheduler, and the contexts forward the inverters' requests to them. The collection
 * exists from construction, so binding works before CreateScheduler; the scheduler then borrows
 * the collection and has to be freed before it. Services and contexts point at each other without
 * owning, and SetComm keeps both sides in step, so either may be destroyed first. Free clears the
 * bindings, destroys the drivers and leaves the contexts without services.
 */
#include "shell/CommServices.h"

#include "comm/DriverServiceLink.h"
#include "common/MLConst.h"
#include "inverter/Inverter.h"
#include "common/MainServices.h"

// The drivers' owner: the services answer what they know themselves and pass
// the rest on to the owner they were given.
class TCommServices::TDriverOwner final : public TCommDriverOwner {
public:
    // Without an outer owner the questions go to m_defaults, so m_outer is never null and the
    // forwarding methods need no check. It may then point into this very object, which a plain
    // copy would get wrong.
    TDriverOwner(const TCommServices& services, TCommDriverOwner* outer)
        : m_services(services), m_outer(outer ? outer : &m_defaults) {}

    bool InverterRegistered(const TCommInverter* inverter) const override {
        // The cast only fits the list's element type; the lookup compares addresses and does not
        // touch the inverter.
        return m_services.CommInverters().contains(const_cast<TCommInverter*>(inverter));
    }
    bool SerialPortsYielded() const override {
        // Looked up at each call, since the scheduler is created later and can be gone again;
        // without it or its link the answer is false.
        const TCommManager* manager = m_services.m_manager.get();
        return manager && manager->ServiceLink() && manager->ServiceLink()->SerialPortsYielded;
    }
    bool SerialLogging() const override { return m_outer->SerialLogging(); }
    bool DeveloperMode() const override { return m_outer->DeveloperMode(); }
    bool AutoDetectionRunning() const override { return m_outer->AutoDetectionRunning(); }
    void CancelAutoDetection() override { m_outer->CancelAutoDetection(); }

private:
    const TCommServices& m_services;
    TCommDriverOwner m_defaults;
    TCommDriverOwner* m_outer;
};

// The driver owner receives this object while it is still being constructed, which works because
// it only stores the reference. The environment is completed before the collection is built on it.
TCommServices::TCommServices(TMainServices& mainServices, TClock& clock,
                             std::function<QList<TInverter*>()> inverters, QObject* callbackTarget,
                             TCommDriverOwner* owner)
    : m_mainServices(mainServices), m_clock(clock), m_inverters(std::move(inverters)),
      m_callbackTarget(callbackTarget), m_driverOwner(std::make_unique<TDriverOwner>(*this, owner)),
      m_env(std::make_shared<TCommDriverEnv>(mainServices, m_driverOwner.get())) {
    m_env->Clock = &m_clock;
    m_env->CallbackTarget = callbackTarget;
    m_drivers = std::make_unique<TDriverCollection>(m_env);
}

TCommServices::~TCommServices() { Free(); }

// The list is built anew at each call, so it follows inverters being added or removed; without an
// inverter function it is empty.
QList<TCommInverter*> TCommServices::CommInverters() const {
    QList<TCommInverter*> list;
    if (m_inverters)
        for (TInverter* inv : m_inverters())
            list << inv;
    return list;
}

// Needs the driver collection, so it cannot be called after Free. The scheduler keeps a plain
// pointer to that collection.
void TCommServices::CreateScheduler(bool withServiceLink, bool startTimer, const TSettings* settings,
                                    TServiceLinkOwner* linkOwner) {
    TCommManagerEnv env;
    env.Drivers = m_drivers.get();
    env.CallbackTarget = m_callbackTarget;
    env.Settings = settings;
    env.TroubleReport = m_env->TroubleReport;
    m_manager =
        std::make_unique<TCommManager>(m_mainServices, std::move(env), this, m_clock, startTimer);
    if (withServiceLink)
        m_manager->CreateServiceLink({}, 0, linkOwner);
    // BindDriver also works without a scheduler, so drivers may exist already; each of them is
    // handed the USB sender besides the environment.
    m_env->Usb = m_manager->UsbSender();
    for (int k = 0; k < m_drivers->Count(); ++k)
        m_drivers->Driver(k)->Usb = m_env->Usb;
}

// Can run twice, as the destructor calls it again: the pointers are then empty and no context is
// left. The inverter function is called each time, so what it reads must still exist when the
// services are destroyed.
void TCommServices::Free() {
    // The scheduler goes first because it works on the drivers freed below.
    m_manager.reset();
    // Inverters that outlive the drivers must not keep them.
    if (m_inverters)
        for (TInverter* inv : m_inverters()) {
            inv->BoundCommDriver = nullptr;
            if (!inv->Recepts.empty())
                inv->PostCheckReceptsUpdated();
        }
    m_drivers.reset();
    // Loops over a copy because SetComm(nullptr) erases the context from m_contexts, which would
    // invalidate the iteration.
    for (TCommInverterContext* context : std::vector<TCommInverterContext*>(m_contexts))
        context->SetComm(nullptr);
}

// On failure the inverter ends up without a driver and simFile keeps the caller's text. A former
// binding is overwritten here without ReleaseDriver being called for it.
bool TCommServices::BindDriver(TInverter* inv, int kind, int port, QString& simFile) {
    TInvCommDriver* driver = m_drivers ? m_drivers->AcquireDriver(kind, port) : nullptr;
    inv->BoundCommDriver = driver;
    if (driver)
        simFile = driver->SimulationFile;
    // Woken only once the binding is in place, so the scheduler finds the driver on the inverter.
    if (driver && m_manager)
        m_manager->Wake();
    return driver != nullptr;
}

void TCommServices::ReleaseDriver(TInverter* inv) {
    // After Free there is no collection to give the driver back to; the pointer is cleared
    // regardless.
    if (m_drivers && inv->BoundCommDriver)
        m_drivers->ReleaseDriver(inv->BoundCommDriver, inv);
    inv->BoundCommDriver = nullptr;
    // Batches no driver serves any more fail at the next check instead of
    // waiting for ever (a new binding before that check serves them).
    if (!inv->Recepts.empty())
        inv->PostCheckReceptsUpdated();
}

void TCommServices::SetDriverSimulationFile(TInverter* inv, const QString& file) {
    if (inv->BoundCommDriver)
        inv->BoundCommDriver->SimulationFile = file;
}

bool TCommServices::InverterRegistered(const TInverter* inv) const {
    return CommInverters().contains(static_cast<TCommInverter*>(const_cast<TInverter*>(inv)));
}

// The general text covers three cases: no scheduler, no link, and a link whose FreezeText is
// empty.
QString TCommServices::DriverServiceErrorText() const {
    const TDriverServiceLink* link = m_manager ? m_manager->ServiceLink() : nullptr;
    return link && !link->FreezeText.isEmpty() ? link->FreezeText : GetMLText(mlVandrelUsbFreezeA);
}

// --- The inverters' context ------------------------------------------------------

TCommInverterContext::TCommInverterContext(TMainServices& services, TCommServices* comm,
                                           QObject* parent)
    : TInverterContext(services, parent) {
    // Goes through SetComm instead of setting the member, so that the services also list this
    // context.
    SetComm(comm);
}

// Takes the context off the services' list; otherwise Free would later call a destroyed object.
TCommInverterContext::~TCommInverterContext() { SetComm(nullptr); }

// Leaves the old services' list before joining the new one, so a context stands in one list at
// most, and setting the same services again does not enter it twice.
void TCommInverterContext::SetComm(TCommServices* comm) {
    if (m_comm)
        std::erase(m_comm->m_contexts, this);
    m_comm = comm;
    if (m_comm)
        m_comm->m_contexts.push_back(this);
}

TCommManager* TCommInverterContext::CommManager() const { return m_comm ? m_comm->Manager() : nullptr; }

bool TCommInverterContext::BindDriver(TInverter* inverter, int kind, int port, QString& simFile) {
    return m_comm && m_comm->BindDriver(inverter, kind, port, simFile);
}

void TCommInverterContext::ReleaseDriver(TInverter* inverter) {
    if (m_comm)
        m_comm->ReleaseDriver(inverter);
}

void TCommInverterContext::SetDriverSimulationFile(TInverter* inverter, const QString& file) {
    if (m_comm)
        TCommServices::SetDriverSimulationFile(inverter, file);
}

bool TCommInverterContext::InverterRegistered(const TInverter* inverter) const {
    // Without services an inverter counts as registered; with them it must be in their inverter
    // list.
    return !m_comm || m_comm->InverterRegistered(inverter);
}

QString TCommInverterContext::DriverServiceErrorText() const {
    return m_comm ? m_comm->DriverServiceErrorText() : QString();
}

TDriverServiceLink* TCommServices::ServiceLink() const { return m_manager ? m_manager->ServiceLink() : nullptr; }
