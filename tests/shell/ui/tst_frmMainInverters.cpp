// The running program holds its inverters: the main window's collection
// exists from the first show, the program's own scheduler polls every
// inverter added to it, and closing frees the user inverters before the
// drivers.

#include "support/DriveRig.h"
#include "support/ui/MainScene.h"

#include "comm/ComPort.h"
#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "comm/InvCommDriver.h"
#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/ui/frInvControlBarPanel.h"
#include "operation/ui/frmSelectInverter.h"
#include "shell/CommServices.h"
#include "shell/QvSession.h"
#include "common/ui/frmTroubleReport.h"
#include "shell/ui/frmMain.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QProcess>
#include <QSet>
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

// The default of a setting; the last one has none.
int DefaultValue(int i) { return 100 + i; }

QStringList DefinitionLines() {
    QStringList lines{QStringLiteral("Definition for the main window's inverters"), QStringLiteral("CRC=$00000000"),
                      QString(), QStringLiteral("[inverter]"), QStringLiteral("class=KT52"),
                      QStringLiteral("region=eu")};
    for (int i = 0; i < ParamCount; ++i) {
        lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=") + Ident(i)
              << QStringLiteral("name=en \"Setting %1\"").arg(i)
              << QStringLiteral("address=$%1").arg(FirstAddress + 2 * i, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("rangelow=0") << QStringLiteral("rangehigh=65535");
        if (i < ParamCount - 1)
            lines << QStringLiteral("defaultvalue=%1").arg(DefaultValue(i));
    }
    return lines;
}

// A USB drive model with a sequence program (MQ52, type check 97 at
// register 1000, label at 1002), one setting R001 at 1004 and the run
// direction D003 at 1006 (0: stopped).
QStringList UsbDefinitionLines(const QString& invClass = QStringLiteral("MQ52")) {
    return {QStringLiteral("[inverter]"),
            QStringLiteral("class=") + invClass,
            QStringLiteral("region=global"),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=IDENT_CheckType"),
            QStringLiteral("name=en \"Type\""),
            QStringLiteral("address=$1001"),
            QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=65535"),
            QStringLiteral("accesstype=Readonly"),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=IDENT_Label"),
            QStringLiteral("name=en \"Label\""),
            QStringLiteral("address=$1003"),
            QStringLiteral("size=2"),
            QStringLiteral("displaykind=MenuOnly"),
            QStringLiteral("valuestrings=1:\"MQ52-A\",2:\"MQ52-B\""),
            QStringLiteral("inverterproperty=1"),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=R001"),
            QStringLiteral("name=en \"Setting\""),
            QStringLiteral("address=$1005"),
            QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=1000"),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=D003"),
            QStringLiteral("name=en \"Run direction\""),
            QStringLiteral("address=$1007"),
            QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=2"),
            QStringLiteral("accesstype=Readonly")};
}

// Slave 1 of the driver-service stand-in: an MQ52-A holding a sequence
// program of 40 bytes (two segments).
const QByteArray StoredProgram = QByteArray::fromHex("0102030405060708090A0B0C0D0E0F10111213141516171819"
                                                     "1A1B1C1D1E1F202122232425262728");
// The command registers and coils of the model, which a read of all reads,
// and its store register, are there too.
QByteArray UsbDump() {
    return "slave 1\n"
           "reg 1000 0061\nreg 1001 0\nreg 1002 0001\nreg 1003 0\nreg 1004 0007\nreg 1005 0\nreg 1006 0\n"
           "reg 0 0\nreg 1 0\nreg 08FF 0\ncoil 0 0\ncoil 1 0\ncoil 3 0\ncoil 48 0\ncoil 55 0\n"
           "program " +
           StoredProgram.toHex() + "\n";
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
struct TCommandScene : qvtest::TDriveRig, qvtest::TMainScene {
    QStringList trace, freed;
    QString picked;
    // The driver-service stand-in (started when a dump is given) and what it
    // logged.
    QByteArray serviceDump;
    QString serviceLog;

    bool Start() {
        WriteDefinition(QStringLiteral("main.idf"), DefinitionLines());
        WriteDump(QStringLiteral("drive.txt"), DumpBytes());
        if (!StartDrive(ComNumber))
            return false;
        if (!serviceDump.isEmpty()) {
            WriteDump(QStringLiteral("usb.qvdump"), serviceDump);
            if (!StartServiceSim())
                return false;
            QObject::connect(serviceSim.get(), &QProcess::readyReadStandardError, serviceSim.get(),
                             [this] { serviceLog += QString::fromUtf8(serviceSim->readAllStandardError()); });
            // The program's link finds the stand-in by the user's options.
            TSettings settings;
            settings.SetOption(TOptionKey::DriverServiceHost, QStringLiteral("127.0.0.1"));
            settings.SetOption(TOptionKey::DriverServicePort, servicePort);
        }
        if (!Show())
            return false;
        QObject::connect(&services, &TMainServices::traceLine, &recorder,
                         [this](const QString& line) { trace << line; });
        QObject::connect(&services, &TMainServices::statusLine, &recorder,
                         [this](const QString& text) { status << text; });
        prompt.Always(qvtest::EAsk::OpenFile, [this](const qvtest::TAsked&) { return picked; });
        services.LoggingAllowed = true;
        services.DeveloperMode = true;
        // The add-inverter dialog has tests of its own: here it adds the
        // definition file the script picks (none: nothing), marked to be
        // selected as the dialog marks what it adds.
        form->DialogRunner() = [this](QDialog* dialog) {
            if (!qobject_cast<TfrmSelectInverter*>(dialog))
                return dialog->exec();
            if (!picked.isEmpty())
                if (TInverter* added = form->Session().Projects().AddInverterFromIdf(picked))
                    added->SelectNodeOnCreate = true;
            return int(QDialog::Accepted);
        };
        // What the control bar and the state manager do on Off-line.
        OverrideGoOffLine([](TInverter* inv) { inv->SetOnLineMode(eolmOffLine, eolmOffLine); });
        NewProjectWithLine();
        return true;
    }
    // The off-line waits' controls: the window's, but going off-line as the
    // test says; the window's come back when the scene goes.
    struct TOffLineOverride final : TOffLineControls {
        ~TOffLineOverride() override {
            if (session && session->OnLine().OffLineControls() == this)
                session->OnLine().SetOffLineControls(window);
        }
        bool OffLineButtonDown(TInverter* inv) const override {
            return window ? window->OffLineButtonDown(inv) : inv->ReqOnLineMode() == eolmOffLine;
        }
        void GoOffLine(TInverter* inv) override { goOffLine(inv); }
        bool StoreQuestionVisible() const override { return window && window->StoreQuestionVisible(); }

        TQvSession* session = nullptr;
        TOffLineControls* window = nullptr;
        std::function<void(TInverter*)> goOffLine;
    } offLine;
    // The off-line waits take the inverters off-line so (the window's
    // other parts of the wait stay).
    void OverrideGoOffLine(std::function<void(TInverter*)> goOffLine) {
        TQvSession& session = form->Session();
        if (session.OnLine().OffLineControls() != &offLine) {
            offLine.session = &session;
            offLine.window = session.OnLine().OffLineControls();
            session.OnLine().SetOffLineControls(&offLine);
        }
        offLine.goOffLine = std::move(goOffLine);
    }
    // Records in `freed` how each user inverter of the project is freed
    // (its name, on-line or off-line, its batches left); once per inverter.
    QObject watcher;
    QSet<const TInverter*> watched;
    void WatchFreed() {
        for (TInverter* inv : form->Session().Inverters()->UserInverters()) {
            if (watched.contains(inv))
                continue;
            watched.insert(inv);
            QObject::connect(inv->Notifier(), &TInverterNotifier::Destroying, &watcher, [this, inv] {
                freed << QStringLiteral("%1 %2, %3 batches")
                             .arg(inv->Name(),
                                  inv->OnLineModeValue() == eolmOffLine ? QStringLiteral("off-line")
                                                                        : QStringLiteral("on-line"))
                             .arg(inv->Recepts.size());
            });
        }
    }
    // An inverter of the line, on-line on the pty drive, reading all.
    TInverter* OnLineInverter() {
        TInverter* inv = form->Session().Projects().AddInverterFromIdf(idf);
        if (!inv)
            return nullptr;
        WatchFreed();
        BindToPort(*inv, ComNumber);
        inv->SetOnLineMode(eolmOnLine, eolmOnLine);
        inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_ForGoingToOnline));
        form->Session().Project()->Modified = false;
        return inv->BoundCommDriver && !inv->Recepts.empty() ? inv : nullptr;
    }
    // Whether a status-line text was shown.
    QStringList status;
    bool Showed(const QString& text) const { return status.contains(text); }
    // Records the trace and the status line into the lists above while the
    // scene lives.
    QObject recorder;
    ~TCommandScene() override {
        // The window's controls come back before the session goes: the
        // override outlives it.
        if (offLine.session && offLine.session->OnLine().OffLineControls() == &offLine)
            offLine.session->OnLine().SetOffLineControls(offLine.window);
        offLine.session = nullptr;
        form.reset();
        if (serviceSim) {
            StopServiceSim();
            TSettings settings;
            settings.RemoveStored(QStringLiteral("Settings"), QStringLiteral("DriverServiceHost"));
            settings.RemoveStored(QStringLiteral("Settings"), QStringLiteral("DriverServicePort"));
        }
    }
};

} // namespace

class tst_frmMainInverters : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    // An inverter created in the running program is polled, read and
    // written through the program's scheduler and the pty drive.
    void addedInverterIsPolledByTheProgramsScheduler() {
        qvtest::TDriveRig drive;
        drive.WriteDefinition(QStringLiteral("main.idf"), DefinitionLines());
        drive.WriteDump(QStringLiteral("drive.txt"), DumpBytes());
        QVERIFY(drive.StartDrive(ComNumber));

        qvtest::TMainScene scene;
        auto& form = scene.form;
        // The inverter collection is made by the session's start.
        bool invertersBeforeStart = true;
        form.SetBeforeStart(
            [&invertersBeforeStart](TQvSession& session) { invertersBeforeStart = session.Inverters() != nullptr; });
        QVERIFY(scene.Show());
        QVERIFY(!invertersBeforeStart);
        QVERIFY(form->Session().Inverters());
        QVERIFY(form->Session().Comm() && form->Session().Comm()->Manager());

        auto made = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, form->Session().InverterContext());
        QVERIFY(made->LoadIdf(drive.idf));
        QVERIFY(drive.BindToPort(*made, ComNumber));
        TInverter* inv = form->Session().Inverters()->Add(std::move(made));

        inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_UserClick));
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
        QCOMPARE(inv->CommErrors().Info.Count, 0);

        // The inverter goes while a detection probe (not in the collection)
        // still holds the port's driver: the port stays open until the
        // next housekeeping tick closes it, as no inverter is served on it.
        TInvCommDriver* driver = inv->BoundCommDriver;
        QVERIFY(driver->Port()->Connected());
        auto probe = std::make_unique<TInverter>(QStringLiteral("Probe"), true, nullptr, form->Session().InverterContext());
        drive.BindToPort(*probe, ComNumber);
        QCOMPARE(probe->BoundCommDriver, driver);
        form->Session().Inverters()->RemoveAndFree(inv);
        QVERIFY(!driver->CurrentInverter());
        QVERIFY(driver->Port()->Connected());
        form->Session().HousekeepingTick(TQvSession::HousekeepingMs);
        QVERIFY(!driver->Port()->Connected());
        probe.reset();

        // Closing frees the user inverters; an auxiliary one stays until the
        // window goes.
        form->Session().Inverters()->Add(
            std::make_unique<TInverter>(QStringLiteral("Second"), false, nullptr, form->Session().InverterContext()));
        form->Session().Inverters()->Add(
            std::make_unique<TInverter>(QStringLiteral("Buffer"), true, nullptr, form->Session().InverterContext()));
        QVERIFY(form->close());
        QCOMPARE(form->Session().Inverters()->Count(), 1);
        QVERIFY(!IsUserInverter(form->Session().Inverters()->GetItem(0)));
        form.reset();
    }

    // An idle program's timers wait: the fast timer runs only while an
    // inverter's mode changes, the lamp timer only while a lamp is lit and
    // blinking, and the scheduler's timer waits without work.
    void timersRunOnlyWithWork() {
        qvtest::TMainScene scene;
        QVERIFY(scene.Show());
        auto& form = scene.form;
        auto* fast = form->Session().findChild<QTimer*>(QStringLiteral("tmTimerFast"));
        auto* lamps = form->findChild<QTimer*>(QStringLiteral("tmTxRxBlinkTimer"));
        QVERIFY(fast && lamps);
        QVERIFY(form->Session().findChild<QTimer*>(QStringLiteral("tmTimer"))->isActive());
        QVERIFY(!fast->isActive());
        QVERIFY(!lamps->isActive());
        // The scheduler's timer runs only for its link's next due time.
        TCommManager* manager = form->Session().Comm()->Manager();
        QTRY_VERIFY(!manager->HasWork()
                    && (!manager->Timer()->isActive()
                        || manager->Timer()->interval() != TCommManager::TimerInterval));

        form->Session().Projects().SetProjectUnannounced(
            std::make_unique<TQVProject>(*form->Session().Inverters(), form->Session().Services()));
        TInverter* inv = form->Session().Inverters()->Add(
            std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, form->Session().InverterContext()));
        inv->RequestOnLineMode(eolmOnLine);
        form->Session().WakeTicks();
        QVERIFY(fast->isActive());
        // Nothing is lit: no lamp ticks, project or not.
        QVERIFY(!lamps->isActive());

        // The change is over: the next fast tick stops its timer.
        inv->RequestOnLineMode(inv->OnLineModeValue());
        QTRY_VERIFY(!fast->isActive());
        QVERIFY(!lamps->isActive());

        // A send lamp's blink runs the lamp timer (from the flash on) until
        // the lamp is out again.
        auto* panel = form->findChild<TfrInvControlBarPanel*>();
        QVERIFY(panel);
        panel->FlashTx();
        QVERIFY(panel->BlinkPending());
        QVERIFY(lamps->isActive());
        QTRY_VERIFY(!panel->LampLit("plTx"));
        QTRY_VERIFY(!lamps->isActive());

        // An auxiliary inverter changing its mode also needs the fast ticks,
        // but no lamps; a request made by any handler is seen when the event
        // loop falls idle, without waiting for the housekeeping tick.
        form->Session().Inverters()->RemoveAndFree(inv);
        form->Session().HousekeepingTick(TQvSession::HousekeepingMs);
        QVERIFY(!lamps->isActive());
        TInverter* probe = form->Session().Inverters()->Add(
            std::make_unique<TInverter>(QStringLiteral("Probe"), true, nullptr, form->Session().InverterContext()));
        form->Session().findChild<QTimer*>(QStringLiteral("tmTimer"))->stop();
        // The loop ends the next time it falls idle, right after the
        // session's own idle work (connected first, so run first), however
        // slowly the machine runs.
        QEventLoop loop;
        QTimer::singleShot(0, form.get(), [probe, &loop] {
            probe->RequestOnLineMode(eolmOnLine);
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                             &QEventLoop::quit, Qt::SingleShotConnection);
        });
        loop.exec();
        QVERIFY(fast->isActive());
        QVERIFY(!lamps->isActive());
        probe->RequestOnLineMode(probe->OnLineModeValue());
        QTRY_VERIFY(!fast->isActive());
    }

    // Adding from a definition file, deleting after the question and adding
    // again: each marks the project modified; a refused question keeps the
    // inverter, and the freed inverter's name is free again.
    void addDeleteAndAddAgain() {
        TCommandScene scene;
        QVERIFY(scene.Start());
        TfrmMain& form = *scene.form;
        TInverter* inv = form.Session().Projects().AddInverterFromIdf(scene.idf);
        QVERIFY(inv);
        QCOMPARE(inv->Name(), QStringLiteral("main"));
        QCOMPARE(inv->ProductionLine, form.Session().Project()->Lines.first());
        QVERIFY(form.Session().Project()->Modified);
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
        QVERIFY(!form.Session().Projects().AddInverterFromIdf(scene.dir.filePath(QStringLiteral("missing.idf"))));
        closer.stop();
        QCOMPARE(reports, 1);
        QCOMPARE(form.Session().Inverters()->Count(), 1);

        form.Session().Projects().SetActiveInverter(inv);
        form.UpdateMainActions();
        QVERIFY(form.MainAction(QStringLiteral("acDeleteInverter"))->isEnabled());
        form.Session().Project()->Modified = false;
        scene.answers = {IDCANCEL};
        form.MainAction(QStringLiteral("acDeleteInverter"))->trigger();
        QCOMPARE(scene.boxes, QStringList{QStringLiteral("Delete Inverter main?")});
        QVERIFY(form.Session().Inverters()->Contains(inv));
        QVERIFY(!form.Session().Project()->Modified);

        scene.answers = {IDOK};
        form.MainAction(QStringLiteral("acDeleteInverter"))->trigger();
        QVERIFY(!form.Session().Inverters()->Contains(inv));
        QVERIFY(!form.Session().Projects().ActiveInverter());
        QVERIFY(form.Session().Project()->Modified);
        form.UpdateMainActions();
        QVERIFY(!form.MainAction(QStringLiteral("acDeleteInverter"))->isEnabled());
        QCOMPARE(form.Session().Project()->Lines.size(), 1); // the line stays

        TInverter* again = form.Session().Projects().AddInverterFromIdf(scene.idf);
        QVERIFY(again);
        QCOMPARE(again->Name(), QStringLiteral("main"));
        QCOMPARE(form.Session().Inverters()->UserInverters(), QList<TInverter*>{again});

        // With "Single inverter only" a second one is refused.
        form.Session().Settings()->SetOption(TOptionKey::Only1Inverter, true);
        scene.picked = scene.idf;
        form.acAddInverterExecute();
        QCOMPARE(form.Session().Inverters()->Count(), 1);
        QCOMPARE(scene.boxes.last(), QStringLiteral("Only a single inverter allowed"));
        form.Session().Settings()->SetOption(TOptionKey::Only1Inverter, false);
        form.acAddInverterExecute();
        QCOMPARE(form.Session().Inverters()->Count(), 2);
        QCOMPARE(form.Session().Inverters()->GetItem(1)->Name(), QStringLiteral("main_2"));
    }

    // Deleting an inverter that talks to the pty drive: it is taken
    // off-line first and freed only once its running batch is done.
    void deleteOnLineInverterWaitsForItsBatch() {
        TCommandScene scene;
        QVERIFY(scene.Start());
        TInverter* inv = scene.OnLineInverter();
        QVERIFY(inv);
        QVERIFY(scene.form->SelectTreeObject(inv));
        scene.answers = {IDOK};
        QVERIFY(scene.Trigger("acDeleteInverter"));
        QVERIFY(scene.form->Session().Inverters()->Contains(inv)); // the batch still runs
        QCOMPARE(inv->OnLineModeValue(), quint8(eolmOffLine));
        QTRY_VERIFY_WITH_TIMEOUT(!scene.form->Session().Inverters()->Contains(inv), 30000);
        QCOMPARE(scene.freed, QStringList{QStringLiteral("main off-line, 0 batches")});
        QCOMPARE(scene.trace.filter(QStringLiteral("WaitUntilAllInvertersAreOffLine - setting \"main\" to offline")).size(),
                 1);
        QVERIFY(scene.form->Session().Project()->Modified);
    }

    // The user cancels going off-line (the store question): nothing is
    // freed, and the command can run again afterwards.
    void cancelledOffLineKeepsTheInverter() {
        TCommandScene scene;
        QVERIFY(scene.Start());
        TInverter* inv = scene.OnLineInverter();
        QVERIFY(inv);
        scene.OverrideGoOffLine([&scene](TInverter*) { scene.form->Session().OnLine().SetOffLineCancelled(true); });
        QVERIFY(scene.form->SelectTreeObject(inv));
        scene.answers = {IDOK};
        QVERIFY(scene.Trigger("acDeleteInverter"));
        QTest::qWait(3 * TOffLineWait::PollMs);
        QVERIFY(scene.form->Session().Inverters()->Contains(inv));
        QVERIFY(scene.freed.isEmpty());
        QVERIFY(!scene.form->Session().Project()->Modified);
    }

    // Deleting a line asks first when its inverters are on-line, takes them
    // off-line and frees them, then the line; another line's inverter stays.
    void deleteLineWithOnLineInverters() {
        TCommandScene scene;
        QVERIFY(scene.Start());
        TfrmMain& form = *scene.form;
        TInverter* first = scene.OnLineInverter();
        QVERIFY(first);
        TInverter* second = form.Session().Projects().AddInverterFromIdf(scene.idf);
        auto* other = new TProductionLine(form.Session().Project()->MakeUniqueLineName(), form.Session().ViewContext());
        form.Session().Project()->Lines.append(other);
        TInverter* elsewhere = form.Session().Projects().AddInverterFromIdf(scene.idf, other);
        QCOMPARE(elsewhere->ProductionLine, other);
        TProductionLine* line = first->ProductionLine;
        QCOMPARE(second->ProductionLine, line);

        scene.WatchFreed();
        // The user shows the lines and selects the line's node.
        form.Session().Settings()->SetOption(TOptionKey::UseProductionLine, true);
        QVERIFY(form.SelectTreeObject(line));
        QCOMPARE(form.ActiveLine(), line);
        scene.answers = {IDCANCEL};
        QVERIFY(scene.Trigger("acDeleteProductionLine"));
        QCOMPARE(scene.boxes, QStringList{QStringLiteral("Delete Inverter main?")});
        QCOMPARE(form.Session().Inverters()->Count(), 3);

        scene.answers = {IDOK};
        QVERIFY(scene.Trigger("acDeleteProductionLine"));
        QTRY_VERIFY_WITH_TIMEOUT(!form.Session().Project()->Lines.contains(line), 30000);
        QCOMPARE(form.Session().Inverters()->Items(), QList<TInverter*>{elsewhere});
        QCOMPARE(scene.freed, (QStringList{QStringLiteral("main_2 off-line, 0 batches"),
                                           QStringLiteral("main off-line, 0 batches")}));
        QVERIFY(!form.ActiveLine());
    }

    // "Set all User settings to default" asks first: Cancel changes nothing;
    // OK puts every setting back to its default (one without a default is
    // left without a value) and the project is modified.
    void setAllUserSettingsToDefault() {
        TCommandScene scene;
        QVERIFY(scene.Start());
        TfrmMain& form = *scene.form;
        TInverter* inv = form.Session().Projects().AddInverterFromIdf(scene.idf);
        QVERIFY(inv);
        auto userSettings = [inv] {
            QList<int> values;
            for (int i = 0; i < ParamCount; ++i) {
                const RInverterValue& us = inv->Params.FindByIdentifier(Ident(i))->UserSetting;
                values << (us.Valid ? us.Value : -1);
            }
            return values;
        };
        for (int i = 0; i < ParamCount; ++i)
            inv->Params.FindByIdentifier(Ident(i))
                ->SetColumnValue(ehiOFFLineEdit, 7 + i, NewFlow(eecUserClickOrPressChangesValue), true, QString(),
                                 true);
        const QList<int> edited{7, 8, 9, 10};
        QCOMPARE(userSettings(), edited);
        form.Session().Projects().SetActiveInverter(inv);
        form.Session().Project()->SetModified(false, 0);
        QAction* command = form.MainAction(QStringLiteral("acMoveDefaultUserSetting"));
        QVERIFY(command && command->isEnabled());

        scene.answers = {IDCANCEL};
        command->trigger();
        QCOMPARE(scene.boxes, QStringList{QStringLiteral("Changes in User settings will be lost\n\rDo you want to continue?")});
        QCOMPARE(userSettings(), edited);
        QVERIFY(!form.Session().Project()->IsModified());

        scene.answers = {IDOK};
        command->trigger();
        QCOMPARE(userSettings(), (QList<int>{DefaultValue(0), DefaultValue(1), DefaultValue(2), -1}));
        QVERIFY(form.Session().Project()->IsModified());
        QVERIFY(scene.Showed(QStringLiteral("All settings set to default")));

        // Without an active inverter nothing is asked.
        form.Session().Projects().SetActiveInverter(nullptr);
        command->trigger();
        QCOMPARE(scene.boxes.size(), 2);
    }

    // The sequence program of a USB drive: "Read Vexo" identifies the drive,
    // then reads its program segment by segment into the inverter; "Write
    // Vexo" writes the inverter's program (the last segment padded) and
    // stores it in the drive. A model without a sequence program names the
    // models that have one, and nothing is sent.
    void sequenceProgramReadAndWritten() {
        TCommandScene scene;
        scene.serviceDump = UsbDump();
        QVERIFY(scene.Start());
        TfrmMain& form = *scene.form;
        TDriverServiceLink* link = form.Session().Comm()->Manager()->ServiceLink();
        QVERIFY(link);
        QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsRegistered, 10000);
        TInverter* inv = form.Session().Projects().AddInverterFromIdf(
            qvtest::WriteStampedIdf(scene.dir, QStringLiteral("usb.idf"), UsbDefinitionLines()));
        QVERIFY(inv && inv->BoundCommDriver && inv->BoundCommDriver->IsUsb());
        inv->Roles.Label->SetPrimaryAS(1); // the model chosen when it was added
        form.Session().Projects().SetActiveInverter(inv);

        form.MainAction(QStringLiteral("acVexoRead"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(scene.Showed(QStringLiteral("Reading Vexo successful")), 30000);
        QVERIFY(scene.Showed(QStringLiteral("Reading Vexo started...")));
        QCOMPARE(inv->ProgramImage, StoredProgram + QByteArray(64 - StoredProgram.size(), '\0'));
        QTRY_VERIFY(inv->Recepts.empty());
        QCOMPARE(inv->CommErrors().Info.Count, 0);

        // 100 bytes: four segments, the last one holding 4 bytes.
        QByteArray program;
        for (int i = 0; i < 100; ++i)
            program.append(char(0xA0 + i % 16));
        inv->ProgramImage = program;
        form.MainAction(QStringLiteral("acVexoWrite"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(scene.Showed(QStringLiteral("Writing Vexo successful")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(inv->Writer().Algo.AlgoStep == TWriteStep::Idle && inv->Recepts.empty(), 30000);
        QTRY_VERIFY(scene.serviceLog.contains(QStringLiteral("slave 1 program stored: ")));
        QVERIFY2(scene.serviceLog.contains(QStringLiteral("slave 1 program stored: ") +
                                           QString::fromLatin1((program + QByteArray(28, '\0')).toHex().toUpper())),
                 qPrintable(scene.serviceLog));
        QCOMPARE(scene.serviceLog.count(QStringLiteral("program stored")), 1);
        QCOMPARE(inv->CommErrors().Info.Count, 0);

        // Read back: the drive holds what was written.
        inv->ProgramImage.clear();
        scene.status.clear();
        form.MainAction(QStringLiteral("acVexoRead"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(scene.Showed(QStringLiteral("Reading Vexo successful")), 30000);
        QCOMPARE(inv->ProgramImage, program + QByteArray(28, '\0'));
        QTRY_VERIFY(inv->Recepts.empty());
        QCOMPARE(scene.boxes, QStringList{QStringLiteral("Writing Vexo successful")});
        QCOMPARE(scene.status.filter(QStringLiteral("failed")), QStringList());

        // A model without a sequence program: reading names the models that
        // have one, writing has nothing to write.
        TInverter* plain = form.Session().Projects().AddInverterFromIdf(
            qvtest::WriteStampedIdf(scene.dir, QStringLiteral("kt.idf"), UsbDefinitionLines(QStringLiteral("KT-Q9"))));
        QVERIFY(plain);
        form.Session().Projects().SetActiveInverter(plain);
        scene.status.clear();
        form.MainAction(QStringLiteral("acVexoRead"))->trigger();
        QCOMPARE(scene.status,
                 QStringList{"This function is currently supported only on following Inverters: MV52, MQ52"});
        form.MainAction(QStringLiteral("acVexoWrite"))->trigger();
        QTest::qWait(200);
        // Nothing to write: the write says nothing (the status line only
        // goes back to its state once the read's notice was answered).
        for (const QString& text : scene.status.mid(1))
            QCOMPARE(text, QStringLiteral("Reading Vexo successful"));
        QVERIFY(!scene.Showed(QStringLiteral("Writing Vexo started...")));
        QVERIFY(plain->Recepts.empty());
        QVERIFY(!scene.Showed(QStringLiteral("Reading Vexo started...")));
    }
};

QTEST_MAIN(tst_frmMainInverters)
#include "tst_frmMainInverters.moc"
