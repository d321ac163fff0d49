#pragma once

// What the end-to-end drive tests share: a folder with the drive's
// definition and dump, the pty drive tool serving the dump on a COM number,
// the driver-service simulator serving a dump over loopback, the
// communication services over the rig's inverters, and their teardown in
// the right order (inverters, services, main-window callbacks, tools).
//
// A test's own fixture derives from it and adds what the user sees; its
// members go before the rig's, so a main window it owns closes while the
// drive still answers.

#include "support/CallbackWindow.h"
#include "support/QvTest.h"
#include "support/TestCommDriverOwner.h"
#include "support/TestInverterContext.h"

#include "common/Clock.h"
#include "common/MainServices.h"
#include "common/Settings.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class TCommServices;
class TInverter;
class TSettings;
struct TCommDriverEnv;

namespace qvtest {

// The settings store of a test program's drivers, where it sets the folder
// of the simulated drives' dumps, and a driver environment over it.
TSettings& DumpSettings();
std::shared_ptr<TCommDriverEnv> DumpEnv(TMainServices& services);

struct TDriveRig {
    // The rig's own services, handed to what the rig makes (a main window's
    // scene made on top hands its own to its window).
    TMainServices rigServices;
    QTemporaryDir dir;
    // The definition and the dump written last.
    QString idf;
    QString dump;
    // The pty drive tools in the order started, and the service simulator
    // with the port it listens on.
    std::vector<std::unique_ptr<QProcess>> drives;
    std::unique_ptr<QProcess> serviceSim;
    quint16 servicePort = 0;
    // What the rig's inverters ask of the program: the drivers of the
    // communication services once they run. An inverter a test makes binds
    // to them when made with it. Its trouble report is the rig's, which the
    // communication services report to as well.
    TTestInverterContext context{rigServices};
    // The rig's inverters, in order; the communication services see them
    // unless inverterList (set before StartComm) names others.
    std::vector<std::unique_ptr<TInverter>> inverters;
    std::function<QList<TInverter*>()> inverterList;
    TCallbackWindow window;
    // The drivers' settings store: the test's configuration, whose serial
    // port map StartPtyDrive fills.
    TSettings settings;
    // What the drivers of the communication services ask beyond what the
    // services answer themselves; a test sets its answers.
    TTestCommDriverOwner driverOwner;
    std::unique_ptr<TCommServices> comm;

    TDriveRig();
    ~TDriveRig();
    TDriveRig(const TDriveRig&) = delete;
    TDriveRig& operator=(const TDriveRig&) = delete;

    // A stamped definition dir/name of the lines; answers its path.
    QString WriteDefinition(const QString& name, const QStringList& lines);
    // The dump dir/name; answers its path.
    QString WriteDump(const QString& name, const QByteArray& bytes);
    // The synthetic drive of the parameters: its definition and its dump.
    void WriteTestDrive(const QString& idfName, const QString& dumpName,
                        const QList<RTestDriveParam>& params, int firstAddress = 0x100);

    // Starts one more pty drive tool on the dump, mapped to COM comNumber;
    // the tool, nullptr when it did not start.
    QProcess* StartDrive(int comNumber, const QStringList& toolArgs = {});
    // Starts the service simulator on the dump, on `port` (0: a free one);
    // servicePort gets the port it listens on.
    bool StartServiceSim(const QStringList& args = {}, quint16 port = 0);
    // Kill the tools and wait for their end.
    void StopDrives();
    void StopServiceSim();
    static void StopTool(QProcess& tool);

    // The communication services over the rig's inverters, bound to the
    // rig's context, and the scheduler made without a service
    // link (its timer running unless startTimer is false); the rig's window
    // runs the scheduler on its callbacks unless withWindow is false.
    TCommServices& StartComm(TClock& clock = TClock::System(), bool withWindow = true,
                             bool startTimer = true);
    // The services' link to the simulator on servicePort.
    void ConnectServiceSim();
    // Serves the event loop until that link has registered with the
    // simulator; false when it has not within the time.
    bool ServiceLinkRegistered(int timeoutMs = 10000);
    // Frees the rig's inverters and the communication services. A fixture
    // whose inverterList reads members of its own calls it before they go.
    void StopComm();

    // A user inverter of the definition, bound to the driver of COM
    // comNumber when that is above 0; nullptr when the definition does not
    // load.
    TInverter* AddInverter(const QString& name = QStringLiteral("Drive"), int comNumber = 0);
    // Binds the inverter to the driver of COM comNumber; whether it has one.
    static bool BindToPort(TInverter& inverter, int comNumber);
};

} // namespace qvtest
