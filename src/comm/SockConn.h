#pragma once

// A TCP client that keeps one connection to a server alive for its owner
// (the driver-service link, the relay-server link) and hands every received
// block to the owner's parser.
//
// The client is a polled state machine: the owner calls Tick() from its own
// timer, and the tick connects, notices a lost connection, reconnects at most
// every ReconnectIntervalMs and watches for missing responses. The owner
// sends on Socket() itself and then calls StartWatchdog() when it expects an
// answer. Time is taken from a TClock so that tests can drive it.

#include "comm/RxTxBuff.h"
#include "common/Clock.h"

#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <functional>

class TMainServices;

// What the connection asks of its owner (the driver-service link, the
// relay client); without an owner the defaults below hold.
class TSockConnOwner {
public:
    virtual ~TSockConnOwner() = default;
    // Whether the settings' serial-logging switch is on; asked for kind 1
    // only, whose received blocks then go to the status line.
    virtual bool SerialLogging() const { return false; }
    // Whether the connection's troubles go to the status line and the
    // session log (the developer's logging switch).
    virtual bool LoggingAllowed() const { return true; }
};

class TSockConn : public QObject {
    Q_OBJECT
public:
    enum TState : int {
        scNew = 0,
        scWaiting = 1,     // waiting for the next connection attempt
        scConnecting = 2,
        scConnected = 10,
        scRxError = 99,    // a receive failed; the next tick reconnects
    };
    // Connection kinds: where the status texts go.
    static constexpr int KindDriverService = 1;
    static constexpr int KindDistantControl = 2;

    static constexpr qint64 ReconnectIntervalMs = 10000;
    static constexpr qint64 WatchdogLimitMs = 20000;

    using TDisconnectProc = std::function<void()>;
    using TDataProc = std::function<void(TRxTxBuff& rx)>;

    // `onDisconnect` and `onData` are the owner's own handlers: the
    // connection calls them back when it is lost and with every received
    // block. `owner` answers the connection's questions and must outlive it
    // (nullptr: the defaults of TSockConnOwner); so must `services`, which
    // show the connection's troubles and traces.
    TSockConn(TMainServices& services, const QString& name, TDisconnectProc onDisconnect,
              TDataProc onData, int kind, quint16 port, const QString& host,
              TClock& clock = TClock::System(), const TSockConnOwner* owner = nullptr,
              QObject* parent = nullptr);
    ~TSockConn() override;

    void Tick();
    // Milliseconds until Tick has something to do (0: at once), or -1 while
    // only an event of the socket can give it work: a connection made or
    // lost is seen by the socket's own signals, after which this answers 0.
    // Counts what passed since the last tick.
    qint64 NextDueMs() const;
    // Calls the on-disconnect callback, clears the logged-in flag and waits
    // for the next attempt; with immediately the next tick makes it. The
    // socket stays as it is until that attempt.
    void Reconnect(bool immediately);
    // Starts the response watchdog unless it runs already.
    void StartWatchdog();
    void SetStatus(const QString& text, const QString& shortText);
    void SetLastError(const QString& text);

    QTcpSocket& Socket() { return *m_socket; }
    int State() const { return m_state; }
    int Attempts() const { return m_attempts; }
    const QString& Name() const { return m_name; }
    int Kind() const { return m_kind; }
    const QString& Host() const { return m_host; }
    quint16 Port() const { return m_port; }
    bool WatchdogRunning() const { return m_watchdogRunning; }
    const QString& LastError() const { return m_lastError; }
    const QString& StatusText() const { return m_statusText; }
    const QString& StatusShort() const { return m_statusShort; }
    TRxTxBuff& TxBuff() { return m_tx; }
    TRxTxBuff& RxBuff() { return m_rx; }

    // Set and cleared by the owner (the relay login); cleared on every reconnect.
    bool LoggedIn = false;

signals:
    // For the connection-status window and, for kind 2, the main window's
    // remote-connection status.
    void StatusChanged(const QString& text, const QString& shortText);
    void LastErrorChanged(const QString& text);

protected:
    // Reads up to maxSize bytes from the socket; a negative answer is a
    // receive error.
    virtual qint64 ReceiveBlock(char* data, qint64 maxSize);

private:
    void OnSockRead();
    void OnSockError(QAbstractSocket::SocketError error);
    void HandleBlock(const char* data, qint64 length);
    void Attempt();
    void Log(const QString& text);
    void Trace(const QString& text);

    QString m_name;
    int m_kind;
    QString m_host;
    quint16 m_port;
    TMainServices& m_services;
    TClock& m_clock;
    const TSockConnOwner& m_owner;
    TDisconnectProc m_onDisconnect;
    TDataProc m_onData;
    QTcpSocket* m_socket;  // child of this object
    int m_state = scNew;
    int m_attempts = 0;
    bool m_started = false;
    qint64 m_lastTick = 0;
    qint64 m_sinceAttempt = 0;
    bool m_watchdogRunning = false;
    qint64 m_watchdogMs = 0;
    QString m_lastError;
    QString m_statusText;
    QString m_statusShort;
    TRxTxBuff m_tx;
    TRxTxBuff m_rx;
};
