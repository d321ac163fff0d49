#pragma once

// The link to the local driver service, the separate process that owns the
// drives attached by USB. The service is reached over TCP (host and port are
// settings, normally localhost:44890) and speaks the service frame of
// TRxTxBuff. The link registers with the service after every connect, keeps
// the connection alive, watches that the service makes progress, carries the
// USB requests of the communication driver and hands the replies back to the
// right inverter, learns which Modbus addresses are connected, and hears when
// another client of the service starts or stops.
//
// The scheduler owns the link and calls Upkeep() from its tick. The link does
// not know the inverter and driver classes: it reaches them through
// TServiceLinkInverter and the questions of TServiceLinkOwner, and tells what
// it learns by its signals.
//
// Main thread only.

#include "comm/InvCommDriver.h"
#include "comm/RxTxBuff.h"
#include "comm/SockConn.h"
#include "common/Clock.h"
#include "common/MainServices.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// What the link needs of an inverter (and of the driver that serves it).
class TSettings;
class TTroubleReport;

class TServiceLinkInverter {
public:
    virtual ~TServiceLinkInverter() = default;

    // The inverter's running number, the InvId of its USB requests.
    virtual qint32 InvNo() const = 0;
    // The sequence id of the USB request the inverter waits for.
    virtual qint32 ExpectedUsbSeqId() const = 0;
    virtual QString DisplayName() const = 0;
    // The identifier of the parameter that holds the drive's Modbus address;
    // empty when the inverter has none.
    virtual QString ModbusAdrParamIdent() const = 0;
    // The inverter's class speaks Modbus registers (a USB drive).
    virtual bool UsesModbusRegisters() const = 0;
    // A user inverter or a forwarding inverter (not a detection probe).
    virtual bool IsUserOrForwarder() const = 0;
    virtual void SetLastCommError(const QString& text) = 0;
    // Stores the service's result code and the reply bytes in the inverter's
    // USB reply slot and marks the reply as arrived.
    virtual void StoreUsbReply(qint32 status, const QByteArray& reply) = 0;
    // What a queued call for the inverter watches.
    virtual TCallGuard LinkCallGuard() const { return {}; }

    // --- The inverter's driver
    // The driver waits for a reply (its waiting time is running).
    virtual bool DriverWaits() const = 0;
    // The inverter is the one its driver serves now.
    virtual bool IsDriversCurrent() const = 0;
    virtual qint32 DriverWaitMs() const = 0;
    virtual void ExtendDriverWait(qint32 ms) = 0;
    // Ends the driver's exchange as an unrecoverable failure with the detail.
    virtual void DriverCycleFailed(Enum_CommErrInfo detail) = 0;
    // A reply for the driver's exchange arrived but is unusable (malformed,
    // stale): the exchange fails now and is repeated by the scheduler's
    // rules. The text says what was wrong.
    virtual void DriverReplyRejected(const QString& text) {
        SetLastCommError(text);
        DriverCycleFailed(eCerShowCustomMsg);
    }
    // The driver's USB reply handler; the link queues it as a deferred call.
    virtual void DriverUsbReceive() = 0;
    // Sends the driver's current USB request again (after the link registered
    // anew with a restarted service, which lost what was sent before).
    virtual void DriverResendUsb() {}
    virtual void DriverClosePort() = 0;
};

// What the link asks of the program it serves. Every answer has the default
// of a program that does not care: no inverters, no serial logging, the
// developer's logging on, no USB drive, no script waiting, no progress window.
class TServiceLinkOwner {
public:
    virtual ~TServiceLinkOwner() = default;
    // The inverters of the inverter collection.
    virtual QList<TServiceLinkInverter*> LinkInverters() { return {}; }
    // The serial-logging switch of the settings.
    virtual bool SerialLogging() const { return false; }
    // The developer's logging switch: the connection's troubles go to the
    // status line only while it is on.
    virtual bool LoggingAllowed() const { return true; }
    // A USB drive of the maker is enumerated.
    virtual bool IsUSBInverterPresent() const { return false; }
    // A batch script waits for the address detection.
    virtual bool ScriptWaitsForDetection() const { return false; }
    // The nested progress window: opens a layer and answers its handle (0:
    // none was opened), moves it, closes it.
    virtual int BeginProgressLayer(const QString& /*title*/, int /*maximum*/) { return 0; }
    virtual void SetLayerProgress(int /*handle*/, int /*position*/, const QString& /*title*/) {}
    virtual void EndProgressLayer(int /*handle*/) {}
};

// The fields of a USB reply (command 2511), in the order they arrive.
struct TUsbReply {
    qint32 SeqId = 0;
    qint32 InvId = 0;
    qint32 ErrorCode = 0;
    qint32 ErrorArg = 0;
    QByteArray ErrorText;
    bool TxExecuted = false;
    qint32 Unused = 0;
    bool RxExecuted = false;
    qint32 Status = 0;
    QByteArray Bytes;
};

class TDriverServiceLink : public QObject, private TSockConnOwner {
    Q_OBJECT
public:
    // Message codes.
    static constexpr qint32 CmdHello = 2500;
    static constexpr qint32 CmdHelloAnswer = 2501;
    static constexpr qint32 CmdPrivMode = 2530;
    static constexpr qint32 CmdKeepAlive = 2400;
    static constexpr qint32 CmdServiceStatus = 2401;
    static constexpr qint32 CmdDCtrlChanged = 2502;
    static constexpr qint32 CmdOtherClient = 2504;
    static constexpr qint32 CmdUsbRequest = 2510;
    static constexpr qint32 CmdUsbReply = 2511;
    static constexpr qint32 CmdDetectModbAdrs = 2512;
    static constexpr qint32 CmdDetectedModbAdrs = 2513;
    static constexpr qint32 CmdClearExpiredHandles = 2514;
    static constexpr qint32 CmdDetectProgress = 2518;

    // LinkState values.
    static constexpr quint32 lsNotRegistered = 0;
    static constexpr quint32 lsHelloSent = 10;
    static constexpr quint32 lsRegistered = 99;

    static constexpr quint32 KeepAliveIntervalMs = 5000;
    static constexpr quint32 FreezeLimitMs = 15000;
    // Error code of a USB reply: the service did not reach the Modbus address.
    static constexpr qint32 ErrModbusAdrNotReached = 40001;

    static constexpr quint16 DefaultPort = 44890;
    // The service's address from the settings ("DriverServiceHost",
    // "DriverServicePort"), localhost:44890 when not set or without a store.
    static QString HostSetting(const TSettings* settings);
    static quint16 PortSetting(const TSettings* settings);

    // `owner` answers the link's questions while the link lives; `services`
    // show its troubles, traces and queue its deferred calls and must outlive
    // it as well.
    TDriverServiceLink(TMainServices& services, TServiceLinkOwner& owner,
                       TClock& clock = TClock::System(), const QString& host = HostSetting(nullptr),
                       quint16 port = PortSetting(nullptr));
    ~TDriverServiceLink() override;
    TDriverServiceLink(const TDriverServiceLink&) = delete;
    TDriverServiceLink& operator=(const TDriverServiceLink&) = delete;

    // One round of upkeep; the scheduler calls it from every tick.
    void Upkeep();
    // Milliseconds until Upkeep has something to do by the clock (the
    // socket's next attempt or watchdog, the next keep-alive), or -1 when
    // only an event (a connection made or lost, a frame, a request flag)
    // can give it work. The scheduler's timer waits for that time only.
    qint64 NextDueMs() const;

    // ---- Frames
    static void BuildHello(TRxTxBuff& buff, quint8 role, const QByteArray& roleName,
                           const QByteArray& privModeText);
    // Begins a 2510 frame and appends its body; the caller ends the frame.
    static void BuildUsbRequest(TRxTxBuff& buff, qint32 invId, qint32 seqId, quint16 slave,
                                quint16 responseTimeMs, quint16 expectedLen, quint16 requestLen,
                                quint16 auxWord, const QByteArray& request);
    // Reads a 2511 body; false when it is shorter than its fields say.
    static bool ReadUsbReply(TRxTxBuff& reader, TUsbReply& reply);

    // Sends one USB request of an inverter: raises the sequence counter, sends
    // the request under the new sequence id and starts the response watch.
    // Answers the sequence id, which the inverter then expects back.
    qint32 SendUsbRequest(qint32 invId, quint8 slave, qint32 responseTimeMs, qint32 expectedLen,
                          quint16 auxWord, const QByteArray& request);

    // Ends the exchanges of every waiting inverter of the given kind (USB
    // drives or serial drives) with the detail; text becomes their last error.
    void CommErrorToWaitingInverters(Enum_CommErrInfo detail, const QString& text, bool usb);

    bool Connected() const { return m_sock->State() == TSockConn::scConnected; }
    // The link is being made or registering and has not failed yet: since
    // the start (no attempt has failed) or again after it was registered.
    // A USB request meanwhile waits for the registration instead of failing
    // as if no service ran.
    bool Registering() const;
    TServiceLinkOwner& Owner() const { return m_owner; }
    TSockConn& DrvSock() { return *m_sock; }
    // How this program started, before the link first connects: the service
    // instance and a start with an overridden station name register in
    // role 1 ("LocalService"), any other in role 3; only the service
    // instance serves distant stations.
    void SetStartMode(bool serviceInstance, bool stationNameOverridden);

    // ---- Link state
    quint8 Role = 3;
    // The drive dump the service's drivers answer from, sent when the link
    // registers; its owner sets it (empty: real drives).
    QByteArray PrivModeText;
    bool IsServiceInstance = false;
    quint32 LinkState = lsNotRegistered;
    // Registered at least once: after a lost connection the link is connecting
    // again, and USB requests wait for it instead of failing.
    bool WasRegistered = false;
    // A USB request waits for the first registration (made before the link
    // was up); the registration sends it.
    bool RequestsHeld = false;
    qint32 ServiceInfo = -1;
    quint32 LastKeepAliveTick = 0;
    bool ReqDCtrlChanged = false;
    bool ReqModbAdrDetect = false;
    bool ReqClearExpiredHandles = false;
    qint32 SeqCounter = 0;
    qint32 LastLoopCnt = 0;
    quint32 LastLoopChangeTick = 0;
    bool LoopWatchActive = false;
    bool ServiceFrozen = false;
    QString FreezeText;
    bool SerialPortsYielded = false;

    // ---- Address detection and warnings, as the main window shows them
    bool CommManagerBusy = false;
    QList<int> DetectedModbAdrs;
    QString DetectedModbAdrText;
    int FreezeWarnCount = 0;
    int DetectWarnCount = 0;
    int ModbAdrProgress = 0;

    // The session's trouble report: a frozen USB thread of the service is
    // kept there (nullptr: only the status line and the trace show it).
    TTroubleReport* TroubleReport = nullptr;

    // Takes the complete frames out of the receive area and handles each: the
    // socket's on-data callback (also fed directly, without a socket).
    void OnData(TRxTxBuff& rx);

signals:
    // For the add-inverter dialog: the detail text of the USB detection
    // ("..." while the service detects, the address list when it is done,
    // empty when no drive is left).
    void UsbDetectInfoChanged(const QString& text);
    // The service delivered its address list.
    void ModbadrDetectionDone();
    // While a batch script waits for the detection: the progress label.
    void DetectProgressLabelChanged(const QString& text);
    // The detection a batch script waited for is done: continue the script.
    void ContinueWaitingScript();
    // The distant-control settings changed: reload them and reconnect.
    void DCtrlSettingsChanged();

private:
    // The connection's questions, answered from the environment.
    bool SerialLogging() const override;
    bool LoggingAllowed() const override;
    void Dispatch(TRxTxBuff& r);
    void OnHelloAnswer(TRxTxBuff& r);
    void Disconnected();
    void OnServiceStatus(TRxTxBuff& r);
    void OnUsbReply(TRxTxBuff& r);
    void OnDetectedAdrs(TRxTxBuff& r);
    void OnDetectProgress(TRxTxBuff& r);
    void OnOtherClient(TRxTxBuff& r);
    QString WrongAddressText(const TServiceLinkInverter& inv, const TUsbReply& reply);
    // Ends the waiting exchange of the inverter (nullptr: none) on an unusable reply.
    void RejectUsbReply(TServiceLinkInverter* inv, const QString& text);
    TServiceLinkInverter* FindInverter(qint32 invNo) const;
    QList<TServiceLinkInverter*> Inverters() const;
    void SendTx();
    void Trace(const QString& text);
    void Status(const QString& text, qint32 boxKind = 0);

    TMainServices& m_services;
    TServiceLinkOwner& m_owner;
    TClock& m_clock;
    std::unique_ptr<TSockConn> m_sock;
    // The sequence id of the last reply taken, by inverter number: the same
    // reply again (the service sent it twice) finds the inverter still
    // expecting it until its next request, and is dropped.
    QHash<qint32, qint32> m_takenSeq;
};
