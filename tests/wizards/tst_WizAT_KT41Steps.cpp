// The older drives' auto-tuning procedure against a recording fake drive and
// a test clock: the golden sequences of writes, keys, reads and timer waits
// for a success with and without rotation, a full reset, "Tuning NG", a
// failed batch before RUN (at the H01 write), a failed batch after RUN, and
// Cancel after RUN (stop, then restore), Cancel before RUN.

#include "common/Clock.h"
#include "common/MLConst.h"
#include "wizards/WizAT_KT41Steps.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The drive as the step machine sees it; every action is a line of Log.
class TFakeDrive final : public TAT41Drive {
public:
    QStringList Log;
    QMap<QString, qint32> Us{{"A02", 1}, {"A20", 600}, {"F02", 50}, {"F03", 60}, {"F04", 0}};
    // Batches queued and not yet finished.
    int Pending = 0;
    // Run-state reads answered "running" before the drive reads stopped.
    int RunningReads = 1;
    // The display texts the display reads bring, in order; the last stays.
    QStringList Displays{"AUX [AUTO]  NRT", "AUX [AUTO]  NRT", "Tuning END      "};
    int DisplayReads = 0;
    QString Display = "AUX [AUTO]  NOR";
    int BusyTurns = 0;

    void PressKey(bool run) override {
        Log << (run ? "key RUN" : "key STOP");
        ++Pending;
    }
    void WriteActual(const QString& ident, qint32 value) override {
        Log << QStringLiteral("as %1=%2").arg(ident).arg(value);
        ++Pending;
    }
    bool RunStateStopped() override { return RunningReads == 0; }
    void ReadRunState() override {
        Log << "read run state";
        if (RunningReads > 0)
            --RunningReads;
        ++Pending;
    }
    void ReadDisplay() override {
        Log << "read display";
        Display = Displays.value(std::min(DisplayReads, int(Displays.size()) - 1));
        ++DisplayReads;
        ++Pending;
    }
    QString DisplayText() override { return Display; }
    qint32 UserSetting(const QString& ident) override { return Us.value(ident); }
    void SetUserSetting(const QString& ident, qint32 value) override {
        Us[ident] = value;
        Log << QStringLiteral("us %1=%2").arg(ident).arg(value);
    }
    qint32 Magnifier(const QString&) override { return 10; }
    void WriteUserSettings(const QStringList& idents) override {
        Log << QStringLiteral("write ") + idents.join(QLatin1Char(' '));
    }
    void ResetAllAndWrite() override {
        Log << "reset all";
        Us[QStringLiteral("A02")] = 0;
        BusyTurns = 1;
    }
    void ReadAll() override { Log << "read all"; }
    bool Busy() override { return false; }
    bool ControlBarIdle() override {
        if (BusyTurns > 0) {
            --BusyTurns;
            return false;
        }
        return true;
    }
};

// Runs the machine as the program would: a queued batch finishes (ok unless
// `fail` says which batch number fails), else a requested timer fires; each
// timer wait goes into the log. Stops when the machine is idle, or before
// batch `cancelAtBatch` to press Cancel.
struct TRunner {
    TFakeDrive& Drive;
    TWizAT_KT41Steps& Steps;
    int Batches = 0;
    int FailBatch = -1;
    int CancelAtBatch = -1;
    QStringList Messages = {};
    // Run the waits as the session's housekeeping does: move this clock
    // and tick, instead of calling TimerTick by hand.
    TTestClock* Clock = nullptr;
    int Ticks = 0;

    void Run() {
        QObject::connect(&Steps, &TWizAT_KT41Steps::Message, [this](const QString& m) { Messages << m; });
        // A tick stops the timer before it runs its step.
        QObject::connect(&Steps, &TWizAT_KT41Steps::TimerRequested, [this](int ms) { Ticks += ms == 0; });
        for (int guard = 0; guard < 500 && Steps.Step() != 0; ++guard) {
            if (Drive.Pending > 0) {
                ++Batches;
                if (Batches == CancelAtBatch) {
                    Drive.Log << "(cancel)";
                    Steps.Cancel();
                }
                --Drive.Pending;
                const bool ok = Batches != FailBatch;
                if (!ok)
                    Drive.Log << "(batch fails)";
                Steps.BatchFinished(ok);
            } else if (Steps.TimerStep() != 0) {
                Drive.Log << QStringLiteral("timer %1").arg(Steps.TimerMs());
                if (Clock) {
                    // A round before the wait is over runs nothing; the
                    // first one after it runs the step.
                    const int before = Ticks;
                    if (!Steps.TimerActive()) {
                        Drive.Log << "(no wait)";
                        break;
                    }
                    Clock->Advance(Steps.TimerMs() - 1);
                    Steps.Tick();
                    if (Ticks != before) {
                        Drive.Log << "(early tick)";
                        break;
                    }
                    Clock->Advance(1);
                    Steps.Tick();
                    if (Ticks == before) {
                        Drive.Log << "(no tick)";
                        break;
                    }
                } else {
                    Steps.TimerTick();
                }
            } else {
                break;
            }
        }
    }
};

TWizAT_KT41Steps::RSetup Setup(bool rotation, bool fullReset) {
    TWizAT_KT41Steps::RSetup s;
    s.WithRotation = rotation;
    s.FullReset = fullReset;
    s.Rows = {{"A04", 600}, {"A03", 500}, {"H03", 7}, {"H04", 4}, {"A82", 400}, {"A20", 300},
              {"F02", 100}, {"F03", 100}, {"F04", 1}};
    return s;
}

// From the start to the pause after H01 (no rotation, no reset).
const QStringList UpToRun{
    "key STOP", "read run state", "timer 10",                       // 3, 4
    "as A02=2", "key STOP", "timer 10",                             // 5, 6, 7
    "timer 10",                                                     // 8
    "us A02=2", "us A71=0", "us A51=0", "us A44=2", "us A04=600", "us A03=500", "us H03=7",
    "us H04=4", "us A82=400", "us A20=200",
    "write A02 A71 A51 A44 A04 A03 H03 H04 A82 A20", "timer 200",   // 12
    "timer 10",                                                     // 14
    "as ATWIZ_H01=2", "read display", "timer 2500",                 // 15, 20
    "key RUN",                                                      // 30
};

} // namespace

class TestWizAT_KT41Steps : public QObject {
    Q_OBJECT
private slots:
    void successWithoutRotation();
    void tuningNG();
    void withRotationAndFullReset();
    void failedBatchAtH01();
    void failedBatchAfterRun();
    void cancelAfterRun();
    void cancelBeforeRun();
    void tickedOnTheClock_data();
    void tickedOnTheClock();

private:
    TTestClock m_clock;
};

void TestWizAT_KT41Steps::successWithoutRotation() {
    TFakeDrive drive;
    TWizAT_KT41Steps steps(drive, m_clock);
    QSignalSpy finished(&steps, &TWizAT_KT41Steps::Finished);
    steps.Start(Setup(false, false));
    QVERIFY(steps.Busy());
    TRunner runner{drive, steps};
    runner.Run();

    const QStringList afterRun{
        "read display", "read display",                 // 40 until the end text
        "timer 10", "key STOP", "timer 10",             // 50, 51 (stopped already)
        "us A02=1", "us A20=600", "write A02 A20", "timer 200", // 60: A20 back, F02..F04 untouched
        "timer 10", "read all", "timer 200", "timer 10", // 61, 63, 64
    };
    QCOMPARE(drive.Log, UpToRun + afterRun);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(steps.Step(), 0);
    QVERIFY(runner.Messages.isEmpty());
    QCOMPARE(steps.ProgressText(), QString());
}

void TestWizAT_KT41Steps::tuningNG() {
    TFakeDrive drive;
    drive.Displays = {"AUX [AUTO]  NRT", "Tuning NG       "};
    TWizAT_KT41Steps steps(drive, m_clock);
    QSignalSpy finished(&steps, &TWizAT_KT41Steps::Finished);
    QSignalSpy progress(&steps, &TWizAT_KT41Steps::ProgressChanged);
    steps.Start(Setup(false, false));
    TRunner{drive, steps}.Run();
    // Stopped, restored and read back all the same.
    QCOMPARE(drive.Log.mid(UpToRun.size()), (QStringList{
        "read display", "timer 10", "key STOP", "timer 10",
        "us A02=1", "us A20=600", "write A02 A20", "timer 200", "timer 10", "read all", "timer 200", "timer 10"}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    // The display text shown while waiting.
    bool waitingShown = false;
    for (const auto& args : progress)
        waitingShown |= args.first().toString() ==
                        GetMLText(mlWizATProcWaiting) + QStringLiteral("\"AUX [AUTO]  NRT\")");
    QVERIFY(waitingShown);
}

void TestWizAT_KT41Steps::withRotationAndFullReset() {
    TFakeDrive drive;
    drive.RunningReads = 0;
    TWizAT_KT41Steps steps(drive, m_clock);
    QSignalSpy finished(&steps, &TWizAT_KT41Steps::Finished);
    steps.Start(Setup(true, true));
    TRunner{drive, steps}.Run();
    QCOMPARE(drive.Log, (QStringList{
        "key STOP", "timer 10", "as A02=2", "key STOP", "timer 10",
        "reset all", "timer 200", "timer 200", "timer 10",          // 8, 9 waits once for the bar
        "us A02=2", "us A71=0", "us A51=0", "us A44=2", "us A04=600", "us A03=500", "us H03=7",
        "us H04=4", "us A82=400", "us A20=200",
        "us A20=300", "us F02=100", "us F03=100", "us F04=1",
        "write A02 A71 A51 A44 A04 A03 H03 H04 A82 A20 F02 F03 F04", "timer 200",
        "timer 10", "as ATWIZ_H01=1", "read display", "timer 2500", "key RUN",
        "read display", "read display", "timer 10", "key STOP", "timer 10",
        // A02 as the reset left it; F02..F04 as they were before.
        "us A02=0", "us A20=600", "us F02=50", "us F03=60", "us F04=0", "write A02 A20 F02 F03 F04",
        "timer 200", "timer 10", "read all", "timer 200", "timer 10"}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(steps.Saved("A02"), 0);
}

// The write of H01 fails: a message with the step, and the procedure stops
// where it is (RUN was not pressed; nothing is owed back).
void TestWizAT_KT41Steps::failedBatchAtH01() {
    TFakeDrive drive;
    TWizAT_KT41Steps steps(drive, m_clock);
    QSignalSpy stopped(&steps, &TWizAT_KT41Steps::Stopped);
    QSignalSpy finished(&steps, &TWizAT_KT41Steps::Finished);
    steps.Start(Setup(false, false));
    TRunner runner{drive, steps};
    runner.FailBatch = 5; // STOP, run-state read, A02, STOP, then H01
    runner.Run();
    QCOMPARE(drive.Log.mid(drive.Log.indexOf("as ATWIZ_H01=2")), (QStringList{"as ATWIZ_H01=2", "(batch fails)"}));
    QCOMPARE(runner.Messages, QStringList{FormatMLText(mlWizATCommError, {QStringLiteral("20")})});
    QCOMPARE(steps.Step(), 0);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(finished.count(), 0);
}

// A display read fails while the drive tunes: stop it, write the saved
// values back, no read-all and no result.
void TestWizAT_KT41Steps::failedBatchAfterRun() {
    TFakeDrive drive;
    TWizAT_KT41Steps steps(drive, m_clock);
    QSignalSpy stopped(&steps, &TWizAT_KT41Steps::Stopped);
    QSignalSpy finished(&steps, &TWizAT_KT41Steps::Finished);
    steps.Start(Setup(false, false));
    TRunner runner{drive, steps};
    runner.FailBatch = 8; // ... H01, display, RUN, then the first display read at step 40
    runner.Run();
    QCOMPARE(drive.Log.mid(UpToRun.size()), (QStringList{
        "read display", "(batch fails)", "key STOP", "timer 10",
        "us A02=1", "us A20=600", "write A02 A20", "timer 200", "timer 10"}));
    QCOMPARE(runner.Messages, QStringList{FormatMLText(mlWizATCommError, {QStringLiteral("40")})});
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(steps.Step(), 0);
}

void TestWizAT_KT41Steps::cancelAfterRun() {
    TFakeDrive drive;
    drive.Displays = {"AUX [AUTO]  NRT"}; // never ends by itself
    TWizAT_KT41Steps steps(drive, m_clock);
    QSignalSpy stopped(&steps, &TWizAT_KT41Steps::Stopped);
    steps.Start(Setup(true, false));
    TRunner runner{drive, steps};
    runner.CancelAtBatch = 10; // while the display is being read at step 40
    runner.Run();
    const QStringList tail = drive.Log.mid(drive.Log.indexOf("(cancel)"));
    QCOMPARE(tail, (QStringList{"(cancel)", "key STOP", "timer 10",
                                "us A02=1", "us A20=600", "us F02=50", "us F03=60", "us F04=0",
                                "write A02 A20 F02 F03 F04", "timer 200", "timer 10"}));
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(steps.Step(), 0);
    QVERIFY(runner.Messages.isEmpty());
}

void TestWizAT_KT41Steps::cancelBeforeRun() {
    TFakeDrive drive;
    TWizAT_KT41Steps steps(drive, m_clock);
    QSignalSpy stopped(&steps, &TWizAT_KT41Steps::Stopped);
    steps.Start(Setup(false, false));
    TRunner runner{drive, steps};
    runner.CancelAtBatch = 3; // the A02 write
    runner.Run();
    QCOMPARE(drive.Log.mid(drive.Log.indexOf("(cancel)")), QStringList{"(cancel)"});
    QCOMPARE(steps.Step(), 0);
    QCOMPARE(stopped.count(), 1);
}

// Ticked on its clock as the session's housekeeping ticks it, the machine
// runs the same procedure as the ticks by hand do, each step only once its
// wait is over; a window's close drops a pending wait.
void TestWizAT_KT41Steps::tickedOnTheClock_data() {
    QTest::addColumn<bool>("rotation");
    QTest::addColumn<bool>("fullReset");
    QTest::newRow("plain") << false << false;
    QTest::newRow("rotation and reset") << true << true;
}

void TestWizAT_KT41Steps::tickedOnTheClock() {
    QFETCH(bool, rotation);
    QFETCH(bool, fullReset);
    TFakeDrive byHand;
    TWizAT_KT41Steps handSteps(byHand, m_clock);
    handSteps.Start(Setup(rotation, fullReset));
    TRunner{byHand, handSteps}.Run();

    TFakeDrive drive;
    TTestClock clock(5000);
    TWizAT_KT41Steps steps(drive, clock);
    QSignalSpy finished(&steps, &TWizAT_KT41Steps::Finished);
    steps.Start(Setup(rotation, fullReset));
    TRunner runner{drive, steps};
    runner.Clock = &clock;
    runner.Run();
    QCOMPARE(drive.Log, byHand.Log);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!steps.TimerActive());

    // A pending wait dropped: the step stays where it was.
    TFakeDrive dropped;
    TWizAT_KT41Steps held(dropped, clock);
    held.Start(Setup(false, false));
    held.BatchFinished(true); // STOP sent
    held.BatchFinished(true); // run state read: stopped, wait 10 ms
    QVERIFY(held.TimerActive());
    const int step = held.Step();
    held.DropTimer();
    QVERIFY(!held.TimerActive());
    clock.Advance(1000);
    held.Tick();
    QCOMPARE(held.Step(), step);
}

QTEST_GUILESS_MAIN(TestWizAT_KT41Steps)
#include "tst_WizAT_KT41Steps.moc"
