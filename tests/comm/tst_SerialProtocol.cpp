/*
 * Drives a TSerialProtocol with no serial port: commands are built and their frames compared byte
 * for byte, then hand-written answers are fed in and the follow-up frames, reply and step are
 * checked. An exchange runs header, ACK 06, data frame, length acknowledgement, ACK 06, reply,
 * with the step going 1, 2, 3 and back to 0 when the reply is complete. Further tests cover noise,
 * refused sizes and lengths, and restarting from saved frames after a timeout. The key names, log
 * lines and port defaults are checked separately.
 */
#include "comm/ComPort.h"
#include "comm/SerialProtocol.h"

#include <QTest>

#include <functional>

namespace {

// fromHex skips characters that are not hex digits, so a mistyped digit shortens the frame instead
// of failing here.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

using TBuild = std::function<void(TSerialProtocol&)>;

// Feeds a whole conversation to a protocol and sums up what it asked for.
struct TConversation {
    QByteArray FollowUps;  // every follow-up frame, in order
    QByteArray Reply;      // the data of the last complete reply
    int Replies = 0;
    int Steps = 0;         // receive events that took a step
    QString BccLine;
};

// The protocol comes in by reference and keeps its state afterwards, so a test can send a command,
// feed part of an exchange, and go on with the same object.
TConversation Feed(TSerialProtocol& p, const QList<QByteArray>& chunks) {
    TConversation c;
    for (const QByteArray& chunk : chunks) {
        const TSerialRxResult r = p.ReceiveBytes(chunk);
        c.FollowUps += r.FollowUp;
        // The reply is copied only on completion. An exchange that stops earlier therefore leaves
        // Reply empty and Replies at 0, which the unfinished rows rely on.
        if (r.ReplyComplete) {
            c.Reply = r.Reply;
            ++c.Replies;
        }
        if (r.StepTaken)
            ++c.Steps;
        // A later chunk without a mismatch does not clear the line, so a mismatch anywhere in the
        // conversation is still visible at the end.
        if (!r.BccMismatchLine.isEmpty())
            c.BccLine = r.BccMismatchLine;
    }
    return c;
}

// One byte at a time.
QList<QByteArray> Split(const QByteArray& bytes) {
    QList<QByteArray> pieces;
    for (const char b : bytes)
        pieces << QByteArray(1, b);
    return pieces;
}

// The data frame of Cmd05ReadBin(0x1234, 6): 02, the count 06, the address low byte first (34 12),
// then the XOR of the bytes after 02: 06^34^12 = 20.
const QByteArray ReadDataFrame = Hex("0206341220");

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot with the suffix _data is
// not a test itself: it fills the table for the slot of the same name, which then runs once per
// row.
class TestSerialProtocol : public QObject {
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void writeSizeOutOfRange();
    void keyNames_data();
    void keyNames();
    void logLines();
    void portDefaults();
    void receive_data();
    void receive();
    void bytesWhileIdleDropped();
    void keptBytesCapped();
    void restartAfterTimeout_data();
    void restartAfterTimeout();
    void restartTakesSavedCommand();
};

// In these rows a header is 01, the command, the payload length low byte first, and the XOR of
// those three bytes. A data frame is 02, the payload and the payload's XOR. For the 6-byte read,
// 05^03^00 = 06 closes the header, and 03 counts the payload 06 34 12.
void TestSerialProtocol::frames_data() {
    QTest::addColumn<TBuild>("build");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("dataFrame");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tag");

    QTest::newRow("read 6 bytes at 1234h")
        << TBuild([](TSerialProtocol& p) { p.Cmd05ReadBin(0x1234, 6); }) << Hex("0105030006")
        << Hex("0206341220") << "05_ReadBin" << 0;
    // The payload is the size, the address low byte first, then the value, so its length is size +
    // 3: 2 value bytes give 05 in the header. The flag turns round only the value, 88 13 here
    // against 13 88 in the next row; the address stays 10 00 and the XOR is 89 both times.
    QTest::newRow("write 1388h at 0010h, least significant first")
        << TBuild([](TSerialProtocol& p) { QVERIFY(p.Cmd01WriteBin(0x0010, 0x1388, 2, true)); })
        << Hex("0101050004") << Hex("0202100088" "1389") << "01_WriteBin" << 0;
    QTest::newRow("write 1388h at 0010h, most significant first")
        << TBuild([](TSerialProtocol& p) { QVERIFY(p.Cmd01WriteBin(0x0010, 0x1388, 2, false)); })
        << Hex("0101050004") << Hex("0202100013" "8889") << "01_WriteBin" << 0;
    QTest::newRow("write value bytes as given")
        << TBuild([](TSerialProtocol& p) { QVERIFY(p.Cmd01WriteBin(0x0010, Hex("8813"))); })
        << Hex("0101050004") << Hex("0202100088" "1389") << "01_WriteBin" << 0;
    QTest::newRow("write 4 bytes, most significant first")
        << TBuild([](TSerialProtocol& p) { QVERIFY(p.Cmd01WriteBin(0xF864, 0x01020304, 4, false)); })
        << Hex("0101070006") << Hex("020464F8010203049C") << "01_WriteBin" << 0;
    // Only the low byte of the value goes out when the size is 1: FFABh is sent as AB, and
    // 01^02^01^AB = A9.
    QTest::newRow("write 1 byte")
        << TBuild([](TSerialProtocol& p) { QVERIFY(p.Cmd01WriteBin(0x0102, 0xFFAB, 1, true)); })
        << Hex("0101040005") << Hex("02010201AB" "A9") << "01_WriteBin" << 0;
    // A command without payload still has a data frame, 02 followed by the XOR of nothing, 00.
    QTest::newRow("store")
        << TBuild([](TSerialProtocol& p) { p.Cmd0FStrEE(); }) << Hex("010F00000F") << Hex("0200")
        << "0F_StrEE" << 0;
    // Key codes go out high byte first, unlike addresses: 1000h becomes 10 00 at the end of the
    // payload.
    QTest::newRow("key UP with 09h")
        << TBuild([](TSerialProtocol& p) { p.Cmd09SendKey(SerialKey::Up); }) << Hex("010905000C")
        << Hex("02020000100012") << "09_SendKey" << 0;
    QTest::newRow("key STOP with 23h")
        << TBuild([](TSerialProtocol& p) { p.Cmd23SendKey(SerialKey::Stop); }) << Hex("0123050026")
        << Hex("02020000000406") << "23_SendKey" << 0;
    // The second argument is the tag that LedPanelTag() must report. It does not appear in the
    // frame bytes; it is the one row that expects a tag other than 0.
    QTest::newRow("LED-panel key, master's tag")
        << TBuild([](TSerialProtocol& p) { p.Cmd33SendKey(0xB000, 1); }) << Hex("0133050036")
        << Hex("020200" "00B000B2") << "33_SendKey" << 1;
    QTest::newRow("LED-panel read")
        << TBuild([](TSerialProtocol& p) { p.Cmd34ReadLCD(0); }) << Hex("0134050031")
        << Hex("02070000000007") << "34_ReadLCD" << 0;
    QTest::newRow("display read")
        << TBuild([](TSerialProtocol& p) { p.Cmd0AReadDisp(); }) << Hex("010A030009")
        << Hex("0211000011") << "0A_ReadDisp" << 0;
    QTest::newRow("EEPROM read")
        << TBuild([](TSerialProtocol& p) { p.Cmd0CReadEE1(); }) << Hex("010C03000F")
        << Hex("0280000080") << "0C_ReadEE1" << 0;
    QTest::newRow("big display read")
        << TBuild([](TSerialProtocol& p) { p.Cmd24ReadBigDisp(); }) << Hex("0124030027")
        << Hex("0202000002") << "24_ReadBigDisp" << 0;
    QTest::newRow("set LCD")
        << TBuild([](TSerialProtocol& p) { p.Cmd14SetLCD(); }) << Hex("0114030017")
        << Hex("0203000003") << "14_SetLCD" << 0;
    QTest::newRow("read key")
        << TBuild([](TSerialProtocol& p) { p.Cmd13ReadKey(SerialKey::Mon); }) << Hex("0113050016")
        << Hex("02020000010003") << "13_ReadKey" << 0;
}

void TestSerialProtocol::frames() {
    QFETCH(TBuild, build);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, dataFrame);
    QFETCH(QString, name);
    QFETCH(int, tag);

    TSerialProtocol p;
    // A previous command's tag and state must not leak into the new one.
    p.Cmd34ReadLCD(1);
    // The ACK moves the earlier command on to StepDataSent, so the checks below show that building
    // a command puts the step back to StepHeaderSent, and that tag 1 gives way to the row's tag.
    p.ReceiveBytes(Hex("06"));
    build(p);
    QCOMPARE(p.Header().toHex(' '), header.toHex(' '));
    QCOMPARE(p.DataFrame().toHex(' '), dataFrame.toHex(' '));
    QCOMPARE(p.CommandName(), name);
    // The command code is the second header byte, so the expected value comes from the row's own
    // header.
    QCOMPARE(int(p.Command()), int(quint8(header.at(1))));
    QCOMPARE(p.LedPanelTag(), tag);
    QCOMPARE(p.Step(), int(TSerialProtocol::StepHeaderSent));
    QVERIFY(p.ReceivedBytes().isEmpty());
}

// A refused write must leave the running exchange alone. The read is first taken to StepDataSent,
// so a write that reset the step or replaced the frames before checking its size would show up
// here.
void TestSerialProtocol::writeSizeOutOfRange() {
    TSerialProtocol p;
    p.Cmd05ReadBin(0x1234, 6);
    p.ReceiveBytes(Hex("06"));
    for (const int n : {0, 5, -1}) {
        QVERIFY(!p.Cmd01WriteBin(0x10, 1, n, true));
        QCOMPARE(p.Header(), Hex("0105030006"));
        QCOMPARE(p.DataFrame(), ReadDataFrame);
        QCOMPARE(p.Step(), int(TSerialProtocol::StepDataSent));
        QCOMPARE(int(p.Command()), 0x05);
    }
    // The overload that takes value bytes has the same limit: no bytes and 5 bytes are both
    // refused.
    for (const QByteArray& bytes : {QByteArray(), Hex("0102030405")}) {
        QVERIFY(!p.Cmd01WriteBin(0x10, bytes));
        QCOMPARE(p.Header(), Hex("0105030006"));
        QCOMPARE(p.Step(), int(TSerialProtocol::StepDataSent));
    }
}

// KeyCodeNames tests bits and puts a space after each name, the last one too. SendKeyLogLine
// compares the whole code: B000h contains the UP bit 1000h, yet its line shows "?". STOP has a
// name in the first function but "?" in the second.
void TestSerialProtocol::keyNames_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("sendKeyLine");
    QTest::newRow("none") << 0x0000 << "" << "SendKey: 0000  ?";
    QTest::newRow("UP") << 0x1000 << "UP " << "SendKey: 1000  Key_Up";
    QTest::newRow("MON") << 0x0100 << "MON " << "SendKey: 0100  Key_Mon";
    QTest::newRow("STOP") << 0x0004 << "STOP " << "SendKey: 0004  ?";
    QTest::newRow("leave menu") << 0xB000 << "Express UP DOWN " << "SendKey: B000  ?";
    // BF0Ch sets the nine bits that have names. The order of the names is fixed and does not
    // follow the bit values: STOP (0004h) comes before UP (1000h).
    QTest::newRow("every key") << 0xBF0C << "Express STOP RUN MON FUN STR RIGHT UP DOWN "
                               << "SendKey: BF0C  ?";
    QTest::newRow("unnamed bits only") << 0x4003 << "" << "SendKey: 4003  ?";
}

void TestSerialProtocol::keyNames() {
    QFETCH(int, key);
    QFETCH(QString, names);
    QFETCH(QString, sendKeyLine);
    QCOMPARE(KeyCodeNames(quint16(key)), names);
    QCOMPARE(SendKeyLogLine(quint16(key)), sendKeyLine);
}

// The spacing differs between the two lines: Tx has a blank after the opening parenthesis, Rx has
// none.
void TestSerialProtocol::logLines() {
    QCOMPARE(SerialTxLogLine(Hex("0105030006")), QStringLiteral("[Tx]  ( 01 05 03 00 06 )"));
    TSerialProtocol p;
    p.Cmd05ReadBin(0x1234, 6);
    QCOMPARE(p.RxLogLine(Hex("55AA06")), QStringLiteral("[Rx] _1_: (55 AA 06 )"));
}

// The port is never opened; only the settings stored in the object are compared.
void TestSerialProtocol::portDefaults() {
    TComPort port;
    SetSerialPortDefaults(port);
    QCOMPARE(port.BaudRate(), br4800);
    QCOMPARE(port.DataBits(), dbEight);
    QCOMPARE(port.Parity().Bits, prEven);
    QCOMPARE(port.StopBits(), sbOneStopBit);
    QCOMPARE(port.Events(), TComEvents(evRxChar) | evDSR);
    QCOMPARE(port.FlowControl().ControlDTR, dtrEnable);
    QCOMPARE(port.FlowControl().ControlRTS, rtsEnable);
    QVERIFY(!port.FlowControl().OutCTSFlow);
    QVERIFY(!port.FlowControl().XonXoffIn);
    QVERIFY(!port.FlowControl().XonXoffOut);
    QVERIFY(port.FlowControl().TxContinueOnXoff);
    QCOMPARE(port.OpenGuardMs(), 1200u);
}

// A read of 6 bytes at 1234h, answered in the pieces of each row.
void TestSerialProtocol::receive_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("followUps");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("bccLine");

    const QByteArray data = ReadDataFrame;
    // What must have been sent once the length is accepted: the data frame in answer to the first
    // ACK, then a single 06 for the length acknowledgement. A row that stops at the length expects
    // only the data frame.
    const QByteArray both = data + Hex("06");
    const QByteArray reply6 = Hex("112233445566");
    // The check byte covers the data without the leading 02: 11^22^33^44^55^66 = 77.
    const QByteArray replyFrame = Hex("02") + reply6 + Hex("77");

    QTest::newRow("whole answers") << QList<QByteArray>{Hex("06"), Hex("0600060000"), replyFrame}
                                   << 0 << both << reply6 << 3 << "";
    // Fourteen one-byte chunks still give 3 steps, because an answer counts only once it is
    // complete.
    QTest::newRow("byte by byte")
        << (QList<QByteArray>{Hex("06")} + Split(Hex("0600060000")) + Split(replyFrame)) << 0
        << both << reply6 << 3 << "";
    QTest::newRow("garbage before each answer")
        << QList<QByteArray>{Hex("55AA06"), Hex("FF7F0600060000"), Hex("3031") + replyFrame}
        << 0 << both << reply6 << 3 << "";
    // The length acknowledgement is 06, a free byte, the length low byte first, and another free
    // byte. FF and EE in the free places must not matter.
    QTest::newRow("drive's own values in bytes 1 and 4")
        << QList<QByteArray>{Hex("06"), Hex("06FF0600EE"), replyFrame} << 0 << both << reply6 << 3
        << "";
    QTest::newRow("no answer yet") << QList<QByteArray>{} << 1 << QByteArray() << QByteArray() << 0
                                   << "";
    QTest::newRow("garbage only") << QList<QByteArray>{Hex("55AAFF00")} << 1 << QByteArray()
                                  << QByteArray() << 0 << "";
    QTest::newRow("NAK not answered") << QList<QByteArray>{Hex("15")} << 1 << QByteArray()
                                      << QByteArray() << 0 << "";
    QTest::newRow("length acknowledgement too short")
        << QList<QByteArray>{Hex("06"), Hex("06000600")} << 2 << data << QByteArray() << 1 << "";
    // 239 is the longest reply length accepted. At 240 no ACK goes out and the step stays at 2.
    QTest::newRow("length 239 acknowledged")
        << QList<QByteArray>{Hex("06"), Hex("0600EF0000")} << 3 << both << QByteArray() << 2 << "";
    QTest::newRow("length 240 not acknowledged")
        << QList<QByteArray>{Hex("06"), Hex("0600F00000")} << 2 << data << QByteArray() << 1 << "";
    // 00 01 is 0100h, low byte first. A reader that took only the low byte would see length 0 and
    // accept it.
    QTest::newRow("length 0100h not acknowledged")
        << QList<QByteArray>{Hex("06"), Hex("0600000100")} << 2 << data << QByteArray() << 1 << "";
    // left(7) cuts off just the check byte of the 8-byte frame, so all the data is there but the
    // reply is not yet complete.
    QTest::newRow("reply incomplete")
        << QList<QByteArray>{Hex("06"), Hex("0600060000"), replyFrame.left(7)} << 3 << both
        << QByteArray() << 2 << "";
    QTest::newRow("wrong check byte")
        << QList<QByteArray>{Hex("06"), Hex("0600060000"), Hex("02") + reply6 + Hex("78")} << 3
        << both << QByteArray() << 2 << "Serial comm BCC missmatch; Expected: $77; Received: $78;";
    // After a mismatch the exchange stays at step 3 even if a correct frame follows.
    // RestartHandshake gets it going again, as restartAfterTimeout shows.
    QTest::newRow("right check byte after a wrong one stays unanswered")
        << QList<QByteArray>{Hex("06"), Hex("0600060000"), Hex("02") + reply6 + Hex("78"),
                             replyFrame}
        << 3 << both << QByteArray() << 2 << "Serial comm BCC missmatch; Expected: $77; Received: $78;";
    // With length 0 the reply is 02 and one check byte, whose value is not compared: 5A passes
    // although the XOR of no bytes is 0.
    QTest::newRow("empty reply, any check byte")
        << QList<QByteArray>{Hex("06"), Hex("0600000000"), Hex("025A")} << 0 << both << QByteArray()
        << 3 << "";
    // An odd number of equal bytes XORs to the byte itself, so 239 times 41 gives the check byte
    // 41.
    QTest::newRow("reply of 239 bytes")
        << QList<QByteArray>{Hex("06"), Hex("0600EF0000"),
                             Hex("02") + QByteArray(239, '\x41') + Hex("41")}
        << 0 << both << QByteArray(239, '\x41') << 3 << "";
}

void TestSerialProtocol::receive() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, step);
    QFETCH(QByteArray, followUps);
    QFETCH(QByteArray, reply);
    QFETCH(int, steps);
    QFETCH(QString, bccLine);

    TSerialProtocol p;
    p.Cmd05ReadBin(0x1234, 6);
    const TConversation c = Feed(p, chunks);
    QCOMPARE(p.Step(), step);
    QCOMPARE(c.FollowUps.toHex(' '), followUps.toHex(' '));
    QCOMPARE(c.Reply.toHex(' '), reply.toHex(' '));
    // Step 0 is reached only through a complete reply, and the reply must be reported once, not
    // again for later chunks.
    QCOMPARE(c.Replies, step == 0 ? 1 : 0);
    QCOMPARE(c.Steps, steps);
    QCOMPARE(c.BccLine, bccLine);
    if (step == 0)
        QVERIFY(p.ReceivedBytes().isEmpty());
}

void TestSerialProtocol::bytesWhileIdleDropped() {
    TSerialProtocol p;
    // Nothing sent yet: 1500 bytes of noise are not kept.
    QVERIFY(!p.ReceiveBytes(QByteArray(1500, '\x06')).StepTaken);
    QVERIFY(p.ReceivedBytes().isEmpty());

    // After a finished exchange, late bytes are dropped too and do not spoil
    // the next command.
    p.Cmd0FStrEE();
    // Runs the store command to its end: header ACK, a length of 0, and an empty reply, which
    // brings the step back to 0.
    Feed(p, {Hex("06"), Hex("0600000000"), Hex("0200")});
    QCOMPARE(p.Step(), 0);
    // The late bytes begin with 06. If they were kept, that byte could pass for the ACK to the
    // next command's header.
    p.ReceiveBytes(Hex("0600F00000") + QByteArray(1000, '\x55'));
    QVERIFY(p.ReceivedBytes().isEmpty());
    p.Cmd05ReadBin(0x1234, 6);
    // A one-byte reply is its own check byte, hence 42 twice.
    const TConversation c = Feed(p, {Hex("06"), Hex("0600010000"), Hex("024242")});
    QCOMPARE(c.Reply, Hex("42"));
    QCOMPARE(p.Step(), 0);
}

void TestSerialProtocol::keptBytesCapped() {
    TSerialProtocol p;
    p.Cmd05ReadBin(0x1234, 6);
    // A foreign device floods the line while the header's ACK is awaited.
    for (int i = 0; i < 20; ++i) {
        p.ReceiveBytes(QByteArray(SerialRxMaxPerEvent, '\x55'));
        QVERIFY(p.ReceivedBytes().size() <= SerialRxBufferSize);
    }
    // The buffer is exactly full, so the flood did reach the limit and the oldest bytes were
    // dropped, rather than the whole buffer being cleared.
    QCOMPARE(p.ReceivedBytes().size(), SerialRxBufferSize);
    // The newest bytes are kept, so the drive's answer after the noise counts.
    const TSerialRxResult r = p.ReceiveBytes(Hex("06"));
    QVERIFY(r.StepTaken);
    QCOMPARE(r.FollowUp, ReadDataFrame);
    QVERIFY(p.ReceivedBytes().isEmpty());
}

// The wait runs out at the step of the row; the resend of the saved frames
// must be answered from its first step.
void TestSerialProtocol::restartAfterTimeout_data() {
    // The rows stop at step 1, 2, 3, 3, 3 and 2 in turn, so the restart is tried from every
    // waiting step, with and without part of an answer received.
    QTest::addColumn<QList<QByteArray>>("before");
    QTest::newRow("header unanswered") << QList<QByteArray>{};
    QTest::newRow("data frame unanswered") << QList<QByteArray>{Hex("06")};
    QTest::newRow("reply lost") << QList<QByteArray>{Hex("06"), Hex("0600060000")};
    QTest::newRow("reply half received")
        << QList<QByteArray>{Hex("06"), Hex("0600060000"), Hex("021122")};
    QTest::newRow("reply with wrong check byte")
        << QList<QByteArray>{Hex("06"), Hex("0600060000"), Hex("0211223344556600")};
    QTest::newRow("length 240 refused") << QList<QByteArray>{Hex("06"), Hex("0600F00000")};
}

void TestSerialProtocol::restartAfterTimeout() {
    QFETCH(QList<QByteArray>, before);
    TSerialProtocol p;
    p.Cmd05ReadBin(0x1234, 6);
    // The frames are copied into local values before the exchange goes on, since RestartHandshake
    // needs them as they were when the command was built.
    const QByteArray savedHeader = p.Header();
    const QByteArray savedData = p.DataFrame();
    Feed(p, before);

    p.RestartHandshake(savedHeader, savedData);
    QCOMPARE(p.Step(), int(TSerialProtocol::StepHeaderSent));
    QVERIFY(p.ReceivedBytes().isEmpty());
    QCOMPARE(p.Header(), savedHeader);

    // A complete exchange must now work from the first ACK. Bytes left from the row, such as 02 11
    // 22, would shift the new reply if the restart kept them.
    const TConversation c =
        Feed(p, {Hex("06"), Hex("0600060000"), Hex("0211223344556677")});
    QCOMPARE(c.FollowUps.toHex(' '), (ReadDataFrame + Hex("06")).toHex(' '));
    QCOMPARE(c.Reply, Hex("112233445566"));
    QCOMPARE(p.Step(), 0);
}

void TestSerialProtocol::restartTakesSavedCommand() {
    // A wake-up display read went out in between; the resend of the saved
    // read is handled as that read again.
    TSerialProtocol p;
    p.Cmd05ReadBin(0x1234, 6);
    const QByteArray savedHeader = p.Header();
    const QByteArray savedData = p.DataFrame();
    // Replaces the current command, name and frames with those of command 34, so the checks below
    // cannot pass on leftovers of the read.
    p.Cmd34ReadLCD(0);
    p.ReceiveBytes(Hex("06"));
    // Only the two frames are handed over, so the command has to be recovered from them; the
    // second byte of the saved header is 05.
    p.RestartHandshake(savedHeader, savedData);
    QCOMPARE(int(p.Command()), 0x05);
    QCOMPARE(p.CommandName(), QStringLiteral("05_ReadBin"));
    QCOMPARE(p.ReceiveBytes(Hex("06")).FollowUp, ReadDataFrame);
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestSerialProtocol)
#include "tst_SerialProtocol.moc"
