// The drive tool as the peer on the wire: the protocol talks to it through a
// serial port opened on the tool's pseudo-terminal.

#include "comm/ComPort.h"
#include "comm/SerialProtocol.h"

#include "support/QvTest.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

using TRequest = std::function<void(TSerialProtocol&)>;

TRequest Read(quint16 address, quint8 n) {
    return [=](TSerialProtocol& p) { p.Cmd05ReadBin(address, n); };
}
TRequest Write(quint16 address, quint32 value, int n) {
    return [=](TSerialProtocol& p) { p.Cmd01WriteBin(address, value, n, false); };
}
TRequest LedKey(quint16 key) {
    return [=](TSerialProtocol& p) { p.Cmd33SendKey(key, 0); };
}

// The tool, started with a dump (by default the fixture's) and options;
// stopped when the test ends.
class TDriveTool {
public:
    explicit TDriveTool(const QStringList& options, const QString& dump = {}) {
        m_process.setProgram(qvtest::ToolPath(QStringLiteral("qv-drivesim")));
        m_process.setArguments(
            QStringList{QStringLiteral("--dump"),
                        dump.isEmpty() ? qvtest::Fixture(QStringLiteral("dumps/DriveA_Serial.txt")) : dump} +
            options);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~TDriveTool() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Opens the port on the tool's pty as the drivers do; whether it opened.
    bool OpenPort(TComPort& port) {
        const QString pty = PtyPath();
        if (!pty.startsWith(QLatin1String("/dev/")))
            return false;
        SetSerialPortDefaults(port);
        port.SetPort(pty);
        port.OpenPort();
        return port.Connected();
    }
    // The slave path from the tool's first line; empty when none came.
    QString PtyPath() {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return QString();
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        return line.startsWith(QLatin1String("pty: ")) ? line.mid(5) : QString();
    }

private:
    QProcess m_process;
};

// What the communication driver does around the protocol, cut down to one
// request: send the header, read what arrives, send the follow-ups from the
// event loop, and on a time-out resend the saved frames (up to maxRetries).
class TWireExchange : public QObject {
public:
    TWireExchange(TComPort& port, int waitMs, int maxRetries)
        : m_port(port), m_maxRetries(maxRetries) {
        m_wait.setSingleShot(true);
        m_wait.setInterval(waitMs);
        connect(&m_wait, &QTimer::timeout, this, [this] { TimedOut(); });
        connect(&m_port, &TComPort::OnRxChar, this, [this](int) { Received(); });
    }

    void Start(const TRequest& request) {
        m_finished = false;
        m_replyComplete = false;
        m_reply.clear();
        m_timeouts = 0;
        request(m_protocol);
        m_savedHeader = m_protocol.Header();
        m_savedData = m_protocol.DataFrame();
        Send(m_protocol.Header());
    }

    bool Finished() const { return m_finished; }
    bool ReplyComplete() const { return m_replyComplete; }
    QByteArray Reply() const { return m_reply; }
    int Timeouts() const { return m_timeouts; }
    QString BccLine() const { return m_bccLine; }
    const TSerialProtocol& Protocol() const { return m_protocol; }

private:
    void Send(const QByteArray& frame) {
        TComAsyncOp op;
        m_port.WriteStart(frame.constData(), int(frame.size()), &op);
        m_wait.start();
    }

    void Received() {
        QByteArray bytes(SerialRxMaxPerEvent, Qt::Uninitialized);
        bytes.resize(m_port.ReadNow(bytes.data(), int(bytes.size())));
        const TSerialRxResult r = m_protocol.ReceiveBytes(bytes);
        if (!r.BccMismatchLine.isEmpty())
            m_bccLine = r.BccMismatchLine;
        if (!r.FollowUp.isEmpty()) {
            const QByteArray frame = r.FollowUp;
            QTimer::singleShot(0, this, [this, frame] { Send(frame); });
        }
        if (r.ReplyComplete) {
            m_wait.stop();
            m_reply = r.Reply;
            m_replyComplete = true;
            m_finished = true;
        }
    }

    void TimedOut() {
        ++m_timeouts;
        if (m_timeouts > m_maxRetries) {
            m_finished = true;
            return;
        }
        m_protocol.RestartHandshake(m_savedHeader, m_savedData);
        Send(m_protocol.Header());
    }

    TComPort& m_port;
    TSerialProtocol m_protocol;
    QTimer m_wait;
    int m_maxRetries;
    QByteArray m_savedHeader;
    QByteArray m_savedData;
    bool m_finished = false;
    bool m_replyComplete = false;
    QByteArray m_reply;
    int m_timeouts = 0;
    QString m_bccLine;
};

} // namespace

class TestDriveSim : public QObject {
    Q_OBJECT
private slots:
    void exchanges_data();
    void exchanges();
    void initialisationFromTheLedPanel_data();
    void initialisationFromTheLedPanel();
    void badArguments_data();
    void badArguments();
};

void TestDriveSim::exchanges_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<TRequest>>("requests");
    QTest::addColumn<bool>("answered");    // the last request got its reply
    QTest::addColumn<QByteArray>("reply");  // the last request's reply
    QTest::addColumn<int>("timeouts");     // least time-outs of the first request
    QTest::addColumn<int>("step");         // handshake step at the end

    const QList<TRequest> read{Read(0x1230, 4)};
    const QList<TRequest> writeRead{Write(0x1231, 0xABCD, 2), Read(0x1230, 4)};
    const QByteArray image = Hex("10203040");
    const QByteArray written = Hex("10ABCD40");

    QTest::newRow("read") << QStringList{} << read << true << image << 0 << 0;
    QTest::newRow("read, paced")
        << QStringList{"--baud", "38400", "--pace"} << read << true << image << 0 << 0;
    QTest::newRow("read, garbage first") << QStringList{"--fault", "garbage"} << read << true
                                         << image << 0 << 0;
    QTest::newRow("read, reply dropped, resent")
        << QStringList{"--fault", "drop-once"} << read << true << image << 1 << 0;
    QTest::newRow("write") << QStringList{} << writeRead << true << written << 0 << 0;
    QTest::newRow("write, reply dropped, resent")
        << QStringList{"--fault", "drop-once"} << writeRead << true << written << 1 << 0;
    QTest::newRow("write, paced, reply dropped, resent")
        << QStringList{"--baud", "19200", "--pace", "--fault", "drop-once"} << writeRead << true
        << written << 1 << 0;
    QTest::newRow("read, wrong check byte") << QStringList{"--fault", "corrupt-bcc"} << read
                                            << false << QByteArray() << 2 << 3;
    QTest::newRow("read, silent drive")
        << QStringList{"--fault", "silent"} << read << false << QByteArray() << 2 << 1;
}

void TestDriveSim::exchanges() {
    QFETCH(QStringList, options);
    QFETCH(QList<TRequest>, requests);
    QFETCH(bool, answered);
    QFETCH(QByteArray, reply);
    QFETCH(int, timeouts);
    QFETCH(int, step);

    TDriveTool tool(options);
    TComPort port;
    QVERIFY(tool.OpenPort(port));

    // The wait stands in for the driver's; a drive that answers never meets
    // it, so it only decides how long a lost reply takes to be resent.
    TWireExchange exchange(port, 2000, 1);
    int firstTimeouts = -1;
    for (const TRequest& request : requests) {
        exchange.Start(request);
        QTRY_VERIFY_WITH_TIMEOUT(exchange.Finished(), 30000);
        if (firstTimeouts < 0)
            firstTimeouts = exchange.Timeouts();
    }
    QCOMPARE(exchange.ReplyComplete(), answered);
    QCOMPARE(exchange.Reply().toHex(' '), reply.toHex(' '));
    // A loaded machine may let a sound exchange run out of time too; the
    // resend then answers it, so only the time-outs the fault forces count.
    QVERIFY2(firstTimeouts >= timeouts, qPrintable(QString::number(firstTimeouts)));
    QCOMPARE(exchange.Protocol().Step(), step);
    if (options.contains(QStringLiteral("corrupt-bcc")))
        QVERIFY(exchange.BccLine().startsWith(QLatin1String("Serial comm BCC missmatch")));
}

// The LED panel's B180 stored with 1 initialises the drive by the mode its
// B084 holds: the trip history's bytes are cleared, the rest of the memory
// goes back to the factory settings (the dump's values, unless --factory
// gives others), or both; mode 0 leaves the drive alone.
void TestDriveSim::initialisationFromTheLedPanel_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("settings"); // the words at 0100h and 0102h afterwards
    QTest::addColumn<QByteArray>("trips");    // the trip history afterwards
    const QByteArray changed = Hex("022B0099"), factory = Hex("00640005");
    const QByteArray trips = Hex("070301"), cleared = Hex("000000");
    QTest::newRow("1 trip history") << 1 << changed << cleared;
    QTest::newRow("2 parameters") << 2 << factory << trips;
    QTest::newRow("3 both") << 3 << factory << cleared;
    QTest::newRow("4 with the sequence program") << 4 << factory << cleared;
    QTest::newRow("0 nothing") << 0 << changed << trips;
}

void TestDriveSim::initialisationFromTheLedPanel() {
    QFETCH(int, mode);
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, trips);
    QTemporaryDir dir;
    // A setting the user changed from its factory value 0064h, one at its
    // factory value, and the trip history.
    const QString dump = qvtest::WriteFile(dir, QStringLiteral("init.txt"),
                                           "; initialisable drive\r\nAdr: $100\r\n022B0005\r\n"
                                           "Adr: $200\r\n070301\r\n");
    TDriveTool tool({QStringLiteral("--panel"), QStringLiteral("--trip-history"), QStringLiteral("0x0200:3"),
                     QStringLiteral("--factory"), QStringLiteral("0x0100:0064")},
                    dump);
    TComPort port;
    QVERIFY(tool.OpenPort(port));
    TWireExchange exchange(port, 2000, 1);
    const auto run = [&exchange](const TRequest& request) {
        exchange.Start(request);
        return QTest::qWaitFor([&exchange] { return exchange.Finished(); }, 30000) && exchange.ReplyComplete();
    };

    QVERIFY(run(Write(0x0102, 0x0099, 2)));
    // The panel from its group list: to B---, into the group, to B084, its
    // value up to the mode, stored; to B180, its value up to 1, stored.
    using namespace SerialKey;
    QList<quint16> keys{Down, Down, Down, Fun, Up, Up, Fun};
    for (int i = 0; i < mode; ++i)
        keys << Up;
    keys << Str << Up << Fun << Up << Str;
    for (const quint16 key : keys)
        QVERIFY(run(LedKey(key)));
    QVERIFY(run(Read(0x0100, 4)));
    QCOMPARE(exchange.Reply().toHex(' '), settings.toHex(' '));
    QVERIFY(run(Read(0x0200, 3)));
    QCOMPARE(exchange.Reply().toHex(' '), trips.toHex(' '));
}

void TestDriveSim::badArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no dump") << QStringList{};
    QTest::newRow("missing dump") << QStringList{"--dump", "/nonexistent/none.txt"};
    QTest::newRow("unknown fault") << QStringList{"--dump", qvtest::Fixture("dumps/DriveA_Serial.txt"),
                                                  "--fault", "melt"};
    QTest::newRow("bad baud") << QStringList{"--dump", qvtest::Fixture("dumps/DriveA_Serial.txt"),
                                             "--baud", "0"};
    QTest::newRow("bad family") << QStringList{"--dump", qvtest::Fixture("dumps/DriveA_Serial.txt"),
                                               "--family", "none"};
    QTest::newRow("cut without bytes") << QStringList{"--dump", qvtest::Fixture("dumps/DriveA_Serial.txt"),
                                                      "--cut-after-write", "0x0314"};
    QTest::newRow("trip history without a length")
        << QStringList{"--dump", qvtest::Fixture("dumps/DriveA_Serial.txt"), "--trip-history", "0x0200"};
    QTest::newRow("factory without bytes")
        << QStringList{"--dump", qvtest::Fixture("dumps/DriveA_Serial.txt"), "--factory", "0x0100:"};
}

void TestDriveSim::badArguments() {
    QFETCH(QStringList, arguments);
    QProcess process;
    process.start(qvtest::ToolPath(QStringLiteral("qv-drivesim")), arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(TestDriveSim)
#include "tst_DriveSim.moc"
