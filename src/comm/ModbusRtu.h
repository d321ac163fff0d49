#pragma once

// Frames of the requests that USB drives are sent through the driver service,
// and the checks of their replies.
//
// A Modbus request is the 3-byte prefix 01 00 00, the slave address, the
// function code, the function data (16-bit fields most significant byte
// first) and the CRC-16/MODBUS over slave address to data, low byte first.
// Register and coil addresses are kept as the parameter gives them; the frame
// carries the address minus 1. A reply has the same shape.
//
// Sequence-program commands carry no prefix and no CRC: 02h, the command, the
// data length (2 bytes, least significant first), the data.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// CRC-16/MODBUS: reflected polynomial A001h, initial value FFFFh, no final
// XOR. The low byte of the answer is sent first.
quint16 ModbusCrc16(const char* data, qsizetype count);
inline quint16 ModbusCrc16(const QByteArray& bytes) {
    return ModbusCrc16(bytes.constData(), bytes.size());
}

// One request for a USB drive, with what its reply is checked against.
struct TModbusRequest {
    QByteArray Frame;           // the bytes handed to the driver service
    quint8 Slave = 0;           // Modbus slave address
    quint8 Function = 0;        // Modbus function code, or the sequence-program command
    int Address = 0;            // register or coil address as the parameter gives it
    int RegCount = -1;          // registers read; -1 for writes and coil requests
    int ExpectedLen = 0;        // expected reply length, the prefix included
    int ExtraWait = 0;          // ms the reply may take beyond the usual time
    quint8 ReplacementSlave = 0;  // a further slave address the reply may come from (0: none)
    bool IsVexo = false;        // a sequence-program command
    const char* Name = "";      // name in traces
};

enum class TModbusReplyKind {
    Data,          // a read was answered; Data holds the values
    Done,          // a write was acknowledged
    Exception,     // the drive refused: ReplyFunction and ExceptionCode
    Invalid,       // the reply cannot be used (Fault, Text); no value is taken from it
    NotDelivered,  // the service delivered no reply (its result code says why)
};

enum class TModbusReplyFault {
    None,
    TooShort,         // fewer bytes than any reply has
    BadLength,        // shorter than its function and byte count require
    UnknownFunction,  // a function this program never sends
    CrcMismatch,      // the CRC does not match the bytes
    WrongSlave,       // answered by another slave than the one asked
    ByteCount,        // a read reply whose byte count is not the one requested
};

struct TModbusReply {
    TModbusReplyKind Kind = TModbusReplyKind::Invalid;
    TModbusReplyFault Fault = TModbusReplyFault::None;
    QByteArray Data;
    quint8 ReplyFunction = 0;
    quint8 ExceptionCode = 0;
    QString Text;  // status text of an invalid reply
};

class TModbusRtu {
public:
    static constexpr quint8 FnReadCoils = 0x01;
    static constexpr quint8 FnReadHolding = 0x03;
    static constexpr quint8 FnWriteCoil = 0x05;
    static constexpr quint8 FnWriteRegister = 0x06;
    static constexpr quint8 FnWriteMultiple = 0x10;

    static constexpr quint8 VexoReadInitCmd = 0x42;
    static constexpr quint8 VexoReadNextCmd = 0x43;
    static constexpr quint8 VexoWriteInitCmd = 0x40;
    static constexpr quint8 VexoWriteNextCmd = 0x41;
    static constexpr quint8 VexoStoreCmd = 0x46;
    static constexpr int VexoSegmentSize = 32;
    // The write-init command carries the segment count in 16 bits.
    static constexpr int MaxVexoSegments = 0xFFFF;

    // ---- Modbus requests
    static TModbusRequest ReadCoil(quint8 slave, int coilAddress);
    // Raises EQvError for an odd byte count.
    static TModbusRequest Read(quint8 slave, int address, int byteCount);
    static TModbusRequest WriteCoil(quint8 slave, int coilAddress, qint32 value);
    // Sizes 1 and 2 use function 06h, size 4 function 10h; no request for
    // other sizes.
    static std::optional<TModbusRequest> Write(quint8 slave, int address, qint32 value,
                                               int byteSize);

    // Whether the service's result code and reply length stand for a reply
    // of the drive (0, or -1 with a whole 64-byte block).
    static bool IsDelivered(int resultCode, qsizetype replyLength);
    // Judges a Modbus reply to request. Only a reply whose CRC is right and
    // that comes from the slave asked gives data, an acknowledgement or an
    // exception code.
    static TModbusReply EvaluateReply(const TModbusRequest& request, int resultCode,
                                      const QByteArray& reply);

    // ---- Sequence-program commands
    static TModbusRequest VexoReadInit(quint8 slave);
    static TModbusRequest VexoReadNext(quint8 slave);
    // Raises EQvError for a count outside 0..MaxVexoSegments.
    static TModbusRequest VexoWriteInit(quint8 slave, int segmentCount);
    // Sends up to 32 bytes of segment, padded with zero bytes.
    static TModbusRequest VexoWriteNext(quint8 slave, const QByteArray& segment);
    static TModbusRequest VexoStore(quint8 slave);

    // The data length a sequence-program reply announces (bytes 2 and 3).
    static int VexoDataLength(const QByteArray& reply);
    // The segment count of a read-init reply; false unless the reply carries
    // 4 data bytes and the count lies within 0..MaxVexoSegments.
    static bool VexoSegmentCount(const QByteArray& reply, int& segments);
    // The program bytes of a read-next reply; false unless the reply
    // announces and carries 32 data bytes.
    static bool VexoSegmentData(const QByteArray& reply, QByteArray& data);
};
