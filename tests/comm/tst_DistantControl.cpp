// The distant-control client against a relay played by the test on loopback:
// login and ping timing, forwarded requests with their confirmation and
// reply, user messages, the forwarding buffer of the service instance, and
// frames that arrive split, behind garbage or with lengths that lie.

#include "comm/DistantControl.h"
#include "comm/Phrase.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "support/CommTestInverter.h"
#include "support/OwnServices.h"
#include "support/ScriptedPrompt.h"

#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

// One frame as the relay read it.
struct TFrame {
    // In the frames the tests check, a forward request carries 0 as Argument, while a ping carries
    // the client's send count from before it was itself counted.
    qint32 Command = 0;
    qint32 Argument = 0;
    QByteArray Payload;
};

// An inverter of the test: on another station, or a forwarding buffer.
class TDistantInverter : public TCommTestInverter {
public:
    QString Remote;
    bool Forwarder = false;
    // The forward request carries this number, and the confirmation and reply name it again, so
    // the relay's frames in the tests use the literal 7 for it.
    qint32 No = 7;
    // Not owned. It is set after construction, because the driver it points to is built
    // separately.
    TInvCommDriver* Driver = nullptr;
    QString LastError;
    int Failures = 0;

    // Forwarder wins over Remote: a forwarding buffer never counts as reached over the link, even
    // if a station name were set on it.
    bool ViaDistantControl() const override { return !Forwarder && !Remote.isEmpty(); }
    bool CommIsForwarder() const override { return Forwarder; }
    QString CommRemoteNode() const override { return Remote; }
    qint32 CommInvNo() const override { return No; }
    TInvCommDriver* CommDriver() const override { return Driver; }
    Enum_InvClass CommClass() const override { return Enum_InvClass(26); }
    void SetLastCommError(const QString& text) override { LastError = text; }
    void CommFailed(quint8, qint32, qint32) override { ++Failures; }
    void CommWritesFailed(const QList<TInvParam*>&) override {}
};

// A drive of a distant station on a USB driver of its own, which forwards
// its requests over the link when it is given one.
struct TStationDrive {
    // Env is static because it runs while the members are still being initialised. inv is declared
    // before driver, so the driver is destroyed first and the inverter it works on outlives it.
    TStationDrive(TMainServices& services, const QString& station, TDistantControl* link)
        : driver(ecdkUsb, 0, Env(services, link)) {
        inv.Remote = station;
        inv.Driver = &driver;
    }
    // A null link is allowed and leaves the driver without a way to forward. StartedStationDrive
    // relies on that, as it only needs an exchange that is under way.
    static std::shared_ptr<TCommDriverEnv> Env(TMainServices& services, TDistantControl* link) {
        auto env = std::make_shared<TCommDriverEnv>(services);
        env->Distant = link;
        return env;
    }
    TDistantInverter inv;
    TInvCommDriver driver;
};

// Records the USB requests the driver hands on.
class TUsbRecorder : public TUsbRequestSender {
public:
    // Holds copies, so a test can compare a request after the driver has moved on.
    QList<TModbusRequest> Sent;
    void UsbSend(TInvCommDriver&, const TModbusRequest& request) override { Sent << request; }
};

// Takes ints so that values such as 0x80 can be listed without a narrowing error; the cast keeps
// the low eight bits of each.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Shared by Login(), which hands it to the client, and by cleanup(), which searches the collected
// lines for it. Both must use the same value or the search proves nothing.
const QString kDigest = HashPhrase(QStringLiteral("secret77"));

} // namespace

// The test is the client's owner: it answers from its members.
class TestDistantControl : public QObject, private TDistantControlOwner {
    Q_OBJECT

    TTestClock m_clock{1000};
    std::unique_ptr<QTcpServer> m_server;
    // Belongs to m_server, as QTcpServer parents the sockets it hands out. Resetting the server
    // deletes it, and init() clears the pointer before the next test.
    QTcpSocket* m_peer = nullptr;
    // Total written by the relay on this connection. Send() waits until the client's own count
    // equals it, so bytes written to m_peer in some other way would make each later Send() time
    // out.
    qint64 m_sentBytes = 0;
    TRxTxBuff m_relayRx{4096, 4096};
    // Only a landing place for the callback in Received(), which empties it again before it
    // returns.
    QList<TFrame> m_frames;
    // Status lines and trace lines together. Log lines are not in here; a test that needs them
    // connects a list of its own.
    QStringList m_lines;
    std::unique_ptr<qvtest::TOwnServices> m_own;
    std::unique_ptr<TDistantControl> m_dc;
    // Raw pointers to inverters that live in the test functions or in the drives they hold. The
    // client sees changes at once, since Inverters() returns the current list.
    QList<TCommInverter*> m_inverters;
    TDistantInverter* m_usbForwarder = nullptr;
    QString m_user = QStringLiteral("alice");
    // Set it before Make(), which copies it into the client's environment; Login() also derives
    // the role from it.
    bool m_service = false;
    bool m_serialLogging = true;

    // Port 0 lets the system pick a free port, so parallel runs do not collide. The cast to the
    // owner interface has to be written here: the base is private, and std::make_unique, being
    // outside the class, could not convert the pointer itself.
    void Make() {
        m_server = std::make_unique<QTcpServer>();
        QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
        TDistantControlEnv env;
        env.Host = QStringLiteral("127.0.0.1");
        env.Port = m_server->serverPort();
        env.ServiceInstance = m_service;
        m_dc = std::make_unique<TDistantControl>(
            m_own->services, env, static_cast<const TDistantControlOwner*>(this), m_clock);
    }

    // Built anew on each call, so a test changes what the client sees by changing the members.
    // loginTimingAndPing reads the same values back from the login frame, and ForwardFrame
    // addresses its requests to this station name.
    TDCtrlLogin Login() const override {
        TDCtrlLogin login;
        login.UserName = m_user;
        login.PasswordDigest = kDigest;
        login.StationName = QStringLiteral("ST_A");
        login.LanguageCode = QStringLiteral("de");
        login.Role = m_service ? 1 : 3;
        login.ServiceInfo = 42;
        login.Version = 102003004;
        return login;
    }
    QList<TCommInverter*> Inverters() const override { return m_inverters; }
    TCommInverter* UsbForwarder() const override { return m_usbForwarder; }
    bool SerialLogging() const override { return m_serialLogging; }

    // Time for the client is the test clock, which moves only when a test moves it. It is advanced
    // before the client's Tick so that the tick sees the new time; processEvents then lets the
    // sockets work.
    void Tick(qint64 ms = 30) {
        m_clock.Advance(ms);
        m_dc->Tick();
        QCoreApplication::processEvents();
    }

    // Ticks until the relay has the connection and the client knows it.
    void Connect() {
        // Each round costs 30 ms of test time and up to 10 ms of real time, so the loop gives up
        // after 200 rounds at the latest.
        for (int k = 0; k < 200 && !m_peer; ++k) {
            Tick();
            if (m_server->hasPendingConnections() || m_server->waitForNewConnection(10))
                m_peer = m_server->nextPendingConnection();
        }
        // The client's status and last error go into the failure text, since the missing
        // connection alone would not tell why.
        QVERIFY2(m_peer, qPrintable(m_dc->Conn().StatusText() + QStringLiteral(" / ") +
                                    m_dc->Conn().LastError()));
        // Small frames go at once, not behind the acknowledgement of the last.
        m_peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The relay can have the connection before the client has noticed it. This loop ticks the
        // client without moving the test clock, so that waiting here uses up none of the login or
        // ping intervals under test.
        for (int k = 0; k < 200 && m_dc->Conn().State() != TSockConn::scConnected; ++k) {
            QTest::qWait(5);
            m_dc->Tick();
        }
        QCOMPARE(m_dc->Conn().State(), int(TSockConn::scConnected));
    }

    // The frames the relay has received so far (taken); with `expect` it
    // waits for the first bytes to arrive.
    QList<TFrame> Received(bool expect = true) {
        // Lets the client's socket push out what it has queued before the relay looks for it.
        QCoreApplication::processEvents();
        if (expect && m_peer->bytesAvailable() == 0)
            m_peer->waitForReadyRead(5000);
        // Collects until 50 ms pass without new data, because TCP may deliver one burst in several
        // pieces. With expect false this is the whole wait, so proving silence costs about 50 ms
        // of real time and no test time.
        while (m_peer->waitForReadyRead(50)) {
        }
        const QByteArray data = m_peer->readAll();
        m_relayRx.RxAppend(data.constData(), int(data.size()));
        m_relayRx.TakeRxFrames([this](TRxTxBuff& r) {
            TFrame f;
            f.Command = r.Command();
            f.Argument = r.Argument();
            // The payload must have its full size before ReadBytes copies into it.
            f.Payload.resize(r.PayloadLength());
            r.ReadBytes(f.Payload.data(), r.PayloadLength());
            m_frames << f;
        });
        // Hands over the frames and empties the member in one step, so the next call reports only
        // what came after this one.
        return std::exchange(m_frames, {});
    }

    QList<qint32> Commands(const QList<TFrame>& frames) {
        QList<qint32> list;
        for (const TFrame& f : frames)
            list << f.Command;
        return list;
    }

    // The relay sends bytes (frames built by the lambda) and the client reads.
    void Send(const QByteArray& bytes) {
        // Returns only after the client has read every byte sent so far, so a test can check the
        // effect directly afterwards. The wait runs the event loop, which is also why Send() can
        // be used from inside a message-box answer.
        m_peer->write(bytes);
        m_peer->flush();
        m_sentBytes += bytes.size();
        QTRY_COMPARE_WITH_TIMEOUT(m_dc->BytesReceived(), m_sentBytes, 10000);
    }
    // Written with the same TRxTxBuff class that the test uses for reading. The order is fixed:
    // header first, then the payload from the callback, and EndFrame before the bytes are taken.
    static QByteArray Frame(qint32 command, const std::function<void(TRxTxBuff&)>& fill) {
        TRxTxBuff tx(256, 0);
        tx.BeginFrame(command, 0);
        tx.EndHeader();
        fill(tx);
        tx.EndFrame();
        return tx.TxBytes();
    }
    // 1001 is the code that logs the client in; with another code, such as 1002, the reply carries
    // an error text. Rights of 8 are what makes the administration button appear in
    // loginTimingAndPing.
    static QByteArray LoginReply(qint32 code, qint32 rights = 0) {
        return Frame(TDistantControl::CmdLoginReply, [&](TRxTxBuff& t) {
            t.AddInt32(code);
            t.AddString("C17");
            t.AddString("welcome");
            t.AddString(code == 1001 ? "" : "bad password");
            t.AddInt32(rights);
        });
    }
    // A forward request as the relay passes it on from ST_C.
    static QByteArray ForwardFrame(qint32 seq, int kind, const QByteArray& request,
                                   qint32 requestLength = -1) {
        // Fields in the order the client reads them: asking station, target, sequence number, the
        // asker's 55, kind, slave, then the length and the request bytes. Sequence number and 55
        // come back in the reply. A requestLength of -1 writes the true size; another value lets
        // the frame lie, as with 5000 declared for 3 bytes.
        return Frame(TDistantControl::CmdForward, [&](TRxTxBuff& t) {
            t.AddString("ST_C");
            t.AddString("ST_A");
            t.AddInt32(seq);
            t.AddInt32(55);
            t.AddInt32(kind);
            t.AddInt32(1);
            t.AddInt32(0);
            t.AddInt32(requestLength < 0 ? qint32(request.size()) : requestLength);
            t.AddBytes(request);
            t.AddInt32(8);
            t.AddInt32(0);
        });
    }

    // A drive of the station whose driver forwards over the link, with the
    // link logged in.
    std::unique_ptr<TStationDrive> LinkedStationDrive(const QString& station) {
        // Make() must have run, as the drive takes the client's pointer. m_inverters keeps only a
        // raw pointer, so the caller has to hold the returned drive as long as the client may look
        // at its inverter.
        auto drive = std::make_unique<TStationDrive>(m_own->services, station, m_dc.get());
        m_inverters << &drive->inv;
        LogIn();
        drive->driver.SetCurrentInverter(&drive->inv);
        return drive;
    }
    // A drive of the station, its exchange started, with the link logged in.
    std::unique_ptr<TStationDrive> StartedStationDrive(const QString& station) {
        auto drive = std::make_unique<TStationDrive>(m_own->services, station, nullptr);
        m_inverters << &drive->inv;
        drive->driver.SetCurrentInverter(&drive->inv);
        // Puts the exchange under way without sending a request, so a test can tell whether a
        // message ends it or leaves it at eccStarted.
        drive->driver.SetCycleState(eccStarted, 1000);
        LogIn();
        return drive;
    }

    void LogIn() {
        Connect();
        // A failed check inside Connect() returns only from Connect(). Without this test the code
        // would go on and use a null m_peer.
        if (QTest::currentTestFailed())
            return;
        Tick();
        // Also takes the login frame off the socket, so that later calls of Received() begin with
        // what follows the login.
        QCOMPARE(Commands(Received()), QList<qint32>{TDistantControl::CmdLogin});
        Send(LoginReply(1001, 8));
        QVERIFY(m_dc->LoggedIn());
    }

    bool LinesContain(const QString& text) const {
        // Looks for a part of a line, for texts that stand in the middle of a longer one. Where
        // the whole line is known, tests use m_lines.contains or count.
        for (const QString& line : m_lines)
            if (line.contains(text))
                return true;
        return false;
    }

private slots:
    // Everything a previous test may have changed is set back here, including the switches that
    // Make() and Login() read. A test therefore changes them at its start, before it calls Make().
    void init() {
        m_lines.clear();
        m_frames.clear();
        m_relayRx.RxClear();
        m_peer = nullptr;
        m_sentBytes = 0;
        m_inverters.clear();
        m_usbForwarder = nullptr;
        m_user = QStringLiteral("alice");
        m_service = false;
        m_serialLogging = true;
        m_own = std::make_unique<qvtest::TOwnServices>();
        m_own->services.LoggingAllowed = true;
        m_own->services.DeveloperMode = true;
        connect(&m_own->services, &TMainServices::statusLine, this, [this](const QString& t) { m_lines << t; });
        // Kept out of m_lines on purpose: a message may be both shown and logged, and counts such
        // as Repeats + 1 hold for the status lines alone.
        connect(&m_own->services, &TMainServices::logLine, this, [](const QString&) {});
        connect(&m_own->services, &TMainServices::traceLine, this, [this](const QString& t) { m_lines << t; });
    }
    void cleanup() {
        // The order matters. The client refers to the services, the clock and this owner, so it
        // goes first; the server follows and takes m_peer with it. The connections are cut before
        // the services are destroyed, so their end calls no lambda here.
        m_dc.reset();
        m_server.reset();
        disconnect(&m_own->services, nullptr, this, nullptr);
        m_own.reset();
        // The password digest reaches no status line, log or trace, in any
        // form.
        const QString scrambled = ScramblePhrase(kDigest);
        // m_lines outlives the services, so this covers the lines of the whole test. A failure
        // here counts against the test function that just ran.
        for (const QString& line : m_lines) {
            QVERIFY2(!line.contains(kDigest), qPrintable(line));
            QVERIFY2(!line.contains(scrambled), qPrintable(line));
        }
    }

    // An empty user name is what makes the client count as not configured. Five ticks must give
    // one line, and the final wait shows that no connection was attempted either.
    void notConfiguredIsSaidOnce() {
        m_user.clear();
        Make();
        for (int k = 0; k < 5; ++k)
            Tick();
        QCOMPARE(m_lines.count(QStringLiteral("DCtrlMngr: Option not configured")), 1);
        QVERIFY(!m_server->waitForNewConnection(100));
    }

    void loginTimingAndPing() {
        Make();
        Connect();
        Tick();
        QList<TFrame> frames = Received();
        QCOMPARE(Commands(frames), QList<qint32>{TDistantControl::CmdLogin});
        // Used only for reading; StartRead points it at a received payload.
        TRxTxBuff r(0, 0);
        r.StartRead(frames[0].Payload);
        // The reads must follow the order of the fields in the frame, since nothing in the payload
        // names them. BytesLeft being 0 at the end proves that no further field was sent.
        QCOMPARE(r.ReadInt32(), 102003004);
        QCOMPARE(r.ReadString(), QByteArray("alice"));
        // The digest travels scrambled, so it has to be unscrambled before it can be compared.
        QCOMPARE(UnscramblePhrase(QString::fromLatin1(r.ReadString())), kDigest);
        QCOMPARE(r.ReadString(), QByteArray("ST_A"));
        QCOMPARE(r.ReadString(), QByteArray("de"));
        QCOMPARE(int(r.ReadByte()), 3);
        QCOMPARE(r.ReadInt32(), 42);
        QVERIFY(!r.Error());
        QCOMPARE(r.BytesLeft(), 0);
        QVERIFY(LinesContain(QStringLiteral("DCtrlMngr: Login in attempt for user alice")));

        // Refused: the next attempt comes 15 s later, not before.
        Send(LoginReply(1002));
        // A refusal leaves the connection standing: the second login arrives on the same m_peer,
        // without another Connect().
        QVERIFY(!m_dc->LoggedIn());
        QVERIFY(m_dc->Conn().LastError().contains(QStringLiteral("Code:1002")));
        // 14900 ms stays below the 15 s limit; the next 200 ms bring the total to 15100 ms and
        // pass it. Received() in between moves no test time.
        Tick(14900);
        QVERIFY(Received(false).isEmpty());
        Tick(200);
        QCOMPARE(Commands(Received()), QList<qint32>{TDistantControl::CmdLogin});
        QCOMPARE(m_dc->LoginAttempts(), 2);
        QCOMPARE(m_dc->Conn().StatusText(), QStringLiteral("Logging in... (attempt: 2)"));

        Send(LoginReply(1001, 8));
        QVERIFY(m_dc->LoggedIn());
        QVERIFY(m_dc->AdminButtonShown());
        QCOMPARE(m_dc->Conn().StatusShort(), GetMLText(mlYes));
        // Silence: a ping after 15 s, and nothing before.
        Tick(14000);
        QVERIFY(Received(false).isEmpty());
        Tick(1100);
        frames = Received();
        QCOMPARE(Commands(frames), QList<qint32>{TDistantControl::CmdPing});
        r.StartRead(frames[0].Payload);
        QCOMPARE(r.ReadString(), QByteArray("Ping"));
        // The ping has already been counted when this line runs, hence the minus one.
        QCOMPARE(frames[0].Argument, m_dc->SendCount() - 1);
    }

    // The relay listens, but the client is never ticked and so never logs in. The read must fail
    // at once, with the reason on the inverter and nothing left in its forwarding buffer to go out
    // later.
    void forwardNeedsLogin() {
        Make();
        TDistantInverter inv;
        inv.Remote = QStringLiteral("ST_B");
        auto env = std::make_shared<TCommDriverEnv>(m_own->services);
        env->Distant = m_dc.get();
        TInvCommDriver driver(ecdkUsb, 0, env);
        inv.Driver = &driver;
        driver.SetCurrentInverter(&inv);
        driver.ModbRead(1, 0x100, 2);
        QVERIFY(inv.LastError.startsWith(
            QStringLiteral("Distant-access connection to Server \"127.0.0.1\" not established")));
        QCOMPARE(driver.CycleState(), eccFinishedWithUnrecoverableError);
        QVERIFY(inv.Fwd.Buff.isEmpty());
    }

    void failedConfirmationEndsTheExchange() {
        Make();
        const auto drive = LinkedStationDrive(QStringLiteral("ST_B"));
        TDistantInverter& inv = drive->inv;
        TInvCommDriver& driver = drive->driver;
        driver.ModbRead(3, 0x100, 2);
        QCOMPARE(driver.CycleState(), eccStarted);
        Tick();
        const QList<TFrame> frames = Received();
        QCOMPARE(Commands(frames), QList<qint32>{TDistantControl::CmdForward});
        QCOMPARE(frames[0].Argument, 0);
        TRxTxBuff r(0, 0);
        r.StartRead(frames[0].Payload);
        // Target station, sequence number, inverter number 7, kind 4, slave 3 and a zero come
        // before the length and the request. The sending station is not among them, whereas a
        // request passed on by the relay names both.
        QCOMPARE(r.ReadString(), QByteArray("ST_B"));
        const qint32 seq = r.ReadInt32();
        QCOMPARE(seq, inv.Fwd.Seq);
        QVERIFY(seq > 0);
        QCOMPARE(r.ReadInt32(), 7);
        QCOMPARE(r.ReadInt32(), 4);
        QCOMPARE(r.ReadInt32(), 3);
        QCOMPARE(r.ReadInt32(), 0);
        const qint32 n = r.ReadInt32();
        QCOMPARE(n, qint32(driver.UsbRequest.Frame.size()));
        // Sized from the length field, which has just been checked against the driver's own frame.
        QByteArray request(n, '\0');
        r.ReadBytes(request.data(), n);
        QCOMPARE(request, driver.UsbRequest.Frame);
        QCOMPARE(r.ReadInt32(), driver.UsbRequest.ExpectedLen);
        // Read without a check, only so that BytesLeft can show that nothing follows it.
        r.ReadInt32();
        QVERIFY(!r.Error());
        QCOMPARE(r.BytesLeft(), 0);

        // A confirmation for another sequence number touches nothing.
        auto confirmation = [&](qint32 s) {
            // The two flags are the station's on-line state and ConnOk, in that order. With false
            // and true the trace at the end reads "On-line: False; ConnOk: True".
            return Frame(TDistantControl::CmdForwardConfirm, [&](TRxTxBuff& t) {
                t.AddInt32(7);
                t.AddInt32(s);
                t.AddString("ST_B");
                t.AddBool(false);
                t.AddBool(true);
            });
        };
        // The sequence number ties a confirmation to the request that is waiting. A late one for
        // another request is traced and must not end the current exchange; only the matching one
        // below does.
        Send(confirmation(seq + 5));
        QVERIFY(LinesContain(QStringLiteral("SeqId is wrong; Expected: %1; Got: %2;").arg(seq).arg(seq + 5)));
        QCOMPARE(driver.CycleState(), eccStarted);
        Send(confirmation(seq));
        QCOMPARE(inv.LastError, QStringLiteral("Distant station \"ST_B\" is not On-line "));
        QCOMPARE(driver.CycleState(), eccFinishedWithUnrecoverableError);
        QVERIFY(LinesContain(QStringLiteral(
            "Error Fwdbuf to station \"ST_B\"; Station status On-line: False; ConnOk: True;")));
    }

    void replyWithTwoTimingEntries() {
        Make();
        const auto drive = LinkedStationDrive(QStringLiteral("ST_B"));
        TDistantInverter& inv = drive->inv;
        TInvCommDriver& driver = drive->driver;
        driver.ModbRead(1, 0x100, 2);
        Tick();
        QCOMPARE(Received().size(), 1);
        // Taken before the reply is sent, because handling the reply sets Fwd.Seq back to 0, as
        // the last check shows.
        const qint32 seq = inv.Fwd.Seq;
        // The drive's reply: prefix, slave, function, byte count, value, CRC.
        QByteArray reply = Bytes({1, 0, 0, 1, 3, 2, 0x12, 0x34});
        // The CRC covers the Modbus part only, so the three prefix bytes are skipped: it runs over
        // 1, 3, 2, 0x12, 0x34. Modbus sends the low byte first. Eight bytes and two of CRC make
        // the 10 in the trace line.
        const quint16 crc = ModbusCrc16(reply.mid(3));
        reply.append(char(crc & 0xFF)).append(char(crc >> 8));
        Send(Frame(TDistantControl::CmdForwardReply, [&](TRxTxBuff& t) {
            t.AddString("ST_B");
            t.AddString("ST_A");
            t.AddInt32(seq);
            t.AddInt32(7);
            t.AddInt32(0);
            t.AddInt32(qint32(reply.size()));
            t.AddBytes(reply);
            // After the reply bytes come timing entries of three numbers each: marker, id and
            // milliseconds. Two of them, 102 with 11 and 900 with 4, show that the client reads on
            // until the payload ends and not just one entry.
            t.AddInt32(TDistantControl::TimingMarker);
            t.AddInt32(102);
            t.AddInt32(11);
            t.AddInt32(TDistantControl::TimingMarker);
            t.AddInt32(900);
            t.AddInt32(4);
        }));
        QVERIFY(LinesContain(QStringLiteral("; from ST_B; to: ST_A; ByteCnt: 10;")));
        QVERIFY(LinesContain(QStringLiteral(" DeltaTSId102: 11; DeltaTSId900: 4;")));
        // The reply went through the driver's USB reply handler.
        QTRY_COMPARE(driver.CycleState(), eccFinishedOK);
        QCOMPARE(driver.LastReplyValue(), quint16(0x1234));
        QCOMPARE(inv.Fwd.Seq, 0);
    }

    // m_service stays false, so this client may not run requests for others. It tells the asking
    // station so with a user message that has the error flag set.
    void nonServiceStationAnswers469() {
        Make();
        LogIn();
        Send(ForwardFrame(4, 4, Bytes({1, 0, 0, 1, 3, 0, 0, 0, 1, 0, 0})));
        QVERIFY(LinesContain(QStringLiteral(
            "DCtrlMngr: Declining Tx from OQV \"ST_C\", because \"Quorvel_DCtrl service\" is not started")));
        Tick();
        const QList<TFrame> frames = Received();
        QCOMPARE(Commands(frames), QList<qint32>{TDistantControl::CmdUserMsg});
        TRxTxBuff r(0, 0);
        r.StartRead(frames[0].Payload);
        QCOMPARE(r.ReadString(), QByteArray("ST_C"));
        QCOMPARE(QString::fromLatin1(r.ReadString()), GetMLText(mlDCtrlStartService));
        QCOMPARE(r.ReadBool(), true);
        QCOMPARE(r.ReadInt32(), 0);
        QVERIFY(!r.Error());

        // A message for a station that asked more than 30 s ago is dropped.
        m_clock.Advance(30001);
        m_dc->QueueUserMsg(QStringLiteral("late"), 1, 0);
        Tick();
        QVERIFY(!Commands(Received(false)).contains(TDistantControl::CmdUserMsg));
        // A second tick shows that the message was thrown away and not merely put off.
        Tick();
        QVERIFY(!Commands(Received(false)).contains(TDistantControl::CmdUserMsg));
    }

    void userMessageFromStation_data() {
        QTest::addColumn<bool>("errorFlag");
        QTest::newRow("information") << false;
        QTest::newRow("error") << true;
    }
    void userMessageFromStation() {
        QFETCH(bool, errorFlag);
        Make();
        // Lower case here and "ST_B" in the message: the error case passes only if station names
        // are matched without regard to case.
        const auto drive = StartedStationDrive(QStringLiteral("st_b"));
        TDistantInverter& inv = drive->inv;
        TInvCommDriver& driver = drive->driver;
        Send(Frame(TDistantControl::CmdUserMsg, [&](TRxTxBuff& t) {
            t.AddString("ST_B");
            t.AddString("ST_A");
            t.AddString("drive tripped");
            t.AddBool(errorFlag);
            t.AddInt32(3);
        }));
        const QString text = QStringLiteral("Message from Station \"ST_B\": drive tripped");
        // With the flag the text becomes the drive's error and ends its exchange. Without it the
        // text is only shown, and the exchange goes on.
        if (errorFlag) {
            QCOMPARE(inv.LastError, text);
            QCOMPARE(driver.CycleState(), eccFinishedWithUnrecoverableError);
        } else {
            QVERIFY(inv.LastError.isEmpty());
            QVERIFY(m_lines.contains(text));
            QCOMPARE(driver.CycleState(), eccStarted);
        }
    }

    // The boxes of a user message (188) and a server message (190) come
    // from the deferred-call queue, never at once from inside the frame's
    // handling; a user message with the error flag for a drive of the
    // sending station fails that drive instead and shows no box.
    void messageBoxesAreDeferred_data() {
        // One flag column serves both commands. An empty caption stands for "no box" and selects
        // the other branch of checks in the test.
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("flag"); // 188: error flag; 190: severity
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption"); // empty: no box
        const QString user = QStringLiteral("Message from Station \"ST_B\": check the belt");
        QTest::newRow("user message") << int(TDistantControl::CmdUserMsg) << 0 << user << "Information";
        QTest::newRow("user message, error flag") << int(TDistantControl::CmdUserMsg) << 1 << user << "";
        QTest::newRow("server information")
            << int(TDistantControl::CmdServerMsg) << 0 << "DCtrlMngr: check the belt" << "Information";
        QTest::newRow("server error")
            << int(TDistantControl::CmdServerMsg) << 2 << "DCtrlMngr: check the belt" << "Error";
    }
    void messageBoxesAreDeferred() {
        QFETCH(int, command);
        QFETCH(int, flag);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        Make();
        const auto drive = StartedStationDrive(QStringLiteral("ST_B"));
        TDistantInverter& inv = drive->inv;
        TInvCommDriver& driver = drive->driver;
        // Whether a box comes up while the deferred-call queue runs an item.
        TMainServices& services = m_own->services;
        // Sits as an event filter on the services. It catches the deferred-call event, runs the
        // call itself with Running set, and returns true so that the normal delivery does not run
        // the call a second time. Other events pass through.
        struct TQueueWatch : QObject {
            explicit TQueueWatch(TMainServices& queue) : Services(queue) {}
            TMainServices& Services;
            bool Running = false;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() != WM_MYMSG_DEFERREDCALL)
                    return false;
                Running = true;
                Services.RunDeferredCall();
                Running = false;
                return true;
            }
        } watch{services};
        services.installEventFilter(&watch);
        // Declared after watch, so it runs first and the filter is gone before the object is
        // destroyed.
        auto unwatch = qScopeGuard([&] { services.removeEventFilter(&watch); });
        QList<bool> fromQueue;
        qvtest::TScriptedPrompt prompt(services);
        prompt.Always(qvtest::EAsk::MessageBox, [&](const qvtest::TAsked&) {
            // Notes for each box whether it came up inside the queue's run. A box raised directly
            // from the frame handler would add false.
            fromQueue << watch.Running;
            return qvtest::TAnswer(IDOK);
        });
        Send(Frame(command, [&](TRxTxBuff& t) {
            if (command == TDistantControl::CmdUserMsg) {
                t.AddString("ST_B");
                t.AddString("ST_A");
                t.AddString("check the belt");
                t.AddBool(flag != 0);
                t.AddInt32(0);
            } else {
                t.AddInt32(flag);
                t.AddString("check the belt");
            }
        }));
        QCOMPARE(m_lines.contains(text), !caption.isEmpty());
        if (caption.isEmpty()) {
            // Gives a wrongly queued box the chance to appear before the test concludes that there
            // is none.
            QCoreApplication::processEvents();
            QVERIFY(prompt.Asked.isEmpty());
            QCOMPARE(inv.LastError, text);
            QCOMPARE(driver.CycleState(), eccFinishedWithUnrecoverableError);
        } else {
            QTRY_COMPARE(prompt.Asked.size(), 1);
            // Exactly one entry, and it is true: one box, raised from the queue.
            QCOMPARE(fromQueue, QList<bool>{true});
            QCOMPARE(prompt.Asked[0].Text, text);
            QCOMPARE(prompt.Asked[0].Caption, caption);
            // A message without the error flag leaves the drive's exchange alone, and so does a
            // server message, even one of severity 2.
            QCOMPARE(driver.CycleState(), eccStarted);
        }
    }

    // A frame of the relay that raises a box: a server message (190; flag 0
    // information, else error), a user message (188), a refused
    // administration request (401) or user list (411).
    static QByteArray BoxFrame(int command, int flag, const QByteArray& text) {
        // The text stands at a different place in each layout: third after the two stations,
        // second after the severity, or alone for 401 and 411.
        return Frame(command, [&](TRxTxBuff& t) {
            if (command == TDistantControl::CmdUserMsg) {
                t.AddString("ST_B");
                t.AddString("ST_A");
                t.AddString(text);
                t.AddBool(false);
                t.AddInt32(0);
            } else if (command == TDistantControl::CmdServerMsg) {
                t.AddInt32(flag);
                t.AddString(text);
            } else {
                t.AddString(text);
            }
        });
    }

    // The same message again and again while its box is up raises no
    // further box: the status line shows each, the session log counts them
    // when the box closes; once it is closed the message shows a box again.
    void repeatsWhileTheBoxIsUp_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::newRow("server information")
            << int(TDistantControl::CmdServerMsg) << 0 << "DCtrlMngr: flood" << "Information";
        QTest::newRow("server error") << int(TDistantControl::CmdServerMsg) << 2 << "DCtrlMngr: flood" << "Error";
        QTest::newRow("user message")
            << int(TDistantControl::CmdUserMsg) << 0 << "Message from Station \"ST_B\": flood" << "Information";
        QTest::newRow("administration refused")
            << int(TDistantControl::CmdAdminReply) << 0 << "DCtrlMngr: flood" << "Error";
        QTest::newRow("user list refused") << int(TDistantControl::CmdUserList) << 0 << "DCtrlMngr: flood" << "Error";
    }
    void repeatsWhileTheBoxIsUp() {
        QFETCH(int, command);
        QFETCH(int, flag);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        Make();
        LogIn();
        QStringList log;
        // A separate list, because the log is checked for exact counts. cleanup() cuts the
        // connection together with the others made on this object.
        connect(&m_own->services, &TMainServices::logLine, this, [&log](const QString& t) { log << t; });
        const QByteArray frame = BoxFrame(command, flag, "flood");
        constexpr int Repeats = 25;
        qvtest::TScriptedPrompt prompt(m_own->services);
        prompt.Always(qvtest::EAsk::MessageBox, [&](const qvtest::TAsked&) {
            // The box being answered is already counted in Asked, so 1 means the first one. Later
            // boxes must not send the flood again, or the second box at the end would start a new
            // round.
            if (prompt.Asked.size() == 1) {
                QByteArray flood;
                for (int k = 0; k < Repeats; ++k)
                    flood += frame;
                // All 25 frames arrive while the first box is still open, since the answer is
                // given only after this returns. processEvents then runs deferred calls, so a
                // wrongly queued second box would come up here.
                Send(flood);
                QCoreApplication::processEvents();
            }
            return qvtest::TAnswer(IDOK);
        });
        Send(frame);
        QTRY_COMPARE(prompt.Asked.size(), 1);
        QCOMPARE(prompt.Asked[0].Text, text);
        QCOMPARE(prompt.Asked[0].Caption, caption);
        // The first message and its 25 repeats each give a status line, 26 in all.
        QCOMPARE(m_lines.count(text), Repeats + 1);
        QTRY_COMPARE(log.count(QStringLiteral("%1 (repeated %2 times while its box was open)").arg(text).arg(Repeats)), 1);
        // count compares whole lines, so the "(repeated 25 times ...)" line is not included: the
        // log has the text once and the summary once.
        QCOMPARE(log.count(text), 1);
        QCoreApplication::processEvents();
        QCOMPARE(prompt.Asked.size(), 1);
        // Closed, the message raises its box again.
        Send(frame);
        // The suppression ends with the box. The same text now raises a second box and is logged a
        // second time.
        QTRY_COMPARE(prompt.Asked.size(), 2);
        QCOMPARE(prompt.Asked[1].Text, text);
        QCOMPARE(log.count(text), 2);
    }

    // Messages of many texts at once: only a few boxes are up at a time, the
    // rest go to the status line and the session log.
    void peerBoxesAreBounded() {
        Make();
        LogIn();
        QStringList log;
        connect(&m_own->services, &TMainServices::logLine, this, [&log](const QString& t) { log << t; });
        // Five more than may be up at once, so some texts certainly find no free place.
        constexpr int Texts = TDistantControl::MaxPeerBoxes + 5;
        bool arrived = true;
        qvtest::TScriptedPrompt prompt(m_own->services);
        prompt.Always(qvtest::EAsk::MessageBox, [&](const qvtest::TAsked&) {
            // Every box stays up until all messages have come.
            if (prompt.Asked.size() == 1) {
                QByteArray many;
                // Starts at 1 because "notice 0" is the message that opened the first box.
                for (int k = 1; k < Texts; ++k)
                    many += BoxFrame(TDistantControl::CmdServerMsg, 0, "notice " + QByteArray::number(k));
                Send(many);
            }
            // Waiting runs the event loop, so the next boxes open inside this one and pile up to
            // the limit. The wait stands left of the && so that it still happens for later boxes
            // after one has timed out.
            arrived = QTest::qWaitFor([&] { return m_dc->BytesReceived() == m_sentBytes; }, 10000) && arrived;
            return qvtest::TAnswer(IDOK);
        });
        Send(BoxFrame(TDistantControl::CmdServerMsg, 0, "notice 0"));
        QTRY_COMPARE(prompt.Asked.size(), TDistantControl::MaxPeerBoxes);
        QVERIFY(arrived);
        QCoreApplication::processEvents();
        // Checked again after the events have run, to show that the messages over the limit are
        // not shown late once places are free.
        QCOMPARE(prompt.Asked.size(), TDistantControl::MaxPeerBoxes);
        // Each text must be found in both places, whether or not it got a box, so no message is
        // lost through the limit.
        for (int k = 0; k < Texts; ++k) {
            const QString text = QStringLiteral("DCtrlMngr: notice %1").arg(k);
            QVERIFY2(m_lines.contains(text), qPrintable(text));
            QVERIFY2(log.contains(text), qPrintable(text));
        }
        // With the boxes closed, a new message shows its box.
        Send(BoxFrame(TDistantControl::CmdServerMsg, 2, "after"));
        // Closed boxes must give their places back; otherwise this message would go to the status
        // line and the log only.
        QTRY_COMPARE(prompt.Asked.size(), TDistantControl::MaxPeerBoxes + 1);
        QCOMPARE(prompt.Asked.last().Caption, QStringLiteral("Error"));
    }

    void serviceInstanceRunsAndReturnsARequest() {
        // Has to come before Make(), which passes it to the client.
        m_service = true;
        Make();
        auto env = std::make_shared<TCommDriverEnv>(m_own->services);
        // Declared before the driver that points to it, so it is destroyed after it.
        TUsbRecorder usb;
        env->Usb = &usb;
        TInvCommDriver driver(ecdkUsb, 0, env);
        driver.Usb = &usb;
        TDistantInverter buffer;
        buffer.Forwarder = true;
        buffer.Driver = &driver;
        m_usbForwarder = &buffer;
        m_inverters << &buffer;
        LogIn();
        // Two requests for one buffer: the first is dropped.
        const QByteArray read = Bytes({1, 0, 0, 1, 3, 0, 0x10, 0, 1, 0, 0});
        const QByteArray write = Bytes({1, 0, 0, 1, 6, 0, 0x20, 0, 5, 0, 0});
        // Both frames go out in one write. There is only one slot for requests, so number 9
        // replaces number 8 before that has reached the drive.
        Send(ForwardFrame(8, 4, read) + ForwardFrame(9, 4, write));
        QVERIFY(LinesContain(QStringLiteral("Canceling previous comm req from OQV")));
        QCOMPARE(buffer.Fwd.State, int(TForwardSlot::RequestReceived));
        QCOMPARE(buffer.Fwd.ReqSeq, 9);
        QCOMPARE(buffer.Fwd.Request, write);
        QCOMPARE(buffer.Fwd.Requester, QStringLiteral("ST_C"));
        // The write is logged with the station that asked for it.
        QVERIFY(LinesContain(QStringLiteral(
            "Forwarded register write, slave 1, register 33 for station \"ST_C\"")));

        // The buffer's slot-9 turn sends it to the drive...
        driver.SetCurrentInverter(&buffer);
        m_dc->AltCommTick(&buffer);
        QCOMPARE(buffer.Fwd.State, int(TForwardSlot::SentToDrive));
        // One request on the USB side: the cancelled read was never sent.
        QCOMPARE(usb.Sent.size(), 1);
        QCOMPARE(usb.Sent[0].Frame, write);
        QCOMPARE(int(usb.Sent[0].Slave), 1);
        // ... whose reply is kept for the requester and sent back as 180.
        buffer.UsbReplyStatus = 0;
        // A Modbus drive answers function 6 by repeating the request. Nine bytes are the prefix,
        // slave, function, register and value without the last two bytes.
        buffer.UsbReply = write.left(9);
        // Set once status and bytes are in place, as UsbReceive() then picks the reply up.
        buffer.UsbReplyPending = true;
        driver.UsbReceive();
        QCOMPARE(buffer.Fwd.State, int(TForwardSlot::ReplyReady));
        // 40 ms here and the 30 ms of Tick() make 70. The clock has not moved since the request
        // went to the drive, so timing entry 102 must say exactly 70.
        m_clock.Advance(40);
        Tick();
        const QList<TFrame> frames = Received();
        QCOMPARE(Commands(frames), QList<qint32>{TDistantControl::CmdForwardReply});
        TRxTxBuff r(0, 0);
        r.StartRead(frames[0].Payload);
        // Asking station, its sequence number 9, its 55, status 0, then length and bytes, followed
        // by one timing entry. The numbers are those of the request, which lets the asker match
        // the reply.
        QCOMPARE(r.ReadString(), QByteArray("ST_C"));
        QCOMPARE(r.ReadInt32(), 9);
        QCOMPARE(r.ReadInt32(), 55);
        QCOMPARE(r.ReadInt32(), 0);
        QCOMPARE(r.ReadInt32(), 9);
        QByteArray bytes(9, '\0');
        r.ReadBytes(bytes.data(), 9);
        QCOMPARE(bytes, write.left(9));
        QCOMPARE(r.ReadInt32(), TDistantControl::TimingMarker);
        QCOMPARE(r.ReadInt32(), 102);
        QCOMPARE(r.ReadInt32(), 70);
        QCOMPARE(r.BytesLeft(), 0);
        // Sending the reply frees the slot for the next request.
        QCOMPARE(buffer.Fwd.State, int(TForwardSlot::Idle));
    }

    void splitFramesAndGarbage() {
        Make();
        Connect();
        Tick();
        Received();
        const QByteArray reply = LoginReply(1001);
        // The length 11 takes in the literal's closing zero byte. The reply behind the garbage is
        // cut after 9 bytes, so the client must skip the one and keep the other until the rest
        // arrives.
        Send(QByteArray("\x01\x02garbage\x28", 11) + reply.left(9));
        QVERIFY(!m_dc->LoggedIn());
        Send(reply.mid(9));
        QVERIFY(m_dc->LoggedIn());
        // A forward request whose length says more than the frame holds, and
        // one over 1024 bytes: dropped and traced; the frame behind is read.
        const QByteArray lying = ForwardFrame(1, 4, Bytes({1, 2, 3}), 5000);
        const QByteArray huge = ForwardFrame(2, 4, QByteArray(1100, 'x'));
        const QByteArray server = Frame(TDistantControl::CmdServerMsg, [](TRxTxBuff& t) {
            t.AddInt32(0);
            t.AddString("maintenance at noon");
        });
        // All in one write, so after each dropped request the client has to find the start of the
        // next frame. The lying length of 5000 must not make it swallow the two frames behind.
        Send(lying + huge + server);
        QCOMPARE(m_lines.filter(QStringLiteral("DCtrlMngr: Bad forward request dropped")).size(), 2);
        QVERIFY(m_lines.contains(QStringLiteral("DCtrlMngr: maintenance at noon")));
        Tick();
        // A dropped request is not answered either. A well-formed one would bring the message that
        // nonServiceStationAnswers469 expects.
        QVERIFY(!Commands(Received(false)).contains(TDistantControl::CmdUserMsg));
    }

    void hostWithPort_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // 5000 is the port when the text names none or one that is not a number. "::1" has colons
        // but no port, so it must stay whole and not be cut at its last colon.
        QTest::newRow("host") << "relay.example" << "relay.example" << 5000;
        QTest::newRow("host:port") << "127.0.0.1:6001" << "127.0.0.1" << 6001;
        QTest::newRow("bad port") << "relay:x" << "relay" << 5000;
        QTest::newRow("ipv6") << "::1" << "::1" << 5000;
    }
    void hostWithPort() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QString h;
        // Starts at 0, which no row expects, so a port that ParseHost left untouched would be
        // noticed.
        quint16 p = 0;
        TDistantControl::ParseHost(text, h, p);
        QCOMPARE(h, host);
        QCOMPARE(int(p), port);
    }
};

// Runs on a QCoreApplication without windows. Message boxes in these tests are answered by
// TScriptedPrompt.
QTEST_GUILESS_MAIN(TestDistantControl)
#include "tst_DistantControl.moc"
