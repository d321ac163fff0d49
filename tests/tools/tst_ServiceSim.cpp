// The driver-service link against qv-servicesim: answers from a Modbus dump,
// and requests forwarded to a Modbus RTU server of libmodbus on a
// pseudo-terminal (qv-modbus-server).

#include "comm/DriverServiceLink.h"
#include "comm/ModbusRtu.h"
#include "common/MainServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(TModbusRequest)

namespace {

// A tool process that is killed when the test is done with it.
struct TToolProcess {
    QProcess Proc;
    ~TToolProcess() {
        if (Proc.state() != QProcess::NotRunning) {
            Proc.kill();
            Proc.waitForFinished(20000);
        }
    }
    // Starts the service simulator on a free port, with `options`, over the
    // dump (by default the two-drive one); answers its port, empty when it
    // did not start.
    QString StartServiceSim(const QStringList& options = {}, const QString& dump = {}) {
        return Start(QStringLiteral("qv-servicesim"),
                     QStringList{QStringLiteral("--port"), QStringLiteral("0")} + options +
                         QStringList{QStringLiteral("--dump"),
                                     dump.isEmpty() ? qvtest::Fixture(QStringLiteral("servicesim/two-drives.qvdump"))
                                                    : dump},
                     QStringLiteral("port: "));
    }
    // The simulator refuses the dump: it ends with exit code 1 and names the
    // line.
    bool RefusesDump(const QString& dump, const QByteArray& line) {
        if (!StartServiceSim({}, dump).isEmpty())
            return false;
        // It may have exited already while its start was awaited.
        if (Proc.state() != QProcess::NotRunning && !Proc.waitForFinished(20000))
            return false;
        return Proc.exitStatus() == QProcess::NormalExit && Proc.exitCode() == 1 &&
               Proc.readAllStandardError().contains(line);
    }
    // Starts the tool and answers what follows prefix on its first line.
    QString Start(const QString& tool, const QStringList& args, const QString& prefix) {
        Proc.setProcessChannelMode(QProcess::SeparateChannels);
        Proc.start(qvtest::ToolPath(tool), args);
        if (!Proc.waitForStarted(20000))
            return {};
        QDeadlineTimer deadline(20000);
        while (!Proc.canReadLine() && !deadline.hasExpired() &&
               Proc.state() == QProcess::Running)
            Proc.waitForReadyRead(200);
        const QString line = QString::fromUtf8(Proc.readLine()).trimmed();
        return line.startsWith(prefix) ? line.mid(prefix.size()) : QString();
    }
};

class TSimInverter : public TServiceLinkInverter {
public:
    qint32 SeqId = 0;
    int Replies = 0;
    int Failures = 0;
    qint32 Status = 0;
    QByteArray Reply;
    QString LastError;
    bool Waits = false;

    qint32 InvNo() const override { return 5; }
    qint32 ExpectedUsbSeqId() const override { return SeqId; }
    QString DisplayName() const override { return QStringLiteral("Sim"); }
    QString ModbusAdrParamIdent() const override { return QStringLiteral("C072"); }
    bool UsesModbusRegisters() const override { return true; }
    bool IsUserOrForwarder() const override { return true; }
    void SetLastCommError(const QString& text) override { LastError = text; }
    void StoreUsbReply(qint32 status, const QByteArray& reply) override {
        Status = status;
        Reply = reply;
    }
    bool DriverWaits() const override { return Waits; }
    bool IsDriversCurrent() const override { return true; }
    qint32 DriverWaitMs() const override { return 0; }
    void ExtendDriverWait(qint32) override {}
    void DriverCycleFailed(Enum_CommErrInfo) override { ++Failures; }
    void DriverUsbReceive() override { ++Replies; }
    void DriverClosePort() override {}
};

// The link connected to a running qv-servicesim.
struct TSimRig {
    // The link's owner: the one inverter.
    struct TOwner final : TServiceLinkOwner {
        explicit TOwner(TSimInverter& inv) : Inv(inv) {}
        QList<TServiceLinkInverter*> LinkInverters() override { return {&Inv}; }
        TSimInverter& Inv;
    };
    TTestClock Clock{1000};
    TSimInverter Inv;
    TOwner Owner{Inv};
    std::unique_ptr<TDriverServiceLink> Link;

    TSimRig(TMainServices& services, quint16 port) {
        Link = std::make_unique<TDriverServiceLink>(services, Owner, Clock,
                                                    QStringLiteral("127.0.0.1"), port);
    }
    bool UpkeepUntil(const std::function<bool()>& cond, int timeoutMs = 30000) {
        QDeadlineTimer deadline(timeoutMs);
        do {
            Link->Upkeep();
            if (cond())
                return true;
            QTest::qWait(2);
        } while (!deadline.hasExpired());
        return false;
    }
    // Keeps the link going for a while; true.
    bool UpkeepFor(int ms) {
        UpkeepUntil([] { return false; }, ms);
        return true;
    }
    bool Register() {
        return UpkeepUntil([this] { return Link->LinkState == TDriverServiceLink::lsRegistered; });
    }
    // Sends the request and waits for its outcome: the evaluated reply, or
    // nothing when the service reported a failure (LastError says which).
    std::optional<TModbusReply> Exchange(const TModbusRequest& request, qint32 responseTimeMs = 3000,
                                         int waitMs = 30000) {
        const int replies = Inv.Replies, failures = Inv.Failures;
        Inv.SeqId = Link->SendUsbRequest(Inv.InvNo(), request.Slave, responseTimeMs, request.ExpectedLen, 0,
                                         request.Frame);
        if (!UpkeepUntil([&] { return Inv.Replies > replies || Inv.Failures > failures; }, waitMs))
            return TModbusReply{};
        if (Inv.Failures > failures)
            return std::nullopt;
        return TModbusRtu::EvaluateReply(request, Inv.Status, Inv.Reply);
    }
};

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(text);
}

} // namespace

class tst_ServiceSim : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keepAliveCounterAndFreeze();
    void answersFromDump_data();
    void answersFromDump();
    void unknownSlaveIsNotReachable();
    void byteCountRefused_data();
    void byteCountRefused();
    void motorFollowsItsCoils();
    void initialisation_data();
    void initialisation();
    void addressDetection();
    void delayedAnswer();
    void slowDriveAndResponseTime_data();
    void slowDriveAndResponseTime();
    void faultModes_data();
    void faultModes();
    void forwardedToLibmodbusServer();

private:
    TMainServices m_services;
    qvtest::TScriptedPrompt m_prompt{m_services};
};

void tst_ServiceSim::initTestCase() {
    connect(&m_services, &TMainServices::statusLine, this, [](const QString&) {});
    connect(&m_services, &TMainServices::logLine, this, [](const QString&) {});
    m_prompt.Always(qvtest::EAsk::MessageBox, IDOK);
}

void tst_ServiceSim::keepAliveCounterAndFreeze() {
    TToolProcess sim;
    const QString port = sim.Start(QStringLiteral("qv-servicesim"),
                                   {QStringLiteral("--port"), QStringLiteral("0"),
                                    QStringLiteral("--freeze-after"), QStringLiteral("2")},
                                   QStringLiteral("port: "));
    QVERIFY(!port.isEmpty());
    TSimRig rig(m_services, port.toUShort());
    QVERIFY(rig.Register());
    QCOMPARE(rig.Link->ServiceInfo, 1);
    // Two keep-alives raise the loop counter, later ones leave it.
    QList<qint32> counts;
    for (int i = 0; i < 6; ++i) {
        rig.Clock.Advance(TDriverServiceLink::KeepAliveIntervalMs);
        rig.Link->Upkeep();
        QVERIFY(rig.Link->DrvSock().WatchdogRunning());
        QVERIFY(rig.UpkeepUntil([&] { return !rig.Link->DrvSock().WatchdogRunning(); }));
        counts << rig.Link->LastLoopCnt;
    }
    QCOMPARE(counts, (QList<qint32>{1, 2, 2, 2, 2, 2}));
    // 20 s of an unchanged counter: the link finds the service frozen.
    QVERIFY(rig.Link->ServiceFrozen);
}

void tst_ServiceSim::answersFromDump_data() {
    QTest::addColumn<TModbusRequest>("request");
    QTest::addColumn<int>("kind");          // TModbusReplyKind
    QTest::addColumn<QByteArray>("data");   // read data, or the exception code

    // Parameter addresses are one above the frame's (the dump's) addresses.
    QTest::newRow("read two registers")
        << TModbusRtu::Read(1, 0x11, 4) << int(TModbusReplyKind::Data) << Hex("1234ABCD");
    QTest::newRow("read from register 3 of slave 3")
        << TModbusRtu::Read(3, 0x01, 2) << int(TModbusReplyKind::Data) << Hex("2A2A");
    QTest::newRow("read past the last register")
        << TModbusRtu::Read(1, 0x14, 4) << int(TModbusReplyKind::Exception) << Hex("02");
    QTest::newRow("read coil on") << TModbusRtu::ReadCoil(1, 0x05) << int(TModbusReplyKind::Data)
                                  << Hex("01");
    QTest::newRow("read coil off") << TModbusRtu::ReadCoil(1, 0x06) << int(TModbusReplyKind::Data)
                                   << Hex("00");
    QTest::newRow("write refused on demand")
        << *TModbusRtu::Write(1, 0x14, 9, 2) << int(TModbusReplyKind::Exception) << Hex("22");
    QTest::newRow("write two registers at once")
        << *TModbusRtu::Write(1, 0x12, 0x00010002, 4) << int(TModbusReplyKind::Done) << QByteArray();
    QTest::newRow("write two registers, the second missing")
        << *TModbusRtu::Write(1, 0x14, 0x00010002, 4) << int(TModbusReplyKind::Exception) << Hex("02");
    QTest::newRow("write a missing register")
        << *TModbusRtu::Write(1, 0x30, 9, 2) << int(TModbusReplyKind::Exception) << Hex("02");
    QTest::newRow("write a coil") << TModbusRtu::WriteCoil(1, 0x06, 1)
                                  << int(TModbusReplyKind::Done) << QByteArray();
    // A one-byte parameter lives in the low byte of its own register.
    QTest::newRow("one-byte register read as its register")
        << TModbusRtu::Read(1, 0x21, 2) << int(TModbusReplyKind::Data) << Hex("0005");
    QTest::newRow("one-byte register and its neighbour")
        << TModbusRtu::Read(1, 0x21, 4) << int(TModbusReplyKind::Data) << Hex("00050077");
    QTest::newRow("one-byte register takes a byte")
        << *TModbusRtu::Write(1, 0x21, 0xFE, 1) << int(TModbusReplyKind::Done) << QByteArray();
    QTest::newRow("one-byte register refuses a value above FFh")
        << *TModbusRtu::Write(1, 0x21, 0x0105, 2) << int(TModbusReplyKind::Exception) << Hex("03");
    QTest::newRow("one-byte register in a two-register write")
        << *TModbusRtu::Write(1, 0x21, 0x01000001, 4) << int(TModbusReplyKind::Exception) << Hex("03");
}

void tst_ServiceSim::answersFromDump() {
    QFETCH(TModbusRequest, request);
    QFETCH(int, kind);
    QFETCH(QByteArray, data);
    TToolProcess sim;
    const QString port = sim.StartServiceSim();
    QVERIFY(!port.isEmpty());
    TSimRig rig(m_services, port.toUShort());
    QVERIFY(rig.Register());
    const std::optional<TModbusReply> reply = rig.Exchange(request);
    QVERIFY(reply);
    QCOMPARE(int(reply->Kind), kind);
    if (reply->Kind == TModbusReplyKind::Exception)
        QCOMPARE(QByteArray(1, char(reply->ExceptionCode)), data);
    else
        QCOMPARE(reply->Data.toHex(), data.toHex());
}

void tst_ServiceSim::unknownSlaveIsNotReachable() {
    TToolProcess sim;
    const QString port = sim.StartServiceSim();
    TSimRig rig(m_services, port.toUShort());
    QVERIFY(rig.Register());
    QVERIFY(!rig.Exchange(TModbusRtu::Read(9, 0x11, 2)));
    QVERIFY2(rig.Inv.LastError.startsWith(QStringLiteral("Comm error: FU with Modbus address 9 ")),
             qPrintable(rig.Inv.LastError));
    QVERIFY(rig.Inv.LastError.endsWith(QStringLiteral("\"Modbus address 9 not reachable\"")));

    // A written value is read back.
    QCOMPARE(int(rig.Exchange(*TModbusRtu::Write(1, 0x13, 0x0102, 2))->Kind),
             int(TModbusReplyKind::Done));
    QCOMPARE(rig.Exchange(TModbusRtu::Read(1, 0x11, 6))->Data.toHex(), QByteArray("1234abcd0102"));
}

// The service refuses a register read whose byte count (told by the
// expected reply length) is odd or does not fit the registers asked: nothing
// reaches the drive, and the failure carries the service's text.
void tst_ServiceSim::byteCountRefused_data() {
    QTest::addColumn<int>("expectedLen");
    QTest::addColumn<QString>("text");
    QTest::newRow("one byte") << 9 << "Bytesize odd (1)";
    QTest::newRow("three bytes") << 11 << "Bytesize odd (3)";
    QTest::newRow("four bytes of one register") << 12 << "Bytesize 4 for 1 registers";
}

void tst_ServiceSim::byteCountRefused() {
    QFETCH(int, expectedLen);
    QFETCH(QString, text);
    TToolProcess sim;
    const QString port = sim.StartServiceSim();
    TSimRig rig(m_services, port.toUShort());
    QVERIFY(rig.Register());
    TModbusRequest request = TModbusRtu::Read(1, 0x21, 2);
    request.ExpectedLen = expectedLen;
    QVERIFY(!rig.Exchange(request));
    QCOMPARE(rig.Inv.LastError, text);
    // The same register with its true length is answered.
    const std::optional<TModbusReply> reply = rig.Exchange(TModbusRtu::Read(1, 0x21, 2));
    QVERIFY(reply);
    QCOMPARE(reply->Data.toHex(), QByteArray("0005"));
}

// A motor of the dump: its direction and status registers follow the run
// and direction coils as they are written, and a tuning's progress rises
// with each read while it runs; a motor line naming a coil or a register
// the slave lacks is refused.
void tst_ServiceSim::motorFollowsItsCoils() {
    QTemporaryDir dir;
    const QString dump = qvtest::WriteFile(dir, QStringLiteral("motor.qvdump"),
                                           "slave 2\ncoil 0000 0\ncoil 0001 0\nreg 0020 0007\nreg 0021 0007\n"
                                           "motor 0000 0001 0020 0021\nprogress 0030\n");
    TToolProcess sim;
    const QString port = sim.StartServiceSim({}, dump);
    QVERIFY(!port.isEmpty());
    TSimRig rig(m_services, port.toUShort());
    QVERIFY(rig.Register());
    // Coil addresses as a parameter gives them: the frame's plus one.
    const TModbusRequest shown = TModbusRtu::Read(2, 0x21, 4);
    QCOMPARE(rig.Exchange(shown)->Data.toHex(), QByteArray("00000000")); // stopped from the start
    const struct {
        int coil, value;
        const char* shows; // direction, run state
    } steps[] = {{1, 1, "00010001"}, {2, 1, "00020001"}, {1, 0, "00000000"}, {1, 1, "00020001"}, {2, 0, "00010001"}};
    for (const auto& step : steps) {
        QCOMPARE(int(rig.Exchange(TModbusRtu::WriteCoil(2, step.coil, step.value))->Kind), int(TModbusReplyKind::Done));
        QCOMPARE(rig.Exchange(shown)->Data.toHex(), QByteArray(step.shows));
    }
    // The motor runs now. Its progress rises by 10 a read, up to 100; it
    // stays while the motor stands and starts from 0 when it starts again.
    const TModbusRequest progress = TModbusRtu::Read(2, 0x31, 2);
    QStringList seen;
    for (int i = 0; i < 11; ++i)
        seen << QString::fromLatin1(rig.Exchange(progress)->Data.toHex());
    QCOMPARE(seen.first(), QStringLiteral("000a"));
    QCOMPARE(seen.at(9), QStringLiteral("0064"));
    QCOMPARE(seen.last(), QStringLiteral("0064"));
    QCOMPARE(int(rig.Exchange(TModbusRtu::WriteCoil(2, 1, 0))->Kind), int(TModbusReplyKind::Done));
    QCOMPARE(rig.Exchange(progress)->Data.toHex(), QByteArray("0064"));
    QCOMPARE(int(rig.Exchange(TModbusRtu::WriteCoil(2, 1, 1))->Kind), int(TModbusReplyKind::Done));
    QCOMPARE(rig.Exchange(progress)->Data.toHex(), QByteArray("000a"));

    const QString bad = qvtest::WriteFile(dir, QStringLiteral("bad.qvdump"),
                                          "slave 2\ncoil 0000 0\nreg 0020 0000\nmotor 0000 0001 0020\n");
    QVERIFY(TToolProcess().RefusesDump(bad, "line 4"));
}

// A drive with an initialisation: 1 written to its trigger initialises it by
// the mode its mode register holds (the trip history cleared, every other
// register back to its factory value, or both), and says so; mode 0 does
// nothing, and a trigger of 0 is no trigger. A register's factory value is
// the dump's unless a factory line gives another. An init line naming a
// register the slave lacks is refused.
void tst_ServiceSim::initialisation_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("settings"); // two settings, the mode and the trigger afterwards
    QTest::addColumn<QByteArray>("trips");    // the trip history afterwards
    QTest::addColumn<QString>("log");
    const QByteArray trips = Hex("00070003"), cleared = Hex("00000000");
    const QByteArray factory = Hex("0064000500000000");
    QTest::newRow("1 trip history") << 1 << Hex("022b009900010001") << cleared
                                    << "slave 1 initialised with mode 1: trip history cleared";
    QTest::newRow("2 parameters") << 2 << factory << trips
                                  << "slave 1 initialised with mode 2: parameters back to factory values";
    QTest::newRow("3 both") << 3 << factory << cleared
                            << "slave 1 initialised with mode 3: trip history cleared, parameters back to "
                               "factory values";
    QTest::newRow("4 with the sequence program")
        << 4 << factory << cleared
        << "slave 1 initialised with mode 4: trip history cleared, parameters back to factory values, "
           "sequence program cleared";
    QTest::newRow("0 nothing") << 0 << Hex("022b009900000001") << trips
                               << "slave 1 initialisation with mode 0: nothing done";
}

void tst_ServiceSim::initialisation() {
    QFETCH(int, mode);
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, trips);
    QFETCH(QString, log);
    QTemporaryDir dir;
    // A setting the user changed from its factory value, one at its factory
    // value, the mode, the trigger and the trip history.
    const QString dump = qvtest::WriteFile(dir, QStringLiteral("init.qvdump"),
                                           "slave 1\nreg 0010 022b\nfactory 0010 0064\nreg 0011 0005\n"
                                           "reg 0012 0000\nreg 0013 0000\nreg 0020 0007\nreg 0021 0003\n"
                                           "trips 0020 2\ninit 0012 0013\nprogram 0102\n");
    TToolProcess sim;
    const QString port = sim.StartServiceSim({}, dump);
    QVERIFY(!port.isEmpty());
    TSimRig rig(m_services, port.toUShort());
    QVERIFY(rig.Register());
    const auto written = [&rig](int address, int value) {
        const std::optional<TModbusReply> reply = rig.Exchange(*TModbusRtu::Write(1, address, value, 2));
        return reply && reply->Kind == TModbusReplyKind::Done;
    };
    // Register addresses as a parameter gives them: the frame's plus one.
    QVERIFY(written(0x12, 0x0099));
    QVERIFY(written(0x13, mode));
    QVERIFY(written(0x14, 0));
    QVERIFY(written(0x14, 1));
    QCOMPARE(rig.Exchange(TModbusRtu::Read(1, 0x11, 8))->Data.toHex(), settings.toHex());
    QCOMPARE(rig.Exchange(TModbusRtu::Read(1, 0x21, 4))->Data.toHex(), trips.toHex());
    QString err;
    QTRY_VERIFY((err += QString::fromUtf8(sim.Proc.readAllStandardError())).contains(log));
    QCOMPARE(err.split(QLatin1Char('\n')).filter(QStringLiteral("initialis")),
             QStringList{QStringLiteral("qv-servicesim: ") + log});

    const QString bad = qvtest::WriteFile(dir, QStringLiteral("bad.qvdump"),
                                          "slave 1\nreg 0011 0000\ninit 0011 0012\n");
    QVERIFY(TToolProcess().RefusesDump(bad, "line 3"));
}

void tst_ServiceSim::addressDetection() {
    TToolProcess sim;
    const QString port = sim.StartServiceSim();
    TSimRig rig(m_services, port.toUShort());
    QVERIFY(rig.Register());
    rig.Link->ReqModbAdrDetect = true;
    rig.Link->Upkeep();
    QVERIFY(rig.Link->CommManagerBusy);
    QVERIFY(rig.UpkeepUntil([&] { return !rig.Link->CommManagerBusy; }));
    QCOMPARE(rig.Link->DetectedModbAdrText, QStringLiteral("1, 3"));
}

void tst_ServiceSim::faultModes_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("outcome");  // data, rejected, dropped, byte count or too short
    QTest::newRow("short frame before the reply") << "short-frame" << "data";
    QTest::newRow("huge byte count") << "huge-count" << "rejected";
    QTest::newRow("stale sequence id") << "stale-seq" << "dropped";
    QTest::newRow("previous reply again first") << "stale-first" << "data";
    QTest::newRow("reply twice") << "duplicate" << "data";
    QTest::newRow("Modbus byte count one less") << "bad-bytecount" << "byte count";
    QTest::newRow("no bytes") << "empty-reply" << "too short";
}

// Every reply spoiled the way the mode says; the link takes what it can,
// ends the exchange at once on what it cannot, and drops a reply that is not
// the one the exchange waits for (which then waits on).
void tst_ServiceSim::faultModes() {
    QFETCH(QString, mode);
    QFETCH(QString, outcome);
    TToolProcess sim;
    const QString port = sim.StartServiceSim(
        {QStringLiteral("--fault"), mode, QStringLiteral("--fault-every"), QStringLiteral("1")});
    QVERIFY(!port.isEmpty());
    TSimRig rig(m_services, port.toUShort());
    rig.Inv.Waits = true;
    QVERIFY(rig.Register());
    // A first exchange, so that the service has a previous reply to repeat.
    rig.Exchange(TModbusRtu::Read(1, 0x12, 2), 3000, 1000);
    const int replies = rig.Inv.Replies;
    const std::optional<TModbusReply> reply =
        rig.Exchange(TModbusRtu::Read(1, 0x11, 2), 3000, outcome == QLatin1String("dropped") ? 1000 : 30000);
    if (outcome == QLatin1String("dropped")) {
        QCOMPARE(rig.Inv.Replies, replies);
        QCOMPARE(rig.Inv.Failures, 0);
        QVERIFY2(rig.Inv.LastError.isEmpty(), qPrintable(rig.Inv.LastError));
        return;
    }
    // Whatever came with the reply was not taken as a second one.
    QVERIFY(rig.UpkeepFor(200));
    QCOMPARE(rig.Inv.Replies, replies + (reply ? 1 : 0));
    if (outcome == QLatin1String("rejected")) {
        QVERIFY(!reply);
        QVERIFY2(rig.Inv.LastError.startsWith(QLatin1String("invalid reply: ")),
                 qPrintable(rig.Inv.LastError));
        return;
    }
    QVERIFY(reply);
    if (outcome == QLatin1String("data")) {
        QCOMPARE(int(reply->Kind), int(TModbusReplyKind::Data));
        QCOMPARE(reply->Data.toHex(), QByteArray("1234"));
    } else {
        QCOMPARE(int(reply->Kind), int(TModbusReplyKind::Invalid));
        QCOMPARE(int(reply->Fault), int(outcome == QLatin1String("byte count")
                                            ? TModbusReplyFault::ByteCount
                                            : TModbusReplyFault::TooShort));
    }
}

void tst_ServiceSim::delayedAnswer() {
    TToolProcess sim;
    const QString port = sim.StartServiceSim({QStringLiteral("--delay"), QStringLiteral("300")});
    TSimRig rig(m_services, port.toUShort());
    QVERIFY(rig.Register());
    // Two requests in a row: only the answer to the second is taken.
    const TModbusRequest first = TModbusRtu::Read(1, 0x11, 2);
    const qint32 stale = rig.Link->SendUsbRequest(5, 1, 3000, first.ExpectedLen, 0, first.Frame);
    const std::optional<TModbusReply> reply = rig.Exchange(TModbusRtu::Read(1, 0x12, 2));
    QVERIFY(reply);
    QCOMPARE(rig.Inv.SeqId, stale + 1);
    QCOMPARE(reply->Data.toHex(), QByteArray("abcd"));
    QCOMPARE(rig.Inv.Replies, 1);
}

// A drive that answers 400 ms after a request: the service waits for it as
// long as the request's response time allows, else it reports the address as
// not reachable. A write reaches the drive either way.
void tst_ServiceSim::slowDriveAndResponseTime_data() {
    QTest::addColumn<int>("responseTimeMs");
    QTest::addColumn<bool>("answered");
    QTest::newRow("response time longer") << 2000 << true;
    QTest::newRow("response time equal") << 400 << true;
    QTest::newRow("response time shorter") << 100 << false;
}

void tst_ServiceSim::slowDriveAndResponseTime() {
    QFETCH(int, responseTimeMs);
    QFETCH(bool, answered);
    TToolProcess sim;
    const QString port = sim.StartServiceSim({QStringLiteral("--drive-delay"), QStringLiteral("400")});
    TSimRig rig(m_services, port.toUShort());
    QVERIFY(rig.Register());
    const std::optional<TModbusReply> read = rig.Exchange(TModbusRtu::Read(1, 0x11, 4), responseTimeMs);
    QCOMPARE(read.has_value(), answered);
    if (answered)
        QCOMPARE(read->Data.toHex(), QByteArray("1234abcd"));
    else
        QVERIFY2(rig.Inv.LastError.endsWith(QStringLiteral("\"Modbus address 1 not reachable\"")),
                 qPrintable(rig.Inv.LastError));

    const std::optional<TModbusReply> write =
        rig.Exchange(*TModbusRtu::Write(1, 0x13, 0x0102, 2), responseTimeMs);
    QCOMPARE(write.has_value(), answered);
    QCOMPARE(rig.Exchange(TModbusRtu::Read(1, 0x13, 2), 2000)->Data.toHex(), QByteArray("0102"));
}

void tst_ServiceSim::forwardedToLibmodbusServer() {
    TToolProcess server;
    const QString pty = server.Start(
        QStringLiteral("qv-modbus-server"),
        {QStringLiteral("--slave"), QStringLiteral("7"), QStringLiteral("--reg"),
         QStringLiteral("0x20=0x1234"), QStringLiteral("--reg"), QStringLiteral("0x21=0xABCD"),
         QStringLiteral("--reg"), QStringLiteral("0x23=0"), QStringLiteral("--coil"),
         QStringLiteral("3=1")},
        QStringLiteral("pty: "));
    QVERIFY2(!pty.isEmpty(), server.Proc.readAllStandardError().constData());
    TToolProcess sim;
    const QString port = sim.Start(
        QStringLiteral("qv-servicesim"),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--forward"), pty},
        QStringLiteral("port: "));
    QVERIFY2(!port.isEmpty(), sim.Proc.readAllStandardError().constData());
    TSimRig rig(m_services, port.toUShort());
    QVERIFY(rig.Register());

    std::optional<TModbusReply> r = rig.Exchange(TModbusRtu::Read(7, 0x21, 4));
    QVERIFY(r);
    QCOMPARE(int(r->Kind), int(TModbusReplyKind::Data));
    QCOMPARE(r->Data.toHex(), QByteArray("1234abcd"));

    // 06h and 10h writes, read back.
    r = rig.Exchange(*TModbusRtu::Write(7, 0x21, 0x0055, 2));
    QCOMPARE(int(r->Kind), int(TModbusReplyKind::Done));
    r = rig.Exchange(*TModbusRtu::Write(7, 0x23, 0x01020304, 4));
    QCOMPARE(int(r->Kind), int(TModbusReplyKind::Done));
    r = rig.Exchange(TModbusRtu::Read(7, 0x21, 8));
    QCOMPARE(r->Data.toHex(), QByteArray("0055abcd01020304"));

    // Coils.
    r = rig.Exchange(TModbusRtu::ReadCoil(7, 0x04));
    QCOMPARE(r->Data.toHex(), QByteArray("01"));
    r = rig.Exchange(TModbusRtu::WriteCoil(7, 0x04, 0));
    QCOMPARE(int(r->Kind), int(TModbusReplyKind::Done));
    r = rig.Exchange(TModbusRtu::ReadCoil(7, 0x04));
    QCOMPARE(r->Data.toHex(), QByteArray("00"));

    // Beyond the server's registers: its exception reply.
    r = rig.Exchange(TModbusRtu::Read(7, 0x40, 2));
    QVERIFY(r);
    QCOMPARE(int(r->Kind), int(TModbusReplyKind::Exception));
    QCOMPARE(int(r->ExceptionCode), 2);

    // Another slave: the server stays silent and the request fails.
    QVERIFY(!rig.Exchange(TModbusRtu::Read(8, 0x21, 2)));
    QVERIFY(rig.Inv.LastError.contains(QStringLiteral("Modbus address 8 not reachable")));
}

QTEST_GUILESS_MAIN(tst_ServiceSim)
#include "tst_ServiceSim.moc"
