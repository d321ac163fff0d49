#include "inverter/InverterContext.h"

#include "drivemodel/HeaderID.h"
#include "inverter/Inverter.h"
#include "platform/SerialPortMap.h"

TInverterContext::TInverterContext(TMainServices& services, QObject* parent)
    : QObject(parent), m_services(services) {}

TInverterContext::TInverterContext(TIdleTag)
    : m_ownServices(std::make_unique<TMainServices>()), m_services(*m_ownServices), m_idle(true) {
    m_altClients.RefuseBindings();
}

TInverterContext::~TInverterContext() = default;

TInverterContext& TInverterContext::Idle() {
    static TInverterContext idle{TIdleTag{}};
    return idle;
}

QList<int> TInverterContext::MasterColumns() const {
    return {ehiIdentifier,  ehiName,        ehiRange, ehiDefault,
            ehiOFFLineEdit, ehiActualValue, ehiUnit,  ehiStatus};
}

QString TInverterContext::MonitorLayout(int) const { return {}; }

bool TInverterContext::BindDriver(TInverter*, int, int, QString&) { return false; }

void TInverterContext::ReleaseDriver(TInverter*) {}

void TInverterContext::SetDriverSimulationFile(TInverter*, const QString&) {}

bool TInverterContext::InverterRegistered(const TInverter*) const { return true; }

QStringList TInverterContext::SerialPorts(TSettings* store) const {
    QStringList pairs;
    if (store)
        GetSerialCommPorts(*store, pairs);
    return pairs;
}

bool TInverterContext::ComPortFree(const QString&, const QString& device) const {
    return IsSerialDeviceFree(device);
}

bool TInverterContext::AdvanceScriptAt(int) { return false; }

bool TInverterContext::StopScriptAt(int) { return false; }

bool TInverterContext::StartCheckLabel(TInverter*, quint8, std::function<void()>) { return false; }

void TInverterContext::DirectReadDone(TInverter* inverter, TParamCollection* recept, bool) {
    inverter->FreeKeptRecept(recept);
}
