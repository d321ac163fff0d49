// The running program holds its inverters: the main window's collection
// exists from the first show, the program's own scheduler polls every
// inverter added to it, and closing frees the user inverters before the
// drivers.

#include "support/QvTest.h"

#include "comm/ComPort.h"
#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/Inverter.h"
#include "drivemodel/InverterCollection.h"
#include "shell/CommServices.h"
#include "shell/ui/frmMain.h"
#include "views/QVProject.h"

#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

constexpr int FirstAddress = 0x100;
constexpr int ComNumber = 12;
constexpr int ParamCount = 4;

int DumpValue(int i) { return 0x0100 + 17 * i; }
QString Ident(int i) { return QStringLiteral("A%1").arg(i + 1, 3, 10, QLatin1Char('0')); }

QStringList DefinitionLines() {
    QStringList lines{QStringLiteral("Definition for the main window's inverters"), QStringLiteral("CRC=$00000000"),
                      QString(), QStringLiteral("[inverter]"), QStringLiteral("class=KT52"),
                      QStringLiteral("region=eu")};
    for (int i = 0; i < ParamCount; ++i)
        lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=") + Ident(i)
              << QStringLiteral("name=en \"Setting %1\"").arg(i)
              << QStringLiteral("address=$%1").arg(FirstAddress + 2 * i, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("rangelow=0") << QStringLiteral("rangehigh=65535");
    return lines;
}

QByteArray DumpBytes() {
    QByteArray data;
    for (int i = 0; i < ParamCount; ++i) {
        data.append(char(DumpValue(i) & 0xFF));
        data.append(char(DumpValue(i) >> 8));
    }
    return "; main window test drive\r\nAdr: $0100\r\n" + data.toHex().toUpper() + "\r\n";
}

} // namespace

class tst_frmMainInverters : public QObject {
    Q_OBJECT

private slots:
    void init() {
        MainServices().Closing = false; // a window closed by an earlier test left it set
        QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"))
            .setValue(QStringLiteral("Settings/cbStartupAction"), 0);
    }

    // An inverter created in the running program is polled, read and
    // written through the program's scheduler and the pty drive.
    void addedInverterIsPolledByTheProgramsScheduler() {
        QTemporaryDir dir;
        const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("main.idf"), DefinitionLines());
        const QString dump = qvtest::WriteFile(dir, QStringLiteral("drive.txt"), DumpBytes());
        QProcess tool;
        QVERIFY(qvtest::StartPtyDrive(tool, dump, ComNumber));

        auto form = std::make_unique<TfrmMain>();
        QVERIFY(!form->Inverters);
        form->show();
        QTRY_VERIFY(form->StartupFinished);
        QVERIFY(form->Inverters);
        QVERIFY(form->Comm && form->Comm->Manager());

        auto made = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr);
        QVERIFY(made->LoadIdf(idf));
        made->ComPortParam->SetPrimaryAS(ComNumber);
        made->OnBuiltInParamChanged(made->ComPortParam, nullptr);
        QVERIFY(made->BoundCommDriver);
        TInverter* inv = form->Inverters->Add(std::move(made));

        inv->ReadAllActualSettings(NewFlow(eecReadAll_UserClick));
        QTRY_VERIFY_WITH_TIMEOUT(inv->Recepts.empty(), 30000);
        for (int i = 0; i < ParamCount; ++i) {
            const TInvParam* p = inv->Params.FindByIdentifier(Ident(i));
            QVERIFY(p->GetPrimaryAS().Valid);
            QCOMPARE(p->GetPrimaryAS().Value, DumpValue(i));
        }

        // A write the scheduler finds among the pending actions, read back.
        TInvParam* a2 = inv->Params.FindByIdentifier(Ident(1));
        a2->SetEEForWrite(4321);
        a2->SetSuitableCommActionForWriting();
        QTRY_VERIFY_WITH_TIMEOUT(a2->PendingActions == 0, 30000);
        a2->QueueRead(nullptr, 0);
        QTRY_VERIFY_WITH_TIMEOUT(inv->Recepts.empty(), 30000);
        QCOMPARE(a2->EELastRead.Value, 4321);
        QCOMPARE(inv->CommErrInfo.Count, 0);

        // The inverter goes while a detection probe (not in the collection)
        // still holds the port's driver: the port stays open until the
        // next housekeeping tick closes it, as no inverter is served on it.
        TInvCommDriver* driver = inv->BoundCommDriver;
        QVERIFY(driver->Port()->Connected());
        auto probe = std::make_unique<TInverter>(QStringLiteral("Probe"), true, nullptr);
        probe->ComPortParam->SetPrimaryAS(ComNumber);
        probe->OnBuiltInParamChanged(probe->ComPortParam, nullptr);
        QCOMPARE(probe->BoundCommDriver, driver);
        form->Inverters->RemoveAndFree(inv);
        QVERIFY(!driver->CurrentInverter());
        QVERIFY(driver->Port()->Connected());
        form->HousekeepingTick(TfrmMain::HousekeepingInterval);
        QVERIFY(!driver->Port()->Connected());
        probe.reset();

        // Closing frees the user inverters; an auxiliary one stays until the
        // window goes.
        form->Inverters->Add(std::make_unique<TInverter>(QStringLiteral("Second"), false, nullptr));
        form->Inverters->Add(std::make_unique<TInverter>(QStringLiteral("Buffer"), true, nullptr));
        QVERIFY(form->close());
        QCOMPARE(form->Inverters->Count(), 1);
        QVERIFY(!IsUserInverter(form->Inverters->GetItem(0)));
        form.reset();
        MainServices().Callbacks = TMainServiceCallbacks();
        tool.kill();
        tool.waitForFinished(5000);
    }

    // An idle program's timers wait: the fast timer runs only while an
    // inverter's mode changes, the lamp timer only while the project holds an
    // inverter, and the scheduler ticks at its idle interval without drivers.
    void timersRunOnlyWithWork() {
        auto form = std::make_unique<TfrmMain>();
        form->show();
        QTRY_VERIFY(form->StartupFinished);
        auto* fast = form->findChild<QTimer*>(QStringLiteral("tmTimerFast"));
        auto* lamps = form->findChild<QTimer*>(QStringLiteral("tmTxRxBlinkTimer"));
        QVERIFY(fast && lamps);
        QVERIFY(form->findChild<QTimer*>(QStringLiteral("tmTimer"))->isActive());
        QVERIFY(!fast->isActive());
        QVERIFY(!lamps->isActive());
        QTRY_COMPARE(form->Comm->Manager()->Timer()->interval(), TCommManager::IdleInterval);

        form->Project = std::make_unique<TQVProject>();
        TInverter* inv = form->Inverters->Add(std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr));
        inv->ReqOnLineMode = eolmOnLine;
        form->WakeTimers();
        QVERIFY(fast->isActive());
        QVERIFY(lamps->isActive());

        // The change is over: the next fast tick stops its timer.
        inv->ReqOnLineMode = inv->OnLineModeValue;
        QTRY_VERIFY(!fast->isActive());
        QVERIFY(lamps->isActive());

        // An auxiliary inverter changing its mode also needs the fast ticks,
        // but no lamps; a request made by any handler is seen when the event
        // loop falls idle, without waiting for the housekeeping tick.
        form->Inverters->RemoveAndFree(inv);
        form->HousekeepingTick(TfrmMain::HousekeepingInterval);
        QVERIFY(!lamps->isActive());
        TInverter* probe = form->Inverters->Add(std::make_unique<TInverter>(QStringLiteral("Probe"), true, nullptr));
        form->findChild<QTimer*>(QStringLiteral("tmTimer"))->stop();
        QEventLoop loop;
        QTimer::singleShot(0, form.get(), [probe] { probe->ReqOnLineMode = eolmOnLine; });
        QTimer::singleShot(0, form.get(), [&loop] { QTimer::singleShot(20, &loop, &QEventLoop::quit); });
        loop.exec();
        QVERIFY(fast->isActive());
        QVERIFY(!lamps->isActive());
        probe->ReqOnLineMode = probe->OnLineModeValue;
        QTRY_VERIFY(!fast->isActive());
        form.reset();
        MainServices().Callbacks = TMainServiceCallbacks();
    }
};

QTEST_MAIN(tst_frmMainInverters)
#include "tst_frmMainInverters.moc"
