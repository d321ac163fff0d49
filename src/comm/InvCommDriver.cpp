/*
 * Carries requests to the drives over a serial port or USB, and turns the replies into parameter
 * values. AddParamToBatch gathers parameters that fit one request, StartTask sends what the
 * inverter's action needs, and ReceiveResult or CycleFinished ends the exchange. The batch, the
 * cycle state and m_waitMs link these steps: a reply is read with the batch and command that were
 * current when the request went out, so neither may change in between. Replies and failures are
 * routed by client slot, where slot 2 is the driver's own task. TDriverCollection shares drivers
 * between inverters by a use count.
 */
#include "comm/InvCommDriver.h"

#include "comm/ComPort.h"
#include "comm/KPLPMaster.h"
#include "comm/KPXMaster.h"
#include "comm/PrivInv.h"
#include "comm/SerialPortSender.h"
#include "comm/SerialProtocol.h"
#include "common/MLConst.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ParamOwner.h"
#include "common/PrivateMessages.h"
#include "common/Settings.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>

#include "comm/DriverLogText.h"

namespace {

using namespace drvlog;

// The position is the numeric value that CommCycleResultName looks up, so 3 gives "eccStarted". A
// new enum value needs its name at the same position, or the traces show the names of other
// states.
constexpr std::array<const char*, 12> CycleResultNames = {
    "eccNeverStarted",
    "eccLookingForTask",
    "eccCancelAllComm",
    "eccStarted",
    "eccStartedRetry",
    "eccRegularTimerDecrease",
    "eccFollowUp",
    "eccFinishedOK",
    "eccFinishedWithUnrecoverableError",
    "eccFinishedWithRecoverableError",
    "eccFinishedWithIgnorableError",
    "eccFinishedWithTimeout",
};

// Indexed by value like the table above: 3 gives "eCerTimeout". If the size is raised without a
// new name, the last entry is a null pointer and the trace shows an empty text instead of "?".
constexpr std::array<const char*, 17> ErrInfoNames = {
    "eCerUnknown",
    "eCerNone",
    "eCerUnspecified",
    "eCerTimeout",
    "eCerShowCustomMsg",
    "eCerVandrelNotWorking",
    "eCerDrvThreadUsbBlocekd",
    "eCerSerPortAlreadyUsed",
    "eCerSerportTakenByGui",
    "eCerKplpMasterError",
    "eCerLegacyKPXError",
    "eCerUsbAdrDetectionEndless",
    "eCerUSBInvNotConnectedAtAll",
    "eCerUSBSendAndRecvOkButModbusErrorCodeReturned",
    "eCerVexoSt",
    "eCerVexoErrorCode",
    "eCerVexoSize",
};

// Actions whose parameters are stamped as done when their task is closed.
constexpr bool IsWriteTypeAction(int action) {
    // CycleFinished uses the same set to decide whether waiting batches are told of a failed
    // write. An action added here therefore gets both the stamp and the failure report.
    return action == ecaVerify || action == ecaWrite || action == ecaKPXWrite
           || action == ecaSendKey || action == ecaStoreEE || action == ecaWriteCoil;
}

// Families whose drives keep multi-byte values least significant byte first.
constexpr bool IsLsbFirstFamily(int family) {
    // SerialValueBytes for writes and StoreBlockRead for reads both ask here, so a value written
    // to a drive reads back in the same byte order.
    return family == 3 || family == 4 || family == 24;
}

// Takes away the bit of this one action; requests for other actions on the same parameter stay
// pending. The cast is needed because the complement is computed as an int.
void ClearPending(TInvParam* param, int action) {
    param->PendingActions &= quint16(~CommActionMask(action));
}


// The value bytes of a serial write in the drive's byte order.
QByteArray SerialValueBytes(qint32 value, int size, int family) {
    // The value 0x1234 with size 2 becomes 34 12 for family 3 and 12 34 for family 1. Bytes above
    // the size are dropped, so -2 in two bytes is FF FE. The size must not exceed 4, since a shift
    // by 32 bits or more is undefined; the callers check this.
    QByteArray bytes;
    const quint32 v = quint32(value);
    for (int i = 0; i < size; ++i) {
        const int shift = IsLsbFirstFamily(family) ? 8 * i : 8 * (size - 1 - i);
        bytes.append(char((v >> shift) & 0xFFu));
    }
    return bytes;
}

} // namespace

// Sent in the retry state. Cmd34ReadLCD of the driver has set SerialCommand to 0x34 before, and by
// that value CompleteOwnReply tells this reply from the one the task is waiting for.
void TSerialCommandSender::Cmd34ReadLCD(TInvCommDriver& d) {
    d.Protocol.Cmd34ReadLCD(0);
    d.SerialSend(d.Protocol.Header(), d.Protocol.CommandName(), eccStartedRetry);
}

void TSerialCommandSender::ResendFrames(TInvCommDriver& d, const QByteArray& header,
                                        const QByteArray& dataFrame) {
    // The protocol gets both frames back before the send, because SerialSend is handed the header
    // alone and the data frame belongs to a later step of the handshake.
    d.Protocol.RestartHandshake(header, dataFrame);
    d.SerialSend(header, QStringLiteral("StartedRetry"), eccStartedRetry);
}

QString CommCycleResultName(int value) {
    return value >= 0 && value < int(CycleResultNames.size())
               ? QString::fromLatin1(CycleResultNames[size_t(value)])
               : QStringLiteral("?");
}

QString CommErrInfoName(int value) {
    return value >= 0 && value < int(ErrInfoNames.size())
               ? QString::fromLatin1(ErrInfoNames[size_t(value)])
               : QStringLiteral("?");
}

// --- TCommDriverEnv ----------------------------------------------------------

namespace {
// The answers of an environment without an owner.
TCommDriverOwner& NoOwner() {
    // One shared default owner, created on first use, serves the environments built without an
    // owner. m_owner is thus never null and the driver can call Owner() without a test.
    static TCommDriverOwner none;
    return none;
}
} // namespace

TCommDriverEnv::TCommDriverEnv(TMainServices& services, TCommDriverOwner* owner)
    : m_services(services), m_owner(owner ? owner : &NoOwner()) {}

// --- TInvCommDriver ----------------------------------------------------------

TInvCommDriver::TInvCommDriver(Enum_CommDrvKind kind, int comNumber,
                               std::shared_ptr<TCommDriverEnv> env)
    : m_kind(kind), m_comNumber(kind == ecdkSerial ? comNumber : 0), m_env(std::move(env)),
      m_kpx(std::make_unique<TKPXMaster>(*this)), m_kplp(std::make_unique<TKPLPMaster>(*this)) {
    // Senders given by the environment take precedence. A serial driver falls back to its own port
    // sender when there is none, but it creates that sender in both cases, because Port(),
    // PrivInv() and ClosePort() work on it.
    Serial = m_env->Serial;
    Usb = m_env->Usb;
    if (m_kind == ecdkSerial) {
        m_serialPort = std::make_unique<TSerialPortSender>(*this, m_comNumber, *m_env->Clock);
        if (!Serial)
            Serial = m_serialPort.get();
    }
}

TInvCommDriver::~TInvCommDriver() {
    // The port closes before the rest of the driver goes.
    m_serialPort.reset();
}

// Null on a USB driver, which has no serial sender. CloseIdlePorts also takes null as "nothing to
// close".
TComPort* TInvCommDriver::Port() const { return m_serialPort ? m_serialPort->Port() : nullptr; }

TPrivInv* TInvCommDriver::PrivInv() const {
    return m_serialPort ? m_serialPort->PrivInv() : nullptr;
}

void TInvCommDriver::ClosePort() {
    if (m_serialPort)
        m_serialPort->ClosePort();
}

// --- The serial path ---------------------------------------------------------

void TInvCommDriver::SerialSend(const QByteArray& frame, const QString& name,
                                Enum_CommCycleResult state) {
    if (m_inverter && m_inverter->ViaDistantControl()) {
        // The station of the drive runs the whole handshake itself: it gets
        // the header and the data frame at once and returns the reply.
        CountTraffic(false, frame.size());
        // The state and the wait are set before the frames are forwarded, so that a reply handled
        // within that call would not be overwritten by the started state. SerialWaitMs adds 4000
        // ms for such a drive.
        SetCycleState(state, SerialWaitMs(int(frame.size())), name);
        ForwardIfDistant(frame, Protocol.DataFrame(), 0, 0, 0);
        return;
    }
    if (m_serialPort)
        m_serialPort->Send(frame, name, state);
}

void TInvCommDriver::CountTraffic(bool received, qsizetype bytes) {
    (received ? RxBytes : TxBytes) += quint64(bytes);
    // The byte counters run without an inverter too, but the signal names one and so needs it.
    if (m_inverter)
        emit m_env->Traffic(m_inverter, received);
}

// The command is saved with the frames because CompleteOwnReply interprets a reply by
// SerialCommand, which a wake-up read changes to 0x34 in the meantime.
void TInvCommDriver::SaveFrames() {
    SavedHeader = Protocol.Header();
    SavedData = Protocol.DataFrame();
    SavedCommand = SerialCommand;
}

void TInvCommDriver::ResendSaved() {
    if (IsUsb()) {
        // A USB request is simply asked again (under a new sequence id), so
        // that its wait runs and a silent drive's time-outs are counted. The
        // request of a drive on another station goes there again: the local
        // driver service has nothing to do with it.
        if (UsbRequest.Frame.isEmpty())
            return;
        if (m_inverter && m_inverter->ViaDistantControl()) {
            // This branch sets up the count and the wait itself, since the request does not pass
            // through the USB sender that would otherwise take it.
            CountTraffic(false, UsbRequest.Frame.size());
            SetCycleState(eccStarted, UsbWaitMs(), QString::fromLatin1(UsbRequest.Name));
            ForwardIfDistant(UsbRequest.Frame, {}, UsbRequest.Slave, UsbRequest.ExpectedLen,
                             UsbRequest.ExtraWait);
        } else if (Usb) {
            Usb->UsbSend(*this, UsbRequest);
        }
        return;
    }
    // An empty header means that no frames have been saved yet, so there is nothing to repeat.
    if (Serial && !SavedHeader.isEmpty()) {
        // The command must be back before the frames go out. If 0x34 were left here, the reply to
        // the repeated request would be taken for a wake-up reply and the task would be retried
        // again.
        SerialCommand = SavedCommand;
        Serial->ResendFrames(*this, SavedHeader, SavedData);
    }
}

void TInvCommDriver::Cmd34ReadLCD() {
    if (IsUsb() || !Serial)
        return;
    SerialCommand = 0x34;
    LedPanelTag = 0;
    Serial->Cmd34ReadLCD(*this);
}

// The guard is taken together with the pointer, so that InverterRegistered can later tell whether
// the object still exists without touching it. Setting the pointer alone would leave the guard of
// the previous inverter in force.
void TInvCommDriver::SetCurrentInverter(TCommInverter* inverter) {
    m_inverter = inverter;
    m_inverterGuard = inverter ? inverter->CommCallGuard() : TCallGuard();
}

// Passes the current wait back in, so dropping the batch does not shorten a pause that is still
// running. The inverter's LastTaskParams is a separate list and survives, which FinishPreviousTask
// depends on.
void TInvCommDriver::ClearBatch() {
    m_batch.clear();
    SetCycleState(eccLookingForTask, m_waitMs, QStringLiteral("LookingForTask"));
}

// The guard is asked before the owner: a new inverter could have been created at the address of a
// deleted one, and a lookup by pointer alone would then find it registered.
bool TInvCommDriver::InverterRegistered() const {
    if (!m_inverter || !m_inverterGuard.Alive())
        return false;
    return m_env->Owner().InverterRegistered(m_inverter);
}

bool TInvCommDriver::SerialLogging() const {
    return m_env->Owner().SerialLogging();
}

// A line goes to one of the two signals, never to both, so a listener to the session log takes
// these lines out of the general log.
void TInvCommDriver::SessionLogLine(const QString& text) const {
    if (m_env->SessionLogHeard())
        emit m_env->SessionLogLine(text);
    else
        emit Services().logLine(text);
}

// --- Timing ------------------------------------------------------------------

void TInvCommDriver::SetCycleState(Enum_CommCycleResult state, qint32 ms, const QString& name) {
    // A follow-up adds to the wait and the other states replace it. With m_waitMs at 900, a
    // follow-up of 500 gives 1400, while a new start with 500 gives 500.
    m_cycleState = state;
    if (state == eccFollowUp)
        m_waitMs += ms;
    else
        m_waitMs = ms;
    if (WaitTrace)
        Trace(QStringLiteral("Wait ") + QString::number(m_waitMs) + QStringLiteral(" ms (")
              + name + QLatin1Char(')'));
    // Tests the ms passed in and not the resulting wait. It comes after the trace, so the step
    // that ends an exchange is still logged before tracing switches itself off.
    if (ms == 0)
        WaitTrace = false;
}

// ReceiveResult lowers the count by one with each reply for a registered inverter, so the
// tolerance ends after eight such replies. The 200 ms pause applies once, after the current
// exchange.
void TInvCommDriver::SetWrongModbAdrTolerate() {
    WrongAdrTolerance = 8;
    m_postDelayMs = 200;
}

// Lengthens a wait that is about to run out: with ms = 1000, a wait of 300 becomes 1300, while
// 1500 stays as it is. A wait of 0 also stays, because the exchange is over and must not come back
// to life.
void TInvCommDriver::ExtendWait(qint32 ms) {
    if (m_waitMs > 0 && m_waitMs < ms)
        m_waitMs += ms;
}

// 20 bytes at 9600 baud give 41 + 700 = 741 ms, or 4741 ms through another station. An unset baud
// rate counts as 4800, which gives 783 ms. The product is formed in 64 bits so that a long frame
// cannot overflow it.
qint32 TInvCommDriver::SerialWaitMs(int length) const {
    const int baud = BaudRate > 0 ? BaudRate : 4800;
    qint32 wait = qint32(qint64(length) * 20000 / baud) + 700;
    if (m_inverter && m_inverter->ViaDistantControl())
        wait += 4000;
    return wait;
}

qint32 TInvCommDriver::UsbWaitMs() const {
    // Read with every request, so a changed setting holds from the next one.
    const int setting = m_env->Settings ? m_env->Settings->Int(TOptionKey::USBTimeOut)
                                        : TCommDriverEnv::DefaultUsbTimeOutMs;
    // The extra wait of a parameter can lengthen the time but not shorten it. With a setting of
    // 1000, an extra wait of 3000 gives 2 * 3000 + 14000 = 20000 ms, and one of 500 gives 16000
    // ms.
    const qint32 w = ExtraWaitMs > 0 ? std::max(ExtraWaitMs, setting) : setting;
    return 2 * w + 14000;
}

// The second value is the counter that FinishPreviousTask writes into UpdatedStamp, so a caller
// can compare the two to see whether a parameter was written after this moment.
std::pair<qint64, quint64> TInvCommDriver::GetTaskStamp() const {
    return {m_env->Clock->MonotonicMs(), m_taskCounter};
}

// Keeps the name and value as text at the time of the request, next to the parameter itself.
// ReceiveResult takes the write delay for client requests from RequestParam, so it has to be set
// before the request is sent.
void TInvCommDriver::SetRequestParam(TInvParam* param, const QString& ident,
                                     const QString& value) {
    RequestParam = param;
    RequestIdent = ident;
    RequestValue = value;
}

// Posted rather than called, so the receiver runs from its own event loop and not inside the
// current exchange. Qt takes over the event and deletes it.
void TInvCommDriver::PostCommManagerCallback() {
    if (m_env->CallbackTarget)
        QCoreApplication::postEvent(m_env->CallbackTarget, new QEvent(WM_MYMSG_COMMMANAGERCALLBACK));
}

// Ends the multi-step sequences along with the wait, since one left in the middle would go on with
// its next step. The batch and the current inverter stay; ReleaseDriver clears the inverter
// itself.
void TInvCommDriver::CancelAllDrvCommStates() {
    m_kplp->Stop();
    m_kpxPhase = 0;
    VexoState = 0;
    SetCycleState(eccCancelAllComm, 0, QStringLiteral("CancelAllComm"));
}

// A user or forwarder inverter does not stop a running detection. The reason is shown first, while
// there is still a detection for it to refer to.
void TInvCommDriver::CancelAutoDetection(const QString& reason) {
    if (!m_inverter || m_inverter->IsUserOrForwarder() || !m_env->Owner().AutoDetectionRunning())
        return;
    Services().ShowStatusMsg(reason, 1);
    m_env->Owner().CancelAutoDetection();
}

void TInvCommDriver::ClearShownCommErrMsgs() {
    ShownCommErrs.clear();
    Trace(QStringLiteral("ClearShownCommErrMsgs"));
}

// --- The request batch ---------------------------------------------------------

bool TInvCommDriver::TakeOnlyIntoEmpty(TInvParam* param) {
    // For requests that carry a single parameter. False means the batch is occupied and the
    // parameter is left for a later one.
    if (!m_batch.isEmpty())
        return false;
    m_batch.append(param);
    return true;
}

bool TInvCommDriver::BulkTest(TCommInverter* inverter, TInvParam* p) const {
    // The factor is the number of bytes per address step: 2 where addresses count registers, else
    // 1. The budget is the largest span, in bytes, that one block read may cover for this kind of
    // inverter.
    int factor = 1;
    int budget = 245;
    if (inverter->CommFamily() == 24 || inverter->CommIsAuxiliary()) {
        budget = 10;
    } else if (inverter->UsesModbusRegisters()) {
        factor = 2;
        budget = 28;
    }
    const int k = int(m_batch.size());
    // StartTask reads from the address of the first parameter to the end of the last, so addresses
    // may not go down within a batch. Equal addresses are allowed: such parameters share the same
    // bytes.
    if (k > 0 && p->Address < m_batch.last()->Address) {
        Trace(QStringLiteral("Param ") + p->Desc().Ident +
              QStringLiteral(" not bulkable anymore; last: ") + m_batch.last()->Desc().Ident);
        return false;
    }
    if (p->Address < 0 || k > 200)
        return false;
    // The first parameter is taken whatever its size, otherwise one larger than the budget could
    // never be read.
    if (k == 0)
        return true;
    const TInvParam* first = m_batch.first();
    // This limit counts address steps, while the span below counts bytes. The sums use 64 bits so
    // that addresses far apart cannot overflow.
    if (qint64(p->Address) + p->Desc().Size - first->Address > 220)
        return false;
    // With registers and a first address of 100, a two-byte parameter at 113 gives 2 * 13 + 2 = 28
    // and just fits the budget of 28; at 114 it would be 30 and has to wait for another batch.
    const qint64 span = qint64(factor) * (p->Address - first->Address) + p->Desc().Size;
    if (span > budget)
        return false;
    // Up to 50 bytes, holes between the parameters are accepted without counting them. The budgets
    // of 10 and 28 lie below this, so the gap test concerns the large budget alone.
    if (span <= 50)
        return true;
    // Adds up the bytes between neighbours that belong to no parameter, with the candidate as the
    // last neighbour. The same address counts as no gap; a negative gap means that two parameters
    // overlap in part, which ends the batch.
    qint64 gaps = 0;
    for (int i = 0; i < k; ++i) {
        const TInvParam* x = m_batch.at(i);
        const TInvParam* y = i + 1 < k ? m_batch.at(i + 1) : p;
        qint64 g = qint64(factor) * (y->Address - x->Address);
        if (g != 0)
            g -= x->Desc().Size;
        if (g < 0)
            return false;
        gaps += g;
    }
    // With two-byte parameters at 0 and 58 the span is 60 and the gap 56, or 93 percent: refused.
    // A four-byte parameter at 20 between them leaves 18 + 34 = 52, or 86 percent: accepted.
    return gaps * 100 / span <= 90;
}

bool TInvCommDriver::AddParamToBatch(TCommInverter* inverter, TInvParam* param) {
    // False leaves the batch and the parameter's pending actions as they were, so the caller can
    // offer the parameter again for the next batch.
    if (!inverter || !param || m_batch.size() >= MaxBatch)
        return false;
    const int action = inverter->CommAction;
    switch (action) {
    case ecaReadBlock:
        // A parameter without an address has no place in an address range, so it cannot join a
        // block. Version ids and reads without an address are likewise taken into an empty batch
        // alone.
        if (param->Address < 0 || inverter->IsVersionIdParam(param) ||
            param->Desc().ReadWithoutAddress)
            return TakeOnlyIntoEmpty(param);
        if (!BulkTest(inverter, param))
            return false;
        m_batch.append(param);
        return true;
    // A check sends no block request built from these parameters, so neither their addresses nor
    // the gaps between them matter; MaxBatch is the one limit.
    case ecaVerify:
        m_batch.append(param);
        return true;
    case 3:
    case ecaKPXWrite:
    case ecaSendKey:
        if (!TakeOnlyIntoEmpty(param))
            return false;
        // The request is withdrawn when it is taken, not when it succeeds, so a failed key or
        // display walk does not leave it pending. A register write, in contrast, keeps its bit
        // until FinishWrite or a failure clears it.
        ClearPending(param, action);
        return true;
    case ecaWrite:
    case ecaStoreEE:
    case ecaReadDisplay:
    case ecaWriteCoil:
    case ecaReadCoil:
        return TakeOnlyIntoEmpty(param);
    default:
        return false;
    }
}

// --- Starting a task -------------------------------------------------------------

void TInvCommDriver::FinishPreviousTask(TCommInverter* inverter) {
    if (!inverter)
        return;
    // Only writes that the drive took are stamped: the stamp is what waiting
    // batches take for "written", so a refused or failed write must not get it.
    if (!inverter->LastTaskParams.isEmpty() && IsWriteTypeAction(inverter->LastTaskAction)
        && inverter->LastTaskCompleted) {
        for (TInvParam* p : std::as_const(inverter->LastTaskParams)) {
            // StartTask calls this before it raises the counter, so the stamp is the number of the
            // last task begun on this driver.
            p->UpdatedStamp = m_taskCounter;
            Trace(QStringLiteral("Param WriteCommAction completedA: ") + p->Desc().Ident);
        }
    }
    // Emptied so that a second call cannot stamp the same parameters again with a later number.
    inverter->LastTaskParams.clear();
    inverter->LastTaskCompleted = false;
}

void TInvCommDriver::StartTask(TCommInverter* inverter) {
    if (!inverter || m_batch.isEmpty())
        return;
    if (inverter != m_inverter)
        SetCurrentInverter(inverter);
    // Must come before LastTaskParams is overwritten below, or the writes of the previous task
    // would never get their stamp.
    FinishPreviousTask(inverter);
    const int action = inverter->CommAction;
    inverter->LastTaskParams = m_batch;
    inverter->LastTaskAction = action;
    inverter->LastTaskCompleted = false;
    // Kept apart from the inverter's CommAction, which may already name another action when the
    // reply arrives. CompleteOwnReply and CycleFinished go by this copy.
    m_taskAction = action;

    ++m_taskCounter;
    // What the last task left behind is reset before the new request is built, because the reply
    // is judged by these fields. A leftover register write in UsbRequest together with an old
    // RequestParam, for example, could add a write delay to an unrelated reply.
    DisplayText.clear();
    UsbRequest = TModbusRequest();
    ReplacementSlave = 0;
    SetRequestParam(nullptr, {}, {});
    ExtraWaitMs = 0;
    SerialCommand = 0;
    LedPanelTag = 0;
    NewDisplayReading = false;

    const quint8 slave = quint8(inverter->ModbusAddress());
    const bool modbus = inverter->UsesModbusRegisters();
    const int family = inverter->CommFamily();
    TInvParam* p = m_batch.first();

    switch (action) {
    case ecaReadBlock: {
        if (p->Desc().ReadWithoutAddress) {
            Trace(QStringLiteral("Vexo read started"));
            // The state selects where VexoStep begins. The data is empty because no reply has come
            // in yet.
            VexoState = 1;
            VexoStep({});
            break;
        }
        const TInvParam* last = m_batch.last();
        if (modbus) {
            // Counts bytes from the first address to the end of the last parameter: registers 100
            // and 103 with size 2 give 2 * 3 + 2 = 8.
            int count = 2 * (last->Address - p->Address) + last->Desc().Size;
            // A last parameter of one byte makes the sum odd, for example 7. It is rounded up to
            // 8, since a register holds two bytes and StoreBlockRead expects both of them.
            count += count & 1;
            SetRequestParam(p, p->Desc().Ident, p->GetValueText());
            ModbRead(slave, p->Address, count);
        } else {
            // Addresses count bytes here: 16 to 20 with a last size of 2 gives 6. This must match
            // the factor used in StoreBlockRead.
            const int count = last->Address - p->Address + last->Desc().Size;
            SerialCommand = 0x05;
            if (Serial)
                Serial->Cmd05ReadBin(*this, p->Address, count);
        }
        break;
    }
    case ecaVerify:
        // Without a known run state the check cannot decide, so the status is read first. The
        // verify bits stay pending and the check comes round again. An inverter without status
        // parameters goes straight on, as its state would stay unknown for good.
        if (inverter->CommRunState() == ecrsUnknown && inverter->HasRunStatusParams()) {
            inverter->QueueRunStatusRead();
            break;
        }
        // The run state is known now: each parameter gets the write itself
        // (register or display write), or the inverter refuses it. The check
        // wrote nothing, so the task does not count as completed and its
        // parameters are not stamped as written: a batch waiting for them
        // completes with the task of their write.
        // A refusal fails waiting batches at once: walk a copy of the batch.
        for (TInvParam* q : QList<TInvParam*>(m_batch)) {
            inverter->ClearVerifyStamps(q);
            ClearPending(q, ecaVerify);
            inverter->VerificationFinished(q);
        }
        break;
    case 3:
        if (Serial)
            Serial->StartDisplayWalk(*this, p, false);
        break;
    case ecaWrite:
        StartWrite(inverter, p);
        break;
    case ecaKPXWrite:
        // Uses the same walk as action 3, with the last argument true for a write. Earlier verify
        // stamps are dropped because this write uses up the check they stood for.
        inverter->ClearVerifyStamps(p);
        if (Serial)
            Serial->StartDisplayWalk(*this, p, true);
        break;
    case ecaSendKey: {
        if (modbus) {
            // Not from inside the scheduler's tick: the box waits for the
            // deferred-call queue.
            Services().ShowStatusMsg(
                QStringLiteral("internal error: KPX command not supported on USB inverters! - ") +
                    p->Desc().Ident,
                0, 2);
            break;
        }
        // Code 0 means there is no key for this parameter; nothing is sent and no wait starts.
        const quint16 key = inverter->KeyCodeOf(p);
        if (key == 0 || !Serial)
            break;
        const bool cmd23 = (family >= 3 && family <= 6) || family == 24;
        SerialCommand = cmd23 ? 0x23 : 0x09;
        if (cmd23)
            Serial->Cmd23SendKey(*this, key);
        else
            Serial->Cmd09SendKey(*this, key);
        break;
    }
    case ecaStoreEE:
        if (family == 1 || family == 2) {
            // For these two families a store depends on the run state. If it is unknown, a status
            // read is queued and the store stays pending, so that it is tried again once the state
            // is there.
            if (inverter->CommRunState() == ecrsUnknown && inverter->HasRunStatusParams()) {
                inverter->QueueRunStatusRead();
                break;
            }
            if (inverter->CommRunState() == ecrsRunning) {
                Services().ShowStatusMsg(GetMLText(mlStoreFailDuringRun) + QStringLiteral(" (a)"),
                                         1, 2);
                // Drops all pending actions of the parameter, not just the store. Otherwise the
                // refused store would be picked up again and the message would repeat for as long
                // as the drive runs.
                p->PendingActions = 0;
                break;
            }
        }
        SerialCommand = 0x0F;
        if (Serial)
            Serial->Cmd0FStrEE(*this);
        break;
    case ecaReadDisplay:
        // Cleared at the start, so a display read that fails is not left pending.
        ClearPending(p, ecaReadDisplay);
        SerialCommand = 0x0A;
        if (Serial)
            Serial->Cmd0AReadDisp(*this);
        break;
    case ecaWriteCoil:
        inverter->ClearVerifyStamps(p);
        m_secondAddrSent = false;
        // A negative coil number means the parameter has no coil, and nothing is sent.
        if (p->Desc().ModbusCoil >= 0)
            ModbWriteCoil(slave, p->Desc().ModbusCoil, p->EEForWrite.Value);
        break;
    case ecaReadCoil:
        SetRequestParam(p, p->Desc().Ident, p->GetValueText());
        ModbReadCoil(slave, p->Desc().ModbusCoil);
        break;
    default:
        break;
    }
}

void TInvCommDriver::StartWrite(TCommInverter* inverter, TInvParam* p) {
    inverter->ClearVerifyStamps(p);
    // CompleteOwnReply uses this flag to send the second address once per write. Left over from an
    // earlier write, it would make this one skip its second half.
    m_secondAddrSent = false;
    const qint32 value = p->EEForWrite.Value;
    if (p->Desc().ReadWithoutAddress) {
        Trace(QStringLiteral("Vexo write started (bytes:")
              + QString::number(inverter->ProgramImage.size()) + QLatin1Char(')'));
        // The image is handed over before the sequence starts, as the steps take their data from
        // WriteStream. State 2200 begins a write, just as 1 begins a read in StartTask.
        WriteStream = inverter->ProgramImage;
        VexoState = 2200;
        VexoStep({});
    } else if (p->Address < 0) {
        Services().ShowStatusMsg(QStringLiteral("Write of parameter ") + p->Desc().Ident +
                                     QStringLiteral(" failed3, address not defined"),
                                 1);
        // Leaves before NoteParamWritten, since nothing was sent.
        return;
    } else if (inverter->UsesModbusRegisters()) {
        const quint8 slave = quint8(inverter->ModbusAddress());
        // Set when the write changes the drive's own Modbus address. The request still goes to the
        // old address; FinishWrite moves the inverter to the new one after the drive has
        // confirmed.
        if (p == inverter->DriveModbusAdrParam() && value != slave)
            ReplacementSlave = quint16(value);
        SetRequestParam(p, p->Desc().Ident, p->ValueAsText(value));
        // Has to precede the send, because UsbWaitMs includes this extra time when the wait is
        // worked out.
        ExtraWaitMs = p->Desc().WaitRxMs;
        ModbWrite(slave, p->Address, value, p->Desc().Size);
    } else {
        SerialCommand = 0x01;
        if (Serial && p->Desc().Size >= 1 && p->Desc().Size <= 4)
            Serial->Cmd01WriteBin(*this, p->Address,
                                  SerialValueBytes(value, p->Desc().Size, inverter->CommFamily()));
    }
    // This notes the request, not its success: the drive has not answered yet. Success is reported
    // in FinishWrite.
    inverter->NoteParamWritten(p);
}

void TInvCommDriver::Cmd01WriteBin(int address, qint32 value, int size) {
    // The inverter is required because its family decides the byte order. A size outside 1 to 4 is
    // dropped without a message.
    if (!Serial || !m_inverter || size < 1 || size > 4)
        return;
    SerialCommand = 0x01;
    LedPanelTag = 0;
    Serial->Cmd01WriteBin(*this, address, SerialValueBytes(value, size, m_inverter->CommFamily()));
}

void TInvCommDriver::Cmd05ReadBin(int address, int size) {
    if (!Serial)
        return;
    SerialCommand = 0x05;
    LedPanelTag = 0;
    Serial->Cmd05ReadBin(*this, address, size);
}

void TInvCommDriver::CaptureClientValue(const QByteArray& data) {
    if (!AltClient || !AltClient->CaptureValue || !m_inverter)
        return;
    // The capture works once per request. The old result is cleared before the reply is checked,
    // so an unsuitable reply leaves ValueValid false instead of an earlier value.
    AltClient->CaptureValue = false;
    AltClient->ValueValid = false;
    AltClient->CapturedValue = 0;
    // Register drives must answer with exactly two bytes, and class eicKT85D on the serial path
    // with one to four. Other replies are not captured.
    const bool allBytes = !m_inverter->UsesModbusRegisters() && m_inverter->CommClass() == eicKT85D;
    if (allBytes ? data.isEmpty() || data.size() > 4
                 : !m_inverter->UsesModbusRegisters() || data.size() != 2)
        return;
    // The first byte is the highest: 01 2C gives 300. There is no sign extension for short
    // replies, so FF FF gives 65535 and not -1.
    quint32 value = 0;
    for (char c : data)
        value = (value << 8) | quint8(c);
    AltClient->CapturedValue = qint32(value);
    AltClient->ValueValid = true;
}

// --- A client that goes ---------------------------------------------------------------

void TInvCommDriver::DetachClient(const TAltCommClient* client) {
    // A client that is not the current one has nothing running here, and the exchange of another
    // client must not be disturbed.
    if (!client || AltClient != client)
        return;
    AltClient = nullptr;
    // While a wait is running, the reply may still come in. The flag makes ReceiveResult and
    // CycleFinished discard the outcome, as the client it was meant for is gone.
    if (m_waitMs > 0) {
        m_orphanExchange = true;
        Trace(QStringLiteral("Client of slot %1 released during its exchange").arg(client->Slot()));
    }
}

void TInvCommDriver::DropOrphanExchange(const QString& why) {
    // The flag stays until the next turn begins, so that a late reply of the
    // same exchange finds nobody either.
    SetCycleState(eccFinishedOK, 0, QStringLiteral("OrphanDropped"));
    Trace(QStringLiteral("Exchange of a released client ended (") + why + QLatin1Char(')'));
}

// --- Completing a valid reply ------------------------------------------------------

qint32 TInvCommDriver::ParamWriteDelay(const TInvParam* param) const {
    return param ? param->Desc().WriteDelayMs : 0;
}

void TInvCommDriver::LogWriteDelay(qint32 ms) const {
    if (SerialLogging())
        SessionLogLine(QStringLiteral("Delay(ms):") + QString::number(ms));
}

void TInvCommDriver::ReceiveResult(const QByteArray& data) {
    if (m_env->SimulatedTimeouts > 0) {
        // Dropped: the exchange's wait runs out as a time-out.
        --m_env->SimulatedTimeouts;
        SessionLogLine(QStringLiteral("Simulating timeout"));
        emit m_env->SimulatedTimeoutTaken(m_env->SimulatedTimeouts);
        return;
    }
    if (m_orphanExchange) {
        DropOrphanExchange(QStringLiteral("reply"));
        return;
    }
    // Set before the reply is processed, because processing can start a further exchange, such as
    // the second address of a write, whose own state and wait would otherwise be overwritten.
    SetCycleState(eccFinishedOK, 0, QStringLiteral("FinishedOK"));
    TimeoutCount = 0;
    if (AltClient)
        AltClient->TimeoutsInRow = 0;
    // The exchange has ended and its time-outs are reset even when the inverter is gone; just the
    // data finds no taker.
    if (!InverterRegistered())
        return;
    TCommInverter* inverter = m_inverter;

    if (WrongAdrTolerance > 0) {
        Trace(QStringLiteral("Countdown iWrongModbAdrTolerate_Cnt from: ")
              + QString::number(WrongAdrTolerance));
        --WrongAdrTolerance;
    }
    if (SerialLogging() && !inverter->UsesModbusRegisters()) {
        QString chars;
        // Bytes below 16 appear as "~", so that a line feed in the data cannot break the log line.
        for (char c : data)
            chars += quint8(c) < 16 ? QLatin1Char('~') : QChar(QLatin1Char(c));
        SessionLogLine(QStringLiteral("Text") + Hex(SerialCommand, 2) + QStringLiteral(" : ")
                       + HexBytes(data) + QStringLiteral(" \"") + chars + QLatin1Char('"'));
    }
    // The first byte is the high one: 01 2C gives 300. Replies of another length leave the
    // previous value in place.
    if (data.size() == 2)
        m_lastReplyValue = quint16((quint8(data[0]) << 8) | quint8(data[1]));

    const int slot = AltSlot();
    // Gives the requests of clients their pause after a register write. Slot 2 is left out because
    // FinishWrite sets the pause for the driver's own tasks, by its own order of precedence.
    if (slot != 2 && UsbRequest.Function == TModbusRtu::FnWriteRegister && RequestParam &&
        RequestParam->Desc().WriteDelayMs > 0)
        m_postDelayMs = ParamWriteDelay(RequestParam);

    // Slot 2 is the driver's own task, 3 to 7 go to the client that asked, and 8 confirms a direct
    // write. A reply for another slot ends the exchange and is otherwise ignored.
    switch (slot) {
    case 2:
        CompleteOwnReply(inverter, data);
        break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        AltClient->AltCommReceived(data);
        break;
    case 8:
        inverter->DirectWriteViaSeqReplied();
        break;
    default:
        break;
    }
}

void TInvCommDriver::StoreBlockRead(TCommInverter* inverter, const QByteArray& data) {
    const bool modbus = inverter->UsesModbusRegisters();
    const bool lsbFirst = IsLsbFirstFamily(inverter->CommFamily());
    const int factor = modbus ? 2 : 1;
    const int first = m_batch.first()->Address;
    for (TInvParam* p : std::as_const(m_batch)) {
        // More than four bytes do not fit a 32-bit value. The parameter is marked as read with the
        // value 0, so that it does not remain pending.
        if (p->Desc().Size > 4) {
            p->SetEELastRead(0, true, false, ecaReadBlock);
            continue;
        }
        // The byte position in the reply: with registers and a first address of 100, the parameter
        // at 103 starts at byte 6.
        const qint64 offset = qint64(factor) * (p->Address - first);
        // A one-byte parameter on a register drive still takes up a whole register, so both bytes
        // are read.
        const int count = modbus && p->Desc().Size == 1 ? 2 : p->Desc().Size;
        // A short reply covers only some parameters; the others get no value
        // and stay pending, so nothing is read past the received bytes.
        if (offset < 0 || count < 1 || offset + count > data.size())
            continue;
        // The bytes 34 12 give 0x1234 when the least significant comes first, and 0x3412
        // otherwise. The sign of a short value is not extended here: FF FE in the second order is
        // stored as 65534.
        quint32 value = 0;
        for (int i = 0; i < count; ++i) {
            const quint32 byte = quint8(data[int(offset) + i]);
            if (lsbFirst)
                value |= byte << (8 * i);
            else
                value = (value << 8) | byte;
        }
        p->SetEELastRead(qint32(value), true, false, ecaReadBlock);
    }
}

void TInvCommDriver::CompleteOwnReply(TCommInverter* inverter, const QByteArray& data) {
    TClock& clock = *m_env->Clock;
    inverter->LastReplyMs = clock.MonotonicMs();
    if (SerialCommand == 0x34) {
        // The drive answered the wake-up read the scheduler sent in place of
        // a resend: it is awake, but the task's own request is still
        // unanswered. It goes again, as after a failed exchange, instead of
        // this reply completing the task (a write reported as done that
        // never reached the drive).
        SetCycleState(eccFinishedWithRecoverableError, 100,
                      QStringLiteral("FinishedWithError...retry"));
        return;
    }
    if (SerialCommand == 0x0A) {
        // A complete display reply is 16 characters and one status byte. With another length the
        // text is emptied rather than left showing an old display.
        NewDisplayReading = data.size() == 17;
        if (NewDisplayReading) {
            DisplayText = QString::fromLatin1(data.left(16));
            DisplayStatus = quint8(data[16]);
        } else {
            DisplayText.clear();
        }
        if (TInvParam* display = inverter->DisplayTextParam()) {
            display->SetPrimaryASString(DisplayText);
            display->ReadTime = clock.WallTime();
            display->ReadMs = clock.MonotonicMs();
        }
    }
    // The display text above is stored even when no batch is left; from here on the reply is
    // assigned to parameters.
    if (m_batch.isEmpty())
        return;
    TInvParam* p = m_batch.first();

    switch (m_taskAction) {
    case ecaReadBlock:
        if (p->Desc().ReadWithoutAddress) {
            Trace(QStringLiteral("MemStreamSize: ") + QString::number(ReadStream.size()));
            // An empty stream keeps the program image already held.
            if (!ReadStream.isEmpty())
                inverter->ProgramImage = ReadStream;
            p->SetEELastRead(0, true, false, ecaReadBlock);
        } else if ((!IsUsb() && SerialCommand == 0x05) ||
                   (IsUsb() && UsbRequest.Function == TModbusRtu::FnReadHolding)) {
            // Reached when the last request was the block read itself, so the reply to a different
            // command is not spread over the parameters as values.
            StoreBlockRead(inverter, data);
        }
        break;
    case 3:
        if (Serial)
            Serial->DisplayWalkReply(*this, p, data);
        break;
    case ecaWrite:
        // A write with a second address takes two exchanges. The first reply sends the second part
        // and returns with the task still open; the second reply finds the flag set and completes
        // it. The parameter is thus not reported as written while half of it is missing.
        if (p->Desc().SecondAddress != -1 && p->Desc().SecondSize > 0 && !m_secondAddrSent &&
            Serial && p->Desc().SecondSize <= 4) {
            m_secondAddrSent = true;
            SerialCommand = 0x01;
            Serial->Cmd01WriteBin(*this, p->Desc().SecondAddress,
                                  SerialValueBytes(p->SecondAddressValue(), p->Desc().SecondSize,
                                                   inverter->CommFamily()));
            return;
        }
        inverter->LastTaskCompleted = true;
        FinishWrite(inverter, p);
        break;
    case ecaKPXWrite:
        if (Serial)
            Serial->DisplayWalkReply(*this, p, data);
        break;
    case ecaSendKey: {
        p->SetEELastRead(0, true, false, ecaSendKey);
        inverter->LastTaskCompleted = true;
        ReportCommandSuccess(Services(), p);
        p->CommActionFinished(ecaSendKey);
        const TInvParam* status = inverter->InvStatus1Param();
        // Key code 4 sent while the status value is 10 is reported as an error reset, and the
        // drive gets 3 s before the next exchange.
        if (inverter->KeyCodeOf(p) == 4 && status && ParamASInt(status) == 10) {
            m_postDelayMs = 3000;
            Services().ShowStatusMsg(GetMLText(MLInvCmdResetError), 1);
        }
        break;
    }
    case ecaStoreEE: {
        const int family = inverter->CommFamily();
        // The pause after a store is 8 s for families 1 and 2 and 3 s for the others.
        m_postDelayMs = family == 1 || family == 2 ? 8000 : 3000;
        p->SetEELastRead(0, true, false, ecaStoreEE);
        ClearPending(p, ecaStoreEE);
        inverter->LastTaskCompleted = true;
        p->CommActionFinished(ecaStoreEE);
        break;
    }
    case ecaReadDisplay:
        p->SetPrimaryASString(DisplayText);
        p->ReadTime = clock.WallTime();
        p->ReadMs = clock.MonotonicMs();
        ClearPending(p, ecaReadDisplay);
        break;
    case ecaWriteCoil: {
        inverter->LastTaskCompleted = true;
        ReportParamWriteSuccess(Services(), p, p->Inverter);
        p->CommActionFinished(ecaWriteCoil);
        ClearPending(p, ecaWriteCoil);
        const qint32 delay = ParamWriteDelay(p);
        if (delay > 0) {
            m_postDelayMs = delay;
            LogWriteDelay(delay);
        }
        break;
    }
    case ecaReadCoil:
        // The coil state is bit 0 of the first byte, and the other bits are masked out. An empty
        // reply stores no value.
        if (!data.isEmpty())
            p->SetEELastRead(quint8(data[0]) & 1, true, false, ecaReadCoil);
        break;
    default:
        break;
    }
}

void TInvCommDriver::FinishWrite(TCommInverter* inverter, TInvParam* p) {
    ReportParamWriteSuccess(Services(), p, p->Inverter);
    p->CommActionFinished(ecaWrite);
    ClearPending(p, ecaWrite);
    // The first matching case wins, so the fixed pauses come before the parameter's own delay: a
    // command parameter with a write delay of 5000 still waits 3000 ms.
    if (p == inverter->AppgParam()) {
        m_postDelayMs = 1000;
    } else if (p == inverter->VexoProxyParam()) {
        m_postDelayMs = 300;
    } else if (p->Desc().CommandKind != 0) {
        m_postDelayMs = 3000;
    } else if (const qint32 delay = ParamWriteDelay(p); delay > 0) {
        m_postDelayMs = delay;
        LogWriteDelay(delay);
    }
    // The address is adopted after the drive has confirmed the write, so that the next request
    // reaches it under the new one. Had the inverter been moved earlier, a failed write would
    // leave it calling an address the drive does not have.
    if (inverter->UsesModbusRegisters() && p == inverter->DriveModbusAdrParam()) {
        const int old = inverter->ModbusAddress();
        const int written = p->EEForWrite.Value;
        if (written != old) {
            inverter->SetModbusAddress(written);
            Services().ShowStatusMsg(FormatMLText(mlModbusAdrAutoAdj, {p->Desc().Ident}) +
                                         QStringLiteral(" (") + QString::number(old) +
                                         QStringLiteral(" -> ") + QString::number(written) +
                                         QLatin1Char(')'),
                                     1);
        }
    }
}

// --- Ending a failed exchange ---------------------------------------------------------

void TInvCommDriver::CycleFinished(Enum_CommCycleResult result, Enum_CommErrInfo detail,
                                   qint32 code, qint32 subCode) {
    if (!InverterRegistered())
        return;
    // Nobody is left to hear of this failure, so it is not reported to the inverter.
    if (m_orphanExchange) {
        DropOrphanExchange(QStringLiteral("failure ") + CommErrInfoName(detail));
        return;
    }
    TCommInverter* inverter = m_inverter;

    QString trace = QStringLiteral("CommCycleFinishedWithError ") + CommCycleResultName(result)
                    + QStringLiteral("; ") + CommErrInfoName(detail) + QStringLiteral("; ");
    if (!m_batch.isEmpty())
        trace += QStringLiteral("; QueCnt: ") + QString::number(m_batch.size()) +
                 QStringLiteral("; Par0: ") + m_batch.first()->Desc().Ident + QLatin1Char(';');
    trace += QStringLiteral(" AsisATSt: ")
             + QString::number(m_env->AutotuningStep)
             + QLatin1Char(';');
    if (IsUsb())
        trace += QStringLiteral(" LastUSBCmd: ") + QString::number(UsbRequest.Function)
                 + QStringLiteral("; Reg/Coil: $") + Hex(UsbRequest.Address, 4) + QLatin1Char(';');
    Trace(trace);

    // A client's failure must not touch the state of the inverter's own task, so the steps on the
    // batch below depend on this.
    const bool own = AltSlot() == 2;
    // A failed exchange never counts as done, whatever comes next.
    if (own && result != eccFinishedWithRecoverableError)
        inverter->LastTaskCompleted = false;

    // An invalid value releases a parameter's pending read.
    auto invalidateReads = [this](bool noSchedule) {
        // The last value is kept but marked invalid, so a failed read does not replace it with a
        // made-up number.
        for (TInvParam* p : std::as_const(m_batch))
            p->SetEELastRead(p->EELastRead.Value, false, noSchedule, ecaReadBlock);
    };

    if (result == eccFinishedWithRecoverableError) {
        // The batch and the pending actions stay as they are, so the same request can go again
        // after 100 ms. No one is told of a failure yet.
        SetCycleState(eccFinishedWithRecoverableError, 100,
                      QStringLiteral("FinishedWithError...retry"));
        return;
    }
    if (result == eccFinishedWithIgnorableError) {
        SetCycleState(eccFinishedWithIgnorableError, 0,
                      QStringLiteral("FinishedWithError...ignored"));
        // Passes false because no general clearing follows in this case: batches waiting for these
        // reads have to be checked now.
        if (own && m_taskAction == ecaReadBlock)
            invalidateReads(false);
        if (own) {
            // The requests are withdrawn, or the drive would be asked again at once for something
            // it has just refused.
            for (TInvParam* p : std::as_const(m_batch))
                ClearPending(p, m_taskAction);
            // Communication goes on, but the batches waiting for these writes
            // must learn that they did not happen.
            if (IsWriteTypeAction(m_taskAction) && !m_batch.isEmpty())
                inverter->CommWritesFailed(m_batch);
        }
        return;
    }

    SetCycleState(eccFinishedWithUnrecoverableError, 0, QStringLiteral("FinishedWithError"));
    bool clear = true;
    if (!own && AltClient) {
        // The client may set the flag to false to keep the remaining requests; the inverter is
        // then not put into its failed state.
        AltClient->AltCommFailed(clear);
        if (!clear)
            Trace(QStringLiteral("CommCycleFinishedWithError bClear revised"));
    }
    // While the requests are about to be cleared, the batch check is left to
    // that clearing.
    if (own && m_taskAction == ecaReadBlock)
        invalidateReads(clear);
    if (!clear)
        return;
    m_postDelayMs = 0;
    // The queued call runs later, when this driver may be gone. It therefore holds copies of the
    // guard and the environment and does not use the driver itself.
    const TCallGuard guard = m_inverterGuard;
    const std::shared_ptr<TCommDriverEnv> env = m_env;
    // Set before the call is queued, so the inverter is known to have a failure on its way during
    // the time in between.
    inverter->CommFailureQueued(true);
    Services().QueueProc(
        nullptr,
        [inverter, guard, env, detail, code, subCode](QObject*) {
            // The inverter has been deleted, so not even its flag may be touched.
            if (!guard.Alive())
                return;
            if (!env->Owner().InverterRegistered(inverter)) {
                // The inverter still exists but is no longer registered. The failure is dropped
                // and the flag taken back, as no CommFailed will follow.
                inverter->CommFailureQueued(false);
                return;
            }
            inverter->CommFailed(detail, code, subCode);
        },
        guard);
}

// --- TDriverCollection ------------------------------------------------------------------

TDriverCollection::TDriverCollection(std::shared_ptr<TCommDriverEnv> env) : m_env(std::move(env)) {
    Q_ASSERT(m_env);
}

TDriverCollection::~TDriverCollection() = default;

TInvCommDriver* TDriverCollection::AcquireDriver(int kind, int comNumber) {
    // An unknown kind gives null. USB inverters share a single driver whatever their number, while
    // serial ones share a driver per COM number.
    if (kind != ecdkSerial && kind != ecdkUsb)
        return nullptr;
    for (const auto& driver : m_drivers) {
        if (driver->Kind() == kind && (kind == ecdkUsb || driver->ComNumber() == comNumber)) {
            // Each successful call must be matched by one ReleaseDriver, which deletes the driver
            // when the count reaches 0.
            ++driver->UseCount;
            return driver.get();
        }
    }
    auto driver = std::make_unique<TInvCommDriver>(Enum_CommDrvKind(kind), comNumber, m_env);
    driver->UseCount = 1;
    // The list holds pointers, so the address returned stays valid while the list grows or other
    // drivers are removed.
    m_drivers.push_back(std::move(driver));
    return m_drivers.back().get();
}

void TDriverCollection::ReleaseDriver(TInvCommDriver* driver, TCommInverter* inverter) {
    if (driver) {
        // Another inverter may be using the shared driver at this moment; its exchange must not be
        // cancelled by this release.
        if (inverter && driver->CurrentInverter() == inverter) {
            // Cancelled first, so that no sequence is running any more when the inverter and the
            // client are taken away.
            driver->CancelAllDrvCommStates();
            // The inverter may go away now; the driver must not keep it.
            driver->SetCurrentInverter(nullptr);
            driver->AltClient = nullptr;
        }
        --driver->UseCount;
    }
    try {
        // Runs backwards so that an erase does not shift entries still to be visited. The index is
        // unsigned, and testing it before the decrement ends the loop after entry 0. A driver
        // pointer is no longer valid once its last user has released it.
        for (auto i = m_drivers.size(); i-- > 0;) {
            if (m_drivers[i]->UseCount <= 0)
                m_drivers.erase(m_drivers.begin() + qsizetype(i));
        }
    } catch (...) {
    }
}

void TDriverCollection::ClearShownCommErrMsgs() {
    for (const auto& driver : m_drivers)
        driver->ClearShownCommErrMsgs();
}

void TDriverCollection::CloseIdlePorts() {
    for (auto i = m_drivers.size(); i-- > 0;) {
        TInvCommDriver* driver = m_drivers[i].get();
        // A port counts as idle when no inverter is set and no wait is running, so an exchange in
        // progress is not cut off. The driver itself stays in the list with its use count.
        if (driver->Kind() == ecdkSerial && !driver->CurrentInverter() && driver->WaitMs() <= 0
            && driver->Port())
            driver->ClosePort();
    }
}
