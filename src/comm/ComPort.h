#pragma once

// The serial port the drive communication talks through: one terminal device,
// opened exclusively and non-blocking, with its line settings, a capped
// receive queue and its events delivered on the thread that owns the port.

#include "common/Clock.h"
#include "common/QvError.h"

#include <QByteArray>
#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;
class TSettings;

// Line rates. Each named rate is that many bits per second; brCustom uses the
// port's custom rate.
enum TBaudRate {
    brCustom, br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200,
    br38400, br56000, br57600, br115200, br128000, br256000
};
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum TDTRFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum TRTSFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
// A summary view over the flow-control flags (TComFlowControl::FlowControl).
enum TFlowControl { fcHardware, fcSoftware, fcNone, fcCustom };
// How events reach their handlers. Every method delivers on the thread that
// owns the port: the port watches its device from that thread's event loop.
enum TSyncMethod { smThreadSync, smWindowSync, smNone };

// The port events in their listed order, as a set.
enum TComEvent : unsigned {
    evRxChar = 1u << 0,
    evTxEmpty = 1u << 1,
    evRxFlag = 1u << 2,
    evRing = 1u << 3,
    evBreak = 1u << 4,
    evCTS = 1u << 5,
    evDSR = 1u << 6,
    evError = 1u << 7,
    evRLSD = 1u << 8,
    evRx80Full = 1u << 9,
};
Q_DECLARE_FLAGS(TComEvents, TComEvent)
Q_DECLARE_OPERATORS_FOR_FLAGS(TComEvents)

inline constexpr TComEvents kAllComEvents{evRxChar, evTxEmpty, evRxFlag, evRing, evBreak,
                                          evCTS,    evDSR,     evError,  evRLSD, evRx80Full};

// What OnError reports.
enum TComError : unsigned {
    ceRxOver = 1u << 0, // the receive queue was full: received bytes were dropped
    ceIO = 1u << 1,     // the device failed or hung up (unplugged adapter, closed peer)
};
Q_DECLARE_FLAGS(TComErrors, TComError)
Q_DECLARE_OPERATORS_FOR_FLAGS(TComErrors)

struct TComParity {
    TParityBits Bits = prNone;
    // With Check and Replace a byte that fails the parity check is read as
    // ReplaceChar; the terminal layer can only put 0 there. Check alone passes
    // such bytes on as received.
    bool Check = false;
    bool Replace = false;
    char ReplaceChar = 0;

    bool operator==(const TComParity&) const = default;
};

struct TComFlowControl {
    TDTRFlowControl ControlDTR = dtrDisable;
    TRTSFlowControl ControlRTS = rtsDisable;
    bool OutCTSFlow = false;
    bool OutDSRFlow = false;
    bool XonXoffIn = false;
    bool XonXoffOut = false;
    bool DSRSensitivity = false;
    bool TxContinueOnXoff = false;
    char XonChar = 17;
    char XoffChar = 19;

    // fcHardware: RTS handshake with CTS flow and no XON/XOFF; fcSoftware: XON/XOFF
    // both ways with neither RTS control nor CTS flow; fcCustom: any other set of
    // these flags; fcNone: none of them.
    TFlowControl FlowControl() const;
    // fcHardware, fcSoftware and fcNone clear RTS control, CTS flow and XON/XOFF,
    // then set what they name; fcCustom changes nothing.
    void SetFlowControl(TFlowControl value);

    bool operator==(const TComFlowControl&) const = default;
};

// Time-outs in ms. A write must be done within WriteTotalMultiplier x bytes +
// WriteTotalConstant (when both are 0, within the default budget of
// 100 ms a byte + 1000 ms), else it fails. Reads always return at once with
// what has arrived, which is what the default read values ask for.
struct TComTimeouts {
    qint32 ReadInterval = -1;
    qint32 ReadTotalMultiplier = 0;
    qint32 ReadTotalConstant = 0;
    qint32 WriteTotalMultiplier = 100;
    qint32 WriteTotalConstant = 1000;

    bool operator==(const TComTimeouts&) const = default;
};

// Queue sizes in bytes, always even (an odd size is stored one lower).
// InputSize caps the receive queue: bytes that arrive while it is full are
// dropped and reported as ceRxOver. OutputSize is kept for completeness; the
// terminal layer sizes its own output queue.
class TComBuffer {
public:
    int InputSize() const { return m_inputSize; }
    void SetInputSize(int size) { m_inputSize = EvenSize(size); }
    int OutputSize() const { return m_outputSize; }

    bool operator==(const TComBuffer&) const = default;

private:
    static int EvenSize(int size) { return size > 0 ? size & ~1 : 0; }
    int m_inputSize = 1024;
    int m_outputSize = 1024;
};

// The port's error: a code 1..23 and the system's error number (-1 when none
// applies). The message is the code's text, followed for a failed system call
// by " (win error code: N)".
class EComPort : public EQvError {
public:
    enum : int {
        OpenFailed = 1,
        WriteFailed = 2,
        ReadFailed = 3,
        InvalidAsync = 4,
        SetStateFailed = 7,
        SetTimeoutsFailed = 8,
        SetupFailed = 9,
        QueueStateFailed = 10,
        ModemStatusFailed = 11,
        SetWhileConnected = 14,
    };

    explicit EComPort(int errorCode, int systemError = -1);
    int ErrorCode() const noexcept { return m_errorCode; }
    int SystemError() const noexcept { return m_systemError; }

    // The text of a code; empty outside 1..23.
    static QString ErrorText(int errorCode);

private:
    int m_errorCode;
    int m_systemError;
};

// One write in progress and what it transferred. A write completes (or fails)
// within its time budget inside WriteStart, so waiting for it only fetches the
// result.
struct TComAsyncOp {
    enum TKind { okWrite, okRead };
    TKind Kind = okWrite;
    int Transferred = 0;
};

void InitAsync(std::unique_ptr<TComAsyncOp>& op);
void DoneAsync(std::unique_ptr<TComAsyncOp>& op);

class TComPort : public QObject {
    Q_OBJECT
public:
    // The clock times the open guard.
    explicit TComPort(QObject* owner = nullptr, TClock& clock = TClock::System());
    ~TComPort() override;

    // Opens the device named by Port, applies every setting and starts watching
    // for the events in Events. Does nothing when open already. Raises EComPort
    // (1 when the port has no device, or the device cannot be opened or is in
    // use, 7 when it refuses the line settings); the port then stays closed.
    void OpenPort();
    // Reports the modem lines as off, discards what is queued both ways and
    // closes the device. Does nothing when closed.
    void ClosePort();

    bool Connected() const { return m_fd >= 0; }
    void SetConnected(bool value);

    // A port name ("COM3", resolved through the serial port map of the store
    // given by SetPortMap) or a device path ("/dev/ttyUSB0"). Changing it
    // while open closes and reopens.
    QString Port() const { return m_port; }
    void SetPort(const QString& port);
    // The settings store whose serial port map resolves port names; without
    // one a port name has no device.
    void SetPortMap(const TSettings* store) { m_portMap = store; }

    // Setting a value while open applies it at once (EComPort 7 when refused).
    TBaudRate BaudRate() const { return m_baudRate; }
    void SetBaudRate(TBaudRate value);
    void SetCustomBaudRate(qint32 value);
    TDataBits DataBits() const { return m_dataBits; }
    void SetDataBits(TDataBits value);
    TStopBits StopBits() const { return m_stopBits; }
    void SetStopBits(TStopBits value);
    const TComParity& Parity() const { return m_parity; }
    void SetParity(const TComParity& value);
    const TComFlowControl& FlowControl() const { return m_flowControl; }
    void SetFlowControl(const TComFlowControl& value);
    const TComTimeouts& Timeouts() const { return m_timeouts; }
    void SetTimeouts(const TComTimeouts& value);
    const TComBuffer& Buffer() const { return m_buffer; }
    void SetBuffer(const TComBuffer& value);
    // Received zero bytes are dropped before they reach the receive queue.
    void SetDiscardNull(bool value) { m_discardNull = value; }
    // Its arrival raises OnRxFlag.
    void SetEventChar(char value) { m_eventChar = value; }
    // The events watched while open; empty: the device is not watched and no
    // event is raised. Of the line events only the modem lines (ring, CTS, DSR,
    // RLSD) are seen, by polling them; break and transmit-empty never occur.
    TComEvents Events() const { return m_events; }
    void SetEvents(TComEvents value);
    TSyncMethod SyncMethod() const { return m_syncMethod; }
    // EComPort 14 while open.
    void SetSyncMethod(TSyncMethod value);

    // The open guard: after an open of a port failed slowly (more than 500 ms),
    // opens of the same port name are refused at once until OpenGuardMs have
    // passed without an attempt. 0 = no guard.
    quint32 OpenGuardMs() const { return m_openGuardMs; }
    void SetOpenGuardMs(quint32 value) { m_openGuardMs = value; }
    // With it on, the line settings and modem lines the device had when it was
    // opened are put back when it is closed: a port opened only to see
    // whether it can be opened is left as it was found.
    void SetRestoreOnClose(bool value) { m_restoreOnClose = value; }

    // Receives a diagnostic line for every open attempt on the guarded port name.
    void SetDebugMemo(std::function<void(const QString&)> memo) { m_debugMemo = std::move(memo); }

    // Writes count bytes and answers how many were written (all of them). Fails
    // with EComPort 2 when the device refuses them or the write does not finish
    // within its time budget (see TComTimeouts), 4 without an operation record.
    int WriteStart(const char* bytes, int count, TComAsyncOp* op);
    // The bytes the operation transferred (EComPort 4 without a record).
    int WaitForCompletion(TComAsyncOp* op);
    // Takes up to count received bytes; answers at once with what has arrived.
    // EComPort 3 when the port is closed, or nothing is queued and the device
    // has failed.
    int ReadNow(char* buffer, int count);
    // The bytes received and not yet read (EComPort 10 when closed, or nothing
    // is queued and the device has failed).
    int BytesWaiting();

signals:
    void OnBeforeOpen();
    void OnAfterOpen();
    void OnBeforeClose();
    void OnAfterClose();
    // Bytes have arrived; count = the bytes waiting.
    void OnRxChar(int count);
    void OnRxFlag();
    void OnRx80Full();
    void OnRing();
    void OnCTSChange(bool on);
    void OnDSRChange(bool on);
    void OnRLSDChange(bool on);
    void OnError(TComErrors errors);

private:
    void OpenDevice();
    void CloseDevice();
    void ApplyAllSettings();
    void ApplyLineSettings();
    void ApplyTimeoutSettings();
    void ApplyBufferSizes();

    QString DevicePath() const;
    int ModemLines();
    void StartWatching();
    void StopWatching();
    // Moves what the device has received into the receive queue.
    void Drain();
    void DrainQuietly();
    void AnnounceLeftOver();
    void DeviceReadable();
    void PollModemLines();
    bool Gone(const QPointer<TComPort>& self) const { return !self || m_fd < 0; }

    TClock& m_clock;
    QString m_port = QStringLiteral("COM1");
    const TSettings* m_portMap = nullptr;
    TBaudRate m_baudRate = br9600;
    qint32 m_customBaudRate = 9600;
    TDataBits m_dataBits = dbEight;
    TStopBits m_stopBits = sbOneStopBit;
    TComParity m_parity;
    TComFlowControl m_flowControl;
    TComTimeouts m_timeouts;
    TComBuffer m_buffer;
    bool m_discardNull = false;
    char m_eventChar = 0;
    TComEvents m_events = kAllComEvents;
    TSyncMethod m_syncMethod = smThreadSync;

    quint32 m_openGuardMs = 0;
    QString m_failedOpenPort;
    quint32 m_failedOpenTick = 0;
    std::function<void(const QString&)> m_debugMemo;
    bool m_restoreOnClose = false;
    QByteArray m_savedTermios; // the device's line settings at open (RestoreOnClose)
    int m_savedModemLines = -1; // its modem lines at open; -1 when it has none

    int m_fd = -1;
    bool m_closing = false;
    bool m_isPseudoTerminal = false;
    bool m_hasModemLines = true;
    int m_lastModemLines = 0;
    int m_deviceError = 0;    // errno of a failed or hung-up device, 0 while sound
    QByteArray m_rxQueue;
    qint64 m_droppedBytes = 0; // dropped since the last report
    bool m_rxFlagSeen = false;
    // Bytes that a read took from the device after the last OnRxChar: they
    // are announced again, since the device will not report them readable.
    bool m_rxUnannounced = false;
    bool m_rxAnnounceQueued = false;
    QPointer<QSocketNotifier> m_notifier;
    QPointer<QTimer> m_modemPoll;
};
