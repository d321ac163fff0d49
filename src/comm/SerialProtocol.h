#pragma once

// The operator-panel protocol that drives of the older classes speak on a
// serial line. Every command is a 5-byte header frame (SOH, command, payload
// length, 00h, BCC) answered by ACK; then the data frame (STX, payload, BCC)
// answered by a length acknowledgement (ACK, x, reply length low, high, x);
// then the PC's ACK answered by the reply frame (STX, data, BCC). A BCC is the
// XOR of the bytes it covers.
//
// TSerialProtocol holds one driver's side of that handshake: the command
// senders build the frames, ReceiveBytes consumes what the port delivered and
// says what the driver has to do next. It does no I/O of its own: the
// communication driver sends the frames, queues the follow-ups, waits for
// the reply and handles it.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class TComPort;

namespace SerialCtrl {
inline constexpr quint8 SOH = 0x01;
inline constexpr quint8 STX = 0x02;
inline constexpr quint8 ACK = 0x06;
inline constexpr quint8 NAK = 0x15;
} // namespace SerialCtrl

// Key codes of the remote-operator and LED panels (sent most significant byte
// first). The LED-panel master leaves a menu with Express + UP + DOWN (B000h).
namespace SerialKey {
inline constexpr quint16 Stop = 0x0004;
inline constexpr quint16 Run = 0x0008;
inline constexpr quint16 Mon = 0x0100;
inline constexpr quint16 Fun = 0x0200;
inline constexpr quint16 Str = 0x0400;
inline constexpr quint16 Right = 0x0800;
inline constexpr quint16 Up = 0x1000;
inline constexpr quint16 Down = 0x2000;
inline constexpr quint16 Express = 0x8000;
} // namespace SerialKey

// Size of the header, data and follow-up frame buffers, and of the bytes kept
// while a reply is awaited.
inline constexpr int SerialFrameBufferSize = 1004;
inline constexpr int SerialRxBufferSize = 1004;
// Bytes taken from the port (or the simulated drive) in one receive event.
inline constexpr int SerialRxMaxPerEvent = 1000;
// Length acknowledgements announcing this many bytes or more are not answered.
inline constexpr int SerialMaxReplyLength = 240;

// The trace text of a key code: "Express ", "STOP ", "RUN ", "MON ", "FUN ",
// "STR ", "RIGHT ", "UP ", "DOWN " for each bit set, in this order.
QString KeyCodeNames(quint16 key);
// The session-log line of a key sent with command 09h while the
// remote-operator debug switch is on: "SendKey: " + 4 hex digits + two blanks
// + the key's name ("Key_Mon" ... "Key_Down", "?" for any other code).
QString SendKeyLogLine(quint16 key);

// The line settings of every serial port a driver creates: 4800 Bd 8E1, DTR
// and RTS raised, no flow control, received characters and DSR changes
// watched, 1200 ms open guard.
void SetSerialPortDefaults(TComPort& port);

// The serial-logging line of a frame sent: "[Tx]  ( 01 05 03 00 06 )".
QString SerialTxLogLine(const QByteArray& frame);

// What one receive event asks of the driver.
struct TSerialRxResult {
    // An acknowledgement was accepted or a reply taken: the driver posts its
    // completion message so that the scheduler runs at once.
    bool StepTaken = false;
    // Non-empty: to be queued as the follow-up frame of this exchange
    // (the data frame after the header's ACK, the PC's ACK after the length
    // acknowledgement). FollowUpName is its trace name ("ComSt1", "ComSt2").
    QByteArray FollowUp;
    const char* FollowUpName = "";
    // The reply is complete and its BCC matches: Reply holds its data bytes.
    bool ReplyComplete = false;
    QByteArray Reply;
    // A reply whose BCC did not match: the developer-mode message-log line.
    // The bytes are kept and the exchange ends by its wait.
    QString BccMismatchLine;
};

class TSerialProtocol {
public:
    // Handshake steps.
    enum : int {
        StepIdle = 0,        // nothing awaited (or the reply is complete)
        StepHeaderSent = 1,  // waiting for the header's ACK
        StepDataSent = 2,    // waiting for the length acknowledgement
        StepAckSent = 3,     // waiting for the reply frame
    };

    // ---- Command senders. Each clears the request state (command code and
    // LED-panel tag), records its command, builds the header and the data frame
    // and sets step 1; the driver then sends Header(). Addresses go low byte
    // first, key codes high byte first.

    // Writes n (1..4) value bytes at address, least significant first when
    // lsbFirst (class families 3, 4 and 24), else most significant first.
    // False, and nothing changed, for any other n.
    bool Cmd01WriteBin(quint16 address, quint32 value, int n, bool lsbFirst);
    // The same with the value bytes already in the drive's order (1..4 bytes).
    bool Cmd01WriteBin(quint16 address, const QByteArray& valueBytes);
    // Reads n bytes from address.
    void Cmd05ReadBin(quint16 address, quint8 n);
    void Cmd0CReadEE1();
    // Reads the 16-character remote-operator display and its status byte.
    void Cmd0AReadDisp();
    void Cmd24ReadBigDisp();
    void Cmd14SetLCD();
    void Cmd13ReadKey(quint16 key);
    // Stores the parameters into the drive's EEPROM.
    void Cmd0FStrEE();
    // Presses a key (09h for most classes, 23h for class families 3 to 6 and 24).
    void Cmd09SendKey(quint16 key);
    void Cmd23SendKey(quint16 key);
    // The LED operator panel: read its digits and LEDs, press one of its keys.
    // callerTag 1 when the LED-panel master drives the exchange, else 0.
    void Cmd34ReadLCD(int callerTag);
    void Cmd33SendKey(quint16 key, int callerTag);

    // The frames of the current command.
    const QByteArray& Header() const { return m_header; }
    const QByteArray& DataFrame() const { return m_dataFrame; }
    // The current command's code and trace text ("05_ReadBin"; empty for an
    // unknown code).
    quint8 Command() const { return m_command; }
    QString CommandName() const;
    int LedPanelTag() const { return m_ledPanelTag; }

    int Step() const { return m_step; }
    // The bytes received and not yet taken by a step.
    const QByteArray& ReceivedBytes() const { return m_received; }

    // Consumes the bytes of one receive event (the driver reads at most
    // SerialRxMaxPerEvent). Bytes that arrive while no step waits are
    // dropped; while a step waits at most SerialRxBufferSize bytes are kept
    // (the oldest go first). Whenever a step is taken the kept bytes are
    // discarded.
    TSerialRxResult ReceiveBytes(const QByteArray& bytes);
    // The serial-logging line of received bytes at the current step:
    // "[Rx] _1_: (06 )".
    QString RxLogLine(const QByteArray& bytes) const;

    // A resend after a time-out: the saved header and data frame become the
    // current frames (the command is the header's), the kept bytes are dropped
    // and the handshake starts again at step 1, so the drive's answer to the
    // resent header is taken whatever step the time-out came in. The driver
    // then sends Header().
    void RestartHandshake(const QByteArray& header, const QByteArray& dataFrame);
    // Ends whatever was awaited: step 0, kept bytes dropped.
    void Cancel();

private:
    void StartCommand(quint8 command, const QByteArray& payload);

    int m_step = StepIdle;
    quint8 m_command = 0;
    int m_ledPanelTag = 0;
    int m_replyLength = 0;
    QByteArray m_header;
    QByteArray m_dataFrame;
    QByteArray m_received;
};
