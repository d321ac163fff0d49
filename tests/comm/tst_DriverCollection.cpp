/*
 * Checks how a TDriverCollection shares communication drivers between inverters. Acquiring by kind
 * and port gives either an existing driver with a raised UseCount or a new one; releasing counts
 * down and drops the driver from the collection at zero. Releasing also ends the exchange of the
 * inverter being served, and CloseIdlePorts() spares a port whose driver has an inverter or a wait
 * left. Each test builds its own collection, and the port test opens pseudo-terminals, so no
 * hardware is needed.
 */
#include "comm/ComPort.h"
#include "comm/InvCommDriver.h"
#include "drivemodel/ParamCollection.h"

#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Serves as an identity to bind and release; the failure callbacks do nothing, so the tests look
// at the driver's state instead.
class TStubInverter : public TCommInverter {
public:
    TParamCollection& CommParams() override { return m_params; }
    Enum_InvClass CommClass() const override { return eicR41; }
    void CommFailed(quint8, qint32, qint32) override {}
    void CommWritesFailed(const QList<TInvParam*>&) override {}

private:
    TParamCollection m_params;
};

// The master side of a pseudo-terminal; the slave's path stands for a port.
class TPtyMaster {
public:
    TPtyMaster() {
        // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal. The
        // slave can be opened only after grantpt and unlockpt.
        m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0 || ::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0)
            qFatal("no pseudo-terminal");
        // ptsname() returns a static buffer that the next call may overwrite, so the path is
        // copied at once; idlePortsAreClosed() holds two masters.
        m_slavePath = QString::fromLocal8Bit(::ptsname(m_fd));
    }
    ~TPtyMaster() { ::close(m_fd); }
    QString SlavePath() const { return m_slavePath; }

private:
    int m_fd = -1;
    QString m_slavePath;
};

} // namespace

class tst_DriverCollection : public QObject {
    Q_OBJECT
private slots:
    void acquireByKindAndPort_data();
    void acquireByKindAndPort();
    void releaseCountsDown();
    void releasingTheServedInverterCancelsItsExchange();
    void idlePortsAreClosed();

private:
    // The drivers' way to the user; nothing here listens.
    TMainServices m_services;
};

void tst_DriverCollection::acquireByKindAndPort_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("secondKind");
    QTest::addColumn<int>("secondPort");
    QTest::addColumn<bool>("same");

    QTest::newRow("same serial port") << 3 << 5 << 3 << 5 << true;
    QTest::newRow("other serial port") << 3 << 5 << 3 << 6 << false;
    QTest::newRow("USB ignores the number") << 4 << 0 << 4 << 7 << true;
    // Port number 4 on both sides shows that the kind is part of the key.
    QTest::newRow("serial and USB") << 3 << 4 << 4 << 4 << false;
}

void tst_DriverCollection::acquireByKindAndPort() {
    QFETCH(int, kind);
    QFETCH(int, port);
    QFETCH(int, secondKind);
    QFETCH(int, secondPort);
    QFETCH(bool, same);

    TDriverCollection drivers(std::make_shared<TCommDriverEnv>(m_services));
    TInvCommDriver* first = drivers.AcquireDriver(kind, port);
    TInvCommDriver* second = drivers.AcquireDriver(secondKind, secondPort);
    QVERIFY(first && second);
    QCOMPARE(first == second, same);
    QCOMPARE(drivers.Count(), same ? 1 : 2);
    QCOMPARE(first->UseCount, same ? 2 : 1);
    QCOMPARE(first->CycleState(), eccNeverStarted);
    QCOMPARE(first->IsUsb(), kind == 4);
    QCOMPARE(first->Port() != nullptr, kind == 3);
    if (kind == 3)
        QCOMPARE(first->Port()->Port(), QStringLiteral("COM%1").arg(port));
}

void tst_DriverCollection::releaseCountsDown() {
    TDriverCollection drivers(std::make_shared<TCommDriverEnv>(m_services));
    // Kinds other than 3 (serial) and 4 (USB) give null and add no entry.
    QCOMPARE(drivers.AcquireDriver(5, 1), nullptr);
    QCOMPARE(drivers.AcquireDriver(0, 1), nullptr);
    QCOMPARE(drivers.Count(), 0);

    TStubInverter a, b;
    TInvCommDriver* com2 = drivers.AcquireDriver(3, 2);
    QCOMPARE(drivers.AcquireDriver(3, 2), com2);
    TInvCommDriver* usb = drivers.AcquireDriver(4, 0);
    QCOMPARE(drivers.Count(), 2);

    // com2 was acquired twice: this release takes UseCount from 2 to 1, the next one to 0, which
    // removes the driver. com2 is not dereferenced after that.
    drivers.ReleaseDriver(com2, &a);
    QCOMPARE(drivers.Count(), 2);
    QCOMPARE(com2->UseCount, 1);
    drivers.ReleaseDriver(com2, &b);
    QCOMPARE(drivers.Count(), 1);
    QCOMPARE(drivers.Driver(0), usb);
    drivers.ReleaseDriver(nullptr, &a); // nothing bound: changes nothing
    QCOMPARE(drivers.Count(), 1);
    drivers.ReleaseDriver(usb, &a);
    QCOMPARE(drivers.Count(), 0);
}

void tst_DriverCollection::releasingTheServedInverterCancelsItsExchange() {
    TDriverCollection drivers(std::make_shared<TCommDriverEnv>(m_services));
    TStubInverter served, other;
    TInvCommDriver* driver = drivers.AcquireDriver(3, 1);
    // Three acquisitions leave UseCount at 1 after the two releases below, so the driver can still
    // be inspected.
    drivers.AcquireDriver(3, 1);
    drivers.AcquireDriver(3, 1);
    driver->SetCurrentInverter(&served);
    driver->SetCycleState(eccStarted, 720);

    drivers.ReleaseDriver(driver, &other);
    QCOMPARE(driver->CycleState(), eccStarted);
    QCOMPARE(driver->WaitMs(), 720);
    QCOMPARE(driver->CurrentInverter(), &served);

    drivers.ReleaseDriver(driver, &served);
    QCOMPARE(driver->CycleState(), eccCancelAllComm);
    QCOMPARE(driver->WaitMs(), 0);
    QCOMPARE(driver->CurrentInverter(), nullptr);
    QCOMPARE(driver->UseCount, 1);
}

void tst_DriverCollection::idlePortsAreClosed() {
    // Declared before the collection so that the masters are closed after the drivers are gone.
    TPtyMaster idlePty, busyPty;
    TDriverCollection drivers(std::make_shared<TCommDriverEnv>(m_services));
    TStubInverter served;
    TInvCommDriver* idle = drivers.AcquireDriver(3, 1);
    TInvCommDriver* busy = drivers.AcquireDriver(3, 2);
    TInvCommDriver* waiting = drivers.AcquireDriver(3, 3);
    // Replaces the COM name with the slave's path, so that OpenPort() has a real terminal to open.
    idle->Port()->SetPort(idlePty.SlavePath());
    busy->Port()->SetPort(busyPty.SlavePath());
    idle->Port()->OpenPort();
    busy->Port()->OpenPort();
    busy->SetCurrentInverter(&served);
    waiting->SetCycleState(eccStarted, 720); // a closed port with a wait: nothing to do

    drivers.CloseIdlePorts();
    QVERIFY(!idle->Port()->Connected());
    QVERIFY(busy->Port()->Connected());

    // Now the started cycle with its 700 ms wait keeps the port open, without an inverter. Once
    // the cycle is finished and the wait is 0, nothing holds it.
    busy->SetCurrentInverter(nullptr);
    busy->SetCycleState(eccStarted, 700);
    drivers.CloseIdlePorts();
    QVERIFY(busy->Port()->Connected());
    busy->SetCycleState(eccFinishedOK, 0);
    drivers.CloseIdlePorts();
    QVERIFY(!busy->Port()->Connected());
}

QTEST_GUILESS_MAIN(tst_DriverCollection)
#include "tst_DriverCollection.moc"
