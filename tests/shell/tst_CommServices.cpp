// End to end: inverters loaded from a definition file, bound to their driver
// by the communication services, polled by the scheduler through the driver
// and a real port, answered by the pty drive tool.

#include "support/QvTest.h"

#include "comm/ComPort.h"
#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/Inverter.h"
#include "platform/SerialPortMap.h"
#include "shell/CommServices.h"
#include "shell/MainServices.h"
#include "shell/PrivateMessages.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int ParamCount = 12;
constexpr int FirstAddress = 0x100;
constexpr int ComNumber = 9;

// The value the dump holds for parameter i (2 bytes, least significant first
// on this model).
int DumpValue(int i) { return 0x1000 + 17 * i; }

QStringList DefinitionLines() {
    QStringList lines{QStringLiteral("Definition for the scheduler test"),
                      QStringLiteral("CRC=$00000000"), QString(), QStringLiteral("[inverter]"),
                      QStringLiteral("class=KT52"), QStringLiteral("region=eu")};
    for (int i = 0; i < ParamCount; ++i)
        lines << QString() << QStringLiteral("[parameter]")
              << QStringLiteral("identifier=P%1").arg(i, 3, 10, QLatin1Char('0'))
              << QStringLiteral("name=en \"Setting %1\"").arg(i)
              << QStringLiteral("address=$%1").arg(FirstAddress + 2 * i, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("rangelow=0")
              << QStringLiteral("rangehigh=65535");
    return lines;
}

QByteArray DumpBytes() {
    QByteArray data;
    for (int i = 0; i < ParamCount; ++i) {
        data.append(char(DumpValue(i) & 0xFF));
        data.append(char(DumpValue(i) >> 8));
    }
    return "; two-inverter test drive\r\nAdr: $" + QByteArray::number(FirstAddress, 16) + "\r\n"
           + data.toHex().toUpper() + "\r\n";
}

// Runs the scheduler's tick on every WM_MYMSG_COMMMANAGERCALLBACK, as the
// main window does.
class TCallbackWindow : public QObject {
public:
    TCommServices* Comm = nullptr;
    int Callbacks = 0;
    bool event(QEvent* e) override {
        if (e->type() != WM_MYMSG_COMMMANAGERCALLBACK)
            return QObject::event(e);
        ++Callbacks;
        if (Comm && Comm->Manager())
            Comm->Manager()->TimerTick();
        return true;
    }
};

} // namespace

class TestCommServices : public QObject {
    Q_OBJECT

private slots:
    void twoInvertersReadOnePtyDrive();
    void releasedInverterLeavesTheDriver();
};

void TestCommServices::twoInvertersReadOnePtyDrive() {
    QTemporaryDir dir;
    const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("sched.idf"), DefinitionLines());
    const QString dump = qvtest::WriteFile(dir, QStringLiteral("drive.txt"), DumpBytes());

    QProcess tool;
    tool.start(qvtest::ToolPath(QStringLiteral("qv-drivesim")), {QStringLiteral("--dump"), dump});
    QVERIFY(tool.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(tool.canReadLine(), 10000);
    const QString line = QString::fromUtf8(tool.readLine()).trimmed();
    QVERIFY2(line.startsWith(QLatin1String("pty: ")), qPrintable(line));
    QVERIFY(TSerialPortMap().Assign(ComNumber, line.mid(5)));

    std::vector<std::unique_ptr<TInverter>> inverters;
    TCallbackWindow window;
    TCommServices comm(TClock::System(), [&inverters] {
        QList<TInverter*> list;
        for (const auto& inv : inverters)
            list << inv.get();
        return list;
    }, &window);
    window.Comm = &comm;
    comm.InstallInverterServices();
    comm.CreateScheduler(false);

    for (int n = 0; n < 2; ++n) {
        inverters.push_back(std::make_unique<TInverter>(QStringLiteral("Drive%1").arg(n + 1), false,
                                                        nullptr));
        TInverter* inv = inverters.back().get();
        QVERIFY(inv->LoadIdf(idf));
        inv->ComPortParam->SetPrimaryAS(ComNumber);
        inv->OnBuiltInParamChanged(inv->ComPortParam, nullptr);
        QVERIFY(inv->BoundCommDriver);
    }
    // One port, one driver for both.
    QCOMPARE(comm.Drivers()->Count(), 1);
    QCOMPARE(inverters[0]->BoundCommDriver, inverters[1]->BoundCommDriver);
    QCOMPARE(inverters[0]->BoundCommDriver->UseCount, 2);

    for (const auto& inv : inverters)
        for (int i = 0; i < ParamCount; ++i)
            inv->Params.FindByIdentifier(QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')))
                ->QueueRead(nullptr, 0);

    auto allRead = [&inverters](TInverter* inv) {
        for (int i = 0; i < ParamCount; ++i) {
            const TInvParam* p =
                inv->Params.FindByIdentifier(QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')));
            if (p->PendingActions != 0 || !p->EELastRead.Valid || p->EELastRead.Value != DumpValue(i))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allRead(inverters[0].get()) && allRead(inverters[1].get()), 15000);
    // Both got a reply of their own; the steps of every exchange ran the
    // scheduler at once.
    QVERIFY(inverters[0]->LastReplyMs > 0);
    QVERIFY(inverters[1]->LastReplyMs > 0);
    QVERIFY(window.Callbacks >= 2 * 3);
    QVERIFY(inverters[0]->CommErrInfo.Count == 0 && inverters[1]->CommErrInfo.Count == 0);

    inverters.clear();
    QCOMPARE(comm.Drivers()->Count(), 0);
    comm.Free();
    tool.kill();
    tool.waitForFinished(5000);
}

// An inverter that goes away while its driver serves it: the driver forgets
// it, and the scheduler goes on with the others.
void TestCommServices::releasedInverterLeavesTheDriver() {
    QTemporaryDir dir;
    const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("sched.idf"), DefinitionLines());
    std::vector<std::unique_ptr<TInverter>> inverters;
    TTestClock clock(1000);
    TCommServices comm(clock, [&inverters] {
        QList<TInverter*> list;
        for (const auto& inv : inverters)
            list << inv.get();
        return list;
    }, nullptr);
    comm.InstallInverterServices();
    comm.CreateScheduler(false, false);
    for (int n = 0; n < 2; ++n) {
        inverters.push_back(std::make_unique<TInverter>(QStringLiteral("D%1").arg(n), false, nullptr));
        QVERIFY(inverters.back()->LoadIdf(idf));
        inverters.back()->ComPortParam->SetPrimaryAS(ComNumber + 1);
        inverters.back()->OnBuiltInParamChanged(inverters.back()->ComPortParam, nullptr);
    }
    TInvCommDriver* driver = inverters[0]->BoundCommDriver;
    driver->SetCurrentInverter(inverters[0].get());
    driver->SetCycleState(eccStarted, 500);
    inverters.erase(inverters.begin());
    QCOMPARE(driver->UseCount, 1);
    QVERIFY(driver->CurrentInverter() == nullptr);
    clock.Advance(15);
    comm.Manager()->TimerTick(); // must not touch the freed inverter
    QCOMPARE(driver->WaitMs(), 0);
    comm.Free();
    QVERIFY(inverters[0]->BoundCommDriver == nullptr);
}

QTEST_GUILESS_MAIN(TestCommServices)
#include "tst_CommServices.moc"
