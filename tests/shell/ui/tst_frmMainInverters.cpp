// The running program holds its inverters: the main window's collection
// exists from the first show, the program's own scheduler polls every
// inverter added to it, and closing frees the user inverters before the
// drivers.

#include "support/DriveRig.h"

#include "comm/ComPort.h"
#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "shell/CommServices.h"
#include "common/ui/frmTroubleReport.h"
#include "shell/ui/frmMain.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"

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

// A shown main window with an empty project of one line, the pty drive on
// COM12, message boxes answered from a script and what the user would see
// recorded.
struct TCommandScene : qvtest::TDriveRig {
    std::unique_ptr<TfrmMain> form;
    QStringList boxes, trace, freed;
    QList<int> answers;
    QString picked;

    bool Start() {
        WriteDefinition(QStringLiteral("main.idf"), DefinitionLines());
        WriteDump(QStringLiteral("drive.txt"), DumpBytes());
        if (!StartDrive(ComNumber))
            return false;
        form = std::make_unique<TfrmMain>();
        form->show();
        if (!QTest::qWaitFor([this] { return form->StartupFinished; }, 10000))
            return false;
        TMainServiceCallbacks& cb = MainServices().Callbacks;
        cb.MessageBox = [this](const QString& text, const QString&, int) {
            boxes << text;
            return answers.isEmpty() ? IDOK : answers.takeFirst();
        };
        cb.TraceLine = [this](const QString& line) { trace << line; };
        cb.OpenFileName = [this](const QString&, const QString&, const QString&) { return picked; };
        MainServices().LoggingAllowed = true;
        MainServices().DeveloperMode = true;
        // The add-inverter dialog has tests of its own: here the command
        // takes the definition file the script picks.
        form->CommandHooks.ShowAddInverterDialog = nullptr;
        // What the control bar and the state manager do on Off-line.
        form->CommandHooks.GoOffLine = [](TInverter* inv) {
            inv->ReqOnLineMode = eolmOffLine;
            inv->OnLineModeValue = eolmOffLine;
        };
        InverterServices().WindowRequest = [this](TInverter* inv, const QString& request) {
            if (request == QLatin1String("Destroying") && !inv->Auxiliary)
                freed << QStringLiteral("%1 %2, %3 batches")
                             .arg(inv->Name(),
                                  inv->OnLineModeValue == eolmOffLine ? QStringLiteral("off-line")
                                                                      : QStringLiteral("on-line"))
                             .arg(inv->Recepts.size());
        };
        form->Project = std::make_unique<TQVProject>();
        form->Project->Lines.append(new TProductionLine);
        return true;
    }
    // An inverter of the line, on-line on the pty drive, reading all.
    TInverter* OnLineInverter() {
        TInverter* inv = form->AddInverterFromIdf(idf);
        if (!inv)
            return nullptr;
        BindToPort(*inv, ComNumber);
        inv->ReqOnLineMode = eolmOnLine;
        inv->OnLineModeValue = eolmOnLine;
        inv->ReadAllActualSettings(NewFlow(eecReadAll_ForGoingToOnline));
        form->Project->Modified = false;
        return inv->BoundCommDriver && !inv->Recepts.empty() ? inv : nullptr;
    }
    ~TCommandScene() {
        InverterServices().WindowRequest = nullptr;
        form.reset();
        MainServices().DeveloperMode = false;
    }
};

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
        qvtest::TDriveRig drive;
        drive.WriteDefinition(QStringLiteral("main.idf"), DefinitionLines());
        drive.WriteDump(QStringLiteral("drive.txt"), DumpBytes());
        QVERIFY(drive.StartDrive(ComNumber));

        auto form = std::make_unique<TfrmMain>();
        QVERIFY(!form->Inverters);
        form->show();
        QTRY_VERIFY(form->StartupFinished);
        QVERIFY(form->Inverters);
        QVERIFY(form->Comm && form->Comm->Manager());

        auto made = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr);
        QVERIFY(made->LoadIdf(drive.idf));
        QVERIFY(drive.BindToPort(*made, ComNumber));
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
        drive.BindToPort(*probe, ComNumber);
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

    // Adding from a definition file, deleting after the question and adding
    // again: each marks the project modified; a refused question keeps the
    // inverter, and the freed inverter's name is free again.
    void addDeleteAndAddAgain() {
        TCommandScene scene;
        QVERIFY(scene.Start());
        TfrmMain& form = *scene.form;
        TInverter* inv = form.AddInverterFromIdf(scene.idf);
        QVERIFY(inv);
        QCOMPARE(inv->Name(), QStringLiteral("main"));
        QCOMPARE(inv->ProductionLine, form.Project->Lines.first());
        QVERIFY(form.Project->Modified);
        // A file that does not load adds nothing; its trouble report is shown.
        int reports = 0;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, &form, [&] {
            if (form.TroubleReportWindow()->isVisible()) {
                ++reports;
                form.TroubleReportWindow()->accept();
            }
        });
        closer.start(5);
        QVERIFY(!form.AddInverterFromIdf(scene.dir.filePath(QStringLiteral("missing.idf"))));
        closer.stop();
        QCOMPARE(reports, 1);
        QCOMPARE(form.Inverters->Count(), 1);

        form.ActiveInverter = inv;
        form.UpdateMainActions();
        QVERIFY(form.MainAction(QStringLiteral("acDeleteInverter"))->isEnabled());
        form.Project->Modified = false;
        scene.answers = {IDCANCEL};
        form.MainAction(QStringLiteral("acDeleteInverter"))->trigger();
        QCOMPARE(scene.boxes, QStringList{QStringLiteral("Delete Inverter main?")});
        QVERIFY(form.Inverters->Contains(inv));
        QVERIFY(!form.Project->Modified);

        scene.answers = {IDOK};
        form.MainAction(QStringLiteral("acDeleteInverter"))->trigger();
        QVERIFY(!form.Inverters->Contains(inv));
        QVERIFY(!form.ActiveInverter);
        QVERIFY(form.Project->Modified);
        form.UpdateMainActions();
        QVERIFY(!form.MainAction(QStringLiteral("acDeleteInverter"))->isEnabled());

        TInverter* again = form.AddInverterFromIdf(scene.idf);
        QVERIFY(again);
        QCOMPARE(again->Name(), QStringLiteral("main"));
        QCOMPARE(form.Inverters->UserInverters(), QList<TInverter*>{again});

        // With "Single inverter only" a second one is refused.
        form.SingleInverterOnly = true;
        scene.picked = scene.idf;
        form.acAddInverterExecute();
        QCOMPARE(form.Inverters->Count(), 1);
        QCOMPARE(scene.boxes.last(), QStringLiteral("Only a single inverter allowed"));
        form.SingleInverterOnly = false;
        form.acAddInverterExecute();
        QCOMPARE(form.Inverters->Count(), 2);
        QCOMPARE(form.Inverters->GetItem(1)->Name(), QStringLiteral("main_2"));
    }

    // Deleting an inverter that talks to the pty drive: it is taken
    // off-line first and freed only once its running batch is done.
    void deleteOnLineInverterWaitsForItsBatch() {
        TCommandScene scene;
        QVERIFY(scene.Start());
        TInverter* inv = scene.OnLineInverter();
        QVERIFY(inv);
        scene.form->ActiveInverter = inv;
        scene.answers = {IDOK};
        scene.form->acDeleteInverterExecute();
        QVERIFY(scene.form->Inverters->Contains(inv)); // the batch still runs
        QCOMPARE(inv->OnLineModeValue, quint8(eolmOffLine));
        QTRY_VERIFY_WITH_TIMEOUT(!scene.form->Inverters->Contains(inv), 30000);
        QCOMPARE(scene.freed, QStringList{QStringLiteral("main off-line, 0 batches")});
        QCOMPARE(scene.trace.filter(QStringLiteral("WaitUntilAllInvertersAreOffLine - setting \"main\" to offline")).size(),
                 1);
        QVERIFY(scene.form->Project->Modified);
    }

    // The user cancels going off-line (the store question): nothing is
    // freed, and the command can run again afterwards.
    void cancelledOffLineKeepsTheInverter() {
        TCommandScene scene;
        QVERIFY(scene.Start());
        TInverter* inv = scene.OnLineInverter();
        QVERIFY(inv);
        scene.form->CommandHooks.GoOffLine = [&scene](TInverter*) { scene.form->OffLineCancelled = true; };
        scene.form->ActiveInverter = inv;
        scene.answers = {IDOK};
        scene.form->acDeleteInverterExecute();
        QTest::qWait(3 * TOffLineWait::PollMs);
        QVERIFY(scene.form->Inverters->Contains(inv));
        QVERIFY(scene.freed.isEmpty());
        QVERIFY(!scene.form->Project->Modified);
    }

    // Deleting a line asks first when its inverters are on-line, takes them
    // off-line and frees them, then the line; another line's inverter stays.
    void deleteLineWithOnLineInverters() {
        TCommandScene scene;
        QVERIFY(scene.Start());
        TfrmMain& form = *scene.form;
        TInverter* first = scene.OnLineInverter();
        QVERIFY(first);
        TInverter* second = form.AddInverterFromIdf(scene.idf);
        auto* other = new TProductionLine;
        form.Project->Lines.append(other);
        form.ActiveLine = other;
        TInverter* elsewhere = form.AddInverterFromIdf(scene.idf);
        QCOMPARE(elsewhere->ProductionLine, other);
        TProductionLine* line = first->ProductionLine;
        QCOMPARE(second->ProductionLine, line);

        form.ActiveLine = line;
        scene.answers = {IDCANCEL};
        form.acDeleteProductionLineExecute();
        QCOMPARE(scene.boxes, QStringList{QStringLiteral("Delete Inverter main?")});
        QCOMPARE(form.Inverters->Count(), 3);

        scene.answers = {IDOK};
        form.acDeleteProductionLineExecute();
        QTRY_VERIFY_WITH_TIMEOUT(!form.Project->Lines.contains(line), 30000);
        QCOMPARE(form.Inverters->Items(), QList<TInverter*>{elsewhere});
        QCOMPARE(scene.freed, (QStringList{QStringLiteral("main_2 off-line, 0 batches"),
                                           QStringLiteral("main off-line, 0 batches")}));
        QVERIFY(!form.ActiveLine);
    }
};

QTEST_MAIN(tst_frmMainInverters)
#include "tst_frmMainInverters.moc"
