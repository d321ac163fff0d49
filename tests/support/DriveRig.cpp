/*
 * Runs the drive side of an end-to-end test as real child processes and the program side as
 * communication services in this process. The write methods leave their paths in idf and dump,
 * which AddInverter and the tool starters read later, so the files come first. ConnectServiceSim
 * needs both StartServiceSim, for the port, and StartComm, for the manager it calls. Teardown
 * frees inverters and services while the tools still run, then kills the tools.
 */
#include "support/DriveRig.h"

#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "comm/InvCommDriver.h"
#include "common/Settings.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "shell/CommServices.h"

#include <QTest>

namespace qvtest {

TSettings& DumpSettings() {
    // Made on the first call and kept until the program ends, so each environment from DumpEnv can
    // hold its bare address.
    static TSettings settings;
    return settings;
}

std::shared_ptr<TCommDriverEnv> DumpEnv(TMainServices& services) {
    auto env = std::make_shared<TCommDriverEnv>(services);
    env->Settings = &DumpSettings();
    return env;
}

TDriveRig::TDriveRig() = default;

TDriveRig::~TDriveRig() {
    StopComm();
    StopServiceSim();
    StopDrives();
}

QString TDriveRig::WriteDefinition(const QString& name, const QStringList& lines) {
    idf = WriteStampedIdf(dir, name, lines);
    return idf;
}

QString TDriveRig::WriteDump(const QString& name, const QByteArray& bytes) {
    dump = WriteFile(dir, name, bytes);
    return dump;
}

void TDriveRig::WriteTestDrive(const QString& idfName, const QString& dumpName,
                               const QList<RTestDriveParam>& params, int firstAddress) {
    idf = WriteTestDriveDefinition(dir, idfName, params, firstAddress);
    dump = WriteTestDriveDump(dir, dumpName, params, firstAddress);
}

QProcess* TDriveRig::StartDrive(int comNumber, const QStringList& toolArgs) {
    drives.push_back(std::make_unique<QProcess>());
    QProcess* drive = drives.back().get();
    // A tool that failed to start stays in the list, so StopDrives still handles it.
    return StartPtyDrive(*drive, dump, comNumber, toolArgs) ? drive : nullptr;
}

bool TDriveRig::StartServiceSim(const QStringList& args, quint16 port) {
    StopServiceSim();
    // Cleared so that a failed start cannot leave the previous simulator's port behind.
    servicePort = 0;
    serviceSim = qvtest::StartServiceSim(dump, port, servicePort, args);
    return serviceSim != nullptr;
}

void TDriveRig::StopDrives() {
    for (const auto& drive : drives)
        StopTool(*drive);
    drives.clear();
}

void TDriveRig::StopServiceSim() {
    if (!serviceSim)
        return;
    StopTool(*serviceSim);
    serviceSim.reset();
}

void TDriveRig::StopTool(QProcess& tool) {
    tool.kill();
    tool.waitForFinished(5000);
}

TCommServices& TDriveRig::StartComm(TClock& clock, bool withWindow, bool startTimer) {
    std::function<QList<TInverter*>()> list = inverterList;
    if (!list)
        list = [this] {
            // Built anew at each call, so an inverter added after StartComm is seen as well.
            QList<TInverter*> own;
            for (const auto& inverter : inverters)
                own << inverter.get();
            return own;
        };
    comm = std::make_unique<TCommServices>(rigServices, clock, std::move(list),
                                           withWindow ? &window : nullptr, &driverOwner);
    comm->DriverEnv().Settings = &settings;
    comm->DriverEnv().TroubleReport = &context.TroubleReport();
    if (withWindow)
        window.Comm = comm.get();
    context.SetComm(comm.get());
    comm->CreateScheduler(false, startTimer);
    return *comm;
}

void TDriveRig::ConnectServiceSim() {
    comm->Manager()->CreateServiceLink(QStringLiteral("127.0.0.1"), servicePort);
}

bool TDriveRig::ServiceLinkRegistered(int timeoutMs) {
    // Without services or a link the answer is false at once, with no waiting.
    TDriverServiceLink* link = comm ? comm->Manager()->ServiceLink() : nullptr;
    return link && QTest::qWaitFor([link] { return link->LinkState == TDriverServiceLink::lsRegistered; },
                                   timeoutMs);
}

void TDriveRig::StopComm() {
    inverters.clear();
    // A fixture may have called this already; comm is then empty and the destructor's second call
    // passes over Free.
    if (comm)
        comm->Free();
    context.SetComm(nullptr);
    comm.reset();
}

TInverter* TDriveRig::AddInverter(const QString& name, int comNumber) {
    inverters.push_back(std::make_unique<TInverter>(name, false, nullptr, context));
    TInverter* inverter = inverters.back().get();
    // An inverter whose definition fails to load stays in the list until StopComm; the caller just
    // gets no pointer to it.
    if (!inverter->LoadIdf(idf))
        return nullptr;
    if (comNumber > 0)
        BindToPort(*inverter, comNumber);
    return inverter;
}

bool TDriveRig::BindToPort(TInverter& inverter, int comNumber) {
    inverter.ComPortParam->SetPrimaryAS(comNumber);
    // The change handler is called by hand after the port is set, and BoundCommDriver then tells
    // whether a driver was found.
    inverter.OnBuiltInParamChanged(inverter.ComPortParam, nullptr);
    return inverter.BoundCommDriver != nullptr;
}

} // namespace qvtest
