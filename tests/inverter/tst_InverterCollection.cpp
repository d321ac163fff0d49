// The inverter collection: unique names, look-ups, the auxiliary inverters
// that the project's loops skip, freeing, and the forwarding buffer that
// distant control takes for a serial port.

#include "common/Clock.h"
#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "common/TViewNodeHandler.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ScriptMonitor.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"

#include "support/OwnServices.h"
#include "support/TestInverterContext.h"

#include <QStandardItemModel>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// The kind decides two things in MakeInverter: Auxiliary and Forwarder are both constructed with
// the auxiliary flag set, and Forwarder also gets IsForwarder. A forwarder is therefore an
// auxiliary inverter too, which is why the project's loops skip it.
enum TKind { User, Auxiliary, Forwarder };

// Records what the inverters tell the windows and the status line, and binds
// drivers by port without opening any.
struct TRecorder {
    // The recorder of the running test; inverters made meanwhile report to it.
    static inline TRecorder* Current = nullptr;
    // Must stay ahead of the inverter context below, whose initializer takes own.services; members
    // are initialized in the order they are declared.
    qvtest::TOwnServices own;
    QObject context;
    // What the inverters made meanwhile ask.
    qvtest::TTestInverterContext inverters{own.services};
    QStringList destroyed;
    QStringList status;
    QStringList trace;
    bool driverAvailable = true;
    // Declared last and so destroyed first, which cuts both connections before the lists they
    // write to are gone.
    QObject listener; // the status line and the trace are recorded while this lives

    // The driver callback reads driverAvailable at each call, not once here, so a test can bind
    // its inverters first and refuse drivers afterwards. Port 7 is the default that the port
    // look-up expects when asked for port 0.
    TRecorder() {
        Current = this;
        inverters.defaultComPort = [] { return 7; };
        inverters.bindDriver = [this](TInverter*, int, int, QString&) { return driverAvailable; };
        QObject::connect(&own.services, &TMainServices::statusLine, &listener,
                         [this](const QString& text) { status << text; });
        QObject::connect(&own.services, &TMainServices::traceLine, &listener,
                         [this](const QString& text) { trace << text; });
    }
    // Cleared so that an inverter made with no recorder running hits the assertion in MakeInverter
    // instead of using a dead recorder.
    ~TRecorder() {
        Current = nullptr;
    }
};

// Needs a living TRecorder. The tests declare recorder, clock and collection in that order, so the
// collection is destroyed first and its inverters still find the recorder when they report their
// end.
std::unique_ptr<TInverter> MakeInverter(const QString& name, TKind kind, TClock& clock) {
    TRecorder* recorder = TRecorder::Current;
    // Made while a recorder runs: its context is the inverter's.
    Q_ASSERT(recorder);
    auto inv = std::make_unique<TInverter>(name, kind != User, nullptr, recorder->inverters, clock);
    inv->IsForwarder = kind == Forwarder;
    if (recorder) {
        TInverter* made = inv.get();
        // Captures the bare pointer, not the owner, since ownership moves on to the collection.
        // The name is read while the inverter is still being freed and is stored as text, so the
        // list stays valid afterwards.
        QObject::connect(made->Notifier(), &TInverterNotifier::Destroying, &recorder->context,
                         [recorder, made] { recorder->destroyed << made->Name(); });
    }
    return inv;
}

// Sets the port as a settings change with a flow of its own. Tests call it while drivers are still
// available.
void BindToPort(TInverter* inv, int port) {
    inv->ComPortParam->SetAS(port, true, NewFlow(eecSettingsChanged));
}

} // namespace

class tst_InverterCollection : public QObject {
    Q_OBJECT

private slots:
    void makeUniqueName_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{} << QStringLiteral("Pump") << QStringLiteral("Pump");
        QTest::newRow("empty base is the default name")
            << QStringList{} << QString() << QStringLiteral("Inverter");
        // "Inverter" is taken, and "inverter_2" blocks the first suffix although its case differs,
        // so the count goes on to 3.
        QTest::newRow("taken in other case")
            << QStringList{QStringLiteral("Inverter"), QStringLiteral("inverter_2")}
            << QStringLiteral("Inverter") << QStringLiteral("Inverter_3");
        // "PUMP" blocks "pump", but 2 is unused, so the result is "pump_2" and not a number after
        // the highest one, 3. The new name keeps the case of the base asked for.
        QTest::newRow("first gap")
            << QStringList{QStringLiteral("PUMP"), QStringLiteral("Pump_3")} << QStringLiteral("pump")
            << QStringLiteral("pump_2");
        QTest::newRow("a suffixed name does not block the base")
            << QStringList{QStringLiteral("Fan_2")} << QStringLiteral("Fan") << QStringLiteral("Fan");
    }
    void makeUniqueName() {
        QFETCH(QStringList, present);
        QFETCH(QString, base);
        TRecorder recorder;
        TTestClock clock(1000);
        TInverterCollection inverters;
        for (const QString& name : present)
            inverters.Add(MakeInverter(name, User, clock));
        const QString made = inverters.MakeUniqueName(base);
        QTEST(made, "expected");
        // The name made is free indeed.
        QVERIFY(!inverters.FindByName(made));
    }

    void lookUps() {
        TRecorder recorder;
        TTestClock clock(1000);
        TInverterCollection inverters;
        TInverter* a = inverters.Add(MakeInverter(QStringLiteral("Conveyor"), User, clock));
        TInverter* b = inverters.Add(MakeInverter(QStringLiteral("Mixer A"), User, clock));
        // Equal to the previous name but for case. Add takes it as it is; keeping names unique is
        // left to callers of MakeUniqueName.
        TInverter* c = inverters.Add(MakeInverter(QStringLiteral("mixer a"), User, clock));
        TInverter* probe = inverters.Add(MakeInverter(QStringLiteral("Probe"), Auxiliary, clock));

        // By name, ignoring case, the first of equal names.
        QCOMPARE(inverters.FindByName(QStringLiteral("MIXER a")), b);
        QCOMPARE(inverters.FindByName(QStringLiteral("conveyor")), a);
        // The trailing space counts: names are not trimmed before they are compared.
        QVERIFY(!inverters.FindByName(QStringLiteral("Conveyor ")));

        // By running number: every inverter has its own.
        QVERIFY(a->InvNo != b->InvNo && b->InvNo != c->InvNo);
        QCOMPARE(inverters.FindByInvNo(c->InvNo), c);
        QCOMPARE(inverters.FindByInvNo(probe->InvNo), probe);
        QVERIFY(!inverters.FindByInvNo(c->InvNo + 1000));

        // By tree node: the inverter's node and its sequence-program node.
        QStandardItemModel tree;
        tree.appendRow(new QStandardItem(QStringLiteral("Conveyor")));
        tree.appendRow(new QStandardItem(QStringLiteral("Mixer A")));
        tree.item(1)->appendRow(new QStandardItem(QStringLiteral("Sequence program")));
        a->TreeNode->Node = tree.index(0, 0);
        b->TreeNode->Node = tree.index(1, 0);
        // This node has the same row and column as the first inverter's node, 0 and 0, and differs
        // only in its parent. A look-up that ignored the parent would return the wrong inverter.
        b->SubTreeNode->Node = tree.index(0, 0, tree.index(1, 0));
        QCOMPARE(inverters.FindByTreeNode(tree.index(0, 0)), a);
        QCOMPARE(inverters.FindByTreeNode(tree.index(1, 0)), b);
        QCOMPARE(inverters.FindByTreeNode(tree.index(0, 0, tree.index(1, 0))), b);
        // The last two inverters were given no node here, so an invalid index must not be matched
        // against their unset ones.
        QVERIFY(!inverters.FindByTreeNode(QModelIndex()));

        // Positions, membership and the project's view of the list.
        QCOMPARE(inverters.IndexOf(c), 2);
        QVERIFY(inverters.Contains(probe));
        // The collection's own address serves as a pointer that is surely not a member.
        QVERIFY(!inverters.Contains(&inverters));
        QCOMPARE(inverters.IndexOf(nullptr), -1);
        // Four members take positions 0 to 3, so 4 is the first position past the end and yields
        // null.
        QVERIFY(!inverters.GetItem(4));
        QCOMPARE(inverters.Items(), (QList<TInverter*>{a, b, c, probe}));
        QCOMPARE(inverters.UserInverters(), (QList<TInverter*>{a, b, c}));
    }

    void userInverterPredicate() {
        TRecorder recorder;
        TTestClock clock(1000);
        QVERIFY(!IsUserInverter(nullptr));
        // The temporary owner lives until the end of the full expression, so the pointer is valid
        // during the call.
        QVERIFY(IsUserInverter(MakeInverter(QStringLiteral("A"), User, clock).get()));
        QVERIFY(!IsUserInverter(MakeInverter(QStringLiteral("B"), Auxiliary, clock).get()));
        QVERIFY(!IsUserInverter(MakeInverter(QStringLiteral("C"), Forwarder, clock).get()));
    }

    // A member traces to the collection's expression monitor unless its
    // maker gave it one of its own.
    void membersTraceToTheCollectionsMonitor() {
        TRecorder recorder;
        TTestClock clock(1000);
        TScriptMonitor shared;
        TScriptMonitor own;
        TInverterCollection inverters;
        inverters.SetScriptMonitor(&shared);
        TInverter* plain = inverters.Add(MakeInverter(QStringLiteral("A"), User, clock));
        auto made = MakeInverter(QStringLiteral("B"), Auxiliary, clock);
        // Set before Add, because it is Add that must leave an existing monitor alone.
        made->SetScriptMonitor(&own);
        TInverter* kept = inverters.Add(std::move(made));
        QCOMPARE(plain->ScriptMonitor(), &shared);
        QCOMPARE(kept->ScriptMonitor(), &own);
    }

    void removeAndFreeOnlyMembers() {
        TRecorder recorder;
        TTestClock clock(1000);
        TInverterCollection inverters;
        TInverter* a = inverters.Add(MakeInverter(QStringLiteral("A"), User, clock));
        inverters.Add(MakeInverter(QStringLiteral("B"), User, clock));
        // Stays owned by this unique_ptr. If the collection freed it below, it would be deleted a
        // second time at the end of the test.
        auto outsider = MakeInverter(QStringLiteral("Outsider"), User, clock);

        inverters.RemoveAndFree(outsider.get());
        inverters.RemoveAndFree(nullptr);
        QCOMPARE(inverters.Count(), 2);
        QVERIFY(recorder.destroyed.isEmpty());

        // The pointer dangles from here on, so the checks below go by name and count.
        inverters.RemoveAndFree(a);
        QCOMPARE(recorder.destroyed, QStringList{QStringLiteral("A")});
        QCOMPARE(inverters.Count(), 1);
        QVERIFY(!inverters.FindByName(QStringLiteral("A")));
        // The freed inverter's name is free again.
        QCOMPARE(inverters.MakeUniqueName(QStringLiteral("A")), QStringLiteral("A"));
    }

    // A receiver that fails while an inverter is freed (a window closing,
    // the driver released) is reported; the freeing goes on and the
    // collection stays whole.
    void failureWhileFreeingIsReported() {
        TRecorder recorder;
        TTestClock clock(1000);
        TInverterCollection inverters;
        TInverter* a = inverters.Add(MakeInverter(QStringLiteral("Pump"), User, clock));
        inverters.Add(MakeInverter(QStringLiteral("Fan"), User, clock));
        // Connected after the receiver from MakeInverter, so the recorder notes the name first and
        // this one then throws.
        QObject::connect(a->Notifier(), &TInverterNotifier::Destroying, &recorder.context,
                         [] { throw std::runtime_error("window gone"); });
        inverters.RemoveAndFree(a);
        QCOMPARE(inverters.Count(), 1);
        QVERIFY(!inverters.FindByName(QStringLiteral("Pump")));
        // Matches a whole status entry, not a part of one; on failure the joined list shows what
        // was reported instead.
        QVERIFY2(recorder.status.contains(QStringLiteral("Exception while freeing Inverter \"Pump\"")),
                 qPrintable(recorder.status.join(QLatin1Char('|'))));
    }

    void clearingKeepsTheAuxiliaryInverters() {
        TRecorder recorder;
        TTestClock clock(1000);
        TInverterCollection inverters;
        QList<TInverter*> kept;
        for (int i = 1; i <= 12; ++i)
            kept << inverters.Add(MakeInverter(QStringLiteral("Serial buffer %1").arg(i), Forwarder, clock));
        kept << inverters.Add(MakeInverter(QStringLiteral("USB buffer"), Forwarder, clock));
        inverters.Add(MakeInverter(QStringLiteral("First"), User, clock));
        kept << inverters.Add(MakeInverter(QStringLiteral("Probe"), Auxiliary, clock));
        inverters.Add(MakeInverter(QStringLiteral("Second"), User, clock));

        // The user inverters sit at positions 13 and 15, with the probe between them. Removing 15
        // before 13 leaves the positions still to be visited unchanged.
        inverters.ClearUserInverters();
        QCOMPARE(inverters.Items(), kept);
        // From the last to the first.
        QCOMPARE(recorder.destroyed, (QStringList{QStringLiteral("Second"), QStringLiteral("First")}));

        // The collection frees what is left from the last to the first.
        recorder.destroyed.clear();
        {
            // The inner scope ends this collection's life before the check, so its destructor does
            // the freeing. Auxiliary inverters go too, unlike in ClearUserInverters.
            TInverterCollection two;
            two.Add(MakeInverter(QStringLiteral("X"), User, clock));
            two.Add(MakeInverter(QStringLiteral("Y"), Auxiliary, clock));
        }
        QCOMPARE(recorder.destroyed, (QStringList{QStringLiteral("Y"), QStringLiteral("X")}));
    }

    void distantBufferForPort_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QList<int>>("boundPorts");   // per buffer, 0: none
        QTest::addColumn<QList<int>>("idleMinutes");  // per buffer
        QTest::addColumn<bool>("driverAvailable");
        QTest::addColumn<int>("expected");            // buffer index, -1 none
        QTest::addColumn<int>("expectedPort");        // the taken buffer's port afterwards
        QTest::newRow("the buffer on the port, though busy")
            << 4 << QList<int>{3, 4} << QList<int>{0, 0} << true << 1 << 4;
        // With the extra second added in the test, the buffers were last used 61 and 241 seconds
        // ago, and both still count as busy.
        QTest::newRow("every buffer busy, none on the port")
            << 5 << QList<int>{3, 4} << QList<int>{1, 4} << true << -1 << 0;
        // Unused for 2 minutes is still busy, 5 is idle. The buffer at index 1 is taken and moves
        // from port 4 to 5; the one idle for 9 minutes is not preferred, as list order decides.
        QTest::newRow("the first idle buffer takes the port")
            << 5 << QList<int>{3, 4, 6} << QList<int>{2, 5, 9} << true << 1 << 5;
        QTest::newRow("default port for 0")
            << 0 << QList<int>{3} << QList<int>{6} << true << 0 << 7;
        // The expected port is not checked when no buffer is taken.
        QTest::newRow("an idle buffer without a driver is passed over")
            << 5 << QList<int>{3} << QList<int>{6} << false << -1 << 0;
    }
    void distantBufferForPort() {
        QFETCH(int, port);
        QFETCH(QList<int>, boundPorts);
        QFETCH(QList<int>, idleMinutes);
        QFETCH(bool, driverAvailable);
        QFETCH(int, expected);
        TRecorder recorder;
        TTestClock clock(1000);
        TInverterCollection inverters;
        inverters.Add(MakeInverter(QStringLiteral("User on the port"), User, clock));
        // A user inverter sits on the very port asked for, 7 when the request is 0, and must not
        // be handed out in place of a buffer.
        BindToPort(inverters.GetItem(0), port == 0 ? 7 : port);
        QList<TInverter*> buffers;
        for (qsizetype i = 0; i < boundPorts.size(); ++i) {
            TInverter* b = inverters.Add(MakeInverter(QStringLiteral("Buffer %1").arg(i), Forwarder, clock));
            BindToPort(b, boundPorts[i]);
            // The extra second puts the last use just past the whole minute: 5 minutes become 301
            // seconds.
            b->LastUseTime = clock.WallTime().addSecs(-60 * idleMinutes[i] - 1);
            buffers << b;
        }
        // Changed only after the buffers are bound, so the refusal meets the look-up and not the
        // setup.
        recorder.driverAvailable = driverAvailable;
        recorder.status.clear();

        TInverter* taken = inverters.GetDistantInverterForPort(port);
        QCOMPARE(taken, expected < 0 ? nullptr : buffers[expected]);
        QVERIFY(recorder.status.filter(QStringLiteral("DistantControl")).isEmpty());
        if (taken) {
            QTEST(taken->DriverPort, "expectedPort");
            // Taking a buffer stamps it as used now. Each one was last used at least a second ago
            // and the test does not advance the clock, so equality proves the stamp was renewed.
            QCOMPARE(taken->LastUseTime, clock.WallTime());
        }
    }
};

// Runs without a GUI application; the item model used for the tree look-ups needs no window.
QTEST_GUILESS_MAIN(tst_InverterCollection)
#include "tst_InverterCollection.moc"
