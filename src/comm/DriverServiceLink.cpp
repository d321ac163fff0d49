/*
 * Keeps the program's link to the driver service: it registers, keeps the connection alive,
 * carries USB requests to the service and hands the replies to the inverters that wait for them.
 * Upkeep() drives the sending side and moves LinkState from lsNotRegistered through lsHelloSent to
 * lsRegistered. Received bytes pass OnData() and Dispatch() to one handler per command. The Req...
 * flags collect wishes that Upkeep() turns into frames once the link is registered. A request is
 * paired with its reply by inverter number and sequence id, and a lost, frozen or failing service
 * ends the waiting exchanges or has them sent again.
 */
#include "comm/DriverServiceLink.h"

#include "comm/SeqLookup.h"

#include "common/Common.h"
#include "common/TroubleReport.h"
#include "common/MLConst.h"
#include "common/Settings.h"

#include <algorithm>

namespace {

// Low byte first, so 0x1234 goes out as 34 12 whatever the byte order of the machine.
void AddUInt16(TRxTxBuff& buff, quint16 value) {
    buff.AddByte(quint8(value & 0xFF));
    buff.AddByte(quint8(value >> 8));
}

QString YesNo(bool value) {
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

} // namespace

QString TDriverServiceLink::HostSetting(const TSettings* settings) {
    const QString host = settings ? settings->Text(TOptionKey::DriverServiceHost).trimmed() : QString();
    return host.isEmpty() ? QStringLiteral("localhost") : host;
}

// Role 1 is taken for an overridden station name as well, but only a real service instance sets
// IsServiceInstance and so yields its serial ports in OnOtherClient(). Upkeep() reads Role when it
// builds the hello, so a later change takes effect only with the next registration.
void TDriverServiceLink::SetStartMode(bool serviceInstance, bool stationNameOverridden) {
    Role = serviceInstance || stationNameOverridden ? 1 : 3;
    IsServiceInstance = serviceInstance;
}

// The range is checked before narrowing: 70000 cast to 16 bits would silently become port 4464,
// here it gives DefaultPort, as do 0 and negative values.
quint16 TDriverServiceLink::PortSetting(const TSettings* settings) {
    const int port = settings ? settings->Int(TOptionKey::DriverServicePort) : 0;
    return port > 0 && port <= 0xFFFF ? quint16(port) : DefaultPort;
}

TDriverServiceLink::TDriverServiceLink(TMainServices& services, TServiceLinkOwner& owner,
                                       TClock& clock, const QString& host, quint16 port)
    : m_services(services), m_owner(owner), m_clock(clock) {
    // Both callbacks hold a bare `this`, so they may run only while this link lives.
    m_sock = std::make_unique<TSockConn>(
        services, QStringLiteral("VandrelSock"), [this] { Disconnected(); },
        [this](TRxTxBuff& rx) { OnData(rx); }, TSockConn::KindDriverService, port, host, clock,
        static_cast<const TSockConnOwner*>(this));
}

bool TDriverServiceLink::SerialLogging() const { return m_owner.SerialLogging(); }

bool TDriverServiceLink::LoggingAllowed() const { return m_owner.LoggingAllowed(); }

TDriverServiceLink::~TDriverServiceLink() = default;

bool TDriverServiceLink::Registering() const {
    if (LinkState == lsRegistered)
        return false;
    // After one successful registration a broken link counts as registering whatever the socket's
    // state, because OnHelloAnswer() has the waiting exchanges sent again once the link is back.
    if (WasRegistered)
        return true;
    // Not registered yet: before the first attempt, while it connects, or
    // connected with the registration under way. An attempt that failed
    // (refused, closed, unanswered) leaves the link waiting for its next
    // attempt: then no service is working.
    const int state = m_sock->State();
    return state == TSockConn::scNew || state == TSockConn::scConnecting ||
           state == TSockConn::scConnected;
}

// ---- Frames -----------------------------------------------------------------

void TDriverServiceLink::BuildHello(TRxTxBuff& buff, quint8 role, const QByteArray& roleName,
                                    const QByteArray& privModeText) {
    // Two complete frames are appended, and both carry the privMode text. Nothing is cleared here,
    // so the caller must start with an empty buffer.
    buff.BeginFrame(CmdHello, 0);
    buff.EndHeader();
    buff.AddInt32(role);
    buff.AddString(roleName);
    buff.AddString(privModeText);
    buff.EndFrame();
    buff.BeginFrame(CmdPrivMode, 0);
    buff.EndHeader();
    buff.AddString(privModeText);
    buff.EndFrame();
}

void TDriverServiceLink::BuildUsbRequest(TRxTxBuff& buff, qint32 invId, qint32 seqId,
                                         quint16 slave, quint16 responseTimeMs,
                                         quint16 expectedLen, quint16 requestLen, quint16 auxWord,
                                         const QByteArray& request) {
    // The frame is left open on purpose: SendUsbRequest() closes it with EndFrame(). The order and
    // width of the fields are the wire layout, in which the response time occurs twice.
    // `requestLen` is written as given and has to match the size of `request`.
    buff.BeginFrame(CmdUsbRequest, 0);
    buff.EndHeader();
    buff.AddInt32(19);
    buff.AddInt32(0);
    buff.AddInt32(invId);
    buff.AddInt32(seqId);
    AddUInt16(buff, slave);
    AddUInt16(buff, responseTimeMs);
    AddUInt16(buff, expectedLen);
    AddUInt16(buff, responseTimeMs);
    AddUInt16(buff, requestLen);
    AddUInt16(buff, auxWord);
    buff.AddBytes(request);
}

// The ids are read before anything can be refused, so that after a false result OnUsbReply() can
// still use InvId to find the exchange to end.
bool TDriverServiceLink::ReadUsbReply(TRxTxBuff& r, TUsbReply& reply) {
    reply.SeqId = r.ReadInt32();
    reply.InvId = r.ReadInt32();
    reply.ErrorCode = r.ReadInt32();
    reply.ErrorArg = r.ReadInt32();
    reply.ErrorText = r.ReadString();
    reply.TxExecuted = r.ReadBool();
    reply.Unused = r.ReadInt32();
    reply.RxExecuted = r.ReadBool();
    reply.Status = r.ReadInt32();
    const qint32 n = r.ReadInt32();
    reply.Bytes.clear();
    // The count comes from the wire: a negative one, or one beyond what the
    // frame holds, makes the reply unusable; nothing is allocated for it.
    if (r.Error() || n < 0 || n > r.BytesLeft())
        return false;
    // A count of 0 is valid and leaves Bytes empty with a true result; whether an empty reply is
    // acceptable is left to the driver.
    reply.Bytes.resize(n);
    r.ReadBytes(reply.Bytes.data(), n);
    if (r.Error()) {
        reply.Bytes.clear();
        return false;
    }
    return true;
}

// ---- Sending ----------------------------------------------------------------

qint32 TDriverServiceLink::SendUsbRequest(qint32 invId, quint8 slave, qint32 responseTimeMs,
                                          qint32 expectedLen, quint16 auxWord,
                                          const QByteArray& request) {
    // The id is returned to the caller and comes back in the reply, where OnUsbReply() compares it
    // with the inverter's ExpectedUsbSeqId(). It is returned even when SendTx() finds no
    // connection, so it is no proof that the request went out.
    const qint32 seqId = ++SeqCounter;
    if (m_owner.SerialLogging())
        Status(QStringLiteral("VandrelTx for InvId: %1; SeqId: %2;").arg(invId).arg(seqId));
    TRxTxBuff& tx = m_sock->TxBuff();
    tx.ClearTx();
    // Times and lengths are clamped rather than cut to 16 bits: -1 becomes 0, and 70000 becomes
    // 65535 instead of 4464.
    BuildUsbRequest(tx, invId, seqId, slave, quint16(qBound(0, responseTimeMs, 0xFFFF)),
                    quint16(qBound(0, expectedLen, 0xFFFF)), quint16(request.size()), auxWord,
                    request);
    tx.EndFrame();
    SendTx();
    m_sock->StartWatchdog();
    return seqId;
}

void TDriverServiceLink::SendTx() {
    TRxTxBuff& tx = m_sock->TxBuff();
    // Without a connection the request is lost like one the service never
    // answers; the caller's wait ends it.
    if (tx.TxLen() > 0 && m_sock->Socket().state() == QAbstractSocket::ConnectedState) {
        m_sock->Socket().write(tx.TxBytes());
        // Out now rather than on a turn of the event loop that waits for the
        // socket to be writable: the service's reply, and the next request
        // of a read-out, come that much sooner.
        m_sock->Socket().flush();
    }
    // Emptied whether or not the bytes were written. An unsent request must not stay behind and go
    // out on a later connection; OnHelloAnswer() asks the drivers to send again instead.
    tx.ClearTx();
}

// ---- Upkeep -----------------------------------------------------------------

void TDriverServiceLink::Upkeep() {
    // The socket's tick comes first because it can change the connection state that the next check
    // relies on.
    m_sock->Tick();
    if (!Connected())
        return;
    TRxTxBuff& tx = m_sock->TxBuff();
    if (LinkState == lsNotRegistered) {
        // The state changes before the frames leave, so the next call does not send a second
        // hello. Until OnHelloAnswer() moves on to lsRegistered, calls do nothing beyond the
        // socket's tick.
        LinkState = lsHelloSent;
        tx.ClearTx();
        BuildHello(tx, Role, Role == 1 ? QByteArrayLiteral("LocalService")
                                       : QByteArrayLiteral("LocalGUI"),
                   PrivModeText);
        SendTx();
        m_sock->StartWatchdog();
        return;
    }
    if (LinkState != lsRegistered)
        return;
    // From here all frames that are due are gathered in one buffer and written together at the
    // end.
    tx.ClearTx();
    const quint32 now = m_clock.TickCount();
    bool expectAnswer = false;
    if (ElapsedTicks(now, LastKeepAliveTick) >= KeepAliveIntervalMs) {
        LastKeepAliveTick = now;
        tx.BeginFrame(CmdKeepAlive, 0);
        tx.EndHeader();
        tx.EndFrame();
        // The service answers with its status; a service that stays silent is
        // noticed by the socket's watchdog.
        expectAnswer = true;
    }
    // Each wish is cleared as its frame is built, so several wishes of the same kind raised
    // between two calls lead to one frame.
    if (ReqDCtrlChanged) {
        ReqDCtrlChanged = false;
        tx.BeginFrame(CmdDCtrlChanged, 0);
        tx.EndHeader();
        tx.EndFrame();
    }
    if (ReqModbAdrDetect) {
        ReqModbAdrDetect = false;
        emit UsbDetectInfoChanged(QStringLiteral("..."));
        // Stays set until OnDetectedAdrs() receives the list; the "..." shown above is replaced
        // there too.
        CommManagerBusy = true;
        Status(GetMLText(mlUSBInvConnected));
        tx.BeginFrame(CmdDetectModbAdrs, 0);
        tx.EndHeader();
        tx.EndFrame();
    }
    // Handled after the detection block, so the detection requested below goes out with the next
    // Upkeep(), when the service has already been sent the clearing.
    if (ReqClearExpiredHandles) {
        ReqClearExpiredHandles = false;
        tx.BeginFrame(CmdClearExpiredHandles, 0);
        tx.EndHeader();
        tx.EndFrame();
        if (m_owner.IsUSBInverterPresent()) {
            Trace(QStringLiteral("Restarting autodetection after clearing expired handles"));
            ReqModbAdrDetect = true;
        } else {
            emit UsbDetectInfoChanged(QString());
        }
    }
    // The watchdog is started only when a keep-alive is among the frames, since that is the one
    // for which an answer is expected here.
    if (tx.TxLen() > 0) {
        SendTx();
        if (expectAnswer)
            m_sock->StartWatchdog();
    }
}

// The time until Upkeep() has something to do: the earlier of the socket's due time and the
// keep-alive. A negative value from the socket means it has nothing due. With the socket due in
// 500 ms and the keep-alive in 200 ms the result is 200; a keep-alive overdue by 40 ms gives 0,
// not -40, which would read as nothing due.
qint64 TDriverServiceLink::NextDueMs() const {
    qint64 due = m_sock->NextDueMs();
    if (Connected() && LinkState == lsRegistered) {
        const qint64 keepAlive = qint64(KeepAliveIntervalMs)
                                 - qint64(ElapsedTicks(m_clock.TickCount(), LastKeepAliveTick));
        if (due < 0 || keepAlive < due)
            due = std::max<qint64>(keepAlive, 0);
    }
    return due;
}

// ---- Receiving --------------------------------------------------------------

void TDriverServiceLink::OnData(TRxTxBuff& rx) {
    const TRxTxBuff::TRxParseResult result = rx.TakeRxFrames([this](TRxTxBuff& r) { Dispatch(r); });
    if (result.Rejected > 0)
        Trace(QStringLiteral("Vandrel: %1 malformed frame(s) dropped, %2 bytes skipped")
                  .arg(result.Rejected)
                  .arg(result.SkippedBytes));
}

void TDriverServiceLink::Dispatch(TRxTxBuff& r) {
    switch (r.Command()) {
    case CmdHelloAnswer:
        OnHelloAnswer(r);
        break;
    case CmdServiceStatus:
        OnServiceStatus(r);
        break;
    // This command travels both ways: Upkeep() sends it when the settings were changed here, and
    // receiving it asks this program to reconnect.
    case CmdDCtrlChanged:
        Status(QStringLiteral("Reconnecting because DCtrl settings have changed"));
        emit DCtrlSettingsChanged();
        break;
    case CmdOtherClient:
        OnOtherClient(r);
        break;
    case CmdUsbReply:
        OnUsbReply(r);
        break;
    case CmdDetectedModbAdrs:
        OnDetectedAdrs(r);
        break;
    case CmdDetectProgress:
        OnDetectProgress(r);
        break;
    default:
        Trace(QStringLiteral("Vandrel: Got Unhandled KMD: %1").arg(r.Command()));
        break;
    }
}

void TDriverServiceLink::OnHelloAnswer(TRxTxBuff& r) {
    // Only the first answer to the current hello counts. A repeated one would have the waiting
    // requests sent twice.
    if (LinkState != lsHelloSent)
        return;
    const qint32 info = r.ReadInt32();
    ServiceInfo = info;
    Status(QStringLiteral("Connection to \"Vandrel\" Service successfully established (Info: %1)")
               .arg(info));
    LinkState = lsRegistered;
    // Both flags are copied before they are overwritten, as they decide about sending again. A
    // first registration for which nothing was held has no exchange to catch up on.
    const bool again = WasRegistered;
    const bool held = RequestsHeld;
    WasRegistered = true;
    RequestsHeld = false;
    if (!again && !held)
        return;
    // Registered: the USB exchanges that waited for it are sent now. After a
    // lost connection the service (perhaps a new one) knows nothing of the
    // requests sent before, so every USB exchange still waiting is sent again.
    for (TServiceLinkInverter* inv : Inverters()) {
        if (!inv || !inv->UsesModbusRegisters() || !inv->IsDriversCurrent() || !inv->DriverWaits())
            continue;
        Trace(QStringLiteral("Vandrel: request of \"%1\" sent again after reconnecting")
                  .arg(inv->DisplayName()));
        inv->DriverResendUsb();
    }
}

void TDriverServiceLink::Disconnected() {
    // Worked out before LinkState is reset, which would hide that a registration was under way.
    // Without any attempt, held requests are kept.
    const bool wasAttempted = LinkState != lsNotRegistered || m_sock->Attempts() > 0;
    LinkState = lsNotRegistered;
    // A first registration that failed: the requests held for it end as
    // without a service.
    if (!WasRegistered && wasAttempted && RequestsHeld) {
        // Reached only if the link was never registered. After an earlier registration the
        // exchanges are left waiting, to be sent again by OnHelloAnswer().
        RequestsHeld = false;
        CommErrorToWaitingInverters(eCerVandrelNotWorking, GetMLText(mlConnServiceNok), true);
    }
}

// Watches the service's loop counter: a status that arrives with an unchanged counter for longer
// than FreezeLimitMs means the service still talks but its loop stands still. Complete silence is
// not seen here but by the socket's watchdog.
void TDriverServiceLink::OnServiceStatus(TRxTxBuff& r) {
    const qint32 loopCnt = r.ReadInt32();
    const qint32 execId = r.ReadInt32();
    const qint32 execIdArg = r.ReadInt32();
    const qint32 nonBlockedId = r.ReadInt32();
    const qint32 blockedId = r.ReadInt32();
    // One check after all five reads is enough; a short frame must not touch the watch.
    if (r.Error()) {
        Trace(QStringLiteral("Vandrel: short service status dropped"));
        return;
    }
    const quint32 now = m_clock.TickCount();
    // The first status starts the watch, so that a counter frozen from the
    // start is noticed as well.
    if (loopCnt != LastLoopCnt || !LoopWatchActive) {
        // A moving counter restarts the time and both warning counts. The elapsed time is then 0,
        // so the same call takes the branch below that lifts a freeze.
        LastLoopCnt = loopCnt;
        LastLoopChangeTick = now;
        LoopWatchActive = true;
        FreezeWarnCount = 0;
        DetectWarnCount = 0;
    }
    if (LoopWatchActive && ElapsedTicks(now, LastLoopChangeTick) > FreezeLimitMs) {
        ServiceFrozen = true;
        FreezeText = GetMLText(mlVandrelUsbFreezeA) +
                     QStringLiteral(" (Statuses: LoopCnt: %1;ExecId: %2;ExecIdArg: %3;"
                                    "NonBlockedId: %4;BlockedId %5;)")
                         .arg(loopCnt)
                         .arg(execId)
                         .arg(execIdArg)
                         .arg(nonBlockedId)
                         .arg(blockedId);
        Trace(FreezeText);
        // A freeze is reported at most twice until the counter moves again, while the trace above
        // and the failing of exchanges below happen with every status.
        if (FreezeWarnCount < 2) {
            ++FreezeWarnCount;
            Status(FreezeText, 2);
            if (TroubleReport)
                TroubleReport->AddError(FreezeText);
        }
        // Only USB exchanges are ended; serial ones do not depend on the service's USB loop.
        CommErrorToWaitingInverters(eCerDrvThreadUsbBlocekd, QString(), true);
    } else if (ServiceFrozen) {
        Trace(QStringLiteral("Vandrel is not freezed any more"));
        ServiceFrozen = false;
        FreezeText.clear();
    }
}

void TDriverServiceLink::OnUsbReply(TRxTxBuff& r) {
    TUsbReply reply;
    if (!ReadUsbReply(r, reply)) {
        Trace(QStringLiteral("Vandrel: malformed USB response dropped"));
        RejectUsbReply(FindInverter(reply.InvId),
                       QStringLiteral("invalid reply: malformed USB response (sequence id %1)")
                           .arg(reply.SeqId));
        return;
    }
    // The same look-up as the relay client's: by the inverter's number, then
    // the sequence id it waits for.
    const QList<TServiceLinkInverter*> inverters = Inverters();
    const TSeqLookup found = FindInverterBySeq(
        inverters, reply.SeqId, reply.InvId,
        [](const TServiceLinkInverter* i) { return i->InvNo(); },
        [](const TServiceLinkInverter* i) { return i->ExpectedUsbSeqId(); });
    TServiceLinkInverter* inv = found.Index >= 0 ? inverters.at(found.Index) : nullptr;
    // A reply to an earlier request (stale, or sent twice) or to no inverter
    // is not the one the exchange waits for: it is dropped and the exchange
    // goes on waiting for its own (or ends by its time-out).
    const auto taken = m_takenSeq.constFind(reply.InvId);
    // Example: inverter 3 waits for id 41. A reply with 40 is dropped and 41 is taken. A second 41
    // is dropped too, although the inverter may still expect 41 because its evaluation is only
    // queued; m_takenSeq is what recognises it.
    if (!found.Ok() || (taken != m_takenSeq.constEnd() && *taken == reply.SeqId)) {
        Trace(QStringLiteral("Got response but faulty InvId / SeqId"));
        return;
    }
    m_takenSeq.insert(reply.InvId, reply.SeqId);
    if (m_owner.SerialLogging())
        Status(QStringLiteral("VandrelRx; Bytes:%1; InvId: %2; SeqId: %3; bTxExecuted: %4; "
                              "bRxExecuted: %5;")
                   .arg(reply.Bytes.size())
                   .arg(reply.InvId)
                   .arg(reply.SeqId)
                   .arg(YesNo(reply.TxExecuted), YesNo(reply.RxExecuted)));
    // Both halves must have been executed for the bytes to count as a reply. Otherwise the
    // service's error text becomes the inverter's error and the cycle fails at once.
    if (reply.TxExecuted && reply.RxExecuted) {
        inv->StoreUsbReply(reply.Status, reply.Bytes);
        // The reply is evaluated after the socket handler has returned.
        m_services.QueueProc(
            nullptr, [inv](QObject*) { inv->DriverUsbReceive(); }, inv->LinkCallGuard());
        return;
    }
    inv->SetLastCommError(reply.ErrorCode == ErrModbusAdrNotReached
                              ? WrongAddressText(*inv, reply)
                              : QString::fromLatin1(reply.ErrorText));
    inv->DriverCycleFailed(eCerShowCustomMsg);
}

// A null inverter, as FindInverter() returns for an unknown number, is accepted and does nothing,
// and so is one that is not waiting on USB.
void TDriverServiceLink::RejectUsbReply(TServiceLinkInverter* inv, const QString& text) {
    // A reply that arrived but cannot be used ends the exchange it may belong
    // to now, as a damaged reply does, instead of leaving it to its time-out.
    if (!inv || !inv->UsesModbusRegisters() || !inv->IsDriversCurrent() || !inv->DriverWaits())
        return;
    inv->DriverReplyRejected(text);
}

QString TDriverServiceLink::WrongAddressText(const TServiceLinkInverter& inv,
                                             const TUsbReply& reply) {
    // Besides building the text this can request a new detection. An address in the last detected
    // list that no longer answers makes that list outdated, so ReqModbAdrDetect is set for the
    // next Upkeep(); for any other address the text names the detected ones instead.
    QString text = FormatMLText(mlUSBAdrErrPart1, {reply.ErrorArg}) + QLatin1Char(' ');
    if (DetectedModbAdrs.contains(reply.ErrorArg)) {
        text += GetMLText(mlUSBAdrErrPart2NotAnyMore);
        ReqModbAdrDetect = true;
    } else {
        text += FormatMLText(mlUSBAdrErrPart2NotSeen, {DetectedModbAdrText});
    }
    QString ident = inv.ModbusAdrParamIdent();
    if (ident.isEmpty())
        ident = QStringLiteral("-");
    text += QLatin1Char(' ') + FormatMLText(mlUSBAdrErrPart3, {ident}) + QStringLiteral(": \"") +
            QString::fromLatin1(reply.ErrorText) + QLatin1Char('"');
    return text;
}

void TDriverServiceLink::OnDetectedAdrs(TRxTxBuff& r) {
    Trace(QStringLiteral("Got Detected Modbadr list"));
    // The old list goes first, so a malformed or empty answer leaves no addresses rather than
    // outdated ones.
    DetectedModbAdrs.clear();
    DetectedModbAdrText.clear();
    const qint32 n = r.ReadInt32();
    QByteArray adrs;
    // A count beyond what the frame holds lists nothing (and allocates nothing).
    if (!r.Error() && n > 0 && n <= r.BytesLeft()) {
        adrs.resize(n);
        r.ReadBytes(adrs.data(), n);
        // A count beyond the frame lists nothing.
        if (r.Error())
            adrs.clear();
    }
    bool duplicateShown = false;
    for (const char c : std::as_const(adrs)) {
        // Through quint8 because char may be signed: address 200 would otherwise turn into -56.
        const int adr = quint8(c);
        // The list keeps each address once, the text keeps the repeats. Bytes 5, 7, 5 give the
        // list 5 and 7, the text "5, 7, 5" and one duplicate message; further duplicates stay
        // silent.
        if (!DetectedModbAdrs.contains(adr)) {
            DetectedModbAdrs << adr;
        } else if (!duplicateShown) {
            duplicateShown = true;
            Status(FormatMLText(mlUSBModbDetectDupl, {adr}), 2);
        }
        if (!DetectedModbAdrText.isEmpty())
            DetectedModbAdrText += QStringLiteral(", ");
        DetectedModbAdrText += QString::number(adr);
    }
    Status(GetMLText(mlUSBModbDetectSucc) + QStringLiteral(": ") + DetectedModbAdrText);
    emit UsbDetectInfoChanged(DetectedModbAdrText);
    emit ModbadrDetectionDone();
    // 0 means that no progress layer is open; OnDetectProgress() opens one only when an exchange
    // is waiting.
    if (ModbAdrProgress != 0) {
        m_owner.EndProgressLayer(ModbAdrProgress);
        ModbAdrProgress = 0;
    }
    CommManagerBusy = false;
    // Comes last, so that a continued script finds the new address list and the busy mark already
    // cleared.
    if (m_owner.ScriptWaitsForDetection()) {
        Trace(QStringLiteral("SMngrWait on ModbadrDetectionDone done, now continue-ing S"));
        emit ContinueWaitingScript();
    }
}

void TDriverServiceLink::OnDetectProgress(TRxTxBuff& r) {
    const qint32 address = r.ReadInt32();
    const qint32 attempts = r.ReadInt32();
    const qint32 handles = r.ReadInt32();
    if (m_owner.IsUSBInverterPresent())
        Trace(QStringLiteral("Got Modbadr detection progress %1; Attempts: %2; WwZeroHandles: %3")
                  .arg(address)
                  .arg(attempts)
                  .arg(handles));
    else
        Trace(QStringLiteral("USB detection progress unexpected error 446236"));
    // Progress counts as service activity.
    LastLoopChangeTick = m_clock.TickCount();
    if (attempts > 5) {
        const QString text = QStringLiteral(
            "While scanning Modbadr, seems that the service Quorvel_Services is not able to "
            "activate the USB driver, please Unplug-plug USB cabel / Restart Service / or "
            "Restart PC");
        // Shown at most twice; OnServiceStatus() resets the count when the service's loop counter
        // moves.
        if (DetectWarnCount < 2) {
            ++DetectWarnCount;
            Status(text, 2);
        }
        CommErrorToWaitingInverters(eCerUsbAdrDetectionEndless, text, true);
    }
    const QString adrText = QString::number(address);
    if (m_owner.ScriptWaitsForDetection())
        emit DetectProgressLabelChanged(GetMLText(mlADetEnumingCResrces) +
                                        QStringLiteral("  (Modbadr: ") + adrText +
                                        QStringLiteral(")..."));
    if (ModbAdrProgress != 0)
        m_owner.SetLayerProgress(ModbAdrProgress, address,
                                 GetMLText(mlUSBModbDetectProgr) + QStringLiteral(" (") + adrText +
                                     QStringLiteral(")..."));
    // The detection keeps the service busy, so waiting USB exchanges would time out through no
    // fault of their own. Each one is given more time as long as progress is reported.
    for (TServiceLinkInverter* inv : Inverters()) {
        if (!inv->UsesModbusRegisters() || !inv->IsDriversCurrent() || !inv->DriverWaits())
            continue;
        Trace(QStringLiteral("Prolong done on Inv \"%1\"").arg(inv->DisplayName()));
        const qint32 left = inv->DriverWaitMs();
        // A wait with 1200 ms left is extended; one with 8000 ms left has enough, and one at 0 or
        // below is not revived.
        if (left > 0 && left < 5000)
            inv->ExtendDriverWait(5000);
        // The first waiting inverter opens the layer and the kept id stops the others from opening
        // more. OnDetectedAdrs() closes it.
        if (ModbAdrProgress == 0)
            ModbAdrProgress = m_owner.BeginProgressLayer(GetMLText(mlPrgsUsbModbadrDetect), 255);
    }
}

void TDriverServiceLink::OnOtherClient(TRxTxBuff& r) {
    // Only the low byte counts: 1 means another client started, 2 that it stopped.
    const quint8 what = quint8(r.ReadInt32());
    Trace(QStringLiteral("InformOthersAboutMe, other did: %1").arg(what));
    if (!IsServiceInstance)
        return;
    if (what == 1) {
        Trace(QStringLiteral("Other's started, therefore am closing my Serial ports"));
        // The flag has to be set before the call below, which closes the ports only while it is
        // set. It also keeps a repeated start notice from showing the message again.
        if (!SerialPortsYielded) {
            SerialPortsYielded = true;
            Status(GetMLText(mlSerportTakenByGui));
        }
        CommErrorToWaitingInverters(eCerSerportTakenByGui, GetMLText(mlSerportTakenByGui), false);
    } else if (what == 2) {
        Trace(QStringLiteral("Other's stopped, I can open my Serial ports again"));
        // No port is opened here; clearing the flag only ends the yielding.
        SerialPortsYielded = false;
    }
}

// ---- Inverters --------------------------------------------------------------

QList<TServiceLinkInverter*> TDriverServiceLink::Inverters() const {
    return m_owner.LinkInverters();
}

// Goes by number alone, without the sequence id, and the first match wins. nullptr when there is
// none.
TServiceLinkInverter* TDriverServiceLink::FindInverter(qint32 invNo) const {
    for (TServiceLinkInverter* inv : Inverters())
        if (inv && inv->InvNo() == invNo)
            return inv;
    return nullptr;
}

void TDriverServiceLink::CommErrorToWaitingInverters(Enum_CommErrInfo detail, const QString& text,
                                                     bool usb) {
    // `usb` selects which exchanges fail: true those of inverters on Modbus registers, false the
    // others. Inverters that wait for nothing keep their last error.
    for (TServiceLinkInverter* inv : Inverters()) {
        if (!inv)
            continue;
        if (inv->DriverWaits() && inv->IsUserOrForwarder() && inv->UsesModbusRegisters() == usb) {
            // The text is set before the cycle fails, so it is in place when the failure is
            // handled.
            inv->SetLastCommError(text);
            inv->DriverCycleFailed(detail);
        }
        // Applies to inverters that were not waiting as well, since an idle open port would still
        // block the other program. It follows the failure above, so an exchange is ended before
        // its port closes.
        if (SerialPortsYielded && !usb)
            inv->DriverClosePort();
    }
}

// ---- Reporting --------------------------------------------------------------

void TDriverServiceLink::Trace(const QString& text) {
    m_services.DebugTrace(text);
}

void TDriverServiceLink::Status(const QString& text, qint32 boxKind) {
    m_services.ShowStatusMsg(text, 1, boxKind);
}
