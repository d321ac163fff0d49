// The initialisation assistant end to end, once per class, as the user runs
// it: the inverter on-line with its settings read, the assistant prepared
// for it, boxes ticked, Start; the slot's turns run until the assistant is
// back at step 0. A class-26 drive of the driver service simulator takes the
// mode and the trigger as Modbus register writes; a class-29 drive on the
// pty drive tool takes both through its LED panel's keys and gets its pause
// after the trigger. What the drive did is read back from the simulators:
// "Initialize all Parameters" puts the user's changed setting back to its
// factory value and the program reads the settings again; "Clear Trip
// history" clears the drive's trip history and nothing is read; "Clear Vexo
// (PLC) program" does both with the longer pause; a drive that runs refuses
// with message 192 and one in trip with message 193, and neither gets
// anything written; a drive that refuses the mode ends the procedure with
// the inverter's reaction to a failed exchange.
//
// The drive's pauses go by on the scheduler's clock: the LED panel walk's
// two-second watch for a blinking display is over as soon as it has begun,
// and the driver's pause after the trigger is ticked away in steps the
// scheduler counts whole.

#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "comm/LedPanel.h"
#include "comm/ModbusRtu.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/ProgressLayers.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/OnLineMode.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ReceptKind.h"
#include "inverter/AltCommmngrData.h"
#include "inverter/Inverter.h"
#include "operation/SMngr.h"
#include "shell/CommServices.h"
#include "wizards/AsisInitInv.h"

#include "support/DriveRig.h"
#include "support/JumpClock.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"
#include "support/TestOperationOwner.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// A003 as the drive came from the factory, as the user had set it in the
// drive, and as the user has it in the project now.
constexpr int FactoryA003 = 100;
constexpr int ChangedA003 = 555;
constexpr int UserA003 = 444;
// The drive's trip history (three registers, or three bytes).
const QList<int> Trips{7, 1, 9};

// The drive model: the setting A003, the initialisation mode b084 and its
// trigger b180, the run direction D003 that the run-state check reads, and
// where given (above 0) the drive status INV_STATUS1 it reads for a trip.
QStringList Definition(const QString& invClass, int a003, int b084, int b180, int d003, int status = 0) {
    QStringList lines{QStringLiteral("Initialisable drive for the assistant test."), QString(),
                      QStringLiteral("[inverter]"), QStringLiteral("class=") + invClass,
                      QStringLiteral("region=eu")};
    const auto param = [&lines](const char* ident, int address, int high, bool readOnly) {
        lines << QString() << QStringLiteral("[parameter]")
              << QStringLiteral("identifier=") + QLatin1String(ident)
              << QStringLiteral("name=en \"") + QLatin1String(ident) + QLatin1Char('"')
              << QStringLiteral("address=$") + QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("rangelow=0")
              << QStringLiteral("rangehigh=%1").arg(high);
        if (readOnly)
            lines << QStringLiteral("accesstype=Readonly");
    };
    param("A003", a003, 4000, false);
    param("b084", b084, 4, false);
    param("b180", b180, 1, false);
    param("D003", d003, 65535, true);
    if (status > 0)
        param("INV_STATUS1", status, 65535, true);
    return lines;
}

// The drive at Start: stopped, running, in trip (its status reads 10), or
// refusing the initialisation mode (the class-26 drive refuses its
// register, the class-29 drive's LED panel does not take the value).
enum class EDrive { Stopped, Running, Tripped, RefusesMode };

// What an initialisation by the mode does, in the simulators' words; a
// drive with a sequence program clears it in mode 4.
QString Outcome(int mode, bool sequenceProgram) {
    QStringList done;
    if (mode != 2)
        done << QStringLiteral("trip history cleared");
    if (mode >= 2)
        done << QStringLiteral("parameters back to factory values");
    if (mode == 4 && sequenceProgram)
        done << QStringLiteral("sequence program cleared");
    return done.join(QStringLiteral(", "));
}

// The rig with one drive of the class and its inverter; the procedure
// manager that runs the assistant's initialisation procedure; the
// assistant. A class's scene starts its drive and reads back what the drive
// holds.
struct TInitScene {
    qvtest::TJumpClock clock;
    qvtest::TDriveRig rig;
    qvtest::TScriptedPrompt prompt{rig.rigServices};
    qvtest::TTestOperationOwner operation{rig.rigServices};
    TSMngr procedures{operation.Context()};
    // The assistant's procedures are the scene's; no batch script runs.
    struct TOwner final : TAsisInitInvOwner {
        explicit TOwner(TSMngr& manager) : procedures(manager) {}
        TSMngr* Procedures() const override { return &procedures; }
        TBatchScript* Script() const override { return nullptr; }
        TSMngr& procedures;
    } owner{procedures};
    std::unique_ptr<TAsisInitInv> assistant;
    TInverter* inv = nullptr;
    // The read-all batches done since the assistant started.
    int readAlls = 0;
    // The driver's pause after a write, as first seen.
    QList<qint32> pauses;
    QString log; // what the drive said on its standard error
    QObject listener;

    virtual ~TInitScene() {
        assistant.reset();
        rig.StopComm();
    }
    // Starts the drive as it is at Start and makes the inverter of its class.
    virtual bool StartDrive(EDrive drive) = 0;
    virtual QProcess* DriveTool() = 0;
    // What the drive holds: A003 and the trip history.
    virtual int DriveA003() = 0;
    virtual QList<int> DriveTrips() = 0;
    // What the drive said of the initialisation, and what it says after one
    // by the mode (0: none).
    virtual QStringList DriveSaw() = 0;
    virtual QStringList ExpectedSaw(int mode) const = 0;

    QString DriveLog() {
        log += QString::fromUtf8(DriveTool()->readAllStandardError());
        return log;
    }
    TInvParam* A003() const { return inv->Params.FindByIdentifier(QStringLiteral("A003")); }

    // The user's way there: the drive and the inverter, on-line with the
    // drive's settings read.
    bool Start(EDrive drive) {
        prompt.Always(qvtest::EAsk::MessageBox, IDOK);
        prompt.Always(qvtest::EAsk::MsgDefault, 0);
        rig.context.projectOpen = true;
        if (!StartDrive(drive) || !inv || !inv->BoundCommDriver)
            return false;
        operation.inverters = {inv};
        operation.projectOpen = true;
        inv->SetOnLineMode(eolmOnLine, eolmOnLine);
        inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_AfterReachingOnline));
        if (!RunUntil([this] { return !inv->HasReceptOfKind(erkReadAllAS); }))
            return false;
        assistant = std::make_unique<TAsisInitInv>(rig.rigServices, &rig.context, TAsisInitInv::TContext{&owner});
        QObject::connect(inv->Notifier(), &TInverterNotifier::ReceptAccomplished, &listener,
                         [this](TParamCollection* recept, bool) {
                             if (recept && recept->Kind == erkReadAllAS)
                                 ++readAlls;
                         });
        return assistant->Prepare(inv);
    }

    // Serves the event loop until the condition holds (30 s at most). A
    // blink watch of the LED panel that has begun is over at once, and the
    // driver's pause after a write goes by in ticks of the scheduler's clock.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
        TInvCommDriver* d = inv->BoundCommDriver;
        TCommManager* scheduler = rig.comm->Manager();
        QDeadlineTimer deadline(timeoutMs);
        bool watched = false;
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            const bool watching = d->Blink.State() == TLedBlinkEvaluation::Running;
            if (watching && !watched)
                clock.Jump(TLedBlinkEvaluation::NoBlinkAfterMs);
            watched = watching;
            if (d->PostDelayMs() > 0 && d->WaitMs() <= 0) {
                pauses << d->PostDelayMs();
                while (d->PostDelayMs() > 0) {
                    clock.Jump(TCommManager::StallLimitMs - 10);
                    scheduler->TimerTick();
                }
            }
            QTest::qWait(1);
        }
        return true;
    }
};

// Class 26 on the driver service simulator. Register addresses as the
// frames carry them (the definition's minus one): A003 changed from its
// factory value, the mode and the trigger, a motor whose direction D003
// shows, the drive status, the trip history, and the registers and coils
// the program reads of every drive of the class (output frequency, store
// monitor, second motor, trip reset).
struct TServiceScene final : TInitScene {
    bool StartDrive(EDrive drive) override {
        rig.WriteDefinition(QStringLiteral("mv52.idf"),
                            Definition(QStringLiteral("MV52"), 0x1201, 0x1101, 0x1102, 0x1004, 0x1005));
        rig.WriteDump(QStringLiteral("mv52.qvdump"),
                      "slave 1\n"
                      "reg 1200 22b\nfactory 1200 64\n"
                      "reg 1100 0\nreg 1101 0\ninit 1100 1101\n"
                      "reg 1300 7\nreg 1301 1\nreg 1302 9\ntrips 1300 3\n"
                      "reg 1003 0\ncoil 1 0\ncoil 0 " +
                          QByteArray(drive == EDrive::Running ? "1" : "0") +
                          "\nmotor 0 1 1003\nreg 1004 " + QByteArray(drive == EDrive::Tripped ? "a" : "0") +
                          "\n"
                          "reg 0 0\nreg 1 0\ncoil 48 0\ncoil 55 0\ncoil 3 0\n" +
                          QByteArray(drive == EDrive::RefusesMode ? "error 6 1100 3\n" : ""));
        if (!rig.StartServiceSim())
            return false;
        rig.StartComm(clock);
        rig.ConnectServiceSim();
        inv = rig.AddInverter(QStringLiteral("Usb"));
        return inv && rig.ServiceLinkRegistered();
    }
    QProcess* DriveTool() override { return rig.serviceSim.get(); }
    QList<int> Registers(int address, int count) {
        const auto bytes = qvtest::ServiceSimExchange(rig.servicePort, TModbusRtu::Read(1, address + 1, 2 * count));
        QList<int> values;
        for (int i = 0; bytes && i + 1 < bytes->size(); i += 2)
            values << (quint8(bytes->at(i)) << 8 | quint8(bytes->at(i + 1)));
        return values;
    }
    int DriveA003() override { return Registers(0x1200, 1).value(0, -1); }
    QList<int> DriveTrips() override { return Registers(0x1300, 3); }
    // The initialisation's line, and the mode and the trigger as they are.
    QStringList DriveSaw() override {
        const QList<int> initRegisters = Registers(0x1100, 2);
        return DriveLog().split(QLatin1Char('\n')).filter(QStringLiteral("initialis"))
               << QStringLiteral("b084 %1, b180 %2").arg(initRegisters.value(0, -1)).arg(initRegisters.value(1, -1));
    }
    QStringList ExpectedSaw(int mode) const override {
        if (mode == 0)
            return {QStringLiteral("b084 0, b180 0")};
        // Initialising the parameters takes the mode and the trigger back
        // to their factory values too.
        const int left = mode == 1 ? 1 : 0;
        return {QStringLiteral("qv-servicesim: slave 1 initialised with mode %1: ").arg(mode) + Outcome(mode, true),
                QStringLiteral("b084 %1, b180 %1").arg(left)};
    }
};

// Class 29 on the pty drive tool with its LED panel. Words most significant
// byte first: A003 changed from its factory value (--factory), the mode and
// the trigger (which the panel takes), the run flag the tool reports as
// D003, and the trip history's bytes.
struct TPanelScene final : TInitScene {
    static constexpr int ComNumber = 29;
    QProcess* drive = nullptr;

    bool StartDrive(EDrive state) override {
        rig.WriteDefinition(QStringLiteral("kt85d.idf"),
                            Definition(QStringLiteral("KT85D"), 0x0100, 0x0320, 0x0322, 0x40BA));
        rig.WriteDump(QStringLiteral("kt85d.txt"),
                      "; class-29 initialisable drive\r\nAdr: $100\r\n022B\r\nAdr: $200\r\n070109\r\n"
                      "Adr: $320\r\n00000000\r\n");
        QStringList args{QStringLiteral("--panel"), QStringLiteral("--trip-history"), QStringLiteral("0x0200:3"),
                         QStringLiteral("--factory"), QStringLiteral("0x0100:0064")};
        if (state == EDrive::RefusesMode)
            args << QStringLiteral("--panel-fault") << QStringLiteral("locked");
        drive = rig.StartDrive(ComNumber, args);
        if (!drive)
            return false;
        if (state == EDrive::Running)
            drive->write("run\n");
        rig.StartComm(clock);
        inv = rig.AddInverter(QStringLiteral("Panel"), ComNumber);
        return inv != nullptr;
    }
    QProcess* DriveTool() override { return drive; }
    // The drive's bytes from its "peek".
    QList<int> Peek(int address, int count) {
        const QString asked =
            QStringLiteral("memory: $") + QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0')) +
            QLatin1Char(' ');
        const qsizetype from = DriveLog().size();
        drive->write(QStringLiteral("peek 0x%1 %2\n").arg(address, 0, 16).arg(count).toLatin1());
        QList<int> bytes;
        if (!QTest::qWaitFor([&] { return DriveLog().indexOf(asked, from) >= 0; }, 10000))
            return bytes;
        const qsizetype at = log.indexOf(asked, from) + asked.size();
        const QString line = log.mid(at, log.indexOf(QLatin1Char('\n'), at) - at);
        for (const QString& byte : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            bytes << byte.toInt(nullptr, 16);
        return bytes;
    }
    int DriveA003() override {
        const QList<int> bytes = Peek(0x0100, 2);
        return bytes.size() == 2 ? bytes[0] << 8 | bytes[1] : -1;
    }
    QList<int> DriveTrips() override { return Peek(0x0200, 3); }
    // The panel's stores and the initialisation, in their order.
    QStringList DriveSaw() override {
        static const QRegularExpression said(QStringLiteral("^(panel: stored B|init: )"));
        return DriveLog().split(QLatin1Char('\n')).filter(said);
    }
    QStringList ExpectedSaw(int mode) const override {
        if (mode == 0)
            return {};
        return {QStringLiteral("panel: stored B084 = %1").arg(mode), QStringLiteral("panel: stored B180 = 1"),
                QStringLiteral("init: mode %1: ").arg(mode) + Outcome(mode, false)};
    }
};

} // namespace

class tst_AsisInitInvDrive : public QObject {
    Q_OBJECT
private slots:
    void initialiseTheDrive_data();
    void initialiseTheDrive();
};

Q_DECLARE_METATYPE(EDrive)

// Per class: all parameters (mode 2), the trip history alone (mode 1), the
// sequence program with the rest (mode 4, with its longer pause), a drive
// that runs at Start and one that refuses the mode; a class-26 drive in trip.
void tst_AsisInitInvDrive::initialiseTheDrive_data() {
    QTest::addColumn<int>("invClass");
    QTest::addColumn<bool>("tripHistory");
    QTest::addColumn<bool>("allParams");
    QTest::addColumn<bool>("sequenceProgram");
    QTest::addColumn<EDrive>("drive");
    QTest::addColumn<int>("mode");  // the mode the drive was initialised by (0: none)
    QTest::addColumn<int>("pause"); // the driver's pause after the trigger (0: none)
    QTest::addColumn<QStringList>("boxes");
    const QStringList none;
    for (const int cls : {26, 29}) {
        const int pause = cls == 29 ? TAsisInitInv::PanelTriggerPauseMs : 0;
        const QByteArray name = QByteArray::number(cls);
        const auto row = [&name](const char* what) -> QTestData& {
            return QTest::newRow((name + ' ' + what).constData());
        };
        row("all parameters") << cls << false << true << false << EDrive::Stopped << 2 << pause << none;
        row("trip history") << cls << true << false << false << EDrive::Stopped << 1 << pause << none;
        row("sequence program") << cls << false << false << true << EDrive::Stopped << 4
                                << pause + TAsisInitInv::SequenceProgramPauseMs << none;
        row("running") << cls << false << true << false << EDrive::Running << 0 << 0
                       << QStringList{GetMLText(mlInitFailDuringRun)};
        row("mode refused") << cls << false << true << false << EDrive::RefusesMode << 0 << 0 << none;
    }
    // Only class 26 checks the drive status for a trip.
    QTest::newRow("26 tripped") << 26 << false << true << false << EDrive::Tripped << 0 << 0
                                << QStringList{GetMLText(mlInitFailDuringTrip)};
}

void tst_AsisInitInvDrive::initialiseTheDrive() {
    QFETCH(int, invClass);
    QFETCH(bool, tripHistory);
    QFETCH(bool, allParams);
    QFETCH(bool, sequenceProgram);
    QFETCH(EDrive, drive);
    QFETCH(int, mode);
    QFETCH(int, pause);
    QFETCH(QStringList, boxes);
    std::unique_ptr<TInitScene> scene;
    if (invClass == 26)
        scene = std::make_unique<TServiceScene>();
    else
        scene = std::make_unique<TPanelScene>();
    TInitScene& s = *scene;
    QVERIFY(s.Start(drive));
    QCOMPARE(s.A003()->GetAS().Value, ChangedA003);
    // The user's own value for A003, not yet written.
    s.A003()->SetColumnValue(ehiOFFLineEdit, UserA003, NewFlow(eecUserClickOrPressChangesValue), true, QString(),
                             true);

    s.assistant->SetTripHistory(tripHistory);
    s.assistant->SetAllParams(allParams);
    s.assistant->SetSequenceProgram(sequenceProgram);
    QVERIFY(s.assistant->StartEnabled());
    s.assistant->Start();
    QVERIFY2(s.RunUntil([&s] { return s.assistant->Step() == 0 && !s.inv->HasReceptOfKind(erkReadAllAS); },
                        60000),
             qPrintable(QString::number(s.assistant->Step())));
    // The slot is given up through the deferred-call queue.
    QVERIFY(s.RunUntil([&s] { return !s.inv->AltClients().FindAltCommData(eacAsisInitInv); }));

    QCOMPARE(s.DriveSaw(), s.ExpectedSaw(mode));
    const bool parameters = mode >= 2;
    QCOMPARE(s.DriveA003(), parameters ? FactoryA003 : ChangedA003);
    QCOMPARE(s.DriveTrips(), (mode == 0 || mode == 2 ? Trips : QList<int>{0, 0, 0}));
    // The settings are read again after the parameters went back.
    QCOMPARE(s.readAlls, parameters ? 1 : 0);
    QCOMPARE(s.A003()->GetAS().Value, parameters ? FactoryA003 : ChangedA003);
    // The read after the initialisation leaves the user's values alone.
    QCOMPARE(s.A003()->UserSetting.Value, UserA003);
    if (pause == 0)
        QCOMPARE(s.pauses, QList<qint32>{});
    else
        QVERIFY2(s.pauses.size() == 1 && s.pauses.first() <= pause && s.pauses.first() > pause - 1000,
                 qPrintable(QString::number(s.pauses.value(0))));
    QCOMPARE(s.prompt.Texts(qvtest::EAsk::MessageBox), boxes);
    QCOMPARE(s.rig.rigServices.Progress().InitLayer, 0u);
    // A refused write ends with the inverter's own reaction to a failed
    // exchange: its error is kept and it is asked to go off-line.
    const bool refused = drive == EDrive::RefusesMode;
    QCOMPARE(s.inv->CommErrors().Info.Count, refused ? 1 : 0);
    QCOMPARE(s.inv->ReqOnLineMode() != eolmOnLine, refused);
}

QTEST_MAIN(tst_AsisInitInvDrive)
#include "tst_AsisInitInvDrive.moc"
