// Older-style advise connections: the one sink per format, requests pending
// one per kind, and the data blocks byte for byte.

#include "support/OPCTestFixture.h"

#include "common/Common.h"
#include "opcserver/OPCItem.h"

#include <QTest>
#include <QtEndian>

namespace {

// Checks the older-style advise connections of an OPC group by reading the delivered blocks at
// fixed byte offsets. Before each test, init() builds a fixture with one inactive group and a sink
// that collects blocks. Some tests ask the group for a block directly with DA1Block(). The others
// advise the sink, start an asynchronous call and then use step() to move the test clock and tick
// the servers, which is when a block reaches the sink. The advise must come before the
// asynchronous call, and the drive's answer after it.
struct TBlockSink : TOPCAdviseSink {
    struct Block {
        quint32 connection;
        QString format;
        QByteArray bytes;
    };
    QList<Block> blocks;
    void OnData(quint32 connection, const QString& format, const QByteArray& block) override {
        blocks.append({connection, format, block});
    }
};

// Fields are little-endian and may start at offsets that are not multiples of their size, such as
// the value at byte 78 in textFollowsItsCell(). qFromLittleEndian() accepts such addresses. The
// offset is not checked against the block's length.
quint32 u32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 u16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint64 u64(const QByteArray& b, int at) { return qFromLittleEndian<quint64>(b.constData() + at); }

} // namespace

class tst_OPCGroupDA1 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void advise_data();
    void advise();
    void secondPendingReadIsRefused();
    void threeItemBlockWithTimeStamps();
    void plainBlockOfCacheReadOfInactiveGroup();
    void textFollowsItsCell();
    void writeCompletionCarriesItemErrors();
    void silentDriveDoesNotHoldRequests();

private:
    quint32 add(const QString& id, quint16 type = VT_EMPTY);
    void step(int ms = 25);

    std::unique_ptr<TOPCTestFixture> f;
    std::unique_ptr<TClientRefs> client;
    std::shared_ptr<TBlockSink> sink;
    // Set by AddGroup() in init(); the reference held through client keeps it usable until
    // cleanup().
    TOPCGroup* group = nullptr;
};

// Qt Test runs this before every test function and every data row, so connections, request ids and
// log lines do not carry over.
void tst_OPCGroupDA1::init() {
    f = std::make_unique<TOPCTestFixture>();
    client = std::make_unique<TClientRefs>();
    TDA2* server = client->hold(f->servers.CreateServer());
    quint32 handle = 0, rate = 0;
    // The group starts inactive, which the cache read test needs for its quality of 28. 0x55 is
    // the client's group handle that comes back in the block headers.
    server->AddGroup(QStringLiteral("G"), false, 1000, 0x55, 0, 0, 0, handle, rate, group);
    client->hold(group);
    sink = std::make_shared<TBlockSink>();
}

// The client's references go first, because the server and group they refer to belong to the
// fixture's servers.
void tst_OPCGroupDA1::cleanup() {
    client.reset();
    f.reset();
}

quint32 tst_OPCGroupDA1::add(const QString& id, quint16 type) {
    QList<TOPCItemResult> results;
    QList<HRESULT> errors;
    // The client handle is formed from the item count before the call, so items get 0x100, 0x101
    // and so on in the order of adding. The tests recognise them in a block by these numbers.
    group->AddItems({{id, {}, true, quint32(0x100 + group->Items.size()), type}}, results, errors);
    return results.value(0).ServerHandle;
}

// One call is one tick, however far the clock jumps.
void tst_OPCGroupDA1::step(int ms) {
    f->clock.Advance(ms);
    f->servers.TimerTick();
}

void tst_OPCGroupDA1::advise_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<HRESULT>("result");
    QTest::addColumn<quint32>("connection");
    QTest::addColumn<QString>("logLine");
    // The connection number belongs to the format, not to the order of advising: each row has a
    // new group, and still the plain format gets 2 and the write format 3.
    QTest::newRow("time stamps") << "OPCSTMFORMATDATATIME" << S_OK << 1u << "with timestamp";
    QTest::newRow("plain") << "OPCSTMFORMATDATA" << S_OK << 2u << "without timestamp";
    QTest::newRow("write") << "OPCSTMFORMATWRITECOMPLETE" << S_OK << 3u << "type write complete";
    QTest::newRow("other") << "CF_TEXT" << E_FAIL << 0u << "";
}

void tst_OPCGroupDA1::advise() {
    QFETCH(QString, format);
    QFETCH(HRESULT, result);
    QFETCH(quint32, connection);
    QFETCH(QString, logLine);
    // Starts at a number that no row expects, so the 0 of a refused format must have been written
    // by DAdvise().
    quint32 got = 99;
    QCOMPARE(group->DAdvise(format, sink, got), result);
    QCOMPARE(got, connection);
    if (result != S_OK) {
        QCOMPARE(group->DUnadvise(1), E_FAIL);
        return;
    }
    // The filter keeps every matching line, so the one-entry list also shows that the advise is
    // logged only once.
    QCOMPARE(f->log.filter(QStringLiteral("AsyncIO callback")),
             QStringList{QStringLiteral("Client established AsyncIO callback for group G ") + logLine});
    // A different sink does not help while the format is taken, and the number handed back is
    // reset to 0.
    QCOMPARE(group->DAdvise(format, std::make_shared<TBlockSink>(), got), CONNECT_E_ADVISELIMIT);
    QCOMPARE(got, 0u);
    QCOMPARE(group->DUnadvise(connection), S_OK);
    QCOMPARE(group->DUnadvise(connection), E_FAIL);
    QCOMPARE(group->DUnadvise(4), E_FAIL);
}

void tst_OPCGroupDA1::secondPendingReadIsRefused() {
    const quint32 h = add(QStringLiteral("Drv.F001"));
    quint32 id = 0;
    QList<HRESULT> errors;
    QCOMPARE(group->AsyncRead1(1, OPC_DS_DEVICE, {h}, id, errors), CONNECT_E_NOCONNECTION);
    quint32 connection = 0;
    group->DAdvise(QStringLiteral("OPCSTMFORMATDATATIME"), sink, connection);
    // Each connection counts for itself: only the time stamp format is advised, as 1, so a read on
    // 2 is still refused.
    QCOMPARE(group->AsyncRead1(2, OPC_DS_DEVICE, {h}, id, errors), CONNECT_E_NOCONNECTION);
    QCOMPARE(group->AsyncRead1(1, OPC_DS_DEVICE, {h}, id, errors), S_OK);
    QVERIFY(id != 0);
    quint32 second = 0;
    QCOMPARE(group->AsyncRead1(1, OPC_DS_DEVICE, {h}, second, errors), CONNECT_E_ADVISELIMIT);
    // The pending read stays alive after this failed cancel; its block arrives below with the same
    // id.
    QCOMPARE(group->Cancel1(id), E_FAIL);
    // Answered by the drive, the read completes and a new one may follow.
    f->param(QStringLiteral("Drv.F001"))->SetPrimaryAS(4);
    step();
    QCOMPARE(sink->blocks.size(), 1);
    QCOMPARE(u32(sink->blocks[0].bytes, 12), id);
    QCOMPARE(group->AsyncRead1(1, OPC_DS_DEVICE, {h}, second, errors), S_OK);
    // The refused read in between has used up no id, so the next accepted one gets the following
    // number.
    QCOMPARE(second, id + 1);
}

void tst_OPCGroupDA1::threeItemBlockWithTimeStamps() {
    const QDateTime when(QDate(2026, 2, 3), QTime(4, 5, 6));
    QList<quint32> handles;
    const QStringList ids{QStringLiteral("Drv.F001"), QStringLiteral("Drv.F002"), QStringLiteral("Drv.D001")};
    for (int i = 0; i < 3; ++i) {
        f->param(ids[i])->SetPrimaryAS(10 * (i + 1));
        f->param(ids[i])->ASTime = when;
        handles << add(ids[i]);
    }
    // The first argument 0 selects the layout with time stamps: a header of 20 bytes, 20 bytes per
    // item, then a 16-byte cell per value. Values start at 20 + 3 * 20 = 80, and the whole is 80 +
    // 3 * 16 = 128 bytes.
    const QByteArray b = group->DA1Block(0, handles, OPC_DS_DEVICE, 42);
    QCOMPARE(b.size(), 128);
    QCOMPARE(u32(b, 0), 128u);
    QCOMPARE(u32(b, 4), 3u);
    QCOMPARE(u32(b, 8), 0x55u);
    QCOMPARE(u32(b, 12), 42u);
    QCOMPARE(u32(b, 16), 0u);
    for (int i = 0; i < 3; ++i) {
        // An item entry holds the client handle, the value's offset from the start of the block,
        // the quality, two zero bytes and the 8-byte time. For i = 1 it begins at 40 and points to
        // the cell at 96.
        const int at = 20 + 20 * i;
        QCOMPARE(u32(b, at), quint32(0x100 + i));
        QCOMPARE(u32(b, at + 4), quint32(80 + 16 * i));
        QCOMPARE(u16(b, at + 8), quint16(192));
        QCOMPARE(u16(b, at + 10), quint16(0));
        QCOMPARE(u64(b, at + 12), DateTimeToUtcFileTime(when));
        const int value = 80 + 16 * i;
        QCOMPARE(u16(b, value), VT_I4);
        // The value lies 8 bytes into its cell, which begins with the type.
        QCOMPARE(u32(b, value + 8), quint32(10 * (i + 1)));
    }
}

void tst_OPCGroupDA1::plainBlockOfCacheReadOfInactiveGroup() {
    f->param(QStringLiteral("Drv.F001"))->SetPrimaryAS(-2);
    const quint32 h = add(QStringLiteral("Drv.F001"), VT_I2);
    // The first argument 1 selects the layout without time stamps, where an item entry takes 12
    // bytes instead of 20. One item makes 20 + 12 + 16 = 48 bytes.
    const QByteArray cache = group->DA1Block(1, {h}, OPC_DS_CACHE, 0);
    QCOMPARE(cache.size(), 20 + 28);
    QCOMPARE(u32(cache, 0), 48u);
    QCOMPARE(u32(cache, 24), 32u); // value offset 20 + 12
    QCOMPARE(u16(cache, 28), quint16(28)); // out of service: group inactive, from cache
    QCOMPARE(u16(cache, 32), VT_I2);
    QCOMPARE(qint16(u16(cache, 40)), qint16(-2));
    // Only the source differs from the call above, so an inactive group lowers the quality of
    // cache reads but not of device reads.
    const QByteArray device = group->DA1Block(1, {h}, OPC_DS_DEVICE, 0);
    QCOMPARE(u16(device, 28), quint16(192));
}

void tst_OPCGroupDA1::textFollowsItsCell() {
    f->param(QStringLiteral("Drv.TEXT"))->SetPrimaryASString(QStringLiteral("Ab"));
    f->param(QStringLiteral("Drv.F001"))->SetPrimaryAS(9);
    const quint32 t = add(QStringLiteral("Drv.TEXT"));
    const quint32 n = add(QStringLiteral("Drv.F001"));
    const QByteArray b = group->DA1Block(1, {t, n}, OPC_DS_DEVICE, 0);
    // The text's byte count, its characters and a null follow its cell; the
    // next value starts after them.
    const int text = 20 + 12 * 2;
    // Two entries of 12 bytes end at 44, where the text's cell starts. The text's offset is stored
    // at 20 + 4, the number's at 32 + 4.
    QCOMPARE(u32(b, 24), quint32(text));
    QCOMPARE(u16(b, text), VT_BSTR);
    QCOMPARE(u32(b, text + 8), 0u); // no pointer in the block
    QCOMPARE(u32(b, text + 16), 4u);
    QCOMPARE(u16(b, text + 20), quint16('A'));
    QCOMPARE(u16(b, text + 22), quint16('b'));
    QCOMPARE(u16(b, text + 24), quint16(0));
    // After the 16-byte cell come 4 bytes of count, 4 of characters and 2 of null, so the number's
    // cell starts at 44 + 26 = 70, with no padding to align it.
    QCOMPARE(u32(b, 36), quint32(text + 16 + 10));
    QCOMPARE(u32(b, text + 16 + 10 + 8), 9u);
    QCOMPARE(u32(b, 0), quint32(b.size()));
}

void tst_OPCGroupDA1::writeCompletionCarriesItemErrors() {
    const quint32 rw = add(QStringLiteral("Drv.F001"));
    const quint32 ro = add(QStringLiteral("Drv.D001"));
    quint32 id = 0, connection = 0;
    QList<HRESULT> errors;
    QCOMPARE(group->AsyncWrite1(3, {rw}, {QVariant(1)}, id, errors), CONNECT_E_NOCONNECTION);
    group->DAdvise(QStringLiteral("OPCSTMFORMATWRITECOMPLETE"), sink, connection);
    // The same item is named twice on purpose: each entry is judged by itself, so the 7 is
    // accepted while the text fails on its type.
    QCOMPARE(group->AsyncWrite1(3, {rw, ro, rw}, {QVariant(7), QVariant(7), QVariant(QStringLiteral("x"))},
                                id, errors),
             S_FALSE);
    QCOMPARE(errors, (QList<HRESULT>{S_OK, OPC_E_BADRIGHTS, OPC_E_BADTYPE}));
    QVERIFY(!f->param(QStringLiteral("Drv.D001"))->GetAS().Valid);
    quint32 refused = 0;
    // The first write stays pending until the next step, even though two of its three entries were
    // refused.
    QCOMPARE(group->AsyncWrite1(3, {rw}, {QVariant(1)}, refused, errors), CONNECT_E_ADVISELIMIT);
    step();
    QCOMPARE(sink->blocks.size(), 1);
    const QByteArray& b = sink->blocks[0].bytes;
    QCOMPARE(sink->blocks[0].connection, 3u);
    // This block carries no values: a header of 16 bytes, then a client handle and an error for
    // each entry, refused ones included. The errors therefore lie at 20, 28 and 36.
    QCOMPARE(b.size(), 16 + 8 * 3);
    QCOMPARE(u32(b, 0), 3u);
    QCOMPARE(u32(b, 4), 0x55u);
    QCOMPARE(u32(b, 8), id);
    QCOMPARE(u32(b, 16), 0x100u);
    QCOMPARE(u32(b, 20), 0u);
    QCOMPARE(u32(b, 28), quint32(OPC_E_BADRIGHTS));
    QCOMPARE(u32(b, 36), quint32(OPC_E_BADTYPE));
}

void tst_OPCGroupDA1::silentDriveDoesNotHoldRequests() {
    const quint32 h = add(QStringLiteral("Drv.F001"));
    quint32 id = 0, connection = 0;
    QList<HRESULT> errors;
    group->DAdvise(QStringLiteral("OPCSTMFORMATDATA"), sink, connection);
    QCOMPARE(group->AsyncRead1(2, OPC_DS_DEVICE, {h}, id, errors), S_OK);
    // Both steps add up to exactly the timeout: nothing may arrive 50 ms before it, and the read
    // completes on reaching it.
    step(TOPCGroup::DeviceReadTimeoutMs - 50);
    QVERIFY(sink->blocks.isEmpty());
    step(50);
    QCOMPARE(sink->blocks.size(), 1);
    QCOMPARE(u16(sink->blocks[0].bytes, 28), quint16(0)); // never read: bad
    // Completing by timeout also frees the connection, so a drive that never answers does not
    // block later reads.
    QCOMPARE(group->AsyncRead1(2, OPC_DS_DEVICE, {h}, id, errors), S_OK);
}

// The tests need no GUI, so they run under QCoreApplication. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_OPCGroupDA1)
#include "tst_OPCGroupDA1.moc"
