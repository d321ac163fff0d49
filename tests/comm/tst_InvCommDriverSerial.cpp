// The communication driver's serial path: a block read answered by the
// simulated drive, and by the drive tool on a pseudo-terminal reached as a
// "COM n" port, with a lost reply resent as the scheduler resends it.

#include "comm/ComPort.h"
#include "common/Settings.h"
#include "comm/InvCommDriver.h"
#include "comm/PrivInv.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "platform/SerialPortMap.h"

#include "support/CommTestInverter.h"
#include "support/DriveRig.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <vector>

using qvtest::DumpEnv;
using qvtest::DumpSettings;

namespace {

// Runs block reads of two parameters through the serial driver and checks the values, the cycle
// state and the failures reported. Each case builds a TRig, whose StartRead queues both parameters
// and starts the task; the result then arrives while the QTRY macros run the event loop. The
// inverter double records each failure as a detail and a code for the cases to compare. Where a
// case needs a device, the drive or the port assignment must be in place before StartRead, and
// initTestCase redirects the settings before any case runs.
class TTestInverter : public TCommTestInverter {
public:
    Enum_InvClass CommClass() const override { return eicR41; }
    void CommFailed(quint8 detail, qint32 code, qint32) override {
        Failures << detail;
        Codes << code;
    }
    void CommWritesFailed(const QList<TInvParam*>&) override {}

    // Filled in step with Codes: entry i of both lists belongs to the same failure.
    QList<int> Failures;
    QList<int> Codes;
};

// Member order matters: services comes before the env built from it, and inverter before driver,
// so the driver is destroyed while everything it was given still exists.
struct TRig {
    TMainServices services;
    TRig() : env(DumpEnv(services)) {
        driver = std::make_unique<TInvCommDriver>(ecdkSerial, 9, env);
        driver->SetCurrentInverter(&inverter);
        a = inverter.Add(QStringLiteral("A"), 0x1230, 1);
        b = inverter.Add(QStringLiteral("B"), 0x1233, 1);
    }
    // A failing QVERIFY in here only leaves this helper; the calling test runs on and fails at its
    // own checks. The batch is emptied first, so it holds just A and B.
    void StartRead() {
        inverter.CommAction = ecaReadBlock;
        driver->ClearBatch();
        for (TInvParam* p : {a, b}) {
            p->PendingActions |= CommActionMask(ecaReadBlock);
            QVERIFY(driver->AddParamToBatch(&inverter, p));
        }
        driver->StartTask(&inverter);
    }
    // Both values must have arrived, so a reply that covers only one parameter does not count.
    bool Read() const { return a->EELastRead.Valid && b->EELastRead.Valid; }

    std::shared_ptr<TCommDriverEnv> env;
    TTestInverter inverter;
    TInvParam* a = nullptr;
    TInvParam* b = nullptr;
    std::unique_ptr<TInvCommDriver> driver;
};

} // namespace

class TestInvCommDriverSerial : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readFromSimulatedDrive();
    void readOverTheWireWithResend();
    void openFailureSaysWhy_data();
    void openFailureSaysWhy();

private:
    QTemporaryDir m_config;
};

void TestInvCommDriverSerial::initTestCase() {
    QVERIFY(m_config.isValid());
    // Must run before the settings are first opened, because setPath has no effect on QSettings
    // objects that already exist. The temporary folder keeps the user's own settings untouched.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
    SetPrivInvDumpFolder(DumpSettings(), qvtest::Fixture(QStringLiteral("dumps")));
}

void TestInvCommDriverSerial::readFromSimulatedDrive() {
    TRig rig;
    rig.driver->SimulationFile = QStringLiteral("DRIVEA_SERIAL.TXT");
    rig.StartRead();
    // Still only started here: the values come in once QTRY_VERIFY lets events run.
    QCOMPARE(rig.driver->CycleState(), eccStarted);
    QTRY_VERIFY(rig.Read());
    QCOMPARE(rig.a->EELastRead.Value, 0x10);
    QCOMPARE(rig.b->EELastRead.Value, 0x40);
    QCOMPARE(rig.driver->CycleState(), eccFinishedOK);
    QCOMPARE(rig.driver->Protocol.Step(), 0);
    QVERIFY(rig.driver->PrivInv());
    // The values came without a port being opened.
    QVERIFY(!rig.driver->Port()->Connected());
    QVERIFY(rig.inverter.Failures.isEmpty());
}

void TestInvCommDriverSerial::readOverTheWireWithResend() {
    qvtest::TDriveRig drive;
    drive.dump = qvtest::Fixture(QStringLiteral("dumps/DriveA_Serial.txt"));
    QVERIFY(drive.StartDrive(9, {QStringLiteral("--fault"), QStringLiteral("drop-once")}));

    TRig rig;
    rig.StartRead();
    QVERIFY(rig.driver->Port()->Connected());
    TSerialProtocol* protocol = &rig.driver->Protocol;
    // The reply is lost after the PC's ACK; the wait runs out there.
    QTRY_COMPARE_WITH_TIMEOUT(protocol->Step(), int(TSerialProtocol::StepAckSent), 10000);
    // Gives a late reply time to show up, so the next check proves that it was really lost.
    QTest::qWait(300);
    QVERIFY(!rig.Read());

    // The scheduler's resend of the saved frames.
    rig.driver->SavedHeader = protocol->Header();
    rig.driver->SavedData = protocol->DataFrame();
    // The handshake starts over from the driver's saved copies, and the header to send is then
    // taken from the protocol again.
    protocol->RestartHandshake(rig.driver->SavedHeader, rig.driver->SavedData);
    rig.driver->SerialSend(protocol->Header(), QStringLiteral("StartedRetry"), eccStartedRetry);
    QCOMPARE(rig.driver->CycleState(), eccStartedRetry);
    QTRY_VERIFY_WITH_TIMEOUT(rig.Read(), 10000);
    QCOMPARE(rig.a->EELastRead.Value, 0x10);
    QCOMPARE(rig.b->EELastRead.Value, 0x40);
    QCOMPARE(rig.driver->CycleState(), eccFinishedOK);
}

// A port that does not open is reported with the system's reason, not as
// "already used" whatever happened: the pty another program holds locked, a
// device that is gone, a device file without rights.
void TestInvCommDriverSerial::openFailureSaysWhy_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("held locked") << "locked" << EBUSY << "in use by another program";
    QTest::newRow("gone") << "gone" << ENOENT << "the device is not there";
    QTest::newRow("no rights") << "rights" << EACCES << "no permission to open it";
}

void TestInvCommDriverSerial::openFailureSaysWhy() {
    QFETCH(QString, kind);
    QFETCH(int, error);
    QFETCH(QString, reason);
    if (kind == QLatin1String("rights") && ::geteuid() == 0)
        QSKIP("the super-user opens any file");
    QString device;
    int master = -1, held = -1;
    // QVERIFY and QSKIP return early, so closing is left to the guard; -1 marks a descriptor that
    // was never opened. The rig is declared later and so goes first, which keeps the lock held for
    // its whole life.
    auto closeAll = qScopeGuard([&] {
        if (held >= 0)
            ::close(held);
        if (master >= 0)
            ::close(master);
    });
    if (kind == QLatin1String("locked")) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // The slave side can be opened only after grantpt and unlockpt.
        QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
        device = QString::fromLocal8Bit(::ptsname(master));
        // Another program has the port open under its lock.
        held = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY);
        // The lock lasts as long as this descriptor stays open. LOCK_NB makes a conflict fail at
        // once instead of hanging the test.
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
    } else if (kind == QLatin1String("gone")) {
        // Nothing creates this file, so opening it gives ENOENT.
        device = m_config.filePath(QStringLiteral("ttyUSB-unplugged"));
    } else {
        device = m_config.filePath(QStringLiteral("ttyS-private"));
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // An empty permission set denies even the owner, which gives EACCES.
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
    }
    // 9 is the port number TRig hands to the driver.
    QVERIFY(TSerialPortMap(DumpSettings()).Assign(9, device));

    TRig rig;
    rig.StartRead();
    QVERIFY(!rig.driver->Port()->Connected());
    // The detail is the same in all three rows; only the code tells the causes apart, for example
    // ENOENT for the missing device.
    QTRY_COMPARE(rig.inverter.Failures, QList<int>{int(eCerSerPortAlreadyUsed)});
    QCOMPARE(rig.inverter.Codes, QList<int>{error});
    QCOMPARE(SerialOpenFailureReason(rig.inverter.Codes.value(0)), reason);
}

QTEST_GUILESS_MAIN(TestInvCommDriverSerial)
#include "tst_InvCommDriverSerial.moc"
