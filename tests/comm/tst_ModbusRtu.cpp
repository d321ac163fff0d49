/*
 * Holds Modbus RTU request building, reply judging and the Vexo framing to fixed byte strings,
 * with no port or device involved. Most tests take their rows from a matching _data slot.
 * RequestFor turns a row's text key into a request, so the reply rows are judged against requests
 * built by the same code that the request rows check byte by byte. Ordinary frames have three lead
 * bytes, then slave, function and content, then a CRC sent low byte first. Vexo frames have four
 * header bytes, with a little-endian data length in the last two, and no CRC.
 */
#include "comm/ModbusRtu.h"
#include "common/QvError.h"

#include <QTest>

// Qt Test stores column values by meta type, so both enums need one before addColumn and QFETCH
// can carry them.
Q_DECLARE_METATYPE(TModbusReplyKind)
Q_DECLARE_METATYPE(TModbusReplyFault)

namespace {

// fromHex skips characters that are not hex digits. That allows blanks inside a literal, but a
// mistyped digit shortens or shifts the bytes without any message.
QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// The requests the reply table refers to by name.
TModbusRequest RequestFor(const QString& key) {
    // Rows hold a key instead of a request, which keeps the tables to plain column types. A new
    // key needs a branch here before a row can use it.
    if (key == "read03")  // 4 bytes from register 1001h of slave 1
        return TModbusRtu::Read(1, 0x1001, 4);
    if (key == "read01")
        return TModbusRtu::ReadCoil(1, 0x1001);
    // Write returns an optional. Dereferencing it is valid here because sizes 2 and 4, the ones
    // used in this function, are supported.
    if (key == "write06")
        return *TModbusRtu::Write(1, 0x0001, 1, 2);
    if (key == "write10")
        return *TModbusRtu::Write(1, 0x0001, 0x00010002, 4);
    if (key == "coil")
        return TModbusRtu::WriteCoil(1, 5, 1);
    if (key == "address write") {  // writing the slave address parameter: 1 becomes 5
        // The register goes out one lower than given, so 2Bh appears as 002A in the replies to
        // this request. ReplacementSlave makes slave 5 acceptable as the sender, since the drive
        // may already answer under its new address.
        TModbusRequest r = *TModbusRtu::Write(1, 0x2B, 5, 2);
        r.ReplacementSlave = 5;
        return r;
    }
    if (key == "other function") {
        // Only the Function field is changed; the frame still holds the coil read. The reply row
        // for this key therefore tests how an unhandled function code is judged, not how one is
        // sent.
        TModbusRequest r = TModbusRtu::ReadCoil(1, 1);
        r.Function = 0x2B;
        return r;
    }
    // A misspelt key ends the whole test program, not just the row. qFatal does not return, so no
    // value is needed after it.
    qFatal("unknown request %s", qPrintable(key));
}

} // namespace

// Qt Test runs the private slots in the order declared and calls the slot of the same name plus
// _data first to fill the table. Renaming a test without its _data slot leaves its QFETCH calls
// without data.
class tst_ModbusRtu : public QObject {
    Q_OBJECT
private slots:
    void crc_data();
    void crc();
    void requests_data();
    void requests();
    void valueEncodings();
    void oddReadSizeRaises();
    void unsupportedWriteSize();
    void replies_data();
    void replies();
    void vexoRequests_data();
    void vexoRequests();
    void vexoSegmentCount_data();
    void vexoSegmentCount();
    void vexoSegmentData();
};

void tst_ModbusRtu::crc_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crc");
    // 4B37h is the published check value of CRC-16/MODBUS for these nine digits, so this row ties
    // the function to the standard rather than to this program's own frames.
    QTest::newRow("check value") << QByteArray("123456789") << 0x4B37;
    // With no bytes to process, the start value FFFFh comes back unchanged.
    QTest::newRow("empty") << QByteArray() << 0xFFFF;
    // The CRC covers slave to content, without the three lead bytes. CBC0h here is the number
    // whose bytes stand as C0 CB at the end of the read frame in requests_data.
    QTest::newRow("read request") << Hex("010310000002") << 0xCBC0;
    QTest::newRow("write request") << Hex("010600000001") << 0x0A48;
    // Running through 0 to 255 includes the bytes from 80h up, which are negative where char is
    // signed and would spoil the result if they were sign-extended.
    QTest::newRow("all byte values") << [] {
        QByteArray b;
        for (int i = 0; i < 256; ++i)
            b.append(char(i));
        return b;
    }() << 0xDE6C;
}

void tst_ModbusRtu::crc() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, crc);
    QCOMPARE(int(ModbusCrc16(bytes)), crc);
}

void tst_ModbusRtu::requests_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("expectedLen");
    QTest::addColumn<int>("regCount");
    QTest::addColumn<QString>("name");

    // Register 1001h goes out as 1000h, and 4 bytes become 2 registers. The expected reply is 3
    // lead bytes, slave, function, byte count, 4 data bytes and 2 CRC bytes: 12 in all.
    QTest::newRow("read 4 bytes at 1001h") << "read03" << Hex("010000010310000002C0CB") << 0x03
                                           << 12 << 2 << "03_Read";
    // A write is answered with 3 lead bytes plus 8 bytes, so 11 are expected whatever the value's
    // size. RegCount is -1 for requests other than the register read.
    QTest::newRow("write 2-byte value") << "write06" << Hex("010000010600000001480A") << 0x06 << 11
                                        << -1 << "06_Write";
    // Four bytes need two registers, so the function changes to 10h and the frame gains a register
    // count of 2 and a byte count of 4. The name stays 06_Write, so it does not tell the two
    // functions apart.
    QTest::newRow("write 4-byte value") << "write10" << Hex("010000011000000002040001000223AE")
                                        << 0x10 << 11 << -1 << "06_Write";
    // A single coil comes back in one data byte: 3 + 3 + 1 + 2 gives the expected 9.
    QTest::newRow("read coil") << "read01" << Hex("010000010110000001F90A") << 0x01 << 9 << -1
                               << "ReadCoil";
    QTest::newRow("coil on") << "coil" << Hex("01000001050004FF00CDFB") << 0x05 << 11 << -1
                             << "05_WriteCoil";
}

void tst_ModbusRtu::requests() {
    QFETCH(QString, request);
    QFETCH(QByteArray, frame);
    QFETCH(int, function);
    QFETCH(int, expectedLen);
    QFETCH(int, regCount);
    QFETCH(QString, name);
    const TModbusRequest r = RequestFor(request);
    // Comparing spaced hex text makes a failure show the differing bytes in readable form.
    QCOMPARE(r.Frame.toHex(' '), frame.toHex(' '));
    QCOMPARE(int(r.Function), function);
    QCOMPARE(r.ExpectedLen, expectedLen);
    QCOMPARE(r.RegCount, regCount);
    QCOMPARE(QString::fromLatin1(r.Name), name);
    QVERIFY(!r.IsVexo);
}

void tst_ModbusRtu::valueEncodings() {
    // Coil values: zero is off, anything else on.
    QCOMPARE(TModbusRtu::WriteCoil(1, 5, 0).Frame, Hex("0100000105000400008C0B"));
    // A negative value shows that the test is for non-zero, not for greater than zero.
    QCOMPARE(TModbusRtu::WriteCoil(1, 5, -3).Frame, Hex("01000001050004FF00CDFB"));
    // A negative 16-bit value goes out in two's complement, a 32-bit one
    // most significant byte first.
    QCOMPARE(TModbusRtu::Write(1, 1, -2, 2)->Frame, Hex("01000001060000FFFE49BA"));
    // The cast gives the most negative 32-bit value; its bytes 80 00 00 00 follow the byte count
    // 04.
    QCOMPARE(TModbusRtu::Write(1, 1, qint32(0x80000000), 4)->Frame,
             Hex("0100000110000000020480000000DA6F"));
}

void tst_ModbusRtu::oddReadSizeRaises() {
    try {
        // Registers are two bytes wide, so 3 bytes cannot be asked for. The message shows the
        // address as passed, 00AB, not the 00AA that a frame would carry.
        TModbusRtu::Read(1, 0x00AB, 3);
        QFAIL("no exception");
    } catch (const EQvError& e) {
        QCOMPARE(e.message(), QStringLiteral("USB Modbus read Bytesize odd (3) on address:$00AB!"));
    }
}

void tst_ModbusRtu::unsupportedWriteSize() {
    // A size that cannot be written gives an empty optional instead of the exception an odd read
    // raises, so callers must test the result. One byte is accepted although it is odd.
    QVERIFY(!TModbusRtu::Write(1, 1, 5, 3).has_value());
    QVERIFY(!TModbusRtu::Write(1, 1, 5, 0).has_value());
    QVERIFY(TModbusRtu::Write(1, 1, 5, 1).has_value());
}

// Each row gives a request key, the transfer's result code and the raw reply, then everything
// EvaluateReply should report. Many faulty rows alter one part of a good reply and keep its old
// CRC, so the expected fault also fixes the order of the checks.
void tst_ModbusRtu::replies_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("resultCode");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<TModbusReplyKind>("kind");
    QTest::addColumn<TModbusReplyFault>("fault");
    QTest::addColumn<QByteArray>("data");       // values of a read
    QTest::addColumn<int>("code");              // exception code
    QTest::addColumn<QString>("text");          // text of an invalid reply; "*" = any

    using K = TModbusReplyKind;
    using F = TModbusReplyFault;
    // The good reply to read03: byte count 04, the values 000A and 000B, then the CRC. It is 12
    // bytes long, which the padding of the 64-byte and 63-byte rows relies on.
    const QByteArray read03 = Hex("010000010304000A000B9BF6");
    const QByteArray none;

    QTest::newRow("read03 values") << "read03" << 0 << read03 << K::Data << F::None
                                   << Hex("000A000B") << 0 << "";
    // The last value byte is 0C instead of 0B under the old CRC. The wire bytes 9B F6 are read low
    // byte first, hence F69B in the message.
    QTest::newRow("read03 value byte corrupted")
        << "read03" << 0 << Hex("010000010304000A000C9BF6") << K::Invalid << F::CrcMismatch << none
        << 0 << "USB communication: response CRC error (received $F69B, computed $34DA)";
    QTest::newRow("read03 crc corrupted") << "read03" << 0 << Hex("010000010304000A000B9BF7")
                                          << K::Invalid << F::CrcMismatch << none << 0 << "*";
    QTest::newRow("read03 from another slave")
        << "read03" << 0 << Hex("010000020304000A000BA8F6") << K::Invalid << F::WrongSlave << none
        << 0 << "USB communication: response from slave 2, expected 1";
    // A byte count of FFh would need 263 bytes, but 12 are there. The length has to be judged
    // before the CRC, both to stay inside the buffer and to report this fault.
    QTest::newRow("read03 byte count beyond the reply")
        << "read03" << 0 << Hex("0100000103FF000A000B9BF6") << K::Invalid << F::BadLength << none
        << 0 << "USB communication: unexpected read03 response length=12";
    // The reply is complete in itself but holds one register where two were asked for, so it gets
    // ByteCount rather than BadLength.
    QTest::newRow("read03 fewer bytes than asked")
        << "read03" << 0 << Hex("010000010302000A3843") << K::Invalid << F::ByteCount << none << 0
        << "USB communication: unexpected byte count 2 (expected 4)";
    QTest::newRow("read03 of 5 bytes") << "read03" << 0 << Hex("0100000103") << K::Invalid
                                       << F::BadLength << none << 0
                                       << "USB communication: unexpected read03 response length=5";
    // The function code is the fifth byte. Four bytes cannot show which kind of reply this is,
    // while the five of the row above can, so the faults differ.
    QTest::newRow("4 bytes") << "read03" << 0 << Hex("01000001") << K::Invalid << F::TooShort
                             << none << 0 << "USB communication: unexpected response len:4";
    // Result -1 still counts as delivered when a full 64-byte block arrived: 12 reply bytes plus
    // 52 of padding. The padding must not reach Data. One byte less, in the next row, and the
    // reply is not delivered.
    QTest::newRow("64-byte block, result -1") << "read03" << -1 << (read03 + QByteArray(52, '\0'))
                                              << K::Data << F::None << Hex("000A000B") << 0 << "";
    QTest::newRow("63-byte block, result -1") << "read03" << -1 << (read03 + QByteArray(51, '\0'))
                                              << K::NotDelivered << F::None << none << 0 << "";
    // The bytes are a good reply, yet result code 3 alone keeps them from being evaluated.
    QTest::newRow("service result 3") << "read03" << 3 << read03 << K::NotDelivered << F::None
                                      << none << 0 << "";
    QTest::newRow("read exception 83h/02h") << "read03" << 0 << Hex("010000018302C0F1")
                                            << K::Exception << F::None << none << 2 << "";
    // An exception needs 8 bytes: 3 lead bytes, slave, function, code and 2 CRC bytes.
    QTest::newRow("exception of 7 bytes") << "read03" << 0 << Hex("010000018302C0") << K::Invalid
                                          << F::TooShort << none << 0
                                          << "USB communication: unexpected response len:7";
    QTest::newRow("exception crc corrupted") << "read03" << 0 << Hex("010000018303C0F1")
                                             << K::Invalid << F::CrcMismatch << none << 0 << "*";
    // The reply has 10 bytes where 9 are needed. The byte count decides where the CRC stands, so
    // the trailing 00 is ignored.
    QTest::newRow("read01 value") << "read01" << 0 << Hex("01000001010101904800") << K::Data
                                  << F::None << Hex("01") << 0 << "";
    QTest::newRow("write06 echo") << "write06" << 0 << Hex("010000010600000001480A") << K::Done
                                  << F::None << none << 0 << "";
    QTest::newRow("write06 of 8 bytes")
        << "write06" << 0 << Hex("0100000106000000") << K::Invalid << F::BadLength << none << 0
        << "USB communication: unexpected write06 response length=8";
    QTest::newRow("write06 echo corrupted") << "write06" << 0 << Hex("010000010600000002480A")
                                            << K::Invalid << F::CrcMismatch << none << 0 << "*";
    QTest::newRow("write exception 86h/22h") << "write06" << 0 << Hex("010000018622C279")
                                             << K::Exception << F::None << none << 0x22 << "";
    // The answer to function 10h repeats the start register and the register count, not the
    // values, so it is not a copy of the request.
    QTest::newRow("write10 echo") << "write10" << 0 << Hex("01000001100000000241C8") << K::Done
                                  << F::None << none << 0 << "";
    QTest::newRow("coil echo") << "coil" << 0 << Hex("01000001050004FF00CDFB") << K::Done
                               << F::None << none << 0 << "";
    QTest::newRow("coil echo short") << "coil" << 0 << Hex("01000001050004FF") << K::Invalid
                                     << F::BadLength << none << 0
                                     << "USB communication: unexpected write05 response length=8";
    // Slave 5 is accepted only through ReplacementSlave; the frame itself was addressed to slave
    // 1. The next row shows that this does not open the check to other addresses.
    QTest::newRow("answer from the new slave address")
        << "address write" << 0 << Hex("0100000506002A00056985") << K::Done << F::None << none
        << 0 << "";
    QTest::newRow("answer from a third slave address")
        << "address write" << 0 << Hex("0100000706002A00056867") << K::Invalid << F::WrongSlave
        << none << 0 << "USB communication: response from slave 7, expected 1";
    QTest::newRow("unknown function") << "other function" << 0 << Hex("010000012B003EF0")
                                      << K::Invalid << F::UnknownFunction << none << 0
                                      << "USB communication: unknown CMD=43";
}

void tst_ModbusRtu::replies() {
    QFETCH(QString, request);
    QFETCH(int, resultCode);
    QFETCH(QByteArray, reply);
    QFETCH(TModbusReplyKind, kind);
    QFETCH(TModbusReplyFault, fault);
    QFETCH(QByteArray, data);
    QFETCH(int, code);
    QFETCH(QString, text);

    const TModbusReply r = TModbusRtu::EvaluateReply(RequestFor(request), resultCode, reply);
    QCOMPARE(r.Kind, kind);
    QCOMPARE(r.Fault, fault);
    QCOMPARE(r.Data, data);
    QCOMPARE(int(r.ExceptionCode), code);
    // Text is compared exactly, so rows without a fault also require it to be empty. A row with
    // "*" asks only that some message is there.
    if (text != "*")
        QCOMPARE(r.Text, text);
    else
        QVERIFY(!r.Text.isEmpty());
    // ReplyFunction keeps the exception bit, for example 83h for a refused 03h read. The quint8
    // cast stops a signed char from turning that byte into a negative int.
    if (kind == TModbusReplyKind::Exception)
        QCOMPARE(int(r.ReplyFunction), int(quint8(reply.at(4))));
}

// The length in bytes three and four counts only the data after the header: 02 00 stands for 2.
// The expected 36 bytes of a read-next reply are the 4 header bytes and one 32-byte segment.
void tst_ModbusRtu::vexoRequests_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("expectedLen");
    QTest::addColumn<int>("extraWait");

    QTest::newRow("read init") << 0 << Hex("024202000100") << 8 << 0;
    QTest::newRow("read next") << 1 << Hex("024302000000") << 36 << 0;
    QTest::newRow("write init, 4 segments") << 2 << Hex("02400600010004000000") << 4 << 0;
    // 300 is 012Ch and goes out as 2C 01 00 00, which shows the byte order that a count of 4 would
    // leave open in its upper bytes.
    QTest::newRow("write init, 300 segments") << 3 << Hex("024006000100 2C01 0000") << 4 << 0;
    // A short last segment is filled with zeros: 4 bytes of text and 28 of padding make the fixed
    // 32.
    QTest::newRow("write next, last segment padded")
        << 4 << (Hex("02412000") + QByteArray("abcd") + QByteArray(28, '\0')) << 8 << 0;
    QTest::newRow("store") << 5 << Hex("0246040001000100") << 8 << 4000;
}

void tst_ModbusRtu::vexoRequests() {
    QFETCH(int, which);
    QFETCH(QByteArray, frame);
    QFETCH(int, expectedLen);
    QFETCH(int, extraWait);
    TModbusRequest r;
    // The number in the which column picks the builder, so a new row needs a case here; without
    // one, a default request would be compared.
    switch (which) {
    case 0: r = TModbusRtu::VexoReadInit(1); break;
    case 1: r = TModbusRtu::VexoReadNext(1); break;
    case 2: r = TModbusRtu::VexoWriteInit(1, 4); break;
    case 3: r = TModbusRtu::VexoWriteInit(1, 300); break;
    case 4: r = TModbusRtu::VexoWriteNext(1, "abcd"); break;
    case 5: r = TModbusRtu::VexoStore(1); break;
    }
    QCOMPARE(r.Frame.toHex(' '), frame.toHex(' '));
    QCOMPARE(r.ExpectedLen, expectedLen);
    QCOMPARE(r.ExtraWait, extraWait);
    QVERIFY(r.IsVexo);
}

// The count is a little-endian 32-bit number after the header, accepted from 0 to FFFFh. 00 00 01
// 00 is 10000h, one too many, and the short row lacks the count's last byte.
void tst_ModbusRtu::vexoSegmentCount_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("segments");
    QTest::newRow("4 segments") << Hex("0200040004000000") << true << 4;
    QTest::newRow("none") << Hex("0200040000000000") << true << 0;
    QTest::newRow("largest") << Hex("02000400FFFF0000") << true << 0xFFFF;
    QTest::newRow("too many") << Hex("0200040000000100") << false << 0;
    QTest::newRow("negative") << Hex("02000400FFFFFFFF") << false << 0;
    QTest::newRow("wrong data length") << Hex("0200050004000000") << false << 0;
    QTest::newRow("short") << Hex("02000400040000") << false << 0;
}

void tst_ModbusRtu::vexoSegmentCount() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(int, segments);
    // -7 is a value no row expects, so the rejected rows also prove that the count is set to 0 on
    // failure and not left untouched.
    int got = -7;
    QCOMPARE(TModbusRtu::VexoSegmentCount(reply, got), ok);
    QCOMPARE(got, segments);
}

void tst_ModbusRtu::vexoSegmentData() {
    const QByteArray program = "0123456789abcdefghijklmnopqrstuv";
    QByteArray data;
    QVERIFY(TModbusRtu::VexoSegmentData(Hex("02002000") + program, data));
    QCOMPARE(data, program);
    // A segment that announces 32 bytes but carries fewer, or another size.
    QVERIFY(!TModbusRtu::VexoSegmentData(Hex("02002000") + program.left(31), data));
    // data still held the program from the successful call, so an empty result shows that a
    // rejected segment clears the output.
    QVERIFY(data.isEmpty());
    QVERIFY(!TModbusRtu::VexoSegmentData(Hex("02001000") + program, data));
    // Writing has the same limit as the count read back: 10000h segments raise an error instead of
    // being sent.
    QVERIFY_THROWS_EXCEPTION(EQvError, TModbusRtu::VexoWriteInit(1, 0x10000));
}

// No GUI application is needed. The moc include after it is required because the class with
// Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(tst_ModbusRtu)
#include "tst_ModbusRtu.moc"
