/*
 * Builds request frames for USB drives and judges the replies. Each builder returns a request
 * holding both the bytes to send and the facts its reply is measured by, so EvaluateReply must be
 * given the very request that was sent. Modbus builders go through MakeRequest, which adds prefix
 * and CRC; the sequence-program builders go through VexoRequest, and their replies are read by the
 * Vexo helpers at the end instead. Nothing here keeps state between calls.
 */
#include "comm/ModbusRtu.h"

#include "common/QvError.h"

#include <array>

namespace {

// The CRC of one byte value, split into the byte that lands in the low and
// the byte that lands in the high half of the register.
struct TCrcTables {
    std::array<quint8, 256> Lo{};
    std::array<quint8, 256> Hi{};
};

// Runs each byte value through eight shift steps of the reflected polynomial. Value 1 ends as
// C0C1h, so Lo[1] is C1h and Hi[1] is C0h.
constexpr TCrcTables MakeCrcTables() {
    TCrcTables t;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        t.Lo[i] = quint8(crc & 0xFF);
        t.Hi[i] = quint8(crc >> 8);
    }
    return t;
}

// Computed at compile time, so the tables are ready before any run-time initialisation.
constexpr TCrcTables CrcTables = MakeCrcTables();

constexpr char Prefix[3] = {'\x01', '\x00', '\x00'};
constexpr int PrefixLength = 3;
// Slave address and function code after the prefix.
constexpr int FunctionPos = PrefixLength + 1;
// Prefix 3, slave 1, function 1, data 4 and CRC 2 make 11 bytes; an exception has a single data
// byte and so makes 8.
constexpr int WriteReplyLength = 11;
constexpr int ExceptionReplyLength = 8;

void AddWord(QByteArray& frame, quint16 word) {
    frame.append(char(word >> 8));
    frame.append(char(word & 0xFF));
}

// Prefix, slave, function and data, then the CRC over slave to data.
QByteArray ModbusFrame(quint8 slave, quint8 function, const QByteArray& data) {
    QByteArray frame(Prefix, PrefixLength);
    frame.append(char(slave));
    frame.append(char(function));
    frame.append(data);
    // The prefix stays outside the CRC; EvaluateReply skips it in the same way, so both must
    // change together.
    const quint16 crc = ModbusCrc16(frame.constData() + PrefixLength, frame.size() - PrefixLength);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

// Register 1 goes out as 00 00. Only the frame gets the reduced number; MakeRequest stores the
// caller's own.
QByteArray AddressData(int address) {
    QByteArray data;
    AddWord(data, quint16(address - 1));
    return data;
}

TModbusRequest MakeRequest(quint8 slave, quint8 function, int address, QByteArray data,
                           int expectedLen, const char* name) {
    TModbusRequest r;
    r.Frame = ModbusFrame(slave, function, data);
    r.Slave = slave;
    r.Function = function;
    r.Address = address;
    r.ExpectedLen = expectedLen;
    r.Name = name;
    return r;
}

// The slave address is only noted in the request and does not appear in the frame. VexoReadInit,
// for example, sends 02 42 02 00 01 00: the length 2, low byte first, then two data bytes.
TModbusRequest VexoRequest(quint8 slave, quint8 command, const QByteArray& data, int expectedLen,
                           const char* name) {
    TModbusRequest r;
    r.Frame.append('\x02');
    r.Frame.append(char(command));
    r.Frame.append(char(data.size() & 0xFF));
    r.Frame.append(char((data.size() >> 8) & 0xFF));
    r.Frame.append(data);
    r.Slave = slave;
    r.Function = command;
    r.ExpectedLen = expectedLen;
    r.IsVexo = true;
    r.Name = name;
    return r;
}

// Pads to four digits, so 1Ah becomes "001A".
QString Hex4(quint16 value) {
    return QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

quint8 At(const QByteArray& bytes, qsizetype i) {
    return quint8(bytes.at(i));
}

// Data stays empty, so a rejected reply hands no values to the caller.
TModbusReply Invalid(TModbusReplyFault fault, const QString& text) {
    TModbusReply r;
    r.Kind = TModbusReplyKind::Invalid;
    r.Fault = fault;
    r.Text = text;
    return r;
}

} // namespace

quint16 ModbusCrc16(const char* data, qsizetype count) {
    quint8 lo = 0xFF;
    quint8 hi = 0xFF;
    for (qsizetype i = 0; i < count; ++i) {
        // One table step replaces eight bit steps: the register's low byte and the data byte
        // select the entry, the old high byte moves down into the low one. The index must be taken
        // before lo is overwritten. With no bytes the answer is FFFFh.
        const quint8 index = lo ^ quint8(data[i]);
        lo = hi ^ CrcTables.Lo[index];
        hi = CrcTables.Hi[index];
    }
    return quint16(hi << 8 | lo);
}


TModbusRequest TModbusRtu::ReadCoil(quint8 slave, int coilAddress) {
    QByteArray data = AddressData(coilAddress);
    AddWord(data, 1);
    // The 9 bytes are prefix 3, slave, function, byte count, one byte of coil data and CRC 2.
    return MakeRequest(slave, FnReadCoils, coilAddress, data, 9, "ReadCoil");
}

TModbusRequest TModbusRtu::Read(quint8 slave, int address, int byteCount) {
    // The text names the register as the caller gave it, as every other
    // text of a request does (the frame carries it minus one).
    if (byteCount % 2 != 0)
        throw EQvError(QStringLiteral("USB Modbus read Bytesize odd (%1) on address:$%2!")
                           .arg(byteCount)
                           .arg(Hex4(quint16(address))));
    QByteArray data = AddressData(address);
    // The frame asks for registers of two bytes each: 4 bytes request 2 registers and expect a
    // reply of 4 + 8 = 12 bytes.
    AddWord(data, quint16(byteCount / 2));
    TModbusRequest r = MakeRequest(slave, FnReadHolding, address, data, byteCount + 8, "03_Read");
    r.RegCount = byteCount / 2;
    return r;
}

TModbusRequest TModbusRtu::WriteCoil(quint8 slave, int coilAddress, qint32 value) {
    QByteArray data = AddressData(coilAddress);
    // Modbus knows just two values for a coil, FF00h for on and 0000h for off, so any nonzero
    // value is sent as on.
    AddWord(data, value != 0 ? 0xFF00 : 0x0000);
    return MakeRequest(slave, FnWriteCoil, coilAddress, data, WriteReplyLength, "05_WriteCoil");
}

std::optional<TModbusRequest> TModbusRtu::Write(quint8 slave, int address, qint32 value,
                                                int byteSize) {
    QByteArray data = AddressData(address);
    switch (byteSize) {
    case 1:
    case 2:
        // Only the low 16 bits are sent, so -1 goes out as FF FF for size 1 as well as size 2.
        AddWord(data, quint16(value));
        return MakeRequest(slave, FnWriteRegister, address, data, WriteReplyLength, "06_Write");
    case 4:
        // Function 10h wants the register count (2) and the byte count (4) before the values. The
        // high word goes into the first register: 70000 is sent as 00 01 11 70.
        AddWord(data, 2);
        data.append('\x04');
        AddWord(data, quint16(quint32(value) >> 16));
        AddWord(data, quint16(value));
        return MakeRequest(slave, FnWriteMultiple, address, data, WriteReplyLength, "06_Write");
    default:
        return std::nullopt;
    }
}

bool TModbusRtu::IsDelivered(int resultCode, qsizetype replyLength) {
    return resultCode == 0 || (resultCode == -1 && replyLength == 64);
}

// The checks build on each other: the length is settled first so that no index runs past the
// reply, then the CRC, and only then are slave, exception code and byte count judged. Values are
// copied out last.
TModbusReply TModbusRtu::EvaluateReply(const TModbusRequest& request, int resultCode,
                                       const QByteArray& reply) {
    if (!IsDelivered(resultCode, reply.size())) {
        TModbusReply r;
        r.Kind = TModbusReplyKind::NotDelivered;
        return r;
    }
    const qsizetype len = reply.size();
    const QString shortText = QStringLiteral("USB communication: unexpected response len:%1").arg(len);
    if (len < FunctionPos + 1)
        return Invalid(TModbusReplyFault::TooShort, shortText);

    // The length of the Modbus frame inside the reply (a delivered 64-byte
    // block may be longer), from its function and byte count.
    const quint8 function = At(reply, FunctionPos);
    qsizetype frameLen = 0;
    if (function == request.Function) {
        switch (function) {
        case FnReadCoils:
        case FnReadHolding: {
            const QString text = QStringLiteral("USB communication: unexpected read%1 response length=%2")
                                     .arg(function, 2, 10, QLatin1Char('0'))
                                     .arg(len);
            if (len < FunctionPos + 2)
                return Invalid(TModbusReplyFault::BadLength, text);
            // The byte count fixes where the CRC lies: 4 data bytes give a frame of 12. Bytes
            // behind it, as in a 64-byte block, are ignored.
            frameLen = At(reply, FunctionPos + 1) + 8;
            if (len < frameLen)
                return Invalid(TModbusReplyFault::BadLength, text);
            break;
        }
        case FnWriteCoil:
        case FnWriteRegister:
        case FnWriteMultiple:
            frameLen = WriteReplyLength;
            if (len < frameLen)
                return Invalid(TModbusReplyFault::BadLength,
                               QStringLiteral("USB communication: unexpected write%1 response length=%2")
                                   .arg(function == FnWriteCoil ? QStringLiteral("05")
                                                                : QStringLiteral("06"))
                                   .arg(len));
            break;
        // Reached only when the request itself carries a function outside these five, such as a
        // sequence-program command.
        default:
            return Invalid(TModbusReplyFault::UnknownFunction,
                           QStringLiteral("USB communication: unknown CMD=%1").arg(function));
        }
    } else {
        // Any function other than the requested one is measured as an exception frame. Modbus
        // marks an exception by setting the top bit, so 03h comes back as 83h.
        frameLen = ExceptionReplyLength;
        if (len < frameLen)
            return Invalid(TModbusReplyFault::TooShort, shortText);
    }

    // The CRC travels low byte first, unlike the other 16-bit fields.
    const quint16 received = quint16(At(reply, frameLen - 2) | At(reply, frameLen - 1) << 8);
    const quint16 computed = ModbusCrc16(reply.constData() + PrefixLength, frameLen - PrefixLength - 2);
    if (received != computed)
        return Invalid(TModbusReplyFault::CrcMismatch,
                       QStringLiteral("USB communication: response CRC error (received $%1, computed $%2)")
                           .arg(Hex4(received), Hex4(computed)));
    const quint8 slave = At(reply, PrefixLength);
    // A ReplacementSlave of 0 means none, so the test for nonzero keeps a reply from address 0
    // from matching it.
    if (slave != request.Slave && !(request.ReplacementSlave != 0 && slave == request.ReplacementSlave))
        return Invalid(TModbusReplyFault::WrongSlave,
                       QStringLiteral("USB communication: response from slave %1, expected %2")
                           .arg(slave)
                           .arg(request.Slave));

    TModbusReply r;
    r.ReplyFunction = function;
    if (function != request.Function) {
        r.Kind = TModbusReplyKind::Exception;
        r.ExceptionCode = At(reply, FunctionPos + 1);
        return r;
    }
    if (function == FnReadCoils || function == FnReadHolding) {
        const int count = At(reply, FunctionPos + 1);
        const int wanted = function == FnReadCoils ? 1 : request.RegCount * 2;
        // A read reply does not repeat the register address, so the byte count is what ties it to
        // the size asked for. A coil read has RegCount -1 and therefore needs its own figure of 1.
        if (count != wanted)
            return Invalid(TModbusReplyFault::ByteCount,
                           QStringLiteral("USB communication: unexpected byte count %1 (expected %2)")
                               .arg(count)
                               .arg(wanted));
        r.Kind = TModbusReplyKind::Data;
        r.Data = reply.mid(FunctionPos + 2, count);
        return r;
    }
    r.Kind = TModbusReplyKind::Done;
    return r;
}

// ---------------------------------------------------------------- sequence program

TModbusRequest TModbusRtu::VexoReadInit(quint8 slave) {
    return VexoRequest(slave, VexoReadInitCmd, QByteArray::fromHex("0100"), 8, "Vexo_ReadInit");
}

TModbusRequest TModbusRtu::VexoReadNext(quint8 slave) {
    // The 36 bytes are the 4-byte header and one segment of 32, as VexoSegmentData requires.
    return VexoRequest(slave, VexoReadNextCmd, QByteArray::fromHex("0000"), 36, "Vexo_ReadNext");
}

TModbusRequest TModbusRtu::VexoWriteInit(quint8 slave, int segmentCount) {
    // The count has to fit the two bytes written below, so it is checked before they are split:
    // 300 becomes 2C 01.
    if (segmentCount < 0 || segmentCount > MaxVexoSegments)
        throw EQvError(QStringLiteral("Sequence program of %1 segments cannot be written (at most %2)")
                           .arg(segmentCount)
                           .arg(MaxVexoSegments));
    QByteArray data = QByteArray::fromHex("0100");
    data.append(char(segmentCount & 0xFF));
    data.append(char(segmentCount >> 8));
    data.append(2, '\0');
    return VexoRequest(slave, VexoWriteInitCmd, data, 4, "Vexo_WriteInit");
}

TModbusRequest TModbusRtu::VexoWriteNext(quint8 slave, const QByteArray& segment) {
    QByteArray data = segment.left(VexoSegmentSize);
    // left() has already cut the segment to at most 32 bytes, so the padding length is never
    // negative; a full segment gets none.
    data.append(VexoSegmentSize - data.size(), '\0');
    return VexoRequest(slave, VexoWriteNextCmd, data, 8, "Vexo_WriteNext");
}

TModbusRequest TModbusRtu::VexoStore(quint8 slave) {
    TModbusRequest r = VexoRequest(slave, VexoStoreCmd, QByteArray::fromHex("01000100"), 8, "Vexo_STORE");
    // Allows this reply 4 seconds beyond the usual time.
    r.ExtraWait = 4000;
    return r;
}

// Answers -1 when the header is incomplete, a value no announced length can have, since two bytes
// give 0 to 65535.
int TModbusRtu::VexoDataLength(const QByteArray& reply) {
    if (reply.size() < 4)
        return -1;
    return At(reply, 2) | At(reply, 3) << 8;
}

bool TModbusRtu::VexoSegmentCount(const QByteArray& reply, int& segments) {
    // Cleared first, so a failed call leaves 0 and not an earlier count.
    segments = 0;
    if (reply.size() < 8 || VexoDataLength(reply) != 4)
        return false;
    // Four bytes, lowest first: 2C 01 00 00 gives 300. The bytes are widened to unsigned before
    // shifting so the top one cannot overflow an int; a set top bit then shows as a negative count
    // and is refused.
    const qint32 count = qint32(quint32(At(reply, 4)) | quint32(At(reply, 5)) << 8 |
                                quint32(At(reply, 6)) << 16 | quint32(At(reply, 7)) << 24);
    if (count < 0 || count > MaxVexoSegments)
        return false;
    segments = count;
    return true;
}

bool TModbusRtu::VexoSegmentData(const QByteArray& reply, QByteArray& data) {
    data.clear();
    // Both the bytes present and the announced length must fit; bytes beyond the segment are left
    // out of data.
    if (reply.size() < 4 + VexoSegmentSize || VexoDataLength(reply) != VexoSegmentSize)
        return false;
    data = reply.mid(4, VexoSegmentSize);
    return true;
}
