/*
 * Tests the reconnecting socket client over loopback TCP, with time taken from a clock that the
 * cases move by hand. TConnected holds a listening server, a TClient and the accepted peer socket;
 * Open must succeed before the peer is used. Bytes sent by the peer pass through the event loop
 * into ReceiveBlock and on to the frame callback, which records command numbers in Commands.
 * Timeouts and new attempts are driven by Tick, so a case advances the clock, ticks, and then
 * looks at the state, the attempt count and the last error. Waiting for the network takes real
 * time and leaves the test clock alone.
 */
#include "comm/SockConn.h"
#include "common/MainServices.h"
#include "support/QvTest.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {

// A client whose socket reads can be made to fail or come back empty.
class TFaultySockConn : public TSockConn {
public:
    using TSockConn::TSockConn;
    qint64 NextRead = 1;  // 1: read normally; 0 or -1: answer that once
protected:
    qint64 ReceiveBlock(char* data, qint64 maxSize) override {
        if (NextRead <= 0) {
            // The value goes back to 1 before returning, so only one read is faked: with -1 set,
            // the first call returns -1 and the second reads the socket. The faked call takes
            // nothing from the socket, so the bytes that caused it stay unread there.
            const qint64 r = NextRead;
            NextRead = 1;
            return r;
        }
        return TSockConn::ReceiveBlock(data, maxSize);
    }
};

// The switches the test sets for the connection.
struct TSwitches final : TSockConnOwner {
    bool Logging = false;
    bool Allowed = true;
    bool SerialLogging() const override { return Logging; }
    bool LoggingAllowed() const override { return Allowed; }
};

// The client under test with a clock the test moves, and what its owner saw.
struct TClient {
    // The members down to Owner come before Conn because Conn reaches them through its callbacks,
    // a reference or a pointer. They are built first and destroyed last, so they outlive the
    // connection.
    TTestClock Clock{1000};
    int Disconnects = 0;
    QList<int> Commands;
    TSwitches Owner;
    std::unique_ptr<TFaultySockConn> Conn;

    TClient(TMainServices& services, quint16 port, int kind = TSockConn::KindDriverService) {
        // Both callbacks capture this, so a TClient must stay where it was built and must not be
        // copied or moved.
        Conn = std::make_unique<TFaultySockConn>(
            services, QStringLiteral("TestSock"), [this] { ++Disconnects; },
            [this](TRxTxBuff& rx) {
                rx.TakeRxFrames([this](TRxTxBuff& r) { Commands << r.Command(); });
            },
            kind, port, QStringLiteral("127.0.0.1"), Clock, &Owner);
    }

    // Ticks (without moving the clock) and lets the sockets work until cond
    // holds; generous, it only bounds a failing run.
    bool TickUntil(const std::function<bool()>& cond) {
        // This deadline runs on real time, not on Clock, so waiting for the network leaves the
        // reconnect and watchdog times where the case put them.
        QDeadlineTimer deadline(20000);
        // The tick comes before the check, so there is at least one. The function returns as soon
        // as the condition holds after a tick, so no further tick can already start the next
        // attempt.
        do {
            Conn->Tick();
            if (cond())
                return true;
            QTest::qWait(2);
        } while (!deadline.hasExpired());
        return false;
    }
    bool TickUntilState(int state) {
        return TickUntil([this, state] { return Conn->State() == state; });
    }
    // Moves the clock and ticks once.
    void Advance(qint64 ms) {
        Clock.Advance(ms);
        Conn->Tick();
    }
    // Two ticks: the first connection attempt, then until connected.
    bool Connect() {
        // The first tick leaves the state at scNew and the second starts the attempt. The clock
        // stands still meanwhile, so for a fresh client the attempt is made at 1000 and the 10 s
        // wait counts from there.
        Conn->Tick();
        Conn->Tick();
        return TickUntilState(TSockConn::scConnected);
    }
};

// The server's side of the next connection.
QTcpSocket* Accept(QTcpServer& server) {
    // A connection already taken in by the event loop sits in the pending queue, and
    // waitForNewConnection would wait for another one, so the queue is looked at first.
    if (!server.hasPendingConnections() && !server.waitForNewConnection(20000))
        return nullptr;
    // The server is the parent of this socket and deletes it, so callers must not delete it or use
    // it after the server is gone.
    return server.nextPendingConnection();
}

// The set-up of most cases: a loopback server and a client connected to
// it, with the server's side of the connection.
struct TConnected {
    // Declared before Client because the constructor starts listening while it initialises Client,
    // to have the port for it. The order also destroys the client before the server.
    QTcpServer Server;
    TClient Client;
    // Null until Open succeeds. Cases reach it through a structured binding by reference, so
    // assigning a newly accepted socket to peer updates this member.
    QTcpSocket* Peer = nullptr;

    explicit TConnected(TMainServices& services)
        : Client(services, Server.listen(QHostAddress::LocalHost) ? Server.serverPort() : 0) {}
    // Connects and accepts; false when the server does not listen or the
    // connection does not come up.
    bool Open() {
        if (!Server.isListening() || !Client.Connect())
            return false;
        Peer = Accept(Server);
        return Peer != nullptr;
    }
};

// Gives a port on which connections are refused: the system picks a free one for the probe, and
// closing the probe leaves nobody listening. The number is read before close, because a closed
// server reports port 0.
quint16 ClosedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        qFatal("no loopback port");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Writes bytes on the server side and waits until they are out.
void Send(QTcpSocket* peer, const QByteArray& bytes) {
    peer->write(bytes);
    // flush hands over what the system takes at once, without blocking. Anything left goes out
    // when the event loop runs, as it does in the wait that follows each Send.
    peer->flush();
}

} // namespace

class tst_SockConn : public QObject {
    Q_OBJECT
private slots:
    void init();
    void connectsOnSecondTick_data();
    void connectsOnSecondTick();
    void framesReachTheOwner();
    void reconnectAfterServerDrops_data();
    void reconnectAfterServerDrops();
    void refusedAttemptsRepeatEvery10s();
    void closedWhileBeingMadeFailsTheAttempt_data();
    void closedWhileBeingMadeFailsTheAttempt();
    void loggingSwitchedOffKeepsTheStatusLineQuiet();
    void watchdog_data();
    void watchdog();
    void receiveErrorReconnects();
    void zeroLengthReadChangesNothing();
    void halfFrameOfOldConnectionIsDropped();
    void lastErrorOnRelayLinkShowsNo_data();
    void lastErrorOnRelayLinkShowsNo();
    void serialLoggingShowsReceivedBytes();

private:
    TMainServices m_services;
    QStringList m_statusLines;
};

// Runs before each data row as well as before each plain case. m_services outlives them all, so
// without the disconnect the second run would record every status line twice.
void tst_SockConn::init() {
    m_statusLines.clear();
    // This test's recorders only.
    disconnect(&m_services, nullptr, this, nullptr);
    connect(&m_services, &TMainServices::statusLine, this,
            [this](const QString& t) { m_statusLines << t; });
    connect(&m_services, &TMainServices::logLine, this, [](const QString&) {});
}

void tst_SockConn::connectsOnSecondTick_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("connectedText");
    QTest::addColumn<QString>("connectedShort");
    QTest::newRow("driver service") << TSockConn::KindDriverService << "Connection ok" << "Yes";
    // On a relay link an open socket is not enough: the login still follows, so the short status
    // stays at No although the state is scConnected.
    QTest::newRow("relay server") << TSockConn::KindDistantControl
                                  << "Connection to server established, logging in..." << "No";
}

void tst_SockConn::connectsOnSecondTick() {
    QFETCH(int, kind);
    QFETCH(QString, connectedText);
    QFETCH(QString, connectedShort);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TClient c(m_services, server.serverPort(), kind);
    QSignalSpy status(c.Conn.get(), &TSockConn::StatusChanged);
    QCOMPARE(c.Conn->State(), int(TSockConn::scNew));
    QCOMPARE(c.Conn->StatusText(), QStringLiteral("Connection attempt not done yet"));
    QCOMPARE(c.Conn->StatusShort(), QStringLiteral("No"));

    c.Conn->Tick();
    QCOMPARE(c.Conn->State(), int(TSockConn::scNew));
    QCOMPARE(c.Conn->Attempts(), 0);
    c.Conn->Tick();  // no 10 s wait before the first attempt
    QCOMPARE(c.Conn->State(), int(TSockConn::scConnecting));
    QCOMPARE(c.Conn->Attempts(), 1);
    QCOMPARE(c.Disconnects, 1);  // the first reconnect tells the owner too
    QCOMPARE(c.Conn->StatusText(),
             QStringLiteral("Connecting to \"127.0.0.1:%1\"; attempt: 1").arg(server.serverPort()));
    QCOMPARE(c.Conn->StatusShort(), QStringLiteral("No"));

    QVERIFY(c.TickUntilState(TSockConn::scConnected));
    QVERIFY(Accept(server));
    QCOMPARE(c.Conn->StatusText(), connectedText);
    QCOMPARE(c.Conn->StatusShort(), connectedShort);
    QCOMPARE(c.Conn->Attempts(), 1);
    QCOMPARE(status.size(), 2);
    QCOMPARE(status.last().at(0).toString(), connectedText);
}

void tst_SockConn::framesReachTheOwner() {
    TConnected link(m_services);
    QVERIFY(link.Open());
    auto& [server, c, peer] = link;

    // The owner sends and awaits an answer.
    c.Conn->TxBuff().BeginFrame(2500, 0);
    c.Conn->TxBuff().EndHeader();
    c.Conn->TxBuff().EndFrame();
    c.Conn->Socket().write(c.Conn->TxBuff().TxBytes());
    c.Conn->TxBuff().ClearTx();
    c.Conn->StartWatchdog();
    // A frame without payload is 20 bytes long, so this waits for the whole frame before its
    // content is compared.
    QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), qint64(20), 20000);
    QCOMPARE(peer->readAll(), qvtest::ServiceFrame(2500));

    const QByteArray a = qvtest::ServiceFrame(2501, qvtest::Le32(7));
    const QByteArray b = qvtest::ServiceFrame(2401, QByteArray(20, 'x'));
    // The first write carries the 24 bytes of a and the first 10 of b's 40. Command 2501 must come
    // through at once, while the 10 bytes wait in the receive buffer for the other 30.
    Send(peer, a + b.left(10));
    QTRY_COMPARE_WITH_TIMEOUT(c.Commands, QList<int>{2501}, 20000);
    QVERIFY(!c.Conn->WatchdogRunning());  // any byte stops it
    Send(peer, b.mid(10));
    QTRY_COMPARE_WITH_TIMEOUT(c.Commands, (QList<int>{2501, 2401}), 20000);
    QCOMPARE(c.Conn->RxBuff().RxLen(), 0);

    // More than one socket read's worth at once.
    const QByteArray big = qvtest::ServiceFrame(2511, QByteArray(10000, 'y'));
    Send(peer, big + a);
    QTRY_COMPARE_WITH_TIMEOUT(c.Commands, (QList<int>{2501, 2401, 2511, 2501}), 20000);
    QCOMPARE(c.Conn->State(), int(TSockConn::scConnected));
}

void tst_SockConn::reconnectAfterServerDrops_data() {
    QTest::addColumn<qint64>("usedForMs");    // how long the connection was up
    QTest::addColumn<qint64>("furtherWait");  // then needed for the next attempt
    // The wait counts from the start of the attempt, not from the loss. After 30 s the 10 s are
    // long over. After 2 s, another 8000 ms make exactly 10000, which is still too early, and 8001
    // make 10001, which is enough.
    QTest::newRow("after 30 s: at the next tick") << qint64(30000) << qint64(0);
    QTest::newRow("after 2 s: 10 s after the attempt") << qint64(2000) << qint64(8001);
}

void tst_SockConn::reconnectAfterServerDrops() {
    QFETCH(qint64, usedForMs);
    QFETCH(qint64, furtherWait);
    TConnected link(m_services);
    QVERIFY(link.Open());
    auto& [server, c, peer] = link;
    // Set by hand because there is no login here; the check below shows that losing the connection
    // resets it.
    c.Conn->LoggedIn = true;
    c.Advance(usedForMs);
    QCOMPARE(c.Disconnects, 1);

    peer->close();
    QVERIFY(c.TickUntilState(TSockConn::scWaiting));
    QCOMPARE(c.Disconnects, 2);
    QVERIFY(!c.Conn->LoggedIn);
    QCOMPARE(c.Conn->LastError(), QStringLiteral("Connection terminated by server"));
    QCOMPARE(c.Conn->Attempts(), 1);

    if (furtherWait > 0) {
        // Stops at exactly 10000 ms since the attempt, to show that the limit itself does not
        // trigger. The last millisecond is added without a tick, so the tick below is the one that
        // starts the attempt.
        c.Advance(furtherWait - 1);
        QCOMPARE(c.Conn->State(), int(TSockConn::scWaiting));
        c.Clock.Advance(1);
    }
    c.Conn->Tick();
    QCOMPARE(c.Conn->State(), int(TSockConn::scConnecting));
    QCOMPARE(c.Conn->Attempts(), 2);
    QVERIFY(c.TickUntilState(TSockConn::scConnected));
    QVERIFY(Accept(server));
}

void tst_SockConn::refusedAttemptsRepeatEvery10s() {
    const quint16 port = ClosedPort();
    TClient c(m_services, port);
    QSignalSpy lastError(c.Conn.get(), &TSockConn::LastErrorChanged);
    c.Conn->Tick();
    c.Conn->Tick();
    QVERIFY(c.TickUntilState(TSockConn::scWaiting));
    const QString refused =
        QStringLiteral("SockConn \"TestSock\" Error: 10061 (WSAECONNREFUSED, Server is in mantanance mode)");
    QCOMPARE(c.Conn->LastError(), refused);
    QCOMPARE(lastError.size(), 1);
    QVERIFY(m_statusLines.contains(QStringLiteral("TestSock: ") + refused));
    // One call came when the first attempt started and one when it failed.
    QCOMPARE(c.Disconnects, 2);

    // Ticks without time passing do not try again.
    for (int i = 0; i < 5; ++i)
        c.Conn->Tick();
    QCOMPARE(c.Conn->Attempts(), 1);
    // The first attempt was made at clock 1000. At 11000 exactly 10 s have passed and nothing
    // happens; at 11001 the second attempt starts, so the third is due at 21002.
    c.Advance(TSockConn::ReconnectIntervalMs);
    QCOMPARE(c.Conn->Attempts(), 1);
    c.Advance(1);
    QCOMPARE(c.Conn->Attempts(), 2);
    QVERIFY(c.TickUntilState(TSockConn::scWaiting));

    // The server comes up: the next attempt connects.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, port));
    c.Advance(TSockConn::ReconnectIntervalMs + 1);
    QCOMPARE(c.Conn->Attempts(), 3);
    QVERIFY(c.TickUntilState(TSockConn::scConnected));
    QVERIFY(Accept(server));
}

// The server takes the connection and closes it before the client's tick
// saw it made: the attempt fails like a refused one, without a tick, and the
// next one waits its 10 s.
void tst_SockConn::closedWhileBeingMadeFailsTheAttempt_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("driver service") << TSockConn::KindDriverService;
    QTest::newRow("relay server") << TSockConn::KindDistantControl;
}

void tst_SockConn::closedWhileBeingMadeFailsTheAttempt() {
    QFETCH(int, kind);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TClient c(m_services, server.serverPort(), kind);
    c.Conn->Tick();
    c.Conn->Tick();
    QCOMPARE(c.Conn->State(), int(TSockConn::scConnecting));
    QTcpSocket* peer = Accept(server);
    QVERIFY(peer);
    // No tick follows, so the change to scWaiting has to come from the socket's own signals while
    // the wait runs the event loop.
    peer->close();
    QTRY_COMPARE_WITH_TIMEOUT(c.Conn->State(), int(TSockConn::scWaiting), 20000);
    QCOMPARE(c.Conn->LastError(),
             QStringLiteral("SockConn \"TestSock\" Error: 10054 (WSAECONNRESET, Server closed the "
                            "connection unexpectedly)"));
    QCOMPARE(c.Disconnects, 2);
    c.Advance(TSockConn::ReconnectIntervalMs);
    QCOMPARE(c.Conn->Attempts(), 1);
}

// The owner's logging switch: a refused attempt, with logging off, is
// kept as the last error but says nothing on the status line.
void tst_SockConn::loggingSwitchedOffKeepsTheStatusLineQuiet() {
    TClient c(m_services, ClosedPort());
    c.Owner.Allowed = false;
    c.Conn->Tick();
    c.Conn->Tick();
    QVERIFY(c.TickUntilState(TSockConn::scWaiting));
    QVERIFY(c.Conn->LastError().contains(QStringLiteral("10061")));
    QVERIFY(m_statusLines.isEmpty());

    c.Owner.Allowed = true;
    c.Advance(TSockConn::ReconnectIntervalMs + 1);
    QCOMPARE(c.Conn->Attempts(), 2);
    QVERIFY(c.TickUntilState(TSockConn::scWaiting));
    // The whole list is compared: the refusal kept quiet earlier must not turn up late, and the
    // second one gives a single line.
    QCOMPARE(m_statusLines, QStringList{QStringLiteral("TestSock: ") + c.Conn->LastError()});
}

void tst_SockConn::watchdog_data() {
    // Milliseconds after the send; -1 for none.
    QTest::addColumn<qint64>("restartAt");  // StartWatchdog called again
    QTest::addColumn<qint64>("replyAt");    // a byte comes back
    QTest::addColumn<qint64>("silence");    // time the test runs in all
    QTest::addColumn<bool>("timedOut");

    // The first two rows are 1 ms apart and fix the boundary: 20000 ms is still in time, 20001 is
    // not.
    QTest::newRow("20000 ms of silence") << qint64(-1) << qint64(-1) << qint64(20000) << false;
    QTest::newRow("20001 ms of silence") << qint64(-1) << qint64(-1) << qint64(20001) << true;
    QTest::newRow("reply after 15 s") << qint64(-1) << qint64(15000) << qint64(40000) << false;
    // A second start must not push the limit back. If it did, the watchdog would run from 15000 to
    // 35000, and this row, which ends at 20001, would see no timeout.
    QTest::newRow("started again while running") << qint64(15000) << qint64(-1) << qint64(20001)
                                                 << true;
}

void tst_SockConn::watchdog() {
    QFETCH(qint64, restartAt);
    QFETCH(qint64, replyAt);
    QFETCH(qint64, silence);
    QFETCH(bool, timedOut);
    TConnected link(m_services);
    QVERIFY(link.Open());
    TClient& c = link.Client;
    QTcpSocket* peer = link.Peer;
    const int disconnects = c.Disconnects;

    c.Conn->StartWatchdog();
    qint64 at = 0;
    // Moves the clock to t milliseconds after the start and ticks once, at the end of the step. A
    // t that is not later than the present does nothing.
    auto runTo = [&](qint64 t) {
        if (t > at) {
            c.Advance(t - at);
            at = t;
        }
    };
    if (restartAt >= 0) {
        runTo(restartAt);
        c.Conn->StartWatchdog();
    }
    if (replyAt >= 0) {
        runTo(replyAt);
        Send(peer, "z");
        // Waits until the byte has really arrived; otherwise the clock could be moved past the
        // limit before the reply was read.
        QTRY_VERIFY_WITH_TIMEOUT(!c.Conn->WatchdogRunning(), 20000);
    }
    runTo(silence);
    QCOMPARE(c.Conn->State() == TSockConn::scWaiting, timedOut);
    QCOMPARE(c.Disconnects - disconnects, timedOut ? 1 : 0);
    if (timedOut) {
        QCOMPARE(c.Conn->LastError(),
                 QStringLiteral("Waiting for response timed out, restarting connection..."));
        QVERIFY(!c.Conn->WatchdogRunning());
        // The dead connection is replaced by a new one.
        c.Advance(TSockConn::ReconnectIntervalMs);
        QVERIFY(c.TickUntilState(TSockConn::scConnected));
        QCOMPARE(c.Conn->Attempts(), 2);
    }
}

void tst_SockConn::receiveErrorReconnects() {
    TConnected link(m_services);
    QVERIFY(link.Open());
    auto& [server, c, peer] = link;
    const int disconnects = c.Disconnects;

    c.Conn->NextRead = -1;
    Send(peer, qvtest::ServiceFrame(2401));
    // No tick is made here: the state changes while the data is being received.
    QTRY_COMPARE_WITH_TIMEOUT(c.Conn->State(), int(TSockConn::scRxError), 20000);
    QVERIFY(c.Commands.isEmpty());

    // The client does not wait for its owner: the next tick reconnects.
    c.Advance(15);
    QCOMPARE(c.Disconnects, disconnects + 1);
    QCOMPARE(c.Conn->State(), int(TSockConn::scWaiting));
    QVERIFY(!c.Conn->LastError().isEmpty());
    // With the 15 ms above, 10015 ms have passed since the attempt, so the wait is over.
    c.Advance(TSockConn::ReconnectIntervalMs);
    QVERIFY(c.TickUntilState(TSockConn::scConnected));
    QCOMPARE(c.Conn->Attempts(), 2);
    peer = Accept(server);
    QVERIFY(peer);
    Send(peer, qvtest::ServiceFrame(2401));
    QTRY_COMPARE_WITH_TIMEOUT(c.Commands, QList<int>{2401}, 20000);
    QVERIFY(c.Conn->LastError().isEmpty());  // cleared by the data
}

void tst_SockConn::zeroLengthReadChangesNothing() {
    TConnected link(m_services);
    QVERIFY(link.Open());
    auto& [server, c, peer] = link;
    c.Conn->StartWatchdog();
    c.Conn->NextRead = 0;
    Send(peer, "a");
    // ReceiveBlock sets NextRead back to 1, so this shows that the empty read has happened before
    // the checks below.
    QTRY_COMPARE_WITH_TIMEOUT(c.Conn->NextRead, qint64(1), 20000);
    QCOMPARE(c.Conn->State(), int(TSockConn::scConnected));
    // An empty read is not a byte from the server, so unlike a real one it must not stop the
    // watchdog.
    QVERIFY(c.Conn->WatchdogRunning());
    QCOMPARE(c.Conn->RxBuff().RxLen(), 0);
}

void tst_SockConn::halfFrameOfOldConnectionIsDropped() {
    TConnected link(m_services);
    QVERIFY(link.Open());
    auto& [server, c, peer] = link;
    // Half of a frame with a long payload, then the server goes away.
    Send(peer, qvtest::ServiceFrame(2511, QByteArray(100, 'h')).left(30));
    QTRY_COMPARE_WITH_TIMEOUT(c.Conn->RxBuff().RxLen(), 30, 20000);
    peer->close();
    QVERIFY(c.TickUntilState(TSockConn::scWaiting));

    c.Advance(TSockConn::ReconnectIntervalMs + 1);
    QVERIFY(c.TickUntilState(TSockConn::scConnected));
    peer = Accept(server);
    QVERIFY(peer);
    Send(peer, qvtest::ServiceFrame(2501, qvtest::Le32(1)));
    QTRY_COMPARE_WITH_TIMEOUT(c.Commands, QList<int>{2501}, 20000);
}

void tst_SockConn::lastErrorOnRelayLinkShowsNo_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shortText");
    QTest::newRow("relay link, error") << TSockConn::KindDistantControl << "lost" << "No";
    QTest::newRow("relay link, cleared") << TSockConn::KindDistantControl << "" << "Yes";
    QTest::newRow("driver service, error") << TSockConn::KindDriverService << "lost" << "Yes";
}

void tst_SockConn::lastErrorOnRelayLinkShowsNo() {
    QFETCH(int, kind);
    QFETCH(QString, error);
    QFETCH(QString, shortText);
    TClient c(m_services, ClosedPort(), kind);
    // Puts Yes in place first, so that a No afterwards can only come from SetLastError. No tick is
    // made, so nothing is sent to the port.
    c.Conn->SetStatus(QStringLiteral("Logged in"), QStringLiteral("Yes"));
    QSignalSpy lastError(c.Conn.get(), &TSockConn::LastErrorChanged);
    c.Conn->SetLastError(error);
    QCOMPARE(lastError.size(), 1);
    QCOMPARE(c.Conn->LastError(), error);
    QCOMPARE(c.Conn->StatusText(), QStringLiteral("Logged in"));
    QCOMPARE(c.Conn->StatusShort(), shortText);
}

void tst_SockConn::serialLoggingShowsReceivedBytes() {
    TConnected link(m_services);
    QVERIFY(link.Open());
    auto& [server, c, peer] = link;
    Send(peer, qvtest::ServiceFrame(2401));
    QTRY_COMPARE_WITH_TIMEOUT(c.Commands, QList<int>{2401}, 20000);
    c.Owner.Logging = true;
    Send(peer, QByteArray::fromHex("28C3D1"));  // the start of a frame
    QTRY_COMPARE_WITH_TIMEOUT(c.Conn->RxBuff().RxLen(), 3, 20000);
    const QStringList lines = m_statusLines.filter(QStringLiteral("OnSockRead"));
    QCOMPARE(lines, QStringList{QStringLiteral("OnSockRead; Len:  3; Data: 28 C3 D1 ")});
}

QTEST_GUILESS_MAIN(tst_SockConn)
#include "tst_SockConn.moc"
