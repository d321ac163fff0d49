/*
 * Runs a real TDriverServiceLink against a driver service played in the same thread over loopback
 * TCP, with a clock that moves only when a test says so. TRig calls the link's Upkeep() and lets
 * the event loop turn, TFakeService records the frames that arrive and sends the scripted answers,
 * and the fake inverters and owner record what the link asks of them. Most cases must first pass
 * TRig::Register(), since the link holds back other frames until its registration is answered. To
 * know that a frame has been handled, a test sends a marker behind it and waits for the marker's
 * effect, as frames are handled in order.
 */
#include "comm/DriverServiceLink.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <new>

#include <sys/resource.h>

using qvtest::Le32;
using qvtest::ServiceFrame;

namespace {

// A function-local static, so that the free function Handled() can read what the lambda connected
// in init() records. The list outlives a single case, hence init() empties it.
QStringList& TraceLines() {
    static QStringList lines;
    return lines;
}

// Low byte first: 3000 is 0x0BB8 and becomes B8 0B.
QByteArray Le16(quint16 v) {
    QByteArray b;
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
    return b;
}

// A four-byte length and then the bytes, without a terminator: "XQ7" becomes 03 00 00 00 58 51 37.
QByteArray Text(const QByteArray& s) {
    return Le32(qint32(s.size())) + s;
}

QByteArray Bool(bool v) {
    return QByteArray(1, v ? '\1' : '\0');
}

// A driver service played by the test: accepts connections on a loopback
// port, records the frames it receives and sends what the test tells it.
struct TFakeService {
    struct TFrame {
        int Command;
        QByteArray Payload;
    };
    QTcpServer Server;
    // The newest connection, null until the link has connected; Send() needs it set. The server
    // owns the sockets, so nothing is deleted here.
    QTcpSocket* Peer = nullptr;
    TRxTxBuff Rx{0, 4096};
    QList<TFrame> Frames;
    int Connections = 0;

    TFakeService() {
        // Without a port number the system picks a free one, which Port() reports, so test
        // programs running side by side don't collide.
        if (!Server.listen(QHostAddress::LocalHost))
            qFatal("no loopback port");
        QObject::connect(&Server, &QTcpServer::newConnection, &Server, [this] {
            while (QTcpSocket* s = Server.nextPendingConnection()) {
                // One client at a time: a new connection replaces the old one, whose socket is
                // aborted.
                if (Peer)
                    Peer->abort();
                Peer = s;
                ++Connections;
                // Part of a frame left over from the previous connection must not be joined to the
                // first bytes of this one.
                Rx.RxClear();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A replaced socket may still signal; its bytes would mix into the new
                    // connection's stream.
                    if (s != Peer)
                        return;
                    const QByteArray bytes = s->readAll();
                    Rx.RxAppend(bytes.constData(), int(bytes.size()));
                    Rx.TakeRxFrames([this](TRxTxBuff& r) {
                        QByteArray payload(r.PayloadLength(), '\0');
                        r.ReadBytes(payload.data(), r.PayloadLength());
                        Frames.append({r.Command(), payload});
                    });
                });
            }
        });
    }
    quint16 Port() const { return Server.serverPort(); }
    // Flushing hands the bytes to the system at once instead of at the next turn of the event
    // loop.
    void Send(const QByteArray& bytes) {
        Peer->write(bytes);
        Peer->flush();
    }
    void Send(int command, const QByteArray& payload = {}) { Send(ServiceFrame(command, payload)); }
    QList<int> Commands() const {
        QList<int> c;
        for (const TFrame& f : Frames)
            c << f.Command;
        return c;
    }
    // Counts over everything recorded since Frames was last cleared, across connections too. A
    // test that reconnects clears Frames first, or old frames would satisfy its wait.
    int Count(int command) const { return int(Commands().count(command)); }
};

// An inverter as the link sees it. The test sets the fields that answer the link's questions
// (Waits, SeqId, Usb, WaitMs), and the link's calls are counted or stored for checking.
// UsesModbusRegisters() answers with Usb, which is how a case sets up a serial inverter next to a
// USB one.
class TFakeInverter : public TServiceLinkInverter {
public:
    explicit TFakeInverter(qint32 no, bool usb = true) : No(no), Usb(usb) {}
    qint32 No;
    bool Usb;
    qint32 SeqId = 0;
    bool Waits = false;
    bool Current = true;
    bool User = true;
    qint32 WaitMs = 0;
    QString Ident = QStringLiteral("C072");
    QString LastError;
    QList<quint8> Failures;
    int Stored = 0;
    // Starts at a value no case expects, so a reply that was never stored can't pass for one
    // stored with status 0.
    qint32 StoredStatus = -99;
    QByteArray StoredReply;
    int Receives = 0;
    int PortsClosed = 0;
    // The link queues the reply's evaluation; it must not run once the
    // inverter is gone (a test's inverter lives on its stack).
    std::shared_ptr<int> Token = std::make_shared<int>(0);
    TCallGuard LinkCallGuard() const override { return TCallGuard(Token); }

    qint32 InvNo() const override { return No; }
    qint32 ExpectedUsbSeqId() const override { return SeqId; }
    QString DisplayName() const override { return QStringLiteral("Inv%1").arg(No); }
    QString ModbusAdrParamIdent() const override { return Ident; }
    bool UsesModbusRegisters() const override { return Usb; }
    bool IsUserOrForwarder() const override { return User; }
    void SetLastCommError(const QString& text) override { LastError = text; }
    void StoreUsbReply(qint32 status, const QByteArray& reply) override {
        ++Stored;
        StoredStatus = status;
        StoredReply = reply;
    }
    bool DriverWaits() const override { return Waits; }
    bool IsDriversCurrent() const override { return Current; }
    qint32 DriverWaitMs() const override { return WaitMs; }
    void ExtendDriverWait(qint32 ms) override { WaitMs += ms; }
    // Clears Waits as a real end of the exchange would, so that a later sweep over the waiting
    // inverters passes this one by. A test that needs a second failure or extension has to set
    // Waits again.
    void DriverCycleFailed(Enum_CommErrInfo detail) override {
        Failures << detail;
        Waits = false;
    }
    void DriverUsbReceive() override { ++Receives; }
    void DriverClosePort() override { ++PortsClosed; }
    void DriverResendUsb() override { ++Resends; }
    int Resends = 0;
};

// The link's owner as the test sets it: the inverters, whether a script
// waits for the detection, and the progress window's layers it was asked
// for ("begin <title> <max>", "set <handle> <position>", "end <handle>").
struct TLinkOwner final : TServiceLinkOwner {
    QList<TServiceLinkInverter*> Invs;
    bool ScriptWaits = false;
    bool Logging = false;
    // Raised before it is handed out, so the first layer gets handle 41. Such an unusual number
    // shows that the link passes back the handle it was given and not a count or an index of its
    // own.
    int NextHandle = 40;
    QStringList Layers;

    QList<TServiceLinkInverter*> LinkInverters() override { return Invs; }
    bool ScriptWaitsForDetection() const override { return ScriptWaits; }
    bool SerialLogging() const override { return Logging; }
    int BeginProgressLayer(const QString& title, int maximum) override {
        Layers << QStringLiteral("begin %1 %2").arg(title).arg(maximum);
        return ++NextHandle;
    }
    void SetLayerProgress(int handle, int position, const QString&) override {
        Layers << QStringLiteral("set %1 %2").arg(handle).arg(position);
    }
    void EndProgressLayer(int handle) override { Layers << QStringLiteral("end %1").arg(handle); }
};

// The link under test, on a clock the test moves.
struct TRig {
    TTestClock Clock;
    TLinkOwner Owner;
    // An alias of the owner's list: assigning rig.Invs changes what LinkInverters() returns to the
    // link. Owner has to be declared before it.
    QList<TServiceLinkInverter*>& Invs = Owner.Invs;
    // Declared last so that it is destroyed first, while the clock and the owner it was given
    // still exist.
    std::unique_ptr<TDriverServiceLink> Link;

    // clockStart: the monotonic milliseconds the clock starts at.
    TRig(TMainServices& services, quint16 port, qint64 clockStart = 1000) : Clock(clockStart) {
        Link = std::make_unique<TDriverServiceLink>(services, Owner, Clock,
                                                    QStringLiteral("127.0.0.1"), port);
    }
    // Runs the upkeep (without moving the clock) and lets the sockets work
    // until cond holds; the limit only bounds a failing run.
    bool UpkeepUntil(const std::function<bool()>& cond) {
        // Measured in real time, unlike the link's own time-outs, which follow Clock. The do-while
        // gives at least one upkeep and one check even if cond holds at once.
        QDeadlineTimer deadline(20000);
        do {
            Link->Upkeep();
            if (cond())
                return true;
            // Turns the event loop, which both ends of the connection need, as they live in this
            // thread.
            QTest::qWait(2);
        } while (!deadline.hasExpired());
        return false;
    }
    // One upkeep at exactly the new time, so a limit can be tested to the millisecond.
    void Advance(qint64 ms) {
        Clock.Advance(ms);
        Link->Upkeep();
    }
    // Connects, answers the registration and waits until it is taken.
    bool Register(TFakeService& service, qint32 info = 7) {
        // Waits for the CmdPrivMode frame, which follows the hello, so both are recorded before
        // the answer goes out. On a second registration Frames must have been cleared, or the
        // first connection's frame would end this wait too early.
        if (!UpkeepUntil([&] { return service.Count(TDriverServiceLink::CmdPrivMode) > 0; }))
            return false;
        service.Send(TDriverServiceLink::CmdHelloAnswer, Le32(info));
        return UpkeepUntil(
            [&] { return Link->LinkState == TDriverServiceLink::lsRegistered; });
    }
};

// Sends an unknown command and waits for its trace line: everything the
// service sent before it has been handled by then.
bool Handled(TFakeService& service, TRig& rig) {
    // A new number on each call (9001, 9002 and so on), so the trace line of an earlier marker
    // can't end a later wait.
    static int marker = 9000;
    const int command = ++marker;
    service.Send(command);
    const QString line = QStringLiteral("Got Unhandled KMD: %1").arg(command);
    return rig.UpkeepUntil([&] { return TraceLines().join('\n').contains(line); });
}

// The payload of a 2511 reply. The count of the data bytes stands directly before them, so a test
// can falsify it at size - data length - 4: with 4 data bytes at size - 8, with 40 at size - 44.
// With an empty error text, 34 bytes come before the data.
QByteArray UsbReplyBody(qint32 seqId, qint32 invId, bool tx, bool rx, qint32 errorCode = 0,
                        qint32 errorArg = 0, const QByteArray& errorText = {},
                        const QByteArray& bytes = QByteArray::fromHex("0100000103020007")) {
    return Le32(seqId) + Le32(invId) + Le32(errorCode) + Le32(errorArg) + Text(errorText) +
           Bool(tx) + Le32(0) + Bool(rx) + Le32(0) + Le32(qint32(bytes.size())) + bytes;
}

// Only the loop counter varies; the fixed 11 to 14 come back in this order in the freeze text that
// serviceWatch() checks. A counter value not used before also makes a good marker, read from
// LastLoopCnt.
QByteArray ServiceStatusBody(qint32 loopCnt) {
    return Le32(loopCnt) + Le32(11) + Le32(12) + Le32(13) + Le32(14);
}

// Caps the process's address space at what it uses now plus 512 MiB while it
// lives, so that an allocation of gigabytes fails instead of being granted
// lazily by the kernel.
class TAddressSpaceCap {
public:
    TAddressSpaceCap() {
        getrlimit(RLIMIT_AS, &m_old);
        QFile status(QStringLiteral("/proc/self/status"));
        // The line reads like "VmSize: 204800 kB": past the 7 characters of its name, the first
        // word is the number. 204800 kB are 200 MiB, which makes a cap of 712 MiB. If the file
        // can't be read, this stays 0 and the cap is 512 MiB in all.
        qint64 usedKb = 0;
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmSize:"))
                    usedKb = line.mid(7).trimmed().split(' ').value(0).toLongLong();
        // Keeps the hard limit and lowers just the soft one, which an ordinary process may raise
        // again in the destructor.
        rlimit cap = m_old;
        cap.rlim_cur = rlim_t(usedKb * 1024 + (qint64(512) << 20));
        // A limit that is already lower is left alone; m_capped then stays false, and the
        // destructor restores nothing.
        if (m_old.rlim_cur == RLIM_INFINITY || cap.rlim_cur < m_old.rlim_cur)
            m_capped = setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~TAddressSpaceCap() {
        if (m_capped)
            setrlimit(RLIMIT_AS, &m_old);
    }
    bool Capped() const { return m_capped; }

private:
    rlimit m_old{};
    bool m_capped = false;
};

} // namespace

class tst_DriverServiceLink : public QObject {
    Q_OBJECT
private slots:
    void init();
    void registersAfterConnect();
    void keepAliveArmsWatchdog_data();
    void keepAliveArmsWatchdog();
    void silentServiceIsLeftAndRegisteredAgain();
    void reconnectsAfterServerDrops();
    void waitingRequestsAreSentAgainAfterReconnecting();
    void usbRequestFrame_data();
    void usbRequestFrame();
    void usbReplyMatching_data();
    void usbReplyMatching();
    void replySentTwiceIsTakenOnce();
    void malformedUsbReplyIsDropped();
    void shortFramesBeforeReplyAreReadOnTheirOwn_data();
    void shortFramesBeforeReplyAreReadOnTheirOwn();
    void hugeCountsAllocateNothing();
    void counterFrozenFromTheStartIsReported();
    void wrongAddressText_data();
    void wrongAddressText();
    void serviceWatch_data();
    void serviceWatch();
    void detectedAddresses();
    void detectionProgressProlongsWaitingDriver();
    void detectionTellsEveryListener_data();
    void detectionTellsEveryListener();
    void otherClientNotices_data();
    void otherClientNotices();
    void requestFlagsAreSentOnce();

private:
    QStringList m_status;
    int m_boxes = 0;
    // Owns the services the links under test refer to. init() replaces it before each data row, so
    // no connection or setting carries over from the row before.
    std::unique_ptr<qvtest::TOwnServices> m_own;
    // Declared after m_own, so it goes first at the end of the program as well, the order init()
    // keeps by hand.
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
};

void tst_DriverServiceLink::init() {
    m_status.clear();
    m_boxes = 0;
    // This case's own services (the last case's go, its prompt first), with
    // this case's recorders only.
    m_prompt.reset();
    m_own = std::make_unique<qvtest::TOwnServices>();
    connect(&m_own->services, &TMainServices::statusLine, this, [this](const QString& t) { m_status << t; });
    connect(&m_own->services, &TMainServices::logLine, this, [](const QString&) {});
    m_own->services.DeveloperMode = true;
    TraceLines().clear();
    connect(&m_own->services, &TMainServices::traceLine, this, [](const QString& line) { TraceLines() << line; });
    m_prompt = std::make_unique<qvtest::TScriptedPrompt>(m_own->services);
    // No user is there to answer, so each message box is confirmed with OK and counted in m_boxes.
    m_prompt->Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked&) {
        ++m_boxes;
        return IDOK;
    });
}

void tst_DriverServiceLink::registersAfterConnect() {
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    // Set before the first upkeep, as the text travels in both frames of the registration.
    rig.Link->PrivModeText = "XQ7";
    QVERIFY(rig.UpkeepUntil([&] { return service.Frames.size() >= 2; }));
    QCOMPARE(rig.Link->LinkState, TDriverServiceLink::lsHelloSent);
    QCOMPARE(service.Frames.size(), 2);
    QCOMPARE(service.Frames[0].Command, 2500);
    QCOMPARE(service.Frames[0].Payload, Le32(3) + Text("LocalGUI") + Text("XQ7"));
    QCOMPARE(service.Frames[1].Command, 2530);
    QCOMPARE(service.Frames[1].Payload, Text("XQ7"));
    // The hello expects an answer, so the watchdog runs from here on.
    QVERIFY(rig.Link->DrvSock().WatchdogRunning());

    // Nothing else is sent before the answer, however long it takes.
    rig.Advance(6000);
    // Gives a frame sent by mistake the time to reach the service before the count is checked.
    QTest::qWait(20);
    QCOMPARE(service.Frames.size(), 2);

    // The answer arrives in two pieces.
    const QByteArray answer = ServiceFrame(2501, Le32(42));
    // Seven bytes are less than the whole frame, so the link has to keep them and stay in
    // lsHelloSent until the rest has come.
    service.Send(answer.left(7));
    QTest::qWait(20);
    rig.Link->Upkeep();
    QCOMPARE(rig.Link->LinkState, TDriverServiceLink::lsHelloSent);
    service.Send(answer.mid(7));
    QVERIFY(rig.UpkeepUntil([&] { return rig.Link->LinkState == TDriverServiceLink::lsRegistered; }));
    QCOMPARE(rig.Link->ServiceInfo, 42);
    QVERIFY(m_status.contains(
        QStringLiteral("Connection to \"Vandrel\" Service successfully established (Info: 42)")));

    // A second answer while registered is ignored.
    service.Send(2501, Le32(5));
    service.Send(9999);  // and an unknown command is skipped
    // The marker for the two frames before it: once LastLoopCnt is 1, the second answer and the
    // unknown command have been handled, and ServiceInfo must still be 42.
    service.Send(2401, ServiceStatusBody(1));
    QVERIFY(rig.UpkeepUntil([&] { return rig.Link->LastLoopCnt == 1; }));
    QCOMPARE(rig.Link->ServiceInfo, 42);
}

namespace {
// Clock starts for the tick-based watches: far from the wrap of the 32-bit
// tick, and just below it so that the first interval passes 2^32.
void AddClockStarts(qint64 beforeWrapMs) {
    QTest::addColumn<qint64>("clockStart");
    QTest::newRow("low tick") << qint64(1000);
    // A beforeWrapMs of 1000, for example, starts the clock at 4294966296, where the 32-bit tick
    // has 1000 ms left before it returns to 0. A watch that compared ticks instead of their
    // difference would fail in this row.
    QTest::newRow("tick wraps") << (qint64(1) << 32) - beforeWrapMs;
}
} // namespace

void tst_DriverServiceLink::keepAliveArmsWatchdog_data() {
    // Starting half an interval before the wrap, a full interval ends half an interval behind it.
    AddClockStarts(TDriverServiceLink::KeepAliveIntervalMs / 2);
}

void tst_DriverServiceLink::keepAliveArmsWatchdog() {
    QFETCH(qint64, clockStart);
    TFakeService service;
    TRig rig(m_own->services, service.Port(), clockStart);
    QVERIFY(rig.Register(service));
    // A tick more than an interval past zero sends the first keep-alive with
    // the registration; its answer stops the watch again.
    if (rig.Clock.TickCount() >= TDriverServiceLink::KeepAliveIntervalMs) {
        QVERIFY(rig.UpkeepUntil([&] { return service.Count(2400) == 1; }));
        service.Send(2401, ServiceStatusBody(2));
        QVERIFY(rig.UpkeepUntil([&] { return !rig.Link->DrvSock().WatchdogRunning(); }));
    }
    QVERIFY(!rig.Link->DrvSock().WatchdogRunning());
    // Either 0 or 1, depending on whether the first keep-alive went out with the registration; the
    // checks below count from here.
    const int before = service.Count(2400);
    rig.Advance(TDriverServiceLink::KeepAliveIntervalMs);
    QVERIFY(rig.UpkeepUntil([&] { return service.Count(2400) == before + 1; }));
    QVERIFY(rig.Link->DrvSock().WatchdogRunning());
    // Not again within the interval.
    rig.Advance(TDriverServiceLink::KeepAliveIntervalMs - 1);
    // The service's status answer stops the watch.
    service.Send(2401, ServiceStatusBody(3));
    QVERIFY(rig.UpkeepUntil([&] { return !rig.Link->DrvSock().WatchdogRunning(); }));
    // One millisecond short of the interval, the count is unchanged; the single millisecond that
    // follows completes it.
    QCOMPARE(service.Count(2400), before + 1);
    rig.Advance(1);
    QVERIFY(rig.UpkeepUntil([&] { return service.Count(2400) == before + 2; }));
}

void tst_DriverServiceLink::silentServiceIsLeftAndRegisteredAgain() {
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    QVERIFY(rig.Register(service));
    // The service stops answering: keep-alives go out unanswered.
    rig.Advance(TDriverServiceLink::KeepAliveIntervalMs);
    QVERIFY(rig.UpkeepUntil([&] { return service.Count(2400) == 1; }));
    // The steps add up to exactly 20000 ms since the keep-alive, and at that point the connection
    // must still stand.
    for (int i = 0; i < 4; ++i)
        rig.Advance(5000);
    QCOMPARE(rig.Link->DrvSock().State(), int(TSockConn::scConnected));
    rig.Advance(1);  // 20001 ms of silence
    QCOMPARE(rig.Link->LinkState, TDriverServiceLink::lsNotRegistered);
    QCOMPARE(rig.Link->DrvSock().LastError(),
             QStringLiteral("Waiting for response timed out, restarting connection..."));

    // The next attempt makes a new connection, which registers before
    // anything else is sent.
    service.Frames.clear();
    // Waiting for the second connection as well as for two frames makes sure that the commands
    // compared come from the new registration.
    QVERIFY(rig.UpkeepUntil([&] { return service.Connections == 2 && service.Frames.size() >= 2; }));
    QCOMPARE(service.Commands(), (QList<int>{2500, 2530}));
}

void tst_DriverServiceLink::reconnectsAfterServerDrops() {
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    QVERIFY(rig.Register(service));
    rig.Advance(30000);
    service.Peer->close();
    QVERIFY(rig.UpkeepUntil([&] { return rig.Link->LinkState == TDriverServiceLink::lsNotRegistered; }));
    // Register() counts the frames recorded; with the first registration still in the list it
    // would answer before the new hello had been sent.
    service.Frames.clear();
    QVERIFY(rig.Register(service, 8));
    QCOMPARE(service.Connections, 2);
    // Just the first two are compared, since other frames may follow once the link is registered.
    QCOMPARE(service.Commands().mid(0, 2), (QList<int>{2500, 2530}));
    QCOMPARE(rig.Link->ServiceInfo, 8);
}

// A service that went away lost the requests sent to it: once the link has
// registered again, the USB exchanges still waiting are sent again; the
// first registration sends nothing again.
void tst_DriverServiceLink::waitingRequestsAreSentAgainAfterReconnecting() {
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    // Three combinations: a USB inverter that waits, a USB inverter that doesn't, and a serial one
    // that waits. Only the first has a request lost with the service; a serial exchange doesn't go
    // through it.
    TFakeInverter waiting(1), idle(2), serial(3, false);
    waiting.Waits = serial.Waits = true;
    rig.Invs = {&waiting, &idle, &serial};
    QVERIFY(rig.Register(service));
    QVERIFY(rig.Link->WasRegistered);
    QCOMPARE(waiting.Resends, 0);
    rig.Advance(30000);
    service.Peer->close();
    QVERIFY(rig.UpkeepUntil([&] { return rig.Link->LinkState == TDriverServiceLink::lsNotRegistered; }));
    // Stays set while the connection is down. It tells a later registration from the first one,
    // after which nothing is to be sent again.
    QVERIFY(rig.Link->WasRegistered);
    service.Frames.clear();
    QVERIFY(rig.Register(service, 8));
    QCOMPARE(waiting.Resends, 1);
    QCOMPARE(idle.Resends, 0);
    QCOMPARE(serial.Resends, 0);
    // A lost connection alone doesn't fail the exchange; the resend takes its place.
    QVERIFY(waiting.Failures.isEmpty());
}

void tst_DriverServiceLink::usbRequestFrame_data() {
    QTest::addColumn<bool>("logging");
    QTest::newRow("serial logging off") << false;
    QTest::newRow("serial logging on") << true;
}

void tst_DriverServiceLink::usbRequestFrame() {
    QFETCH(bool, logging);
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    rig.Owner.Logging = logging;
    QVERIFY(rig.Register(service));
    m_status.clear();
    const QByteArray request = QByteArray::fromHex("010000010300100002C5CE");
    const qint32 first = rig.Link->SendUsbRequest(17, 1, 3000, 12, 0x0005, request);
    const qint32 second = rig.Link->SendUsbRequest(17, 1, 3000, 12, 0, request);
    // Ids go up by one with each request, whichever inverter it is for, and SeqCounter holds the
    // last one given out.
    QCOMPARE(second, first + 1);
    QCOMPARE(rig.Link->SeqCounter, second);
    QVERIFY(rig.Link->DrvSock().WatchdogRunning());
    QVERIFY(rig.UpkeepUntil([&] { return service.Count(2510) == 2; }));
    // The payload expected for either request; the sequence id and the 16-bit value before the
    // data are all that differs. Le16(11) matches the 11 bytes of the request.
    const auto expected = [&](qint32 seqId, quint16 aux) {
        return Le32(19) + Le32(0) + Le32(17) + Le32(seqId) + Le16(1) + Le16(3000) + Le16(12) +
               Le16(3000) + Le16(11) + Le16(aux) + request;
    };
    // The two requests are the last frames recorded. They are compared as hex so that a failure
    // prints readable bytes.
    QCOMPARE(service.Frames[service.Frames.size() - 2].Payload.toHex(),
             expected(first, 5).toHex());
    QCOMPARE(service.Frames.last().Payload.toHex(), expected(second, 0).toHex());
    // Each request is told with the sequence id it goes under.
    const QStringList told = m_status.filter(QStringLiteral("VandrelTx"));
    if (logging)
        QCOMPARE(told, (QStringList{QStringLiteral("VandrelTx for InvId: 17; SeqId: %1;").arg(first),
                                    QStringLiteral("VandrelTx for InvId: 17; SeqId: %1;").arg(second)}));
    else
        QVERIFY(told.isEmpty());
}

void tst_DriverServiceLink::usbReplyMatching_data() {
    QTest::addColumn<qint32>("invId");
    QTest::addColumn<qint32>("seqId");
    QTest::addColumn<bool>("tx");
    QTest::addColumn<bool>("rx");
    QTest::addColumn<QByteArray>("errorText");
    // What inverter 2 (which expects sequence id 2) gets: the reply stored
    // and queued, or a failure with the error text, or nothing.
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("lastError");
    // The status line of the look-up shared with the relay client.
    QTest::addColumn<QString>("lookupStatus");

    QTest::newRow("delivered") << 2 << 2 << true << true << QByteArray() << true << false
                               << QString() << QString();
    // A reply that is not the one awaited is dropped without a word: the
    // exchange goes on waiting for its own.
    QTest::newRow("stale sequence id") << 2 << 1 << true << true << QByteArray() << false << false
                                       << QString() << QString();
    // Id 3 goes to inverter 1's request below. Together with inverter 2 it names no exchange, so
    // neither of them gets the reply.
    QTest::newRow("sequence id of another inverter")
        << 2 << 3 << true << true << QByteArray() << false << false << QString() << QString();
    // The sequence id is the one awaited, but no inverter 9 is in the list.
    QTest::newRow("no such inverter") << 9 << 2 << true << true << QByteArray() << false << false
                                      << QString() << QString();
    // A request that was not sent fails even though the reply also claims an answer was received.
    QTest::newRow("not sent") << 2 << 2 << false << true << QByteArray("Tx failed") << false << true
                              << "Tx failed" << QString();
    QTest::newRow("no answer") << 2 << 2 << true << false << QByteArray("Rx failed") << false
                               << true << "Rx failed" << QString();
}

void tst_DriverServiceLink::usbReplyMatching() {
    QFETCH(qint32, invId);
    QFETCH(qint32, seqId);
    QFETCH(bool, tx);
    QFETCH(bool, rx);
    QFETCH(QByteArray, errorText);
    QFETCH(bool, stored);
    QFETCH(bool, failed);
    QFETCH(QString, lastError);
    QFETCH(QString, lookupStatus);

    TFakeService service;
    TRig rig(m_own->services, service.Port());
    TFakeInverter one(1), two(2);
    rig.Invs = {&one, &two};
    QVERIFY(rig.Register(service));
    const QByteArray req = QByteArray::fromHex("0100000103000000010000");
    // Overwritten by the next line: the inverter expects its latest request, so a reply to id 1 is
    // stale from then on.
    two.SeqId = rig.Link->SendUsbRequest(2, 1, 3000, 10, 0, req);  // 1, left unanswered
    two.SeqId = rig.Link->SendUsbRequest(2, 1, 3000, 10, 0, req);  // 2
    one.SeqId = rig.Link->SendUsbRequest(1, 1, 3000, 10, 0, req);  // 3
    // The ids in the data rows are fixed numbers, so the numbering has to start as they assume.
    QCOMPARE(two.SeqId, 2);
    two.Waits = true;

    const QByteArray bytes = QByteArray::fromHex("010000010302ABCD0000");
    // The error code is 7 in each row, the delivered one too: with both flags true the code alone
    // doesn't fail a reply, and the status stored is still 0.
    service.Send(2511, UsbReplyBody(seqId, invId, tx, rx, 7, 0, errorText, bytes));
    // A marker behind the reply: once it is handled, so is the reply.
    service.Send(2401, ServiceStatusBody(77));
    QVERIFY(rig.UpkeepUntil([&] { return rig.Link->LastLoopCnt == 77; }));

    QCOMPARE(two.Stored, stored ? 1 : 0);
    // Inverter 1 waits for nothing and must stay untouched in each row.
    QCOMPARE(one.Stored + one.Receives + int(one.Failures.size()), 0);
    if (stored) {
        QCOMPARE(two.StoredReply, bytes);
        QCOMPARE(two.StoredStatus, 0);
        // Handed to the driver from the deferred-call queue.
        QTRY_COMPARE_WITH_TIMEOUT(two.Receives, 1, 20000);
    }
    QCOMPARE(two.Failures, failed ? QList<quint8>{eCerShowCustomMsg}
                                  : QList<quint8>{});
    QCOMPARE(two.LastError, lastError);
    QCOMPARE(m_status.filter(QStringLiteral("DCtrlMngr: ")),
             lookupStatus.isEmpty() ? QStringList{} : QStringList{lookupStatus});
    if (!stored) {
        // A receive queued by mistake would run during this wait and show up in the check.
        QTest::qWait(20);
        QCOMPARE(two.Receives, 0);
    }
}

// The service sends the same reply twice before the inverter's next request:
// the inverter still expects its sequence id, but only the first is taken.
void tst_DriverServiceLink::replySentTwiceIsTakenOnce() {
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    TFakeInverter inv(1);
    rig.Invs = {&inv};
    QVERIFY(rig.Register(service));
    inv.SeqId = rig.Link->SendUsbRequest(1, 1, 3000, 10, 0, QByteArray::fromHex("0100000103000000010000"));
    // The fake goes on waiting and expecting the same id after the first reply, so it is the link
    // that has to remember that the id was taken.
    inv.Waits = true;
    const QByteArray body = UsbReplyBody(inv.SeqId, 1, true, true, 0, 0, {}, QByteArray::fromHex("0103020001"));
    service.Send(2511, body);
    service.Send(2511, body);
    service.Send(2401, ServiceStatusBody(78));
    QVERIFY(rig.UpkeepUntil([&] { return rig.Link->LastLoopCnt == 78; }));
    QCOMPARE(inv.Stored, 1);
    QTRY_COMPARE_WITH_TIMEOUT(inv.Receives, 1, 20000);
    // Lets a second queued receive run, if there is one, before the count is checked again.
    QTest::qWait(20);
    QCOMPARE(inv.Receives, 1);
    QVERIFY(inv.Failures.isEmpty());
}

void tst_DriverServiceLink::malformedUsbReplyIsDropped() {
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    TFakeInverter inv(1);
    inv.Waits = true;
    rig.Invs = {&inv};
    QVERIFY(rig.Register(service));
    inv.SeqId = rig.Link->SendUsbRequest(1, 1, 3000, 10, 0, QByteArray(11, '\1'));
    // The byte count claims more than the frame holds.
    QByteArray body = UsbReplyBody(inv.SeqId, 1, true, true, 0, 0, {}, QByteArray(4, '\2'));
    // The body ends in the 4-byte count and 4 data bytes, so the count starts at size - 8. It now
    // claims 400 bytes where 4 follow, while the ids still match the waiting exchange.
    body.replace(body.size() - 8, 4, Le32(400));
    service.Send(2511, body);
    service.Send(2401, ServiceStatusBody(5));
    QVERIFY(rig.UpkeepUntil([&] { return rig.Link->LastLoopCnt == 5; }));
    QCOMPARE(inv.Stored, 0);
    // The waiting exchange ends now instead of waiting for its time-out.
    QCOMPARE(inv.Failures, QList<quint8>{eCerShowCustomMsg});
    QVERIFY2(inv.LastError.startsWith(QLatin1String("invalid reply: ")), qPrintable(inv.LastError));
}

void tst_DriverServiceLink::shortFramesBeforeReplyAreReadOnTheirOwn_data() {
    // How many 2401 frames without a payload stand before the reply.
    QTest::addColumn<int>("shortFrames");
    QTest::newRow("one empty status frame") << 1;
    QTest::newRow("a burst of empty status frames") << 25;
}

// Frames that end before their items do, in the same block as a reply: each
// frame is read on its own, so the reply behind them is taken.
void tst_DriverServiceLink::shortFramesBeforeReplyAreReadOnTheirOwn() {
    QFETCH(int, shortFrames);
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    TFakeInverter inv(1);
    inv.Waits = true;
    rig.Invs = {&inv};
    QVERIFY(rig.Register(service));
    inv.SeqId = rig.Link->SendUsbRequest(1, 1, 3000, 10, 0, QByteArray(11, '\1'));
    const QByteArray bytes = QByteArray::fromHex("010000010302ABCD0000");
    QByteArray block;
    for (int i = 0; i < shortFrames; ++i)
        block += ServiceFrame(2401);
    // If the reader ran on past the end of an empty frame, it would consume bytes of this reply,
    // and the inverter would get nothing or the wrong data.
    block += ServiceFrame(2511, UsbReplyBody(inv.SeqId, 1, true, true, 0, 0, {}, bytes));
    block += ServiceFrame(2401, ServiceStatusBody(9));
    // One write for all the frames, so that the link can receive them as one block; in the second
    // row that makes 27 frames.
    service.Send(block);
    QVERIFY(rig.UpkeepUntil([&] { return rig.Link->LastLoopCnt == 9; }));
    QCOMPARE(inv.Stored, 1);
    QCOMPARE(inv.StoredReply, bytes);
    QVERIFY(inv.Failures.isEmpty());
}

// A count from the wire far beyond the frame that carries it: nothing is
// allocated for it (the address space is capped meanwhile, so that an
// allocation of the count would fail).
void tst_DriverServiceLink::hugeCountsAllocateNothing() {
    QByteArray body = UsbReplyBody(4, 1, true, true, 0, 0, {}, QByteArray(40, '\3'));
    // The count in front of the 40 data bytes becomes 2147483647, about 2 GiB and so well above
    // the 512 MiB that the cap leaves free.
    body.replace(body.size() - 44, 4, Le32(0x7FFFFFFF));
    const QByteArray frame = ServiceFrame(2511, body);
    QVERIFY(frame.size() < 120);
    // Reads the frame without a link or a socket, so the capped part contains little besides the
    // call under test.
    TRxTxBuff reader(0, 0);
    reader.StartRead(frame);
    QVERIFY(reader.NextFrame());
    TUsbReply reply;
    bool read = true;
    {
        TAddressSpaceCap cap;
        if (!cap.Capped())
            QSKIP("the address space cannot be capped here");
        // Under the cap an allocation of that size throws, which turns a needless allocation into
        // a visible failure.
        try {
            read = TDriverServiceLink::ReadUsbReply(reader, reply);
        } catch (const std::bad_alloc&) {
            QFAIL("memory was allocated for the count of the frame");
        }
    }
    QVERIFY(!read);
    QVERIFY(reply.Bytes.isEmpty());

    // The address list of a detection: the same.
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    QVERIFY(rig.Register(service));
    // Set by hand so that its return to false shows that the 2513 frame has been handled.
    rig.Link->CommManagerBusy = true;
    service.Send(2513, Le32(0x7FFFFFFF) + QByteArray(96, '\1'));
    {
        TAddressSpaceCap cap;
        QVERIFY(rig.UpkeepUntil([&] { return !rig.Link->CommManagerBusy; }));
    }
    // The 96 address bytes that did arrive aren't taken either: a list with an impossible count is
    // dropped as a whole.
    QVERIFY(rig.Link->DetectedModbAdrs.isEmpty());
}

// A service whose loop counter never moves, not even once, is frozen.
void tst_DriverServiceLink::counterFrozenFromTheStartIsReported() {
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    TFakeInverter usb(1);
    usb.Waits = true;
    rig.Invs = {&usb};
    QVERIFY(rig.Register(service));
    // Sending the value the link already holds means that no change is ever seen. The watch must
    // start with the first status and not with the first change.
    const qint32 counter = rig.Link->LastLoopCnt;  // the value it starts with
    service.Send(2401, ServiceStatusBody(counter));
    QVERIFY(Handled(service, rig));
    QVERIFY(rig.Link->LoopWatchActive);
    // Moves the clock without an upkeep; the status sent next is then judged at a time just past
    // the limit.
    rig.Clock.Advance(TDriverServiceLink::FreezeLimitMs + 1);
    service.Send(2401, ServiceStatusBody(counter));
    QVERIFY(Handled(service, rig));
    QVERIFY(rig.Link->ServiceFrozen);
    QCOMPARE(usb.Failures, QList<quint8>{eCerDrvThreadUsbBlocekd});
}

void tst_DriverServiceLink::wrongAddressText_data() {
    // Both rows ask for address 3. The first list, 01 03, contains it, so the drive counts as lost
    // and a new detection is due; the second, 01 05, doesn't, so the message lists what was found
    // instead. An empty ident appears as "-".
    QTest::addColumn<QByteArray>("detected");  // the 2513 list before the reply
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("redetect");

    QTest::newRow("detected earlier")
        << QByteArray::fromHex("0103") << QStringLiteral("C072")
        << QStringLiteral("Comm error: FU with Modbus address 3 is not connected any more, "
                          "autodetection will be restarted... Please check C072 setting, and/or "
                          "consider other possbile causes: \"no answer\"")
        << true;
    QTest::newRow("never detected")
        << QByteArray::fromHex("0105") << QString()
        << QStringLiteral("Comm error: FU with Modbus address 3 is not detected (currently "
                          "detected Modbus addresses: 1, 5). Please check - setting, and/or "
                          "consider other possbile causes: \"no answer\"")
        << false;
}

void tst_DriverServiceLink::wrongAddressText() {
    QFETCH(QByteArray, detected);
    QFETCH(QString, ident);
    QFETCH(QString, expected);
    QFETCH(bool, redetect);

    TFakeService service;
    TRig rig(m_own->services, service.Port());
    TFakeInverter inv(4);
    inv.Ident = ident;
    rig.Invs = {&inv};
    QVERIFY(rig.Register(service));
    // Goes out before the reply, so the link knows the detected addresses by the time it words the
    // error.
    service.Send(2513, Le32(qint32(detected.size())) + detected);
    inv.SeqId = rig.Link->SendUsbRequest(4, 3, 3000, 10, 0, QByteArray(11, '\3'));
    inv.Waits = true;
    // Sent but not answered; the error argument 3 is the address that the message names.
    service.Send(2511, UsbReplyBody(inv.SeqId, 4, true, false,
                                    TDriverServiceLink::ErrModbusAdrNotReached, 3, "no answer"));
    QVERIFY(rig.UpkeepUntil([&] { return !inv.Failures.isEmpty(); }));
    QCOMPARE(inv.LastError, expected);
    // A lost drive restarts the detection with the next upkeep.
    if (redetect)
        QVERIFY(rig.UpkeepUntil([&] { return service.Count(2512) == 1; }));
    // Runs further upkeeps, which gives an unwanted or repeated 2512 time to show up before the
    // count.
    QVERIFY(Handled(service, rig));
    QCOMPARE(service.Count(2512), redetect ? 1 : 0);
}

void tst_DriverServiceLink::serviceWatch_data() {
    // Half the limit before the wrap, so the tick passes 2^32 while the counter stands still.
    AddClockStarts(TDriverServiceLink::FreezeLimitMs / 2);
}

void tst_DriverServiceLink::serviceWatch() {
    QFETCH(qint64, clockStart);
    TFakeService service;
    TRig rig(m_own->services, service.Port(), clockStart);
    TFakeInverter usb(1), serial(2, false);
    usb.Waits = serial.Waits = true;
    rig.Invs = {&usb, &serial};
    QVERIFY(rig.Register(service));
    // Returns once the link has handled the status, so the state can be checked right after the
    // call.
    const auto status = [&](qint32 loopCnt) {
        service.Send(2401, ServiceStatusBody(loopCnt));
        return Handled(service, rig);
    };
    const auto freezeLines = [&] {
        return int(m_status.filter(GetMLText(mlVandrelUsbFreezeA)).size());
    };

    QVERIFY(status(5));
    QVERIFY(rig.Link->LoopWatchActive);
    // The first status started the watch at this counter value; the same value 15 s later is the
    // longest standstill still accepted, and one second more makes it frozen.
    rig.Clock.Advance(15000);
    QVERIFY(status(5));
    QVERIFY(!rig.Link->ServiceFrozen);  // 15 s exactly is not yet too long

    rig.Clock.Advance(1000);
    QVERIFY(status(5));
    QVERIFY(rig.Link->ServiceFrozen);
    QCOMPARE(rig.Link->FreezeText,
             GetMLText(mlVandrelUsbFreezeA) +
                 QStringLiteral(" (Statuses: LoopCnt: 5;ExecId: 11;ExecIdArg: 12;"
                                "NonBlockedId: 13;BlockedId 14;)"));
    // Waiting USB exchanges end; the serial one goes on.
    QCOMPARE(usb.Failures, QList<quint8>{eCerDrvThreadUsbBlocekd});
    QVERIFY(serial.Failures.isEmpty());

    // The warning is shown twice, then only the state stays.
    for (int i = 0; i < 4; ++i)
        QVERIFY(status(5));
    // Five statuses have found the service frozen by now, the first and the four of the loop, but
    // the count stops at 2.
    QCOMPARE(rig.Link->FreezeWarnCount, 2);
    QCOMPARE(freezeLines(), 2);
    // The boxes may open later than the status is handled, so their number is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes, 2, 20000);
    QVERIFY(rig.Link->ServiceFrozen);

    // The counter moves: no longer frozen, both warnings re-armed.
    QVERIFY(status(6));
    QVERIFY(!rig.Link->ServiceFrozen);
    QVERIFY(rig.Link->FreezeText.isEmpty());
    QCOMPARE(rig.Link->FreezeWarnCount, 0);
    QCOMPARE(rig.Link->DetectWarnCount, 0);
}

void tst_DriverServiceLink::detectedAddresses() {
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    QVERIFY(rig.Register(service));
    rig.Link->CommManagerBusy = true;
    service.Send(2513, Le32(4) + QByteArray::fromHex("01020203"));
    QVERIFY(rig.UpkeepUntil([&] { return !rig.Link->CommManagerBusy; }));
    // The list holds each address once, while the text keeps the double 2 as it was received; one
    // warning names it.
    QCOMPARE(rig.Link->DetectedModbAdrs, (QList<int>{1, 2, 3}));
    QCOMPARE(rig.Link->DetectedModbAdrText, QStringLiteral("1, 2, 2, 3"));
    QCOMPARE(m_status.filter(QStringLiteral("Detected duplicated Modbus Address 2!")).size(), 1);
    QVERIFY(m_status.contains(QStringLiteral("Detected Modbus Address: 1, 2, 2, 3")));

    // A count beyond the frame lists nothing.
    rig.Link->CommManagerBusy = true;
    // Claims 300 addresses where two follow. The list of the first detection must go as well and
    // not stay behind as if it were the new result.
    service.Send(2513, Le32(300) + QByteArray::fromHex("0102"));
    QVERIFY(rig.UpkeepUntil([&] { return !rig.Link->CommManagerBusy; }));
    QVERIFY(rig.Link->DetectedModbAdrs.isEmpty());
}

void tst_DriverServiceLink::detectionProgressProlongsWaitingDriver() {
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    TFakeInverter near(1), far(2), idle(3);
    near.Waits = far.Waits = true;
    // One wait short and one longer, to see below which of them gets prolonged.
    near.WaitMs = 4000;
    far.WaitMs = 6000;
    rig.Invs = {&near, &far, &idle};
    QVERIFY(rig.Register(service));
    service.Send(2518, Le32(7) + Le32(6) + Le32(0));  // more than 5 attempts
    QVERIFY(rig.UpkeepUntil([&] { return rig.Link->DetectWarnCount == 1; }));
    // The endless detection ends the waiting USB exchanges.
    QCOMPARE(near.Failures, QList<quint8>{eCerUsbAdrDetectionEndless});
    QVERIFY(near.LastError.startsWith(QStringLiteral("While scanning Modbadr")));

    // The failure cleared Waits, and an inverter that doesn't wait gets no extension.
    near.Waits = far.Waits = true;
    // Put back to 0 so that the wait below can tell when the progress frame has set it to the
    // current tick.
    rig.Link->LastLoopChangeTick = 0;
    rig.Clock.Advance(500);
    service.Send(2518, Le32(8) + Le32(1) + Le32(0));
    QVERIFY(rig.UpkeepUntil([&] { return rig.Link->LastLoopChangeTick == rig.Clock.TickCount(); }));
    // Extended by 5000 ms from 4000. The 6000 ms of the other inverter are left as they are, and
    // the idle one stays at 0.
    QCOMPARE(near.WaitMs, 9000);
    QCOMPARE(far.WaitMs, 6000);
    QCOMPARE(idle.WaitMs, 0);
}

// The address detection's tells reach every listener of the link; the
// progress layer the owner opened for a waiting USB exchange is moved and
// closed by the handle it answered; the progress label and the script's
// continuation come only while the owner says a script waits.
void tst_DriverServiceLink::detectionTellsEveryListener_data() {
    QTest::addColumn<bool>("scriptWaits");
    QTest::newRow("the dialog asked") << false;
    QTest::newRow("a script waits") << true;
}

void tst_DriverServiceLink::detectionTellsEveryListener() {
    QFETCH(bool, scriptWaits);
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    TFakeInverter waiting(1);
    waiting.Waits = true;
    rig.Invs = {&waiting};
    rig.Owner.ScriptWaits = scriptWaits;
    QVERIFY(rig.Register(service));
    // The context object of the connections. Declared after the rig, it is destroyed before it,
    // which cuts the connections before the link itself goes.
    QObject listeners;
    // Two recorders with the same connections; comparing both shows that no listener takes a
    // signal away from another.
    QStringList heard[2];
    for (QStringList& told : heard) {
        TDriverServiceLink* link = rig.Link.get();
        connect(link, &TDriverServiceLink::UsbDetectInfoChanged, &listeners,
                [&told](const QString& text) { told << QStringLiteral("info ") + text; });
        connect(link, &TDriverServiceLink::ModbadrDetectionDone, &listeners,
                [&told] { told << QStringLiteral("done"); });
        // Keeps what follows the last opening bracket, so the expected label doesn't depend on the
        // wording before it.
        connect(link, &TDriverServiceLink::DetectProgressLabelChanged, &listeners,
                [&told](const QString& text) { told << QStringLiteral("label ") + text.section('(', -1); });
        connect(link, &TDriverServiceLink::ContinueWaitingScript, &listeners,
                [&told] { told << QStringLiteral("continue"); });
    }
    // The first progress frame opens the layer, the second moves it to 6, and the address list
    // closes it. That gives "begin", "set 41 6" and "end 41", with no "set" for the 5.
    service.Send(2518, Le32(5) + Le32(1) + Le32(0));
    service.Send(2518, Le32(6) + Le32(1) + Le32(0));
    service.Send(2513, Le32(2) + QByteArray::fromHex("0102"));
    QVERIFY(rig.UpkeepUntil([&] { return heard[1].contains(QStringLiteral("done")); }));

    // The order matters too: labels while the detection runs, then the addresses, then "done", and
    // the script's continuation last.
    QStringList expected;
    if (scriptWaits)
        expected << "label Modbadr: 5)..." << "label Modbadr: 6)...";
    expected << "info 1, 2" << "done";
    if (scriptWaits)
        expected << "continue";
    QCOMPARE(heard[0], expected);
    QCOMPARE(heard[1], expected);
    QCOMPARE(rig.Owner.Layers, (QStringList{QStringLiteral("begin %1 255").arg(GetMLText(mlPrgsUsbModbadrDetect)),
                                            "set 41 6", "end 41"}));
    QCOMPARE(rig.Link->ModbAdrProgress, 0);
}

void tst_DriverServiceLink::otherClientNotices_data() {
    QTest::addColumn<bool>("serviceInstance");
    QTest::newRow("service instance") << true;
    QTest::newRow("interactive") << false;
}

void tst_DriverServiceLink::otherClientNotices() {
    QFETCH(bool, serviceInstance);
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    rig.Link->IsServiceInstance = serviceInstance;
    TFakeInverter usb(1), serial(2, false);
    // Both wait, so that a failure of one and none of the other comes from the kind of connection
    // and not from an idle exchange.
    usb.Waits = serial.Waits = true;
    rig.Invs = {&usb, &serial};
    QVERIFY(rig.Register(service));
    // With the value 1, a service instance gives up its serial ports; the value 2 further down
    // takes that back. An interactive instance keeps its ports on either.
    service.Send(2504, Le32(1));
    service.Send(2401, ServiceStatusBody(9));
    QVERIFY(rig.UpkeepUntil([&] { return rig.Link->LastLoopCnt == 9; }));
    QCOMPARE(rig.Link->SerialPortsYielded, serviceInstance);
    // The waiting serial exchange ends because its port is given away. The USB exchange runs
    // through the service and goes on.
    QCOMPARE(serial.Failures, serviceInstance
                                  ? QList<quint8>{eCerSerportTakenByGui}
                                  : QList<quint8>{});
    QVERIFY(usb.Failures.isEmpty());
    // The request to close the port goes to both inverters, the USB one included, hence 2.
    QCOMPARE(serial.PortsClosed + usb.PortsClosed, serviceInstance ? 2 : 0);

    service.Send(2504, Le32(2));
    service.Send(2401, ServiceStatusBody(10));
    QVERIFY(rig.UpkeepUntil([&] { return rig.Link->LastLoopCnt == 10; }));
    QVERIFY(!rig.Link->SerialPortsYielded);
}

void tst_DriverServiceLink::requestFlagsAreSentOnce() {
    TFakeService service;
    TRig rig(m_own->services, service.Port());
    QVERIFY(rig.Register(service));
    // The three flags lead to the commands 2502, 2512 and 2514, all set before a single upkeep to
    // show that one doesn't hold up another.
    rig.Link->ReqDCtrlChanged = true;
    rig.Link->ReqModbAdrDetect = true;
    rig.Link->ReqClearExpiredHandles = true;
    rig.Link->Upkeep();
    // Set by the same upkeep that asks for the detection; as detectedAddresses() shows, the
    // address list clears it again.
    QVERIFY(rig.Link->CommManagerBusy);
    QVERIFY(rig.UpkeepUntil([&] { return service.Count(2514) == 1; }));
    QCOMPARE(service.Count(2502), 1);
    QCOMPARE(service.Count(2512), 1);
    // Further upkeeps must find the flags already taken back; a flag left set would send its
    // command again, and the counts below would rise above 1.
    for (int i = 0; i < 5; ++i)
        rig.Link->Upkeep();
    QTest::qWait(20);
    QCOMPARE(service.Count(2502), 1);
    QCOMPARE(service.Count(2512), 1);
    QCOMPARE(service.Count(2514), 1);
}

QTEST_GUILESS_MAIN(tst_DriverServiceLink)
#include "tst_DriverServiceLink.moc"
