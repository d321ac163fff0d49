// The inverter notifier: value changes coalesced to one announcement on the
// next turn of the event loop, the run state announced when it changes, and
// receivers or owners that go before an announcement.

#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/ParamOwner.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// An owner whose run state the test sets and whose parameters announce
// their changes through its notifier.
class TOwner : public TParamOwner {
public:
    TRunState State = TRunState::Unknown;
    std::unique_ptr<TInverterNotifier> Announcer = std::make_unique<TInverterNotifier>(*this);

    bool RunScript(const QString&, TExecFlow*, TInvParam*, int) override { return true; }
    TRunState GetRunState() const override { return State; }
    TInverterNotifier* Notifier() const override { return Announcer.get(); }
    // Idle services of its own: nobody listens to what its parameters say.
    TMainServices& Services() const override { return m_services; }

private:
    mutable TMainServices m_services;
};

// One turn of the event loop: what was posted meanwhile is delivered.
void Turn() { QCoreApplication::processEvents(); }

} // namespace

class tst_InverterNotifier : public QObject {
    Q_OBJECT

private slots:
    // However many values change in one turn, one announcement follows on
    // the next turn; a turn without changes announces nothing.
    void valueChangesAreCoalesced_data() {
        QTest::addColumn<int>("changes");
        QTest::addColumn<int>("announced");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("many of several parameters") << 25 << 1;
    }
    void valueChangesAreCoalesced() {
        QFETCH(int, changes);
        QFETCH(int, announced);
        TOwner owner;
        TInvParam a(&owner), b(&owner);
        QSignalSpy spy(owner.Announcer.get(), &TInverterNotifier::ValuesChanged);
        for (int i = 0; i < changes; ++i)
            (i % 2 ? a : b).BumpChangeCount();
        QCOMPARE(spy.size(), 0); // nothing before the loop turns
        QCOMPARE(owner.Announcer->ValuesChangePending(), changes > 0);
        Turn();
        QCOMPARE(spy.size(), announced);
        QVERIFY(!owner.Announcer->ValuesChangePending());
        Turn();
        QCOMPARE(spy.size(), announced);
    }

    // Changes in two turns give two announcements; a value changed while an
    // announcement is handled is announced on the turn after.
    void eachTurnWithChangesIsAnnounced() {
        TOwner owner;
        TInvParam a(&owner);
        int announced = 0;
        QObject receiver;
        connect(owner.Announcer.get(), &TInverterNotifier::ValuesChanged, &receiver, [&] {
            if (++announced == 1)
                a.BumpChangeCount();
        });
        a.BumpChangeCount();
        a.BumpChangeCount();
        Turn();
        QCOMPARE(announced, 1);
        Turn();
        QCOMPARE(announced, 2);
        Turn();
        QCOMPARE(announced, 2);
    }

    // A value change of a parameter without an owner, or of an owner that
    // announces nothing, is counted and goes nowhere.
    void parameterWithoutNotifierOnlyCounts() {
        TInvParam orphan(nullptr);
        orphan.BumpChangeCount();
        QCOMPARE(orphan.ChangeCount, 1);
        Turn();
    }

    // The run state is looked at with each announcement of values and
    // announced only when it is another than the last one announced.
    void runStateIsAnnouncedWhenItChanges() {
        TOwner owner;
        TInvParam status(&owner);
        QList<TRunState> states;
        QObject receiver;
        connect(owner.Announcer.get(), &TInverterNotifier::RunStateChanged, &receiver,
                [&](TRunState s) { states << s; });
        const TRunState sequence[] = {TRunState::Unknown, TRunState::Stopped, TRunState::Stopped,
                                      TRunState::Running, TRunState::Unknown};
        for (TRunState s : sequence) {
            owner.State = s;
            status.BumpChangeCount();
            Turn();
        }
        QCOMPARE(states, (QList<TRunState>{TRunState::Stopped, TRunState::Running, TRunState::Unknown}));
        QCOMPARE(owner.Announcer->AnnouncedRunState(), TRunState::Unknown);
        // Without a value change the run state is not looked at.
        owner.State = TRunState::Running;
        Turn();
        QCOMPARE(states.size(), 3);
    }

    // Several receivers follow one inverter; one that goes before the
    // announcement gets nothing, the others still get it.
    void receiverGoneBeforeTheAnnouncement() {
        TOwner owner;
        TInvParam a(&owner);
        int early = 0, staying = 0;
        auto leaving = std::make_unique<QObject>();
        QObject stays;
        connect(owner.Announcer.get(), &TInverterNotifier::ValuesChanged, leaving.get(), [&] { ++early; });
        connect(owner.Announcer.get(), &TInverterNotifier::ValuesChanged, &stays, [&] { ++staying; });
        a.BumpChangeCount();
        leaving.reset();
        Turn();
        QCOMPARE(early, 0);
        QCOMPARE(staying, 1);
    }

    // An owner freed with an announcement still due: nothing is delivered
    // and nothing is touched.
    void ownerGoneBeforeTheAnnouncement() {
        int announced = 0;
        QObject receiver;
        {
            TOwner owner;
            TInvParam a(&owner);
            connect(owner.Announcer.get(), &TInverterNotifier::ValuesChanged, &receiver, [&] { ++announced; });
            a.BumpChangeCount();
            QVERIFY(owner.Announcer->ValuesChangePending());
            owner.Announcer.reset();
        }
        Turn();
        QCOMPARE(announced, 0);
    }
};

QTEST_GUILESS_MAIN(tst_InverterNotifier)
#include "tst_InverterNotifier.moc"
