#include "shell/CommServices.h"

#include "comm/DriverServiceLink.h"
#include "common/MLConst.h"
#include "inverter/Inverter.h"
#include "common/MainServices.h"

TCommServices::TCommServices(TClock& clock, std::function<QList<TInverter*>()> inverters,
                             QObject* callbackTarget)
    : m_clock(clock), m_inverters(std::move(inverters)), m_callbackTarget(callbackTarget),
      m_env(std::make_shared<TCommDriverEnv>()) {
    m_env->Clock = &m_clock;
    m_env->CallbackTarget = callbackTarget;
    m_env->InverterRegistered = [this](const TCommInverter* inv) {
        return CommInverters().contains(const_cast<TCommInverter*>(inv));
    };
    m_env->SerialPortsYielded = [this] {
        return m_manager && m_manager->ServiceLink() && m_manager->ServiceLink()->SerialPortsYielded;
    };
    m_drivers = std::make_unique<TDriverCollection>(m_env);
}

TCommServices::~TCommServices() { Free(); }

QList<TCommInverter*> TCommServices::CommInverters() const {
    QList<TCommInverter*> list;
    if (m_inverters)
        for (TInverter* inv : m_inverters())
            list << inv;
    return list;
}

void TCommServices::CreateScheduler(bool withServiceLink, bool startTimer, const TSettings* settings) {
    TCommManagerEnv env;
    env.Drivers = m_drivers.get();
    env.Inverters = [this] { return CommInverters(); };
    env.CallbackTarget = m_callbackTarget;
    env.Settings = settings;
    m_manager = std::make_unique<TCommManager>(std::move(env), m_clock, startTimer);
    if (withServiceLink)
        m_manager->CreateServiceLink();
    m_env->Usb = m_manager->UsbSender();
    for (int k = 0; k < m_drivers->Count(); ++k)
        m_drivers->Driver(k)->Usb = m_env->Usb;
}

void TCommServices::Free() {
    m_manager.reset();
    // Inverters that outlive the drivers must not keep them.
    if (m_inverters)
        for (TInverter* inv : m_inverters()) {
            inv->BoundCommDriver = nullptr;
            if (!inv->Recepts.empty())
                inv->PostCheckReceptsUpdated();
        }
    m_drivers.reset();
    TInverterServices& services = InverterServices();
    services.BindDriver = nullptr;
    services.ReleaseDriver = nullptr;
    services.SetDriverSimulationFile = nullptr;
    TInverter::BatchWindows().InverterRegistered = nullptr;
    TInverter::BatchWindows().DriverServiceErrorText = nullptr;
}

void TCommServices::InstallInverterServices() {
    TInverterServices& services = InverterServices();
    services.BindDriver = [this](TInverter* inv, int kind, int port, QString& simFile) {
        TInvCommDriver* driver = m_drivers ? m_drivers->AcquireDriver(kind, port) : nullptr;
        inv->BoundCommDriver = driver;
        if (driver)
            simFile = driver->SimulationFile;
        if (driver && m_manager)
            m_manager->Wake();
        return driver != nullptr;
    };
    services.ReleaseDriver = [this](TInverter* inv) {
        if (m_drivers && inv->BoundCommDriver)
            m_drivers->ReleaseDriver(inv->BoundCommDriver, inv);
        inv->BoundCommDriver = nullptr;
        // Batches no driver serves any more fail at the next check instead of
        // waiting for ever (a new binding before that check serves them).
        if (!inv->Recepts.empty())
            inv->PostCheckReceptsUpdated();
    };
    TInverter::BatchWindows().InverterRegistered = [this](const TInverter* inv) {
        return CommInverters().contains(
            static_cast<TCommInverter*>(const_cast<TInverter*>(inv)));
    };
    // The text of a driver service whose USB thread blocked: its freeze
    // report, with the statuses it sent.
    TInverter::BatchWindows().DriverServiceErrorText = [this] {
        const TDriverServiceLink* link = m_manager ? m_manager->ServiceLink() : nullptr;
        return link && !link->FreezeText.isEmpty() ? link->FreezeText : GetMLText(mlVandrelUsbFreezeA);
    };
    services.CommManager = [this] { return Manager(); };
    services.SetDriverSimulationFile = [](TInverter* inv, const QString& file) {
        if (inv->BoundCommDriver)
            inv->BoundCommDriver->SimulationFile = file;
    };
}
