// The inverter's alternative communication clients: registrations, the
// rotation of turns and the tick dispatch by the scheduler's slot users.

#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "common/MainServices.h"

#include "support/OwnContexts.h"
#include "support/OwnServices.h"
#include "support/TestInverterContext.h"

#include <QtTest>

#include <memory>

class TestInverterComm : public QObject {
    Q_OBJECT

private slots:
    // Turns go client 1, client 2, then the inverter's own, and again.
    void turnsRotateOverTheRegistrations() {
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), false, nullptr, invContext);
        TAltCommmngrData* panel = inv.AltClients().AcquireAltCommData(eacOperatorPanel, false);
        TAltCommmngrData* eeprom = inv.AltClients().AcquireAltCommData(eacEepromWrite, false);
        QCOMPARE(inv.AltClients().AcquireAltCommData(eacOperatorPanel, false), panel); // no second one
        QList<TAltCommClient*> turns;
        for (int i = 0; i < 6; ++i)
            turns << (inv.Comm().NextAltCommData() ? inv.Comm().CurrentAltClient() : nullptr);
        QCOMPARE(turns, (QList<TAltCommClient*>{panel, eeprom, nullptr, panel, eeprom, nullptr}));
        QCOMPARE(inv.AltClients().FindAltCommData(eacEepromWrite), eeprom);
        QVERIFY(!inv.AltClients().FindAltCommData(eacAsisAutotuning));
    }

    // Two inverters with the keypad window: only the slot's user ticks.
    void onlyTheSlotUserTicks() {
        qvtest::TOwnServices own;
        TCommManager manager(own.services, TCommManagerEnv{}, nullptr, TClock::System(), false);
        qvtest::TTestInverterContext context{own.services};
        context.commManager = [&manager] { return &manager; };
        TInverter first(QStringLiteral("First"), false, nullptr, context);
        TInverter second(QStringLiteral("Second"), false, nullptr, context);
        int firstTicks = 0, secondTicks = 0;
        first.AltClients().AcquireAltCommData(eacOperatorPanel, true)->OnTick = [&] { ++firstTicks; };
        second.AltClients().AcquireAltCommData(eacOperatorPanel, false)->OnTick = [&] { ++secondTicks; };
        QCOMPARE(manager.AltClientInvs.Owner(eacOperatorPanel), static_cast<TCommInverter*>(&first));
        first.Comm().AltCommDone(first.AltClients().FindAltCommData(eacOperatorPanel));
        second.Comm().AltCommDone(second.AltClients().FindAltCommData(eacOperatorPanel));
        QCOMPARE(firstTicks, 1);
        QCOMPARE(secondTicks, 0);
        second.AltClients().AcquireAltCommData(eacOperatorPanel, true);
        second.Comm().AltCommDone(second.AltClients().FindAltCommData(eacOperatorPanel));
        QCOMPARE(secondTicks, 1);
    }

    // Releasing needs an open project; the driver that had the registration
    // as its client forgets it, and the rotation stays on the next one.
    void releaseOnlyWithAProject() {
        qvtest::TOwnServices own;
        TDriverCollection drivers(std::make_shared<TCommDriverEnv>(own.services));
        TCommManagerEnv env;
        env.Drivers = &drivers;
        TCommManager manager(own.services, std::move(env), nullptr, TClock::System(), false);
        qvtest::TTestInverterContext context{own.services};
        context.commManager = [&manager] { return &manager; };
        TInverter inv(QStringLiteral("Drive"), false, nullptr, context);
        TAltCommmngrData* panel = inv.AltClients().AcquireAltCommData(eacOperatorPanel, false);
        TAltCommmngrData* tuning = inv.AltClients().AcquireAltCommData(eacAsisAutotuning, false);
        TInvCommDriver* driver = drivers.AcquireDriver(ecdkSerial, 3);
        driver->AltClient = panel;
        QVERIFY(inv.Comm().NextAltCommData()); // the panel's turn
        inv.AltClients().ReleaseAltCommData(eacOperatorPanel);
        QCOMPARE(inv.AltClients().FindAltCommData(eacOperatorPanel), panel); // no project: kept
        context.projectOpen = true;
        inv.AltClients().ReleaseAltCommData(eacOperatorPanel);
        QVERIFY(!inv.AltClients().FindAltCommData(eacOperatorPanel));
        QVERIFY(driver->AltClient == nullptr);
        QVERIFY(inv.Comm().NextAltCommData());
        QCOMPARE(inv.Comm().CurrentAltClient(), tuning);
    }

    // An inverter that moves to a port takes the simulated drive of the
    // driver it leaves along (or the -PRIVMODE one); it never takes the
    // simulation away from a port's driver that another inverter shares,
    // which would then open the real port a second time.
    void portChangeKeepsTheSimulatedDrive_data() {
        QTest::addColumn<QString>("privMode");
        QTest::addColumn<QString>("leftDriverSim"); // the moving inverter's driver before
        QTest::addColumn<QString>("expected");      // the shared driver's afterwards
        QTest::newRow("from a driver without simulation") << QString() << QString() << "DemoKT52.txt";
        QTest::newRow("from a simulating driver") << QString() << "Other.txt" << "Other.txt";
        QTest::newRow("-PRIVMODE") << "DEMOKT52.TXT" << QString() << "DEMOKT52.TXT";
    }
    void portChangeKeepsTheSimulatedDrive() {
        QFETCH(QString, privMode);
        QFETCH(QString, leftDriverSim);
        qvtest::TOwnServices own;
        TDriverCollection drivers(std::make_shared<TCommDriverEnv>(own.services));
        qvtest::TTestInverterContext context{own.services};
        context.bindDriver = [&drivers](TInverter* inv, int kind, int port, QString& simFile) {
            inv->BoundCommDriver = drivers.AcquireDriver(kind, port);
            simFile = inv->BoundCommDriver ? inv->BoundCommDriver->SimulationFile : QString();
            return inv->BoundCommDriver != nullptr;
        };
        context.releaseDriver = [&drivers](TInverter* inv) {
            drivers.ReleaseDriver(inv->BoundCommDriver, inv);
            inv->BoundCommDriver = nullptr;
        };
        context.setDriverSimulationFile = [](TInverter* inv, const QString& file) {
            if (inv->BoundCommDriver)
                inv->BoundCommDriver->SimulationFile = file;
        };
        context.privModeDump = privMode;
        auto moveTo = [](TInverter& inv, int port) {
            inv.ComPortParam->SetAS(port, true, nullptr);
            inv.OnBuiltInParamChanged(inv.ComPortParam, nullptr);
        };
        // The project's drive on COM1 answers from the simulated drive.
        TInverter conveyor(QStringLiteral("Conveyor"), false, nullptr, context);
        moveTo(conveyor, 1);
        QVERIFY(conveyor.BoundCommDriver);
        conveyor.BoundCommDriver->SimulationFile = QStringLiteral("DemoKT52.txt");
        // A detection's temporary inverter probes COM2, then COM1.
        TInverter probe(QStringLiteral("AutoDetectInv_KT52"), true, nullptr, context);
        moveTo(probe, 2);
        QVERIFY(probe.BoundCommDriver && probe.BoundCommDriver != conveyor.BoundCommDriver);
        probe.BoundCommDriver->SimulationFile = leftDriverSim;
        moveTo(probe, 1);
        QCOMPARE(probe.BoundCommDriver, conveyor.BoundCommDriver); // the same driver, not a second open
        QTEST(conveyor.BoundCommDriver->SimulationFile, "expected");
        QCOMPARE(drivers.Count(), 1); // COM2's driver went with its last user
        context.ReleaseDriver(&probe);
        context.ReleaseDriver(&conveyor);
    }

    // The "Com port" setting as the alternative clients read it: the stored
    // value, or 1 when it is not valid (no default port put in its place).
    void comPortParam_data() {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("not valid") << false << 7 << 1;
        QTest::newRow("port 7") << true << 7 << 7;
        QTest::newRow("0, the default port") << true << 0 << 0;
    }
    void comPortParam() {
        QFETCH(bool, valid);
        QFETCH(int, value);
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), false, nullptr, invContext);
        QVERIFY(inv.ComPortParam);
        inv.ComPortParam->SetAS(value, valid, nullptr);
        QTEST(inv.GetComPortParam(), "expected");
        QCOMPARE(inv.GetModbusAddress(), 1); // a serial drive has no bus address
    }

    // A release queued from a client's hook happens when the queue runs.
    void queuedRelease() {
        qvtest::TOwnServices own;
        qvtest::TTestInverterContext context{own.services};
        context.projectOpen = true;
        TInverter inv(QStringLiteral("Drive"), false, nullptr, context);
        inv.AltClients().AcquireAltCommData(eacAsisInitInv, false);
        inv.AltClients().QueueReleaseAltCommData(eacAsisInitInv);
        QVERIFY(inv.AltClients().FindAltCommData(eacAsisInitInv));
        QTRY_VERIFY(!inv.AltClients().FindAltCommData(eacAsisInitInv));
    }
};

QTEST_GUILESS_MAIN(TestInverterComm)
#include "tst_InverterComm.moc"
