// Asynchronous calls and the update step, with a clock the test moves and a
// sink that records every notice: timing of the data-change notices, texts
// and forced notices, refresh, read, write and cancel completions, device
// reads that the drive does not answer, removed items.

#include "support/OPCTestFixture.h"

#include "opcserver/OPCItem.h"

#include <QTest>

namespace {

// Checks when a group calls its client back and what each notice contains. init() creates an
// active group and advises a sink that stores the notices in order of arrival. A test starts an
// asynchronous call or changes a parameter, and step() then moves the clock and ticks the servers,
// so that due notices reach the sink. The order matters for device reads: a parameter set after
// the request counts as the drive's answer, one set before it does not. Tests of a single
// completion switch the group inactive to keep data-change notices out.
struct TRecordingSink : TOPCDataCallback {
    struct Call {
        QString kind;
        TOPCNotice notice;
    };
    QList<Call> calls;
    void OnDataChange(const TOPCNotice& n) override { calls.append({QStringLiteral("change"), n}); }
    void OnReadComplete(const TOPCNotice& n) override { calls.append({QStringLiteral("read"), n}); }
    void OnWriteComplete(const TOPCNotice& n) override { calls.append({QStringLiteral("write"), n}); }
    // Only the transaction id is recorded here; the item lists of such an entry stay empty.
    void OnCancelComplete(quint32 transactionID, quint32) override {
        TOPCNotice n;
        n.TransactionID = transactionID;
        calls.append({QStringLiteral("cancel"), n});
    }
    // The list runs parallel to calls, so an index found in it can be used there as well.
    QStringList kinds() const {
        QStringList out;
        for (const Call& c : calls)
            out << c.kind;
        return out;
    }
};

} // namespace

class tst_OPCGroupNotify : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstNoticeThenOncePerPeriod();
    void noticeContents_data();
    void noticeContents();
    void disabledCallbacksSendNothing();
    void asyncCallsNeedCallback();
    void refreshOfInactiveGroup_data();
    void refreshOfInactiveGroup();
    void readThenCancel();
    void deviceReadWaitsForFreshValues();
    void deviceReadOfSilentDriveCompletesBad();
    void asyncWriteChecksBeforeApplying();
    void removedItemIsNotReached();

private:
    quint32 add(const QString& id);
    void step(int ms = 25);

    std::unique_ptr<TOPCTestFixture> f;
    std::unique_ptr<TClientRefs> client;
    std::shared_ptr<TRecordingSink> sink;
    TOPCGroup* group = nullptr;
};

void tst_OPCGroupNotify::init() {
    f = std::make_unique<TOPCTestFixture>();
    client = std::make_unique<TClientRefs>();
    TDA2* server = client->hold(f->servers.CreateServer());
    quint32 handle = 0, rate = 0;
    server->AddGroup(QStringLiteral("G"), true, 1000, 77, 0, 0, 0, handle, rate, group);
    client->hold(group);
    sink = std::make_shared<TRecordingSink>();
    // Advised here so that tests start with a connection; asyncCallsNeedCallback() takes it away
    // again.
    QCOMPARE(group->AdviseCallback(sink), S_OK);
}

void tst_OPCGroupNotify::cleanup() {
    // The client lets go of server and group before the fixture that made them is destroyed.
    client.reset();
    f.reset();
}

quint32 tst_OPCGroupNotify::add(const QString& id) {
    QList<TOPCItemResult> results;
    QList<HRESULT> errors;
    // The count is taken before the call, so client handles run 100, 101, 102 in the order of
    // adding. Tests expect these numbers in the notices.
    group->AddItems({{id, {}, true, quint32(100 + group->Items.size()), VT_EMPTY}}, results, errors);
    return results.value(0).ServerHandle;
}

// Ticks once per call, whatever the time. At the default of 25 ms, the group's period of 1000 ms
// takes 40 steps.
void tst_OPCGroupNotify::step(int ms) {
    f->clock.Advance(ms);
    f->servers.TimerTick();
}

void tst_OPCGroupNotify::firstNoticeThenOncePerPeriod() {
    f->param(QStringLiteral("Drv.F001"))->SetPrimaryAS(5);
    add(QStringLiteral("Drv.F001"));
    QList<int> noticeSteps;
    // Ninety steps reach three ends of a period, at steps 0, 40 and 80. Notices could go out at 1,
    // 41 and 81, but at 41 the value is still the 5 already sent.
    for (int i = 0; i < 90; ++i) {
        // Changed in the middle of a period, so the new value has to wait for the end at step 80
        // and is not sent at 61.
        if (i == 60)
            f->param(QStringLiteral("Drv.F001"))->SetPrimaryAS(6);
        const qsizetype before = sink->calls.size();
        step();
        if (sink->calls.size() > before)
            noticeSteps << i;
    }
    // The first period expires at once, its notice goes on the next step;
    // an unchanged number is not sent again, a changed one a period later.
    QCOMPARE(noticeSteps, (QList<int>{1, 81}));
    QCOMPARE(sink->calls[0].notice.Values, QList<QVariant>{QVariant(5)});
    QCOMPARE(sink->calls[0].notice.ClientGroup, 77u);
    QCOMPARE(sink->calls[1].notice.Values, QList<QVariant>{QVariant(6)});
    // Every period also asks the on-line drive for fresh values.
    QCOMPARE(f->owner.newRecepts.count(erkParamRead), 3);
}

void tst_OPCGroupNotify::noticeContents_data() {
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QStringList>("second");
    // An unchanged text is sent again with every notice; an unchanged number only when the forced
    // option is on.
    QTest::newRow("changes only") << false << QStringList{QStringLiteral("Text")};
    QTest::newRow("forced") << true << QStringList{QStringLiteral("5"), QStringLiteral("Text")};
}

void tst_OPCGroupNotify::noticeContents() {
    QFETCH(bool, forced);
    QFETCH(QStringList, second);
    f->servers.OptForcedOnChange = forced;
    // With a period as long as one step, the first step ends a period and the second and third
    // each bring a notice, which gives the two calls expected below.
    group->UpdateRate = 25;
    f->param(QStringLiteral("Drv.F001"))->SetPrimaryAS(5);
    f->param(QStringLiteral("Drv.TEXT"))->SetPrimaryASString(QStringLiteral("Text"));
    add(QStringLiteral("Drv.F001"));
    add(QStringLiteral("Drv.TEXT"));
    // This item has the client handle 102, which must be absent from the first notice although
    // that one carries all active items.
    const quint32 inactive = add(QStringLiteral("Drv.F002"));
    QList<HRESULT> errors;
    group->SetActiveState({inactive}, false, errors);
    for (int i = 0; i < 3; ++i)
        step();
    QCOMPARE(sink->calls.size(), 2);
    QStringList values;
    for (const QVariant& v : sink->calls[1].notice.Values)
        values << v.toString();
    QCOMPARE(values, second);
    QCOMPARE(sink->calls[0].notice.ClientHandles, (QList<quint32>{100, 101}));
}

void tst_OPCGroupNotify::disabledCallbacksSendNothing() {
    add(QStringLiteral("Drv.TEXT"));
    QCOMPARE(group->SetEnable(false), S_OK);
    qint32 enabled = 1;
    QCOMPARE(group->GetEnable(enabled), S_OK);
    QCOMPARE(enabled, 0);
    // Without the switch, the second of these steps would already bring the first notice.
    for (int i = 0; i < 5; ++i)
        step();
    QVERIFY(sink->calls.isEmpty());
    group->SetEnable(true);
    group->GetEnable(enabled);
    // Enabled is handed back as -1, the value of VARIANT_TRUE, so a comparison with 1 would fail.
    QCOMPARE(enabled, -1);
}

void tst_OPCGroupNotify::asyncCallsNeedCallback() {
    const quint32 h = add(QStringLiteral("Drv.F001"));
    QCOMPARE(group->UnadviseCallback(), S_OK);
    quint32 cancel = 0;
    QList<HRESULT> errors;
    QCOMPARE(group->AsyncRead2({h}, 1, cancel, errors), CONNECT_E_NOCONNECTION);
    QCOMPARE(group->AsyncWrite2({h}, {QVariant(1)}, 1, cancel, errors), CONNECT_E_NOCONNECTION);
    QCOMPARE(group->Refresh2(OPC_DS_DEVICE, 1, cancel), CONNECT_E_NOCONNECTION);
    // The connection is checked before anything is applied, so the refused write has left no value
    // behind.
    QVERIFY(!f->param(QStringLiteral("Drv.F001"))->GetAS().Valid);
}

void tst_OPCGroupNotify::refreshOfInactiveGroup_data() {
    QTest::addColumn<quint32>("source");
    QTest::addColumn<HRESULT>("result");
    // An inactive group refuses a refresh from the cache but still accepts one from the device.
    QTest::newRow("cache") << OPC_DS_CACHE << E_FAIL;
    QTest::newRow("device") << OPC_DS_DEVICE << S_OK;
}

void tst_OPCGroupNotify::refreshOfInactiveGroup() {
    QFETCH(quint32, source);
    QFETCH(HRESULT, result);
    add(QStringLiteral("Drv.F001"));
    TOPCGroupStateChange change;
    change.Active = false;
    group->SetState(change, nullptr);
    quint32 cancel = 0;
    QCOMPARE(group->Refresh2(source, 9, cancel), result);
    if (result == S_OK)
        QVERIFY(cancel != 0);
}

void tst_OPCGroupNotify::readThenCancel() {
    const quint32 h = add(QStringLiteral("Drv.F001"));
    quint32 cancel = 0;
    QList<HRESULT> errors;
    // Handle 0 gets OPC_E_UNKNOWNITEMID here, where SyncRead() gives OPC_E_INVALIDHANDLE. The
    // valid item is enough to start the read, so the result is S_FALSE and not a failure.
    QCOMPARE(group->AsyncRead2({h, 0}, 31, cancel, errors), S_FALSE);
    QCOMPARE(errors, (QList<HRESULT>{S_OK, OPC_E_UNKNOWNITEMID}));
    // Two numbers are in play: Cancel2() takes the id handed out by the group, while the notice
    // returns the client's own 31.
    QCOMPARE(group->Cancel2(cancel + 100), E_FAIL);
    QCOMPARE(group->Cancel2(cancel), S_OK);
    f->param(QStringLiteral("Drv.F001"))->SetPrimaryAS(3); // the read is answered
    step();
    // The value set above would have completed the read. The cancel notice must be the only answer
    // the client gets for it.
    QCOMPARE(sink->kinds().filter(QStringLiteral("read")).size(), 0);
    QCOMPARE(sink->kinds().count(QStringLiteral("cancel")), 1);
    QCOMPARE(sink->calls.constLast().notice.TransactionID, 31u);
    QVERIFY(group->Transactions.empty());
}

void tst_OPCGroupNotify::deviceReadWaitsForFreshValues() {
    TOPCGroupStateChange change;
    change.Active = false; // no data-change notices in between
    group->SetState(change, nullptr);
    const quint32 a = add(QStringLiteral("Drv.F001"));
    const quint32 b = add(QStringLiteral("Drv.F002"));
    // The step that follows puts time between this value and the request, so the 1 is too old to
    // answer the read.
    f->param(QStringLiteral("Drv.F001"))->SetPrimaryAS(1);
    step();
    quint32 cancel = 0;
    QList<HRESULT> errors;
    QCOMPARE(group->AsyncRead2({a, b}, 8, cancel, errors), S_OK);
    step();
    // One fresh value is not enough: the notice waits until all requested items have been read
    // again, then reports them together.
    f->param(QStringLiteral("Drv.F001"))->SetPrimaryAS(2);
    step();
    QVERIFY(sink->calls.isEmpty()); // F002 has not been read again yet
    f->param(QStringLiteral("Drv.F002"))->SetPrimaryAS(20);
    step();
    QCOMPARE(sink->kinds(), QStringList{QStringLiteral("read")});
    const TOPCNotice& n = sink->calls[0].notice;
    QCOMPARE(n.TransactionID, 8u);
    QCOMPARE(n.Values, (QList<QVariant>{QVariant(2), QVariant(20)}));
    QCOMPARE(n.Qualities, (QList<quint16>{192, 192}));
    QCOMPARE(n.MasterQuality, S_OK);
    QCOMPARE(n.MasterError, S_OK);
}

void tst_OPCGroupNotify::deviceReadOfSilentDriveCompletesBad() {
    TOPCGroupStateChange change;
    change.Active = false;
    group->SetState(change, nullptr);
    const quint32 a = add(QStringLiteral("Drv.F001"));
    f->param(QStringLiteral("Drv.F001"))->SetPrimaryAS(1);
    step();
    quint32 cancel = 0;
    QList<HRESULT> errors;
    group->AsyncRead2({a}, 1, cancel, errors);
    // The drive never answers, so only the clock can complete the read: not 100 ms before the
    // timeout, but on reaching it.
    step(TOPCGroup::DeviceReadTimeoutMs - 100);
    QVERIFY(sink->calls.isEmpty());
    step(100);
    QCOMPARE(sink->kinds(), QStringList{QStringLiteral("read")});
    // The stored 1 is older than the request, so the item is reported as bad and the quality of
    // the whole notice becomes S_FALSE.
    QCOMPARE(sink->calls[0].notice.Qualities, QList<quint16>{0});
    QCOMPARE(sink->calls[0].notice.MasterQuality, S_FALSE);

    // A drive that goes off-line completes the read at once.
    group->AsyncRead2({a}, 2, cancel, errors);
    // This step shows that the second read is really waiting, so the notice after the next one
    // comes from going off-line and not from the timeout.
    step();
    QCOMPARE(sink->calls.size(), 1);
    f->owner.onLineMode = eolmOffLine;
    step();
    QCOMPARE(sink->calls.size(), 2);
    QCOMPARE(sink->calls[1].notice.TransactionID, 2u);
}

void tst_OPCGroupNotify::asyncWriteChecksBeforeApplying() {
    const quint32 rw = add(QStringLiteral("Drv.F001"));
    const quint32 ro = add(QStringLiteral("Drv.D001"));
    const quint32 text = add(QStringLiteral("Drv.TEXT"));
    quint32 cancel = 0;
    QList<HRESULT> errors;
    // Each entry is checked by itself: the read-only item and the unknown handle are refused, the
    // other two are written, and the mixed outcome gives S_FALSE.
    QCOMPARE(group->AsyncWrite2({rw, ro, text, 999}, {QVariant(50), QVariant(1), QVariant(QStringLiteral("x")), QVariant(1)},
                                12, cancel, errors),
             S_FALSE);
    QCOMPARE(errors, (QList<HRESULT>{S_OK, OPC_E_BADRIGHTS, S_OK, OPC_E_UNKNOWNITEMID}));
    QVERIFY(!f->param(QStringLiteral("Drv.D001"))->GetAS().Valid);
    // The value is stored before any step; the tick only brings the completion notice.
    QCOMPARE(f->param(QStringLiteral("Drv.F001"))->GetAS().Value, 50);
    // With no entry left to write, the call fails as a whole. It starts no transaction, so only
    // the write numbered 12 completes below.
    QCOMPARE(group->AsyncWrite2({rw}, {QVariant(500)}, 13, cancel, errors), E_FAIL);
    QCOMPARE(errors, QList<HRESULT>{OPC_E_RANGE});
    QCOMPARE(f->param(QStringLiteral("Drv.F001"))->GetAS().Value, 50);
    step();
    QCOMPARE(sink->kinds().filter(QStringLiteral("write")).size(), 1);
    const TOPCNotice& n = sink->calls[sink->kinds().indexOf(QStringLiteral("write"))].notice;
    QCOMPARE(n.TransactionID, 12u);
    // The notice lists accepted items only: 101, the read-only one, is missing because its error
    // was already handed back by the call. The older-style block lists refused entries too.
    QCOMPARE(n.ClientHandles, (QList<quint32>{100, 102}));
    QCOMPARE(n.Errors, (QList<HRESULT>{S_OK, S_OK}));
}

void tst_OPCGroupNotify::removedItemIsNotReached() {
    const quint32 a = add(QStringLiteral("Drv.F001"));
    const quint32 b = add(QStringLiteral("Drv.F002"));
    quint32 cancel = 0;
    QList<HRESULT> errors;
    QCOMPARE(group->AsyncRead2({a, b}, 4, cancel, errors), S_OK);
    // Removed while the read is pending. The read must not wait for this item any more, so an
    // answer for F001 alone completes it.
    QCOMPARE(group->RemoveItems({b}, errors), S_OK);
    f->param(QStringLiteral("Drv.F001"))->SetPrimaryAS(7);
    step();
    const QStringList kinds = sink->kinds();
    QVERIFY(kinds.contains(QStringLiteral("read")));
    // The group is active, so the notice is looked up by its kind instead of being taken from a
    // fixed place.
    const TOPCNotice& n = sink->calls[kinds.indexOf(QStringLiteral("read"))].notice;
    // The removed item keeps its place in the notice and gets an error there, which also turns the
    // master error into S_FALSE.
    QCOMPARE(n.Errors, (QList<HRESULT>{S_OK, OPC_E_UNKNOWNITEMID}));
    QCOMPARE(n.MasterError, S_FALSE);
}

QTEST_GUILESS_MAIN(tst_OPCGroupNotify)
#include "tst_OPCGroupNotify.moc"
