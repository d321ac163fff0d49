// The LED-panel master's state machine against scripted panel readings: how
// it leaves a blinking display, how it sets a digit, its bound on steps and
// the time-out retry.

#include "comm/InvCommDriver.h"
#include "comm/KPLPMaster.h"
#include "comm/LedPanel.h"
#include "common/MainServices.h"
#include "common/ProgressLayers.h"

#include "support/CommTestInverter.h"
#include "support/ScriptedPrompt.h"

#include <QtTest>

#include <memory>

namespace {

// Records the panel commands ("34" reads, "33 <keys>" presses).
class TPanelSender : public TSerialCommandSender {
public:
    QStringList Sent;
    void Cmd01WriteBin(TInvCommDriver&, int, const QByteArray&) override {}
    void Cmd05ReadBin(TInvCommDriver&, int, int) override {}
    void Cmd09SendKey(TInvCommDriver& d, quint16 key) override { Record(d, "09 " + KeyCodeNames(key)); }
    void Cmd23SendKey(TInvCommDriver& d, quint16 key) override { Record(d, "23 " + KeyCodeNames(key)); }
    void Cmd0FStrEE(TInvCommDriver&) override {}
    void Cmd0AReadDisp(TInvCommDriver& d) override { Record(d, QStringLiteral("0A")); }
    void Cmd33SendKey(TInvCommDriver& d, quint16 key) override {
        Record(d, QStringLiteral("33 ") + KeyCodeNames(key).trimmed());
    }
    void Cmd34ReadLCDTagged(TInvCommDriver& d) override { Record(d, QStringLiteral("34")); }

private:
    void Record(TInvCommDriver& d, const QString& text) {
        Sent << text;
        d.SetCycleState(eccStarted, 800, QStringLiteral("Started"));
    }
};

class TPanelInverter : public TCommTestInverter {
public:
    Enum_InvClass CommClass() const override { return eicKT85D; }
    void CommFailed(quint8 detail, qint32, qint32) override { Failures << detail; }
    void CommWritesFailed(const QList<TInvParam*>&) override {}
    QList<int> Failures;
};

// Four digits as the panel sends them: " " blank, "~" a pattern of no
// character, else the character.
QByteArray Reading(const char* text) {
    QByteArray r(7, '\0');
    for (int i = 0; i < 4; ++i)
        r[1 + i] = char(text[i] == '~' ? 0x49 : LedSegmentPattern(QLatin1Char(text[i])));
    return r;
}

struct TRig {
    TMainServices services;
    TRig() : env(std::make_shared<TCommDriverEnv>(services)) {
        env->Clock = &clock;
        env->Serial = &sender;
        driver = std::make_unique<TInvCommDriver>(ecdkSerial, 1, env);
        driver->SetCurrentInverter(&inverter);
        inverter.Add(QStringLiteral("b084"), 0x1200, 1);
        driver->AltClient = &client;
    }
    // The panel answers the last command: a reading for 34h, nothing for a key.
    void Answer(const char* display, qint64 afterMs = 100) {
        clock.Advance(afterMs);
        driver->ProcessSerialReply(driver->SerialCommand == 0x34 ? Reading(display) : QByteArray());
    }
    // The commands sent since the last call.
    QStringList Take() {
        QStringList s = sender.Sent;
        sender.Sent.clear();
        return s;
    }

    TTestClock clock{1000};
    TPanelSender sender;
    std::shared_ptr<TCommDriverEnv> env;
    TPanelInverter inverter;
    struct TClient : TAltCommClient {
        int Slot() const override { return 5; }
        void AltCommReceived(const QByteArray&) override { ++Replies; }
        int Replies = 0;
    } client;
    std::unique_ptr<TInvCommDriver> driver;
};

} // namespace

class TestKPLPMaster : public QObject {
    Q_OBJECT
private slots:
    void digitPresses_data();
    void digitPresses();
    void blinkingDisplayIsLeftFirst_data();
    void blinkingDisplayIsLeftFirst();
    void walksToTheParameterAndSetsIt();
    void givesUpAboveTheStepLimit();
    void timeoutRetriesOnlyTheFirstReading();
    void runKeyIsNeverSent();
    void progressOnlyWithoutTheAssistant_data();
    void progressOnlyWithoutTheAssistant();
};

void TestKPLPMaster::digitPresses_data() {
    QTest::addColumn<int>("now");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("presses");
    QTest::addColumn<bool>("down");
    QTest::newRow("0 to 9: one down") << 0 << 9 << 1 << true;
    QTest::newRow("9 to 0: one up") << 9 << 0 << 1 << false;
    QTest::newRow("2 to 7: a tie goes up") << 2 << 7 << 5 << false;
    QTest::newRow("7 to 2: a tie goes up") << 7 << 2 << 5 << false;
    QTest::newRow("5 to 3: two down") << 5 << 3 << 2 << true;
    QTest::newRow("equal") << 4 << 4 << 0 << false;
}

void TestKPLPMaster::digitPresses() {
    QFETCH(int, now);
    QFETCH(int, wanted);
    QFETCH(int, presses);
    QFETCH(bool, down);
    bool isDown = false;
    QCOMPARE(TKPLPMaster::DigitPresses(now, wanted, isDown), presses);
    QCOMPARE(isDown, down);
}

void TestKPLPMaster::blinkingDisplayIsLeftFirst_data() {
    QTest::addColumn<QString>("second"); // the reading after the evaluation started
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<QString>("sent");
    QTest::newRow("one digit blinks") << "A01 " << 300 << "33 Express UP DOWN";
    QTest::newRow("all digits blink") << "    " << 300 << "33 FUN";
    QTest::newRow("a lonely digit appears") << "A   " << 300 << "33 FUN";
    QTest::newRow("steady for two seconds") << "A012" << 2100 << "34";
}

void TestKPLPMaster::blinkingDisplayIsLeftFirst() {
    QFETCH(QString, second);
    QFETCH(int, afterMs);
    QFETCH(QString, sent);
    TRig rig;
    TKPLPMaster& m = rig.driver->KplpMaster();
    // A lonely digit has one lit digit before it disappears.
    const QByteArray first = second == QLatin1String("A   ") ? "    " : "A012";
    m.StartSetValue(2, QLatin1Char('b'), 0, 2, 84, QStringLiteral("b084"));
    QCOMPARE(rig.Take(), QStringList{"34"});
    rig.Answer(first.constData()); // state 1
    rig.Answer(first.constData()); // state 2: the evaluation starts
    rig.Answer(first.constData()); // its first reading
    rig.Take();
    rig.Answer(second.toLatin1().constData(), afterMs);
    QCOMPARE(rig.Take(), QStringList{sent});
}

void TestKPLPMaster::walksToTheParameterAndSetsIt() {
    TRig rig;
    TKPLPMaster& m = rig.driver->KplpMaster();
    m.StartSetValue(2, QLatin1Char('b'), 500, 2, 84, QStringLiteral("b084"));
    // Steady display: no blink after two seconds.
    rig.Answer("D001");
    rig.Answer("D001");
    rig.Answer("D001");
    rig.Answer("D001", 2100);
    rig.Answer("D001"); // state 10
    rig.Take();
    rig.Answer("D001"); // 11 -> 12
    rig.Answer("D001"); // 12: a monitor code, down
    QCOMPARE(rig.Take(), (QStringList{"34", "33 DOWN"}));
    rig.Answer("");     // the key's reply: read
    rig.Answer("B---"); // 12 -> 20
    rig.Answer("B---"); // 20: into the group
    QCOMPARE(rig.Take(), (QStringList{"34", "34", "33 FUN"}));
    rig.Answer("");
    rig.Answer("B001"); // 25: another number, into the number edit
    QCOMPARE(rig.Take(), (QStringList{"34", "33 Express UP DOWN"}));
    rig.Answer("");
    rig.Answer("B001"); // 26: two readings, then STR
    rig.Answer("B001");
    rig.Answer("B001");
    QCOMPARE(rig.Take(), (QStringList{"34", "34", "34", "33 STR"}));
    rig.Answer("");
    rig.Answer("B001"); // hundreds equal
    rig.Answer("");
    rig.Answer("B001"); // tens 0 -> 8: two down
    QCOMPARE(rig.Take(), (QStringList{"34", "33 STR", "34", "33 DOWN"}));
    rig.Answer("");
    QCOMPARE(rig.Take(), QStringList{"33 DOWN"});
    rig.Answer("");
    rig.Answer("B081");
    rig.Answer("");
    rig.Answer("B081"); // units 1 -> 4: three up
    QCOMPARE(rig.Take(), (QStringList{"34", "33 STR", "34", "33 UP"}));
    rig.Answer("");
    rig.Answer("");
    rig.Answer("");
    rig.Answer("B084"); // units equal: STR, then FUN into the value
    rig.Answer("");
    rig.Answer("B084");
    QCOMPARE(rig.Take(), (QStringList{"33 UP", "33 UP", "34", "33 STR", "34", "33 FUN"}));
    rig.Answer("");
    rig.Answer("   1"); // 40
    rig.Answer("   1"); // 41: below, up
    rig.Answer("");
    rig.Answer("   2"); // equal: STR
    QCOMPARE(rig.Take(), (QStringList{"34", "34", "33 UP", "34", "33 STR"}));
    rig.Answer("");
    rig.Answer("B084", 100); // 50: the settle time runs
    QVERIFY(m.Running());
    rig.Answer("B084", 500); // 50 -> 60
    QCOMPARE(rig.client.Replies, 0);
    rig.Answer("B084"); // 60: done
    QVERIFY(!m.Running());
    QVERIFY(m.Done());
    QCOMPARE(rig.client.Replies, 1);
    QVERIFY(rig.inverter.Failures.isEmpty());
}

void TestKPLPMaster::givesUpAboveTheStepLimit() {
    TRig rig;
    qvtest::TScriptedPrompt prompt(rig.services);
    prompt.Always(qvtest::EAsk::MsgDefault, 0);
    const auto windows = [&prompt] { return prompt.Texts(qvtest::EAsk::MsgDefault); };
    TKPLPMaster& m = rig.driver->KplpMaster();
    m.StartSetValue(2, QLatin1Char('b'), 0, 2, 84, QStringLiteral("b084"));
    int replies = 0;
    while (m.Running() && replies < 1000) {
        rig.Answer("~~~~", 2100); // nothing readable, ever
        ++replies;
    }
    QVERIFY(!m.Running());
    QVERIFY(!m.Done());
    QCOMPARE(m.StepCount(), TKPLPMaster::MaxSteps + 1);
    QTRY_COMPARE(rig.inverter.Failures, QList<int>{eCerKplpMasterError});
    QTRY_COMPARE(windows().size(), 1);
    QVERIFY2(windows().first().contains(QLatin1String("Param: b084;")),
             qPrintable(windows().first()));
}

void TestKPLPMaster::timeoutRetriesOnlyTheFirstReading() {
    TRig rig;
    TKPLPMaster& m = rig.driver->KplpMaster();
    m.StartSetValue(2, QLatin1Char('b'), 0, 2, 84, QStringLiteral("b084"));
    rig.Take();
    // Each retry counts as a step: the walk's first two readings may be
    // asked again, no later one.
    QVERIFY(m.RetryRead());
    QCOMPARE(rig.Take(), QStringList{"34"});
    QVERIFY(m.RetryRead());
    QCOMPARE(m.StepCount(), 2);
    QVERIFY(!m.RetryRead());
    QVERIFY(rig.Take().size() == 1);
    rig.driver->CancelAllDrvCommStates();
    QVERIFY(!m.Running());
    QVERIFY(!m.RetryRead());
}

void TestKPLPMaster::runKeyIsNeverSent() {
    TRig rig;
    QVERIFY(!rig.driver->Cmd33SendKey(0x0008, 1));
    QVERIFY(!rig.driver->PanelKey(0x0008));
    QVERIFY(rig.Take().isEmpty());
    QVERIFY(rig.driver->Cmd33SendKey(0x1000, 0));
    QCOMPARE(rig.Take(), QStringList{"33 UP"});
    // The user's Run key of the keypad window goes out.
    QVERIFY(rig.driver->Cmd33SendKey(0x0008, 0));
    QCOMPARE(rig.Take(), QStringList{"33 RUN"});
}

// The master opens a progress layer of its own for the set-up, unless the
// drivers were told that the auto-tuning assistant's window is shown.
void TestKPLPMaster::progressOnlyWithoutTheAssistant_data() {
    QTest::addColumn<bool>("assistantShown");
    QTest::addColumn<int>("layers");
    QTest::newRow("no assistant") << false << 1;
    QTest::newRow("assistant shown") << true << 0;
}

void TestKPLPMaster::progressOnlyWithoutTheAssistant() {
    QFETCH(bool, assistantShown);
    QFETCH(int, layers);
    TRig rig;
    rig.env->AutotuningShown = assistantShown;
    TKPLPMaster& m = rig.driver->KplpMaster();
    m.StartSetValue(2, QLatin1Char('b'), 0, 2, 84, QStringLiteral("b084"));
    QCOMPARE(rig.services.Progress().LayerCount(), layers);
    m.Stop();
    QCOMPARE(rig.services.Progress().LayerCount(), 0);
}

QTEST_GUILESS_MAIN(TestKPLPMaster)
#include "tst_KPLPMaster.moc"
