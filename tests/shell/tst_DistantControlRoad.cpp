// Distant control end to end: qv-relaysim, the program as the service
// instance (-ASSERVICEINSTANCE) of station ST_SVC with the pty drive on its
// COM port, the program as a plain station ST_PLAIN, and a session of this
// process as the user's station. The user's inverter on ST_SVC goes on-line,
// reads all and writes one value through the relay; the drive holds the
// value once the service instance is gone and the port is read here. The
// inverter on ST_PLAIN is refused with the station's message.

#include "support/OperationDrive.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include "comm/DistantControl.h"
#include "comm/Phrase.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/OperationDialogs.h"
#include "platform/SerialPortMap.h"
#include "project/QVProject.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/SessionDistant.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The number the service instance maps to the drive's pty. The local project uses it again at the
// end, once this process has mapped it for itself.
constexpr int DriveCom = 26;
// No station gets a device for this port; the inverter that uses it is refused.
constexpr int PlainCom = 27;

// A tool or program process, killed when the test ends.
struct TProc {
    QProcess P;
    // Everything Printed() has read so far. The line taken by FirstLine() is not in it.
    QStringList Lines;
    ~TProc() { Stop(); }
    void Stop() {
        if (P.state() != QProcess::NotRunning) {
            P.kill();
            // Waits for the real end of the process, since callers count on its ports being free
            // when Stop() returns.
            P.waitForFinished(20000);
        }
    }
    // The first line the tool printed (within 20 s).
    QString FirstLine() {
        // Waits in steps of 200 ms until a whole line is there, the time is up or the process has
        // ended. In the last two cases the result may be empty, so callers check the prefix before
        // they use it.
        QDeadlineTimer deadline(20000);
        while (!P.canReadLine() && !deadline.hasExpired() && P.state() == QProcess::Running)
            P.waitForReadyRead(200);
        return QString::fromUtf8(P.readLine()).trimmed();
    }
    // Does not wait: it takes over the lines that have arrived and searches all lines read so far.
    // It is made for polling with QTRY macros, which run the event loop between calls. A line that
    // came in while another was awaited is still found later.
    bool Printed(const QString& line) {
        while (P.canReadLine())
            Lines << QString::fromUtf8(P.readLine()).trimmed();
        return Lines.contains(line);
    }
};

// A station's program: folders of its own (settings, data with the
// distant-control configuration, runtime), so that it finds no other
// instance and no other station's settings.
struct TStationProgram {
    // Declared before Proc, so the process is destroyed, and thereby killed, before its folders
    // are removed.
    QTemporaryDir Config, Data, Runtime;
    TProc Proc;

    // Settings and account file must be complete before the process starts, as it reads them on
    // its own. True means only that the process runs; its login shows later in the relay's output.
    bool Start(const QString& user, const QString& password, const QString& station, quint16 relayPort,
               bool service, const QString& ptyForCom = {}) {
        {
            QSettings store(Config.filePath(QStringLiteral("Veltrona/Quorvel.conf")), QSettings::IniFormat);
            // The built-in texts: the station's messages are compared with them.
            store.setValue(QStringLiteral("Settings/SettID222"), QStringLiteral("NativeLNG"));
            // Without a pty the station has no mapping for the drive's port, as is the case for
            // ST_PLAIN.
            if (!ptyForCom.isEmpty())
                store.setValue(QStringLiteral("SerialPortMap/") + ComPortName(DriveCom), ptyForCom);
            // Forces the settings to disk before the other process looks for them.
            store.sync();
        }
        QDir(Data.path()).mkpath(QStringLiteral("QuorvelCommonData"));
        // The file holds the hash of the password in scrambled form, whereas the relay's user list
        // holds the plain hash.
        qvtest::WriteFile(Data, QStringLiteral("QuorvelCommonData/qvcommoncfg.ini"),
                          QStringLiteral("[dctrl]\r\nusrname=%1\r\npwdhash=%2\r\nstname=%3\r\n")
                              .arg(user, ScramblePhrase(HashPhrase(password)), station)
                              .toLatin1());
        // The inherited environment is kept and only the display and the three folders are
        // replaced, which separates the stations from each other and from the settings of whoever
        // runs the test.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), Data.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime.path());
        Proc.P.setProcessEnvironment(env);
        // The program's output goes straight to that of the test, so FirstLine() and Printed() get
        // nothing from this process.
        Proc.P.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList args{QStringLiteral("-DCTRLALTHOST"), QStringLiteral("127.0.0.1:%1").arg(relayPort)};
        if (service)
            args << QStringLiteral("-ASSERVICEINSTANCE");
        Proc.P.start(qvtest::AppPath(), args);
        return Proc.P.waitForStarted(20000);
    }
};

// Writes the definition without its "default=" lines. The file name must match the IDF entry in
// InverterSection(), and the folder is the one given to SetIdfFolder().
QString Definition(const QTemporaryDir& dir) {
    QStringList lines = qvtest::OperationDefinitionLines();
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("default=")); });
    return qvtest::WriteStampedIdf(dir, QStringLiteral("road.idf"), lines);
}

// With a station the inverter is reached through that station, and the COM port is a port there.
// With an empty station the settings block is left out and the port is one of this machine.
QByteArray InverterSection(const char* name, int com, const QString& station) {
    QByteArray text = "[Inverter]\r\nIDF=road.idf\r\nInverter name=" + QByteArray(name) +
                      "\r\nIDENT_Label=3\r\nCom port=" + QByteArray::number(com) + "\r\n\r\n";
    if (!station.isEmpty())
        text += "<InvSettings>\r\n  <RemoteNodeName>" + station.toLatin1() +
                "</RemoteNodeName>\r\n  <RemoteNodeName_Old00>" + station.toLatin1() +
                "</RemoteNodeName_Old00>\r\n</InvSettings>\r\n\r\n";
    return text;
}

QByteArray ProjectHead() {
    return "[General]\r\nFileversion=313\r\nVersion=1\r\n\r\n"
           "[ProductionLine]\r\nProduction line name=Line A\r\nComment=\r\n\r\n";
}

} // namespace

class tst_DistantControlRoad : public QObject {
    Q_OBJECT

private slots:
    // Keeps number formats independent of the locale of the machine that runs the test.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void readAllAndWriteThroughTheServiceInstance() {
        QTemporaryDir dir;
        Definition(dir);
        const QString remoteProject = qvtest::WriteFile(
            dir, QStringLiteral("Remote.qvp"),
            ProjectHead() + InverterSection("Pump", DriveCom, QStringLiteral("ST_SVC")) +
                InverterSection("Fan", PlainCom, QStringLiteral("ST_PLAIN")));
        const QString localProject =
            qvtest::WriteFile(dir, QStringLiteral("Local.qvp"), ProjectHead() + InverterSection("Pump", DriveCom, {}));

        // The drive: its pty is mapped on the service instance only.
        TProc drive;
        drive.P.start(qvtest::ToolPath(QStringLiteral("qv-drivesim")),
                      {QStringLiteral("--dump"),
                       qvtest::WriteFile(dir, QStringLiteral("drive.txt"), qvtest::OperationDumpBytes())});
        QVERIFY(drive.P.waitForStarted(20000));
        const QString ptyLine = drive.FirstLine();
        QVERIFY2(ptyLine.startsWith(QLatin1String("pty: ")), qPrintable(ptyLine));
        // Drops the five characters of "pty: " and leaves the device path.
        const QString pty = ptyLine.mid(5);

        TProc relay;
        const QString users = qvtest::WriteFile(
            dir, QStringLiteral("users.txt"),
            QStringLiteral("svc %1\nplain %2\nop %3\n")
                .arg(HashPhrase(QStringLiteral("svc_pw111")), HashPhrase(QStringLiteral("plain_pw22")),
                     HashPhrase(QStringLiteral("op_pw3333")))
                .toLatin1());
        // Port 0 lets the relay take a free port, so parallel runs do not collide. The port is
        // read back from its first line: "port: 40123" gives 40123.
        relay.P.start(qvtest::ToolPath(QStringLiteral("qv-relaysim")),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--users"), users});
        QVERIFY(relay.P.waitForStarted(20000));
        const QString portLine = relay.FirstLine();
        QVERIFY2(portLine.startsWith(QLatin1String("port: ")), qPrintable(portLine));
        const quint16 relayPort = quint16(portLine.mid(6).toUInt());

        // A failed check returns from the slot at once, so cleaning up rests on the destructors.
        // Declared after relay and drive, the stations are killed before them.
        TStationProgram service, plain;
        QVERIFY(service.Start(QStringLiteral("svc"), QStringLiteral("svc_pw111"), QStringLiteral("ST_SVC"),
                              relayPort, true, pty));
        QVERIFY(plain.Start(QStringLiteral("plain"), QStringLiteral("plain_pw22"), QStringLiteral("ST_PLAIN"),
                            relayPort, false));
        // Both stations must be logged in before the user's station sends requests to them.
        QTRY_VERIFY2_WITH_TIMEOUT(relay.Printed(QStringLiteral("login svc at ST_SVC")),
                                  qPrintable(relay.Lines.join(QLatin1Char('\n'))), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(relay.Printed(QStringLiteral("login plain at ST_PLAIN")),
                                  qPrintable(relay.Lines.join(QLatin1Char('\n'))), 60000);

        // The user's station: this process, over services of its own.
        TMainServices services;
        QStringList status;
        // Declared after status, so it goes first and the connection ends before the list that the
        // lambda writes to is destroyed.
        QObject listener;
        connect(&services, &TMainServices::statusLine, &listener, [&status](const QString& t) { status << t; });
        qvtest::TScriptedPrompt prompt(services);
        prompt.Always(qvtest::EAsk::MessageBox, IDOK);
        prompt.Always(qvtest::EAsk::MsgDefault, 0);
        prompt.Always(qvtest::EAsk::ConfirmRead, IDOK);
        // Confirms only when the dialog would have let the user do so. Otherwise the write is
        // cancelled, and the wait for the "done" message below fails.
        prompt.Always(qvtest::EAsk::ConfirmWrite, [](const qvtest::TAsked& q) {
            return q.Confirmation->OkEnabled ? MrOK : MrCancel;
        });
        TTroubleReport trouble;
        auto session = std::make_unique<TQvSession>(services, TClock::System(), trouble);
        TCommandLine commandLine;
        commandLine.DCtrlAltHost = QStringLiteral("127.0.0.1:%1").arg(relayPort);
        session->SetCommandLine(commandLine);
        session->Config().SetIdfFolder(dir.path() + QLatin1Char('/'));
        session->StartHeadless();
        // The hash is passed scrambled, in the same form as in the stations' files. ST_USR is the
        // sender name the relay prints.
        session->DistantControl().SetDistantAccount(QStringLiteral("op"), ScramblePhrase(HashPhrase(QStringLiteral("op_pw3333"))),
                                   QStringLiteral("ST_USR"));
        session->DistantControl().Start();
        QTRY_VERIFY_WITH_TIMEOUT(session->DistantControl().Client()->LoggedIn(), 60000);

        QVERIFY(session->Projects().LoadProjectFile(remoteProject));
        // Tree order here follows the project file: Pump first, then Fan.
        const QList<TInverter*> invs = session->Project()->InvertersInTreeOrder();
        QCOMPARE(invs.size(), 2);
        TInverter* pump = invs[0];
        TInverter* fan = invs[1];
        QVERIFY(pump->UsesDistantControl());
        auto p = [&pump](const char* ident) { return pump->Params.FindByIdentifier(QLatin1String(ident)); };
        // Idle alone is not enough: no read-all may be left waiting for the inverter either.
        auto settled = [&](TInverter* inv) { return session->OnLine().IsIdle(inv) && !inv->HasReceptOfKind(erkReadAllAS); };

        // On-line and read all through ST_SVC.
        QVERIFY(session->OnLine().Command(pump, ecbOnLine));
        QTRY_VERIFY_WITH_TIMEOUT(pump->OnLineModeValue() == eolmOnLine && settled(pump), 60000);
        QVERIFY(session->OnLine().Command(pump, ecbRead));
        // The status text is awaited as well, because an inverter that has not yet begun the read
        // could also look settled.
        QTRY_VERIFY_WITH_TIMEOUT(settled(pump) && status.contains(GetMLText(mlReadUSSuccess)), 60000);
        QCOMPARE(p("A061")->UserSetting.Value, qvtest::DriveA061);
        QCOMPARE(p("A062")->UserSetting.Value, qvtest::DriveA062);
        // The relay saw the inverter's own number, as every station counts.
        QVERIFY(pump->InvNo >= TInverter::FirstInvNo);
        // For an inverter number of 5 the relay must have printed "170 ST_USR -> ST_SVC seq 1 inv
        // 5". The call also brings relay.Lines up to date for the check that follows.
        QVERIFY2(relay.Printed(QStringLiteral("170 ST_USR -> ST_SVC seq 1 inv %1").arg(pump->InvNo)),
                 qPrintable(relay.Lines.join(QLatin1Char('\n'))));
        QVERIFY(!relay.Lines.join(QLatin1Char('\n')).contains(QStringLiteral("bad inverter number")));
        // Its connection names the station it is attached to.
        QVERIFY2(pump->GetCaption().endsWith(QStringLiteral(" (Distant station \"ST_SVC\")")),
                 qPrintable(pump->GetCaption()));

        // One value written.
        p("A061")->SetColumnValue(ehiOFFLineEdit, 321, NewFlow(eecUserClickOrPressChangesValue), true,
                                  QString(), true);
        // The edit above changed only the value on this side; this command sends it to the drive.
        QVERIFY(session->OnLine().Command(pump, ecbWrite));
        QTRY_VERIFY_WITH_TIMEOUT(settled(pump) && status.contains(GetMLText(mlWriteUserSettDone)), 60000);
        QVERIFY(pump->CommErrors().LastError.isEmpty());

        // The plain station answers with its message; the inverter stays off-line.
        const QString refusal = FormatMLText(mlDCtrlMsgFromStat, {QStringLiteral("ST_PLAIN")}) +
                                QStringLiteral(": ") + GetMLText(mlDCtrlStartService);
        // The command itself is accepted. The refusal comes later from the station and shows up in
        // LastError, not in the return value.
        QVERIFY(session->OnLine().Command(fan, ecbOnLine));
        QTRY_VERIFY_WITH_TIMEOUT(fan->CommErrors().LastError == refusal, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(fan->OnLineModeValue() != eolmOnLine && session->OnLine().IsIdle(fan), 60000);

        QVERIFY(session->OnLine().Command(pump, ecbOffLine));
        QTRY_VERIFY_WITH_TIMEOUT(pump->OnLineModeValue() == eolmOffLine && session->OnLine().IsIdle(pump), 60000);
        bool closed = false;
        // The outcome arrives through the callback, possibly after the call has returned, hence
        // the wait. The pointers pump and fan are not used after this.
        session->Projects().CloseProject([&closed](bool c) { closed = c; });
        QTRY_VERIFY(closed);

        // The service instance goes and frees the port; read here, the
        // drive holds the value.
        service.Proc.Stop();
        plain.Proc.Stop();
        qvtest::ResetPortMap();
        // Until now only the service instance had this mapping; the local project needs it in this
        // process.
        QVERIFY(TSerialPortMap(*session->Settings()).Assign(DriveCom, pty));
        QVERIFY(session->Projects().LoadProjectFile(localProject));
        // value(0) gives a null pointer for an empty list, which the next line turns into a test
        // failure instead of a crash.
        TInverter* local = session->Project()->InvertersInTreeOrder().value(0);
        QVERIFY(local && !local->UsesDistantControl());
        QVERIFY(session->OnLine().Command(local, ecbOnLine));
        QTRY_VERIFY_WITH_TIMEOUT(local->OnLineModeValue() == eolmOnLine && settled(local), 60000);
        TInvParam* a061 = local->Params.FindByIdentifier(QStringLiteral("A061"));
        // Cleared so that Valid can become true only through a new read, not through one made
        // while going on-line.
        a061->EELastRead.Valid = false;
        a061->QueueRead(nullptr, 0);
        QTRY_VERIFY_WITH_TIMEOUT(a061->EELastRead.Valid, 30000);
        // The drive started with DriveA061, so 321 shows that the write through the relay reached
        // it.
        QCOMPARE(a061->EELastRead.Value, 321);
        QVERIFY(session->OnLine().Command(local, ecbOffLine));
        QTRY_VERIFY_WITH_TIMEOUT(local->OnLineModeValue() == eolmOffLine && session->OnLine().IsIdle(local), 30000);
        // Ends the session while the services, the prompt and the trouble report it was built on
        // still exist.
        session.reset();
    }
};

// The test itself needs no display; the two station programs use the offscreen platform instead.
QTEST_GUILESS_MAIN(tst_DistantControlRoad)
#include "tst_DistantControlRoad.moc"
