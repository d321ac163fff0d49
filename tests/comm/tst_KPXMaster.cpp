// The remote-panel master's walk against a small panel in the test: the
// walk's target, finding a function and a monitor item, going on blind with
// the learned order, and giving up instead of pressing keys for ever.

#include "comm/InvCommDriver.h"
#include "comm/KPXMaster.h"
#include "drivemodel/InvParam.h"

#include "support/CommTestInverter.h"

#include <QtTest>

#include <memory>

namespace {

// A panel that follows MON, FUN, UP and DOWN: monitor items, the function
// list "F-nn" and an entered function "FUNC nn". A frozen panel ignores keys.
class TMiniPanel : public TSerialCommandSender {
public:
    // The gaps in the numbers mean that one UP can jump from F-03 to F-05, so a walk cannot work
    // out the number of presses from the function numbers alone. F-07 sits at index 4 and F-10 at
    // index 5.
    QList<int> Functions{1, 2, 3, 5, 7, 10};
    QStringList Monitors{"d001", "d002", "d003", "d004", "d005", "d006"};
    enum { Monitor, List, Entered } Where = Monitor;
    int Fn = 0, Mon = 0;
    bool Frozen = false;
    int Keys = 0, Reads = 0;

    // The list shows two digits with a leading zero, "F-05", while an entered function shows none,
    // "FUNC 7". The descriptors in the tests are written to match the second form.
    QString Display() const {
        QString text = Where == Monitor ? Monitors[Mon]
                       : Where == List  ? QStringLiteral("F-%1").arg(Functions[Fn], 2, 10, QLatin1Char('0'))
                                        : QStringLiteral("FUNC %1").arg(Functions[Fn]);
        // The driver gets a full 16-character line, as from the panel; a shorter one would not
        // match a display pattern.
        return text.leftJustified(16, u' ');
    }
    void Cmd01WriteBin(TInvCommDriver&, int, const QByteArray&) override {}
    void Cmd05ReadBin(TInvCommDriver&, int, int) override {}
    // Both key commands share one handler, so a press counts once in Keys whichever of the two the
    // driver picks.
    void Cmd23SendKey(TInvCommDriver& d, quint16 key) override { Cmd09SendKey(d, key); }
    void Cmd0FStrEE(TInvCommDriver&) override {}
    void Cmd09SendKey(TInvCommDriver& d, quint16 key) override {
        // Counted before the Frozen check, so that presses the panel ignores still count towards
        // the step limit test.
        ++Keys;
        d.SetCycleState(eccStarted, 800, QStringLiteral("Started"));
        if (Frozen)
            return;
        // Adding the size before the modulo keeps the index from going negative: DOWN from index 0
        // of six items gives (0 - 1 + 6) % 6 = 5, the last item.
        const int n = int(Functions.size()), m = int(Monitors.size());
        // 0x0100 leads back to the monitor items from anywhere. 0x0200 opens the list, and from
        // there switches between the list and the entered function. In an entered function 0x1000
        // and 0x2000 change nothing.
        if (key == 0x0100)
            Where = Monitor;
        else if (key == 0x0200)
            Where = Where == List ? Entered : List;
        else if ((key == 0x1000 || key == 0x2000) && Where != Entered) {
            const int step = key == 0x1000 ? 1 : -1;
            if (Where == List)
                Fn = (Fn + step + n) % n;
            else
                Mon = (Mon + step + m) % m;
        }
    }
    // The read carries no text back. It only raises Reads, by which Walk notices that a display
    // has to be handed over.
    void Cmd0AReadDisp(TInvCommDriver& d) override {
        ++Reads;
        d.SetCycleState(eccStarted, 800, QStringLiteral("Started"));
    }
};

class TPanelInverter : public TCommTestInverter {
public:
    Enum_InvClass CommClass() const override { return eicKT41; }
    // Failures are dropped here; the tests judge a walk by Found and GaveUp instead.
    void CommFailed(quint8, qint32, qint32) override {}
    void CommWritesFailed(const QList<TInvParam*>&) override {}
};

struct TRig {
    TMainServices services;
    // Members are built in the order of their declaration, so services exists before env takes it.
    // The driver is declared after the panel, the environment and the inverter it points to, and
    // is therefore destroyed before them.
    TRig() : env(std::make_shared<TCommDriverEnv>(services)) {
        env->Serial = &panel;
        driver = std::make_unique<TInvCommDriver>(ecdkSerial, 1, env);
        driver->SetCurrentInverter(&inverter);
    }
    // Each call adds a parameter with a new name, P1, P2 and so on. The function says where the
    // walk has to go, the descriptor holds the quoted display pattern of the goal.
    TInvParam* Param(const QString& function, const QString& descriptor) {
        TInvParam* p = inverter.Add(QStringLiteral("P%1").arg(++count), -1, 2);
        p->EditDesc().KpxFunction = function;
        p->EditDesc().KpxDescriptor = descriptor;
        return p;
    }
    // Walks to the parameter as the driver does: one step per reply, the
    // display handed over after each read. Answers the steps taken.
    int Walk(TInvParam* p) {
        TKPXMaster& m = driver->KpxMaster();
        // Reset sets a new target but the master stays the same object, so what it learned on an
        // earlier walk is there for the next one.
        m.Reset(p);
        int steps = 0;
        const int readsBefore = panel.Reads;
        // The loop ends only when Step returns false, and that last call is not counted in the
        // result.
        while (m.Step()) {
            ++steps;
            // A changed count means that this step sent a read, so its answer must be in place
            // before the next Step. After a mere key press the driver keeps its old text, as it
            // would with the real panel.
            if (panel.Reads != lastReads) {
                driver->DisplayText = panel.Display();
                driver->NewDisplayReading = true;
            }
            lastReads = panel.Reads;
        }
        // Reads runs on over all walks of a rig, so the reads of one walk are the difference.
        readsInWalk = panel.Reads - readsBefore;
        return steps;
    }

    TMiniPanel panel;
    std::shared_ptr<TCommDriverEnv> env;
    TPanelInverter inverter;
    std::unique_ptr<TInvCommDriver> driver;
    int count = 0;
    int lastReads = 0;
    int readsInWalk = 0;
};

} // namespace

class TestKPXMaster : public QObject {
    Q_OBJECT
private slots:
    void walkTarget_data();
    void walkTarget();
    void rightPressNeeded_data();
    void rightPressNeeded();
    void findsAFunctionAndGoesOnBlindWithTheLearnedOrder();
    void monitorWalkKeepsItsPresses();
    void givesUpAfterItsStepLimit();
};

void TestKPXMaster::walkTarget_data() {
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("number");
    // The monitor is recognised in either case, and a leading 2 does not become part of the
    // number: "2F12" gives 12, not 212.
    QTest::newRow("monitor") << "mon" << int(TKPXMaster::ModeMonitor) << -1;
    QTest::newRow("second motor monitor") << "2MON" << int(TKPXMaster::ModeMonitor) << -1;
    QTest::newRow("function") << "F05" << int(TKPXMaster::ModeFunction) << 5;
    QTest::newRow("second motor function") << "2F12" << int(TKPXMaster::ModeFunction) << 12;
    QTest::newRow("leading zeros count as 0") << "F007" << int(TKPXMaster::ModeFunction) << 0;
    QTest::newRow("unreadable number") << "Fxy" << int(TKPXMaster::ModeFunction) << -1;
    QTest::newRow("no function") << "" << int(TKPXMaster::ModeUnknown) << -1;
}

void TestKPXMaster::walkTarget() {
    QFETCH(QString, function);
    QFETCH(int, mode);
    QFETCH(int, number);
    // -5 is no expected number, so a row for which ParseTarget leaves n unwritten fails.
    int m = -5;
    qint32 n = -5;
    TKPXMaster::ParseTarget(function, m, n);
    QCOMPARE(m, mode);
    QCOMPARE(n, number);
}

void TestKPXMaster::rightPressNeeded_data() {
    QTest::addColumn<QString>("templ");
    QTest::addColumn<bool>("needed");
    // The first bracket decides, by its content and its place. A letter, "/" or 2 asks for the
    // key, 1 or "$" does not. The bracket at index 5 in "d003 [/]" still counts, the one at index
    // 9 in "ACC TIME [X]" no longer does.
    QTest::newRow("letter bracket near the start") << "AUX [AUTO]     [$$$]" << true;
    QTest::newRow("direction bracket") << "d003 [/]" << true;
    QTest::newRow("digit 2 bracket") << "A0 [2][1][0]" << true;
    QTest::newRow("digit 1 bracket") << "A0 [1][0]" << false;
    QTest::newRow("menu bracket") << "AU [$$$]" << false;
    QTest::newRow("first bracket too far") << "ACC TIME [X]" << false;
    QTest::newRow("no bracket") << "F-05" << false;
}

void TestKPXMaster::rightPressNeeded() {
    QFETCH(QString, templ);
    QFETCH(bool, needed);
    QCOMPARE(TKPXMaster::NeedsRight(templ), needed);
}

// The first walk has to open the list at F-01, go up four times to F-07 and enter it.
void TestKPXMaster::findsAFunctionAndGoesOnBlindWithTheLearnedOrder() {
    TRig rig;
    TInvParam* f7 = rig.Param(QStringLiteral("F07"), QStringLiteral("\"FUNC 7\""));
    rig.Walk(f7);
    TKPXMaster& m = rig.driver->KpxMaster();
    QVERIFY(m.Found());
    QCOMPARE(rig.panel.Display().trimmed(), QStringLiteral("FUNC 7"));
    // Read after every key on the way: F-02, F-03, F-05 and F-07 in a row.
    QCOMPARE(m.Navigation().Table(), (QList<qint32>{-1, 2, 3, 5, 7, -1}));
    // Saved now because the next Walk overwrites readsInWalk.
    const int readsFirst = rig.readsInWalk;

    // The same way again to F-10: what is known is passed without reading.
    rig.panel.Where = TMiniPanel::Monitor;
    // Walk does not move the panel back. Left at F-07, the panel would be one press from F-10, and
    // fewer reads would prove nothing about the learned order.
    rig.panel.Fn = 0;
    TInvParam* f10 = rig.Param(QStringLiteral("F10"), QStringLiteral("\"FUNC 10\""));
    rig.Walk(f10);
    QVERIFY(m.Found());
    QCOMPARE(rig.panel.Display().trimmed(), QStringLiteral("FUNC 10"));
    // F-10 lies one press further than F-07, so reading after every key would take more reads than
    // before, not fewer.
    QVERIFY2(rig.readsInWalk < readsFirst, qPrintable(QStringLiteral("%1 reads, before %2")
                                                          .arg(rig.readsInWalk)
                                                          .arg(readsFirst)));
}

void TestKPXMaster::monitorWalkKeepsItsPresses() {
    TRig rig;
    TInvParam* d5 = rig.Param(QStringLiteral("mon"), QStringLiteral("\"d005\""));
    rig.Walk(d5);
    QVERIFY(rig.driver->KpxMaster().Found());
    // From d001 at index 0 to d005 at index 4 takes four presses up. The count is kept in the
    // parameter itself, for the next walk to the same item.
    QCOMPARE(d5->KpxUpPresses, 4);
    const int readsFirst = rig.readsInWalk;
    // Next time the presses go out blind, and the walk still ends there.
    rig.panel.Where = TMiniPanel::List;
    // The kept presses count from d001. Four more from d005 would wrap round to d003.
    rig.panel.Mon = 0;
    rig.Walk(d5);
    QVERIFY(rig.driver->KpxMaster().Found());
    // Found is the master's own belief; after blind presses the panel's display has to confirm it.
    QCOMPARE(rig.panel.Display().trimmed(), QStringLiteral("d005"));
    QVERIFY(rig.readsInWalk < readsFirst);
}

void TestKPXMaster::givesUpAfterItsStepLimit() {
    TRig rig;
    rig.panel.Where = TMiniPanel::List;
    rig.panel.Frozen = true;
    TInvParam* f7 = rig.Param(QStringLiteral("F07"), QStringLiteral("\"FUNC 7\""));
    // The panel shows F-01 for ever, so without a limit in the master this call would not return.
    const int steps = rig.Walk(f7);
    TKPXMaster& m = rig.driver->KpxMaster();
    QVERIFY(!m.Found());
    QVERIFY(m.GaveUp());
    QCOMPARE(steps, TKPXMaster::MaxWalkSteps);
    // Keys and reads together stay within the limit, so no step may send more than one command on
    // average.
    QVERIFY(rig.panel.Keys + rig.panel.Reads <= TKPXMaster::MaxWalkSteps);
    QVERIFY(!m.ShortcutAllowed());
}

QTEST_GUILESS_MAIN(TestKPXMaster)
#include "tst_KPXMaster.moc"
