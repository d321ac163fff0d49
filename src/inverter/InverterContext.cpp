/*
 * Supplies the answers an inverter gets when its owner overrides nothing: no driver is bound and
 * no procedure advances. Only the serial-port queries reach the platform, and a finished direct
 * read just has its batch freed.
 */
#include "inverter/InverterContext.h"

#include "drivemodel/HeaderID.h"
#include "inverter/Inverter.h"
#include "platform/SerialPortMap.h"
#include "views/ViewContext.h"

TInverterContext::TInverterContext(TMainServices& services, QObject* parent)
    : QObject(parent), m_services(services), m_ownViews(std::make_unique<TViewContext>(services)) {}

// Defined here because the header only declares TViewContext, and the owning pointer needs the
// full type to delete it.
TInverterContext::~TInverterContext() = default;

QList<int> TInverterContext::MasterColumns() const {
    return {ehiIdentifier,  ehiName,        ehiRange, ehiDefault,
            ehiOFFLineEdit, ehiActualValue, ehiUnit,  ehiStatus};
}

QString TInverterContext::MonitorLayout(int) const { return {}; }

bool TInverterContext::BindDriver(TInverter*, int, int, QString&) { return false; }

void TInverterContext::ReleaseDriver(TInverter*) {}

void TInverterContext::SetDriverSimulationFile(TInverter*, const QString&) {}

// Must be true by default: a communication error of an unregistered inverter is dropped
// unrecorded.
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
