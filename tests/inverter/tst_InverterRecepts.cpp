#include "comm/InvCommDriver.h"
#include "common/Clock.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/ProgressLayers.h"
#include "drivemodel/CommActions.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "common/MainServices.h"

#include "support/QvTest.h"
#include "support/TestCommDriverOwner.h"
#include "support/TestInverterContext.h"

#include <QTest>

namespace {

// A clock whose wall time can be set apart from its monotonic time, as when
// the user or a time service sets the system clock.
class TSteppedClock final : public TClock {
public:
    qint64 MonotonicMs() const override { return Ms; }
    QDateTime WallTime() const override { return Wall; }
    void Advance(qint64 ms) {
        Ms += ms;
        Wall = Wall.addMSecs(ms);
    }
    qint64 Ms = 1000;
    QDateTime Wall = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
};

// One inverter on a driver, with parameters whose values the test delivers
// as the driver would.
struct TFixture {
    // The fixture's own services: the developer mode switched on here goes
    // with the fixture.
    TMainServices services;
    TSteppedClock clock;
    qvtest::TTestCommDriverOwner owner;
    std::shared_ptr<TCommDriverEnv> env = owner.Env(services);
    std::unique_ptr<TInvCommDriver> driver;
    qvtest::TTestInverterContext context{services}; // what the inverter asks
    std::unique_ptr<TInverter> inv;
    // What the windows were told: kind and outcome of each dispatched batch.
    QList<QPair<int, bool>> accomplished;
    QStringList trace;
    QObject receiver; // the fixture's end ends its connections

    explicit TFixture(bool withDriver = true) {
        env->Clock = &clock;
        inv = std::make_unique<TInverter>(QStringLiteral("Drive"), true, nullptr, context, clock);
        if (withDriver) {
            driver = std::make_unique<TInvCommDriver>(ecdkUsb, 0, env);
            inv->BoundCommDriver = driver.get();
        }
        QObject::connect(inv->Notifier(), &TInverterNotifier::ReceptAccomplished, &receiver,
                         [this](TParamCollection* r, bool ok) { accomplished.append({r->Kind, ok}); });
        context.developerMode = true;
        owner.developerMode = true;
        services.DeveloperMode = true;
        services.LoggingAllowed = true;
        QObject::connect(&services, &TMainServices::traceLine, &receiver,
                         [this](const QString& line) { trace << line; });
    }
    ~TFixture() {
        qvtest::RunDeferredCalls(services);
        QObject::disconnect(&services, nullptr, &receiver, nullptr);
        quint32& layer = services.Progress().ReadAllLayer;
        services.Progress().EndLayer(layer);
    }

    TInvParam* Add(const QString& ident, qint32 address) {
        RInvParamDescriptor d;
        d.Ident = ident;
        d.IdfAddress = address;
        d.Size = 2;
        TInvParam* p = inv->AddOwnedParam(TInvParam::CreateForDescriptor(d, inv.get()));
        p->Address = address;
        return p;
    }
    QList<TInvParam*> AddMany(int count) {
        QList<TInvParam*> list;
        for (int i = 0; i < count; ++i)
            list << Add(QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0')), 0x100 + i);
        return list;
    }
    // A value arrives from the drive for the parameter.
    void Receive(TInvParam* p, qint32 value) {
        clock.Advance(1);
        p->SetEELastRead(value, true, false, ecaReadBlock);
    }
    bool Queued(const TParamCollection* r) const {
        for (const auto& q : inv->Recepts)
            if (q.get() == r)
                return true;
        return false;
    }
};

// Counts the callbacks of a batch.
struct TCallbackCount {
    int done = 0, finished = 0, success = 0;
    quintptr arg = 0;
    void Attach(TParamCollection* r, quintptr callbackArg) {
        r->OnDone = [this] { ++done; };
        r->OnFinished = [this](quintptr a) {
            ++finished;
            arg = a;
        };
        r->OnSuccess = [this](quintptr) { ++success; };
        r->CallbackArg = callbackArg;
    }
};

} // namespace

class tst_InverterRecepts : public QObject {
    Q_OBJECT

private slots:
    void newReceptState() {
        TFixture f;
        TParamCollection* a = f.inv->NewRecept(false);
        TParamCollection* b = f.inv->NewRecept(erkOPCWrite);
        QVERIFY(a->ReceptMode);
        QCOMPARE(a->Kind, quint8(erkNone));
        QVERIFY(!a->IsWrite);
        QVERIFY(b->IsWrite);
        QCOMPARE(b->ReceptId, a->ReceptId + 1);
        QCOMPARE(a->StartMs, f.clock.Ms);
        QCOMPARE(f.inv->FindReceptOfKind(erkOPCWrite), b);
        QVERIFY(!f.inv->HasReceptOfKind(erkReadAllAS));
    }

    // On a drive of family 1 or 2 the write follows the run-state check; a
    // write the run rules refuse (here: a parameter not writeable in RUN on
    // a drive that reports no run direction, so counts as running) fails
    // the write batches waiting for it, while a read batch of the same
    // parameter stays open for its read.
    void refusedWriteAfterRunCheckFailsWriteBatches() {
        TFixture f;
        f.inv->SetInvClass(eicR41);
        TInvParam* p = f.Add(QStringLiteral("b060"), 0x110);
        p->SetEEForWrite(5);
        TParamCollection* write = f.inv->NewRecept(erkDirectWrite);
        p->SetSuitableCommActionForWriting();
        f.inv->AddParamToRecept(write, p, 0);
        QCOMPARE(quint16(p->PendingActions), CommActionMask(ecaVerify));
        TParamCollection* read = f.inv->CreateRecept(erkReRead, {p});
        TCallbackCount count;
        count.Attach(write, 1);

        p->PendingActions &= quint16(~CommActionMask(ecaVerify));
        f.inv->Comm().VerificationFinished(p);
        QCOMPARE(quint16(p->PendingActions) & CommActionMask(ecaWrite), 0);
        QCOMPARE(f.accomplished, (QList<QPair<int, bool>>{{erkDirectWrite, false}}));
        QCOMPARE(f.inv->Recepts.size(), size_t(1));
        QCOMPARE(f.inv->Recepts.front().get(), read);
        qvtest::RunDeferredCalls(f.services);
        QCOMPARE(count.finished, 1);
        QCOMPARE(count.success, 0);
    }

    // An empty batch is finished at the next check and succeeds; its
    // callbacks run from the deferred-call queue, never inside the check.
    void emptyBatchSucceeds() {
        TFixture f;
        TParamCollection* r = f.inv->NewRecept(false);
        r->Kind = erkReRead;
        TCallbackCount count;
        count.Attach(r, 77);
        f.inv->CheckReceptsUpdated();
        QVERIFY(f.inv->Recepts.empty());
        QCOMPARE(f.accomplished, (QList<QPair<int, bool>>{{erkReRead, true}}));
        QCOMPARE(count.done + count.finished + count.success, 0);
        qvtest::RunDeferredCalls(f.services);
        QCOMPARE(count.done, 1);
        QCOMPARE(count.finished, 1);
        QCOMPARE(count.success, 1);
        QCOMPARE(count.arg, quintptr(77));
    }

    // A read-all batch counts on past the first missing parameter so its
    // progress layer shows every value received; it stays open until the last.
    void readAllProgressAndCompletion() {
        TFixture f;
        const QList<TInvParam*> params = f.AddMany(300);
        TParamCollection* r = f.inv->CreateRecept(erkReadAllAS, params);
        QCOMPARE(r->Count(), 300);
        TProgressLayers& layers = f.services.Progress();
        layers.BeginLayer(mlPrgsReadAllAS, r->Count(), layers.ReadAllLayer);
        const quint32 handle = layers.ReadAllLayer;
        for (int i = 0; i < 300; ++i)
            if (i != 17)
                f.Receive(params[i], i);
        f.inv->CheckReceptsUpdated();
        QVERIFY(f.Queued(r));
        QCOMPARE(r->CheckCount, 1);
        QVERIFY(layers.FindLayer(handle));
        QCOMPARE(layers.FindLayer(handle)->Position, 299);
        QVERIFY(f.accomplished.isEmpty());

        f.Receive(params[17], 17);
        qvtest::RunDeferredCalls(f.services); // the check the value posted
        QVERIFY(!f.Queued(r));
        QCOMPARE(f.accomplished, (QList<QPair<int, bool>>{{erkReadAllAS, true}}));
        QVERIFY(!layers.FindLayer(handle));
        QCOMPARE(params[17]->GetAS().Value, 17);
    }

    // A value read before the batch was opened does not finish it.
    void earlierValueDoesNotCount() {
        TFixture f;
        TInvParam* p = f.Add(QStringLiteral("A001"), 0x10);
        f.Receive(p, 1);
        f.clock.Advance(5);
        TParamCollection* r = f.inv->CreateRecept(erkReRead, {p});
        f.inv->CheckReceptsUpdated();
        QVERIFY(f.Queued(r));
        f.Receive(p, 2);
        f.inv->CheckReceptsUpdated();
        QVERIFY(!f.Queued(r));
    }

    // Completion compares monotonic times: a wall clock set back an hour
    // between opening the batch and receiving the value does not hold it open.
    void wallClockSetBack() {
        TFixture f;
        TInvParam* p = f.Add(QStringLiteral("A001"), 0x10);
        TParamCollection* r = f.inv->CreateRecept(erkReRead, {p});
        f.clock.Wall = f.clock.Wall.addSecs(-3600);
        f.Receive(p, 5);
        qvtest::RunDeferredCalls(f.services);
        QVERIFY(!f.Queued(r));
        QCOMPARE(f.accomplished.size(), 1);
    }

    // The scheduler serves a parameter once whatever the number of batches
    // that ask for it: one reception finishes both.
    void oneReadSatisfiesTwoBatches() {
        TFixture f;
        TInvParam* shared = f.Add(QStringLiteral("A001"), 0x10);
        TInvParam* other = f.Add(QStringLiteral("A002"), 0x11);
        f.Receive(other, 0);
        TParamCollection* a = f.inv->CreateRecept(erkReRead, {shared});
        TParamCollection* b = f.inv->CreateRecept(erkStatusPoll, {shared});
        QVERIFY(shared->PendingActions & CommActionMask(ecaReadBlock));
        f.Receive(shared, 9);
        qvtest::RunDeferredCalls(f.services);
        QVERIFY(!f.Queued(a));
        QVERIFY(!f.Queued(b));
        // Newest first.
        QCOMPARE(f.accomplished,
                 (QList<QPair<int, bool>>{{erkStatusPoll, true}, {erkReRead, true}}));
    }

    // A window that opens a new batch while being told about a finished one
    // gets it examined once more after the dispatch, but the dispatch of that
    // batch does not recurse into a third one: each check ends with one
    // batch left for the next turn.
    void noNestedDispatch() {
        TFixture f;
        int created = 0;
        const QMetaObject::Connection opener = QObject::connect(
            f.inv->Notifier(), &TInverterNotifier::ReceptAccomplished, [&](TParamCollection*, bool) {
                ++created;
                f.inv->NewRecept(false)->Kind = erkReRead;
            });
        f.inv->NewRecept(false)->Kind = erkReRead;
        f.inv->CheckReceptsUpdated();
        QCOMPARE(created, 2);
        QCOMPARE(f.inv->Recepts.size(), size_t(1));
        f.inv->CheckReceptsUpdated();
        QCOMPARE(created, 4);
        QCOMPARE(f.inv->Recepts.size(), size_t(1));

        // A callback that opens a batch runs later, from the queue.
        QObject::disconnect(opener);
        f.inv->Recepts.clear();
        TParamCollection* r = f.inv->NewRecept(false);
        TParamCollection* opened = nullptr;
        r->OnDone = [&f, &opened] { opened = f.inv->NewRecept(false); };
        f.inv->CheckReceptsUpdated();
        QVERIFY(f.inv->Recepts.empty());
        QVERIFY(!opened);
        qvtest::RunDeferredCalls(f.services);
        QVERIFY(opened);
    }

    // Cancelling fails every batch that holds parameters and lets an empty
    // one succeed, newest first; the list is empty afterwards.
    void cancelAll() {
        TFixture f;
        TInvParam* p = f.Add(QStringLiteral("A001"), 0x10);
        TParamCollection* empty = f.inv->NewRecept(false);
        empty->Kind = erkReRead;
        TParamCollection* waiting = f.inv->CreateRecept(erkStatusPoll, {p});
        TCallbackCount emptyCount, waitingCount;
        emptyCount.Attach(empty, 1);
        waitingCount.Attach(waiting, 2);
        QString failText;
        QObject::connect(f.inv->Notifier(), &TInverterNotifier::ReceptAccomplished, &f.receiver,
                         [&](TParamCollection* r, bool ok) {
                             if (!ok)
                                 failText = f.inv->ReceptToText(r, nullptr);
                         });
        f.inv->CancelAllRecepts(NewExecFlow(10008));
        QVERIFY(f.inv->Recepts.empty());
        QCOMPARE(f.accomplished,
                 (QList<QPair<int, bool>>{{erkStatusPoll, false}, {erkReRead, true}}));
        QCOMPARE(failText, QStringLiteral("6 Cnt:1 (>null<),A001"));
        qvtest::RunDeferredCalls(f.services);
        QCOMPARE(waitingCount.finished, 1);
        QCOMPARE(waitingCount.success, 0);
        QCOMPARE(waitingCount.done, 1);
        QCOMPARE(emptyCount.success, 1);
    }

    // A batch of an inverter without a driver cannot be served: it fails on
    // the check its creation queued instead of waiting for ever; an empty
    // one still succeeds.
    void noDriverFails_data() {
        QTest::addColumn<int>("paramCount");
        QTest::addColumn<bool>("ok");
        QTest::newRow("with a parameter") << 1 << false;
        QTest::newRow("empty") << 0 << true;
    }
    void noDriverFails() {
        QFETCH(int, paramCount);
        QFETCH(bool, ok);
        TFixture f(false);
        TParamCollection* r = f.inv->NewRecept(false);
        r->Kind = erkReRead;
        for (TInvParam* p : f.AddMany(paramCount))
            f.inv->AddParamToRecept(r, p, 0);
        TCallbackCount count;
        count.Attach(r, 0);
        qvtest::RunDeferredCalls(f.services);
        QVERIFY(f.inv->Recepts.empty());
        QCOMPARE(f.accomplished, (QList<QPair<int, bool>>{{erkReRead, ok}}));
        QCOMPARE(count.finished, 1);
        QCOMPARE(count.success, ok ? 1 : 0);
    }

    // A parameter that exists only on other firmware versions than the
    // connected one is left out, and the batch completes without it.
    void versionFilter_data() {
        QTest::addColumn<int>("connected");
        QTest::addColumn<int>("count");
        QTest::newRow("version unknown") << -1 << 2;
        QTest::newRow("listed version") << 2 << 2;
        QTest::newRow("other version") << 3 << 1;
    }
    void versionFilter() {
        QFETCH(int, connected);
        QFETCH(int, count);
        TFixture f;
        TInvParam* a = f.Add(QStringLiteral("A001"), 0x10);
        TInvParam* b = f.Add(QStringLiteral("A002"), 0x11);
        TIntervalListV versions;
        QVERIFY(versions.Parse(QStringLiteral("[1..2]")));
        b->AvailableOnVersions = versions;
        f.inv->Reader().ConnectedVersion = connected;
        TParamCollection* r = f.inv->CreateRecept(erkReRead, {a, b});
        QCOMPARE(r->Count(), count);
        QCOMPARE(f.trace.join('\n').contains(QStringLiteral(
                     "Invversion issue: Param: A002 will not be read because connected Inv is "
                     "of version 3;")),
                 connected == 3);
        f.Receive(a, 1);
        if (count == 2)
            f.Receive(b, 1);
        qvtest::RunDeferredCalls(f.services);
        QVERIFY(f.inv->Recepts.empty());
    }

    // Auxiliary entries are read but their results are not applied; a
    // parameter added again without the mark loses it.
    void auxiliaryEntries() {
        TFixture f;
        TInvParam* main = f.Add(QStringLiteral("A001"), 0x10);
        TInvParam* aux = f.Add(QStringLiteral("A002"), 0x11);
        TInvParam* both = f.Add(QStringLiteral("A003"), 0x12);
        TParamCollection* r = f.inv->CreateRecept(erkReRead, {main});
        f.inv->AddParamToRecept(r, aux, 1);
        f.inv->AddParamToRecept(r, both, 1);
        f.inv->AddParamToRecept(r, both, 0);
        QVERIFY(r->ReceptDataOf(aux)->IsAuxiliary);
        QVERIFY(!r->ReceptDataOf(both)->IsAuxiliary);
        f.Receive(main, 10);
        f.Receive(aux, 20);
        f.Receive(both, 30);
        qvtest::RunDeferredCalls(f.services);
        QVERIFY(f.inv->Recepts.empty());
        QCOMPARE(main->GetAS().Value, 10);
        QVERIFY(!aux->GetAS().Valid);
        QCOMPARE(both->GetAS().Value, 30);
    }

    // In a read-all batch the inverter's properties read from the drive are
    // applied first, so the other parameters' scripts see them; a script read
    // lands in value slot 1 and leaves the project's slot 0 alone.
    void readResultsApplied() {
        TFixture f;
        TInvParam* plain = f.Add(QStringLiteral("A001"), 0x10);
        TInvParam* property = f.Add(QStringLiteral("INV_PROP"), 0x11);
        property->EditDesc().InverterProperty = true;
        QStringList order;
        plain->OnRead = [&](TInvParam* p, TExecFlow*) {
            order << p->Desc().Ident;
        };
        property->OnRead = plain->OnRead;
        TParamCollection* r = f.inv->CreateRecept(erkReadAllAS, {plain, property});
        r->ReceptFlow = TKeptFlow(AddToFlow(NewFlow(eecReadAll_UserClick), eecReadAllReceptStart));
        f.Receive(plain, 1);
        f.Receive(property, 2);
        qvtest::RunDeferredCalls(f.services);
        QCOMPARE(order, (QStringList{"INV_PROP", "A001", "INV_PROP"}));

        plain->SetPrimaryAS(5);
        TParamCollection* s = f.inv->NewRecept(false);
        s->Kind = erkScript;
        plain->QueueRead(s, 0);
        f.Receive(plain, 8);
        qvtest::RunDeferredCalls(f.services);
        QVERIFY(f.inv->Recepts.empty());
        QCOMPARE(plain->ActiveSlot, quint8(0));
        QCOMPARE(plain->ActualSetting[0].Value, 5);
        QCOMPARE(plain->ActualSetting[1].Value, 8);
        QVERIFY(plain->ActualSetting[1].Valid);
    }

    // A property of the project (no register) counts as evaluated once a read
    // batch holding it is done, except after a script's read, whose slot 1
    // stays open, and after the add-inverter dialog's detection read.
    void projectPropertyEvaluated_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("evaluated");
        QTest::newRow("re-read") << int(erkReRead) << true;
        QTest::newRow("preparation") << int(erkCommPrepare) << true;
        QTest::newRow("script") << int(erkScript) << false;
        QTest::newRow("detection") << int(erkAutoDetect) << false;
    }
    void projectPropertyEvaluated() {
        QFETCH(int, kind);
        QFETCH(bool, evaluated);
        TFixture f;
        TInvParam* property = f.Add(QStringLiteral("INV_NOTE"), -1);
        property->EditDesc().InverterProperty = true;
        TParamCollection* r = f.inv->NewRecept(false);
        r->Kind = quint8(kind);
        property->QueueRead(r, 0);
        const int slot = kind == erkScript ? 1 : 0;
        QVERIFY(!property->ActualSetting[slot].Evaluated);
        f.inv->CheckReceptsUpdated();
        QVERIFY(f.inv->Recepts.empty());
        QCOMPARE(property->ActiveSlot, quint8(0));
        QCOMPARE(property->ActualSetting[slot].Evaluated, evaluated);
    }

    // Writes that did not reach the drive fail the batches waiting for them
    // and leave the others queued.
    void failReceptsHolding() {
        TFixture f;
        TInvParam* a = f.Add(QStringLiteral("A001"), 0x10);
        TInvParam* b = f.Add(QStringLiteral("A002"), 0x11);
        TParamCollection* ra = f.inv->NewRecept(erkDirectWrite);
        f.inv->AddParamToRecept(ra, a, 0);
        TParamCollection* rb = f.inv->NewRecept(erkDirectWrite);
        f.inv->AddParamToRecept(rb, b, 0);
        f.inv->FailReceptsHolding({a}, nullptr);
        QVERIFY(!f.Queued(ra));
        QVERIFY(f.Queued(rb));
        QCOMPARE(f.accomplished, (QList<QPair<int, bool>>{{erkDirectWrite, false}}));
    }

    // A read of the going-to-Direct transition goes to the on-line state
    // manager, which holds the batch until its queued continuation has run.
    void statesManagerKeepsTheBatch() {
        TFixture f;
        TInvParam* p = f.Add(QStringLiteral("A001"), 0x10);
        QList<QPair<int, bool>> seen;
        f.context.directReadDone = [&](TInverter* inv, TParamCollection* r, bool ok) {
            seen.append({r->Count(), ok});
            inv->FreeKeptRecept(r);
        };
        TParamCollection* r = f.inv->CreateRecept(erkReadAllAS, {p});
        r->ReceptFlow = TKeptFlow(NewFlow(eecReadAll_ForGoingToDirect));
        f.Receive(p, 3);
        f.inv->CheckReceptsUpdated();
        QVERIFY(f.inv->Recepts.empty());
        QCOMPARE(f.inv->KeptRecepts.size(), size_t(1));
        QVERIFY(seen.isEmpty());
        qvtest::RunDeferredCalls(f.services);
        QCOMPARE(seen, (QList<QPair<int, bool>>{{1, true}}));
        QVERIFY(f.inv->KeptRecepts.empty());
    }

    // The protection parameter read from the drive decides whether the
    // drive waits for its password: a value that is not 0 and not the one
    // the user gave.
    void passwordNeeded_data() {
        QTest::addColumn<int>("driveValue");
        QTest::addColumn<int>("userValue"); // -1: none given
        QTest::addColumn<bool>("needed");
        QTest::newRow("not protected") << 0 << -1 << false;
        QTest::newRow("protected, none given") << 1234 << -1 << true;
        QTest::newRow("protected, other given") << 1234 << 1000 << true;
        QTest::newRow("protected, same given") << 1234 << 1234 << false;
    }
    void passwordNeeded() {
        QFETCH(int, driveValue);
        QFETCH(int, userValue);
        QFETCH(bool, needed);
        TFixture f;
        TInvParam* protect = f.Add(QStringLiteral("IDENT_Protect"), 0x20);
        f.inv->HasProtect = true;
        f.inv->Roles.Protect = protect;
        if (userValue >= 0)
            protect->UserSetting = RInverterValue::Of(userValue);
        f.inv->CreateRecept(erkStatusPoll, {protect});
        f.Receive(protect, driveValue);
        qvtest::RunDeferredCalls(f.services);
        QVERIFY(f.inv->Recepts.empty());
        QCOMPARE(f.inv->PasswordNeeded(), needed);
    }

    // A finished set-point write re-reads the multi-speed frequencies when
    // asked to; a finished preparation read marks the inverter prepared.
    void kindFollowUps() {
        TFixture f;
        TInvParam* a020 = f.Add(QStringLiteral("A020"), 0x30);
        TInvParam* a220 = f.Add(QStringLiteral("A220"), 0x31);
        f.inv->Roles.A020 = {a020, a220, nullptr, nullptr, nullptr};
        f.inv->Batch.FreqSetPending = true;
        f.inv->NewRecept(erkSetFrequency);
        f.inv->CheckReceptsUpdated();
        QVERIFY(!f.inv->Batch.FreqSetPending);
        TParamCollection* reread = f.inv->FindReceptOfKind(erkReadAllAS);
        QVERIFY(reread);
        QCOMPARE(reread->Params, (QList<TInvParam*>{a020, a220}));

        QVERIFY(!f.inv->Comm().CommPrepared());
        f.inv->NewRecept(erkCommPrepare);
        f.inv->CheckReceptsUpdated();
        QVERIFY(f.inv->Comm().CommPrepared());
    }

    // Algorithm and store batches wait for the post-write delay of a driver
    // that serves their inverter; other kinds and other inverters do not.
    void postWriteDelayHolds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("serving");
        QTest::addColumn<bool>("held");
        QTest::newRow("algorithm write") << int(erkAlgoWrite) << true << true;
        QTest::newRow("store") << int(erkStore) << true << true;
        QTest::newRow("direct write") << int(erkDirectWrite) << true << false;
        QTest::newRow("driver serves another") << int(erkAlgoWrite) << false << false;
    }
    void postWriteDelayHolds() {
        QFETCH(int, kind);
        QFETCH(bool, serving);
        QFETCH(bool, held);
        TFixture f;
        TParamCollection* r = f.inv->NewRecept(Enum_ReceptKind(kind));
        if (serving)
            f.driver->SetCurrentInverter(f.inv.get());
        f.driver->SetPostDelayMs(100);
        f.inv->CheckReceptsUpdated();
        QCOMPARE(f.Queued(r), held);
        f.driver->SetPostDelayMs(0);
        f.inv->CheckReceptsUpdated();
        QVERIFY(!f.Queued(r));
        f.driver->SetCurrentInverter(nullptr);
    }

    // A write batch is finished once the driver completed a task for each of
    // its parameters after the batch was opened.
    void writeCompletionByStamps() {
        TFixture f;
        TInvParam* p = f.Add(QStringLiteral("A001"), 0x10);
        TParamCollection* r = f.inv->NewRecept(erkDirectWrite);
        f.inv->AddParamToRecept(r, p, 0);
        r->StartStamp = 5;
        p->ActionStamp = 5;
        p->UpdatedStamp = 5;
        f.inv->CheckReceptsUpdated();
        QVERIFY(f.Queued(r));
        p->UpdatedStamp = 6;
        f.inv->CheckReceptsUpdated();
        QVERIFY(!f.Queued(r));
    }
};

QTEST_GUILESS_MAIN(tst_InverterRecepts)
#include "tst_InverterRecepts.moc"
