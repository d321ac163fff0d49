/*
 * Builds the frames of the operator-panel commands and steps through their handshake as bytes
 * arrive. Each command sender passes a payload to StartCommand, which resets the request state,
 * stores both frames and sets step 1; the driver sends the header and feeds what comes back to
 * ReceiveBytes. That method advances m_step and returns the next frame to send or the finished
 * reply. A new command overwrites the frames and step of one under way, so an object can run one
 * exchange at a time.
 */
#include "comm/SerialProtocol.h"

#include "comm/ComPort.h"
#include "common/Common.h"
#include "common/CommonUtils.h"

#include <array>

namespace {

struct TSerialCommandRow {
    quint8 Code;
    const char* Name;
};

// Every command the program sends, with its trace text.
constexpr std::array<TSerialCommandRow, 12> SerialCommands{{
    {0x01, "01_WriteBin"},
    {0x05, "05_ReadBin"},
    {0x0C, "0C_ReadEE1"},
    {0x0A, "0A_ReadDisp"},
    {0x24, "24_ReadBigDisp"},
    {0x14, "14_SetLCD"},
    {0x13, "13_ReadKey"},
    {0x0F, "0F_StrEE"},
    {0x09, "09_SendKey"},
    {0x23, "23_SendKey"},
    {0x34, "34_ReadLCD"},
    {0x33, "33_SendKey"},
}};

// Serves two tables that are searched differently: KeyCodeNames tests Key as a bit mask,
// SendKeyLogLine compares it as a whole.
struct TKeyNameRow {
    quint16 Key;
    const char* TraceName;
};

// Trace names in the order they are listed.
constexpr std::array<TKeyNameRow, 9> KeyTraceNames{{
    {SerialKey::Express, "Express "},
    {SerialKey::Stop, "STOP "},
    {SerialKey::Run, "RUN "},
    {SerialKey::Mon, "MON "},
    {SerialKey::Fun, "FUN "},
    {SerialKey::Str, "STR "},
    {SerialKey::Right, "RIGHT "},
    {SerialKey::Up, "UP "},
    {SerialKey::Down, "DOWN "},
}};

// Names of the remote-operator keys in the key-press log line.
constexpr std::array<TKeyNameRow, 6> SendKeyNames{{
    {SerialKey::Mon, "Key_Mon"},
    {SerialKey::Fun, "Key_Fun"},
    {SerialKey::Str, "Key_Str"},
    {SerialKey::Right, "Key_Right"},
    {SerialKey::Up, "Key_Up"},
    {SerialKey::Down, "Key_Down"},
}};

// The STX in front of the payload is not covered; an empty payload gives 0.
quint8 PayloadBcc(const QByteArray& payload) {
    quint8 bcc = 0;
    for (const char c : payload)
        bcc ^= quint8(c);
    return bcc;
}

// The same layout as AddressPayload(2, 0) followed by two data bytes, but with the key's high byte
// first: Up (1000h) gives 02 00 00 10 00.
QByteArray KeyPayload(quint16 key) {
    QByteArray payload;
    payload.append(char(0x02)).append(char(0x00)).append(char(0x00));
    payload.append(char(HiByteOf(key))).append(char(LoByteOf(key)));
    return payload;
}

QByteArray AddressPayload(quint8 count, quint16 address) {
    QByteArray payload;
    payload.append(char(count)).append(char(LoByteOf(address))).append(char(HiByteOf(address)));
    return payload;
}

QString HexBytes(const QString& prefix, const QByteArray& bytes) {
    return BytesToHex(prefix, reinterpret_cast<const quint8*>(bytes.constData()),
                      int(bytes.size()), true);
}

bool IsFrameStart(quint8 byte) {
    return byte == SerialCtrl::SOH || byte == SerialCtrl::ACK || byte == SerialCtrl::NAK ||
           byte == SerialCtrl::STX;
}

} // namespace

QString KeyCodeNames(quint16 key) {
    QString names;
    // Several bits give several names: B000h becomes "Express UP DOWN ".
    for (const TKeyNameRow& row : KeyTraceNames) {
        if (key & row.Key)
            names += QLatin1String(row.TraceName);
    }
    return names;
}

QString SendKeyLogLine(quint16 key) {
    QString name = QStringLiteral("?");
    // The whole code must match, so a combination such as 3000h (Up and Down) stays "?".
    for (const TKeyNameRow& row : SendKeyNames) {
        if (key == row.Key)
            name = QLatin1String(row.TraceName);
    }
    return QStringLiteral("SendKey: %1  %2")
        .arg(QString::number(key, 16).toUpper().rightJustified(4, QLatin1Char('0')), name);
}

void SetSerialPortDefaults(TComPort& port) {
    port.SetBaudRate(br4800);
    port.SetDataBits(dbEight);
    TComParity parity;
    parity.Bits = prEven;
    port.SetParity(parity);
    port.SetStopBits(sbOneStopBit);
    port.SetEvents(TComEvents(evRxChar) | evDSR);
    TComFlowControl flow;
    flow.ControlDTR = dtrEnable;
    flow.ControlRTS = rtsEnable;
    flow.OutCTSFlow = false;
    // Software flow control must stay off because the frames are binary: the count 11h of
    // Cmd0AReadDisp and the command code 13h are the XON and XOFF characters.
    flow.XonXoffIn = false;
    flow.XonXoffOut = false;
    flow.TxContinueOnXoff = true;
    port.SetFlowControl(flow);
    port.SetOpenGuardMs(1200);
}

QString SerialTxLogLine(const QByteArray& frame) {
    return HexBytes(QStringLiteral("[Tx]  ( "), frame) + QLatin1Char(')');
}

// ---- Command senders --------------------------------------------------------

void TSerialProtocol::StartCommand(quint8 command, const QByteArray& payload) {
    m_command = command;
    m_ledPanelTag = 0;
    m_replyLength = 0;
    m_received.clear();

    const quint8 length = quint8(payload.size());
    m_header.clear();
    m_header.append(char(SerialCtrl::SOH)).append(char(command)).append(char(length));
    // The BCC covers command, length and the 00h, which does not change the XOR. Cmd05ReadBin has
    // 3 payload bytes and 05h ^ 03h = 06h, so its header is 01 05 03 00 06.
    m_header.append(char(0x00)).append(char(command ^ length));

    m_dataFrame.clear();
    m_dataFrame.append(char(SerialCtrl::STX)).append(payload).append(char(PayloadBcc(payload)));
    m_step = StepHeaderSent;
}

bool TSerialProtocol::Cmd01WriteBin(quint16 address, quint32 value, int n, bool lsbFirst) {
    if (n < 1 || n > 4)
        return false;
    QByteArray bytes;
    for (int i = 0; i < n; ++i) {
        // For 1234h and n = 2 the shifts are 0 and 8 with lsbFirst, giving 34 12, and 8 and 0
        // without it, giving 12 34.
        const int shift = lsbFirst ? 8 * i : 8 * (n - 1 - i);
        bytes.append(char((value >> shift) & 0xFF));
    }
    return Cmd01WriteBin(address, bytes);
}

bool TSerialProtocol::Cmd01WriteBin(quint16 address, const QByteArray& valueBytes) {
    const int n = int(valueBytes.size());
    // Checked before StartCommand, so a refused write leaves the current command, frames and step
    // as they were.
    if (n < 1 || n > 4)
        return false;
    StartCommand(0x01, AddressPayload(quint8(n), address) + valueBytes);
    return true;
}

void TSerialProtocol::Cmd05ReadBin(quint16 address, quint8 n) {
    StartCommand(0x05, AddressPayload(n, address));
}

void TSerialProtocol::Cmd0CReadEE1() { StartCommand(0x0C, AddressPayload(0x80, 0)); }

void TSerialProtocol::Cmd0AReadDisp() { StartCommand(0x0A, AddressPayload(0x11, 0)); }

void TSerialProtocol::Cmd24ReadBigDisp() { StartCommand(0x24, AddressPayload(0x02, 0)); }

void TSerialProtocol::Cmd14SetLCD() { StartCommand(0x14, AddressPayload(0x03, 0)); }

void TSerialProtocol::Cmd13ReadKey(quint16 key) { StartCommand(0x13, KeyPayload(key)); }

// Even without a payload there is a data frame: STX and a zero BCC, 02 00.
void TSerialProtocol::Cmd0FStrEE() { StartCommand(0x0F, QByteArray()); }

void TSerialProtocol::Cmd09SendKey(quint16 key) { StartCommand(0x09, KeyPayload(key)); }

void TSerialProtocol::Cmd23SendKey(quint16 key) { StartCommand(0x23, KeyPayload(key)); }

void TSerialProtocol::Cmd34ReadLCD(int callerTag) {
    QByteArray payload = AddressPayload(0x07, 0);
    payload.append(char(0x00)).append(char(0x00));
    StartCommand(0x34, payload);
    // Set after StartCommand, which resets the tag to 0; the other order would lose it.
    m_ledPanelTag = callerTag;
}

void TSerialProtocol::Cmd33SendKey(quint16 key, int callerTag) {
    StartCommand(0x33, KeyPayload(key));
    m_ledPanelTag = callerTag;
}

QString TSerialProtocol::CommandName() const {
    for (const TSerialCommandRow& row : SerialCommands) {
        if (row.Code == m_command)
            return QLatin1String(row.Name);
    }
    return QString();
}

// ---- Receiving --------------------------------------------------------------

TSerialRxResult TSerialProtocol::ReceiveBytes(const QByteArray& bytes) {
    TSerialRxResult result;
    if (m_step < StepHeaderSent || m_step > StepAckSent) {
        // Nothing is awaited: noise, a foreign device or a late answer. The
        // bytes are dropped so they cannot pile up between exchanges.
        m_step = StepIdle;
        m_received.clear();
        return result;
    }

    // Kept and new bytes are judged together, as a frame may arrive in pieces. 1000 kept plus 1000
    // new make 2000, so the oldest 996 go.
    m_received.append(bytes);
    if (m_received.size() > SerialRxBufferSize)
        m_received.remove(0, m_received.size() - SerialRxBufferSize);

    const auto* data = reinterpret_cast<const quint8*>(m_received.constData());
    const int size = int(m_received.size());
    int start = 0;
    while (start < size && !IsFrameStart(data[start]))
        ++start;
    // Without a start byte, start returns to 0 to keep data[start] inside the buffer; first is
    // then a value no step accepts, and the bytes stay for the next event.
    if (start == size)
        start = 0;
    const int available = size - start;
    const quint8 first = size > 0 ? data[start] : 0;

    switch (m_step) {
    case StepHeaderSent:
        if (available >= 1 && first == SerialCtrl::ACK) {
            m_step = StepDataSent;
            result.FollowUp = m_dataFrame;
            result.FollowUpName = "ComSt1";
            result.StepTaken = true;
        }
        break;
    case StepDataSent:
        // All five bytes are awaited, although only the ACK and the length are looked at: a last
        // byte still to come would otherwise land in front of the reply frame. Length bytes 11 00
        // mean 17.
        if (available >= 5 && first == SerialCtrl::ACK) {
            const int length = data[start + 2] | (data[start + 3] << 8);
            if (length < SerialMaxReplyLength) {
                m_replyLength = length;
                m_step = StepAckSent;
                result.FollowUp = QByteArray(1, char(SerialCtrl::ACK));
                result.FollowUpName = "ComSt2";
                result.StepTaken = true;
            }
        }
        break;
    case StepAckSent:
        // The frame is STX, data and BCC, hence the 2: a length of 17 needs 19 bytes, with the
        // check byte at start + 18.
        if (available >= m_replyLength + 2 && first == SerialCtrl::STX) {
            // An empty reply has nothing to check: its check byte is taken
            // as its own BCC, so any check byte passes.
            const quint8 received = data[start + 1 + m_replyLength];
            const quint8 computed =
                m_replyLength == 0 ? received : XorBcc(data + start + 1, m_replyLength);
            if (computed == received) {
                m_step = StepIdle;
                result.ReplyComplete = true;
                result.Reply = m_received.mid(start + 1, m_replyLength);
                result.StepTaken = true;
            } else {
                result.BccMismatchLine =
                    QStringLiteral("Serial comm BCC missmatch; Expected: $%1; Received: $%2;")
                        .arg(QString::number(computed, 16).toUpper().rightJustified(2, QLatin1Char('0')),
                             QString::number(received, 16).toUpper().rightJustified(2, QLatin1Char('0')));
            }
        }
        break;
    }

    // Cleared last, because data points into m_received and the reply is copied from it. Bytes
    // beyond the accepted frame go as well.
    if (result.StepTaken)
        m_received.clear();
    return result;
}

QString TSerialProtocol::RxLogLine(const QByteArray& bytes) const {
    return HexBytes(QStringLiteral("[Rx] _%1_: (").arg(m_step), bytes) + QLatin1Char(')');
}

void TSerialProtocol::RestartHandshake(const QByteArray& header, const QByteArray& dataFrame) {
    m_header = header.left(SerialFrameBufferSize);
    m_dataFrame = dataFrame.left(SerialFrameBufferSize);
    // The code is the second header byte, after SOH; a header too short to have one leaves the
    // current command. The LED-panel tag is not touched.
    if (m_header.size() > 1)
        m_command = quint8(m_header.at(1));
    m_replyLength = 0;
    m_received.clear();
    m_step = StepHeaderSent;
}

// Frames, command and tag stay readable; with step 0, ReceiveBytes drops whatever arrives after
// this.
void TSerialProtocol::Cancel() {
    m_step = StepIdle;
    m_received.clear();
}
