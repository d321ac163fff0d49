#include "comm/RxTxBuff.h"

#include "common/QvError.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

using TFrameError = TRxTxBuff::TFrameError;

constexpr char MagicBytes[4] = {'\x28', '\xC3', '\xD1', '\x5A'};

// Largest number of bytes the receive area holds: a whole frame that is still
// arriving plus the block that is being appended.
constexpr qint64 MaxRxHeld = qint64(TRxTxBuff::MaxFrameSize) + TRxTxBuff::RxChunkSize;

qint32 PeekInt32(const char* p) {
    return qFromLittleEndian<qint32>(p);
}

// Judges the bytes at p (avail of them) as the start of a frame. None means a
// complete frame whose header and payload lengths are in headerLen and
// payloadLen. Incomplete means the bytes present agree with a frame start
// whose rest has not arrived.
TFrameError ClassifyFrame(const char* p, qint64 avail, qint32& headerLen, qint32& payloadLen) {
    headerLen = 0;
    payloadLen = 0;
    if (std::memcmp(p, MagicBytes, size_t(std::min<qint64>(avail, 4))) != 0)
        return TFrameError::NoMagic;
    if (avail < 8)
        return TFrameError::Incomplete;
    const qint32 hl = PeekInt32(p + 4);
    if (hl < TRxTxBuff::BaseHeaderLength)
        return TFrameError::Malformed;
    if (hl > TRxTxBuff::MaxFrameSize)
        return TFrameError::Oversize;
    if (avail < 12)
        return TFrameError::Incomplete;
    const qint32 pl = PeekInt32(p + 8);
    if (pl < 0)
        return TFrameError::Malformed;
    if (qint64(hl) + pl > TRxTxBuff::MaxFrameSize)
        return TFrameError::Oversize;
    if (avail < qint64(hl) + pl)
        return TFrameError::Incomplete;
    headerLen = hl;
    payloadLen = pl;
    return TFrameError::None;
}

bool IsReject(TFrameError e) {
    return e == TFrameError::Malformed || e == TFrameError::Oversize;
}

} // namespace

TRxTxBuff::TRxTxBuff(int txCapacity, int rxSize) {
    m_tx.reserve(std::max(txCapacity, 0));
    m_rx.fill('\0', std::max(rxSize, 0) + 1);
}

// ---------------------------------------------------------------- building

void TRxTxBuff::ClearTx() {
    m_tx.clear();
    m_txFrameStart = m_txHeaderLenPos = m_txPayloadLenPos = m_txPayloadStart = 0;
}

void TRxTxBuff::WriteInt32At(int pos, qint32 value) {
    qToLittleEndian<qint32>(value, m_tx.data() + pos);
}

void TRxTxBuff::BeginFrame(qint32 command, qint32 argument) {
    m_txFrameStart = TxLen();
    AddInt32(Magic);
    m_txHeaderLenPos = TxLen();
    AddInt32(0);
    m_txPayloadLenPos = TxLen();
    AddInt32(0);
    AddInt32(argument);
    AddInt32(command);
}

void TRxTxBuff::EndHeader() {
    WriteInt32At(m_txHeaderLenPos, TxLen() - m_txFrameStart);
    m_txPayloadStart = TxLen();
}

void TRxTxBuff::EndFrame() {
    const qint64 frameSize = m_tx.size() - m_txFrameStart;
    if (frameSize > MaxFrameSize) {
        m_tx.truncate(m_txFrameStart);
        m_txHeaderLenPos = m_txPayloadLenPos = m_txPayloadStart = m_txFrameStart;
        throw EQvError(QStringLiteral("Frame of %1 bytes exceeds the limit of %2 bytes")
                           .arg(frameSize)
                           .arg(MaxFrameSize));
    }
    WriteInt32At(m_txPayloadLenPos, TxLen() - m_txPayloadStart);
}

void TRxTxBuff::AddInt32(qint32 value) {
    char bytes[4];
    qToLittleEndian<qint32>(value, bytes);
    m_tx.append(bytes, 4);
}

void TRxTxBuff::AddByte(quint8 value) {
    m_tx.append(char(value));
}

void TRxTxBuff::AddBool(bool value) {
    AddByte(value ? 1 : 0);
}

void TRxTxBuff::AddString(const QByteArray& text) {
    AddInt32(qint32(text.size()));
    m_tx.append(text);
}

void TRxTxBuff::AddBytes(const char* data, int count) {
    if (count > 0)
        m_tx.append(data, count);
}

// ---------------------------------------------------------------- reading

void TRxTxBuff::StartRead(const char* data, qint64 size) {
    m_block = data;
    m_blockSize = std::max<qint64>(size, 0);
    m_cursor = 0;
    m_readEnd = m_blockSize;
    m_error = false;
    m_frameTaken = false;
    m_frameError = TFrameError::None;
    m_frameStart = 0;
    m_headerLen = 0;
    m_payloadStart = 0;
    m_payloadLen = 0;
    m_argument = 0;
    m_command = 0;
}

bool TRxTxBuff::NextFrame() {
    // Without a frame there is no payload to read.
    // The next frame begins right behind the payload of the last one, however
    // far the item reads went (a count read from the wire may have sent the
    // cursor beyond the block).
    if (m_frameTaken)
        m_cursor = m_payloadStart + m_payloadLen;
    m_frameTaken = true;
    // Each frame is read on its own: a read past the end of an earlier one
    // says nothing about this one.
    m_error = false;
    m_readEnd = m_cursor;
    if (m_cursor < 0 || m_blockSize - m_cursor < 4) {
        m_frameError = TFrameError::EndOfBlock;
        return false;
    }
    m_frameStart = m_cursor;
    qint32 headerLen = 0;
    qint32 payloadLen = 0;
    m_frameError = ClassifyFrame(m_block + m_frameStart, m_blockSize - m_frameStart, headerLen,
                                 payloadLen);
    if (m_frameError != TFrameError::None) {
        // A further call stays here instead of stepping by bogus lengths.
        m_headerLen = 0;
        m_payloadLen = 0;
        m_payloadStart = m_frameStart;
        return false;
    }
    m_headerLen = headerLen;
    m_payloadLen = payloadLen;
    m_argument = PeekInt32(m_block + m_frameStart + 12);
    m_command = PeekInt32(m_block + m_frameStart + 16);
    m_payloadStart = m_frameStart + headerLen;
    m_cursor = m_payloadStart;
    m_readEnd = m_payloadStart + payloadLen;
    return true;
}

qint32 TRxTxBuff::ReadInt32() {
    if (ReadLeft() < 4) {
        m_error = true;
        m_cursor += 4;
        return -1;
    }
    const qint32 value = PeekInt32(m_block + m_cursor);
    m_cursor += 4;
    return value;
}

float TRxTxBuff::ReadSingle() {
    const qint32 bits = ReadInt32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

quint8 TRxTxBuff::ReadByte() {
    if (ReadLeft() < 1) {
        m_error = true;
        m_cursor += 1;
        return 255;
    }
    return quint8(m_block[m_cursor++]);
}

bool TRxTxBuff::ReadBool() {
    return ReadByte() != 0;
}

QByteArray TRxTxBuff::ReadString() {
    const qint32 count = ReadInt32();
    if (count < 0)
        return {};
    if (count > ReadLeft()) {
        m_error = true;
        return {};
    }
    QByteArray text(m_block + m_cursor, count);
    m_cursor += count;
    return text;
}

void TRxTxBuff::ReadBytes(char* dest, int count) {
    if (count < 0) {
        m_error = true;
        return;
    }
    if (count > ReadLeft())
        m_error = true;
    else if (count > 0)
        std::memcpy(dest, m_block + m_cursor, size_t(count));
    m_cursor += count;
}

// ---------------------------------------------------------------- receive area

void TRxTxBuff::RxFreeSpace(int& count) {
    if (count < 0)
        count = 0;
    if (qint64(m_rxLen) + count > MaxRxHeld) {
        // More than any frame can use is waiting: start afresh.
        m_rxLen = 0;
        m_rx[0] = '\0';
    }
    count = int(std::min<qint64>(count, MaxRxHeld - m_rxLen));
    const qint64 needed = qint64(m_rxLen) + count + 1;
    if (needed > m_rx.size()) {
        const qint64 grown = std::min<qint64>(std::max<qint64>(needed, m_rx.size() * 2), MaxRxHeld + 1);
        m_rx.resize(grown);
    }
}

void TRxTxBuff::RxCommit(int count) {
    if (count <= 0)
        return;
    Q_ASSERT(qint64(m_rxLen) + count < m_rx.size());
    m_rxLen += count;
    m_rx[m_rxLen] = '\0';
}

int TRxTxBuff::RxAppend(const char* data, int count) {
    RxFreeSpace(count);
    if (count > 0)
        std::memcpy(RxWritePtr(), data, size_t(count));
    RxCommit(count);
    return count;
}

void TRxTxBuff::RxConsume(int& start, int count) {
    if (start < 0 || count < 0 || qint64(start) + count > m_rxLen)
        throw EQvError(QStringLiteral("ERA: Shortening Buf results in negative length!?: %1 - %2")
                           .arg(m_rxLen)
                           .arg(count));
    const int from = start + count;
    const int rest = m_rxLen - from;
    if (rest > 0)
        std::memmove(m_rx.data(), m_rx.constData() + from, size_t(rest));
    m_rxLen = rest;
    m_rx[m_rxLen] = '\0';
    start = -1;
}

void TRxTxBuff::RxClear() {
    m_rxLen = 0;
    m_rx[0] = '\0';
}

TRxTxBuff::TRxParseResult TRxTxBuff::TakeRxFrames(const std::function<void(TRxTxBuff&)>& handler) {
    // One pass takes the frames that follow each other without a gap. Bytes
    // that are no frame may come after them in the same arrival, and whole
    // frames after those: the next pass takes them now instead of leaving
    // them for the next arrival, which may be long in coming.
    TRxParseResult total;
    for (;;) {
        const TRxParseResult pass = TakeRxFramesOnce(handler);
        total.Frames += pass.Frames;
        total.Rejected += pass.Rejected;
        total.SkippedBytes += pass.SkippedBytes;
        if (pass.LastReject != TFrameError::None)
            total.LastReject = pass.LastReject;
        if (pass.Frames == 0 || m_rxLen == 0)
            return total;
    }
}

TRxTxBuff::TRxParseResult TRxTxBuff::TakeRxFramesOnce(
    const std::function<void(TRxTxBuff&)>& handler) {
    TRxParseResult result;
    const int len = m_rxLen;
    int firstComplete = -1;
    int keepFrom = len;  // first position that may still begin a frame
    int rejectedAll = 0, rejectedBeforeKeep = 0;
    TFrameError lastAll = TFrameError::None, lastBeforeKeep = TFrameError::None;
    for (int i = 0; i < len; ++i) {
        qint32 hl = 0, pl = 0;
        const TFrameError e = ClassifyFrame(m_rx.constData() + i, len - i, hl, pl);
        if (e == TFrameError::None) {
            firstComplete = i;
            break;
        }
        if (e == TFrameError::Incomplete && keepFrom == len)
            keepFrom = i;
        if (IsReject(e)) {
            ++rejectedAll;
            lastAll = e;
            if (keepFrom == len) {
                ++rejectedBeforeKeep;
                lastBeforeKeep = e;
            }
        }
    }

    if (firstComplete < 0) {
        // Nothing complete: drop what can never begin a frame, keep the rest.
        result.Rejected = rejectedBeforeKeep;
        result.LastReject = lastBeforeKeep;
        result.SkippedBytes = keepFrom;
        if (keepFrom > 0) {
            int start = keepFrom;
            RxConsume(start, 0);
        }
        return result;
    }

    result.Rejected = rejectedAll;
    result.LastReject = lastAll;
    result.SkippedBytes = firstComplete;
    StartRead(m_rx.constData() + firstComplete, len - firstComplete);
    qint64 taken = 0;
    auto consume = [&] {
        int start = firstComplete;
        RxConsume(start, int(taken));
    };
    try {
        while (NextFrame()) {
            taken += qint64(m_headerLen) + m_payloadLen;
            ++result.Frames;
            handler(*this);
        }
    } catch (...) {
        // The frames handed out so far are gone, even the one that failed.
        consume();
        throw;
    }
    consume();
    return result;
}
