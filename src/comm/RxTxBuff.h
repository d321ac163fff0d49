#pragma once

// The service frame used on the program's TCP links (driver service, relay
// server): a 20-byte little-endian header (magic, header length, payload
// length, argument, command) followed by a payload of untagged items.
//
// One TRxTxBuff holds a transmit area into which frames are built, a receive
// area into which a socket appends arriving bytes, and a reader that walks the
// frames of a block and reads the items of each payload in order.
//
// Both areas grow as needed; the sizes given to the constructor are only what
// is reserved up front. A frame (header and payload together) may not exceed
// MaxFrameSize: building a larger one raises EQvError, and a larger one that
// arrives is rejected like any other malformed frame.

#include <QByteArray>
#include <QtGlobal>

#include <functional>

class TRxTxBuff {
public:
    static constexpr qint32 Magic = 0x5AD1C328;
    static constexpr qint32 BaseHeaderLength = 20;
    // Largest frame, header included, that is built or accepted.
    static constexpr qint32 MaxFrameSize = 1024 * 1024;
    // Largest block a socket appends to the receive area at a time.
    static constexpr int RxChunkSize = 4096;

    // Why the last NextFrame answered False.
    enum class TFrameError {
        None,        // a frame was taken
        EndOfBlock,  // too few bytes left to start a frame
        NoMagic,     // the bytes at the cursor do not start with the magic
        Incomplete,  // a valid start whose remaining bytes have not arrived yet
        Malformed,   // header length below 20 or a negative payload length
        Oversize,    // the frame would be larger than MaxFrameSize
    };

    // What TakeRxFrames did with the receive area.
    struct TRxParseResult {
        int Frames = 0;        // frames handed to the handler
        int Rejected = 0;      // malformed or oversize frame starts dropped
        int SkippedBytes = 0;  // bytes dropped in front of the frames (rejects included)
        TFrameError LastReject = TFrameError::None;
    };

    TRxTxBuff(int txCapacity, int rxSize);

    // ---- Building (transmit area)
    void ClearTx();
    void BeginFrame(qint32 command, qint32 argument);
    void EndHeader();
    // Closes the frame. A frame larger than MaxFrameSize is removed again from
    // the transmit area (earlier frames stay) and EQvError is raised.
    void EndFrame();
    void AddInt32(qint32 value);
    void AddByte(quint8 value);
    void AddBool(bool value);
    void AddString(const QByteArray& text);
    void AddBytes(const char* data, int count);
    void AddBytes(const QByteArray& data) { AddBytes(data.constData(), int(data.size())); }

    const QByteArray& TxBytes() const { return m_tx; }
    int TxLen() const { return int(m_tx.size()); }

    // ---- Reading (any block of bytes; the block must outlive the reading)
    void StartRead(const char* data, qint64 size);
    void StartRead(const QByteArray& block) { StartRead(block.constData(), block.size()); }
    bool NextFrame();
    // Item reads stop at the end of the current frame's payload (at the end
    // of the block before the first frame is taken); a read that would pass it
    // sets the error flag.
    qint32 ReadInt32();
    float ReadSingle();
    quint8 ReadByte();
    bool ReadBool();
    QByteArray ReadString();
    void ReadBytes(char* dest, int count);

    qint32 Argument() const { return m_argument; }
    qint32 Command() const { return m_command; }
    qint32 HeaderLength() const { return m_headerLen; }
    qint32 PayloadLength() const { return m_payloadLen; }
    // Some item read of the current frame (of the block, before the first
    // frame) went past its end; each frame starts without it.
    bool Error() const { return m_error; }
    // Bytes left to read in the current frame's payload (in the block before
    // the first frame is taken). A count read from the wire is checked against
    // it before anything is allocated for it.
    qint64 BytesLeft() const { return ReadLeft() > 0 ? ReadLeft() : 0; }
    TFrameError FrameError() const { return m_frameError; }

    // ---- Receive area
    // Prepares room for count new bytes at RxWritePtr() and lowers count to
    // what may be appended. The area grows as needed; only when the bytes held
    // plus count would exceed the largest frame plus one chunk are the held
    // bytes dropped first (an owner that takes its frames never gets there).
    void RxFreeSpace(int& count);
    // Adds count bytes written at RxWritePtr() to the valid bytes.
    void RxCommit(int count);
    // Removes the bytes before start and count bytes from start on; start
    // becomes -1. Raises EQvError when start + count passes the valid bytes.
    void RxConsume(int& start, int count);
    // Appends bytes (RxFreeSpace, copy, RxCommit); answers how many were taken.
    int RxAppend(const char* data, int count);

    char* RxWritePtr() { return m_rx.data() + m_rxLen; }
    const char* RxData() const { return m_rx.constData(); }
    int RxLen() const { return m_rxLen; }
    void RxClear();

    // Takes the complete frames out of the receive area: scans from the
    // beginning for the first complete frame, hands it and every frame right
    // behind it to the handler (the reader stands at its payload) and removes
    // them together with the bytes skipped in front, and looks again at what
    // is left until no complete frame remains. Without a complete frame, the
    // bytes that cannot begin a frame are dropped and a frame that is still
    // arriving stays for the next call.
    TRxParseResult TakeRxFrames(const std::function<void(TRxTxBuff&)>& handler);

private:
    // One look: the first complete frame and those right behind it.
    TRxParseResult TakeRxFramesOnce(const std::function<void(TRxTxBuff&)>& handler);
    void WriteInt32At(int pos, qint32 value);
    qint64 ReadLeft() const { return m_readEnd - m_cursor; }

    // transmit area
    QByteArray m_tx;
    int m_txFrameStart = 0;
    int m_txHeaderLenPos = 0;
    int m_txPayloadLenPos = 0;
    int m_txPayloadStart = 0;

    // receive area: m_rx.size() is the room, m_rxLen the valid bytes
    QByteArray m_rx;
    int m_rxLen = 0;

    // reader
    const char* m_block = nullptr;
    qint64 m_blockSize = 0;
    qint64 m_cursor = 0;
    qint64 m_readEnd = 0;
    bool m_error = false;
    bool m_frameTaken = false;
    TFrameError m_frameError = TFrameError::None;
    qint64 m_frameStart = 0;
    qint32 m_headerLen = 0;
    qint64 m_payloadStart = 0;
    qint32 m_payloadLen = 0;
    qint32 m_argument = 0;
    qint32 m_command = 0;
};
