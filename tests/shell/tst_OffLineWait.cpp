// The off-line wait: it takes the inverters it covers off-line through their
// control bars, returns to the event loop at once and ends by itself when
// they are off-line, when the user cancelled, when the project went, or
// after 15 s that do not count while the store question is shown. A
// detection probe with a batch of its own does not hold up a wait for all.

#include "drivemodel/ReceptKind.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "shell/OffLineWait.h"
#include "support/OwnContexts.h"

#include <QtTest>

#include <memory>
#include <optional>

namespace {

// Two on-line inverters and the wait's view of the window, driven by a
// test clock; going off-line is only asked for (the test decides when the
// drive has gone).
struct TWaitScene final : TOffLineWaitOwner {
    qvtest::TOwnInverterContext context;
    TInverterCollection inverters;
    TTestClock clock{5000};
    TInverter* a = nullptr;
    TInverter* b = nullptr;
    bool project = true;
    bool cancelled = false;
    bool question = false;
    QStringList trace;
    QStringList asked;
    std::optional<EOffLineWait> result;
    std::unique_ptr<TOffLineWait> wait;

    TWaitScene() {
        a = inverters.Add(std::make_unique<TInverter>(QStringLiteral("A"), false, nullptr, context));
        b = inverters.Add(std::make_unique<TInverter>(QStringLiteral("B"), false, nullptr, context));
        for (TInverter* inv : {a, b})
            inv->SetOnLineMode(eolmOnLine, eolmOnLine);
        wait = std::make_unique<TOffLineWait>(inverters, clock, *this);
    }
    bool ProjectOpen() const override { return project; }
    bool Cancelled() const override { return cancelled; }
    bool StoreQuestionVisible() const override { return question; }
    bool OffLineButtonDown(TInverter* inv) const override { return inv->ReqOnLineMode() == eolmOffLine; }
    void GoOffLine(TInverter* inv) override {
        asked << inv->Name();
        inv->RequestOnLineMode(eolmOffLine);
    }
    void Trace(const QString& line) override { trace << line; }
    void Start(const QList<TInverter*>& only = {}) {
        wait->Start(only, [this](EOffLineWait r) { result = r; });
    }
    static void Settle(TInverter* inv) { inv->SetOnLineMode(inv->ReqOnLineMode(), eolmOffLine); }
    // A few polls of the wait.
    static void Polls() { QTest::qWait(3 * TOffLineWait::PollMs); }
};

enum class EHappening { DrivesOffLine, UserCancels, TimeRunsOut, ProjectCloses };

} // namespace

Q_DECLARE_METATYPE(EHappening)
Q_DECLARE_METATYPE(EOffLineWait)

class tst_OffLineWait : public QObject {
    Q_OBJECT

private slots:
    void endings_data() {
        QTest::addColumn<EHappening>("happening");
        QTest::addColumn<EOffLineWait>("expected");
        QTest::addColumn<bool>("doneTraced");
        QTest::newRow("drives off-line") << EHappening::DrivesOffLine << EOffLineWait::Done << true;
        QTest::newRow("user cancels") << EHappening::UserCancels << EOffLineWait::Cancelled << true;
        QTest::newRow("time runs out") << EHappening::TimeRunsOut << EOffLineWait::TimedOut << true;
        QTest::newRow("project closes") << EHappening::ProjectCloses << EOffLineWait::ProjectGone << false;
    }
    void endings() {
        QFETCH(EHappening, happening);
        TWaitScene s;
        s.Start();
        // The wait has asked both to go off-line and returned to the caller.
        QCOMPARE(s.asked, (QStringList{"A", "B"}));
        QVERIFY(!s.result);
        QVERIFY(s.wait->Running());
        s.clock.Advance(TOffLineWait::TimeoutMs - 1);
        TWaitScene::Settle(s.a); // one of two is not enough
        TWaitScene::Polls();
        QVERIFY(!s.result);

        switch (happening) {
        case EHappening::DrivesOffLine:
            TWaitScene::Settle(s.b);
            break;
        case EHappening::UserCancels:
            s.cancelled = true;
            break;
        case EHappening::TimeRunsOut:
            s.clock.Advance(1);
            break;
        case EHappening::ProjectCloses:
            s.project = false;
            break;
        }
        QTRY_VERIFY(s.result.has_value());
        QTEST(*s.result, "expected");
        QVERIFY(!s.wait->Running());
        QCOMPARE(s.trace.first(), QStringLiteral("WaitUntilAllInvertersAreOffLine entered"));
        QVERIFY(s.trace.contains(QStringLiteral("WaitUntilAllInvertersAreOffLine - setting \"B\" to offline")));
        QTEST(s.trace.last() == QLatin1String("WaitUntilAllInvertersAreOffLine start done"), "doneTraced");
    }

    // The 15 s count from the closing of the off-line store question.
    void storeQuestionHoldsTheTimeOut() {
        TWaitScene s;
        s.Start();
        s.question = true;
        TWaitScene::Polls();
        s.clock.Advance(3 * TOffLineWait::TimeoutMs);
        TWaitScene::Polls();
        QVERIFY(!s.result);
        s.question = false;
        s.clock.Advance(TOffLineWait::TimeoutMs - 1);
        TWaitScene::Polls();
        QVERIFY(!s.result);
        s.clock.Advance(1);
        QTRY_VERIFY(s.result.has_value());
        QCOMPARE(*s.result, EOffLineWait::TimedOut);
    }

    // A wait for one inverter leaves the others alone; one already going
    // off-line is not asked again; without a project nothing is asked.
    void coversWhatItIsGiven() {
        TWaitScene s;
        s.b->RequestOnLineMode(eolmOffLine);
        s.Start({s.b});
        QVERIFY(s.asked.isEmpty());
        QVERIFY(s.trace.contains(QStringLiteral("WaitUntilAllInvertersAreOffLine - inverter \"B\" already offline")));
        TWaitScene::Settle(s.b);
        QTRY_VERIFY(s.result.has_value());
        QCOMPARE(*s.result, EOffLineWait::Done);
        QCOMPARE(s.a->ReqOnLineMode(), quint8(eolmOnLine));

        // Freed meanwhile by another command: no longer waited for.
        s.result.reset();
        s.Start({s.a});
        QCOMPARE(s.asked, QStringList{"A"});
        s.inverters.RemoveAndFree(s.a);
        QTRY_VERIFY(s.result.has_value());
        QCOMPARE(*s.result, EOffLineWait::Done);

        s.result.reset();
        s.project = false;
        s.trace.clear();
        s.Start();
        QCOMPARE(s.result, std::optional<EOffLineWait>(EOffLineWait::Done));
        QVERIFY(s.trace.isEmpty());
    }

    void probesDoNotHoldUpTheWaitForAll();
};

void tst_OffLineWait::probesDoNotHoldUpTheWaitForAll() {
    qvtest::TOwnInverterContext context;
    TInverterCollection inverters;
    TInverter* user = inverters.Add(std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, context));
    TInverter* probe =
        inverters.Add(std::make_unique<TInverter>(QStringLiteral("AutoDetectInv_x"), true, nullptr, context));
    probe->NewRecept(erkAutoDetect);
    QVERIFY(TOffLineWait::IsSettledOffLine(user));
    QVERIFY(!TOffLineWait::IsSettledOffLine(probe));

    // A project is open; nothing else is asked of the owner.
    struct TOwner final : TOffLineWaitOwner {
        bool ProjectOpen() const override { return true; }
        bool Cancelled() const override { return false; }
    } owner;
    TOffLineWait wait(inverters, TClock::System(), owner);
    std::optional<EOffLineWait> result;
    wait.Start({}, [&result](EOffLineWait r) { result = r; });
    QVERIFY(result.has_value());
    QCOMPARE(*result, EOffLineWait::Done);
}

QTEST_MAIN(tst_OffLineWait)
#include "tst_OffLineWait.moc"
