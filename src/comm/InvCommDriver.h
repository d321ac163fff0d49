#pragma once

// The per-port engine between the inverters and the wire. One TInvCommDriver
// serves every inverter on one serial port, one more serves all USB drives;
// the scheduler fills its request batch (AddParamToBatch), starts the task
// (StartTask) and counts its wait and post delay down. The driver turns the
// batch into commands, hands them to its senders (the serial port's sender,
// TSerialPortSender, or the driver-service link), stores the values of a valid reply
// (ReceiveResult) and ends a failed exchange (CycleFinished).
//
// TDriverCollection owns the drivers: one per serial port with inverters on
// it and one for USB, each counted by the inverters bound to it.
//
// Main thread only.

#include "comm/CommInverter.h"
#include "comm/LedPanel.h"
#include "comm/ModbusRtu.h"
#include "comm/SerialProtocol.h"
#include "common/Clock.h"

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TComPort;
class TSettings;
class TTroubleReport;
class TKPLPMaster;
class TKPXMaster;
class TPrivInv;
class TInvCommDriver;
class TInvParam;
class TSerialPortSender;

enum Enum_CommDrvKind : quint8 {
    ecdkSerial = 3, // a serial port "COM n"
    ecdkUsb = 4,    // USB drives through the local driver service
};

// The state and result of one exchange.
enum Enum_CommCycleResult : quint8 {
    eccNeverStarted = 0,
    eccLookingForTask = 1,
    eccCancelAllComm = 2,
    eccStarted = 3,
    eccStartedRetry = 4,
    eccRegularTimerDecrease = 5,
    eccFollowUp = 6,
    eccFinishedOK = 7,
    eccFinishedWithUnrecoverableError = 8,
    eccFinishedWithRecoverableError = 9,
    eccFinishedWithIgnorableError = 10,
    eccFinishedWithTimeout = 11,
};

// The detail of a failed exchange.
enum Enum_CommErrInfo : quint8 {
    eCerUnknown = 0,
    eCerNone = 1,
    eCerUnspecified = 2,
    eCerTimeout = 3,
    eCerShowCustomMsg = 4,
    eCerVandrelNotWorking = 5,
    eCerDrvThreadUsbBlocekd = 6,
    eCerSerPortAlreadyUsed = 7,
    eCerSerportTakenByGui = 8,
    eCerKplpMasterError = 9,
    eCerLegacyKPXError = 10,
    eCerUsbAdrDetectionEndless = 11,
    eCerUSBInvNotConnectedAtAll = 12,
    eCerUSBSendAndRecvOkButModbusErrorCodeReturned = 13,
    eCerVexoSt = 14,
    eCerVexoErrorCode = 15,
    eCerVexoSize = 16,
};

// Enumeration names as traces show them; "?" outside the range.
QString CommCycleResultName(int value);
QString CommErrInfoName(int value);

// The serial commands the driver sends for a task. The serial operator-panel
// protocol implements them (frames, handshake, wait); tests record them.
class TSerialCommandSender {
public:
    virtual ~TSerialCommandSender() = default;
    // Writes the value bytes (already in the drive's byte order) to address.
    virtual void Cmd01WriteBin(TInvCommDriver& driver, int address, const QByteArray& value) = 0;
    virtual void Cmd05ReadBin(TInvCommDriver& driver, int address, int byteCount) = 0;
    virtual void Cmd09SendKey(TInvCommDriver& driver, quint16 key) = 0;
    virtual void Cmd23SendKey(TInvCommDriver& driver, quint16 key) = 0;
    virtual void Cmd0FStrEE(TInvCommDriver& driver) = 0;
    virtual void Cmd0AReadDisp(TInvCommDriver& driver) = 0;
    // The remote-operator display walk (read or write of a parameter through
    // the display): its first step, and its step on a reply. By default the
    // driver's remote-panel master walks.
    virtual void StartDisplayWalk(TInvCommDriver& driver, TInvParam* param, bool write);
    virtual void DisplayWalkReply(TInvCommDriver& driver, TInvParam* param,
                                  const QByteArray& data);
    // The LED operator panel: a key press (33h) and a reading (34h) for the
    // caller whose tag the driver holds (LedPanelTag).
    virtual void Cmd33SendKey(TInvCommDriver& driver, quint16 key);
    virtual void Cmd34ReadLCDTagged(TInvCommDriver& driver);
    // The scheduler's retries: the LED-panel read that wakes a sleeping
    // drive up, and the resend of the saved frames of the exchange. Both go
    // out through the driver's port unless a sender does it otherwise.
    virtual void Cmd34ReadLCD(TInvCommDriver& driver);
    virtual void ResendFrames(TInvCommDriver& driver, const QByteArray& header,
                              const QByteArray& dataFrame);
};

// The requests the driver hands to the driver-service link (or the
// distant-control client). The USB send path implements it; tests record.
class TUsbRequestSender {
public:
    virtual ~TUsbRequestSender() = default;
    virtual void UsbSend(TInvCommDriver& driver, const TModbusRequest& request) = 0;
};

// The distant-control client as the driver sees it: the request of an
// inverter on another station goes to it instead of a port or the driver
// service.
class TDistantForwarder {
public:
    virtual ~TDistantForwarder() = default;
    // Queues the request for the inverter's station (serial: the header
    // frame as request, the data frame as data part), or fails the exchange.
    virtual void ForwardRequest(TInvCommDriver& driver, const QByteArray& request,
                                TCommInverter* inverter, const QByteArray& dataPart,
                                qint32 modbusAdr, qint32 expectedLen, qint32 extraWait) = 0;
};

// What the drivers ask of the program around them: the session (through its
// communication services) answers; without an owner the defaults below
// hold: every inverter is polled, no serial logging, no developer mode, the
// ports are the program's own, no detection.
class TCommDriverOwner {
public:
    virtual ~TCommDriverOwner() = default;
    // Whether the inverter is still in the inverter collection.
    virtual bool InverterRegistered(const TCommInverter* /*inverter*/) const { return true; }
    // The settings' serial-logging switch.
    virtual bool SerialLogging() const { return false; }
    // The program's developer mode: time-outs name the port, serial check
    // faults are traced.
    virtual bool DeveloperMode() const { return false; }
    // While true the serial ports belong to another instance of the program.
    virtual bool SerialPortsYielded() const { return false; }
    // The add-inverter detection: whether a run is going on, and the cancel
    // of its probes' communication.
    virtual bool AutoDetectionRunning() const { return false; }
    virtual void CancelAutoDetection() {}
};

// What the drivers share: their owner (handed in at construction), the
// senders, the clock and stores. What the drivers tell goes out as signals.
struct TCommDriverEnv : QObject {
    Q_OBJECT
public:
    // `owner` answers the drivers' questions and must outlive the
    // environment (nullptr: the defaults of TCommDriverOwner); so must
    // `services`, through which the drivers reach the user (status line,
    // trace, deferred calls, progress).
    explicit TCommDriverEnv(TMainServices& services, TCommDriverOwner* owner = nullptr);
    TCommDriverOwner& Owner() const { return *m_owner; }
    TMainServices& Services() const { return m_services; }

    // Receives WM_MYMSG_COMMMANAGERCALLBACK after each handled serial step.
    QPointer<QObject> CallbackTarget;
    // The source of time of the drivers.
    TClock* Clock = &TClock::System();
    // The session's settings store: the serial port map, the USB time-out
    // and the simulated drive's dump folder (none: no port names, the default
    // time-out and dump folder).
    TSettings* Settings = nullptr;
    // The session's trouble report: a USB drive's refusal of a request is
    // kept there (none: only the status line shows it).
    TTroubleReport* TroubleReport = nullptr;
    // The senders new drivers use; serial drivers without one send through
    // the sender of their own port (TSerialPortSender).
    TSerialCommandSender* Serial = nullptr;
    TUsbRequestSender* Usb = nullptr;
    // The distant-control client (nullptr: none; requests of inverters on
    // another station then fail).
    TDistantForwarder* Distant = nullptr;
    // The auto-tuning assistant as whoever shows it tells the drivers:
    // whether its window is shown (set on show, cleared on close; the
    // LED-panel master then opens no progress layer of its own) and the
    // step it is at (named in the failure trace).
    bool AutotuningShown = false;
    int AutotuningStep = 0;

    // The developers' time-out simulation: valid replies still to be
    // dropped as if they had never come (0: none); each drop tells
    // SimulatedTimeoutTaken.
    int SimulatedTimeouts = 0;

    // The USB time-out of drivers without a settings store (tools that talk
    // to a drive on their own).
    static constexpr int DefaultUsbTimeOutMs = 3000;

    // Whether anyone follows SessionLogLine; without, the lines go to the
    // program's log line.
    bool SessionLogHeard() const {
        return isSignalConnected(QMetaMethod::fromSignal(&TCommDriverEnv::SessionLogLine));
    }

signals:
    // A line straight into the session log (nobody listening: the
    // program's log line).
    void SessionLogLine(const QString& line);
    // Every frame sent (received false) and every reply received for an
    // inverter; the main window flashes that inverter's Tx and Rx lamps.
    void Traffic(const TCommInverter* inverter, bool received);
    // A valid reply was dropped for the time-out simulation; `left` more
    // are still to be dropped.
    void SimulatedTimeoutTaken(int left);

private:
    TMainServices& m_services;
    TCommDriverOwner* m_owner;
};

class TInvCommDriver {
public:
    // A batch holds at most this many parameters.
    static constexpr int MaxBatch = 301;

    TInvCommDriver(Enum_CommDrvKind kind, int comNumber, std::shared_ptr<TCommDriverEnv> env);
    ~TInvCommDriver();
    TInvCommDriver(const TInvCommDriver&) = delete;
    TInvCommDriver& operator=(const TInvCommDriver&) = delete;

    // --- Identity
    Enum_CommDrvKind Kind() const { return m_kind; }
    int ComNumber() const { return m_comNumber; }
    // The settings store of the drivers' environment; null when none.
    TSettings* Settings() const { return m_env->Settings; }
    bool DeveloperMode() const { return m_env->Owner().DeveloperMode(); }
    // The services of the drivers' environment.
    TMainServices& Services() const { return m_env->Services(); }
    bool IsUsb() const { return m_kind == ecdkUsb; }
    int UseCount = 0;
    QString SimulationFile;
    // The serial port and its sender (serial drivers only); created with the
    // driver.
    TComPort* Port() const;
    TSerialPortSender* SerialPort() const { return m_serialPort.get(); }
    void ClosePort();

    TSerialCommandSender* Serial = nullptr;
    TUsbRequestSender* Usb = nullptr;

    // --- Current task
    TCommInverter* CurrentInverter() const { return m_inverter; }
    // The scheduler gives the driver the inverter it serves next.
    void SetCurrentInverter(TCommInverter* inverter);
    TAltCommClient* AltClient = nullptr;
    // Enum_AltCommClient of the current exchange; 2 for the inverter's own.
    int AltSlot() const { return AltClient ? AltClient->Slot() : 2; }
    // The client goes (its registration is released). When the exchange in
    // flight is the client's, it is left without an owner: its reply ends it
    // normally and its failure or time-out ends it quietly, as nobody is
    // there to take either; it never becomes the inverter's own request.
    void DetachClient(const TAltCommClient* client);
    // The exchange in flight lost its client (DetachClient).
    bool OrphanExchange() const { return m_orphanExchange; }
    // A turn begins: the driver serves `client` (nullptr for the inverter's
    // own requests) from now on.
    void BeginTurn(TAltCommClient* client) {
        AltClient = client;
        m_orphanExchange = false;
    }
    // Ends an orphaned exchange: the driver is free, nothing is reported.
    void DropOrphanExchange(const QString& why);
    quint64 TaskCounter() const { return m_taskCounter; }
    const QList<TInvParam*>& Batch() const { return m_batch; }
    void ClearBatch();
    quint16 LastReplyValue() const { return m_lastReplyValue; }
    // The remote-operator display text of the last display read.
    QString DisplayText;
    quint8 DisplayStatus = 0;
    bool NewDisplayReading = false;

    // --- Timing
    Enum_CommCycleResult CycleState() const { return m_cycleState; }
    qint32 WaitMs() const { return m_waitMs; }
    qint32 PostDelayMs() const { return m_postDelayMs; }
    qint32 ExtraWaitMs = 0;
    bool WaitTrace = false;
    // Records the state and the wait: state 6 adds ms to what is left, every
    // other state replaces it.
    void SetCycleState(Enum_CommCycleResult state, qint32 ms, const QString& name = {});
    void SetPostDelayMs(qint32 ms) { m_postDelayMs = ms; }
    void SetWrongModbAdrTolerate();
    void ExtendWait(qint32 ms);
    // The baud rate the serial wait is figured with.
    int BaudRate = 4800;
    // The wait for a serial frame of `length` bytes.
    qint32 SerialWaitMs(int length) const;
    // The wait for a USB request with the current extra wait.
    qint32 UsbWaitMs() const;

    // Bytes sent to and received from the drive (serial line or driver
    // service), for the read benchmark.
    quint64 TxBytes = 0;
    quint64 RxBytes = 0;
    // Counts the bytes of a frame sent or received for the current inverter
    // and tells the environment's traffic hook.
    void CountTraffic(bool received, qsizetype bytes);

    // --- Retry support (the scheduler's)
    int RetryCount = 0;
    // Time-outs in a row of alternative clients' requests, which are not
    // resent (RetryCount starts again with every exchange); a valid reply
    // ends the row.
    int TimeoutCount = 0;
    QByteArray SavedHeader, SavedData;
    // The serial command of the saved frames: a wake-up read sent in between
    // must not stay the command their reply is taken for.
    quint8 SavedCommand = 0;
    // Keeps the frames of the current exchange for the resends.
    void SaveFrames();
    // Resends the saved frames (serial) or the USB request again.
    void ResendSaved();
    // The LED-panel read (serial command 34h) in place of a resend.
    void Cmd34ReadLCD();
    // The scheduler's position in the inverter collection.
    int RoundRobinIdx = -1;

    // --- Serial request state
    quint8 SerialCommand = 0; // the command of the current serial request
    // Non-zero while the LED-panel master drives the exchange (tag 1).
    int LedPanelTag = 0;
    // The handshake of the serial operator-panel protocol.
    TSerialProtocol Protocol;
    // Sends a frame of the current exchange through the serial port's sender
    // (the port opened when closed, or the simulated drive) and sets the
    // state with the frame's wait; nothing on a USB driver.
    void SerialSend(const QByteArray& frame, const QString& name, Enum_CommCycleResult state);
    // The simulated drive made from SimulationFile on the first send; nullptr
    // before, and on a USB driver.
    TPrivInv* PrivInv() const;

    // --- USB request state
    TModbusRequest UsbRequest;
    quint16 ReplacementSlave = 0;
    TInvParam* RequestParam = nullptr;
    QString RequestIdent, RequestValue;
    int ExpectedException = 0;
    bool RefusalIsFatal = false;
    bool SuppressTimeoutReaction = false;
    int WrongAdrTolerance = 0;
    // The sequence-program transfer: its state (0 idle; 1 and 21xx reading,
    // 2200 and 22xx writing and storing), the program read so far and the
    // program being written, with their counters.
    int VexoState = 0;
    QByteArray ReadStream, WriteStream;
    int VexoSegmentsToRead = 0;
    int VexoSegmentsRead = 0;
    qsizetype VexoWritePos = 0;
    int VexoStoreCount = 0;
    bool VexoDone = false;
    // One step of the transfer: at its start (state 1 or 2200, no reply) or
    // on a reply of the drive. True when it sent the next command.
    bool VexoStep(const QByteArray& reply);

    // --- The operator panels
    // The last LED-panel reading (decoded from every 34h reply), the count
    // of readings and the blink evaluation fed by them.
    TLedPanelReading LedPanel;
    int LedPanelReadings = 0;
    TLedBlinkEvaluation Blink;
    TKPXMaster& KpxMaster() { return *m_kpx; }
    TKPLPMaster& KplpMaster() { return *m_kplp; }
    // A key of the remote operator panel (23h for class families 3 to 6 and
    // 24, else 09h) and a display read (0Ah). A key with the RUN bit is never
    // sent by a panel walk: false, and nothing goes out.
    bool PanelKey(quint16 key);
    void ReadPanelDisplay();
    // The LED panel: a key press and a reading for a caller (tag 1: the
    // LED-panel master; 0: other callers). The master's key with the RUN
    // bit is refused as above; other callers' keys go out as given.
    bool Cmd33SendKey(quint16 key, int callerTag);
    void Cmd34ReadLCD(int callerTag);
    // The remote-panel walk of a display read (action 3) or write (action 5):
    // started by the task, continued on every reply of the exchange.
    void StartDisplayWalk(TInvParam* param, bool write);
    void DisplayWalkReply(TInvParam* param);
    // A complete serial reply: an LED-panel reading is decoded; a reply of
    // the LED-panel master's exchange goes to the master, every other one is
    // completed (ReceiveResult).
    void ProcessSerialReply(const QByteArray& data);
    // The LED-panel master shows no progress while the auto-tuning
    // assistant's window is shown.
    bool PanelProgressHidden() const;
    quint32 TickNow() const;

    // --- Operations
    bool AddParamToBatch(TCommInverter* inverter, TInvParam* param);
    void StartTask(TCommInverter* inverter);
    void FinishPreviousTask(TCommInverter* inverter);
    void CycleFinished(Enum_CommCycleResult result, Enum_CommErrInfo detail, qint32 code = 0,
                       qint32 subCode = 0);
    void ReceiveResult(const QByteArray& data);
    void CancelAllDrvCommStates();
    void ClearShownCommErrMsgs();
    // A detection probe could not be served (its port did not open, the
    // driver service is not there): while a detection runs, the reason goes
    // to the status line and the log and the detection's probes are
    // cancelled, so that the other probes of the pass do not each run into
    // the same failure. Nothing for the project's own inverters.
    void CancelAutoDetection(const QString& reason);
    // The error kinds whose message was shown for this driver.
    QSet<int> ShownCommErrs;
    // The time and task counter that stamp a new request batch.
    std::pair<qint64, quint64> GetTaskStamp() const;
    void SetRequestParam(TInvParam* param, const QString& ident, const QString& value);
    // Posts WM_MYMSG_COMMMANAGERCALLBACK so the scheduler runs at once; the
    // serial receive handler calls it after every step it handled.
    void PostCommManagerCallback();

    // Distant control. On the requesting side: the serial reply that came
    // back for the current inverter (its Fwd.SerialReply) is handled as if
    // the port had delivered it. On the service instance: a forwarded
    // request is run on the local drive of the current (forwarding-buffer)
    // inverter; its reply lands in the inverter's Fwd slot.
    void ProcessRemoteSerialReply();
    void StartForwardedSerial(const QByteArray& header, const QByteArray& dataFrame);
    void StartForwardedUsb(quint8 slave, const QByteArray& request, qint32 expectedLen,
                           qint32 extraWait);

    // The reply to the current USB request, stored in the inverter's USB reply
    // slot by the driver-service link: judged and completed (or failed). The
    // scheduler then runs at once: through a posted callback, unless
    // `schedulerFollows` (the caller runs the scheduler's tick itself right
    // after, and a callback would only cost a further turn of the event loop).
    void UsbReceive(bool schedulerFollows = false);
    // A USB reply arrived but cannot be used (`what` names the fault: a byte
    // count beyond the frame, a stale sequence id, a wrong byte count...).
    // The service did answer, so nothing waits for a time-out and the
    // service is not blamed: the inverter's own request, and a client's read
    // (asking again changes nothing on the drive), is resent at once
    // (counted in InvalidReplyResends), up to MaxInvalidReplyResends in a
    // row. Then the inverter's own exchange fails with the reply's fault. A
    // client's read after that, its other requests (a key press or a write
    // is not sent twice) and one through distant control are not resent:
    // the exchange fails and the scheduler's time-out handling decides,
    // without blaming the service.
    void UsbReplyInvalid(const QString& what);
    static constexpr int MaxInvalidReplyResends = 5;
    // Requests resent because their reply was invalid (for the benchmark).
    quint64 InvalidReplyResends = 0;
    // The wait that runs ended an exchange whose reply arrived but was
    // invalid: its time-out is no sign of a silent service.
    bool WaitAfterInvalidReply = false;

    // Serial requests of an alternative client: a write of `size` value bytes
    // in the drive's byte order, and a read of `size` bytes.
    void Cmd01WriteBin(int address, qint32 value, int size);
    void Cmd05ReadBin(int address, int size);

    // USB requests (Modbus RTU through the driver service).
    void ModbRead(quint8 slave, int address, int byteCount);
    void ModbWrite(quint8 slave, int address, qint32 value, int byteSize);
    void ModbReadCoil(quint8 slave, int coilAddress);
    void ModbWriteCoil(quint8 slave, int coilAddress, qint32 value);

private:
    // The port's sender runs the serial exchanges on the driver's state.
    friend class TSerialPortSender;

    bool InverterRegistered() const;
    bool TakeOnlyIntoEmpty(TInvParam* param);
    bool BulkTest(TCommInverter* inverter, TInvParam* param) const;
    void StartWrite(TCommInverter* inverter, TInvParam* param);
    void StoreBlockRead(TCommInverter* inverter, const QByteArray& data);
    void CompleteOwnReply(TCommInverter* inverter, const QByteArray& data);
    void FinishWrite(TCommInverter* inverter, TInvParam* param);
    // A direct read of the current client asked for its reply's value.
    void CaptureClientValue(const QByteArray& data);
    qint32 ParamWriteDelay(const TInvParam* param) const;
    void LogWriteDelay(qint32 ms) const;
    void SendUsb(const TModbusRequest& request);
    // With serial logging on: the request's bytes and the reply length it
    // waits for, in the session log.
    void LogUsbTx(const TModbusRequest& request) const;
    // The current inverter is on another station: the request goes to the
    // distant-control client. True when it was handed over (or failed).
    bool ForwardIfDistant(const QByteArray& request, const QByteArray& dataPart,
                          qint32 modbusAdr, qint32 expectedLen, qint32 extraWait);
    // The current inverter is a forwarding buffer waiting for its drive:
    // the reply is kept for the requesting station.
    bool TakeForwardedReply(qint32 code, const QByteArray& reply);
    // Judges a reply to a sequence-program command and takes the next step.
    void VexoReply(const QByteArray& reply);
    bool SerialLogging() const;
    void SessionLogLine(const QString& text) const;
    // A line of the developer trace.
    void Trace(const QString& text) const { Services().DebugTrace(text); }

    Enum_CommDrvKind m_kind;
    int m_comNumber;
    std::shared_ptr<TCommDriverEnv> m_env;
    std::unique_ptr<TSerialPortSender> m_serialPort;
    // Watched by the calls the driver queues for itself.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    TCommInverter* m_inverter = nullptr;
    TCallGuard m_inverterGuard;
    quint64 m_taskCounter = 0;
    // Invalid replies in a row to the current request (UsbReplyInvalid).
    int m_invalidInRow = 0;
    int m_taskAction = 0;
    QList<TInvParam*> m_batch;
    bool m_secondAddrSent = false;
    bool m_orphanExchange = false;
    quint16 m_lastReplyValue = 0;
    std::unique_ptr<TKPXMaster> m_kpx;
    std::unique_ptr<TKPLPMaster> m_kplp;
    bool m_kpxWrite = false;   // the display walk writes (action 5)
    int m_kpxPhase = 0;        // 1 walking to the parameter, 2 changing its value
    qint32 m_kpxTarget = 0;
    Enum_CommCycleResult m_cycleState = eccNeverStarted;
    qint32 m_waitMs = 0;
    qint32 m_postDelayMs = 0;
};

class TDriverCollection {
public:
    // `env` is shared by every driver the collection makes; not null.
    explicit TDriverCollection(std::shared_ptr<TCommDriverEnv> env);
    ~TDriverCollection();
    TDriverCollection(const TDriverCollection&) = delete;
    TDriverCollection& operator=(const TDriverCollection&) = delete;

    // The driver of a serial port (kind 3, port number) or the USB driver
    // (kind 4), created on first use; its use count rises by one. nullptr
    // for any other kind.
    TInvCommDriver* AcquireDriver(int kind, int comNumber);
    // The inverter gives its driver up; drivers no inverter uses are freed.
    void ReleaseDriver(TInvCommDriver* driver, TCommInverter* inverter);
    void ClearShownCommErrMsgs();
    // Closes the ports of serial drivers that have nothing to do.
    void CloseIdlePorts();

    int Count() const { return int(m_drivers.size()); }
    TInvCommDriver* Driver(int index) const { return m_drivers.at(size_t(index)).get(); }
    TCommDriverEnv& Env() { return *m_env; }

private:
    std::shared_ptr<TCommDriverEnv> m_env;
    std::vector<std::unique_ptr<TInvCommDriver>> m_drivers;
};
