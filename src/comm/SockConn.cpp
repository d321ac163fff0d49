#include "comm/SockConn.h"

#include "common/CommonUtils.h"
#include "common/MLConst.h"
#include "common/MainServices.h"

#include <algorithm>
#include <array>
#include <exception>

namespace {

// Socket errors by the numbers the status texts and the session log have
// always shown, with the hint that goes with some of them.
struct TSocketErrorText {
    QAbstractSocket::SocketError Error;
    int Code;
    const char* Hint;
};

constexpr std::array<TSocketErrorText, 7> SocketErrorTexts{{
    {QAbstractSocket::ConnectionRefusedError, 10061,
     " (WSAECONNREFUSED, Server is in mantanance mode)"},
    {QAbstractSocket::NetworkError, 10065,
     " (WSAEHOSTUNREACH, No Internet access?, Proxy settings not configured?, Firewall is blocking Port 5000?)"},
    {QAbstractSocket::SocketTimeoutError, 10060, " (WSAETIMEDOUT, Poor Internet connection?)"},
    {QAbstractSocket::RemoteHostClosedError, 10054,
     " (WSAECONNRESET, Server closed the connection unexpectedly)"},
    {QAbstractSocket::HostNotFoundError, 11001, ""},
    {QAbstractSocket::SocketAccessError, 10013, ""},
    {QAbstractSocket::SocketResourceError, 10055, ""},
}};

// The answers of a connection without an owner.
const TSockConnOwner& NoOwner() {
    static const TSockConnOwner none;
    return none;
}

} // namespace

TSockConn::TSockConn(TMainServices& services, const QString& name, TDisconnectProc onDisconnect,
                     TDataProc onData, int kind, quint16 port, const QString& host, TClock& clock,
                     const TSockConnOwner* owner, QObject* parent)
    : QObject(parent), m_name(name), m_kind(kind), m_host(host), m_port(port), m_services(services),
      m_clock(clock), m_owner(owner ? *owner : NoOwner()), m_onDisconnect(std::move(onDisconnect)),
      m_onData(std::move(onData)), m_socket(new QTcpSocket(this)), m_tx(4096, 4096),
      m_rx(4096, 4096) {
    connect(m_socket, &QTcpSocket::readyRead, this, &TSockConn::OnSockRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TSockConn::OnSockError);
    // Requests are small and answered one by one: send them at once.
    connect(m_socket, &QTcpSocket::connected, this,
            [this] { m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    SetStatus(QStringLiteral("Connection attempt not done yet"), GetMLText(mlNo));
}

TSockConn::~TSockConn() {
    m_socket->disconnect(this);
    m_socket->abort();
}

void TSockConn::Tick() {
    const qint64 now = m_clock.MonotonicMs();
    if (!m_started) {
        m_started = true;
        m_lastTick = now;
        return;
    }
    const qint64 elapsed = now - m_lastTick;
    m_lastTick = now;
    m_sinceAttempt += elapsed;
    if (m_watchdogRunning)
        m_watchdogMs += elapsed;

    if (m_state == scNew)
        Reconnect(true);
    if (m_state == scRxError) {
        SetLastError(QStringLiteral("Receive error, restarting connection..."));
        Reconnect(false);
    }
    if (m_state == scWaiting && m_sinceAttempt > ReconnectIntervalMs)
        Attempt();
    if (m_state == scConnecting && m_socket->state() == QAbstractSocket::ConnectedState) {
        if (m_kind == KindDistantControl)
            SetStatus(GetMLText(mlConnOkNowLogin), GetMLText(mlNo));
        else
            SetStatus(GetMLText(mlConnOk), GetMLText(mlYes));
        m_state = scConnected;
    }
    if (m_state == scConnected && m_socket->state() != QAbstractSocket::ConnectedState) {
        SetLastError(QStringLiteral("Connection terminated by server"));
        Reconnect(false);
    }
    if (m_watchdogRunning && m_watchdogMs > WatchdogLimitMs) {
        SetLastError(QStringLiteral("Waiting for response timed out, restarting connection..."));
        Reconnect(false);
        m_watchdogRunning = false;
        m_watchdogMs = 0;
    }
}

qint64 TSockConn::NextDueMs() const {
    if (!m_started)
        return 0;
    const qint64 since = m_clock.MonotonicMs() - m_lastTick;
    qint64 due = -1;
    const auto sooner = [&due](qint64 ms) {
        ms = std::max<qint64>(ms, 0);
        if (due < 0 || ms < due)
            due = ms;
    };
    switch (m_state) {
    case scNew:
    case scRxError:
        return 0;
    case scWaiting:
        // Tick attempts once more than the interval has passed.
        sooner(ReconnectIntervalMs + 1 - m_sinceAttempt - since);
        break;
    case scConnecting:
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            return 0;
        break;
    case scConnected:
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return 0;
        break;
    default:
        break;
    }
    if (m_watchdogRunning)
        sooner(WatchdogLimitMs + 1 - m_watchdogMs - since);
    return due;
}

void TSockConn::Attempt() {
    m_sinceAttempt = 0;
    // The state is set before connecting, so that an error reported at once
    // is not overwritten.
    m_state = scConnecting;
    ++m_attempts;
    SetStatus(QStringLiteral("%1 \"%2:%3\"; %4: %5")
                  .arg(GetMLText(mlConnTo), m_host)
                  .arg(m_port)
                  .arg(GetMLText(mlAttemptCnt))
                  .arg(m_attempts),
              GetMLText(mlNo));
    // Whatever is left of the previous connection goes; a new connection is a
    // new byte stream, in which a half frame of the old one means nothing.
    m_socket->abort();
    m_rx.RxClear();
    // The driver service's link sends one small request at a time and waits
    // for its reply: unbuffered, a request goes to the system's socket as it
    // is written, without Qt's write buffer switching a write notifier on and
    // off (each switch wakes the event loop) for every request.
    m_socket->connectToHost(m_host, m_port,
                            m_kind == KindDriverService
                                ? QIODevice::ReadWrite | QIODevice::Unbuffered
                                : QIODevice::ReadWrite);
}

void TSockConn::Reconnect(bool immediately) {
    if (m_onDisconnect)
        m_onDisconnect();
    LoggedIn = false;
    m_state = scWaiting;
    // A response awaited on the old connection is not awaited on the next one.
    m_watchdogRunning = false;
    m_watchdogMs = 0;
    if (immediately)
        m_sinceAttempt = 1000000;
}

void TSockConn::StartWatchdog() {
    if (m_watchdogRunning)
        return;
    m_watchdogRunning = true;
    m_watchdogMs = 0;
}

void TSockConn::SetStatus(const QString& text, const QString& shortText) {
    m_statusText = text;
    m_statusShort = shortText;
    emit StatusChanged(text, shortText);
}

void TSockConn::SetLastError(const QString& text) {
    m_lastError = text;
    emit LastErrorChanged(text);
    if (m_kind == KindDistantControl && !text.isEmpty())
        SetStatus(m_statusText, GetMLText(mlNo));
}

qint64 TSockConn::ReceiveBlock(char* data, qint64 maxSize) {
    return m_socket->read(data, maxSize);
}

void TSockConn::OnSockRead() {
    char block[TRxTxBuff::RxChunkSize];
    // Take everything that arrived, one block at a time. An unbuffered socket
    // is read directly from the system's socket, until a read leaves it
    // empty (a block that did not fill the buffer; what arrives later wakes
    // the socket's notifier again). Only such a read notices that the peer
    // closed the connection or that it broke: the socket is then unconnected
    // and its error is handled as a buffered socket's own report of it.
    const bool direct = m_socket->openMode().testFlag(QIODevice::Unbuffered);
    while (direct || m_socket->bytesAvailable() > 0) {
        const qint64 length = ReceiveBlock(block, sizeof block);
        if (length <= 0) {
            if (length < 0 && direct && m_socket->state() != QAbstractSocket::ConnectedState) {
                // The read found the connection closed or broken, which a
                // buffered socket reports by itself.
                OnSockError(m_socket->error());
            } else if (length < 0) {
                Trace(QStringLiteral("RxError"));
                m_state = scRxError;
            }
            return;
        }
        HandleBlock(block, length);
        if (direct && length < qint64(sizeof block))
            return;
    }
}

void TSockConn::HandleBlock(const char* data, qint64 length) {
    if (m_kind == KindDriverService && m_owner.SerialLogging())
        m_services.ShowStatusMsg(
            QStringLiteral("OnSockRead; Len:") + PadToWidth(3, true, QString::number(length)) +
                QStringLiteral("; Data: ") +
                BytesToHex(QString(), reinterpret_cast<const quint8*>(data), int(length), true),
            1);
    if (!m_lastError.isEmpty())
        SetLastError(QString());
    m_rx.RxAppend(data, int(length));
    m_watchdogRunning = false;
    m_watchdogMs = 0;
    try {
        if (m_onData)
            m_onData(m_rx);
    } catch (const std::exception& e) {
        Log(QString::fromUtf8(e.what()));
    }
    m_state = scConnected;
}

void TSockConn::OnSockError(QAbstractSocket::SocketError error) {
    // A working connection the server closed is noticed by the tick; one
    // that is closed while it is being made fails like any other attempt.
    if (error == QAbstractSocket::RemoteHostClosedError && m_state == scConnected)
        return;
    int code = int(error);
    QString hint;
    for (const TSocketErrorText& e : SocketErrorTexts) {
        if (e.Error == error) {
            code = e.Code;
            hint = QString::fromLatin1(e.Hint);
            break;
        }
    }
    const QString text =
        QStringLiteral("SockConn \"%1\" Error: %2%3").arg(m_name).arg(code).arg(hint);
    SetLastError(text);
    Log(text);
    Reconnect(false);
}

void TSockConn::Log(const QString& text) {
    if (m_owner.LoggingAllowed())
        m_services.ShowStatusMsg(m_name + QStringLiteral(": ") + text, 1);
}

// The services write the developer trace only while logging is allowed.
void TSockConn::Trace(const QString& text) {
    m_services.DebugTrace(m_name + QStringLiteral(": ") + text);
}
