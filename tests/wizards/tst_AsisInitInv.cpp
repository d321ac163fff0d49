// The initialisation assistant with a fake inverter: the mode its boxes give
// and the trigger's pause, the options offered by the class and their
// interplay, the procedure in the slot's turns (run-state check, the
// sequencer's part, the mode and trigger writes, the re-read), a batch
// script's preset with the automatic start, and a running drive.

#include "comm/InvCommDriver.h"
#include "comm/KPLPMaster.h"
#include "comm/ModbusRtu.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ProgressLayers.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ReceptKind.h"
#include "inverter/AltCommmngrData.h"
#include "inverter/Inverter.h"
#include "wizards/AsisInitInv.h"

#include "support/DriveStandIn.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QtTest>

#include <memory>

namespace {

// Definition text for the parameters the procedure and its two options work on, appended to the
// test inverter's own. The two writes are recognised later by the addresses given here: b084 at
// $2084 shows up as "W 2084=..." and b180 at $2180 as "W 2180=...". The operating mode's menu
// leaves out value 1 although its range is 0 to 3, and the options test relies on that gap.
QStringList ExtraParams() {
    return {QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=b084"),
            QStringLiteral("address=$2084"),
            QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=4"),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=b180"),
            QStringLiteral("address=$2180"),
            QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=1"),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=IDENT_B049"),
            QStringLiteral("name=en \"Drive mode\""),
            QStringLiteral("address=$2249"),
            QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=2"),
            QStringLiteral("displaykind=Menu"),
            QStringLiteral("valuestrings=0:\"normal\",1:\"heavy\",2:\"light\""),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=def_operating_mode"),
            QStringLiteral("name=en \"Operating mode\""),
            QStringLiteral("address=$2171"),
            QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=3"),
            QStringLiteral("displaykind=Menu"),
            QStringLiteral("valuestrings=0:\"induction\",2:\"pm\",3:\"sync\"")};
}

// Stands in for the USB sender: each request becomes a line of text in the scene's list and
// nothing goes out. The driver is still told that a cycle has started, so the assistant sees an
// ordinary send.
class TUsbRecorder : public TUsbRequestSender {
public:
    QStringList* Sent = nullptr;
    void UsbSend(TInvCommDriver& d, const TModbusRequest& r) override {
        // The value is the word before the frame's CRC.
        const qsizetype n = r.Frame.size();
        // The last two bytes are the CRC, so the value's high byte is at n - 4 and its low byte at
        // n - 3. A frame ending in 00 04 and the CRC gives 0 << 8 | 4 = 4.
        const qint32 value = (quint8(r.Frame.at(n - 4)) << 8) | quint8(r.Frame.at(n - 3));
        *Sent << QStringLiteral("W %1=%2").arg(r.Address, 4, 16).arg(value);
        d.SetCycleState(eccStarted, 100, QStringLiteral("Started"));
    }
};

// The serial counterpart. Commands are logged by a short tag, which makes an unexpected one show
// up in a test's comparison of the sent list. On a panel class a parameter write arrives as one
// panel walk, logged with its target.
class TSerialRecorder : public TSerialCommandSender {
public:
    QStringList* Sent = nullptr;
    void Cmd01WriteBin(TInvCommDriver& d, int address, const QByteArray&) override {
        Record(d, QStringLiteral("W %1").arg(address, 4, 16));
    }
    void Cmd05ReadBin(TInvCommDriver& d, int, int) override { Record(d, "R"); }
    void Cmd09SendKey(TInvCommDriver& d, quint16) override { Record(d, "09"); }
    void Cmd23SendKey(TInvCommDriver& d, quint16) override { Record(d, "23"); }
    void Cmd0FStrEE(TInvCommDriver& d) override { Record(d, "0F"); }
    void Cmd0AReadDisp(TInvCommDriver& d) override { Record(d, "0A"); }
    // The walk through the panel's keys is not played. The target's identifier and value are taken
    // from the panel master as one finished write, and they are read before Stop() ends the walk.
    void Cmd34ReadLCDTagged(TInvCommDriver& d) override {
        TKPLPMaster& m = d.KplpMaster();
        Record(d, QStringLiteral("PANEL %1=%2").arg(m.TargetIdent()).arg(m.TargetValue()));
        m.Stop();
    }

private:
    // Shared by all the serial commands, so that each one both leaves its line and puts the driver
    // in the started state.
    void Record(TInvCommDriver& d, const QString& text) {
        *Sent << text;
        d.SetCycleState(eccStarted, 100, QStringLiteral("Started"));
    }
};

// The assistant, a loaded inverter and a driver wired together without hardware, with the test
// handing out the turns. The order of the members matters: the services come first and outlive the
// rest, the lists stand before the recorders and the owner that point into them, and the assistant
// comes after the owner it is given.
struct TScene {
    TScene(const QTemporaryDir& dir, const QString& cls)
        : env(std::make_shared<TCommDriverEnv>(own.services)) {
        program.projectOpen = true;
        // Message boxes are answered at once so that no test waits for a user; their texts can
        // still be asked for afterwards.
        prompt.Always(qvtest::EAsk::MessageBox, IDOK);
        QObject::connect(&own.services, &TMainServices::statusLine, &recorder,
                         [this](const QString& t) { status << t; });
        // Both senders write to one list, so a test compares the same list whichever way its class
        // communicates.
        usb.Sent = serial.Sent = &sent;
        env->Usb = &usb;
        env->Serial = &serial;
        env->Clock = &clock;
        inv = qvtest::LoadTestInverter(dir, cls, program, clock, ExtraParams(), {});
        // If the definition does not load, the scene stays without driver and assistant and bound
        // stays false. A test must therefore check bound or inv before it uses the assistant.
        if (!inv)
            return;
        // MV52 is the class here that is driven over USB; the others get a serial driver with
        // number 1.
        const bool isUsb = cls == QLatin1String("MV52");
        driver = std::make_unique<TInvCommDriver>(isUsb ? ecdkUsb : ecdkSerial, isUsb ? 0 : 1, env);
        driver->SetCurrentInverter(inv.get());
        inv->BoundCommDriver = driver.get();
        assistant =
            std::make_unique<TAsisInitInv>(own.services, &program, TAsisInitInv::TContext{&owner});
        // False for a class that cannot be initialised; in that case the assistant has no
        // registration with the inverter either.
        bound = assistant->Prepare(inv.get());
        // The drive starts out as stopped: run direction 0 has been read before the first turn.
        if (TInvParam* d003 = inv->Roles.RunDirection)
            qvtest::Receive(d003, 0);
    }
    // The assistant goes first, while the inverter and the services it works with still exist. The
    // inverter's pointer to the driver is cleared because driver is declared after inv and so is
    // destroyed before it. The status line is cut off last, so nothing is appended to the list
    // while the members are being destroyed.
    ~TScene() {
        assistant.reset();
        if (inv)
            inv->BoundCommDriver = nullptr;
        QObject::disconnect(&own.services, nullptr, &recorder, nullptr);
    }
    // Null once the assistant has given up its slot, or when Prepare refused the class. The tests
    // use this to see that a finished procedure has let go of the inverter.
    TAltCommmngrData* Registration() const { return inv->AltClients().FindAltCommData(eacAsisInitInv); }

    // One turn of slot 7; a request it sent is acknowledged, the run-status
    // batch finishes with the drive's run state.
    void Turn() {
        // The clock moves 15 ms a turn whatever delay the driver was given. Post delays are
        // recorded, not waited for, so a pause of 4000 ms costs no extra turns.
        clock.Advance(15);
        TAltCommmngrData* reg = Registration();
        if (!reg)
            return;
        // The driver names this client as the one being served for the length of the turn, the
        // acknowledgement included; it is cleared again before the deferred calls run.
        driver->AltClient = reg;
        const qsizetype before = sent.size();
        inv->Comm().AltCommDone(reg);
        if (TParamCollection* batch = assistant->StatusBatch()) {
            // The value is delivered before the batch is reported as finished, so that whoever
            // reacts to the signal finds the new run state and not the one from the constructor.
            if (TInvParam* d003 = inv->Roles.RunDirection)
                qvtest::Receive(d003, running ? 1 : 0);
            emit inv->Notifier()->ReceptAccomplished(batch, true);
        }
        if (sent.size() > before) {
            // One entry for each turn that sent something. It is overwritten after the
            // acknowledgement, so what stays is the delay in force once the reply has been
            // handled, even if it was set only then.
            postDelays << driver->PostDelayMs();
            reg->AltCommReceived(QByteArray(2, '\0'));
            postDelays.last() = driver->PostDelayMs();
        }
        driver->AltClient = nullptr;
        qvtest::RunDeferredCalls(own.services);
    }
    // Gives the first turn whatever Step() says, then goes on until the step is back at 0. The
    // limit of 100 turns, 1.5 s on the test clock, ends a procedure that hangs; a test that needs
    // to tell the two apart checks Step() afterwards.
    void Run(int max = 100) {
        for (int i = 0; i < max && (assistant->Step() != 0 || i == 0); ++i)
            Turn();
    }

    qvtest::TOwnServices own;
    qvtest::TScriptedPrompt prompt{own.services};
    TTestClock clock{100000};
    QStringList sent, status, procedure;
    QObject recorder; // records the status line until the scene lets go
    QList<qint32> postDelays;
    TUsbRecorder usb;
    TSerialRecorder serial;
    std::shared_ptr<TCommDriverEnv> env;
    qvtest::TTestInverterContext program{own.services}; // a project is open
    std::unique_ptr<qvtest::TStandInInverter> inv;
    std::unique_ptr<TInvCommDriver> driver;
    // The assistant's owner records the initialisation procedure's options
    // in `procedure` and lets it go through at once; it has no procedure
    // manager and no batch script.
    struct TOwner final : TAsisInitInvOwner {
        explicit TOwner(QStringList& runs) : procedure(runs) {}
        TSMngr* Procedures() const override { return nullptr; }
        TBatchScript* Script() const override { return nullptr; }
        bool RunInitProcedure(TInverter*, qint32 driveMode, qint32 operatingMode, bool calibration,
                              std::function<void()> done, TCallGuard) override {
            // An option that was not chosen arrives as -1, and the flag is written as 0 or 1. "2
            // -1 0" thus means drive mode 2, operating mode left alone, no calibration.
            procedure << QStringLiteral("%1 %2 %3").arg(driveMode).arg(operatingMode).arg(calibration);
            // The completion is called before this method returns, so the assistant must cope with
            // the procedure ending inside the call that started it.
            done();
            return true;
        }
        QStringList& procedure;
    } owner{procedure};
    std::unique_ptr<TAsisInitInv> assistant;
    bool bound = false;
    bool running = false;
};

} // namespace

// Slots ending in _data supply the rows for the test of the same name, which Qt Test runs once per
// row with a scene of its own.
class tst_AsisInitInv : public QObject {
    Q_OBJECT
private slots:
    void chosenModeAndPause_data();
    void chosenModeAndPause();
    void optionsOfTheClass_data();
    void optionsOfTheClass();
    void operatingModeGatesB049_data();
    void operatingModeGatesB049();
    void tripHistoryOnly();
    void sequenceProgramOnPanelClass();
    void onlyB049Option();
    void scriptPresetStartsByItself();
    void runningDriveIsRefused();
    void warningNamesTheReadRegion();
};

// Trip history counts 1 and all parameters 2, so both give 3; the sequence program gives 4 by
// itself. The pause is made up of 2000 ms for class 29 and 2000 ms for the sequence program: 0 for
// a trip reset on class 26, 2000 for either one alone, 4000 for both.
void tst_AsisInitInv::chosenModeAndPause_data() {
    QTest::addColumn<QString>("cls");
    QTest::addColumn<bool>("trip");
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("vexo");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("pause");
    QTest::newRow("26 nothing") << "MV52" << false << false << false << 0 << 0;
    QTest::newRow("26 trip") << "MV52" << true << false << false << 1 << 0;
    QTest::newRow("26 all") << "MV52" << false << true << false << 2 << 0;
    QTest::newRow("26 all and trip") << "MV52" << true << true << false << 3 << 0;
    QTest::newRow("26 vexo") << "MV52" << false << false << true << 4 << 2000;
    QTest::newRow("29 trip") << "KT85D" << true << false << false << 1 << 2000;
    QTest::newRow("29 vexo") << "KT85D" << false << false << true << 4 << 4000;
}

void tst_AsisInitInv::chosenModeAndPause() {
    QFETCH(QString, cls);
    QFETCH(bool, trip);
    QFETCH(bool, all);
    QFETCH(bool, vexo);
    QFETCH(int, mode);
    QFETCH(int, pause);
    QTemporaryDir dir;
    TScene s(dir, cls);
    QVERIFY(s.bound);
    s.assistant->SetTripHistory(trip);
    s.assistant->SetAllParams(all);
    s.assistant->SetSequenceProgram(vexo);
    QCOMPARE(s.assistant->ChosenMode(), mode);
    QCOMPARE(s.assistant->TriggerPauseMs(mode), qint32(pause));
    // Mode 0 means that no box is checked, and with no other option chosen there is nothing to
    // start.
    QCOMPARE(s.assistant->StartEnabled(), mode != 0);
    // The sequence program forces the other two and locks them.
    QCOMPARE(s.assistant->TripHistory.Enabled, !vexo);
    QCOMPARE(s.assistant->AllParams.Enabled, !vexo);
}

void tst_AsisInitInv::optionsOfTheClass_data() {
    QTest::addColumn<QString>("cls");
    QTest::addColumn<bool>("binds");
    QTest::addColumn<bool>("sequenceProgram");
    QTest::addColumn<bool>("options");
    QTest::newRow("26: all, with options") << "MV52" << true << true << true;
    QTest::newRow("28: level 3, no sequence program") << "BEX-9" << true << false << false;
    QTest::newRow("5: not initialisable") << "KT63" << false << false << false;
}

void tst_AsisInitInv::optionsOfTheClass() {
    QFETCH(QString, cls);
    QFETCH(bool, binds);
    QFETCH(bool, sequenceProgram);
    QFETCH(bool, options);
    QTemporaryDir dir;
    TScene s(dir, cls);
    // Checked before bound, because a definition that failed to load also leaves bound false, and
    // Registration() below goes through inv.
    QVERIFY(s.inv);
    QCOMPARE(s.bound, binds);
    QCOMPARE(s.Registration() != nullptr, binds);
    if (!binds)
        return;
    QCOMPARE(s.assistant->SequenceProgram.Enabled, sequenceProgram);
    QCOMPARE(s.assistant->B049Option.Exists(), options);
    QCOMPARE(s.assistant->OperatingModeOption.Exists(), options);
    QVERIFY(!s.assistant->StartEnabled());
    if (!options)
        return;
    QCOMPARE(s.assistant->OperatingModeOption.Caption, QStringLiteral("Operating mode (b171):"));
    // The definition gives "induction" the value 0, but the list carries it as 1; "pm" and "sync"
    // keep their 2 and 3. The expected pairs pin this difference down.
    const QList<QPair<qint32, QString>> modes{{1, "induction"}, {2, "pm"}, {3, "sync"}};
    QCOMPARE(s.assistant->OperatingModeOption.Items, modes);
    QCOMPARE(s.assistant->B049Option.Caption, QStringLiteral("Drive mode:"));
    // Class 26 shows the menu texts alone.
    const QList<QPair<qint32, QString>> b049{{0, "normal"}, {1, "heavy"}, {2, "light"}};
    QCOMPARE(s.assistant->B049Option.Items, b049);
}

// With the operating-mode box checked only its first item leaves B049 open;
// unchecked, the drive's own operating mode decides.
void tst_AsisInitInv::operatingModeGatesB049_data() {
    // Here found is the value read from the drive, while selected is a position in the list: 1
    // selects "pm", whose value is 2. In the checked rows the two disagree on purpose, so they
    // show that the choice overrides what the drive holds.
    QTest::addColumn<int>("found");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("b049Enabled");
    QTest::newRow("unchecked, drive induction") << 0 << false << 0 << true;
    QTest::newRow("unchecked, drive pm") << 2 << false << 0 << false;
    QTest::newRow("checked, induction chosen") << 3 << true << 0 << true;
    QTest::newRow("checked, pm chosen") << 0 << true << 1 << false;
}

void tst_AsisInitInv::operatingModeGatesB049() {
    QFETCH(int, found);
    QFETCH(bool, checked);
    QFETCH(int, selected);
    QFETCH(bool, b049Enabled);
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("MV52"));
    qvtest::Receive(s.inv->Roles.OperatingMode, found);
    // The scene's constructor prepared the assistant before this value had been received.
    // Preparing again makes it take up the operating mode just delivered.
    QVERIFY(s.assistant->Prepare(s.inv.get()));
    QCOMPARE(s.assistant->FoundOperatingMode(), found);
    s.assistant->SetOperatingModeChecked(checked);
    s.assistant->SelectOperatingMode(selected);
    // Checked last, after the gate has been set, so the rows with a closed gate show that the box
    // does not stay checked.
    s.assistant->SetB049Checked(true);
    QCOMPARE(s.assistant->B049Option.Box.Enabled, b049Enabled);
    QCOMPARE(s.assistant->B049Allowed(), b049Enabled);
    // A disabled B049 box is unchecked.
    QCOMPARE(s.assistant->B049Option.Box.Checked, b049Enabled);
    QCOMPARE(s.assistant->B049Option.ListEnabled, b049Enabled);
}

void tst_AsisInitInv::tripHistoryOnly() {
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("MV52"));
    s.assistant->SetTripHistory(true);
    s.assistant->Start();
    s.Run();
    QCOMPARE(s.assistant->Step(), 0);
    // The owner's procedure is run even when neither option was chosen; it then gets -1 for both.
    QCOMPARE(s.procedure, QStringList{QStringLiteral("-1 -1 0")});
    // The mode has to be in b084 before b180 triggers the initialisation, so the order of the two
    // is part of the check.
    QCOMPARE(s.sent, (QStringList{QStringLiteral("W 2084=1"), QStringLiteral("W 2180=1")}));
    QCOMPARE(s.postDelays.last(), 0);
    // Clearing the trip history changes no parameters, and no re-read of them all is queued,
    // unlike after the sequence program's mode 4.
    QVERIFY(!s.inv->HasReceptOfKinds({erkReadAllAS}));
    QVERIFY(!s.Registration());
    QVERIFY(s.prompt.Texts(qvtest::EAsk::MessageBox).isEmpty());
}

void tst_AsisInitInv::sequenceProgramOnPanelClass() {
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("KT85D"));
    s.assistant->SetSequenceProgram(true);
    s.assistant->Start();
    // Up to the mode write: the progress layer and its two announced
    // display-simulation sub-layers.
    for (int i = 0; i < 20 && s.sent.isEmpty(); ++i)
        s.Turn();
    // Looked up in the middle of the run, since InitLayer is back at 0 once the procedure is over.
    const TPrgrsLayer* layer =
        s.own.services.Progress().FindLayer(s.own.services.Progress().InitLayer);
    QVERIFY(layer);
    QCOMPARE(int(layer->SubLayers.size()), 2);
    s.Run();
    // Both values go through the panel on this class, mode 4 first and then the trigger; a plain
    // binary write would have been logged as "W ...".
    QCOMPARE(s.sent, (QStringList{QStringLiteral("PANEL b084=4"), QStringLiteral("PANEL b180=1")}));
    QCOMPARE(s.postDelays.last(), 4000);
    QVERIFY(s.inv->HasReceptOfKinds({erkReadAllAS}));
    QVERIFY(!s.Registration());
    QCOMPARE(s.own.services.Progress().InitLayer, 0u);
}

void tst_AsisInitInv::onlyB049Option() {
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("MV52"));
    s.assistant->SetB049Checked(true);
    s.assistant->SelectB049(2);
    QVERIFY(s.assistant->StartEnabled());
    s.assistant->Start();
    s.Run();
    // The option reaches the drive through the owner's procedure alone. With none of the three
    // mode boxes checked neither b084 nor b180 is written, and the slot is given up all the same.
    QCOMPARE(s.procedure, QStringList{QStringLiteral("2 -1 0")});
    QVERIFY(s.sent.isEmpty());
    QVERIFY(!s.Registration());
}

void tst_AsisInitInv::scriptPresetStartsByItself() {
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("MV52"));
    // Attached before the preset, so a start requested too early, from within the call itself,
    // would be counted as well.
    QSignalSpy autoStart(s.assistant.get(), &TAsisInitInv::AutoStartRequested);
    // Mode 3 is split back into its boxes: 1 for the trip history plus 2 for all parameters, with
    // the sequence program left unchecked.
    s.assistant->PresetFromScript(3);
    QVERIFY(!s.assistant->StartVisible());
    QCOMPARE(s.assistant->Step(), 151);
    QVERIFY(s.assistant->TripHistory.Checked);
    QVERIFY(s.assistant->AllParams.Checked);
    QVERIFY(!s.assistant->SequenceProgram.Checked);
    // The automatic start is a delayed call. Running the deferred calls without counting time down
    // must not fire it; only after ScriptAutoStartMs has been counted off does the signal come,
    // once, and no real time passes.
    qvtest::RunDeferredCalls(s.own.services);
    QCOMPARE(autoStart.size(), 0);
    s.own.services.CountDownDeferredCalls(TAsisInitInv::ScriptAutoStartMs);
    qvtest::RunDeferredCalls(s.own.services);
    QCOMPARE(autoStart.size(), 1);
}

void tst_AsisInitInv::runningDriveIsRefused() {
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("MV52"));
    // The next status batch then delivers run direction 1 in place of 0, which overrides the
    // stopped state set by the constructor.
    s.running = true;
    s.assistant->SetAllParams(true);
    s.assistant->Start();
    s.Run();
    QCOMPARE(s.assistant->Step(), 0);
    // The refusal comes before anything is touched: no write, no procedure of the owner, the slot
    // released and exactly one message shown.
    QVERIFY(s.sent.isEmpty());
    QVERIFY(s.procedure.isEmpty());
    QVERIFY(!s.Registration());
    QCOMPARE(s.prompt.Texts(qvtest::EAsk::MessageBox), QStringList{GetMLText(mlInitFailDuringRun)});
}

void tst_AsisInitInv::warningNamesTheReadRegion() {
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("MV52"));
    QVERIFY(s.assistant->Warning().contains(QStringLiteral("\"EU\"")));
    // The assistant is not prepared again, so the warning has to follow the region parameter's
    // current value and not one remembered from Prepare.
    qvtest::Receive(s.inv->RegionParam, eirUS);
    QCOMPARE(s.assistant->Warning(), FormatMLText(mlAsisInitRegionWarn, {InvRegionName(eirUS)}));
}

// The test class is declared in this source and not in a header, so its moc output is included
// below; without it the class would have no meta-object and the program would not link.
QTEST_MAIN(tst_AsisInitInv)
#include "tst_AsisInitInv.moc"
