// Stations talking through qv-relaysim: logins checked against the user
// file, forwarded requests routed by station with the relay's timing entry on
// the reply, the 469 answer of a station that is not the service instance, a
// request to a station that is not logged in, the administrator's user list,
// the simulator's fault switches, frames behind junk in one arrival, a
// request whose relay or station is lost, and a relay that floods the
// station with server messages.

#include "comm/DistantControl.h"
#include "comm/ModbusRtu.h"
#include "comm/Phrase.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "inverter/Inverter.h"
#include "support/CommTestInverter.h"
#include "support/OwnContexts.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"
#include "support/TestDistantOwner.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

struct TToolProcess {
    QProcess Proc;
    ~TToolProcess() {
        if (Proc.state() != QProcess::NotRunning) {
            Proc.kill();
            Proc.waitForFinished(20000);
        }
    }
    quint16 Start(const QStringList& args) {
        Proc.setProcessChannelMode(QProcess::SeparateChannels);
        Proc.start(qvtest::ToolPath(QStringLiteral("qv-relaysim")), args);
        if (!Proc.waitForStarted(20000))
            return 0;
        QDeadlineTimer deadline(20000);
        while (!Proc.canReadLine() && !deadline.hasExpired() && Proc.state() == QProcess::Running)
            Proc.waitForReadyRead(200);
        const QString line = QString::fromUtf8(Proc.readLine()).trimmed();
        return line.startsWith(QStringLiteral("port: ")) ? quint16(line.mid(6).toUInt()) : 0;
    }
};

class TStationInverter : public TCommTestInverter {
public:
    QString Remote;
    bool Forwarder = false;
    qint32 No = 0;
    TInvCommDriver* Driver = nullptr;
    QString LastError;

    bool ViaDistantControl() const override { return !Forwarder && !Remote.isEmpty(); }
    bool CommIsForwarder() const override { return Forwarder; }
    QString CommRemoteNode() const override { return Remote; }
    qint32 CommInvNo() const override { return No; }
    TInvCommDriver* CommDriver() const override { return Driver; }
    Enum_InvClass CommClass() const override { return Enum_InvClass(26); }
    void SetLastCommError(const QString& text) override { LastError = text; }
    void CommFailed(quint8, qint32, qint32) override {}
    void CommWritesFailed(const QList<TInvParam*>&) override {}
};

class TUsbRecorder : public TUsbRequestSender {
public:
    QList<TModbusRequest> Sent;
    void UsbSend(TInvCommDriver&, const TModbusRequest& request) override { Sent << request; }
};

// One station: its client, an inverter and a USB driver.
struct TStation {
    qvtest::TTestDistantOwner Owner;
    std::unique_ptr<TDistantControl> Client;
    TStationInverter Inverter;
    std::shared_ptr<TCommDriverEnv> Env;
    TUsbRecorder Usb;
    std::unique_ptr<TInvCommDriver> Driver;

    TStation(TMainServices& services, TClock& clock, quint16 port, const QString& user,
             const QString& password, const QString& station, bool service, qint32 invNo)
        : Env(std::make_shared<TCommDriverEnv>(services)) {
        TDistantControlEnv env;
        env.Host = QStringLiteral("127.0.0.1");
        env.Port = port;
        Owner.login.UserName = user;
        Owner.login.PasswordDigest = HashPhrase(password);
        Owner.login.StationName = station;
        Owner.inverters = {&Inverter};
        env.ServiceInstance = service;
        Owner.usbForwarder = service ? &Inverter : nullptr;
        Owner.serialLogging = true;
        Client = std::make_unique<TDistantControl>(services, env, &Owner, clock);
        Env->Distant = Client.get();
        Env->Usb = &Usb;
        Driver = std::make_unique<TInvCommDriver>(ecdkUsb, 0, Env);
        Driver->Usb = &Usb;
        Inverter.Driver = Driver.get();
        Inverter.Forwarder = service;
        Inverter.No = invNo;
        Driver->SetCurrentInverter(&Inverter);
    }
};

} // namespace

class TestRelaySim : public QObject {
    Q_OBJECT

    TTestClock m_clock{1000};
    QTemporaryDir m_dir;
    QStringList m_lines;
    std::unique_ptr<qvtest::TOwnServices> m_own;
    QList<TStation*> m_stations;

    QString UsersFile() {
        const QString name = m_dir.filePath(QStringLiteral("users.txt"));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write("# name digest rights\n");
        file.write(QStringLiteral("alice %1 8\n").arg(HashPhrase(QStringLiteral("alice_pw1"))).toLatin1());
        file.write(QStringLiteral("bob %1\n").arg(HashPhrase(QStringLiteral("bob_pw22"))).toLatin1());
        file.write(QStringLiteral("carol %1 0\n").arg(HashPhrase(QStringLiteral("carol_pw3"))).toLatin1());
        return name;
    }

    void Tick() {
        m_clock.Advance(30);
        for (TStation* s : m_stations)
            s->Client->Tick();
        QTest::qWait(2);
    }
    // Ticks until the condition holds (at most 20 s of real time).
    bool TickUntil(const std::function<bool()>& condition) {
        QDeadlineTimer deadline(20000);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            Tick();
        }
        return true;
    }
    bool AllLoggedIn() {
        for (TStation* s : m_stations)
            if (!s->Client->LoggedIn())
                return false;
        return true;
    }
    bool LinesContain(const QString& text) const {
        for (const QString& line : m_lines)
            if (line.contains(text))
                return true;
        return false;
    }

private slots:
    void init() {
        m_lines.clear();
        m_stations.clear();
        m_own = std::make_unique<qvtest::TOwnServices>();
        m_own->services.DeveloperMode = true;
        TMainServices& services = m_own->services;
        connect(&services, &TMainServices::statusLine, this, [this](const QString& t) { m_lines << t; });
        connect(&services, &TMainServices::logLine, this, [](const QString&) {});
        connect(&services, &TMainServices::traceLine, this, [this](const QString& t) { m_lines << t; });
    }
    void cleanup() {
        disconnect(&m_own->services, nullptr, this, nullptr);
        m_own.reset();
    }

    void stationsThroughTheRelay() {
        TToolProcess relay;
        const quint16 port = relay.Start({QStringLiteral("--port"), QStringLiteral("0"),
                                          QStringLiteral("--users"), UsersFile()});
        QVERIFY(port != 0);
        TStation a(m_own->services, m_clock, port, QStringLiteral("alice"),
                   QStringLiteral("alice_pw1"), QStringLiteral("ST_A"), false, 7);
        TStation b(m_own->services, m_clock, port, QStringLiteral("bob"),
                   QStringLiteral("bob_pw22"), QStringLiteral("ST_B"), true, 90);
        TStation c(m_own->services, m_clock, port, QStringLiteral("carol"),
                   QStringLiteral("carol_pw3"), QStringLiteral("ST_C"), false, 91);
        m_stations = {&a, &b, &c};
        // Alice's inverter is numbered as the program numbers its inverters.
        qvtest::TOwnInverterContext numberedContext;
        const TInverter numbered(QStringLiteral("Numbered"), false, nullptr, numberedContext);
        a.Inverter.No = numbered.InvNo;
        QVERIFY(TickUntil([this] { return AllLoggedIn(); }));
        QVERIFY(a.Client->AdminButtonShown());
        QVERIFY(!b.Client->AdminButtonShown());

        // A read of alice's inverter runs on bob's drive (the service
        // instance) and comes back with bob's and the relay's timing entries.
        a.Inverter.Remote = QStringLiteral("st_b");
        a.Driver->ModbRead(1, 0x100, 2);
        QVERIFY(TickUntil([&] { return b.Inverter.Fwd.State == TForwardSlot::RequestReceived; }));
        QCOMPARE(b.Inverter.Fwd.Requester, QStringLiteral("ST_A"));
        b.Client->AltCommTick(&b.Inverter);
        QCOMPARE(b.Usb.Sent.size(), 1);
        QCOMPARE(b.Usb.Sent[0].Frame, a.Driver->UsbRequest.Frame);
        QByteArray reply = QByteArray::fromHex("0100000103021234");
        const quint16 crc = ModbusCrc16(reply.mid(3));
        reply.append(char(crc & 0xFF)).append(char(crc >> 8));
        b.Inverter.UsbReplyStatus = 0;
        b.Inverter.UsbReply = reply;
        b.Inverter.UsbReplyPending = true;
        b.Driver->UsbReceive();
        QCOMPARE(b.Inverter.Fwd.State, int(TForwardSlot::ReplyReady));
        QVERIFY(TickUntil([&] { return a.Driver->CycleState() == eccFinishedOK; }));
        QCOMPARE(a.Driver->LastReplyValue(), quint16(0x1234));
        QVERIFY(LinesContain(QStringLiteral("; from ST_B; to: ST_A; ByteCnt: 10;")));
        QVERIFY(LinesContain(QStringLiteral(" DeltaTSId102: ")));
        QVERIFY(LinesContain(QStringLiteral(" DeltaTSId200: ")));
        // The relay saw the inverter's number and found it plausible.
        const QString relayed = QString::fromUtf8(relay.Proc.readAllStandardOutput());
        QVERIFY2(relayed.contains(QStringLiteral("170 ST_A -> st_b seq 1 inv %1\n").arg(numbered.InvNo)),
                 qPrintable(relayed));
        QVERIFY2(!relayed.contains(QStringLiteral("bad inverter number")), qPrintable(relayed));

        // Carol's station is not the service instance: it says so.
        a.Inverter.Remote = QStringLiteral("ST_C");
        a.Driver->SetCycleState(eccLookingForTask, 0);
        a.Driver->ModbRead(1, 0x100, 2);
        const QString refusal = QStringLiteral("Message from Station \"ST_C\": ") +
                                GetMLText(mlDCtrlStartService);
        // Sent as an error message: it ends the exchange of alice's inverter.
        QVERIFY(TickUntil([&] { return a.Inverter.LastError == refusal; }));
        QCOMPARE(a.Driver->CycleState(), eccFinishedWithUnrecoverableError);
        a.Inverter.LastError.clear();

        // A station nobody is logged in as: the relay's confirmation fails it.
        a.Inverter.Remote = QStringLiteral("ST_X");
        a.Driver->SetCycleState(eccLookingForTask, 0);
        a.Driver->ModbRead(1, 0x100, 2);
        QVERIFY(TickUntil([&] { return !a.Inverter.LastError.isEmpty(); }));
        QCOMPARE(a.Inverter.LastError, QStringLiteral("Distant station \"ST_X\" is not On-line "));
        QCOMPARE(a.Driver->CycleState(), eccFinishedWithUnrecoverableError);

        // The administrator's user list, and a user added by her.
        QSignalSpy list(a.Client.get(), &TDistantControl::UserListArrived);
        a.Client->RequestUserList(0);
        QVERIFY(TickUntil([&] { return list.count() == 1; }));
        auto users = list.takeFirst().at(0).value<QList<TUserListItemData>>();
        QCOMPARE(users.size(), 3);
        QCOMPARE(users[0].UserName, QStringLiteral("alice"));
        QCOMPARE(users[0].AccessRights, 8);
        QCOMPARE(users[0].LoginCount, 1);
        QVERIFY(users[0].LastLogin > 40000);
        a.Client->SendAdminRequest(0, 0, QStringLiteral("dave"), HashPhrase(QStringLiteral("dave_pw4")),
                                   0, HashPhrase(QStringLiteral("alice_pw1")));
        QVERIFY(TickUntil([&] { return list.count() == 1; }));
        users = list.takeFirst().at(0).value<QList<TUserListItemData>>();
        QCOMPARE(users.size(), 4);
        QCOMPARE(users[3].UserName, QStringLiteral("dave"));
        // Bob is no administrator: his request is refused.
        QSignalSpy refused(b.Client.get(), &TDistantControl::AdminError);
        b.Client->RequestUserList(0);
        QVERIFY(TickUntil([&] { return refused.count() == 1; }));
    }

    void faultSwitches_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << QStringList{} << QStringLiteral("wrong_pw");
        QTest::newRow("refuse-login") << QStringList{QStringLiteral("--refuse-login")}
                                      << QStringLiteral("alice_pw1");
    }
    void faultSwitches() {
        QFETCH(QStringList, args);
        QFETCH(QString, password);
        TToolProcess relay;
        const quint16 port = relay.Start(QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                                     QStringLiteral("--users"), UsersFile()} +
                                         args);
        QVERIFY(port != 0);
        TStation a(m_own->services, m_clock, port, QStringLiteral("alice"), password,
                   QStringLiteral("ST_A"), false, 7);
        m_stations = {&a};
        QVERIFY(TickUntil([&] { return a.Client->LoginAttempts() == 1 &&
                                       !a.Client->Conn().LastError().isEmpty(); }));
        QVERIFY(a.Client->Conn().LastError().contains(QStringLiteral("Code:1002")));
        QVERIFY(!a.Client->LoggedIn());
    }

    // A login reply, bytes that are no frame and a server message in one
    // write: the message is taken with the reply, not at the next arrival
    // (which would be the next ping's answer, 15 s later).
    void framesBehindJunk() {
        TToolProcess relay;
        const quint16 port = relay.Start({QStringLiteral("--port"), QStringLiteral("0"),
                                          QStringLiteral("--users"), UsersFile(),
                                          QStringLiteral("--junk"), QStringLiteral("--greeting"),
                                          QStringLiteral("Welcome_to_the_relay")});
        QVERIFY(port != 0);
        TStation a(m_own->services, m_clock, port, QStringLiteral("alice"),
                   QStringLiteral("alice_pw1"), QStringLiteral("ST_A"), false, 7);
        m_stations = {&a};
        QVERIFY(TickUntil([&] { return a.Client->LoggedIn(); }));
        // A few ticks more, far from the next ping.
        for (int k = 0; k < 5; ++k)
            Tick();
        QVERIFY2(LinesContain(QStringLiteral("DCtrlMngr: Welcome_to_the_relay")),
                 qPrintable(m_lines.join(QLatin1Char('\n'))));
    }

    // A relay that sends the same message again and again: one box of each
    // kind while it is up, the repeats counted in the session log.
    void floodRaisesOneBoxPerKind() {
        constexpr int Flood = 60;
        TToolProcess relay;
        const quint16 port = relay.Start({QStringLiteral("--port"), QStringLiteral("0"),
                                          QStringLiteral("--users"), UsersFile(), QStringLiteral("--greeting"),
                                          QStringLiteral("Relay_in_maintenance"), QStringLiteral("--flood"),
                                          QString::number(Flood)});
        QVERIFY(port != 0);
        QStringList log;
        connect(&m_own->services, &TMainServices::logLine, this, [&log](const QString& t) { log << t; });
        const QString text = QStringLiteral("DCtrlMngr: Relay_in_maintenance");
        bool arrived = true;
        qvtest::TScriptedPrompt prompt(m_own->services);
        prompt.Always(qvtest::EAsk::MessageBox, [&](const qvtest::TAsked&) {
            // The user reads the first box while the rest of the flood comes.
            arrived = QTest::qWaitFor([&] { return m_lines.count(text) == Flood; }, 20000) && arrived;
            return qvtest::TAnswer(IDOK);
        });
        TStation a(m_own->services, m_clock, port, QStringLiteral("alice"),
                   QStringLiteral("alice_pw1"), QStringLiteral("ST_A"), false, 7);
        m_stations = {&a};
        QVERIFY(TickUntil([&] { return a.Client->LoggedIn() && m_lines.count(text) == Flood; }));
        QTRY_COMPARE(prompt.Asked.size(), 2);
        QVERIFY(arrived);
        QCoreApplication::processEvents();
        QCOMPARE(prompt.Asked.size(), 2);
        QStringList captions{prompt.Asked[0].Caption, prompt.Asked[1].Caption};
        captions.sort();
        QCOMPARE(captions, (QStringList{QStringLiteral("Error"), QStringLiteral("Information")}));
        const QString counted =
            QStringLiteral("%1 (repeated %2 times while its box was open)").arg(text).arg(Flood / 2 - 1);
        QTRY_COMPARE(log.count(counted), 2);
    }

    // A request whose relay link or station is lost while it waits: asked
    // again after its time-out, it goes to the relay once more (never to the
    // local driver service), and the error says what was lost.
    void lostRelayOrStation_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("relayLost");
        QTest::newRow("relay lost") << QStringList{QStringLiteral("--drop-after"), QStringLiteral("2")}
                                    << true;
        QTest::newRow("station lost") << QStringList{QStringLiteral("--drop-target")} << false;
    }
    void lostRelayOrStation() {
        QFETCH(QStringList, args);
        QFETCH(bool, relayLost);
        TToolProcess relay;
        const quint16 port = relay.Start(QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                                     QStringLiteral("--users"), UsersFile()} +
                                         args);
        QVERIFY(port != 0);
        TStation a(m_own->services, m_clock, port, QStringLiteral("alice"),
                   QStringLiteral("alice_pw1"), QStringLiteral("ST_A"), false, 100001);
        TStation b(m_own->services, m_clock, port, QStringLiteral("bob"),
                   QStringLiteral("bob_pw22"), QStringLiteral("ST_B"), true, 100001);
        m_stations = {&a, &b};
        QVERIFY(TickUntil([this] { return AllLoggedIn(); }));

        a.Inverter.Remote = QStringLiteral("ST_B");
        a.Driver->ModbRead(1, 0x100, 2);
        if (relayLost) {
            // The relay closes alice's link after her request.
            QVERIFY(TickUntil([&] { return !a.Client->LoggedIn(); }));
        } else {
            // Bob's station gets the request and is gone with it.
            QVERIFY(TickUntil([&] { return b.Inverter.Fwd.State == TForwardSlot::RequestReceived; }));
            QVERIFY(TickUntil([&] { return !b.Client->LoggedIn(); }));
            m_stations = {&a};
        }
        QVERIFY(a.Inverter.LastError.isEmpty());

        // The time-out asks again.
        a.Driver->ResendSaved();
        QVERIFY(TickUntil([&] { return !a.Inverter.LastError.isEmpty(); }));
        QCOMPARE(a.Usb.Sent.size(), 0);
        QCOMPARE(a.Driver->CycleState(), eccFinishedWithUnrecoverableError);
        if (relayLost)
            QVERIFY2(a.Inverter.LastError.startsWith(FormatMLText(mlDCtrlConnError1,
                                                                  {QStringLiteral("127.0.0.1")}) +
                                                     QStringLiteral("\r\n\r\nLast error: \"")),
                     qPrintable(a.Inverter.LastError));
        else
            QCOMPARE(a.Inverter.LastError, QStringLiteral("Distant station \"ST_B\" is not On-line "));
    }

    void dropAfterReconnects() {
        TToolProcess relay;
        const quint16 port = relay.Start({QStringLiteral("--port"), QStringLiteral("0"),
                                          QStringLiteral("--users"), UsersFile(),
                                          QStringLiteral("--drop-after"), QStringLiteral("1")});
        QVERIFY(port != 0);
        TStation a(m_own->services, m_clock, port, QStringLiteral("alice"),
                   QStringLiteral("alice_pw1"), QStringLiteral("ST_A"), false, 7);
        m_stations = {&a};
        // Every connection is dropped after its login; the client connects
        // and logs in again.
        QVERIFY(TickUntil([&] { return a.Client->LoginAttempts() >= 2; }));
        QVERIFY(a.Client->Conn().Attempts() >= 2);
    }
};

QTEST_GUILESS_MAIN(TestRelaySim)
#include "tst_RelaySim.moc"
