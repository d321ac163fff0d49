/*
 * Checks TRxTxBuff, which builds, reads and collects length-prefixed binary frames. Sending goes
 * through BeginFrame, EndHeader, the Add calls and EndFrame, and frames pile up until ClearTx.
 * Reading a finished block uses StartRead, then NextFrame and the Read calls, which stay inside
 * the current payload. Received bytes are instead appended to an area from which TakeRxFrames
 * hands whole frames to a callback, skips garbage and keeps an unfinished rest for the next
 * arrival. Small helpers make valid frames, headers with impossible lengths and pieces of a byte
 * stream.
 */
#include "comm/RxTxBuff.h"
#include "common/QvError.h"
#include "support/QvTest.h"

#include <QTest>

#include <stdexcept>

using TFrameError = TRxTxBuff::TFrameError;
// Lets the error type be stored in a QVariant, which the addColumn and QFETCH calls on it need.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TFrameError)

namespace {

using qvtest::Le32;

// Gives a well-formed frame whose lengths fit its content, made without TRxTxBuff, so that the
// class is not only tested against itself.
QByteArray Frame(qint32 command, const QByteArray& payload = {}, qint32 argument = 0,
                 const QByteArray& extraHeader = {}) {
    return qvtest::ServiceFrame(command, payload, argument, extraHeader);
}

// Writes the five header fields with whatever lengths the caller names and adds no content, so
// lengths can be negative, too large or unmatched by bytes.
QByteArray RawHeader(qint32 headerLen, qint32 payloadLen, qint32 command = 1) {
    return Le32(TRxTxBuff::Magic) + Le32(headerLen) + Le32(payloadLen) + Le32(0) + Le32(command);
}

// Splits bytes into pieces of at most n bytes.
QList<QByteArray> Chunks(const QByteArray& bytes, int n) {
    QList<QByteArray> out;
    // n must be above zero, or the index would not move on. mid() cuts the last piece to what is
    // left.
    for (qsizetype i = 0; i < bytes.size(); i += n)
        out << bytes.mid(i, n);
    return out;
}

} // namespace

class tst_RxTxBuff : public QObject {
    Q_OBJECT
private slots:
    void buildsExactFrames();
    void itemsRoundTrip();
    void nextFrame_data();
    void nextFrame();
    void extraHeaderFieldIsSkipped();
    void itemReadErrors_data();
    void itemReadErrors();
    void readsStopAtPayloadEnd();
    void errorBelongsToItsFrame();
    void parser_data();
    void parser();
    void largeFrameAssembledFromChunks();
    void fullAreaIsNotEmptied();
    void addBytesBeyondInitialCapacity();
    void oversizeFrameIsNotBuilt();
    void rxConsumeBeyondValidBytes();
    void handlerFailureStillConsumes();
};

void tst_RxTxBuff::buildsExactFrames() {
    // The first number is the size of the send area, the second that of the receive area; a buffer
    // that only sends needs no second one.
    TRxTxBuff b(4096, 0);
    b.BeginFrame(2500, 0);
    b.EndHeader();
    b.AddInt32(3);
    b.AddString("LocalGUI");
    b.AddString("");
    b.EndFrame();
    b.BeginFrame(2530, 7);
    b.EndHeader();
    b.AddBool(true);
    b.AddByte(0xAB);
    b.EndFrame();

    // Numbers are stored low byte first. The first frame has header length 0x14 = 20, a payload of
    // 4 + (4 + 8) + 4 = 20 bytes and command 0x09C4 = 2500. The empty string still costs its four
    // count bytes.
    const QByteArray expected =
        QByteArray::fromHex("28C3D15A 14000000 14000000 00000000 C4090000"
                            "03000000 08000000 4C6F63616C475549 00000000") +
        QByteArray::fromHex("28C3D15A 14000000 02000000 07000000 E2090000 01 AB");
    QCOMPARE(b.TxBytes().toHex(' '), expected.toHex(' '));

    b.ClearTx();
    QCOMPARE(b.TxLen(), 0);
    b.BeginFrame(2400, 0);
    b.EndHeader();
    b.EndFrame();
    // Also ties the Frame helper to what the class really builds, since other tests use the helper
    // as input.
    QCOMPARE(b.TxBytes(), Frame(2400));
}

void tst_RxTxBuff::itemsRoundTrip() {
    const QByteArray longName(300, 'n');
    const QByteArray raw = QByteArray::fromHex("00FF10");
    TRxTxBuff tx(16, 0);  // smaller than what is built: the area grows
    tx.BeginFrame(170, -5);
    tx.EndHeader();
    tx.AddInt32(-123456);
    float f = -2.5f;
    qint32 fbits;
    // There is no separate call for floats here: the four bytes of the float travel as an int32,
    // and ReadSingle turns them back. Copying the bytes keeps the exact bit pattern.
    std::memcpy(&fbits, &f, 4);
    tx.AddInt32(fbits);
    tx.AddByte(200);
    tx.AddBool(false);
    tx.AddString(longName);
    tx.AddBytes(raw);
    tx.EndFrame();
    // A second frame carries a boolean byte of 7.
    const QByteArray block = tx.TxBytes() + Frame(1, QByteArray::fromHex("07"));

    TRxTxBuff rd(0, 0);
    rd.StartRead(block);
    QVERIFY(rd.NextFrame());
    QCOMPARE(rd.Command(), 170);
    QCOMPARE(rd.Argument(), -5);
    QCOMPARE(rd.ReadInt32(), -123456);
    QCOMPARE(rd.ReadSingle(), -2.5f);
    QCOMPARE(rd.ReadByte(), quint8(200));
    QCOMPARE(rd.ReadBool(), false);
    QCOMPARE(rd.ReadString(), longName);
    char got[3];
    rd.ReadBytes(got, 3);
    QCOMPARE(QByteArray(got, 3), raw);
    QVERIFY(!rd.Error());
    QVERIFY(rd.NextFrame());
    QCOMPARE(rd.Command(), 1);
    QCOMPARE(rd.ReadBool(), true);  // any non-zero byte is true
    QVERIFY(!rd.NextFrame());
    // Running out of frames also makes NextFrame return false; the error value tells this normal
    // end from damage.
    QCOMPARE(rd.FrameError(), TFrameError::EndOfBlock);
}

void tst_RxTxBuff::nextFrame_data() {
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<TFrameError>("error");

    QTest::newRow("whole frame") << Frame(9, "abc") << true << TFrameError::None;
    // Three bytes cannot hold the four-byte magic, so this counts as the end of the block, whereas
    // ten bytes that start with the magic count as an incomplete frame.
    QTest::newRow("three bytes") << QByteArray::fromHex("28C3D1") << false << TFrameError::EndOfBlock;
    // NextFrame expects the magic right at its position and does not search for it; the valid
    // frame one byte further on is not found.
    QTest::newRow("wrong magic") << (QByteArray("X") + Frame(9)) << false << TFrameError::NoMagic;
    // The five fixed fields take 5 * 4 = 20 bytes, so a header length of 19 cannot be true.
    QTest::newRow("header length 19") << (RawHeader(19, 0) + "x") << false << TFrameError::Malformed;
    QTest::newRow("negative payload") << RawHeader(20, -1) << false << TFrameError::Malformed;
    QTest::newRow("payload beyond block") << (RawHeader(20, 5) + "abcd") << false
                                          << TFrameError::Incomplete;
    QTest::newRow("header beyond block") << RawHeader(24, 0) << false << TFrameError::Incomplete;
    QTest::newRow("header only partly there") << RawHeader(20, 0).left(10) << false
                                              << TFrameError::Incomplete;
    // The limit covers header and payload together: 20 + MaxFrameSize is 20 too many. The payload
    // is missing as well, but Oversize must win, because more bytes would not help.
    QTest::newRow("payload over the limit") << RawHeader(20, TRxTxBuff::MaxFrameSize) << false
                                            << TFrameError::Oversize;
    QTest::newRow("header over the limit") << RawHeader(TRxTxBuff::MaxFrameSize + 1, 0) << false
                                           << TFrameError::Oversize;
    // Lengths whose sum overflows 32 bits must not look like a short frame.
    QTest::newRow("lengths overflow") << RawHeader(20, 0x7FFFFFF0) << false
                                      << TFrameError::Oversize;
    // 20 + (MaxFrameSize - 20) is exactly the limit, which is still allowed.
    QTest::newRow("largest frame") << (RawHeader(20, TRxTxBuff::MaxFrameSize - 20) +
                                       QByteArray(TRxTxBuff::MaxFrameSize - 20, 'p'))
                                   << true << TFrameError::None;
}

void tst_RxTxBuff::nextFrame() {
    QFETCH(QByteArray, block);
    QFETCH(bool, taken);
    QFETCH(TFrameError, error);
    TRxTxBuff rd(0, 0);
    rd.StartRead(block);
    QCOMPARE(rd.NextFrame(), taken);
    QCOMPARE(rd.FrameError(), error);
    if (!taken) {
        // Asking again neither moves on by bogus lengths nor reads outside.
        QVERIFY(!rd.NextFrame());
        // With no frame taken there is no payload to read, so the read gives its failure value -1.
        QCOMPARE(rd.ReadInt32(), -1);
    }
}

void tst_RxTxBuff::extraHeaderFieldIsSkipped() {
    const QByteArray block = Frame(77, Le32(42), 3, Le32(0x11111111));
    TRxTxBuff rd(0, 0);
    rd.StartRead(block);
    QVERIFY(rd.NextFrame());
    // Four bytes more than the fixed 20. The payload must be found by this length; with a fixed
    // offset the read below would give 0x11111111 and not 42.
    QCOMPARE(rd.HeaderLength(), 24);
    QCOMPARE(rd.PayloadLength(), 4);
    QCOMPARE(rd.Argument(), 3);
    QCOMPARE(rd.ReadInt32(), 42);
    QVERIFY(!rd.Error());
}

void tst_RxTxBuff::itemReadErrors_data() {
    // The block is read without taking a frame: items run to the block end.
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("reads");     // s = string, i = int32, b = byte, x = 3 raw bytes
    QTest::addColumn<QString>("results");   // what each read gave
    QTest::addColumn<bool>("error");

    // A negative count stands for an empty string and is no error, and the 5 behind it is read
    // normally.
    QTest::newRow("string count -1") << (Le32(-1) + Le32(5)) << "si" << "|5" << false;
    // The count is used up but the four text bytes are not: the next read takes "abcd" as
    // 0x64636261 = 1684234849. The error stays set although that read succeeds.
    QTest::newRow("string count 10, 4 left") << (Le32(10) + "abcd") << "si" << "|1684234849" << true;
    QTest::newRow("empty string") << (Le32(0) + Le32(6)) << "si" << "|6" << false;
    // The failed int32 uses up the two bytes that were there. Otherwise the byte read would give
    // 97 for 'a' and not the failure value 255.
    QTest::newRow("int32 short") << QByteArray("ab") << "ib" << "-1|255" << true;
    QTest::newRow("byte at end") << QByteArray("z") << "bb" << "122|255" << true;
    // The target buffer must stay untouched when fewer bytes are left than asked for.
    QTest::newRow("bytes short") << QByteArray("ab") << "xb" << "-|255" << true;
    QTest::newRow("bytes exact") << QByteArray("abc") << "x" << "abc" << false;
}

void tst_RxTxBuff::itemReadErrors() {
    QFETCH(QByteArray, block);
    QFETCH(QString, reads);
    QFETCH(QString, results);
    QFETCH(bool, error);
    TRxTxBuff rd(0, 0);
    rd.StartRead(block);
    QStringList got;
    for (QChar r : reads) {
        switch (r.toLatin1()) {
        case 's': got << QString::fromLatin1(rd.ReadString()); break;
        case 'i': got << QString::number(rd.ReadInt32()); break;
        case 'b': got << QString::number(rd.ReadByte()); break;
        case 'x': {
            // Filled with a mark that the rows do not use as data, so a read that copies nothing
            // shows up as "-".
            char d[3] = {'-', '-', '-'};
            rd.ReadBytes(d, 3);
            got << (d[0] == '-' ? QStringLiteral("-") : QString::fromLatin1(d, 3));
            break;
        }
        }
    }
    // A failed or empty string leaves an empty first part, hence results such as "|5".
    QCOMPARE(got.join('|'), results);
    QCOMPARE(rd.Error(), error);
}

// A frame read past its end does not spoil the frames behind it.
void tst_RxTxBuff::errorBelongsToItsFrame() {
    const QByteArray block = Frame(2401) + Frame(2401) + Frame(2511, Le32(7) + Le32(100));
    TRxTxBuff rd(0, 0);
    rd.StartRead(block);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(rd.NextFrame());
        QVERIFY(!rd.Error());
        // The payload is empty, so the read runs past its end at once. NextFrame clears the error
        // and moves on by the header's lengths, not by how far the reads got.
        QCOMPARE(rd.ReadInt32(), -1);
        QVERIFY(rd.Error());
    }
    QVERIFY(rd.NextFrame());
    QCOMPARE(rd.Command(), 2511);
    QVERIFY(!rd.Error());
    // The payload holds two int32 values, so 8 bytes are left before the first read and 0 after
    // the second.
    QCOMPARE(rd.BytesLeft(), 8);
    QCOMPARE(rd.ReadInt32(), 7);
    QCOMPARE(rd.ReadInt32(), 100);
    QVERIFY(!rd.Error());
    QCOMPARE(rd.BytesLeft(), 0);
}

void tst_RxTxBuff::readsStopAtPayloadEnd() {
    // The first frame claims a string longer than its payload; the bytes of
    // the second frame must not be taken for it.
    const QByteArray block = Frame(1, Le32(8) + "abc") + Frame(2, Le32(99));
    TRxTxBuff rd(0, 0);
    rd.StartRead(block);
    QVERIFY(rd.NextFrame());
    // The string claims 8 bytes but only 3 follow. A read bounded by the block alone would take
    // the missing 5 from the header of the second frame.
    QCOMPARE(rd.ReadString(), QByteArray());
    QVERIFY(rd.Error());
    QVERIFY(rd.NextFrame());
    QCOMPARE(rd.Command(), 2);
    QCOMPARE(rd.ReadInt32(), 99);
    QCOMPARE(rd.ReadInt32(), -1);  // payload used up

    // A byte count from the wire that reaches beyond the whole block: the
    // frame behind is still found.
    const QByteArray block2 = Frame(1, Le32(400) + "abcd") + Frame(2, Le32(98));
    rd.StartRead(block2);
    QVERIFY(rd.NextFrame());
    // The count 400 is taken as sent, while the whole block is only 52 bytes long. The buffer is
    // made that large first, so ReadBytes has room for what it is asked for and must refuse by
    // itself.
    QByteArray bytes(rd.ReadInt32(), '\0');
    rd.ReadBytes(bytes.data(), int(bytes.size()));
    QVERIFY(rd.Error());
    QVERIFY(rd.NextFrame());
    QCOMPARE(rd.Command(), 2);
    QCOMPARE(rd.ReadInt32(), 98);
}

void tst_RxTxBuff::parser_data() {
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<QList<int>>("framesAfterEach");  // frames handled after each arrival, summed
    QTest::addColumn<QList<int>>("commands");         // commands handled, in order
    QTest::addColumn<int>("rejected");
    QTest::addColumn<QByteArray>("left");             // bytes still in the area at the end

    const QByteArray f1 = Frame(101, Le32(1));
    const QByteArray f2 = Frame(102, QByteArray("xy"));
    const QByteArray f3 = Frame(103, QByteArray(40, 'z'));
    // Made of bytes from the magic 28 C3 D1 5A and ending in its first one. Before a frame this
    // gives 28 28 C3, so the search must not lose the true start after a false one.
    const QByteArray garbage = QByteArray::fromHex("01C328");

    QTest::newRow("one frame") << QList<QByteArray>{f1} << QList<int>{1} << QList<int>{101} << 0
                               << QByteArray();
    QTest::newRow("two frames in one read")
        << QList<QByteArray>{f1 + f2} << QList<int>{2} << QList<int>{101, 102} << 0 << QByteArray();
    // The first read has the whole header but only 10 of the 40 payload bytes, so the frame has to
    // wait.
    QTest::newRow("one frame over two reads")
        << QList<QByteArray>{f3.left(30), f3.mid(30)} << QList<int>{0, 1} << QList<int>{103} << 0
        << QByteArray();
    QTest::newRow("two and a half, then the rest")
        << QList<QByteArray>{f1 + f2 + f3.left(25), f3.mid(25)} << QList<int>{2, 3}
        << QList<int>{101, 102, 103} << 0 << QByteArray();
    QTest::newRow("three garbage bytes first")
        << QList<QByteArray>{garbage + f1} << QList<int>{1} << QList<int>{101} << 0 << QByteArray();
    // The frame behind the garbage is taken with the one before it, not at
    // the next arrival.
    QTest::newRow("garbage between frames")
        << QList<QByteArray>{f1 + garbage + f2, f3} << QList<int>{2, 3}
        << QList<int>{101, 102, 103} << 0 << QByteArray();
    QTest::newRow("garbage between three frames")
        << QList<QByteArray>{f1 + garbage + f2 + garbage + garbage + f3} << QList<int>{3}
        << QList<int>{101, 102, 103} << 0 << QByteArray();
    QTest::newRow("garbage between frames, the last still arriving")
        << QList<QByteArray>{f1 + garbage + f2 + garbage + f3.left(25), f3.mid(25)}
        << QList<int>{2, 3} << QList<int>{101, 102, 103} << 0 << QByteArray();
    QTest::newRow("byte by byte") << Chunks(f1 + f2, 1) << [&] {
        QList<int> counts(f1.size() + f2.size(), 0);
        // f1 is 24 bytes and f2 is 22 bytes long. The count is 0 up to the 23rd byte, 1 from the
        // 24th to the 45th, and 2 with the 46th.
        for (qsizetype i = f1.size() - 1; i < counts.size(); ++i)
            counts[i] = i == counts.size() - 1 ? 2 : 1;
        return counts;
    }() << QList<int>{101, 102} << 0 << QByteArray();
    // A header with impossible lengths is counted as rejected, and the search goes on in the same
    // call, so the frame behind it is not delayed.
    QTest::newRow("header length 19 before a frame")
        << QList<QByteArray>{RawHeader(19, 0) + f1} << QList<int>{1} << QList<int>{101} << 1
        << QByteArray();
    QTest::newRow("negative payload, frame later")
        << QList<QByteArray>{RawHeader(20, -4), f1} << QList<int>{0, 1} << QList<int>{101} << 1
        << QByteArray();
    // The length of a refused frame is not used to skip ahead. Its bytes are searched like
    // garbage, and f2 is found when it arrives.
    QTest::newRow("oversize frame is dropped, frame behind it taken")
        << QList<QByteArray>{RawHeader(20, TRxTxBuff::MaxFrameSize) + "some payload", f2}
        << QList<int>{0, 1} << QList<int>{102} << 1 << QByteArray();
    // 28 C3 may be the start of a magic whose rest comes with the next read, so just these two
    // bytes stay.
    QTest::newRow("garbage only, magic start kept")
        << QList<QByteArray>{QByteArray("noise") + QByteArray::fromHex("28C3")} << QList<int>{0}
        << QList<int>{} << 0 << QByteArray::fromHex("28C3");
    // The garbage goes at once, while the 22 bytes of the started frame remain.
    QTest::newRow("partial frame waits")
        << QList<QByteArray>{garbage + f3.left(22)} << QList<int>{0} << QList<int>{} << 0
        << f3.left(22);
}

void tst_RxTxBuff::parser() {
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(QList<int>, framesAfterEach);
    QFETCH(QList<int>, commands);
    QFETCH(int, rejected);
    QFETCH(QByteArray, left);
    QCOMPARE(arrivals.size(), framesAfterEach.size());

    TRxTxBuff rx(4096, 4096);
    QList<int> handled;
    int rejectedSum = 0;
    for (qsizetype a = 0; a < arrivals.size(); ++a) {
        QCOMPARE(rx.RxAppend(arrivals[a].constData(), int(arrivals[a].size())),
                 int(arrivals[a].size()));
        // The buffer passed to the handler is already placed on the frame. A QCOMPARE that fails
        // in here leaves only the lambda; the test is marked as failed but the loop runs on.
        const auto result = rx.TakeRxFrames([&](TRxTxBuff& r) {
            handled << r.Command();
            // The payload is readable from the handler.
            if (r.Command() == 101)
                QCOMPARE(r.ReadInt32(), 1);
        });
        rejectedSum += result.Rejected;
        // The list is not cleared between arrivals, which is why the expected counts are running
        // totals.
        QCOMPARE(handled.size(), framesAfterEach[a]);
    }
    QCOMPARE(handled, commands);
    QCOMPARE(rejectedSum, rejected);
    QCOMPARE(QByteArray(rx.RxData(), rx.RxLen()), left);
}

void tst_RxTxBuff::largeFrameAssembledFromChunks() {
    // Larger than the initial receive area and more than two thirds of it.
    QByteArray payload(100000, '\0');
    // Neighbouring bytes differ, so a lost or shifted byte shows up in the comparison.
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);
    const QByteArray bytes = Frame(2511, payload) + Frame(2401, Le32(5));
    TRxTxBuff rx(4096, 4096);
    QList<int> handled;
    for (const QByteArray& chunk : Chunks(bytes, TRxTxBuff::RxChunkSize)) {
        int count = int(chunk.size());
        // Filling the area directly takes three steps in this order: RxFreeSpace makes room,
        // RxWritePtr tells where to write, and RxCommit makes the bytes count. The pointer is
        // fetched anew for each chunk because the area has to grow far beyond its first 4096
        // bytes.
        rx.RxFreeSpace(count);
        // The count is passed by reference and could come back changed; here the full chunk must
        // fit.
        QCOMPARE(count, int(chunk.size()));
        std::memcpy(rx.RxWritePtr(), chunk.constData(), size_t(count));
        rx.RxCommit(count);
        rx.TakeRxFrames([&](TRxTxBuff& r) {
            handled << r.Command();
            if (r.Command() == 2511) {
                QByteArray got(r.PayloadLength(), '\0');
                r.ReadBytes(got.data(), int(got.size()));
                QCOMPARE(got, payload);
            }
        });
    }
    QCOMPARE(handled, (QList<int>{2511, 2401}));
    // Handled frames leave the area, so nothing remains after the last chunk.
    QCOMPARE(rx.RxLen(), 0);
}

void tst_RxTxBuff::fullAreaIsNotEmptied() {
    // 2731 of 4096 bytes held (a frame still arriving) when more comes.
    const QByteArray frame = Frame(5, QByteArray(2800, 'q'));
    TRxTxBuff rx(4096, 4096);
    // 2731 is just above two thirds of 4096, which is about 2730.7. The frame is 20 + 2800 = 2820
    // bytes long, so 89 bytes are still to come.
    QCOMPARE(rx.RxAppend(frame.constData(), 2731), 2731);
    rx.TakeRxFrames([](TRxTxBuff&) { QFAIL("incomplete frame handled"); });
    QCOMPARE(rx.RxLen(), 2731);
    const int rest = int(frame.size()) - 2731;
    QCOMPARE(rx.RxAppend(frame.constData() + 2731, rest), rest);
    QCOMPARE(rx.RxLen(), int(frame.size()));
    QCOMPARE(rx.TakeRxFrames([](TRxTxBuff&) {}).Frames, 1);
}

void tst_RxTxBuff::addBytesBeyondInitialCapacity() {
    // 4000 of 4096 bytes used, then a block of 200: all of it is sent.
    TRxTxBuff tx(4096, 0);
    tx.BeginFrame(2510, 0);
    tx.EndHeader();
    // 3980 bytes and the 20 of the header make the 4000.
    tx.AddBytes(QByteArray(3980, 'a'));
    QCOMPARE(tx.TxLen(), 4000);
    const QByteArray block(200, 'b');
    tx.AddBytes(block);
    tx.EndFrame();
    QCOMPARE(tx.TxLen(), 4200);

    TRxTxBuff rd(0, 0);
    rd.StartRead(tx.TxBytes());
    QVERIFY(rd.NextFrame());
    // 3980 + 200: the payload length is filled in from what was added, across the growth of the
    // area.
    QCOMPARE(rd.PayloadLength(), 4180);
}

void tst_RxTxBuff::oversizeFrameIsNotBuilt() {
    TRxTxBuff tx(4096, 0);
    tx.BeginFrame(1, 0);
    tx.EndHeader();
    tx.EndFrame();
    const QByteArray first = tx.TxBytes();
    tx.BeginFrame(2, 0);
    tx.EndHeader();
    // With the 20 header bytes this is one byte over the limit, the counterpart of the largest
    // frame that is still read.
    tx.AddBytes(QByteArray(TRxTxBuff::MaxFrameSize - 19, 'x'));
    // The size is checked when the frame is closed, not while bytes are added. The failed frame is
    // taken out again, while the finished one in front of it stays.
    QVERIFY_THROWS_EXCEPTION(EQvError, tx.EndFrame());
    QCOMPARE(tx.TxBytes(), first);
    // The area is usable again afterwards.
    tx.BeginFrame(3, 0);
    tx.EndHeader();
    tx.EndFrame();
    QCOMPARE(tx.TxBytes(), first + Frame(3));
}

void tst_RxTxBuff::rxConsumeBeyondValidBytes() {
    TRxTxBuff rx(64, 64);
    rx.RxAppend("0123456789", 10);
    int start = 4;
    try {
        // Seven bytes from position 4 would end at 11, but only 10 are held. The call must throw
        // before it changes the bytes or the start position.
        rx.RxConsume(start, 7);
        QFAIL("no exception");
    } catch (const EQvError& e) {
        QCOMPARE(e.message(), QStringLiteral("ERA: Shortening Buf results in negative length!?: 10 - 7"));
    }
    QCOMPARE(QByteArray(rx.RxData(), rx.RxLen()), QByteArray("0123456789"));
    QCOMPARE(start, 4);
    // Everything up to 4 + 3 = 7 goes, including the bytes in front of the start, so "789" is
    // left. On success start is set to -1.
    rx.RxConsume(start, 3);
    QCOMPARE(start, -1);
    QCOMPARE(QByteArray(rx.RxData(), rx.RxLen()), QByteArray("789"));
    // A zero byte is kept behind the valid bytes and is not counted in RxLen().
    QCOMPARE(rx.RxData()[rx.RxLen()], '\0');
}

void tst_RxTxBuff::handlerFailureStillConsumes() {
    // A frame whose handling failed is not handed out a second time.
    const QByteArray bytes = Frame(1) + Frame(2) + Frame(3);
    TRxTxBuff rx(256, 256);
    rx.RxAppend(bytes.constData(), int(bytes.size()));
    QList<int> handled;
    // The second frame is noted before the handler throws, so a second delivery would show up as
    // another 2 in the list.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, rx.TakeRxFrames([&](TRxTxBuff& r) {
        handled << r.Command();
        if (r.Command() == 2)
            throw std::runtime_error("handler failed");
    }));
    // The next call goes on with frame 3: the failure neither repeats frame 2 nor loses what was
    // waiting behind it.
    rx.TakeRxFrames([&](TRxTxBuff& r) { handled << r.Command(); });
    QCOMPARE(handled, (QList<int>{1, 2, 3}));
}

QTEST_GUILESS_MAIN(tst_RxTxBuff)
#include "tst_RxTxBuff.moc"
