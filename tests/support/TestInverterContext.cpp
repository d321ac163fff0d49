/*
 * Each question goes to the function the test set for it, and to the base context where that
 * function is empty. Step resumes, script stops, the label check and finished direct reads can
 * also reach the managers of the operation context, which Procedures() and States() look up afresh
 * on each call and give only while `procedures` is on. A test can therefore change a function or
 * the flag at any moment and the next call follows it.
 */
#include "support/TestInverterContext.h"

#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "operation/StatesMngr.h"

namespace qvtest {

QList<int> TTestInverterContext::MasterColumns() const {
    return masterColumns ? masterColumns() : TCommInverterContext::MasterColumns();
}

int TTestInverterContext::DefaultComPort() const {
    return defaultComPort ? defaultComPort() : TCommInverterContext::DefaultComPort();
}

QString TTestInverterContext::MonitorLayout(int invClass) const {
    return monitorLayout ? monitorLayout(invClass) : TCommInverterContext::MonitorLayout(invClass);
}

TCommManager* TTestInverterContext::CommManager() const {
    return commManager ? commManager() : TCommInverterContext::CommManager();
}

bool TTestInverterContext::BindDriver(TInverter* inverter, int kind, int port, QString& simFile) {
    return bindDriver ? bindDriver(inverter, kind, port, simFile)
                      : TCommInverterContext::BindDriver(inverter, kind, port, simFile);
}

void TTestInverterContext::ReleaseDriver(TInverter* inverter) {
    if (releaseDriver)
        releaseDriver(inverter);
    else
        TCommInverterContext::ReleaseDriver(inverter);
}

void TTestInverterContext::SetDriverSimulationFile(TInverter* inverter, const QString& file) {
    if (setDriverSimulationFile)
        setDriverSimulationFile(inverter, file);
    else
        TCommInverterContext::SetDriverSimulationFile(inverter, file);
}

bool TTestInverterContext::InverterRegistered(const TInverter* inverter) const {
    return inverterRegistered ? inverterRegistered(inverter)
                              : TCommInverterContext::InverterRegistered(inverter);
}

QStringList TTestInverterContext::SerialPorts(TSettings* store) const {
    return serialPorts ? serialPorts() : TCommInverterContext::SerialPorts(store);
}

// The test's function sees the name only; `device` matters just to the base context.
bool TTestInverterContext::ComPortFree(const QString& name, const QString& device) const {
    return comPortFree ? comPortFree(name) : TCommInverterContext::ComPortFree(name, device);
}

namespace {

// Null when the context carries no operation or one of another type, so callers test the result
// before use.
const TOperationContext* OperationOf(const TInverterContext& context) {
    return dynamic_cast<const TOperationContext*>(context.Operation());
}

} // namespace

TSMngr* TTestInverterContext::Procedures() const {
    const TOperationContext* operation = OperationOf(*this);
    return procedures && operation ? operation->Procedures() : nullptr;
}

TStatesMngr* TTestInverterContext::States() const {
    const TOperationContext* operation = OperationOf(*this);
    return procedures && operation ? operation->States() : nullptr;
}

// A function set by the test decides alone: when it answers false, the manager is not tried.
bool TTestInverterContext::AdvanceScriptAt(int step) {
    if (advanceScriptAt)
        return advanceScriptAt(step);
    TSMngr* manager = Procedures();
    return manager && manager->ResumeAt(step, nullptr);
}

bool TTestInverterContext::StopScriptAt(int step) {
    TSMngr* manager = Procedures();
    // The step is looked up first because the abort below takes no step: without this check a
    // wrong number would end the script too.
    if (!manager || !manager->FindAtStep(step))
        return false;
    Services().AbortBatchScript();
    return true;
}

// Any non-zero `arg` counts as true. When the answer is false the callback has not been run and is
// dropped.
bool TTestInverterContext::StartCheckLabel(TInverter* inverter, quint8 arg, std::function<void()> callback) {
    TSMngr* manager = Procedures();
    if (!manager)
        return false;
    manager->StartCheckLabelFirst(inverter, arg != 0, std::move(callback));
    return true;
}

// Keep this in step with DirectReadDone(): it is true just when one of the first two branches
// there would take the read.
bool TTestInverterContext::ContinuesDirectReads() const {
    return directReadDone || States() != nullptr;
}

void TTestInverterContext::DirectReadDone(TInverter* inverter, TParamCollection* recept, bool ok) {
    if (directReadDone)
        directReadDone(inverter, recept, ok);
    else if (TStatesMngr* manager = States())
        manager->ReadActualDone(inverter, recept, ok);
    else
        TCommInverterContext::DirectReadDone(inverter, recept, ok);
}

} // namespace qvtest
