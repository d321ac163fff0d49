#pragma once

// What the communication driver needs of an inverter it serves, and of an
// alternative client that owns one exchange. The inverter implements
// TCommInverter; tests use small doubles. The driver never owns an inverter:
// it keeps the one it serves now and asks the driver collection whether that
// inverter is still registered before it touches it after a reply.

#include "drivemodel/InvClasses.h"
#include "common/MainServices.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

class TAltCommClient;
class TInvCommDriver;
class TInvParam;
class TParamCollection;

// The run state as the driver reads it.
enum Enum_CommRunState : quint8 {
    ecrsUnknown = 0,
    ecrsStopped = 1,
    ecrsRunning = 2,
};

// The distant-control state of an inverter. On an inverter of another
// station (the requesting side) it holds the forward request built by the
// driver until the client's next tick sends it, and the sequence number its
// reply must carry. On a forwarding buffer of the service instance it holds
// the request another station forwarded, its way through the local drive and
// the reply going back.
struct TForwardSlot {
    enum TState : int {
        Idle = 0,
        RequestReceived = 1,  // waits for the buffer's slot-9 tick
        SentToDrive = 10,     // the local drive's reply is awaited
        ReplyReady = 20,      // the client sends it back on its next tick
    };
    // --- Requesting side
    QByteArray Buff;   // a complete 170 frame, empty when none waits
    int SeqPos = -1;   // position of the sequence-number placeholder in Buff
    qint32 Seq = 0;    // the sequence number of the request in flight
    // The reply bytes of a forwarded serial request.
    QByteArray SerialReply;
    // --- Forwarding buffer
    int State = Idle;
    QString Requester;       // station that asked
    qint32 ReqSeq = 0;       // its sequence number
    qint32 ReqInvNo = 0;     // its inverter number
    int ModbusAdr = 0;       // USB: the slave address
    QByteArray Request;      // the request bytes (at most 1024)
    QByteArray DataPart;     // serial: the data frame
    qint32 ExpectedLen = 0;
    qint32 ExtraWait = 0;
    qint32 ReplyCode = 0;
    QByteArray Reply;
};

class TCommInverter {
public:
    virtual ~TCommInverter() = default;

    // --- Kept for the driver ----------------------------------------------
    // The parameters and the action of the inverter's previous task; the next
    // task start closes that task (TInvCommDriver::FinishPreviousTask).
    QList<TInvParam*> LastTaskParams;
    int LastTaskAction = 0;
    // Whether the previous task ended with a valid reply. Only then are its
    // writes stamped as done (never a run-state check, which writes nothing).
    bool LastTaskCompleted = false;
    // The pending action served now (Enum_CommAction, 0..10); the scheduler
    // sets it.
    int CommAction = 0;
    // Monotonic ms of the last reply to one of the inverter's own requests.
    qint64 LastReplyMs = 0;
    // The drive's sequence-program image.
    QByteArray ProgramImage;

    // --- Identity and state -----------------------------------------------
    virtual TParamCollection& CommParams() = 0;
    virtual Enum_InvClass CommClass() const = 0;
    int CommFamily() const { return InvClassRowOf(CommClass()).Family; }
    bool UsesModbusRegisters() const { return InvClassRowOf(CommClass()).ModbusUsb != 0; }
    // A detection probe or a forwarding buffer.
    virtual bool CommIsAuxiliary() const { return false; }
    // Reached through distant control.
    virtual bool ViaDistantControl() const { return false; }
    // A forwarding buffer of the distant-control service instance.
    virtual bool CommIsForwarder() const { return false; }
    // The station the drive is attached to (empty: this one).
    virtual QString CommRemoteNode() const { return {}; }
    // The value of the Com port parameter (serial forward requests).
    virtual int CommPortValue() const { return 0; }
    TForwardSlot Fwd;
    virtual Enum_CommRunState CommRunState() const { return ecrsUnknown; }
    virtual bool HasRunStatusParams() const { return false; }
    // Queues the read of the run-status parameters.
    virtual void QueueRunStatusRead() {}
    // The "ModbusAdr" value; 1 when absent or invalid.
    virtual int ModbusAddress() const { return 1; }
    virtual void SetModbusAddress(int /*address*/) {}
    // The guard that calls queued for this inverter hold.
    virtual TCallGuard CommCallGuard() const { return {}; }

    // --- Special parameters (nullptr where the definition has none) --------
    virtual TInvParam* DriveModbusAdrParam() const { return nullptr; } // the drive's own address
    virtual TInvParam* AppgParam() const { return nullptr; }           // "Inv_APPG"
    virtual TInvParam* VexoProxyParam() const { return nullptr; }      // MODBUS_VEXOPROXY
    virtual TInvParam* InvStatus1Param() const { return nullptr; }     // INV_STATUS1
    virtual TInvParam* DisplayTextParam() const { return nullptr; }
    virtual bool IsVersionIdParam(const TInvParam* /*param*/) const { return false; }
    // The key code a command parameter sends.
    virtual quint16 KeyCodeOf(const TInvParam* /*param*/) const { return 0; }

    // --- Parameter bookkeeping --------------------------------------------
    // Clears the verification time stamps of a parameter about to be written.
    virtual void ClearVerifyStamps(TInvParam* /*param*/) {}
    // A verification of the parameter is finished.
    virtual void VerificationFinished(TInvParam* /*param*/) {}
    // The parameter went out as a write: its write-pending mark and the list
    // of written parameters.
    virtual void NoteParamWritten(TInvParam* /*param*/) {}

    // --- Outcomes ----------------------------------------------------------
    // The driver's failure of an exchange (detail, code, sub-code): the
    // inverter clears its requests and shows the error. Runs from the
    // deferred-call queue.
    virtual void CommFailed(quint8 detail, qint32 code, qint32 subCode) = 0;
    // The driver has queued CommFailed (true), or dropped it because the
    // inverter left the driver meanwhile (false). While it waits, the reads
    // the failure released complete no batch: the failure fails them.
    virtual void CommFailureQueued(bool /*queued*/) {}
    // Writes that did not reach the drive (refused or failed while
    // communication goes on): every request batch waiting for one of them
    // fails.
    virtual void CommWritesFailed(const QList<TInvParam*>& params) = 0;
    // Slot 8: the direct write via the sequencer got its reply.
    virtual void DirectWriteViaSeqReplied() {}

    // === What the scheduler needs (TCommManager) ===========================
    // The scheduler's own bookkeeping of the inverter.
    struct TSchedState {
        // Per action (0..10): the parameter index where its next pass starts.
        std::array<int, 11> ResumeIdx{};
        // Consecutive turns that started nothing (0..10000).
        int IdleTurns = 0;
        // The error count when the inverter's current turn began.
        int ErrorSnapshot = 0;
        // The incompatible drive was already reported with a box.
        bool IncompatibleShown = false;
    };
    TSchedState Sched;

    // The driver the inverter is bound to (nullptr when none).
    virtual TInvCommDriver* CommDriver() const { return nullptr; }
    // Raised whenever a communication error is reported for the inverter.
    virtual int CommErrorCount() const { return 0; }
    // "USB adr n" / "Serial COMn", for the waiting status line.
    virtual QString CommConnectionText() const { return {}; }
    // Ends the status-bar progress of the inverter's request batches.
    virtual void EndBatchProgress() {}

    // Finished request batches are found and dispatched.
    virtual void CommCheckReceptsUpdated() {}

    // Alternative clients: advances the cursor; true while it points at a
    // registration (CurrentAltClient), false for the inverter's own turn.
    virtual bool NextAltCommData() { return false; }
    // Whether any alternative client is registered (they take turns on every
    // tick, so the scheduler keeps ticking while one is).
    virtual bool HasAltClients() const { return false; }
    virtual TAltCommClient* CurrentAltClient() const { return nullptr; }
    // The client's tick (the inverter's tick dispatch).
    virtual void AltCommDone(TAltCommClient* /*client*/) {}
    virtual bool IsDirectWriteViaSeqActive() const { return false; }

    // Identity: the parameter read again before any action once the drive
    // has been silent too long (nullptr: never), and the parameters that may
    // go without it.
    virtual TInvParam* IdentityParam() const { return nullptr; }
    virtual bool NeedsNoFreshIdentity(const TInvParam* /*param*/) const { return false; }
    // An auxiliary inverter was prepared (its preparation batch finished).
    virtual bool CommPrepared() const { return false; }
    virtual bool HasCommPrepareRecept() const { return false; }
    // Queues the identity read in a new preparation batch.
    virtual void QueueIdentityRead() {}
    // The connected drive's type fits the loaded class.
    virtual bool CommTypeMatches() const { return true; }
    // Asks for off-line operation.
    virtual void RequestOffLine() {}
    // The inverter goes off-line; its requests are cleared and the error is
    // shown (flow reason given).
    virtual void CommClearAllRequests(qint32 /*flowReason*/) {}
    // --- USB exchanges through the driver service
    // The sequence id of the request the inverter waits for.
    qint32 ExpectedUsbSeqId = 0;
    // The reply slot the driver-service link fills: the service's result
    // code and the reply bytes; Pending until the driver took it.
    qint32 UsbReplyStatus = 0;
    QByteArray UsbReply;
    bool UsbReplyPending = false;
    virtual qint32 CommInvNo() const { return 0; }
    virtual QString CommDisplayName() const { return {}; }
    // A user inverter or a forwarding buffer (not a detection probe).
    virtual bool IsUserOrForwarder() const { return true; }
    virtual void SetLastCommError(const QString& /*text*/) {}

    // A communication error (flow reason, or 0 for none) reported now.
    virtual void CommReportError(qint32 /*flowReason*/, quint8 /*detail*/) {}
};

// An alternative client that owns the current exchange of a driver.
class TAltCommClient {
public:
    virtual ~TAltCommClient() = default;
    // Enum_AltCommClient: 3..9.
    virtual int Slot() const = 0;
    virtual void AltCommReceived(const QByteArray& /*data*/) {}
    // Whether the standard failure reaction (the inverter's requests cleared)
    // may run; the client may turn `clear` false.
    virtual void AltCommFailed(bool& /*clear*/) {}

    // The client's last write got a Modbus exception reply, with this code
    // (set by the driver; the client clears them before its next request).
    bool ExceptionReceived = false;
    qint32 ExceptionCode = 0;
    // A direct read asked for the value of its reply (CaptureValue); the
    // driver keeps it here: over USB a 2-byte reply, on class 29 all reply
    // bytes, each most significant first; otherwise none (ValueValid false).
    bool CaptureValue = false;
    bool ValueValid = false;
    qint32 CapturedValue = 0;
    // Time-outs in a row of this client's own requests; a reply to one of
    // them ends the row, a reply to the inverter's own polling does not.
    int TimeoutsInRow = 0;
};
