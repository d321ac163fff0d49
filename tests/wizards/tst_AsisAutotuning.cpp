// The auto-tuning assistant against a scripted drive: the requests of its
// turns, the drive's answers set on the slot's registration, the control-bar
// buttons it presses and the pages it shows, for class 26 (Modbus) and
// class 29 (LED operator panel). Runs end with success or error; A002 is left
// alone when it already gives the tool the run command and changed for the
// run otherwise; the drive's refusals while the result waits for STOP/RESET,
// an old result on the display, no on-line within 5 s, a failed H001 write,
// and closing in the middle of a run with and without a drive that takes
// A002 back.

#include "comm/InvCommDriver.h"
#include "comm/ModbusRtu.h"
#include "comm/KPLPMaster.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/OnLineMode.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ReceptKind.h"
#include "inverter/AltCommmngrData.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"
#include "wizards/AsisAutotuning.h"

#include "support/DriveStandIn.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int AddrA002 = 0x2021;
constexpr int AddrH001 = 0x2080;
const QString DisplayOk = QStringLiteral("____AutotuningOK____");
const QString DisplayError = QStringLiteral("____AutotuningError____");

// Result parameters and H002 beside the test definition's parameters.
QStringList ExtraParams() {
    QStringList lines;
    int address = 0x2100;
    for (const char* ident : {"H002", "H020", "H021", "H022", "H023", "H024", "H030", "H031",
                              "H032", "H033", "H034"}) {
        lines << QString() << QStringLiteral("[parameter]")
              << QStringLiteral("identifier=") + QLatin1String(ident)
              << QStringLiteral("name=en \"") + QLatin1String(ident) + QStringLiteral(" test\"")
              << QStringLiteral("address=$%1").arg(address++, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("rangelow=0")
              << QStringLiteral("rangehigh=1000");
        if (QLatin1String(ident) == QLatin1String("H002"))
            lines << QStringLiteral("displaykind=Menu")
                  << QStringLiteral("valuestrings=0:\"standard\",1:\"tuned\",2:\"tuned online\"");
    }
    return lines;
}

// The drive as the test scripts it.
struct TDrive {
    qint32 A002 = 0;
    qint32 H001 = 0;
    // A002 writes refused with exception 34 once the tuning ran.
    int Refusals = 0;
    // Reads of A002 after the run that bring no value.
    int InvalidReads = 0;
    qint32 Progress = 0;
    bool Ran = false;
    // Class 29: STOPs needed before an old result leaves the display, the
    // readings the tuning shows before its result, its result, and whether
    // STOP takes the result away.
    int OldResultStops = 0;
    int TuningReadings = 3;
    QString Result = DisplayOk;
    bool StopAcknowledges = true;
    bool ResultShown = false;
    int ReadingsSinceRun = 0;
};

class TUsbRecorder : public TUsbRequestSender {
public:
    QStringList* Sent = nullptr;
    void UsbSend(TInvCommDriver& d, const TModbusRequest& r) override {
        if (r.Function == TModbusRtu::FnWriteRegister) {
            // The value is the word before the frame's CRC.
            const qsizetype n = r.Frame.size();
            const qint32 value = (quint8(r.Frame.at(n - 4)) << 8) | quint8(r.Frame.at(n - 3));
            *Sent << QStringLiteral("W %1=%2").arg(r.Address, 4, 16).arg(value);
        } else {
            *Sent << QStringLiteral("R %1").arg(r.Address, 4, 16);
        }
        d.SetCycleState(eccStarted, 100, QStringLiteral("Started"));
    }
};

class TSerialRecorder : public TSerialCommandSender {
public:
    QStringList* Sent = nullptr;
    void Cmd01WriteBin(TInvCommDriver& d, int address, const QByteArray& bytes) override {
        qint32 value = 0;
        for (char b : bytes)
            value = (value << 8) | quint8(b);
        Record(d, QStringLiteral("W %1=%2").arg(address, 4, 16).arg(value));
    }
    void Cmd05ReadBin(TInvCommDriver& d, int address, int) override {
        Record(d, QStringLiteral("R %1").arg(address, 4, 16));
    }
    void Cmd09SendKey(TInvCommDriver& d, quint16) override { Record(d, "09"); }
    void Cmd23SendKey(TInvCommDriver& d, quint16) override { Record(d, "23"); }
    void Cmd0FStrEE(TInvCommDriver& d) override { Record(d, "0F"); }
    void Cmd0AReadDisp(TInvCommDriver& d) override { Record(d, "0A"); }
    void Cmd33SendKey(TInvCommDriver& d, quint16 key) override {
        Record(d, key == TAsisAutotuning::KeyRun    ? QStringLiteral("KEY RUN")
                  : key == TAsisAutotuning::KeyStop ? QStringLiteral("KEY STOP")
                                                    : QStringLiteral("KEY ?"));
    }
    void Cmd34ReadLCDTagged(TInvCommDriver& d) override {
        if (d.LedPanelTag == 1) {
            // The set-value walk of a parameter written by key simulation:
            // recorded as its outcome, the walk itself is the master's.
            TKPLPMaster& m = d.KplpMaster();
            Record(d, QStringLiteral("PANEL %1=%2").arg(m.TargetIdent()).arg(m.TargetValue()));
            m.Stop();
            return;
        }
        Record(d, "LCD");
    }

private:
    void Record(TInvCommDriver& d, const QString& text) {
        *Sent << text;
        d.SetCycleState(eccStarted, 100, QStringLiteral("Started"));
    }
};

// One inverter of class 26 or 29 on a driver whose requests are answered
// by the scripted drive, the assistant bound to it, the control bar's
// buttons recorded.
struct TScene {
    TScene(const QTemporaryDir& dir, const QString& cls)
        : env(std::make_shared<TCommDriverEnv>(own.services)) {
        program.projectOpen = true;
        prompt.Always(qvtest::EAsk::MessageBox, IDOK);
        prompt.Always(qvtest::EAsk::MsgDefault, 0);
        QObject::connect(&own.services, &TMainServices::statusLine, &recorder,
                         [this](const QString& t) { status << t; });
        usb.Sent = &sent;
        serial.Sent = &sent;
        env->Usb = &usb;
        env->Serial = &serial;
        env->Clock = &clock;
        inv = qvtest::LoadTestInverter(dir, cls, program, clock, ExtraParams(), {});
        if (!inv)
            return;
        driver = std::make_unique<TInvCommDriver>(cls == QLatin1String("MV52") ? ecdkUsb : ecdkSerial,
                                                  cls == QLatin1String("MV52") ? 0 : 1, env);
        driver->SetCurrentInverter(inv.get());
        inv->BoundCommDriver = driver.get();
        assistant = std::make_unique<TAsisAutotuning>(own.services, &program,
                                                      TAsisAutotuning::TContext{&presser});
        bound = assistant->Bind(inv.get());
        QObject::connect(assistant.get(), &TAsisAutotuning::CloseRequested,
                         [this] { ++closeRequests; });
        Stopped(true);
    }
    ~TScene() {
        assistant.reset();
        if (inv)
            inv->BoundCommDriver = nullptr;
        QObject::disconnect(&own.services, nullptr, &recorder, nullptr);
    }

    bool Class26() const { return inv->InvClass() == eicMV52; }
    TAltCommmngrData* Registration() const { return inv->AltClients().FindAltCommData(eacAsisAutotuning); }

    // The drive's run state as its status shows it.
    void Stopped(bool stopped) {
        if (TInvParam* d003 = inv->Roles.RunDirection)
            qvtest::Receive(d003, stopped ? 0 : 1);
    }

    void Press(TInverter*, int command) {
        const char* names[] = {"Direct", "OnLine", "OffLine", "Read", "Write",
                               "Store", "RunFw", "RunRev", "Stop"};
        bar << QString::fromLatin1(names[command]);
        if (command == ecbOnLine && onLineAnswers)
            inv->SetOnLineMode(eolmOnLine, eolmOnLine);
        if (command == ecbOffLine)
            inv->SetOnLineMode(eolmOffLine, eolmOffLine);
        if (command == ecbRunFw) {
            drive.Ran = true;
            Stopped(false);
        }
        if (command == ecbStop && stopAnswers)
            stopPending = true;
    }

    // One turn of slot 5 with the drive's answer to what it sent.
    void Turn() {
        clock.Advance(15);
        if (stopPending) {
            stopPending = false;
            Stopped(true);
        }
        TAltCommmngrData* reg = Registration();
        if (!reg)
            return;
        driver->AltClient = reg;
        const qsizetype before = sent.size();
        inv->Comm().AltCommDone(reg);
        if (sent.size() > before)
            Answer(sent.last(), *reg);
        driver->AltClient = nullptr;
        driver->SetCycleState(eccFinishedOK, 0, QStringLiteral("OK"));
        qvtest::RunDeferredCalls(own.services);
    }
    // Turns until the assistant is idle again (or `max` turns).
    void Run(int max = 2000) {
        for (int i = 0; i < max && (assistant->Step() != 0 || i == 0); ++i)
            Turn();
    }
    // Turns until the step is reached.
    bool RunTo(int step, int max = 500) {
        for (int i = 0; i < max; ++i) {
            if (assistant->Step() == step)
                return true;
            Turn();
        }
        return assistant->Step() == step;
    }

    void Answer(const QString& request, TAltCommmngrData& reg) {
        if (request == QStringLiteral("R %1").arg(AddrA002, 4, 16)) {
            reg.ValueValid = !(drive.Ran && drive.InvalidReads > 0 && drive.InvalidReads--);
            reg.CapturedValue = reg.ValueValid ? drive.A002 : 0;
        } else if (request.startsWith(QStringLiteral("W %1=").arg(AddrA002, 4, 16))) {
            const bool refuse = drive.Ran && !drive.ResultShown && Class26() && drive.Refusals > 0;
            if (refuse) {
                --drive.Refusals;
                reg.ExceptionReceived = true;
                reg.ExceptionCode = 34;
            } else {
                drive.A002 = request.section(QLatin1Char('='), 1).toInt();
            }
        } else if (request.startsWith(QStringLiteral("W %1=").arg(AddrH001, 4, 16))
                   || request.startsWith(QStringLiteral("PANEL H001="))) {
            drive.H001 = request.section(QLatin1Char('='), 1).toInt();
        } else if (request == QStringLiteral("R    7")) {
            reg.ValueValid = true;
            reg.CapturedValue = ++drive.Progress;
        } else if (request == QStringLiteral("KEY RUN")) {
            drive.Ran = true;
            Stopped(false);
            drive.ReadingsSinceRun = 0;
        } else if (request == QStringLiteral("KEY STOP")) {
            if (drive.OldResultStops > 0)
                --drive.OldResultStops;
            else if (drive.Ran && drive.StopAcknowledges)
                drive.ResultShown = true;
        } else if (request == QStringLiteral("LCD")) {
            QString text = QStringLiteral("0.00");
            if (drive.OldResultStops > 0)
                text = DisplayOk;
            else if (drive.Ran && !drive.ResultShown)
                text = ++drive.ReadingsSinceRun > drive.TuningReadings ? drive.Result
                                                                       : QStringLiteral("tUnE");
            driver->LedPanel.Text = text;
            driver->LedPanel.Hex = text == DisplayOk ? QStringLiteral("000808085C") : QString();
            ++driver->LedPanelReadings;
        }
    }

    // The requests of one kind, in order.
    QStringList Sent(const QString& prefix) const {
        QStringList out;
        for (const QString& s : sent)
            if (s.startsWith(prefix))
                out << s;
        return out;
    }

    qvtest::TOwnServices own;
    qvtest::TScriptedPrompt prompt{own.services};
    TTestClock clock{100000};
    QStringList sent, bar, status;
    QObject recorder; // records the status line until the scene lets go
    TUsbRecorder usb;
    TSerialRecorder serial;
    std::shared_ptr<TCommDriverEnv> env;
    qvtest::TTestInverterContext program{own.services}; // a project is open
    std::unique_ptr<qvtest::TStandInInverter> inv;
    std::unique_ptr<TInvCommDriver> driver;
    // The assistant's owner presses the scene's control bar (Press).
    struct TPresser final : TAsisAutotuningOwner {
        explicit TPresser(TScene& owner) : scene(owner) {}
        void PressBar(TInverter* i, int command) override { scene.Press(i, command); }
        TScene& scene;
    } presser{*this};
    std::unique_ptr<TAsisAutotuning> assistant;
    TDrive drive;
    bool bound = false;
    bool onLineAnswers = true;
    bool stopAnswers = true;
    bool stopPending = false;
    int closeRequests = 0;
};

QString A002Write(int value) { return QStringLiteral("W %1=%2").arg(AddrA002, 4, 16).arg(value); }

} // namespace

class tst_AsisAutotuning : public QObject {
    Q_OBJECT
private slots:
    void bindsOnlyItsClasses_data();
    void bindsOnlyItsClasses();
    void class26Run_data();
    void class26Run();
    void class29Run_data();
    void class29Run();
    void noOnLineWithinFiveSeconds();
    void failedH001WriteClosesWithTheHint();
    void oldResultNotAcknowledgedGivesUp();
    void resultNotAcknowledgedGivesUp();
    void closingMidRunRestoresA002_data();
    void closingMidRunRestoresA002();
    void closingOffLineSaysA002StaysChanged();
    void closeRules_data();
    void closeRules();
};

void tst_AsisAutotuning::bindsOnlyItsClasses_data() {
    QTest::addColumn<QString>("cls");
    QTest::addColumn<bool>("binds");
    QTest::newRow("class 26") << "MV52" << true;
    QTest::newRow("class 29") << "KT85D" << true;
    QTest::newRow("class 5") << "KT63" << false;
}

void tst_AsisAutotuning::bindsOnlyItsClasses() {
    QFETCH(QString, cls);
    QFETCH(bool, binds);
    QTemporaryDir dir;
    TScene s(dir, cls);
    QVERIFY(s.inv);
    QCOMPARE(s.bound, binds);
    QCOMPARE(s.Registration() != nullptr, binds);
}

// Class 26 from Start to the result page: the A002 handling, the H001
// write, the progress polls, the restore with the drive's refusals, and the
// measured constants read in a kind-23 batch after a success.
void tst_AsisAutotuning::class26Run_data() {
    QTest::addColumn<int>("a002");
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("refusals");
    QTest::addColumn<int>("invalidReads");
    QTest::addColumn<int>("observation");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("a002Writes");
    QTest::addColumn<bool>("stopOnClose");

    const QStringList remote{A002Write(3)};
    QTest::newRow("A002 remote, success") << 3 << 1 << 0 << 0 << TAsisAutotuning::ObservedSuccess
                                          << 1 << remote << true;
    QTest::newRow("A002 remote, error, with rotation")
        << 3 << 2 << 0 << 0 << TAsisAutotuning::ObservedError << 2 << remote << true;
    QTest::newRow("A002 terminal, refused three times")
        << 1 << 1 << 3 << 0 << TAsisAutotuning::ObservedSuccess << 1
        << QStringList{A002Write(3), A002Write(1), A002Write(1), A002Write(1), A002Write(1)}
        << false;
    // The saved value 0 is what an invalid read would give: only a valid
    // read counts as restored, so the write goes again.
    QTest::newRow("A002 0, invalid read after the restore")
        << 0 << 1 << 0 << 1 << TAsisAutotuning::ObservedSuccess << 1
        << QStringList{A002Write(3), A002Write(0), A002Write(0)} << false;
}

void tst_AsisAutotuning::class26Run() {
    QFETCH(int, a002);
    QFETCH(int, method);
    QFETCH(int, refusals);
    QFETCH(int, invalidReads);
    QFETCH(int, observation);
    QFETCH(int, result);
    QFETCH(QStringList, a002Writes);
    QFETCH(bool, stopOnClose);
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("MV52"));
    QVERIFY(s.bound);
    s.drive.A002 = a002;
    s.drive.Refusals = refusals;
    s.drive.InvalidReads = invalidReads;
    s.assistant->SetMethod(method);

    s.assistant->Start();
    QCOMPARE(s.bar, QStringList{QStringLiteral("OnLine")});
    QVERIFY(s.status.contains(QStringLiteral("Autotuning startet")));
    QVERIFY(s.RunTo(45));
    QCOMPARE(s.assistant->Panel(), TAsisAutotuning::EPanel::Progress);
    QVERIFY(s.assistant->ObservationVisible());
    QCOMPARE(s.drive.H001, method);
    QCOMPARE(s.bar.last(), QStringLiteral("RunFw"));
    QCOMPARE(s.assistant->A002Changed(), a002 != 3);
    QCOMPARE(s.status.contains(FormatMLText(mlAsisATTempA002, {3})), a002 != 3);
    // The progress register is polled and its value shown in the title.
    for (int i = 0; i < 4; ++i)
        s.Turn();
    QVERIFY(s.Sent(QStringLiteral("R    7")).size() >= 3);
    QVERIFY(s.assistant->ProgressTitle().endsWith(
        QStringLiteral(" (%1)").arg(s.drive.Progress - 1)));

    s.assistant->Observe(observation);
    s.Run();
    QCOMPARE(s.assistant->Step(), 0);
    QCOMPARE(s.assistant->Panel(), TAsisAutotuning::EPanel::Result);
    QCOMPARE(s.assistant->Result(), result);
    QCOMPARE(s.Sent(QStringLiteral("W 2021=")), a002Writes);
    QCOMPARE(s.drive.A002, a002);
    QVERIFY(!s.assistant->A002Changed());
    QCOMPARE(s.assistant->StopOnClose(), stopOnClose);
    QCOMPARE(s.assistant->CancelCloseText(), GetMLText(mlDefDone));
    if (result == 1) {
        QVERIFY(s.assistant->ResultText().startsWith(GetMLText(mlAsisATSucces)));
        QCOMPARE(s.assistant->H002Hint(),
                 GetMLText(mlAsisATHintH002) + QStringLiteral("\"2-tuned online\"!"));
        QCOMPARE(s.assistant->ResultParams().size(), 10);
        QVERIFY(s.inv->HasReceptOfKinds({erkAsisATResult}));
    } else {
        QVERIFY(s.assistant->ResultText().startsWith(GetMLText(mlAsisATError)));
        QVERIFY(s.assistant->H002Hint().isEmpty());
        QVERIFY(s.assistant->ResultParams().isEmpty());
        QVERIFY(!s.inv->HasReceptOfKinds({erkAsisATResult}));
    }
    QVERIFY(s.prompt.Texts(qvtest::EAsk::MessageBox).isEmpty());
}

// Class 29 from Start to the result page: an old result acknowledged with
// STOP, H001 written by key simulation, RUN, the result decoded from the
// display, STOP until the display changes, then A002 back.
void tst_AsisAutotuning::class29Run_data() {
    QTest::addColumn<int>("a002");
    QTest::addColumn<int>("oldResultStops");
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("a002Writes");

    QTest::newRow("A002 remote, success") << 2 << 0 << DisplayOk << 1 << QStringList{A002Write(2)};
    QTest::newRow("A002 remote, error") << 2 << 0 << DisplayError << 2 << QStringList{A002Write(2)};
    QTest::newRow("old result on the display")
        << 2 << 2 << DisplayOk << 1 << QStringList{A002Write(2)};
    QTest::newRow("A002 terminal") << 1 << 0 << DisplayOk << 1
                                   << QStringList{A002Write(2), A002Write(1)};
}

void tst_AsisAutotuning::class29Run() {
    QFETCH(int, a002);
    QFETCH(int, oldResultStops);
    QFETCH(QString, display);
    QFETCH(int, result);
    QFETCH(QStringList, a002Writes);
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("KT85D"));
    QVERIFY(s.bound);
    s.drive.A002 = a002;
    s.drive.OldResultStops = oldResultStops;
    s.drive.Result = display;

    s.assistant->Start();
    QVERIFY(s.RunTo(16));
    QCOMPARE(s.assistant->Panel(), TAsisAutotuning::EPanel::Preparation);
    QVERIFY(s.RunTo(45));
    QCOMPARE(s.assistant->Panel(), TAsisAutotuning::EPanel::Progress);
    QVERIFY(!s.assistant->ObservationVisible());
    s.Run();
    QCOMPARE(s.assistant->Step(), 0);
    QCOMPARE(s.assistant->Panel(), TAsisAutotuning::EPanel::Result);
    QCOMPARE(s.assistant->Result(), result);
    QCOMPARE(s.drive.H001, 1);
    QCOMPARE(s.Sent(QStringLiteral("PANEL")), QStringList{QStringLiteral("PANEL H001=1")});
    QCOMPARE(s.Sent(QStringLiteral("KEY RUN")).size(), 1);
    // STOP before the run for each old result, one after it.
    QCOMPARE(s.Sent(QStringLiteral("KEY STOP")).size(), oldResultStops + 1);
    const qsizetype run = s.sent.indexOf(QStringLiteral("KEY RUN"));
    QVERIFY(s.sent.indexOf(QStringLiteral("PANEL H001=1")) < run);
    QVERIFY(s.sent.lastIndexOf(QStringLiteral("KEY STOP")) > run);
    QCOMPARE(s.Sent(QStringLiteral("W 2021=")), a002Writes);
    QCOMPARE(s.drive.A002, a002);
    QCOMPARE(s.assistant->H002Hint().isEmpty(), result != 1);
    if (result == 1)
        QVERIFY(s.assistant->H002Hint().endsWith(QStringLiteral("\"1-tuned\"!")));
    QVERIFY(s.prompt.Texts(qvtest::EAsk::MessageBox).isEmpty());
}

void tst_AsisAutotuning::noOnLineWithinFiveSeconds() {
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("MV52"));
    s.onLineAnswers = false;
    s.assistant->Start();
    int turns = 0;
    while (s.assistant->Step() == 10 && turns++ < 1000)
        s.Turn();
    QCOMPARE(s.assistant->Step(), 0);
    QVERIFY(s.sent.isEmpty());
    QCOMPARE(s.assistant->Panel(), TAsisAutotuning::EPanel::Method);
    // Silently: nothing beyond the start on the status line.
    QCOMPARE(s.status, QStringList{QStringLiteral("Autotuning startet")});
    QVERIFY(s.prompt.Texts(qvtest::EAsk::MessageBox).isEmpty());
}

void tst_AsisAutotuning::failedH001WriteClosesWithTheHint() {
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("MV52"));
    s.drive.A002 = 3;
    s.assistant->Start();
    QVERIFY(s.RunTo(30));
    bool allow = true;
    s.assistant->AltCommFailed(allow);
    QVERIFY(!allow);
    QCOMPARE(s.closeRequests, 1);
    QCOMPARE(s.assistant->Step(), 0);
    qvtest::RunDeferredCalls(s.own.services);
    QCOMPARE(s.prompt.Texts(qvtest::EAsk::MessageBox),
             QStringList{GetMLText(mlAsisATCommErr) + QLatin1Char(' ')
                         + GetMLText(mlAsisATCommErrH001)});
    // Any other step: the standard reaction runs and the window closes.
    s.assistant->Start();
    QVERIFY(s.RunTo(24));
    allow = true;
    s.assistant->AltCommFailed(allow);
    QVERIFY(allow);
    QCOMPARE(s.closeRequests, 2);
    QVERIFY(s.status.contains(QStringLiteral("Autotuning - Kommunikations Fehler (A24)")));
}

void tst_AsisAutotuning::oldResultNotAcknowledgedGivesUp() {
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("KT85D"));
    s.drive.OldResultStops = 1000;
    s.assistant->Start();
    s.Run();
    QCOMPARE(s.assistant->Step(), 0);
    QCOMPARE(s.Sent(QStringLiteral("KEY STOP")).size(), TAsisAutotuning::MaxStopTries);
    QCOMPARE(s.closeRequests, 1);
    QVERIFY(s.Sent(QStringLiteral("W ")).isEmpty());
    QCOMPARE(s.prompt.Texts(qvtest::EAsk::MessageBox),
             QStringList{QStringLiteral("Letztes Autotuning Ergebnis auf dem FU Display könnte nicht bestätigt werden "
                                         "mit STOP/RESET! (000808085C)")});
}

// A drive whose result stays on the display after STOP: STOP goes again at
// most ten times, then the run ends with a box and A002 is not written.
void tst_AsisAutotuning::resultNotAcknowledgedGivesUp() {
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("KT85D"));
    s.drive.A002 = 2;
    s.drive.StopAcknowledges = false;
    s.assistant->Start();
    s.Run();
    QCOMPARE(s.assistant->Step(), 0);
    QCOMPARE(s.assistant->Panel(), TAsisAutotuning::EPanel::WaitingStopReset);
    QCOMPARE(s.Sent(QStringLiteral("KEY STOP")).size(), TAsisAutotuning::MaxStopTries + 1);
    QVERIFY(s.Sent(QStringLiteral("W 2021=")).isEmpty());
    QCOMPARE(s.prompt.Texts(qvtest::EAsk::MessageBox),
             QStringList{GetMLText(mlAsisATCommErr) + QStringLiteral("(A66)")});
}

// Closing while the run holds the tool's A002: STOP first, the write only
// once the drive reads stopped, the slot given up after a valid read shows
// the saved value; a drive that keeps refusing is given up after 200 tries
// with a box.
void tst_AsisAutotuning::closingMidRunRestoresA002_data() {
    QTest::addColumn<QString>("cls");
    QTest::addColumn<int>("refusals");
    QTest::addColumn<bool>("restored");
    QTest::newRow("class 26") << "MV52" << 2 << true;
    QTest::newRow("class 26, refuses for ever") << "MV52" << 100000 << false;
    QTest::newRow("class 29") << "KT85D" << 0 << true;
}

void tst_AsisAutotuning::closingMidRunRestoresA002() {
    QFETCH(QString, cls);
    QFETCH(int, refusals);
    QFETCH(bool, restored);
    QTemporaryDir dir;
    TScene s(dir, cls);
    s.drive.A002 = 1;
    s.drive.Refusals = refusals;
    s.assistant->Start();
    QVERIFY(s.RunTo(45));
    QVERIFY(s.assistant->A002Changed());
    QCOMPARE(s.drive.A002, s.Class26() ? 3 : 2);
    const qsizetype writesBefore = s.Sent(QStringLiteral("W 2021=")).size();

    s.stopAnswers = false;
    QSignalSpy finished(s.assistant.get(), &TAsisAutotuning::ClosingFinished);
    s.assistant->Close();
    QVERIFY(s.assistant->Closing());
    QCOMPARE(s.bar.last(), QStringLiteral("Stop"));
    QVERIFY(s.status.contains(GetMLText(mlAsisATInterr) + QStringLiteral(" (45)")));
    // Nothing is written while the drive still runs.
    for (int i = 0; i < 20; ++i)
        s.Turn();
    QCOMPARE(s.Sent(QStringLiteral("W 2021=")).size(), writesBefore);
    QVERIFY(s.Registration());
    s.Stopped(true);
    s.Run(1000);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!s.assistant->Closing());
    QCOMPARE(s.drive.A002, restored ? 1 : (s.Class26() ? 3 : 2));
    QCOMPARE(s.assistant->A002Changed(), !restored);
    const qsizetype writes = s.Sent(QStringLiteral("W 2021=")).size() - writesBefore;
    if (restored) {
        QCOMPARE(writes, qsizetype(refusals + 1));
        QVERIFY(s.prompt.Texts(qvtest::EAsk::MessageBox).isEmpty());
    } else {
        QCOMPARE(writes, qsizetype(TAsisAutotuning::MaxRestoreTries));
        QCOMPARE(s.prompt.Texts(qvtest::EAsk::MessageBox),
                 QStringList{FormatMLText(mlAsisATA002GiveUp, {1, TAsisAutotuning::MaxRestoreTries})});
    }
    // The inverter was off-line before Start: it goes off-line again, and
    // the slot is free.
    QCOMPARE(s.bar.last(), QStringLiteral("OffLine"));
    QVERIFY(!s.Registration());
}

// The inverter went off-line while A002 held the tool's value: nothing can
// be written, and the user is told.
void tst_AsisAutotuning::closingOffLineSaysA002StaysChanged() {
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("MV52"));
    s.drive.A002 = 1;
    s.assistant->Start();
    QVERIFY(s.RunTo(45));
    s.inv->SetOnLineMode(eolmOffLine, eolmOffLine);
    s.assistant->Close();
    QVERIFY(!s.assistant->Closing());
    qvtest::RunDeferredCalls(s.own.services);
    QVERIFY(!s.Registration());
    QCOMPARE(s.drive.A002, 3);
    QCOMPARE(s.prompt.Texts(qvtest::EAsk::MessageBox),
             QStringList{QStringLiteral("Autotuning - A002 could not be set back to 1 after 0 attempts, please set it on the inverter")});
}

// The close rules without a pending restore: Stop/Reset after a run when
// A002 was the tool's already; Off-line at once, or once the drive reads
// stopped, when the inverter was not on-line before Start. Closed before the
// run command went out nothing is stopped, and without Start the mode is
// left as it is.
void tst_AsisAutotuning::closeRules_data() {
    QTest::addColumn<bool>("onLineBefore");
    QTest::addColumn<bool>("start");
    QTest::addColumn<int>("closeAt"); // the step Close comes at; 0: after the result
    QTest::addColumn<int>("a002");
    QTest::addColumn<QStringList>("bar");
    QTest::addColumn<QStringList>("barAfterStop");

    QTest::newRow("not started, on-line") << true << false << 0 << 3 << QStringList()
                                          << QStringList();
    QTest::newRow("not started, off-line") << false << false << 0 << 3 << QStringList()
                                           << QStringList();
    QTest::newRow("closed before the run, was off-line")
        << false << true << 24 << 3 << QStringList{"OnLine", "OffLine"}
        << QStringList{"OnLine", "OffLine"};
    QTest::newRow("closed before the run, was on-line")
        << true << true << 24 << 3 << QStringList() << QStringList();
    QTest::newRow("after a run, A002 remote, was off-line")
        << false << true << 0 << 3 << QStringList{"OnLine", "RunFw", "Stop"}
        << QStringList{"OnLine", "RunFw", "Stop", "OffLine"};
    QTest::newRow("after a run, A002 remote, was on-line")
        << true << true << 0 << 3 << QStringList{"RunFw", "Stop"} << QStringList{"RunFw", "Stop"};
    QTest::newRow("after a run, A002 changed and restored, was on-line")
        << true << true << 0 << 1 << QStringList{"RunFw"} << QStringList{"RunFw"};
}

void tst_AsisAutotuning::closeRules() {
    QFETCH(bool, onLineBefore);
    QFETCH(bool, start);
    QFETCH(int, closeAt);
    QFETCH(int, a002);
    QFETCH(QStringList, bar);
    QFETCH(QStringList, barAfterStop);
    QTemporaryDir dir;
    TScene s(dir, QStringLiteral("MV52"));
    s.drive.A002 = a002;
    const int mode = onLineBefore ? eolmOnLine : eolmOffLine;
    s.inv->SetOnLineMode(quint8(mode), quint8(mode));
    if (start) {
        s.assistant->Start();
        QVERIFY(s.RunTo(closeAt ? closeAt : 45));
        if (!closeAt) {
            s.assistant->Observe(TAsisAutotuning::ObservedSuccess);
            s.Run();
            QCOMPARE(s.assistant->Panel(), TAsisAutotuning::EPanel::Result);
        }
    }
    s.assistant->Close();
    QVERIFY(!s.assistant->Closing());
    QCOMPARE(s.bar, bar);
    qvtest::RunDeferredCalls(s.own.services);
    QVERIFY(!s.Registration());
    // The stop the close pressed is verified: the off-line waited for it.
    s.Stopped(true);
    QTRY_COMPARE(s.bar, barAfterStop);
    // The mode is the one found before.
    QCOMPARE(int(s.inv->ReqOnLineMode()), mode);
}

QTEST_MAIN(tst_AsisAutotuning)
#include "tst_AsisAutotuning.moc"
