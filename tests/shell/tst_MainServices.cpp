/*
 * Exercises the main services object without a real window: its queue of deferred calls, status,
 * log and trace lines, message boxes, questions and progress bar. Fakes record the signals it
 * emits and answer its boxes, so a test calls the object and then compares the recorded lists with
 * what it expects. No event loop turns by itself: queued items run when a test delivers the posted
 * events, calls the runner directly or waits for an item. Delays advance only through explicit 300
 * ms ticks. The services object is declared before the recorder in each test that uses both, so
 * the recorder and its prompt go first.
 */
#include "common/QvError.h"
#include "common/MainServices.h"
#include "support/OwnServices.h"
#include "support/ScriptedPrompt.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// What the fake main window saw.
struct TSeen {
    // Entries in `boxes` have the form caption|text|flags with the flags in hexadecimal. Connect
    // leaves `calls` alone; queued items of the tests write to it.
    QStringList status, log, trace, boxes, calls;
    QList<int> progressMax, progressPos;
    QList<bool> progressVisible;
    int closed = 0;
    // Built by Connect on the services object, and declared after the lists its handler writes to,
    // so it is destroyed before them.
    std::unique_ptr<qvtest::TScriptedPrompt> prompt;
    // The connections end with this (the first member to go).
    QObject listener;
};

// Connects a services object to fakes; boxes answer `answer`.
void Connect(TMainServices& svc, TSeen& seen, int answer = IDOK) {
    // The context object of the connections: the lambdas hold `seen` by reference, so the
    // connections have to end when the listener is destroyed.
    QObject* l = &seen.listener;
    QObject::connect(&svc, &TMainServices::statusLine, l, [&seen](const QString& t) { seen.status << t; });
    QObject::connect(&svc, &TMainServices::logLine, l, [&seen](const QString& t) { seen.log << t; });
    QObject::connect(&svc, &TMainServices::traceLine, l, [&seen](const QString& t) { seen.trace << t; });
    seen.prompt = std::make_unique<qvtest::TScriptedPrompt>(svc);
    // Answers any number of boxes. The handler outlives this call, so it holds `answer` by value
    // and only `seen` by reference.
    seen.prompt->Always(qvtest::EAsk::MessageBox, [&seen, answer](const qvtest::TAsked& q) {
        // Base 16 adds no prefix: an OK box with the error icon, 0x10, is recorded as "10", and a
        // plain MB_YESNO as "4".
        seen.boxes << QStringLiteral("%1|%2|%3").arg(q.Caption, q.Text).arg(q.Flags, 0, 16);
        return answer;
    });
    QObject::connect(&svc, &TMainServices::progressMax, l, [&seen](int m) { seen.progressMax << m; });
    QObject::connect(&svc, &TMainServices::progressPosition, l, [&seen](int p) { seen.progressPos << p; });
    QObject::connect(&svc, &TMainServices::progressVisible, l, [&seen](bool v) { seen.progressVisible << v; });
    QObject::connect(&svc, &TMainServices::closeMainWindowRequested, l, [&seen] { ++seen.closed; });
}

// Delivers every event posted to the services object.
void Drain(TMainServices& svc) {
    // Type 0 stands for every event type. Delivery is synchronous, so whatever the events trigger
    // is visible to the caller as soon as this returns.
    QCoreApplication::sendPostedEvents(&svc, 0);
}

class TReceiver : public QObject {
public:
    // Borrowed from the test and used by Run without a check, so it must be set before an item is
    // run.
    QStringList* calls = nullptr;
    void Run(QObject* sender) {
        *calls << (sender ? sender->objectName() : QStringLiteral("no sender"));
    }
};

// Must be owned by a shared_ptr: the tests queue it as a raw pointer, and the base class makes the
// owner reachable from that pointer.
struct TSharedInverter : std::enable_shared_from_this<TSharedInverter> {
    QString name = QStringLiteral("inv");
};

// A plain object that answers its own guard from a token it owns.
class TBatch {
public:
    TCallGuard CallGuard() const { return m_alive; }

private:
    // The value of the int has no meaning, only its lifetime does. It ends with the batch, and an
    // item guarded by it is then dropped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace

// Each test builds its own services object, so queue, counters and mode flags start fresh. A slot
// ending in _data fills a table, and the slot with the same name without that ending runs once per
// row.
class TestMainServices : public QObject {
    Q_OBJECT

private slots:
    // Without a window the stop question answers Cancel: nothing is written
    // to a running drive that nobody agreed to stop.
    void stopQuestionDefault() {
        TMainServices svc;
        QCOMPARE(svc.ConfirmStopInverter(QStringLiteral("stop?"), QString()), IDCANCEL);
        qvtest::TScriptedPrompt prompt(svc);
        prompt.Expect(qvtest::EAsk::StopInverter, QStringLiteral("stop?"),
                      [](const qvtest::TAsked& q) {
                          // Answers OK only if the second argument arrives as the caption, so the
                          // expected IDOK also proves that the caption was passed on.
                          return q.Caption == QStringLiteral("d") ? IDOK : IDCANCEL;
                      });
        QCOMPARE(svc.ConfirmStopInverter(QStringLiteral("stop?"), QStringLiteral("d")), IDOK);
    }

    // Without a prompt every other question takes the answer of its window's
    // default button too: the message dialog no choice, the file dialogs
    // Cancel, the read confirmation its OK/Cancel box's OK.
    void questionsWithoutPrompt() {
        TMainServices svc;
        const QString text = QStringLiteral("Adapt?");
        for (int layout : {int(emdOK), int(emdAdaptProject), int(emdConvChoice)})
            QCOMPARE(svc.ShowMsgDefault(text, QString(), layout), 0);
        // An empty file name is the Cancel answer, for the save dialog below as well, even though
        // that one is given a suggested path.
        QCOMPARE(svc.AskOpenFileName(QStringLiteral("Open"), QStringLiteral("/tmp"), QString()),
                 QString());
        QCOMPARE(svc.AskSaveFileName(QStringLiteral("Save"), QStringLiteral("/tmp/a.qvp"),
                                     QString()),
                 QString());
        QCOMPARE(svc.ConfirmRead(QStringLiteral("Overwrite edits?")), IDOK);
    }

    // Order: items without delay run in queue order, a delayed item waits
    // for the housekeeping tick even when queued first.
    void queueOrder() {
        TMainServices svc;
        TSeen seen;
        Connect(svc, seen);
        auto note = [&seen](const char* n) {
            // The returned item copies the pointer `n`, which is fine because the names are string
            // literals that outlive the queue.
            return [&seen, n](QObject*) {
                seen.calls << n;
            };
        };
        svc.QueueProcDelayed(nullptr, 100, note("delayed"));
        svc.QueueProc(nullptr, note("first"));
        svc.QueueProcUndelayed(nullptr, note("undelayed"));
        svc.QueueProc(nullptr, note("second"));
        Drain(svc);
        QCOMPARE(seen.calls, QStringList({"first", "undelayed", "second"}));
        // The delayed item still counts as pending although no event so far could run it.
        QCOMPARE(svc.PendingCalls(), 1);
        // One tick of 300 ms more than covers the delay of 100 ms, so the item is due at the next
        // delivery.
        svc.CountDownDeferredCalls(300);
        Drain(svc);
        QCOMPARE(seen.calls.last(), QStringLiteral("delayed"));
        QCOMPARE(svc.PendingCalls(), 0);
    }

    // One posted event runs one item.
    void oneItemPerEvent() {
        TMainServices svc;
        QStringList calls;
        const TQueuedCall a = svc.QueueProc(nullptr, [&](QObject*) { calls << "a"; });
        const TQueuedCall b = svc.QueueProc(nullptr, [&](QObject*) { calls << "b"; });
        // A queued call tests true when the queue accepted it; withoutQueue shows the false case.
        QVERIFY(a && b);
        // Call numbers rise by one in queue order, which lets LastCallNo below name exactly the
        // item that ran last.
        QCOMPARE(b.CallNo, a.CallNo + 1);
        // Runs an item directly, past the posted events. Those events stay posted until the Drain
        // at the end of the test.
        svc.RunDeferredCall();
        QCOMPARE(calls, QStringList{"a"});
        QCOMPARE(svc.LastCallNo(), a.CallNo);
        svc.RunDeferredCall();
        svc.RunDeferredCall(); // nothing due: nothing happens
        QCOMPARE(calls, QStringList({"a", "b"}));
        // The third, idle run must not change the number: it still names the last item that really
        // ran.
        QCOMPARE(svc.LastCallNo(), b.CallNo);
        Drain(svc); // the two posted events find nothing left
        QCOMPARE(calls.size(), 2);
    }

    // A positive delay takes as many ticks as are needed to cover it: 300 ms is used up by one
    // tick, 301 ms needs a second, and 1000 ms needs four because three cover only 900 ms.
    void delays_data() {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("ticks"); // 300 ms ticks before it runs
        QTest::newRow("zero runs at once") << 0 << 0;
        QTest::newRow("negative runs at once") << -50 << 0;
        QTest::newRow("100 ms at the next tick") << 100 << 1;
        QTest::newRow("300 ms at the next tick") << 300 << 1;
        QTest::newRow("301 ms at the second tick") << 301 << 2;
        QTest::newRow("1000 ms at the fourth tick") << 1000 << 4;
    }
    void delays() {
        QFETCH(int, delay);
        QFETCH(int, ticks);
        TMainServices svc;
        bool ran = false;
        svc.QueueProcDelayed(nullptr, delay, [&](QObject*) { ran = true; });
        int ticked = 0;
        // Delivered once before any tick, so that items with a zero or negative delay are seen to
        // run with `ticked` still 0.
        Drain(svc);
        // The limit of ten ticks ends the loop if the item never runs; the check of `ran` then
        // fails instead of the test hanging.
        while (!ran && ticked < 10) {
            svc.CountDownDeferredCalls(300);
            ++ticked;
            Drain(svc);
        }
        QVERIFY(ran);
        QCOMPARE(ticked, ticks);
    }

    // Once closing has begun nothing runs and the items stay where they are.
    void closing() {
        TMainServices svc;
        bool ran = false;
        svc.QueueProc(nullptr, [&](QObject*) { ran = true; });
        svc.QueueProcDelayed(nullptr, 100, [&](QObject*) { ran = true; });
        // Set after both items were queued, so each way to run them has to respect it: the tick,
        // the posted events and the direct call.
        svc.Closing = true;
        svc.CountDownDeferredCalls(300);
        Drain(svc);
        svc.RunDeferredCall();
        QVERIFY(!ran);
        QCOMPARE(svc.PendingCalls(), 2);
        // Items queued after closing began are kept but never run either.
        QVERIFY(svc.QueueProc(nullptr, [&](QObject*) { ran = true; }));
        Drain(svc);
        QVERIFY(!ran);
    }

    // Without a queue nothing is queued, and a deferred box is not shown.
    void withoutQueue() {
        TMainServices svc;
        TSeen seen;
        Connect(svc, seen);
        bool ran = false;
        svc.QueueProc(nullptr, [&](QObject*) { ran = true; });
        // The item queued just before goes with the queue: the later Drain must not run it either.
        svc.FreeQueue();
        QVERIFY(!svc.QueueProc(nullptr, [&](QObject*) { ran = true; }));
        QVERIFY(!svc.QueueProcDelayed(nullptr, 0, [&](QObject*) { ran = true; }));
        // Kind 2 is a deferred error box. It depends on the queue and is lost here, while the
        // status line is emitted at once and still arrives.
        svc.ShowStatusMsg(QStringLiteral("late"), 0, 2);
        Drain(svc);
        QVERIFY(!ran);
        QVERIFY(seen.boxes.isEmpty());
        QCOMPARE(seen.status, QStringList{"late"});
    }

    // An item whose object has gone is dropped; the next item still runs.
    void droppedWhenOwnerGone_data() {
        QTest::addColumn<QString>("gone");
        QTest::newRow("nothing gone") << QString();
        QTest::newRow("sender") << "sender";
        QTest::newRow("receiver") << "receiver";
        QTest::newRow("holder") << "holder";
        QTest::newRow("inverter") << "inverter";
        QTest::newRow("batch") << "batch";
        QTest::newRow("delayed receiver") << "delayed receiver";
    }
    void droppedWhenOwnerGone() {
        QFETCH(QString, gone);
        TMainServices svc;
        QStringList calls;
        // Held by smart pointers so that the test can destroy any one of them while its item is
        // waiting in the queue.
        auto sender = std::make_unique<QObject>();
        sender->setObjectName("sender");
        auto receiver = std::make_unique<TReceiver>();
        receiver->calls = &calls;
        auto holder = std::make_unique<QObject>();
        auto inverter = std::make_shared<TSharedInverter>();
        auto batch = std::make_unique<TBatch>();

        // The row with nothing gone queues the same item as the sender row, which shows that it
        // does run as long as its sender lives.
        if (gone == "sender" || gone.isEmpty())
            svc.QueueProc(sender.get(), [&](QObject* s) { calls << s->objectName(); });
        if (gone == "receiver")
            svc.QueueProc(nullptr, receiver.get(), &TReceiver::Run);
        // Here the sender stays alive and the receiver goes during the delay, so the receiver has
        // to be checked when the item comes due, not only when it is queued.
        if (gone == "delayed receiver")
            svc.QueueProcDelayed(sender.get(), 100, receiver.get(), &TReceiver::Run);
        if (gone == "holder")
            svc.QueueHolderCallback<QObject>(holder.get(), [&](QObject*) { calls << "holder"; });
        // Both rows queue the same item, but only one of its two objects is destroyed afterwards:
        // losing either is enough to drop it.
        if (gone == "inverter" || gone == "batch")
            svc.QueueReceptProc<TSharedInverter, TBatch>(
                inverter.get(), batch.get(), true, [&](TSharedInverter* i, TBatch*, bool ok) {
                    calls << i->name + (ok ? " ok" : " failed");
                });
        svc.QueueProc(nullptr, [&](QObject*) { calls << "next"; });

        // The objects must go after queueing and before the Drain, because that is the gap the
        // queue has to survive.
        if (gone == "sender")
            sender.reset();
        if (gone == "receiver" || gone == "delayed receiver")
            receiver.reset();
        if (gone == "holder")
            holder.reset();
        if (gone == "inverter")
            inverter.reset();
        if (gone == "batch")
            batch.reset();
        // Makes the delayed item due. Without this tick it would stay in the queue and the final
        // check for no pending calls would fail.
        svc.CountDownDeferredCalls(300);
        Drain(svc);

        if (gone.isEmpty())
            QCOMPARE(calls, QStringList({"sender", "next"}));
        else
            QCOMPARE(calls, QStringList{"next"});
        // A dropped item also leaves the queue; it is not kept as pending.
        QCOMPARE(svc.PendingCalls(), 0);
    }

    // Live objects: every kind of item reaches its target with its arguments.
    void itemKindsRunWithTheirArguments() {
        TMainServices svc;
        QStringList calls;
        QObject sender;
        sender.setObjectName("button");
        TReceiver receiver;
        receiver.calls = &calls;
        auto inverter = std::make_shared<TSharedInverter>();
        TBatch batch;
        svc.QueueProc(&sender, &receiver, &TReceiver::Run);
        svc.QueueHolderCallback<QObject>(&sender,
                                         [&](QObject* h) { calls << "holder " + h->objectName(); });
        svc.QueueReceptProc<TSharedInverter, TBatch>(
            inverter.get(), &batch, false, [&](TSharedInverter* i, TBatch* b, bool ok) {
                // Booleans are formatted as 1 or 0: the batch pointer matches and `ok` was queued
                // as false, which gives "inv 1 0".
                calls << QStringLiteral("%1 %2 %3").arg(i->name).arg(b == &batch).arg(ok);
            });
        Drain(svc);
        QCOMPARE(calls, QStringList({"button", "holder button", "inv 1 0"}));
    }

    // An exception raised by an item is reported and never leaves the handler;
    // the queue carries on.
    void throwingItem_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reported");
        QTest::newRow("program error") << 0 << "drive refused";
        QTest::newRow("standard exception") << 1 << "bad index";
        QTest::newRow("anything else") << 2 << "unknown exception";
    }
    void throwingItem() {
        QFETCH(int, kind);
        QFETCH(QString, reported);
        TMainServices svc;
        TSeen seen;
        Connect(svc, seen);
        bool nextRan = false;
        // The three kinds cover the program's own error, a standard exception and a thrown int.
        // The int carries no text, so a fixed wording is expected for it.
        svc.QueueProc(nullptr, [kind](QObject*) {
            if (kind == 0)
                throw EQvError(QStringLiteral("drive refused"));
            if (kind == 1)
                throw std::out_of_range("bad index");
            throw 42;
        });
        svc.QueueProc(nullptr, [&](QObject*) { nextRan = true; });
        Drain(svc);
        QVERIFY(nextRan);
        QCOMPARE(seen.status.size(), 1);
        // Only the core of the message is compared, so the wording around it may change without
        // breaking this test.
        QVERIFY2(seen.status[0].contains(reported), qPrintable(seen.status[0]));
        // The one report goes to the log with the same text as on the status line, and no box
        // interrupts the user.
        QCOMPARE(seen.log, seen.status);
        QVERIFY(seen.boxes.isEmpty());
    }

    void waitForDeferredCall() {
        TMainServices svc;
        bool ran = false;
        const TQueuedCall item = svc.QueueProc(nullptr, [&](QObject*) { ran = true; });
        // The wait gets the item run by itself, as nothing is drained before `ran` is checked.
        // False is the expected result when the item has run.
        QVERIFY(!svc.WaitForDeferredCall(item));
        QVERIFY(ran);
        // During closing the item never runs; the wait must still end.
        const TQueuedCall late = svc.QueueProc(nullptr, [](QObject*) {});
        svc.Closing = true;
        svc.WaitForDeferredCall(late);
        // The item is still queued, so the wait ended because of the closing and not because the
        // item ran.
        QCOMPARE(svc.PendingCalls(), 1);
    }

    // The boxes at once are those shown before the call returns; the boxes later are added when
    // the posted events are delivered. Kinds 1 and 2 defer, 3 and 4 show immediately, and 5
    // depends on developer mode.
    void showStatusMsg_data() {
        QTest::addColumn<int>("boxKind");
        QTest::addColumn<int>("toLog");
        QTest::addColumn<bool>("developer");
        QTest::addColumn<bool>("service");
        QTest::addColumn<QStringList>("boxesAtOnce");
        QTest::addColumn<QStringList>("boxesLater");
        const QStringList none;
        // Hexadecimal 40 is the information icon and 10 the error icon, each with a plain OK
        // button, whose flag is 0.
        const QStringList info{"Information|Motor hot|40"};
        const QStringList error{"Error|Motor hot|10"};
        QTest::newRow("0 no box, logged") << 0 << 1 << false << false << none << none;
        QTest::newRow("1 deferred information") << 1 << 0 << false << false << none << info;
        QTest::newRow("2 deferred error") << 2 << 1 << false << false << none << error;
        QTest::newRow("3 information now") << 3 << 0 << false << false << info << none;
        QTest::newRow("4 error now") << 4 << 0 << false << false << error << none;
        QTest::newRow("5 user mode: no box") << 5 << 0 << false << false << none << none;
        QTest::newRow("5 developer: error now") << 5 << 0 << true << false << error << none;
        // A service instance shows no box of any kind tested here, whether deferred or immediate,
        // and developer mode does not change that.
        QTest::newRow("2 service: dropped") << 2 << 1 << false << true << none << none;
        QTest::newRow("3 service: none") << 3 << 0 << false << true << none << none;
        QTest::newRow("5 service developer: none") << 5 << 0 << true << true << none << none;
        QTest::newRow("to log 2 is not logged") << 0 << 2 << false << false << none << none;
    }
    void showStatusMsg() {
        QFETCH(int, boxKind);
        QFETCH(int, toLog);
        QFETCH(bool, developer);
        QFETCH(bool, service);
        QFETCH(QStringList, boxesAtOnce);
        QFETCH(QStringList, boxesLater);
        TMainServices svc;
        TSeen seen;
        Connect(svc, seen);
        svc.DeveloperMode = developer;
        svc.ServiceInstance = service;
        svc.ShowStatusMsg(QStringLiteral("Motor hot"), quint8(toLog), boxKind);
        QCOMPARE(seen.status, QStringList{"Motor hot"});
        // Only the value 1 writes to the log; 0 and 2 leave it empty.
        QCOMPARE(seen.log, toLog == 1 ? QStringList{"Motor hot"} : QStringList{});
        // Has to be compared before the Drain, otherwise a deferred box could not be told from an
        // immediate one.
        QCOMPARE(seen.boxes, boxesAtOnce);
        Drain(svc);
        QCOMPARE(seen.boxes, boxesAtOnce + boxesLater);
        // With no state said before it, the complaint stays.
        QCOMPARE(seen.status, QStringList{"Motor hot"});
    }

    // An error the user acknowledged in its box does not stay on the status
    // line after it: the line shows the state said before it again. It
    // stays while no box showed it, and a later message is never undone.
    void complaintGivesWayToState() {
        TMainServices svc;
        TSeen seen;
        Connect(svc, seen);
        svc.ShowStatusMsg(QStringLiteral("Project opened"));
        // Kind 4 shows its box inside the call and the fake answers it straight away, so the
        // earlier state is already back when the call returns.
        svc.ShowStatusMsg(QStringLiteral("USB timeout (ms): abc is not a number"), 1, 4);
        QCOMPARE(seen.boxes.size(), 1);
        QCOMPARE(svc.StatusText(), QStringLiteral("Project opened"));
        // A deferred error box: the complaint stands until the box was seen.
        svc.ShowStatusMsg(QStringLiteral("PStore: Reading actual settings failed"), 1, 2);
        QCOMPARE(svc.StatusText(), QStringLiteral("PStore: Reading actual settings failed"));
        // Delivers the deferred box; its answer counts as the acknowledgement that brings the
        // earlier state back.
        Drain(svc);
        QCOMPARE(seen.boxes.size(), 2);
        QCOMPARE(svc.StatusText(), QStringLiteral("Project opened"));
        // Something said before the box showed stays.
        svc.ShowStatusMsg(QStringLiteral("Failed to load project as template"), 1, 2);
        // Replaces the complaint while its box is still queued. When the box is answered,
        // restoring "Project opened" would wipe out this newer text.
        svc.ShowStatusMsg(QStringLiteral("Reading..."));
        Drain(svc);
        QCOMPARE(svc.StatusText(), QStringLiteral("Reading..."));
        // An information box is no complaint; the service instance shows
        // no box, so its line keeps the error.
        svc.ShowStatusMsg(QStringLiteral("Store done"), 1, 3);
        QCOMPARE(svc.StatusText(), QStringLiteral("Store done"));
        // With no box there is nothing to acknowledge, so the line is the only place besides the
        // log where the error remains visible.
        svc.ServiceInstance = true;
        svc.ShowStatusMsg(QStringLiteral("Drive lost"), 1, 4);
        QCOMPARE(svc.StatusText(), QStringLiteral("Drive lost"));
        QCOMPARE(seen.log.last(), QStringLiteral("Drive lost"));
    }

    // A line nobody listens to goes to the debug output, as the window's
    // would; the status lines are counted whether heard or not.
    void unheardLinesGoToTheDebugOutput() {
        TMainServices svc;
        svc.DeveloperMode = true;
        // Qt Test fails the test if an announced message does not appear, so these lines check the
        // output and do not merely silence it.
        QTest::ignoreMessage(QtInfoMsg, "Status: Motor hot");
        QTest::ignoreMessage(QtInfoMsg, "Log: Motor hot");
        svc.ShowStatusMsg(QStringLiteral("Motor hot"), 1);
        QTest::ignoreMessage(QtDebugMsg, "_d_ probe");
        svc.DebugTrace(QStringLiteral("probe"));
        // Only the status line counts: the log line sent by the same call and the trace line leave
        // the number at 1.
        QCOMPARE(svc.StatusLineCount(), 1);

        // From here on the lines have listeners. No message is announced for them, and the
        // recorded lists show where they went.
        TSeen seen;
        Connect(svc, seen);
        svc.ShowStatusMsg(QStringLiteral("Motor cool"), 1);
        svc.DebugTrace(QStringLiteral("probe"));
        QCOMPARE(seen.status, QStringList{"Motor cool"});
        QCOMPARE(seen.log, QStringList{"Motor cool"});
        QCOMPARE(seen.trace, QStringList{"_d_ probe"});
        QCOMPARE(svc.StatusLineCount(), 2);
    }

    // The second message replaces the first; nothing clears it.
    void statusLineKeepsLastText() {
        TMainServices svc;
        QString line;
        QObject listener;
        // Takes over every emitted text, so an empty line sent by ClearStatusMsg would replace
        // "two" and be noticed.
        QObject::connect(&svc, &TMainServices::statusLine, &listener, [&](const QString& t) { line = t; });
        svc.ShowStatusMsg(QStringLiteral("one"));
        svc.ShowStatusMsg(QStringLiteral("two"));
        svc.ClearStatusMsg();
        QCOMPARE(line, QStringLiteral("two"));
    }

    void debugTrace() {
        TMainServices svc;
        TSeen seen;
        Connect(svc, seen);
        // One below the limit of 16 lines per counter. Outside developer mode the call must
        // neither trace nor use up the counter.
        qint32 counter = 15;
        svc.DebugTrace(QStringLiteral("not in user mode"), &counter);
        QVERIFY(seen.trace.isEmpty());
        QCOMPARE(counter, 15);

        svc.DeveloperMode = true;
        svc.DebugTrace(QStringLiteral("sixteenth"), &counter);
        QCOMPARE(counter, 16);
        // At 16 the limit is reached: the line is swallowed and the counter stops instead of
        // rising further.
        svc.DebugTrace(QStringLiteral("seventeenth"), &counter);
        QCOMPARE(counter, 16);
        QCOMPARE(seen.trace, QStringList{"_d_ sixteenth"});

        svc.LoggingAllowed = false;
        qint32 other = 0;
        // With logging off the counter is still used up, going from 0 to 1, but the line is
        // neither emitted nor included in the trace line count.
        svc.DebugTrace(QStringLiteral("held back"), &other);
        QCOMPARE(other, 1);
        QCOMPARE(seen.trace.size(), 1);
        QCOMPARE(svc.TraceLineCount(), 1);
    }

    // The 20000th trace line closes the main window, once.
    void traceLimitClosesWindow() {
        TMainServices svc;
        TSeen seen;
        Connect(svc, seen);
        // The 20000 lines go nowhere.
        QObject::disconnect(&svc, &TMainServices::traceLine, &seen.listener, nullptr);
        // An empty listener takes the place of the recording one. With none at all, each line
        // would go to the debug output instead.
        QObject::connect(&svc, &TMainServices::traceLine, &seen.listener, [](const QString&) {});
        svc.DeveloperMode = true;
        for (int i = 0; i < 19999; ++i)
            svc.DebugTrace(QStringLiteral("x"));
        QVERIFY(!svc.TraceLimitClosing);
        QCOMPARE(seen.closed, 0);
        svc.DebugTrace(QStringLiteral("x"));
        // The 20001st line: it must not ask for the closing a second time.
        svc.DebugTrace(QStringLiteral("x"));
        QVERIFY(svc.TraceLimitClosing);
        QCOMPARE(seen.closed, 1);
    }

    // Three announced phases run the bar from 0 to 300 in three owners' segments.
    void progressPhases() {
        TMainServices svc;
        TSeen seen;
        Connect(svc, seen);
        // Announces three phases before any owner exists. Each gets a segment of 100, which makes
        // the maximum 300.
        svc.UpdateProgress(1, nullptr, 3, 0, 0);
        QCOMPARE(seen.progressMax, QList<int>{300});
        // Never read or written; only the addresses matter, as three distinct owners.
        int owners[3];
        for (int phase = 0; phase < 3; ++phase) {
            const void* owner = &owners[phase];
            svc.UpdateProgress(0, owner, 0, 50, 0);
            QCOMPARE(seen.progressMax.last(), 300);
            QCOMPARE(seen.progressPos.last(), phase * 100);
            QCOMPARE(seen.progressVisible.last(), true);
            // A position is scaled to the owner's segment: 25 of 50 is half of 100, so the second
            // phase, which starts at 100, shows 150.
            svc.UpdateProgress(0, owner, 0, 50, 25);
            QCOMPARE(seen.progressPos.last(), phase * 100 + 50);
            svc.UpdateProgress(0, &seen, 0, 50, 40); // another owner: ignored
            svc.UpdateProgress(0, owner, 0, 50, 50);
            QCOMPARE(seen.progressPos.last(), phase * 100 + 100);
            // Counted before the phase ends, because only the end of the last phase may hide the
            // bar; between phases it stays visible.
            const int hides = int(seen.progressVisible.count(false));
            svc.EndProgress(owner);
            QCOMPARE(int(seen.progressVisible.count(false)), phase == 2 ? hides + 1 : hides);
        }
        // After the last phase the bar is back at 0 and without an owner, ready for the next
        // operation.
        QCOMPARE(seen.progressPos.last(), 0);
        QCOMPARE(svc.ProgressOwner(), nullptr);
    }

    // A single owner moves the bar only in steps above 2 %, except to the maximum.
    void progressSteps_data() {
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QList<int>>("shown");
        // Counted from the last position shown: 1 and 2 are too close to 0, 3 is shown, 5 is only
        // 2 further, and 6 is 3 further and shown.
        QTest::newRow("small steps skipped") << QList<int>{1, 2, 3, 5, 6} << QList<int>{3, 6};
        // The step from 99 to 100 is only 1, but without it a finished bar would stop short of its
        // end.
        QTest::newRow("maximum always shown") << QList<int>{99, 100} << QList<int>{99, 100};
        QTest::newRow("backwards and out of range ignored")
            << QList<int>{50, 40, -1, 101} << QList<int>{50};
    }
    void progressSteps() {
        QFETCH(QList<int>, positions);
        QFETCH(QList<int>, shown);
        TMainServices svc;
        TSeen seen;
        Connect(svc, seen);
        int owner = 0;
        svc.UpdateProgress(0, &owner, 0, 100, 0);
        // Forgets what the starting call at position 0 emitted, so that only the positions of the
        // row are compared.
        seen.progressPos.clear();
        for (int p : positions)
            svc.UpdateProgress(0, &owner, 0, 100, p);
        QCOMPARE(seen.progressPos, shown);
        svc.EndProgress(&owner);
        QCOMPARE(seen.progressVisible.last(), false);
    }

    // Without a prompt the box's default button is the answer.
    void defaultAnswers_data() {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("answer");
        QTest::newRow("ok") << (MB_OK | MB_ICONERROR) << IDOK;
        QTest::newRow("ok cancel") << MB_OKCANCEL << IDOK;
        QTest::newRow("yes no") << (MB_YESNO | MB_ICONQUESTION) << IDYES;
        QTest::newRow("yes no, second default") << (MB_YESNO | MB_DEFBUTTON2) << IDNO;
        QTest::newRow("yes no cancel, third default")
            << (MB_YESNOCANCEL | MB_DEFBUTTON3) << IDCANCEL;
        // A yes/no box has no third button, so the default falls back to the first one.
        QTest::newRow("yes no, third default missing") << (MB_YESNO | MB_DEFBUTTON3) << IDYES;
        QTest::newRow("retry cancel, second default")
            << (MB_RETRYCANCEL | MB_DEFBUTTON2) << IDCANCEL;
    }
    void defaultAnswers() {
        QFETCH(int, flags);
        QFETCH(int, answer);
        TMainServices svc;
        QCOMPARE(svc.MsgBox(QStringLiteral("Store now?"), QStringLiteral("Question"), flags),
                 answer);
    }

    // The box helpers show their services' box, with its caption, and
    // give its answer.
    void boxHelpers() {
        qvtest::TOwnServices own;
        TSeen seen;
        // IDNO is chosen because the default of a yes/no box is IDYES: only an answer that really
        // came from the prompt can match.
        Connect(own.services, seen, IDNO);
        QCOMPARE(own.services.MsgBox(QStringLiteral("Save?"), QStringLiteral("Project"), MB_YESNO),
                 IDNO);
        own.services.ShowErrorBox(QStringLiteral("Port busy"));
        own.services.ShowInfoBox(QStringLiteral("Done"));
        QCOMPARE(seen.boxes,
                 QStringList({"Project|Save?|4", "Error|Port busy|10", "Information|Done|40"}));
    }
};

// A core application without a GUI is enough, since boxes end in the fake prompt or in default
// answers and no window is created.
QTEST_GUILESS_MAIN(TestMainServices)
#include "tst_MainServices.moc"
