// The inverter's alternative communication clients: registrations, the
// rotation of turns and the tick dispatch by the scheduler's slot users.

#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "inverter/Inverter.h"
#include "common/MainServices.h"

#include <QtTest>

#include <memory>

class TestInverterComm : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        InverterServices().ProjectOpen = nullptr;
        InverterServices().CommManager = nullptr;
    }

    // Turns go client 1, client 2, then the inverter's own, and again.
    void turnsRotateOverTheRegistrations() {
        TInverter inv(QStringLiteral("Drive"), false, nullptr);
        TAltCommmngrData* panel = inv.AcquireAltCommData(eacOperatorPanel, false);
        TAltCommmngrData* eeprom = inv.AcquireAltCommData(eacEepromWrite, false);
        QCOMPARE(inv.AcquireAltCommData(eacOperatorPanel, false), panel); // no second one
        QList<TAltCommClient*> turns;
        for (int i = 0; i < 6; ++i)
            turns << (inv.NextAltCommData() ? inv.CurrentAltClient() : nullptr);
        QCOMPARE(turns, (QList<TAltCommClient*>{panel, eeprom, nullptr, panel, eeprom, nullptr}));
        QCOMPARE(inv.FindAltCommData(eacEepromWrite), eeprom);
        QVERIFY(!inv.FindAltCommData(eacAsisAutotuning));
    }

    // Two inverters with the keypad window: only the slot's user ticks.
    void onlyTheSlotUserTicks() {
        TCommManager manager(TCommManagerEnv{}, TClock::System(), false);
        InverterServices().CommManager = [&manager] { return &manager; };
        TInverter first(QStringLiteral("First"), false, nullptr);
        TInverter second(QStringLiteral("Second"), false, nullptr);
        int firstTicks = 0, secondTicks = 0;
        first.AcquireAltCommData(eacOperatorPanel, true)->OnTick = [&] { ++firstTicks; };
        second.AcquireAltCommData(eacOperatorPanel, false)->OnTick = [&] { ++secondTicks; };
        QCOMPARE(manager.AltClientInvs[eacOperatorPanel], static_cast<TCommInverter*>(&first));
        first.AltCommDone(first.FindAltCommData(eacOperatorPanel));
        second.AltCommDone(second.FindAltCommData(eacOperatorPanel));
        QCOMPARE(firstTicks, 1);
        QCOMPARE(secondTicks, 0);
        second.AcquireAltCommData(eacOperatorPanel, true);
        second.AltCommDone(second.FindAltCommData(eacOperatorPanel));
        QCOMPARE(secondTicks, 1);
    }

    // Releasing needs an open project; the driver that had the registration
    // as its client forgets it, and the rotation stays on the next one.
    void releaseOnlyWithAProject() {
        TDriverCollection drivers;
        TCommManagerEnv env;
        env.Drivers = &drivers;
        TCommManager manager(std::move(env), TClock::System(), false);
        InverterServices().CommManager = [&manager] { return &manager; };
        TInverter inv(QStringLiteral("Drive"), false, nullptr);
        TAltCommmngrData* panel = inv.AcquireAltCommData(eacOperatorPanel, false);
        TAltCommmngrData* tuning = inv.AcquireAltCommData(eacAsisAutotuning, false);
        TInvCommDriver* driver = drivers.AcquireDriver(ecdkSerial, 3);
        driver->AltClient = panel;
        QVERIFY(inv.NextAltCommData()); // the panel's turn
        inv.ReleaseAltCommData(eacOperatorPanel);
        QCOMPARE(inv.FindAltCommData(eacOperatorPanel), panel); // no project: kept
        InverterServices().ProjectOpen = [] { return true; };
        inv.ReleaseAltCommData(eacOperatorPanel);
        QVERIFY(!inv.FindAltCommData(eacOperatorPanel));
        QVERIFY(driver->AltClient == nullptr);
        QVERIFY(inv.NextAltCommData());
        QCOMPARE(inv.CurrentAltClient(), tuning);
    }

    // A release queued from a client's hook happens when the queue runs.
    void queuedRelease() {
        InverterServices().ProjectOpen = [] { return true; };
        TInverter inv(QStringLiteral("Drive"), false, nullptr);
        inv.AcquireAltCommData(eacAsisInitInv, false);
        inv.QueueReleaseAltCommData(eacAsisInitInv);
        QVERIFY(inv.FindAltCommData(eacAsisInitInv));
        QTRY_VERIFY(!inv.FindAltCommData(eacAsisInitInv));
    }
};

QTEST_GUILESS_MAIN(TestInverterComm)
#include "tst_InverterComm.moc"
