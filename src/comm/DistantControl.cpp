/*
 * Runs one station's link to a relay server, through which stations pass drive requests to each
 * other. Tick drives the sending side: it gathers login, ping, administration, user message, reply
 * and request frames and writes them in one go. Received bytes come back through ParseFrames, and
 * HandleFrame picks a handler by command. A requesting station parks a frame in an inverter's Fwd
 * slot, and the answer finds that inverter again by sequence number. In the service instance a
 * forwarder's Fwd slot instead moves from Idle through RequestReceived, SentToDrive and ReplyReady
 * back to Idle.
 */
#include "comm/DistantControl.h"

#include "comm/Phrase.h"
#include "comm/SeqLookup.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "common/QvError.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <exception>

namespace {

const QString kPrefix = QStringLiteral("DCtrlMngr: ");

// Reads of a relay payload. Every length from the wire is checked against the
// largest request and against what is left of the frame before anything is
// stored; a frame that fails is dropped whole.
struct TPayloadReader {
    TRxTxBuff& R;
    // Stays set once a read fails a check, so a handler can read its fields in order and test Ok()
    // once before it acts on them.
    bool Bad = false;

    qint32 Int() { return R.ReadInt32(); }
    bool Bool() { return R.ReadBool(); }
    QString Str() {
        const QByteArray text = R.ReadString();
        if (text.size() > TDistantControl::MaxRequestLength)
            Bad = true;
        return QString::fromLatin1(text);
    }
    // A length-prefixed block of bytes.
    QByteArray Bytes() {
        const qint32 count = Int();
        // The count is tested before the array is made, so a wrong length cannot cause a large
        // allocation or a read past the frame. A count of 500 with 40 bytes left, for example,
        // sets Bad and yields an empty array.
        if (R.Error() || count < 0 || count > TDistantControl::MaxRequestLength ||
            count > R.BytesLeft()) {
            Bad = true;
            return {};
        }
        QByteArray data(count, '\0');
        R.ReadBytes(data.data(), count);
        return data;
    }
    bool Ok() const { return !Bad && !R.Error(); }
};

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
QString BoolText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// What a forwarded request asks of the drive, for the service instance's
// log: writes, stores and keys; empty for reads.
QString DecodeFunction(int driverKind, const QByteArray& request) {
    if (driverKind == ecdkUsb) {
        if (!request.isEmpty() && quint8(request.at(0)) == 0x02 && request.size() > 1) {
            switch (quint8(request.at(1))) {
            case 0x40:
            case 0x41: return QStringLiteral("sequence program write");
            case 0x46: return QStringLiteral("sequence program store");
            default: return {};
            }
        }
        if (request.size() < 5)
            return {};
        const quint8 slave = quint8(request.at(3));
        // The address comes high byte first and counts from 0, while the log counts from 1. Bytes
        // 0x00 0x63 give 99 + 1 = 100. A request too short to hold an address gives 0, which no
        // real address can yield.
        auto addr = [&] {
            return request.size() >= 7
                       ? ((quint8(request.at(5)) << 8) | quint8(request.at(6))) + 1
                       : 0;
        };
        switch (quint8(request.at(4))) {
        case 0x05:
        case 0x0F:
            return QStringLiteral("coil write, slave %1, coil %2").arg(slave).arg(addr());
        case 0x06:
        case 0x10:
            return QStringLiteral("register write, slave %1, register %2").arg(slave).arg(addr());
        default: return {};
        }
    }
    if (request.size() < 2)
        return {};
    switch (quint8(request.at(1))) {
    case 0x01: return QStringLiteral("write (01h)");
    case 0x0F: return QStringLiteral("store (0Fh)");
    case 0x09:
    case 0x23:
    case 0x33: return QStringLiteral("key (%1h)").arg(quint8(request.at(1)), 2, 16, QLatin1Char('0'));
    default: return {};
    }
}

// The answers of a client without an owner.
const TDistantControlOwner& NoOwner() {
    static const TDistantControlOwner none;
    return none;
}

} // namespace

TDistantControl::TDistantControl(TMainServices& services, TDistantControlEnv env,
                                 const TDistantControlOwner* owner, TClock& clock, QObject* parent)
    : QObject(parent), m_services(services), m_env(std::move(env)),
      m_owner(owner ? *owner : NoOwner()), m_clock(clock) {
    m_conn = std::make_unique<TSockConn>(
        services, QStringLiteral("DCtrlSock"), [this] { OnDisconnect(); },
        [this](TRxTxBuff& rx) { ParseFrames(rx); }, TSockConn::KindDistantControl, m_env.Port,
        m_env.Host, m_clock, static_cast<const TSockConnOwner*>(this));
}

TDistantControl::~TDistantControl() = default;

void TDistantControl::ParseHost(const QString& text, QString& host, quint16& port) {
    host = text.trimmed();
    port = DefaultPort;
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    // "host:port"; an IPv6 address in brackets keeps its own colons.
    if (colon > 0 && host.indexOf(QLatin1Char(':')) == colon) {
        bool ok = false;
        const uint value = host.mid(colon + 1).toUInt(&ok);
        host = host.left(colon);
        // The host is cut at the colon even when the port is no good: "relay:5000" gives port
        // 5000, while "relay:70000" and "relay:x" give host "relay" with DefaultPort.
        if (ok && value > 0 && value <= 65535)
            port = quint16(value);
    }
}

bool TDistantControl::Configured() const {
    if (m_env.Host.isEmpty())
        return false;
    return !m_owner.Login().UserName.isEmpty();
}

QList<TCommInverter*> TDistantControl::Inverters() const {
    return m_owner.Inverters();
}

bool TDistantControl::SerialLogging() const { return m_owner.SerialLogging(); }

bool TDistantControl::LoggingAllowed() const { return m_owner.LoggingAllowed(); }

void TDistantControl::Status(const QString& text, qint32 boxKind) {
    m_services.ShowStatusMsg(kPrefix + text, 1, boxKind);
}

void TDistantControl::PeerMessage(const QString& text, qint32 boxKind) {
    // The key joins kind and text, so the same words as information and as error count as two
    // messages. While a key is in m_peerBoxes its box is queued or open, and a repeat only raises
    // the count and shows on the status line.
    const QString key = QString::number(boxKind) + QLatin1Char(':') + text;
    if (const auto up = m_peerBoxes.find(key); up != m_peerBoxes.end()) {
        ++*up;
        m_services.ShowStatusMsg(text);
        return;
    }
    m_services.ShowStatusMsg(text, 1);
    if (boxKind == 2)
        m_services.LastErrorMessage = text;
    // No peer buries the user in boxes: past a few open ones a message is
    // left to the status line and the log.
    if (m_services.ServiceInstance || m_peerBoxes.size() >= MaxPeerBoxes)
        return;
    // Entered before queueing, so that repeats arriving before the box opens are counted too. If
    // the call cannot be queued the entry is removed below, as it would otherwise keep this
    // message from opening a box and use up one of the MaxPeerBoxes places.
    m_peerBoxes.insert(key, 0);
    const TQueuedCall queued = m_services.QueueProc(
        nullptr,
        [this, key, text, boxKind](QObject*) {
            // Runs when the box has closed, or if showing it throws. Taking the key out lets the
            // same message open a box again. If three equal messages come in, the first opens the
            // box and the other two make the log say 2 repeats.
            const auto closed = qScopeGuard([&] {
                const qint32 repeats = m_peerBoxes.take(key);
                if (repeats > 0)
                    m_services.LogLine(QStringLiteral("%1 (repeated %2 times while its box was open)")
                                           .arg(text)
                                           .arg(repeats));
            });
            if (boxKind == 1)
                m_services.ShowInfoBox(text);
            else
                m_services.ShowErrorBox(text);
        },
        TCallGuard(this));
    if (!queued)
        m_peerBoxes.remove(key);
}

// The services write the developer trace only while logging is allowed.
void TDistantControl::Trace(const QString& text) {
    m_services.DebugTrace(kPrefix + text);
}

// --- The tick ----------------------------------------------------------------------

void TDistantControl::Tick() {
    if (!Configured()) {
        if (!m_notConfiguredShown) {
            m_notConfiguredShown = true;
            Status(QStringLiteral("Option not configured"));
        }
        return;
    }
    const qint64 now = m_clock.MonotonicMs();
    // A negative m_lastTickMs means there was no earlier tick, so the first tick adds no time. The
    // timers run on whether or not the link is up.
    const qint64 elapsed = m_lastTickMs < 0 ? 0 : now - m_lastTickMs;
    m_lastTickMs = now;
    m_conn->Tick();
    m_sinceSend += elapsed;
    m_sinceLogin += elapsed;

    const bool up = m_conn->State() == TSockConn::scConnected;
    if (up) {
        m_txFrames.ClearTx();
        if (m_conn->LoggedIn) {
            // m_sinceSend goes back to 0 with each write, so a ping is sent only when nothing else
            // has gone out for longer than PingAfterMs.
            if (m_sinceSend > PingAfterMs) {
                m_txFrames.BeginFrame(CmdPing, m_sendCount);
                m_txFrames.EndHeader();
                m_txFrames.AddString("Ping");
                m_txFrames.EndFrame();
            }
            // Administration frames are built outside the tick and wait in a buffer of their own,
            // because m_txFrames is cleared at the start of each connected tick. They stay there
            // until the login has succeeded.
            if (m_adminFrames.TxLen() > 0) {
                m_txFrames.AddBytes(m_adminFrames.TxBytes());
                m_adminFrames.ClearTx();
            }
        } else if (m_sinceLogin > LoginRetryMs) {
            AppendLogin();
        }
        SendUserMsg();
        SendForwardReplies();
    }

    for (TCommInverter* inv : Inverters()) {
        if (!inv || inv->CommIsForwarder() || inv->Fwd.Buff.isEmpty())
            continue;
        TForwardSlot& fwd = inv->Fwd;
        if (up) {
            // The number is given out only now, when the request really goes, and is kept in
            // Fwd.Seq so the confirmation and the reply can be matched to this inverter. There is
            // one stopwatch, so with several requests in one tick just the last is timed.
            fwd.Seq = ++m_forwardSeq;
            StopwatchStart(fwd.Seq);
            if (SerialLogging()) {
                m_services.ClearStatusMsg();
                m_services.ShowStatusMsg(QStringLiteral("ShipdataSpot1 OtR; InvId: %1; SeqId: %2;")
                                             .arg(inv->CommInvNo())
                                             .arg(fwd.Seq),
                                         1);
            }
            // Writes the number over the placeholder that ForwardRequest left, low byte first.
            // Sequence 258 (0x0102) becomes the bytes 02 01 00 00.
            const qint32 seq = fwd.Seq;
            for (int k = 0; k < 4; ++k)
                fwd.Buff[fwd.SeqPos + k] = char((seq >> (8 * k)) & 0xFF);
            m_txFrames.AddBytes(fwd.Buff);
        }
        // Sent or not, the request is gone: a request that could not go is
        // ended by the driver's time-out.
        fwd.Buff.clear();
        fwd.SeqPos = -1;
    }

    // The frames of the tick leave in one write. m_sendCount goes up per write and not per frame,
    // so the login, ping, message and reply frames of one tick carry the same count. The watchdog
    // is started here only when something was sent.
    if (up && m_txFrames.TxLen() > 0) {
        m_sinceSend = 0;
        ++m_sendCount;
        m_conn->Socket().write(m_txFrames.TxBytes());
        m_txFrames.ClearTx();
        m_conn->StartWatchdog();
    }
}

void TDistantControl::AppendLogin() {
    const TDCtrlLogin login = m_owner.Login();
    // Restarting the timer here spaces the attempts by LoginRetryMs even if no reply comes. User
    // and station are kept because HandleLoginReply puts them in its text and does not get them
    // from the reply.
    m_sinceLogin = 0;
    ++m_loginAttempts;
    m_loginUser = login.UserName;
    m_loginStation = login.StationName;
    m_conn->SetStatus(GetMLText(mlDCtrlLoggingIn) + QStringLiteral(" (") + GetMLText(mlAttemptCnt) +
                          QStringLiteral(": ") + QString::number(m_loginAttempts) +
                          QLatin1Char(')'),
                      GetMLText(mlNo));
    Status(FormatMLText(mlDCtrlLoginUser, {login.UserName}));
    QString scrambled;
    try {
        scrambled = ScramblePhrase(login.PasswordDigest);
    } catch (const EQvError&) {
        // The digest is damaged; it is not shown, the relay refuses the login.
        Status(QStringLiteral("Stored password digest is damaged; set the password again"));
    }
    m_txFrames.BeginFrame(CmdLogin, m_sendCount);
    m_txFrames.EndHeader();
    m_txFrames.AddInt32(login.Version);
    m_txFrames.AddString(login.UserName.toLatin1());
    m_txFrames.AddString(scrambled.toLatin1());
    m_txFrames.AddString(login.StationName.toLatin1());
    m_txFrames.AddString(login.LanguageCode.toLatin1());
    m_txFrames.AddByte(login.Role);
    m_txFrames.AddInt32(login.ServiceInfo);
    m_txFrames.EndFrame();
}

void TDistantControl::SendUserMsg() {
    if (!m_userMsgWaiting)
        return;
    // Cleared before the age test, so a message is either added to the output or dropped, and not
    // tried again on a later tick. Its age counts from the last forward request received, since it
    // is meant for the station that sent that request.
    m_userMsgWaiting = false;
    if (m_requester.isEmpty() || m_clock.MonotonicMs() - m_requestMs >= UserMsgMaxAgeMs) {
        Trace(QStringLiteral("User message dropped, no recent requester: ") + m_userMsgText);
        return;
    }
    m_txFrames.BeginFrame(CmdUserMsg, m_sendCount);
    m_txFrames.EndHeader();
    m_txFrames.AddString(m_requester.toLatin1());
    m_txFrames.AddString(m_userMsgText.toLatin1());
    m_txFrames.AddBool(m_userMsgKind != 0);
    m_txFrames.AddInt32(m_userMsgExtra);
    m_txFrames.EndFrame();
}

void TDistantControl::SendForwardReplies() {
    for (TCommInverter* inv : Inverters()) {
        if (!inv || !inv->CommIsForwarder() || inv->Fwd.State != TForwardSlot::ReplyReady)
            continue;
        TForwardSlot& fwd = inv->Fwd;
        Trace(QStringLiteral("Fwddata RtO; SeqId: ") + QString::number(fwd.ReqSeq));
        m_txFrames.BeginFrame(CmdForwardReply, m_sendCount);
        m_txFrames.EndHeader();
        m_txFrames.AddString(fwd.Requester.toLatin1());
        // The requester's own sequence and inverter number go back unchanged, since
        // HandleForwardReply on its side finds the waiting inverter by them.
        m_txFrames.AddInt32(fwd.ReqSeq);
        m_txFrames.AddInt32(fwd.ReqInvNo);
        m_txFrames.AddInt32(fwd.ReplyCode);
        m_txFrames.AddInt32(qint32(fwd.Reply.size()));
        m_txFrames.AddBytes(fwd.Reply);
        // One timing entry of three numbers, which HandleForwardReply reads in a loop at the end
        // of the frame. The elapsed time is -1 when a later request has taken over the stopwatch.
        m_txFrames.AddInt32(TimingMarker);
        m_txFrames.AddInt32(TimingIdService);
        m_txFrames.AddInt32(StopwatchElapsed(fwd.ReqSeq));
        m_txFrames.EndFrame();
        fwd.State = TForwardSlot::Idle;
        fwd.ReqSeq = 0;
    }
}

// --- Requests of this station's inverters ------------------------------------------

void TDistantControl::ForwardRequest(TInvCommDriver& driver, const QByteArray& request,
                                     TCommInverter* inverter, const QByteArray& dataPart,
                                     qint32 modbusAdr, qint32 expectedLen, qint32 extraWait) {
    if (!inverter)
        return;
    // Without a login the request cannot go, so the exchange ends at once instead of waiting for a
    // time-out. The error text is set first, because CycleFinished is told to show a custom
    // message.
    if (!m_conn->LoggedIn) {
        inverter->SetLastCommError(FormatMLText(mlDCtrlConnError1, {m_env.Host}) +
                                   QStringLiteral("\r\n\r\nLast error: ") +
                                   Quoted(m_conn->LastError()));
        driver.CycleFinished(eccFinishedWithUnrecoverableError, eCerShowCustomMsg);
        return;
    }
    if (request.size() > MaxRequestLength || dataPart.size() > MaxRequestLength) {
        Status(QStringLiteral("CommRequest too long for RemoteControl Server (%1)")
                   .arg(request.size()));
        return;
    }
    TForwardSlot& fwd = inverter->Fwd;
    // A frame still in the slot has not been picked up by Tick. The new one replaces it, so each
    // inverter has at most one request waiting.
    if (!fwd.Buff.isEmpty())
        Trace(QStringLiteral("Warning: Last FwdToRqv not done, but sending already new one (%1; "
                             "OldTxBLen: %2)")
                  .arg(inverter->CommDisplayName())
                  .arg(fwd.Buff.size()));
    const bool usb = driver.IsUsb();
    // The order of the fields must match HandleForwardRequest, which reads the same ones after an
    // extra leading string, the requester. The data part is written for serial drives only, and
    // the reader expects it on the same condition.
    TRxTxBuff frame(1280, 0);
    frame.BeginFrame(CmdForward, 0);
    frame.EndHeader();
    frame.AddString(inverter->CommRemoteNode().toLatin1());
    // Notes where the sequence number will stand in the frame. It is written as 0 here and filled
    // in by Tick, which numbers requests as it sends them.
    const int seqPos = frame.TxLen();
    frame.AddInt32(0);
    frame.AddInt32(inverter->CommInvNo());
    frame.AddInt32(usb ? ecdkUsb : ecdkSerial);
    frame.AddInt32(usb ? modbusAdr : inverter->CommPortValue());
    frame.AddInt32(0);
    frame.AddInt32(qint32(request.size()));
    frame.AddBytes(request);
    if (!usb) {
        frame.AddInt32(qint32(dataPart.size()));
        frame.AddBytes(dataPart);
    }
    frame.AddInt32(expectedLen);
    frame.AddInt32(extraWait);
    frame.EndFrame();
    fwd.Buff = frame.TxBytes();
    fwd.SeqPos = seqPos;
}

void TDistantControl::FailExchange(TCommInverter* inverter, const QString& text) {
    inverter->SetLastCommError(text);
    TInvCommDriver* driver = inverter->CommDriver();
    // The driver may by now be working for another inverter, and ending its cycle would then fail
    // the wrong exchange. The error text is set in either case.
    if (driver && driver->CurrentInverter() == inverter)
        driver->CycleFinished(eccFinishedWithUnrecoverableError, eCerShowCustomMsg);
}

TCommInverter* TDistantControl::FindInverterBySeq(const QList<TCommInverter*>& inverters,
                                                  qint32 seq, qint32 invNo, bool forward) {
    // The leading :: picks the free function and not this method, which would otherwise be found
    // first. The forward flag chooses which number is compared, that of a relayed request or that
    // of a USB exchange. A failed lookup gives nullptr, so callers must test the result.
    const TSeqLookup found = ::FindInverterBySeq(
        inverters, seq, invNo, [](const TCommInverter* inv) { return inv->CommInvNo(); },
        [forward](const TCommInverter* inv) {
            return forward ? inv->Fwd.Seq : inv->ExpectedUsbSeqId;
        });
    found.ReportProblem(m_services);
    return found.Ok() ? inverters.at(found.Index) : nullptr;
}

// --- The service instance's forwarding buffers --------------------------------------

void TDistantControl::AltCommTick(TCommInverter* inverter) {
    if (!inverter || inverter->Fwd.State != TForwardSlot::RequestReceived)
        return;
    TInvCommDriver* driver = inverter->CommDriver();
    if (!driver)
        return;
    TForwardSlot& fwd = inverter->Fwd;
    Trace(QStringLiteral("  Fwdbuf RtInv; Bytelen: ") + QString::number(fwd.Request.size()));
    // Set before the driver is started, so a second tick does not start the request again and a
    // state set during the start is not overwritten. Without a driver the request stays in
    // RequestReceived and is looked at again on the next call.
    fwd.State = TForwardSlot::SentToDrive;
    if (driver->IsUsb())
        driver->StartForwardedUsb(quint8(fwd.ModbusAdr), fwd.Request, fwd.ExpectedLen,
                                  fwd.ExtraWait);
    else
        driver->StartForwardedSerial(fwd.Request, fwd.DataPart);
}

void TDistantControl::QueueUserMsg(const QString& text, quint8 kind, qint32 extra) {
    Trace(QStringLiteral("RQV_SendsUserMsgToLastOQV ") + text);
    m_userMsgWaiting = true;
    m_userMsgText = text;
    m_userMsgKind = kind;
    m_userMsgExtra = extra;
}

// --- Administration ------------------------------------------------------------------

void TDistantControl::ShowAdminButton(qint32 rights) {
    const bool show = (rights & AdminRights) != 0;
    if (show != m_adminShown) {
        m_adminShown = show;
        emit AdminButtonVisibilityChanged(show);
    }
}

void TDistantControl::RequestUserList(qint32 value) {
    // Announced before the request is queued, so a view can switch to its placeholder until
    // UserListArrived. The frame is added behind what already waits in m_adminFrames.
    emit UserListRefreshing();
    m_adminFrames.BeginFrame(CmdUserListRequest, 0);
    m_adminFrames.EndHeader();
    m_adminFrames.AddInt32(value);
    m_adminFrames.EndFrame();
}

void TDistantControl::SendAdminRequest(qint32 deleteId, qint32 editId, const QString& userName,
                                       const QString& newDigest, qint32 rights,
                                       const QString& adminDigest) {
    // Drops what is still waiting to be sent, a list request included. Such a request is made up
    // for when the reply comes without an error, as HandleFrame then asks for the list again.
    m_adminFrames.ClearTx();
    m_adminFrames.BeginFrame(CmdAdmin, 0);
    m_adminFrames.EndHeader();
    m_adminFrames.AddInt32(deleteId);
    m_adminFrames.AddInt32(editId);
    m_adminFrames.AddString(userName.toLatin1());
    m_adminFrames.AddString(newDigest.toLatin1());
    m_adminFrames.AddInt32(rights);
    m_adminFrames.AddString(adminDigest.toLatin1());
    m_adminFrames.EndFrame();
}

// --- Stopwatch -----------------------------------------------------------------------

void TDistantControl::StopwatchStart(qint32 seq) {
    m_stopwatchSeq = seq;
    m_stopwatchStart = m_clock.MonotonicMs();
    m_stopwatchRunning = true;
}

qint32 TDistantControl::StopwatchElapsed(qint32 seq) const {
    if (!m_stopwatchRunning || seq != m_stopwatchSeq)
        return -1;
    return qint32(m_clock.MonotonicMs() - m_stopwatchStart);
}

// --- Receiving -----------------------------------------------------------------------

void TDistantControl::OnDisconnect() {
    // Puts the login timer at 1000 seconds, so that once the link is up again Tick can log in
    // without a fresh wait, as long as LoginRetryMs is shorter than that. The rights came with the
    // lost login, so the button goes too.
    m_sinceLogin = 1000000;
    ShowAdminButton(0);
}

void TDistantControl::ParseFrames(TRxTxBuff& rx) {
    const int held = rx.RxLen();
    const TRxTxBuff::TRxParseResult result = rx.TakeRxFrames([this](TRxTxBuff& r) {
        // Exceptions are caught for each frame, so one that fails does not stop the frames behind
        // it.
        try {
            HandleFrame(r);
        } catch (const std::exception& e) {
            Trace(QStringLiteral("Frame handling failed: ") + QString::fromUtf8(e.what()));
        }
    });
    // What the parser used up is the difference in length. With 300 bytes held before and 40
    // after, m_bytesTaken grows by 260 and m_bytesHeld becomes 40.
    m_bytesTaken += held - rx.RxLen();
    m_bytesHeld = rx.RxLen();
    if (result.SkippedBytes > 0)
        Trace(QStringLiteral("Skipped %1 bytes before a frame").arg(result.SkippedBytes));
}

void TDistantControl::HandleFrame(TRxTxBuff& r) {
    switch (r.Command()) {
    case CmdLoginReply: HandleLoginReply(r); break;
    case CmdPingReply: break;
    case CmdForward: HandleForwardRequest(r); break;
    case CmdForwardConfirm: HandleConfirmation(r); break;
    case CmdForwardReply: HandleForwardReply(r); break;
    case CmdUserMsg: HandleUserMsg(r); break;
    case CmdServerMsg: HandleServerMsg(r); break;
    case CmdAdminReply: {
        TPayloadReader p{r};
        const QString error = p.Str();
        if (!p.Ok())
            break;
        if (!error.isEmpty()) {
            PeerMessage(kPrefix + error, 2);
            emit AdminError(error);
        } else {
            RequestUserList(0);
        }
        break;
    }
    case CmdUserList: HandleUserList(r); break;
    default: Trace(QStringLiteral("Got Unhandled KMD: ") + QString::number(r.Command()));
    }
}

void TDistantControl::HandleLoginReply(TRxTxBuff& r) {
    TPayloadReader p{r};
    const qint32 result = p.Int();
    const QString connId = p.Str();
    const QString info = p.Str();
    const QString error = p.Str();
    const qint32 rights = p.Int();
    if (!p.Ok()) {
        Trace(QStringLiteral("Bad login reply dropped"));
        return;
    }
    // LoggedIn is what opens pings, waiting administration frames and ForwardRequest, so it is set
    // only in this branch. After a refusal it is false and Tick sends the next login once
    // LoginRetryMs has passed.
    if (result == LoggedInCode) {
        ShowAdminButton(rights);
        const QString text = GetMLText(mlDCtrlLoginOk) + QStringLiteral(" (") +
                             Quoted(m_loginUser + QLatin1Char('.') + m_loginStation) +
                             QStringLiteral(", ") + Quoted(connId) + QLatin1Char(')');
        Status(text + QStringLiteral("; ") + Quoted(info));
        m_conn->SetStatus(text, GetMLText(mlYes));
        m_conn->LoggedIn = true;
        return;
    }
    ShowAdminButton(0);
    const QString text = GetMLText(mlDCtrlLoginErr) + QStringLiteral("; User: ") +
                         Quoted(m_loginUser) + QStringLiteral("; ConnId: ") + Quoted(connId) +
                         QStringLiteral("; Code:") + QString::number(result) +
                         QStringLiteral("; Msg: ") + Quoted(error);
    Status(text);
    m_conn->SetLastError(text);
    m_conn->LoggedIn = false;
}

void TDistantControl::HandleForwardRequest(TRxTxBuff& r) {
    TPayloadReader p{r};
    const QString requester = p.Str();
    p.Str(); // this station
    const qint32 seq = p.Int();
    const qint32 invNo = p.Int();
    const qint32 kind = p.Int();
    // The Modbus address for a USB drive but the port for a serial one, as ForwardRequest filled
    // it.
    const qint32 address = p.Int();
    p.Int();
    const QByteArray request = p.Bytes();
    QByteArray dataPart;
    if (kind == ecdkSerial)
        dataPart = p.Bytes();
    const qint32 expectedLen = p.Int();
    const qint32 extraWait = p.Int();
    if (!p.Ok()) {
        Trace(QStringLiteral("Bad forward request dropped"));
        return;
    }
    if (!m_env.ServiceInstance) {
        // The requester and the time must be stored for the message to go out, as SendUserMsg
        // checks both. Kind 1 is sent as a true error flag, which makes HandleUserMsg at the other
        // station end its exchange with this one.
        m_requester = requester;
        m_requestMs = m_clock.MonotonicMs();
        QueueUserMsg(GetMLText(mlDCtrlStartService), 1, 0);
        Status(QStringLiteral("Declining Tx from OQV ") + Quoted(requester) +
               QStringLiteral(", because \"Quorvel_DCtrl service\" is not started"));
        return;
    }
    m_requester = requester;
    m_requestMs = m_clock.MonotonicMs();
    StopwatchStart(seq);
    Trace(QStringLiteral("ShipdataSpot3 Got TxOtR_Req; With SeqId: ") + QString::number(seq));
    TCommInverter* buffer = nullptr;
    if (kind == ecdkUsb)
        buffer = m_owner.UsbForwarder();
    else if (kind == ecdkSerial)
        buffer = m_owner.SerialForwarder(address);
    else {
        Trace(QStringLiteral("Got TxOtR_Req with unknown DrvType: ") + QString::number(kind));
        return;
    }
    if (!buffer) {
        Trace(QStringLiteral("No forwarding buffer for DrvType %1, port %2").arg(kind).arg(address));
        return;
    }
    TForwardSlot& fwd = buffer->Fwd;
    if (fwd.State != TForwardSlot::Idle) {
        Trace(QStringLiteral("Canceling previous comm req from OQV"));
        fwd.State = TForwardSlot::Idle;
    }
    fwd.Requester = requester;
    fwd.ReqSeq = seq;
    fwd.ReqInvNo = invNo;
    fwd.ModbusAdr = kind == ecdkUsb ? address : 0;
    fwd.Request = request;
    fwd.DataPart = dataPart;
    fwd.ExpectedLen = expectedLen;
    fwd.ExtraWait = extraWait;
    fwd.ReplyCode = 0;
    fwd.Reply.clear();
    // Set last, because AltCommTick starts on this state and needs the fields above to be
    // complete.
    fwd.State = TForwardSlot::RequestReceived;
    LogForwarded(requester, kind, request);
    if (m_env.CallbackTarget)
        QCoreApplication::postEvent(m_env.CallbackTarget,
                                    new QEvent(WM_MYMSG_COMMMANAGERCALLBACK));
}

void TDistantControl::LogForwarded(const QString& station, int kind, const QByteArray& request) {
    // Changes to the drive made for another station are always logged with
    // who asked: the relay link is plain TCP.
    const QString function = DecodeFunction(kind, request);
    if (function.isEmpty())
        return;
    m_services.ShowStatusMsg(kPrefix + QStringLiteral("Forwarded %1 for station %2 (user of "
                                                      "this station: %3)")
                                           .arg(function, Quoted(station), Quoted(m_loginUser)),
                             1);
}

void TDistantControl::HandleConfirmation(TRxTxBuff& r) {
    TPayloadReader p{r};
    const qint32 invNo = p.Int();
    const qint32 seq = p.Int();
    const QString station = p.Str();
    const bool online = p.Bool();
    const bool connOk = p.Bool();
    if (!p.Ok()) {
        Trace(QStringLiteral("Bad forward confirmation dropped"));
        return;
    }
    if (SerialLogging())
        m_services.ShowStatusMsg(
            QStringLiteral(
                "Confirmation received for ShipdataSpot2 InvId: %1; SeqId: %2; DeltaT: %3;")
                .arg(invNo)
                .arg(seq)
                .arg(StopwatchElapsed(seq)),
            1);
    // A good confirmation only says that the request got through; the exchange stays open until
    // the reply comes.
    if (online && connOk)
        return;
    Status(QStringLiteral("Error Fwdbuf to station %1; Station status On-line: %2; ConnOk: %3;")
               .arg(Quoted(station), BoolText(online), BoolText(connOk)));
    TCommInverter* inv = FindInverterBySeq(Inverters(), seq, invNo, true);
    if (inv && inv->CommDriver()) {
        // Clearing the number first keeps a late reply with this sequence from being matched to an
        // exchange that has already failed.
        inv->Fwd.Seq = 0;
        FailExchange(inv, QStringLiteral("Distant station ") + Quoted(station) +
                              QStringLiteral(" is not On-line "));
    }
}

void TDistantControl::HandleForwardReply(TRxTxBuff& r) {
    TPayloadReader p{r};
    const QString sender = p.Str();
    const QString requester = p.Str();
    const qint32 seq = p.Int();
    const qint32 invNo = p.Int();
    const qint32 result = p.Int();
    const QByteArray reply = p.Bytes();
    QString timing;
    // Timing entries are optional and take 12 bytes each, three 4-byte numbers. The loop ends when
    // fewer are left or the marker differs, so 30 bytes give at most two entries and leave 6
    // unread.
    while (p.Ok() && r.BytesLeft() >= 12) {
        const qint32 marker = p.Int();
        const qint32 id = p.Int();
        const qint32 ms = p.Int();
        if (marker != TimingMarker)
            break;
        timing += QStringLiteral(" DeltaTSId%1: %2;").arg(id).arg(ms);
    }
    if (!p.Ok()) {
        Trace(QStringLiteral("Bad forward reply dropped"));
        return;
    }
    TCommInverter* inv = FindInverterBySeq(Inverters(), seq, invNo, true);
    if (!inv)
        return;
    inv->Fwd.Seq = 0;
    if (SerialLogging())
        m_services.ShowStatusMsg(
            QStringLiteral("ShipdataSpot8 SeqId: %1; from %2; to: %3; ByteCnt: %4; DeltaTS: %5;")
                    .arg(seq)
                    .arg(sender, requester)
                    .arg(reply.size())
                    .arg(StopwatchElapsed(seq)) +
                timing,
            1);
    TInvCommDriver* driver = inv->CommDriver();
    // If the driver has gone on to another inverter, the reply comes too late and is dropped.
    if (!driver || driver->CurrentInverter() != inv)
        return;
    if (driver->IsUsb()) {
        // The reply is stored on the inverter before the driver's call is queued, so it is in
        // place when that call runs outside this receive handler.
        inv->UsbReplyStatus = result;
        inv->UsbReply = reply;
        inv->UsbReplyPending = true;
        m_services.QueueProc(
            nullptr, [driver](QObject*) { driver->UsbReceive(); }, inv->CommCallGuard());
    } else {
        inv->Fwd.SerialReply = reply;
        m_services.QueueProc(
            nullptr, [driver](QObject*) { driver->ProcessRemoteSerialReply(); },
            inv->CommCallGuard());
    }
}

void TDistantControl::HandleUserMsg(TRxTxBuff& r) {
    TPayloadReader p{r};
    const QString sender = p.Str();
    p.Str(); // this station
    const QString message = p.Str();
    const bool error = p.Bool();
    p.Int();
    if (!p.Ok()) {
        Trace(QStringLiteral("Bad user message dropped"));
        return;
    }
    const QString text = FormatMLText(mlDCtrlMsgFromStat, {sender}) + QStringLiteral(": ") + message;
    bool failed = false;
    if (error) {
        // An error from a station ends the exchange of each inverter that is reached through it,
        // compared by name without regard to case. The text then becomes that inverter's error,
        // and PeerMessage is used only if no inverter matched.
        for (TCommInverter* inv : Inverters()) {
            if (!inv || inv->CommIsForwarder() ||
                inv->CommRemoteNode().compare(sender, Qt::CaseInsensitive) != 0)
                continue;
            failed = true;
            FailExchange(inv, text);
        }
    }
    if (!failed)
        PeerMessage(text, 1);
}

void TDistantControl::HandleServerMsg(TRxTxBuff& r) {
    TPayloadReader p{r};
    const qint32 severity = p.Int();
    const QString text = p.Str();
    if (!p.Ok()) {
        Trace(QStringLiteral("Bad server message dropped"));
        return;
    }
    // The box shows from the deferred-call queue.
    PeerMessage(kPrefix + text, severity == 0 ? 1 : 2);
}

void TDistantControl::HandleUserList(TRxTxBuff& r) {
    TPayloadReader p{r};
    const QString error = p.Str();
    if (!p.Ok())
        return;
    if (!error.isEmpty()) {
        PeerMessage(kPrefix + error, 2);
        emit AdminError(error);
        return;
    }
    p.Int();
    // Five fields of 4 bytes make at least 20 per row, so with 100 bytes left a count above 5
    // cannot be true and is refused before the loop starts.
    const qint32 count = p.Int();
    // The smallest row: id, empty name, rights, date, count.
    if (!p.Ok() || count < 0 || count > r.BytesLeft() / 20) {
        Trace(QStringLiteral("Bad user list dropped"));
        return;
    }
    QList<TUserListItemData> users;
    for (qint32 k = 0; k < count; ++k) {
        TUserListItemData row;
        row.UserId = p.Int();
        row.UserName = p.Str();
        row.AccessRights = p.Int();
        // A 4-byte float holds a day number near 45000 in steps of 1/256 day, so login times come
        // in steps of about 5.6 minutes.
        row.LastLogin = double(r.ReadSingle());
        row.LoginCount = p.Int();
        // One bad row drops the whole list: UserListArrived carries a complete list or is not
        // emitted.
        if (!p.Ok()) {
            Trace(QStringLiteral("Bad user list dropped"));
            return;
        }
        users.append(row);
    }
    emit UserListArrived(users);
}
