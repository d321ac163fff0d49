// The session without any window: the whole road (open a project with a
// serial drive, on-line, read all, edit, write, store, off-line, save) with
// the drive's memory and the saved file checked, and the signals that the
// project, inverter and line workflows announce; Parameter-Store run
// through the session.

#include "support/OperationDrive.h"
#include "shell/DataServer.h"
#include "support/OwnContexts.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "comm/InvCommDriver.h"
#include "comm/Scanables.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/SessionLog.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "inverter/InverterContext.h"
#include "operation/BatchScript.h"
#include "operation/InvControlBar.h"
#include "operation/InverterDetection.h"
#include "operation/Operation.h"
#include "operation/OperationDialogs.h"
#include "operation/ParamMonitor.h"
#include "operation/SMngr.h"
#include "operation/StatesMngr.h"
#include "operation/TripHistory.h"
#include "opcserver/DA2.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCGroup.h"
#include "opcserver/OPCServerCollection.h"
#include "platform/SerialPortMap.h"
#include "project/PdfMethods.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "shell/CommServices.h"
#include "shell/CommandLine.h"
#include "shell/QvSession.h"
#include "shell/SessionDriveTools.h"
#include "shell/SessionConfig.h"
#include "shell/SessionDistant.h"
#include "shell/ScriptRun.h"
#include "shell/SessionPorts.h"
#include "views/PropertyEditLink.h"
#include "views/VisualGroup.h"
#include "wizards/WizAT_KT41Steps.h"

#include <QEventLoop>
#include <QDir>
#include <QScopeGuard>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A start with the driver-service link and the operation part, without the
// settings file, the relay client, port scanning or USB detection.
TSessionOptions ServiceLinkStart() {
    TSessionOptions options;
    options.LoadSettings = false;
    options.DistantControl = false;
    options.ScanPorts = false;
    options.DetectUsb = false;
    return options;
}

constexpr int DriveCom = 26;
// A port no device stands behind.
constexpr int UnusedCom = 31;

// The operation tests' drive with a change script on A061: A062 follows at
// twice its value. Without the default lines, which the loader reports.
QStringList Definition() {
    QStringList lines = qvtest::OperationDefinitionLines();
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("default=")); });
    const qsizetype a061 = lines.indexOf(QStringLiteral("identifier=A061"));
    lines.insert(a061 + 1, QStringLiteral("changeus=A062.us := thisparam.us * 2;"));
    return lines;
}

// One line with the drive "Pump" on the pty's port.
QByteArray ProjectText() {
    return "[General]\r\nFileversion=313\r\nVersion=1\r\n\r\n"
           "[ProductionLine]\r\nProduction line name=Line A\r\nComment=\r\n\r\n"
           "[Inverter]\r\nTvNodeState=1\r\nIDF=road.idf\r\nInverter name=Pump\r\nIDENT_Label=3\r\n"
           "Com port=" + QByteArray::number(DriveCom) + "\r\n";
}

// A session brought up without a window, over a folder with the drive's
// definition and a project; what the user would be told is recorded.
struct TScene {
    // The scene's own services: the closing its session begins goes with it.
    qvtest::TOwnServices own;
    QTemporaryDir dir;
    QString idf;
    QString projectFile;
    TTroubleReport trouble;
    std::unique_ptr<TQvSession> session;
    QProcess drive; // goes after the session
    QStringList status, boxes;
    QList<int> answers; // message boxes, in order; then the default
    qvtest::TScriptedPrompt prompt{own.services};
    QObject listener; // the recorders' connections end with the scene

    explicit TScene(TClock& clock = TClock::System()) {
        idf = qvtest::WriteStampedIdf(dir, QStringLiteral("road.idf"), Definition());
        projectFile = qvtest::WriteFile(dir, QStringLiteral("Road.qvp"), ProjectText());
        QObject::connect(&own.services, &TMainServices::statusLine, &listener,
                         [this](const QString& text) { status << text; });
        prompt.Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked& q) {
            boxes << q.Text;
            return answers.isEmpty() ? IDCANCEL : answers.takeFirst();
        });
        prompt.Always(qvtest::EAsk::MsgDefault, [this](const qvtest::TAsked& q) {
            boxes << q.Text;
            return 0;
        });
        prompt.Always(qvtest::EAsk::ConfirmRead, IDOK);
        session = std::make_unique<TQvSession>(own.services, clock, trouble);
        session->Config().SetIdfFolder(dir.path() + QLatin1Char('/'));
        session->StartHeadless();
    }
    ~TScene() {
        session.reset();
    }

    TInverter* First() const {
        return session->Project() ? session->Project()->InvertersInTreeOrder().value(0) : nullptr;
    }
    // The pty drive on the project's port.
    bool StartDrive() {
        return qvtest::StartPtyDrive(
            drive, qvtest::WriteFile(dir, QStringLiteral("drive.txt"), qvtest::OperationDumpBytes()), DriveCom);
    }
    // The project opened; its first inverter when it has its driver.
    TInverter* Open() {
        if (!session->Projects().LoadProjectFile(projectFile))
            return nullptr;
        TInverter* inv = First();
        return inv && inv->BoundCommDriver ? inv : nullptr;
    }
    // On-line as the user's command takes it, with the read after going
    // on-line over.
    bool GoOnLine(TInverter* inv) {
        if (!session->OnLine().Command(inv, ecbOnLine))
            return false;
        return QTest::qWaitFor(
            [&] {
                return inv->OnLineModeValue() == eolmOnLine && session->OnLine().IsIdle(inv) &&
                       !inv->HasReceptOfKind(erkReadAllAS);
            },
            30000);
    }
    bool Said(const QString& text) const { return status.contains(text); }
    // A value typed into the user-setting column of the inverter's master
    // view, handed over as the grid's editor hands it; the deferred calls
    // the edit queued have run.
    bool Type(TInverter* inv, const char* ident, const QString& text) {
        TVisualGroup* view = inv->MasterGroup;
        TInvParam* param = inv->Params.FindByIdentifier(QLatin1String(ident));
        int column = -1;
        if (!view || !param || !view->FindColumn(ehiOFFLineEdit, column))
            return false;
        TPropertyEditLink link(*view);
        if (!link.Prepare(view->FindEntry(param), column))
            return false;
        link.Begin();
        link.KeyPressed = true;
        link.Accept = true;
        if (!link.End(-1, text))
            return false;
        qvtest::RunDeferredCalls(own.services);
        return true;
    }
};

// The names of the session's signals in the order they came; the
// connections end with the log.
struct TSignalLog : QObject {
    QStringList names;
    explicit TSignalLog(TQvSession& s) {
        auto add = [this](const char* name) { return [this, name] { names << QLatin1String(name); }; };
        QObject::connect(&s.Projects(), &TProjectWorkflow::projectOpened, this, add("projectOpened"));
        QObject::connect(&s.Projects(), &TProjectWorkflow::projectClosing, this, add("projectClosing"));
        QObject::connect(&s.Projects(), &TProjectWorkflow::projectLoaded, this, add("projectLoaded"));
        QObject::connect(&s.Projects(), &TProjectWorkflow::projectKept, this, add("projectKept"));
        QObject::connect(&s.Projects(), &TProjectWorkflow::projectClosed, this, add("projectClosed"));
        QObject::connect(&s.Projects(), &TProjectWorkflow::projectSaved, this, add("projectSaved"));
        QObject::connect(&s.Projects(), &TProjectWorkflow::inverterAdded, this, add("inverterAdded"));
        QObject::connect(&s.Projects(), &TProjectWorkflow::inverterRemoving, this, add("inverterRemoving"));
        QObject::connect(&s.Projects(), &TProjectWorkflow::lineAdded, this, add("lineAdded"));
        QObject::connect(&s.Projects(), &TProjectWorkflow::lineRemoving, this, add("lineRemoving"));
    }
};

// Starts the drive tool on a pty that no store maps (the session's own store
// maps it: StartWithOwnPort) and gives the pty's device path; empty when the
// tool names no pty within 10 s.
QString StartUnmappedDrive(QProcess& drive, const QString& dump, const QStringList& extraArgs = {}) {
    drive.start(qvtest::ToolPath(QStringLiteral("qv-drivesim")),
                QStringList{QStringLiteral("--dump"), dump} + extraArgs);
    if (!drive.waitForStarted())
        return QString();
    for (int wait = 0; wait < 50 && !drive.canReadLine(); ++wait)
        drive.waitForReadyRead(200);
    const QString line = QString::fromUtf8(drive.readLine()).trimmed();
    return line.startsWith(QLatin1String("pty: ")) ? line.mid(5) : QString();
}

// Starts `session` on a user file of its own in which port `com` is the
// device `device` (no other store knows it), without the driver-service
// link, distant control or the USB watch.
bool StartWithOwnPort(TQvSession& session, const QTemporaryDir& dir, int com, const QString& device) {
    TSessionOptions options;
    options.ServiceLink = false;
    options.DistantControl = false;
    options.DetectUsb = false;
    session.Create();
    // The built-in texts, which the cases read.
    QSettings(dir.filePath(QStringLiteral("user.conf")), QSettings::IniFormat)
        .setValue(QStringLiteral("Settings/SettID222"), QStringLiteral("NativeLNG"));
    session.Settings()->SetUserFile(dir.filePath(QStringLiteral("user.conf")));
    if (!TSerialPortMap(*session.Settings()).Assign(com, device))
        return false;
    session.Start(options);
    return true;
}

// A session's start without the drives' hardware and the user's settings
// file.
TSessionOptions WindowlessOptions() {
    TSessionOptions options;
    options.ServiceLink = false;
    options.LoadSettings = false;
    options.ScanPorts = false;
    options.DetectUsb = false;
    return options;
}

} // namespace

class tst_QvSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    // The built-in texts: a case whose session loaded the shipped language
    // file leaves none of its texts to the next.
    void init() { InitMLTexts(); }

    // Open, on-line, read all, edit, write, store, off-line, save: the
    // drive holds the written values, the saved file brings the edits and
    // the drive's port back, off-line.
    void wholeRoadWithoutWindow() {
        TScene s;
        QVERIFY(s.StartDrive());
        QStringList confirmed;
        s.prompt.Always(qvtest::EAsk::ConfirmWrite, [&confirmed](const qvtest::TAsked& q) {
            TWriteConfirmation& c = *q.Confirmation;
            QStringList idents;
            for (const TInvParam* p : c.ToWrite())
                idents << p->Desc().Ident;
            confirmed << idents.join(QLatin1Char(' '));
            return c.OkEnabled ? MrOK : MrCancel;
        });
        TQvSession& session = *s.session;
        TInverter* inv = s.Open();
        QVERIFY(inv);
        // Its scripts trace to the session's expression monitor.
        QCOMPARE(inv->ScriptMonitor(), &session.ScriptMonitor());
        auto p = [&inv](const char* ident) { return inv->Params.FindByIdentifier(QLatin1String(ident)); };
        auto settled = [&] { return session.OnLine().IsIdle(inv); };
        // The value the drive holds now, read through the program.
        auto driveValue = [&](const char* ident) -> std::optional<qint32> {
            TInvParam* param = p(ident);
            param->EELastRead.Valid = false;
            param->QueueRead(nullptr, 0);
            if (!QTest::qWaitFor([&] { return param->EELastRead.Valid; }, 30000))
                return std::nullopt;
            return param->EELastRead.Value;
        };

        QVERIFY(session.OnLine().Command(inv, ecbOnLine));
        QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == eolmOnLine && settled(), 30000);
        // The bar enables Read once the read after reaching on-line is over.
        QTRY_VERIFY_WITH_TIMEOUT(settled() && !inv->HasReceptOfKind(erkReadAllAS), 30000);
        QVERIFY(session.OnLine().Command(inv, ecbRead));
        QTRY_VERIFY_WITH_TIMEOUT(settled() && !inv->HasReceptOfKind(erkReadAllAS) &&
                                     s.Said(GetMLText(mlReadUSSuccess)),
                                 30000);
        QCOMPARE(p("A061")->UserSetting.Value, qvtest::DriveA061);
        QCOMPARE(p("A062")->UserSetting.Value, qvtest::DriveA062);

        // The edit as the user types it: A062 follows by the change script;
        // nothing goes to the drive before the write in On-line mode.
        QVERIFY(s.Type(inv, "A061", QStringLiteral("32")));
        QVERIFY(!s.Said(FormatMLText(MLWriteSingleUSStarted, {QStringLiteral("A061")})));
        QCOMPARE(p("A061")->UserSetting.Value, 32);
        QCOMPARE(p("A062")->UserSetting.Value, 64);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        QVERIFY(session.OnLine().Command(inv, ecbWrite));
        QTRY_VERIFY_WITH_TIMEOUT(!confirmed.isEmpty() && settled(), 30000);
        QCOMPARE(confirmed, QStringList{QStringLiteral("A061 A062")});
        QCOMPARE(driveValue("A061").value_or(-1), 32);
        QCOMPARE(driveValue("A062").value_or(-1), 64);
        QCOMPARE(driveValue("P001").value_or(-1), 0); // not edited, not written

        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        QVERIFY(session.OnLine().Command(inv, ecbStore));
        QTRY_VERIFY_WITH_TIMEOUT(s.Said(GetMLText(MLStoreCmdDone)) && settled(), 30000);
        QVERIFY(inv->UnstoredParams().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        QVERIFY(session.OnLine().Command(inv, ecbOffLine));
        QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == eolmOffLine && settled(), 30000);

        QVERIFY(session.Project()->IsModified());
        QVERIFY(session.Projects().SaveProject());
        QVERIFY(!session.Project()->IsModified());
        const QString saved = QString::fromUtf8(qvtest::ReadBytes(s.projectFile));
        QVERIFY2(saved.contains(QStringLiteral("Inverter name=Pump")), qPrintable(saved));
        QVERIFY2(saved.contains(QStringLiteral("Com port=%1").arg(DriveCom)), qPrintable(saved));

        // Closed (nothing asked: it is saved) and opened again from the file.
        const qsizetype boxesBeforeClose = s.boxes.size();
        bool closed = false;
        session.Projects().CloseProject([&closed](bool c) { closed = c; });
        QTRY_VERIFY(closed);
        QVERIFY(!session.Project());
        QCOMPARE(s.boxes.size(), boxesBeforeClose);
        QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        inv = s.First();
        QVERIFY(inv);
        QCOMPARE(inv->ScriptMonitor(), &session.ScriptMonitor());
        QCOMPARE(inv->OnLineModeValue(), eolmOffLine);
        QCOMPARE(inv->GetComPortNumber(), DriveCom);
        for (const auto& [ident, value] : {std::pair{"A061", 32}, {"A062", 64}}) {
            QCOMPARE(p(ident)->UserSetting.Value, value);
            QVERIFY(p(ident)->UserSetting.Valid);
        }
        session.Projects().FreeProject();
        s.drive.kill();
        s.drive.waitForFinished(5000);
    }

    // Direct mode without a window. On the way there the drive is read and
    // the differences are offered (the step the read hands back to the
    // control bar); with the drive's values taken, a value typed into the
    // view goes to the drive at once and is read back, and a value typed
    // off-line stays in the project.
    void directModeEditWithoutWindow() {
        TScene s;
        QVERIFY(s.StartDrive());
        QStringList offered;
        s.prompt.Always(qvtest::EAsk::DirectMode, [&offered](const qvtest::TAsked& q) {
            offered << q.Idents.join(QLatin1Char(' '));
            return MrYes;
        });
        TQvSession& session = *s.session;
        TInverter* inv = s.Open();
        QVERIFY(inv);
        auto p = [&inv](const char* ident) { return inv->Params.FindByIdentifier(QLatin1String(ident)); };
        auto settled = [&] {
            return session.OnLine().IsIdle(inv) && !inv->HasReceptOfKind(erkReadAllAS) && !inv->HasReceptOfKind(erkDirectWrite) &&
                   !inv->HasReceptOfKind(erkReRead);
        };
        const QString writeStarted = FormatMLText(MLWriteSingleUSStarted, {QStringLiteral("P001")});

        // Off-line an edit stays in the project and makes it differ.
        QVERIFY(s.Type(inv, "P001", QStringLiteral("5")));
        QVERIFY(!s.Said(writeStarted));
        QCOMPARE(p("P001")->UserSetting.Value, 5);

        QVERIFY(session.OnLine().Command(inv, ecbDirect));
        QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == eolmDirect && !offered.isEmpty() && settled(), 30000);
        QCOMPARE(offered, QStringList{QStringLiteral("P001")});
        QCOMPARE(p("P001")->UserSetting.Value, 0); // the drive's value taken
        QVERIFY(!inv->Reader().DirectFollowUp);

        QVERIFY(s.Type(inv, "P001", QStringLiteral("7")));
        QVERIFY(s.Said(writeStarted));
        QTRY_VERIFY_WITH_TIMEOUT(settled() && p("P001")->GetAS().Valid && p("P001")->GetAS().Value == 7, 30000);
        p("P001")->EELastRead.Valid = false;
        p("P001")->QueueRead(nullptr, 0);
        QTRY_VERIFY_WITH_TIMEOUT(p("P001")->EELastRead.Valid, 30000);
        QCOMPARE(p("P001")->EELastRead.Value, 7);

        QVERIFY(session.OnLine().Command(inv, ecbOffLine));
        QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == eolmOffLine && settled(), 30000);
        session.Projects().FreeProject();
        s.drive.kill();
        s.drive.waitForFinished(5000);
    }

    // Parameter-Store without a window: the drive's values are read, the
    // missing report writer is said, and the copy of the project goes into
    // the folder under the run's prefix while the project keeps its own
    // file; without a usable folder the run stops at the report and
    // writes no copy.
    void parameterStoreWithoutWindow_data() {
        QTest::addColumn<bool>("folderUsable");
        QTest::newRow("copy written") << true;
        QTest::newRow("folder cannot be used") << false;
    }
    void parameterStoreWithoutWindow() {
        QFETCH(bool, folderUsable);
        TScene s;
        QVERIFY(s.StartDrive());
        TQvSession& session = *s.session;
        TInverter* inv = s.Open();
        QVERIFY(inv);
        auto p = [&inv](const char* ident) { return inv->Params.FindByIdentifier(QLatin1String(ident)); };
        QVERIFY(p("A061")->UserSetting.Value != qvtest::DriveA061);
        QVERIFY(s.GoOnLine(inv));

        const QString folder = s.dir.filePath(QStringLiteral("Store")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(folder));
        const QString prefix = QStringLiteral("2026_12_15_08_30_00_");
        QStringList signalsSeen;
        QList<bool> ends;
        connect(&session.OnLine(), &TOnLineWorkflow::parameterStoreReportWritten, this,
                [&](TInverter*, const QString& pdf) { signalsSeen << QStringLiteral("report ") + pdf; });
        connect(&session.OnLine(), &TOnLineWorkflow::parameterStoreSaved, this,
                [&](const QString& copy) { signalsSeen << QStringLiteral("saved ") + copy; });
        connect(&session.OnLine(), &TOnLineWorkflow::parameterStoreEnded, this, [&](bool ok, const QString&) {
            signalsSeen << QStringLiteral("ended");
            ends << ok;
        });
        TPStoreOptions options;
        options.Folder = folderUsable ? folder : QString();
        options.Prefix = folderUsable ? prefix : QString();
        options.Target = inv;
        QVERIFY(session.OnLine().ParameterStore(options));
        QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), 60000);
        disconnect(&session.OnLine(), nullptr, this, nullptr);
        QCOMPARE(ends, QList<bool>{folderUsable});

        // The values were read from the drive whatever came after.
        QCOMPARE(p("A061")->UserSetting.Value, qvtest::DriveA061);
        QCOMPARE(p("A062")->UserSetting.Value, qvtest::DriveA062);
        const TPStoreResult& run = session.OnLine().ParameterStoreResult();
        const QString name = TPdfMethods::ReportNamePart(*inv);
        const QString pdf = folder + prefix + name + QStringLiteral(".pdf");
        const QString copy = folder + prefix + name + QStringLiteral(".qvp");
        if (!folderUsable) {
            QVERIFY(run.Reports.isEmpty());
            QVERIFY(s.Said(QStringLiteral("Parameter-Store: the folder cannot be used")));
            QVERIFY(run.ProjectCopy.isEmpty());
            QCOMPARE(signalsSeen, QStringList{QStringLiteral("ended")});
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        } else {
            // One report, and the copy named after it.
            QCOMPARE(run.Reports, QStringList{pdf});
            QCOMPARE(run.ProjectCopy, copy);
            QCOMPARE(signalsSeen, (QStringList{QStringLiteral("report ") + pdf, QStringLiteral("saved ") + copy,
                                               QStringLiteral("ended")}));
            QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                     (QStringList{QFileInfo(pdf).fileName(), QFileInfo(copy).fileName()}));
            // The project keeps its own file; the copy brings the values read.
            QCOMPARE(session.Project()->FileName, s.projectFile);
        }
        QTRY_VERIFY_WITH_TIMEOUT(session.OnLine().IsIdle(inv), 30000);
        QVERIFY(session.OnLine().Command(inv, ecbOffLine));
        QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == eolmOffLine && session.OnLine().IsIdle(inv), 30000);
        if (folderUsable) {
            session.Project()->SetModified(false);
            QVERIFY(session.Projects().LoadProjectFile(copy));
            inv = s.First();
            QVERIFY(inv);
            QCOMPARE(p("A061")->UserSetting.Value, qvtest::DriveA061);
            QCOMPARE(p("A062")->UserSetting.Value, qvtest::DriveA062);
            QVERIFY(p("A061")->UserSetting.Valid);
        }
        session.Projects().FreeProject();
        s.drive.kill();
        s.drive.waitForFinished(5000);
    }

    // A drive whose read fails in a Parameter-Store run gets no report: the
    // run goes on with the drives that answer, saves the copy and names the
    // drive that did not answer; with no drive answering it stops, without
    // a copy.
    void parameterStoreGoesOnPastADriveThatDoesNotAnswer_data() {
        QTest::addColumn<bool>("oneAnswers");
        QTest::newRow("one of two answers") << true;
        QTest::newRow("none answers") << false;
    }
    void parameterStoreGoesOnPastADriveThatDoesNotAnswer() {
        QFETCH(bool, oneAnswers);
        TScene s;
        QVERIFY(s.StartDrive());
        TQvSession& session = *s.session;
        TInverter* pump = s.Open();
        QVERIFY(pump);
        // The second drive's port has no device.
        TInverter* silent = session.Projects().AddInverterFromIdf(s.idf);
        QVERIFY(silent);
        silent->ComPortParam->SetAS(UnusedCom, true, NewFlow(eecInvStuff));
        QVERIFY(silent->BoundCommDriver);
        if (oneAnswers)
            QVERIFY(s.GoOnLine(pump));
        else
            session.Projects().RemoveInverters({pump}, nullptr, [](bool) {});
        QTRY_VERIFY(session.Project()->InvertersInTreeOrder().size() == (oneAnswers ? 2 : 1));

        const QString folder = s.dir.filePath(QStringLiteral("Store")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(folder));
        const QString prefix = QStringLiteral("2026_12_15_08_30_00_");
        QStringList notRead;
        QList<bool> ends;
        connect(&session.OnLine(), &TOnLineWorkflow::parameterStoreReadFailed, this,
                [&](TInverter*, const QString& name) { notRead << name; });
        connect(&session.OnLine(), &TOnLineWorkflow::parameterStoreEnded, this, [&](bool ok, const QString&) { ends << ok; });
        TPStoreOptions options;
        options.Folder = folder;
        options.Prefix = prefix;
        options.Target = oneAnswers ? pump : silent;
        options.IdentifyFirst = false;
        QVERIFY(session.OnLine().ParameterStore(options));
        QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), 60000);
        disconnect(&session.OnLine(), nullptr, this, nullptr);

        const TPStoreResult& run = session.OnLine().ParameterStoreResult();
        QCOMPARE(notRead, QStringList{silent->GetDisplayName()});
        QCOMPARE(run.NotRead, notRead);
        QCOMPARE(ends, QList<bool>{oneAnswers});
        if (oneAnswers) {
            const QString name = TPdfMethods::ReportNamePart(*pump);
            QCOMPARE(run.Reports, QStringList{folder + prefix + name + QStringLiteral(".pdf")});
            QCOMPARE(run.ProjectCopy, folder + prefix + name + QStringLiteral(".qvp"));
            QVERIFY(QFileInfo::exists(run.ProjectCopy));
            // Said on the status line only: the communication layer has its
            // own box for the drive.
            QVERIFY(!s.boxes.filter(QStringLiteral("PStore:")).size());
        } else {
            QVERIFY(run.Reports.isEmpty());
            QVERIFY(run.ProjectCopy.isEmpty());
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        }
        QVERIFY2(!s.status.filter(GetMLText(MLReadActualFail) + QStringLiteral(" (") + silent->GetDisplayName())
                      .isEmpty(),
                 qPrintable(s.status.join(QLatin1Char('|'))));
        session.Projects().FreeProject();
        s.drive.kill();
        s.drive.waitForFinished(5000);
    }

    // An inverter added by type is on the port it shows, "Default serial
    // port", which the settings name: the user's On-line ends on-line with
    // a drive there, and off-line with the reason said without one.
    void addedByTypeGoesOnLineOrSaysWhy_data() {
        QTest::addColumn<bool>("drive");
        QTest::newRow("drive on the default port") << true;
        QTest::newRow("no drive on the default port") << false;
    }
    void addedByTypeGoesOnLineOrSaysWhy() {
        QFETCH(bool, drive);
        TScene s;
        const int com = drive ? DriveCom : UnusedCom;
        if (drive)
            QVERIFY(s.StartDrive());
        TQvSession& session = *s.session;
        session.Projects().NewProject();
        session.Settings()->SetOption(TOptionKey::SerialPort, com - 1);
        TInverter* added = session.Projects().AddInverterFromIdf(s.idf);
        QVERIFY(added);
        // The type chosen in the dialog.
        added->Roles.Label->SetAS(qvtest::DriveLabelValue, true, NewFlow(eecInvSelectOKLabel));
        QCOMPARE(added->Comm().CommPortValue(), 0);
        QVERIFY(added->BoundCommDriver);
        QCOMPARE(added->GetComPortNumber(), com);

        TInvControlBar* bar = session.Operation().ControlBar(added);
        QVERIFY(bar);
        bar->UpdateActionStates();
        QVERIFY(bar->Enabled[ecbOnLine]);
        QObject user; // the user's click identifies the drive first
        bar->Execute(ecbOnLine, &user);
        if (drive) {
            QTRY_VERIFY_WITH_TIMEOUT(added->OnLineModeValue() == eolmOnLine && session.OnLine().IsIdle(added), 30000);
            QVERIFY(s.boxes.isEmpty());
        } else {
            const QString failed = GetMLText(MLReadActualFail) + QStringLiteral(" (") + added->GetDisplayName();
            QTRY_VERIFY_WITH_TIMEOUT(!s.status.filter(failed).isEmpty(), 30000);
            // The port's own reason is in the communication error's box.
            QTRY_VERIFY_WITH_TIMEOUT(!s.boxes.filter(QStringLiteral("COM") + QString::number(com)).isEmpty(),
                                     30000);
            QTRY_VERIFY(session.OnLine().IsIdle(added));
            QCOMPARE(added->OnLineModeValue(), quint8(eolmOffLine));
        }
        session.Projects().FreeProject();
        s.drive.kill();
        s.drive.waitForFinished(5000);
    }

    // Each workflow and the signals it gives, in order; the project's state
    // after it.
    void workflowSignals_data() {
        QTest::addColumn<QString>("workflow");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("projectAfter");

        const QStringList loaded{QStringLiteral("projectClosing"), QStringLiteral("projectOpened"),
                                 QStringLiteral("projectLoaded")};
        QTest::newRow("new project") << "new" << QStringList{"projectClosing", "projectOpened"} << true;
        QTest::newRow("new project with a line")
            << "new with line" << QStringList{"projectClosing", "projectOpened", "lineAdded"} << true;
        QTest::newRow("load") << "load" << loaded << true;
        QTest::newRow("load of a missing file") << "load missing" << QStringList() << true;
        // The file is read before the open project is touched.
        QTest::newRow("load of a broken file") << "load broken" << QStringList() << true;
        QTest::newRow("add inverter") << "add inverter" << QStringList{"inverterAdded"} << true;
        QTest::newRow("add inverter to a project without lines")
            << "add inverter, no line" << QStringList{"lineAdded", "inverterAdded"} << true;
        QTest::newRow("add line") << "add line" << QStringList{"lineAdded"} << true;
        QTest::newRow("remove inverter") << "remove inverter" << QStringList{"inverterRemoving"} << true;
        QTest::newRow("remove line with its inverter")
            << "remove line" << QStringList{"inverterRemoving", "lineRemoving"} << true;
        QTest::newRow("save as") << "save as" << QStringList{"projectSaved"} << true;
        QTest::newRow("close, not saving")
            << "close" << QStringList{"projectClosing", "projectClosed"} << false;
        QTest::newRow("close cancelled at the save question") << "close cancelled" << QStringList() << true;
    }

    void workflowSignals() {
        QFETCH(QString, workflow);
        QFETCH(QStringList, expected);
        QFETCH(bool, projectAfter);
        TScene s;
        TQvSession& session = *s.session;
        // Every case starts from the loaded project: one line, one drive.
        QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        TInverter* pump = s.First();
        QVERIFY(pump);
        const qsizetype inverters = session.Inverters()->UserInverters().size();
        const qsizetype lines = session.Project()->Lines.size();
        TSignalLog log(session);

        bool done = false;
        if (workflow == QLatin1String("new")) {
            session.Projects().NewProject();
            QCOMPARE(session.Project()->Lines.size(), 0);
        } else if (workflow == QLatin1String("new with line")) {
            session.Projects().NewProjectWithLine();
            QCOMPARE(session.Project()->Lines.size(), 1);
            QVERIFY(!session.Project()->IsModified());
        } else if (workflow == QLatin1String("load")) {
            QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        } else if (workflow == QLatin1String("load missing")) {
            QVERIFY(!session.Projects().LoadProjectFile(s.dir.filePath(QStringLiteral("none.qvp"))));
            QCOMPARE(s.First(), pump);
        } else if (workflow == QLatin1String("load broken")) {
            // An empty file holds no project.
            const QString broken = qvtest::WriteFile(s.dir, QStringLiteral("Broken.qvp"), QByteArray());
            QVERIFY(!session.Projects().LoadProjectFile(broken));
            QCOMPARE(s.First(), pump); // the open project stays
        } else if (workflow == QLatin1String("add inverter")) {
            TInverter* added = session.Projects().AddInverterFromIdf(s.idf);
            QVERIFY(added);
            QCOMPARE(added->ScriptMonitor(), &session.ScriptMonitor());
            QCOMPARE(added->ProductionLine, session.Project()->Lines.first());
            QCOMPARE(session.Inverters()->UserInverters().size(), inverters + 1);
            QVERIFY(session.Project()->IsModified());
        } else if (workflow == QLatin1String("add inverter, no line")) {
            session.Projects().NewProject();
            log.names.clear();
            QVERIFY(session.Projects().AddInverterFromIdf(s.idf));
            QCOMPARE(session.Project()->Lines.size(), 1);
        } else if (workflow == QLatin1String("add line")) {
            QVERIFY(session.Projects().AddProductionLine());
            QCOMPARE(session.Project()->Lines.size(), lines + 1);
        } else if (workflow == QLatin1String("remove inverter")) {
            session.Projects().RemoveInverters({pump}, nullptr, [&done](bool removed) { done = removed; });
            QTRY_VERIFY(done);
            QVERIFY(!session.Inverters()->Contains(pump));
            QCOMPARE(session.Project()->Lines.size(), lines);
        } else if (workflow == QLatin1String("remove line")) {
            session.Projects().RemoveProductionLine(session.Project()->Lines.first(),
                                                    [&done](bool removed) { done = removed; });
            QTRY_VERIFY(done);
            QVERIFY(!session.Inverters()->Contains(pump));
            QCOMPARE(session.Project()->Lines.size(), lines - 1);
        } else if (workflow == QLatin1String("save as")) {
            const QString copy = s.dir.filePath(QStringLiteral("Copy"));
            QVERIFY(session.Projects().SaveProjectTo(copy, true));
            QCOMPARE(session.Project()->FileName, copy + QStringLiteral(".qvp"));
            QVERIFY(QFileInfo::exists(copy + QStringLiteral(".qvp")));
        } else if (workflow == QLatin1String("close") || workflow == QLatin1String("close cancelled")) {
            session.Project()->SetModified(true);
            s.answers << (workflow == QLatin1String("close") ? IDNO : IDCANCEL);
            bool closed = true;
            session.Projects().CloseProject([&](bool c) {
                closed = c;
                done = true;
            });
            QTRY_VERIFY(done);
            QCOMPARE(closed, projectAfter == false);
            QCOMPARE(s.boxes, QStringList{GetMLText(MLProjectSaveCh)});
        }
        QCOMPARE(log.names, expected);
        QCOMPARE(session.Project() != nullptr, projectAfter);
    }

    // Two sessions in one program keep their own operation state: the
    // project, its inverters and the selection the operation tools see are
    // their own session's, and the project's inverters carry that session's
    // context to their control bars.
    void operationStateIsPerSession() {
        TScene s;
        TTroubleReport otherTrouble;
        TQvSession other(s.own.services, TClock::System(), otherTrouble);
        other.StartHeadless();
        QVERIFY(s.session->Projects().LoadProjectFile(s.projectFile));
        TInverter* pump = s.First();
        QVERIFY(pump);
        const TOperationContext& mine = s.session->Operation();
        QVERIFY(&mine != &other.Operation());
        QVERIFY(mine.ProjectOpen());
        QCOMPARE(mine.ActiveInverter(), pump);
        QVERIFY(mine.Contains(pump));
        QVERIFY(!other.Operation().ProjectOpen());
        QCOMPARE(other.Operation().ActiveInverter(), nullptr);
        QVERIFY(!other.Operation().Contains(pump));
        QCOMPARE(TOperationContext::Of(pump), &mine);
    }

    // The session keeps the active inverter. Without a view it is the first
    // of the project (the script's); once a view selects, it is the one
    // selected, and one that is not in the collection counts as none. The
    // session forgets it when it is removed or its project goes, and keeps
    // it when a load fails; each change is announced once.
    void activeInverterFollowsTheProject() {
        TScene s;
        TQvSession& session = *s.session;
        QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        TInverter* pump = s.First();
        QVERIFY(pump);
        QCOMPARE(session.Projects().ActiveInverter(), pump);
        QCOMPARE(session.Operation().ActiveInverter(), pump);

        QList<TInverter*> changes;
        QObject receiver;
        QObject::connect(&session.Projects(), &TProjectWorkflow::activeInverterChanged, &receiver,
                         [&changes](TInverter* inv) { changes << inv; });
        session.Projects().SetSelectionByView(true);
        QCOMPARE(session.Projects().ActiveInverter(), nullptr);
        session.Projects().SetActiveInverter(pump);
        session.Projects().SetActiveInverter(pump);
        QCOMPARE(session.Operation().ActiveInverter(), pump);
        qvtest::TOwnInverterContext strangerContext;
        TInverter stranger(QStringLiteral("Stranger"), false, nullptr, strangerContext);
        session.Projects().SetActiveInverter(&stranger);
        QCOMPARE(session.Projects().ActiveInverter(), nullptr);
        QCOMPARE(changes, (QList<TInverter*>{pump, nullptr}));

        // A file that does not open leaves the project and its selection.
        session.Projects().SetActiveInverter(pump);
        changes.clear();
        const QString broken = qvtest::WriteFile(s.dir, QStringLiteral("Broken.qvp"), QByteArray());
        QVERIFY(!session.Projects().LoadProjectFile(broken));
        QCOMPARE(session.Projects().ActiveInverter(), pump);

        // Removed: forgotten before the inverter goes.
        bool done = false;
        TInverter* seenWhileRemoving = pump;
        QObject::connect(&session.Projects(), &TProjectWorkflow::inverterRemoving, &receiver,
                         [&](TInverter*) { seenWhileRemoving = session.Projects().ActiveInverter(); });
        session.Projects().RemoveInverters({pump}, nullptr, [&done](bool removed) { done = removed; });
        QTRY_VERIFY(done);
        QCOMPARE(seenWhileRemoving, nullptr);
        QCOMPARE(session.Projects().ActiveInverter(), nullptr);

        // The project goes: so does its selection.
        TInverter* added = session.Projects().AddInverterFromIdf(s.idf);
        QVERIFY(added);
        session.Projects().SetActiveInverter(added);
        changes.clear();
        session.Projects().NewProject();
        QCOMPARE(session.Projects().ActiveInverter(), nullptr);
        QCOMPARE(changes, QList<TInverter*>{nullptr});

        // The view lets go: the script's inverter again.
        QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        session.Projects().SetSelectionByView(false);
        QCOMPARE(session.Projects().ActiveInverter(), s.First());
    }

    // The session's trouble report is the one its parts report to: the
    // inverters' context, the drivers, the driver-service link and the
    // project. A definition file whose check line fails, added as an
    // inverter, is reported there and the window is asked to show it.
    void partsReportToTheSessionsReport() {
        {
            TTroubleReport trouble;
            TMainServices services;
            TQvSession session(services, TClock::System(), trouble);
            session.Start(ServiceLinkStart());
            QCOMPARE(&session.InverterContext().TroubleReport(), &trouble);
            QVERIFY(session.Comm());
            QCOMPARE(session.Comm()->DriverEnv().TroubleReport, &trouble);
            QVERIFY(session.Comm()->ServiceLink());
            QCOMPARE(session.Comm()->ServiceLink()->TroubleReport, &trouble);
        }
        TScene s;
        TQvSession& session = *s.session;
        QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        QCOMPARE(&session.Project()->TroubleReport(), &s.trouble);
        QVERIFY(s.First());
        QCOMPARE(&s.First()->Context().TroubleReport(), &s.trouble);
        const QString broken =
            qvtest::WriteFile(s.dir, QStringLiteral("broken.idf"), "[inverter]\r\nclass=KT52\r\n");
        QSignalSpy requested(&session.Projects(), &TProjectWorkflow::troubleReportRequested);
        QVERIFY(!session.Projects().AddInverterFromIdf(broken));
        QVERIFY(s.trouble.HasErrors);
        QVERIFY2(!s.trouble.Texts().filter(broken).isEmpty(), qPrintable(s.trouble.Texts().join(QLatin1Char('|'))));
        QCOMPARE(requested.count(), 1);
    }

    // The inverters a project file brings ask the session what they need of
    // the program: the open project, its scheduler, its on-line state
    // manager and procedures; the answers follow the session's parts.
    void projectInvertersAskTheSession() {
        TScene s;
        TQvSession& session = *s.session;
        QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        TInverter* pump = s.First();
        QVERIFY(pump);
        TInverterContext& context = pump->Context();
        QCOMPARE(&context, &session.InverterContext());
        QVERIFY(context.ProjectOpen());
        QVERIFY(session.Comm() && context.CommManager() == session.Comm()->Manager());
        QVERIFY(context.ContinuesDirectReads());
        QVERIFY(pump->Reader().StartCheckLabelFirst(0, [] {})); // the session's procedures take it
        TInverter* added = session.Projects().AddInverterFromIdf(s.idf);
        QVERIFY(added);
        QCOMPARE(&added->Context(), &session.InverterContext());
        session.Shutdown();
        QVERIFY(!context.ProjectOpen());
        QCOMPARE(context.CommManager(), nullptr);
        QVERIFY(!context.ContinuesDirectReads());
    }

    // The state manager times its transitions from its last tick: a project
    // that goes ends that timing, so the next project's first tick does not
    // count the time spent in the last one.
    void stateManagerRestartsWhenTheProjectGoes_data() {
        QTest::addColumn<QString>("workflow");
        QTest::newRow("new project") << "new";
        QTest::newRow("load") << "load";
        QTest::newRow("close") << "close";
    }
    void stateManagerRestartsWhenTheProjectGoes() {
        QFETCH(QString, workflow);
        TTestClock clock{5000};
        TScene s(clock);
        TQvSession& session = *s.session;
        session.RunTicks(false); // the test ticks
        QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        TStatesMngr* states = session.Operation().States();
        QVERIFY(states);
        states->Tick();
        clock.Advance(450);
        states->Tick();
        QCOMPARE(states->ElapsedMs(), 450u);
        clock.Advance(2000);
        if (workflow == QLatin1String("new"))
            session.Projects().NewProject();
        else if (workflow == QLatin1String("load"))
            QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        else
            session.Projects().FreeProject();
        QCOMPARE(states->ElapsedMs(), 0u);
        QCOMPARE(states->LastTick(), clock.TickCount());
        clock.Advance(30);
        states->Tick();
        QCOMPARE(states->ElapsedMs(), 30u);
    }

    // The session forwards the project's modified mark, whoever changes it:
    // a parameter edited, a line renamed, a project property, a save; once
    // per change, and once with the mark of each project opened.
    void modifiedMarkFollowsTheProject() {
        TScene s;
        TQvSession& session = *s.session;
        QList<bool> marks;
        QObject receiver;
        QObject::connect(&session.Projects(), &TProjectWorkflow::projectModifiedChanged, &receiver,
                         [&marks](bool modified) { marks << modified; });
        QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        QCOMPARE(marks, QList<bool>{false});
        TInverter* inv = s.First();
        QVERIFY(inv);

        // An edit of a parameter, as the user makes it; the next edit does
        // not announce it again.
        TInvParam* param = inv->Params.FindByIdentifier(QStringLiteral("A061"));
        QVERIFY(param);
        for (qint32 value : {31, 33})
            param->SetColumnValue(ehiOFFLineEdit, value, NewFlow(eecUserClickOrPressChangesValue), true, QString(),
                                  true);
        QCOMPARE(marks, (QList<bool>{false, true}));
        QVERIFY(session.Projects().SaveProject());
        QCOMPARE(marks, (QList<bool>{false, true, false}));

        // The project's own changes: a line's and a property's.
        session.Project()->Lines.first()->CommentParam->SetASString(QStringLiteral("Hall 2"));
        QCOMPARE(marks, (QList<bool>{false, true, false, true}));
        session.Project()->SetModified(false);
        session.Project()->AuthorParam->SetASString(QStringLiteral("Kim"));
        QCOMPARE(marks, (QList<bool>{false, true, false, true, false, true}));

        // The templates stored with the project's inverters, loaded or added
        // since: attaching, renaming and moving one modify the project.
        auto templ = TTemplate::Create(nullptr, inv);
        TInverter* added = session.Projects().AddInverterFromIdf(s.idf);
        QVERIFY(added);
        const std::function<void()> changes[] = {
            [&] { templ->AttachToInverter(inv); },
            [&] { templ->Rename(QStringLiteral("Summer")); },
            [&] { templ->AttachToInverter(added); },
        };
        for (const auto& change : changes) {
            QVERIFY(session.Projects().SaveProject());
            QCOMPARE(marks.last(), false);
            change();
            QCOMPARE(marks.last(), true);
        }
        templ.reset(); // leaves quietly
        session.Project()->SetModified(false);
    }

    // An edit of what the project saves of a parameter (user setting,
    // default, limit, unit) marks the project that holds its inverter, one
    // loaded with the project or added since; a save clears the mark. What
    // the project does not save (the limits in actual-setting units) marks
    // nothing.
    void parameterEditsMarkTheProject_data() {
        QTest::addColumn<bool>("added");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("marks");
        for (bool added : {false, true}) {
            const char* inv = added ? "added" : "loaded";
            QTest::addRow("%s, user setting", inv) << added << int(ehiOFFLineEdit) << true;
            QTest::addRow("%s, default", inv) << added << int(ehiDefault) << true;
            QTest::addRow("%s, high limit", inv) << added << int(ehiRangeHigh) << true;
            QTest::addRow("%s, unit", inv) << added << int(ehiUnit) << true;
            QTest::addRow("%s, high limit in AS units", inv) << added << int(ehiRangeHighAS) << false;
        }
    }
    void parameterEditsMarkTheProject() {
        QFETCH(bool, added);
        QFETCH(int, column);
        QFETCH(bool, marks);
        TScene s;
        TQvSession& session = *s.session;
        QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        TInverter* inv = added ? session.Projects().AddInverterFromIdf(s.idf) : s.First();
        QVERIFY(inv);
        QVERIFY(session.Projects().SaveProject());
        QVERIFY(!session.Project()->IsModified());
        QSignalSpy announced(&session.Projects(), &TProjectWorkflow::projectModifiedChanged);

        TInvParam* param = inv->Params.FindByIdentifier(QStringLiteral("P001"));
        QVERIFY(param);
        param->SetColumnValue(column, 7, NewFlow(eecUserClickOrPressChangesValue), false, QStringLiteral("Hz"), true);
        QCOMPARE(session.Project()->IsModified(), marks);
        QCOMPARE(announced.size(), marks ? 1 : 0);
        QVERIFY(session.Projects().SaveProject());
        QVERIFY(!session.Project()->IsModified());
    }

    // A load that is refused leaves the open project's mark as it was,
    // although the inverters it read took stored values before the fault.
    // A file that cannot be read leaves the open project as it was, its
    // drive on-line; the status line and the log say why, and the trouble
    // report holds the reason and asks to be shown. A folder, a FIFO or a
    // device given as the project is named as such.
    void failedLoadKeepsTheDrivesOnLine_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("damaged file") << "damaged" << "the line is not text";
        QTest::newRow("empty file") << "empty" << "Could not open file";
        QTest::newRow("folder") << "folder" << "not a regular file (a folder)";
        QTest::newRow("FIFO") << "fifo" << "not a regular file (a FIFO)";
        QTest::newRow("device") << "device" << "not a regular file (a device)";
        QTest::newRow("missing file") << "missing" << GetMLText(MLFileNotFound);
    }
    void failedLoadKeepsTheDrivesOnLine() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        TScene s;
        QVERIFY(s.StartDrive());
        TQvSession& session = *s.session;
        TInverter* inv = s.Open();
        QVERIFY(inv);
        QVERIFY(s.GoOnLine(inv));
        TQVProject* before = session.Project();
        QStringList log;
        QObject::connect(&s.own.services, &TMainServices::logLine, &s.listener,
                         [&log](const QString& text) { log << text; });
        QString bad;
        if (kind == QLatin1String("damaged"))
            bad = qvtest::WriteFile(s.dir, QStringLiteral("Damaged.qvp"),
                                    QByteArray("[General]\r\nFileversion=313\r\nCom\0\0\x01=1\r\n", 38));
        else if (kind == QLatin1String("empty"))
            bad = qvtest::WriteFile(s.dir, QStringLiteral("Empty.qvp"), QByteArray());
        else if (kind == QLatin1String("folder"))
            bad = s.dir.path();
        else if (kind == QLatin1String("fifo")) {
            bad = s.dir.filePath(QStringLiteral("Pipe.qvp"));
            QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
        } else if (kind == QLatin1String("device"))
            bad = QStringLiteral("/dev/null");
        else
            bad = s.dir.filePath(QStringLiteral("Gone.qvp"));
        s.trouble.ShowRequested = false;
        QVERIFY(!session.Projects().LoadProjectFile(bad));
        QCOMPARE(session.Project(), before);
        QCOMPARE(s.First(), inv);
        QCOMPARE(inv->ReqOnLineMode(), eolmOnLine);
        QVERIFY2(s.status.join(QLatin1Char('|')).contains(reason), qPrintable(s.status.join(QLatin1Char('|'))));
        if (kind == QLatin1String("missing"))
            return;
        QVERIFY2(log.join(QLatin1Char('|')).contains(reason), qPrintable(log.join(QLatin1Char('|'))));
        QVERIFY2(s.trouble.Texts().join(QLatin1Char('|')).contains(reason),
                 qPrintable(s.trouble.Texts().join(QLatin1Char('|'))));
        QVERIFY(s.trouble.ShowRequested);
        // The drive goes on answering the inverter, which stays on-line.
        QVERIFY(session.OnLine().Command(inv, ecbRead));
        QVERIFY(QTest::qWaitFor([&] { return session.OnLine().IsIdle(inv) && !inv->HasReceptOfKind(erkReadAllAS); }, 20000));
        QCOMPARE(inv->OnLineModeValue(), eolmOnLine);
    }

    void refusedLoadKeepsTheMark() {
        TScene s;
        TQvSession& session = *s.session;
        QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        QVERIFY(!session.Project()->IsModified());
        QSignalSpy announced(&session.Projects(), &TProjectWorkflow::projectModifiedChanged);
        const QByteArray damaged = ProjectText() +
                                   "\r\n[Allparameters]\r\nAll parameters name=All parameters\r\n\r\n"
                                   "[customizeparameter]\r\nIdentifier=P001\r\nUserSetting=9\r\n"
                                   "UserSettingChanged=-1\r\n\r\n"
                                   "[ProductionLine]\r\nProduction line name=Line B\r\n" +
                                   QByteArray("Com\0\0\x01=1\r\n", 10);
        QVERIFY(!session.Projects().LoadProjectFile(qvtest::WriteFile(s.dir, QStringLiteral("Damaged.qvp"), damaged)));
        QCOMPARE(s.First()->Params.FindByIdentifier(QStringLiteral("P001"))->UserSetting.Value, 0);
        QVERIFY(!session.Project()->IsModified());
        QCOMPARE(announced.size(), 0);
    }

    // A data-server client reading from the device while the inverter is
    // on-line gets what the drive holds, not what the program last saw.
    void dataServerReadsTheDriveOnLine() {
        TScene s;
        QVERIFY(s.StartDrive());
        TQvSession& session = *s.session;
        TInverter* inv = s.Open();
        QVERIFY(inv);
        QVERIFY(s.GoOnLine(inv));
        TInvParam* a061 = inv->Params.FindByIdentifier(QStringLiteral("A061"));
        QCOMPARE(a061->GetAS().Value, qvtest::DriveA061);

        // What the program holds goes stale: the drive's register is
        // elsewhere by now.
        const qint32 stale = qvtest::DriveA061 + 7;
        a061->SetColumnValue(ehiActualValue, stale, nullptr, false, QString(), true);
        QCOMPARE(a061->GetAS().Value, stale);

        // The data server without the bus: the test is its client.
        session.DataServer().SetOPCEnable(false);
        session.DataServer().Start();
        TDA2* server = session.DataServer().Servers()->CreateServer();
        quint32 groupHandle = 0, rate = 0;
        TOPCGroup* group = nullptr;
        QCOMPARE(server->AddGroup(QStringLiteral("Watch"), true, 1000, 1, 0, 0, 0, groupHandle, rate, group), S_OK);
        QList<TOPCItemResult> results;
        QList<HRESULT> errors;
        QCOMPARE(group->AddItems({{QStringLiteral("Pump.A061"), {}, true, 7}}, results, errors), S_OK);
        QList<TOPCItemState> states;
        QCOMPARE(group->SyncRead(OPC_DS_DEVICE, {results.value(0).ServerHandle}, states, errors), S_OK);
        QTRY_COMPARE_WITH_TIMEOUT(a061->GetAS().Value, qvtest::DriveA061, 20000);
        QCOMPARE(group->SyncRead(OPC_DS_CACHE, {results.value(0).ServerHandle}, states, errors), S_OK);
        QCOMPARE(states.value(0).Value.toInt(), qvtest::DriveA061);
        group->Release();
        server->Release();
    }

    // The core ticks run on the session's own timers, with no window at all:
    // a delayed deferred call, the batch script's sleep, the empty project's
    // countdown to "Add Inverter".
    void coreTicksRunWithoutWindow_data() {
        QTest::addColumn<QString>("tick");
        QTest::newRow("deferred-call countdown") << "deferred";
        QTest::newRow("batch script sleep") << "script";
        QTest::newRow("empty project countdown") << "empty";
    }
    void coreTicksRunWithoutWindow() {
        QFETCH(QString, tick);
        TScene s;
        TQvSession& session = *s.session;
        if (tick == QLatin1String("deferred")) {
            bool ran = false;
            s.own.services.QueueProcDelayed(nullptr, 2 * TQvSession::HousekeepingMs,
                                            [&ran](QObject*) { ran = true; });
            QCoreApplication::sendPostedEvents();
            QVERIFY(!ran); // not before the housekeeping has counted it down
            QTRY_VERIFY(ran);
        } else if (tick == QLatin1String("script")) {
            QSignalSpy logging(&session.Config(), &TSessionConfig::serialLoggingChanged);
            QVERIFY(session.ScriptRun().StartScript({QStringLiteral("sleep(600);"), QStringLiteral("seriallogging();")}));
            QCoreApplication::sendPostedEvents();
            QVERIFY(!session.Config().SerialLogging()); // still asleep
            QTRY_VERIFY(session.Config().SerialLogging());
            QCOMPARE(logging.count(), 1);
        } else {
            QSignalSpy wanted(&session.Projects(), &TProjectWorkflow::addInverterWanted);
            session.Projects().NewProject();
            session.Projects().NewProjectWithLine(); // the user's new project: the countdown runs
            QVERIFY(session.Project()->EmptyCountdownMs > 0);
            QTRY_COMPARE(wanted.count(), 1);
        }
    }

    // The housekeeping tick runs only while it has work: with nothing to
    // count down or follow it stops once the event loop falls idle; a
    // delayed call (or a window's need) starts it again, and the call runs
    // at its first round.
    void housekeepingRunsOnlyWithWork() {
        TScene s;
        TQvSession& session = *s.session;
        auto* housekeeping = session.findChild<QTimer*>(QStringLiteral("tmTimer"));
        QVERIFY(housekeeping);
        QTRY_VERIFY(!housekeeping->isActive());
        QVERIFY(!session.HousekeepingWanted());

        bool ran = false;
        s.own.services.QueueProcDelayed(nullptr, 100, [&ran](QObject*) { ran = true; });
        QVERIFY(session.HousekeepingWanted());
        QTRY_VERIFY(housekeeping->isActive());
        QTRY_VERIFY(ran);
        QTRY_VERIFY(!housekeeping->isActive());

        bool needed = true;
        auto owner = std::make_unique<QObject>();
        session.AddHousekeepingNeed(owner.get(), [&needed] { return needed; });
        QVERIFY(housekeeping->isActive());
        QSignalSpy ticks(&session, &TQvSession::housekeepingTicked);
        QVERIFY(ticks.wait(2 * TQvSession::HousekeepingMs));
        QCOMPARE(ticks.last().value(0).toInt(), TQvSession::HousekeepingMs);
        // While the tick runs, whether it still has work is asked at the
        // tick, not on every round of the event loop.
        int asked = 0;
        auto counted = std::make_unique<QObject>();
        session.AddHousekeepingNeed(counted.get(), [&asked] { return ++asked > 0; });
        needed = false; // the counted need alone keeps the tick running
        asked = 0;
        ticks.clear();
        constexpr int rounds = 40;
        for (int i = 0; i < rounds; ++i) {
            QEventLoop loop;
            QTimer::singleShot(1, &loop, &QEventLoop::quit);
            loop.exec(); // waits: the event loop blocks once a round
        }
        QVERIFY2(asked <= ticks.count() + 1, qPrintable(QStringLiteral("asked %1 times in %2 rounds, %3 ticks")
                                                            .arg(asked)
                                                            .arg(rounds)
                                                            .arg(ticks.count())));
        counted.reset();
        QTRY_VERIFY(!housekeeping->isActive());
        // The need goes with its owner.
        needed = true;
        owner.reset();
        QVERIFY(!session.HousekeepingWanted());
    }

    // The command line's batch script runs on a session without any window:
    // the session reads it (a file or the line) and starts it, and its sleep
    // ends on the session's own housekeeping. A file that cannot be read
    // starts nothing and ends the program with exit code 1.
    void commandLineScriptRunsWithoutWindow_data() {
        QTest::addColumn<QString>("file"); // in the test's folder; "missing.qvs" is not written
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("started");
        QTest::newRow("script line") << "" << "sleep(600); seriallogging();" << true;
        QTest::newRow("script file") << "run.qvs" << "" << true;
        QTest::newRow("unreadable file") << "missing.qvs" << "" << false;
    }
    void commandLineScriptRunsWithoutWindow() {
        QFETCH(QString, file);
        QFETCH(QString, line);
        QFETCH(bool, started);
        QTemporaryDir dir;
        TMainServices services(TClock::System());
        QStringList status;
        QObject listener;
        connect(&services, &TMainServices::statusLine, &listener, [&status](const QString& text) { status << text; });
        TTroubleReport trouble;
        TQvSession session(services, TClock::System(), trouble);
        TCommandLine commandLine;
        commandLine.ScriptLine = line;
        if (file == QLatin1String("missing.qvs"))
            commandLine.ScriptFile = dir.filePath(file);
        else if (!file.isEmpty())
            commandLine.ScriptFile = qvtest::WriteFile(dir, file, "sleep(600);\r\nseriallogging();\r\n");
        session.SetCommandLine(commandLine);
        session.StartHeadless();
        QSignalSpy exits(&session.ScriptRun(), &TScriptRun::scriptExitRequested);

        QCOMPARE(session.ScriptRun().RunCommandLineScript(), started);
        if (!started) {
            QVERIFY(!session.ScriptRun().Script());
            QVERIFY(status.value(0).startsWith(QStringLiteral("Script error: cannot read ") + commandLine.ScriptFile));
            QTRY_COMPARE(exits.count(), 1);
            QCOMPARE(exits.first().value(0).toInt(), 1);
            QVERIFY(session.ScriptRun().ScriptExiting());
            return;
        }
        QVERIFY(status.join(QLatin1Char('\n'))
                    .contains(file.isEmpty() ? line.left(30) + QStringLiteral("...") : commandLine.ScriptFile));
        QCoreApplication::sendPostedEvents();
        QVERIFY(!session.Config().SerialLogging()); // still asleep
        QTRY_VERIFY(session.Config().SerialLogging());
        QVERIFY(exits.isEmpty());
    }

    // The program without its main window: a session brought up by its
    // owner (StartUp) runs the command line's script on its own ticks. The
    // deferred call that starts it (as the start-up action queues it) is
    // counted down by the housekeeping tick, the script's sleep ends on it,
    // and the script's end sets the exit code and asks the program to end.
    void startedSessionRunsItsScriptWithoutWindow_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("code");
        QTest::newRow("exit") << "sleep(600); exit();" << 0;
        QTest::newRow("failing step") << "sleep(600); addinvwnd_show();" << 1;
    }
    void startedSessionRunsItsScriptWithoutWindow() {
        QFETCH(QString, line);
        QFETCH(int, code);
        TMainServices services(TClock::System());
        TTroubleReport trouble;
        TQvSession session(services, TClock::System(), trouble);
        TCommandLine commandLine;
        commandLine.ScriptLine = line;
        commandLine.ExitCode = ExitCodeCheckMatch; // until the script's end replaces it
        session.SetCommandLine(commandLine);
        session.StartUp(WindowlessOptions());
        QVERIFY(session.SessionLog());
        QVERIFY(session.Started());
        QSignalSpy exits(&session.ScriptRun(), &TScriptRun::scriptExitRequested);
        bool started = false;
        services.QueueProcDelayed(nullptr, TQvSession::HousekeepingMs,
                                  [&session, &started](QObject*) { started = session.ScriptRun().RunCommandLineScript(); });
        QTRY_VERIFY(started);
        QVERIFY(session.ScriptRun().Script());
        QCOMPARE(session.ScriptRun().ExitCode(), ExitCodeCheckMatch); // still asleep
        QTRY_COMPARE(exits.count(), 1);
        QCOMPARE(exits.first().value(0).toInt(), code);
        QCOMPARE(session.ScriptRun().ExitCode(), code);
        QVERIFY(session.ScriptRun().ScriptExiting());
    }

    // A session without a window (a batch script's) keeps its log file:
    // what it logs, what the services and the drivers are told to log, and
    // its closing, each line once.
    void sessionWithoutWindowWritesItsLogFile() {
        TMainServices services(TClock::System());
        TTroubleReport trouble;
        QString fileName;
        // The option is stored: off again for the tests after this one.
        const auto logOff = qScopeGuard([] { TSettings().SetOption(TOptionKey::LogEvents, false); });
        {
            TQvSession session(services, TClock::System(), trouble);
            session.StartUp(WindowlessOptions());
            QVERIFY(session.SessionLog());
            fileName = session.SessionLog()->FileName();
            // "Create log file" switched on while the session runs.
            session.Settings()->SetOption(TOptionKey::LogEvents, false);
            QFile::remove(fileName);
            session.Settings()->SetOption(TOptionKey::LogEvents, true);
            services.ShowStatusMsg(QStringLiteral("Motor hot"), 1, 0);
            services.ShowStatusMsg(QStringLiteral("Status only"), 0, 0);
            emit session.Comm()->DriverEnv().SessionLogLine(QStringLiteral("COM7 closed"));
            session.Close();
            services.Closing = false;
        }
        QFile file(fileName);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(fileName));
        QStringList messages;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The date, the time with milliseconds and a blank go before
            // each message.
            const QString text = QString::fromUtf8(line).trimmed();
            static const QRegularExpression stamp(QStringLiteral(R"(^.*?\d\d:\d\d:\d\d\.\d{3} )"));
            if (!text.isEmpty())
                messages << QString(text).remove(stamp);
        }
        // The last line is the shut-down line, with the time of its own.
        QVERIFY(!messages.isEmpty() && messages.takeLast().startsWith(QStringLiteral("Server shut down at ")));
        QCOMPARE(messages, (QStringList{"Log file saved as " + fileName, "Motor hot", "COM7 closed",
                                        "Quorvel is closing...", "FormClose 10", "FormClose 90"}));
    }

    // What the services ask of the program is the session's to do: the end
    // of the batch script ends the session's script (and with it, as a
    // command-line script, the program with 1); the trace's line limit is
    // handed to the window that follows the session, and without one only
    // logged.
    void servicesRequestsReachTheSession() {
        TMainServices services(TClock::System());
        QObject listener;
        connect(&services, &TMainServices::statusLine, &listener, [](const QString&) {});
        TTroubleReport trouble;
        TQvSession session(services, TClock::System(), trouble);
        session.StartHeadless();
        QSignalSpy exits(&session.ScriptRun(), &TScriptRun::scriptExitRequested);

        services.AbortBatchScript(); // no script yet: nothing to end
        QVERIFY(session.ScriptRun().StartScript({QStringLiteral("sleep(600);"), QStringLiteral("seriallogging();")}));
        QCoreApplication::sendPostedEvents();
        QVERIFY(session.ScriptRun().Script()->Running()); // asleep
        services.AbortBatchScript();
        QVERIFY(!session.ScriptRun().Script()->Running());
        QTRY_COMPARE(exits.count(), 1);
        QCOMPARE(exits.first().value(0).toInt(), 1);
        QVERIFY(!session.Config().SerialLogging());

        QTest::ignoreMessage(QtWarningMsg, "Trace line limit reached; the main window would close now");
        emit services.closeMainWindowRequested();
        QSignalSpy closes(&session, &TQvSession::closeRequested);
        emit services.closeMainWindowRequested();
        QCOMPARE(closes.count(), 1);
    }

    // Closing without a window: the session runs the closing steps in the
    // program's order, hands over to the windows where their share comes,
    // and runs them once.
    void closingStepsRunWithoutWindow() {
        TTestClock clock{1000};
        TMainServices services(clock);
        TTroubleReport trouble;
        TQvSession session(services, clock, trouble);
        session.StartHeadless();
        session.Projects().NewProject();
        QStringList steps;
        QObject::connect(&session, &TQvSession::stepRun, &session, [&steps](const QString& step) {
            if (step.startsWith(QLatin1String("Close:")))
                steps << step;
        });
        QObject::connect(&session, &TQvSession::closingStep, &session, [&steps](TQvSession::EClosingStep step) {
            steps << QStringLiteral("window share %1").arg(int(step));
        });

        session.Close();
        const QStringList expected{
            QStringLiteral("Close:status"),          QStringLiteral("Close:closing"),
            QStringLiteral("Close:stop port scan"),  QStringLiteral("Close:stop housekeeping"),
            QStringLiteral("window share 0"),        QStringLiteral("Close:log 10"),
            QStringLiteral("window share 1"),        QStringLiteral("Close:save settings"),
            QStringLiteral("window share 2"),        QStringLiteral("window share 3"),
            QStringLiteral("Close:free project"),    QStringLiteral("Close:free communication"),
            QStringLiteral("Close:log 90"),
        };
        QCOMPARE(steps, expected);
        QVERIFY(services.Closing);
        QVERIFY(session.Closed());
        QVERIFY(!session.Project());
        QVERIFY(!session.findChild<QTimer*>(QStringLiteral("tmTimer"))->isActive());

        steps.clear();
        session.Close();
        QVERIFY(steps.isEmpty());
    }

    // A batch script adds a drive by detection and initialises it with no
    // window at all: the session lists the definition files, detects on the
    // ports it scanned, and, with nobody to take the initialisation, the
    // script initialises the drive itself. A follower of the session's
    // detection stands for the user who adds the drive found.
    void scriptDetectsAndInitialisesWithoutWindow() {
        constexpr int Com = 30;
        QTemporaryDir dir;
        qvtest::WriteStampedIdf(dir, QStringLiteral("Veltrona KT85D.idf"),
                                qvtest::OperationDefinitionLines(QStringLiteral("KT85D")) +
                                    qvtest::InitialisableDefinitionLines());
        const QString dump = qvtest::WriteFile(dir, QStringLiteral("drive.txt"),
                                               qvtest::OperationDumpBytes() + qvtest::InitialisableDumpBytes());
        // The drive tool on a pty that only this session's store maps.
        QProcess drive;
        const QString pty = StartUnmappedDrive(drive, dump);
        QVERIFY(!pty.isEmpty());
        const auto stopDrive = qScopeGuard([&drive] {
            drive.kill();
            drive.waitForFinished(5000);
        });

        qvtest::TOwnServices own; // the closing the session begins goes with them
        QStringList status, boxes;
        QObject listener;
        connect(&own.services, &TMainServices::statusLine, &listener, [&status](const QString& text) { status << text; });
        qvtest::TScriptedPrompt prompt(own.services);
        prompt.Always(qvtest::EAsk::MessageBox, [&boxes](const qvtest::TAsked& q) {
            boxes << q.Text;
            return IDOK;
        });
        TTroubleReport trouble;
        TQvSession session(own.services, TClock::System(), trouble);
        QVERIFY(StartWithOwnPort(session, dir, Com, pty));
        const auto close = qScopeGuard([&session] { session.BeginClosing(); });

        TInverterDetection& detection = session.ScriptRun().Detection();
        detection.DefinitionFolders = {dir.path()};
        detection.DetectOnUsb = false; // no driver service here: the serial ports only
        QStringList found;
        QObject::connect(&detection, &TInverterDetection::RunEnded, &session, [&](bool finished) {
            for (int row = 0; finished && row < int(detection.Rows().size()); ++row)
                if (const RInvListRowData& r = detection.Rows()[size_t(row)]; r.Detected()) {
                    found << r.ConnectionText + QLatin1Char(' ') + r.DetectedLabel;
                    detection.AddSelectedInverter(row, -1);
                }
        });
        QVERIFY(session.ScriptRun().StartScript({QStringLiteral("newprj();"), QStringLiteral("addinvwnd_show();"),
                                     QStringLiteral("addinvwnd_detect();"), QStringLiteral("invinit(3);"),
                                     QStringLiteral("msgdbglog(\"initialised\");")}));
        QTRY_VERIFY_WITH_TIMEOUT(!session.ScriptRun().Script()->Running(), 90000);

        const QString said = status.join(QLatin1Char('\n'));
        QVERIFY2(status.contains(GetMLText(mlScriptEnd)) && !said.contains(QStringLiteral("Script error")),
                 qPrintable(said + QLatin1Char('\n') + boxes.join(QLatin1Char('\n'))));
        QCOMPARE(found, QStringList{QStringLiteral("Serial Com %1 (Local Computer) KT52-015").arg(Com)});
        const QList<TInverter*> added = session.Inverters()->UserInverters();
        QCOMPARE(added.size(), 1);
        TInverter* inv = added.first();
        QCOMPARE(inv->ComPortParam->GetAS().Value, Com);
        QCOMPARE(inv->Roles.Label->GetPrimaryAS().Value, qvtest::DriveLabelValue);
        QCOMPARE(session.Projects().ActiveInverter(), inv);
        QVERIFY2(said.contains(QStringLiteral("Script initialises inverter %1 (mode 3)").arg(inv->GetDisplayName())),
                 qPrintable(said));
        // The drive holds the mode and its trigger.
        for (const auto& [ident, value] : {std::pair{"b084", 3}, {"b180", 1}}) {
            TInvParam* p = inv->Params.FindByIdentifier(QLatin1String(ident));
            QVERIFY(p);
            p->EELastRead.Valid = false;
            p->QueueRead(nullptr, 0);
            QTRY_VERIFY_WITH_TIMEOUT(p->EELastRead.Valid, 30000);
            QCOMPARE(p->EELastRead.Value, value);
        }
    }

    // A detection whose probe is never answered runs out on the session's
    // clock and is put back to idle by the session's housekeeping, with no
    // window: the wait's time-out, then the end watch's two rounds.
    void detectionThatTimesOutEndsOnTheSessionsTicks() {
        constexpr int Com = 31;
        QTemporaryDir dir;
        qvtest::WriteStampedIdf(dir, QStringLiteral("Veltrona KT85D.idf"),
                                qvtest::OperationDefinitionLines(QStringLiteral("KT85D")));
        const QString dump = qvtest::WriteFile(dir, QStringLiteral("drive.txt"), qvtest::OperationDumpBytes());
        QProcess drive;
        const QString pty = StartUnmappedDrive(drive, dump, {QStringLiteral("--fault"), QStringLiteral("silent")});
        QVERIFY(!pty.isEmpty());
        const auto stopDrive = qScopeGuard([&drive] {
            drive.kill();
            drive.waitForFinished(5000);
        });
        qvtest::TOwnServices own; // the closing the session begins goes with them
        QStringList status;
        QObject listener;
        connect(&own.services, &TMainServices::statusLine, &listener, [&status](const QString& text) { status << text; });
        qvtest::TScriptedPrompt prompt(own.services);
        prompt.Always(qvtest::EAsk::MessageBox, IDOK);
        TTestClock clock{1000000};
        TTroubleReport trouble;
        TQvSession session(own.services, clock, trouble);
        QVERIFY(StartWithOwnPort(session, dir, Com, pty));
        const auto close = qScopeGuard([&session] { session.BeginClosing(); });
        TInverterDetection& detection = session.ScriptRun().Detection();
        detection.DefinitionFolders = {dir.path()};
        session.ScriptRun().ListInverterDefinitions();
        QSignalSpy ended(&detection, &TInverterDetection::RunEnded);
        QVERIFY(detection.StartDetection(false, false, true));
        TSMngr* procedures = session.Operation().Procedures();
        QVERIFY(QTest::qWaitFor([procedures] { return procedures->FindAtStep(SWaitProbe); }, 20000));
        session.RunTicks(false); // the test ticks from here on
        QVERIFY(detection.EndWatchActive());
        QVERIFY(detection.TemporaryInverters().size() > 0);

        // The clock has not moved: a round changes nothing.
        session.HousekeepingTick(TQvSession::HousekeepingMs);
        QVERIFY(detection.Running());

        clock.Advance(TSHolder::DefaultWaitMs);
        session.HousekeepingTick(TQvSession::HousekeepingMs);
        QVERIFY2(status.join('\n').contains(QStringLiteral("timed out")), qPrintable(status.join('\n')));
        QVERIFY(!detection.Running());
        QVERIFY(detection.ProgressShown); // a normal end would still come
        QVERIFY(detection.EndWatchActive());

        session.HousekeepingTick(TQvSession::HousekeepingMs);
        QVERIFY(!detection.ProgressShown);
        QVERIFY(!detection.EndWatchActive());
        QVERIFY(detection.TemporaryInverters().isEmpty());
        QVERIFY(!ended.isEmpty());
        QCOMPARE(ended.last().at(0).toBool(), false);
    }

    // The empty project's countdown asks for "Add Inverter" once, and not at
    // all when an inverter came meanwhile or closing has begun.
    void emptyProjectCountdown_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("wanted");
        QTest::newRow("nothing happens") << "" << 1;
        QTest::newRow("an inverter is added") << "inverter" << 0;
        QTest::newRow("closing has begun") << "closing" << 0;
    }
    void emptyProjectCountdown() {
        QFETCH(QString, meanwhile);
        QFETCH(int, wanted);
        TScene s;
        TQvSession& session = *s.session;
        session.RunTicks(false); // the test ticks
        QSignalSpy asked(&session.Projects(), &TProjectWorkflow::addInverterWanted);
        session.Projects().NewProject();
        session.Projects().NewProjectWithLine();
        if (meanwhile == QLatin1String("inverter"))
            QVERIFY(session.Projects().AddInverterFromIdf(s.idf));
        else if (meanwhile == QLatin1String("closing"))
            session.BeginClosing();
        for (int i = 0; i < 4; ++i) {
            session.HousekeepingTick(TQvSession::HousekeepingMs);
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(asked.count(), wanted);
    }

    // The parameter monitor is the session's, one for the session and on
    // its clock: samplings closer than the least gap on that clock give one
    // log line, and each line counts the time on it; an inverter added
    // later takes part.
    void parameterMonitorIsTheSessions() {
        TTestClock clock(1000);
        TScene s(clock);
        TQvSession& session = *s.session;
        session.RunTicks(false); // the test ticks
        TParamMonitor& monitor = session.DriveTools().ParamMonitor();
        QCOMPARE(&session.DriveTools().ParamMonitor(), &monitor);
        const QString log = s.dir.filePath(QStringLiteral("monitor.csv"));
        monitor.SetLogFileName(log);
        QVERIFY(monitor.SetLogActive(true));
        monitor.Show();
        monitor.SampleAndLog();
        monitor.SampleAndLog(); // no time has passed on the session's clock
        clock.Advance(50); // the least gap between samplings
        monitor.SampleAndLog();
        monitor.Close();
        const QStringList lines =
            QString::fromUtf8(qvtest::ReadBytes(log)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3); // the header and two samplings
        QVERIFY2(lines[1].endsWith(QStringLiteral(";0")), qPrintable(lines[1]));
        QVERIFY2(lines[2].endsWith(QStringLiteral(";50")), qPrintable(lines[2]));

        session.Projects().NewProject();
        TInverter* added = session.Projects().AddInverterFromIdf(s.idf);
        QVERIFY(added);
        QCoreApplication::sendPostedEvents(); // what adding it changed
        QSignalSpy values(&monitor, &TParamMonitor::RowValuesChanged);
        added->Params.Params.first()->BumpChangeCount();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(values.count(), 1);
    }

    // The older drives' auto-tuning procedure is the session's: made anew
    // for an inverter (the one made before goes, with whatever it was
    // doing), and gone with its inverter. (Its waits on the session's ticks:
    // tst_WizAT_KT41Steps, and the wizard against a drive in
    // tst_ServiceWindows.)
    void olderAutotuningIsTheSessions() {
        TScene s;
        TQvSession& session = *s.session;
        session.RunTicks(false); // the test ticks
        QCOMPARE(session.DriveTools().NewOlderAutotuning(nullptr), nullptr);
        QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        TInverter* pump = s.First();
        QVERIFY(pump);
        const QPointer<TWizAT_KT41Steps> first = session.DriveTools().NewOlderAutotuning(pump);
        QVERIFY(first);
        first->Start({});
        QVERIFY(first->Busy());
        const QPointer<TWizAT_KT41Steps> steps = session.DriveTools().NewOlderAutotuning(pump);
        QVERIFY(!first);
        QVERIFY(steps);
        QVERIFY(!steps->Busy());
        session.HousekeepingTick(TQvSession::HousekeepingMs);
        QVERIFY(steps);

        session.ReleaseProject();
        QVERIFY(!steps);
    }

    // The port scan lists the ports of the session's own store: a port
    // mapped there is scanned and found openable, while the user's default
    // configuration knows nothing of it.
    void portScanUsesTheSessionsPortMap() {
        qvtest::TOwnServices own; // the closing the session begins goes with them
        TTroubleReport trouble;
        QTemporaryDir dir;
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const auto closeMaster = qScopeGuard([master] { ::close(master); });
        const QString pty = QString::fromLocal8Bit(::ptsname(master));
        constexpr int Com = 23;
        TSettings defaults;
        TSerialPortMap(defaults).Remove(Com);

        TQvSession session(own.services, TClock::System(), trouble);
        QVERIFY(StartWithOwnPort(session, dir, Com, pty));
        TScanables* scanner = session.Ports().Scanables();
        QVERIFY(scanner);
        const qint32 request = scanner->RequestScan();
        QTRY_VERIFY_WITH_TIMEOUT(scanner->IsScanDone(request), 60000);
        const auto found = std::find_if(scanner->Ports().cbegin(), scanner->Ports().cend(),
                                        [](const TScannedPort& port) { return port.ComNumber == Com; });
        QVERIFY(found != scanner->Ports().cend());
        QCOMPARE(found->Device, pty);
        QCOMPARE(int(found->State), int(TPortScanState::Openable));
        QCOMPARE(TSerialPortMap(defaults).DevicePath(Com), QString());
        session.BeginClosing();
    }

    // The session's developer mode, logging switch and closing reach the
    // parts below that ask for them: the inverters' context, the detection,
    // the drivers, the driver-service link, the operation tools; the trace's
    // line limit stops the scheduler's ticks.
    void sessionStateReachesItsParts() {
        TTroubleReport trouble;
        TMainServices services;
        TQvSession session(services, TClock::System(), trouble);
        session.Start(ServiceLinkStart());
        TDriverServiceLink* link = session.Comm()->ServiceLink();
        QVERIFY(link);
        TInverterContext& context = session.InverterContext();
        const TCommDriverOwner& drivers = session.Comm()->DriverEnv().Owner();
        QCOMPARE(link->Owner().LoggingAllowed(), services.LoggingAllowed);
        for (bool developer : {true, false}) {
            services.DeveloperMode = developer;
            QCOMPARE(context.DeveloperMode(), developer);
            QCOMPARE(session.ScriptRun().Detection().DeveloperMode(), developer);
            QCOMPARE(drivers.DeveloperMode(), developer);
        }
        for (bool logging : {true, false}) {
            session.Config().SetSerialLogging(logging);
            QCOMPARE(drivers.SerialLogging(), logging);
        }
        for (bool allowed : {false, true}) {
            session.Services().LoggingAllowed = allowed;
            QCOMPARE(link->Owner().LoggingAllowed(), allowed);
        }

        TCommManager* manager = session.Comm()->Manager();
        QVERIFY(!manager->TraceLimitClosing);
        QObject sink;
        connect(&services, &TMainServices::traceLine, &sink, [](const QString&) {});
        services.DeveloperMode = true;
        while (!services.TraceLimitClosing)
            services.DebugTrace(QStringLiteral("line"));
        QVERIFY(manager->TraceLimitClosing);

        QVERIFY(!context.Closing());
        QVERIFY(!session.Operation().Closing());
        session.BeginClosing();
        QVERIFY(context.Closing());
        QVERIFY(session.Operation().Closing());
    }

    // Create and Start bring the parts up in the program's order; closing
    // stops the ticks and the queue, then the project and the communication
    // go in their order.
    // The command line handed to the session reaches the parts that act on
    // it: the services show no boxes and the settings store writes nothing
    // in the service instance; the driver-service link registers in role 1
    // for the service instance and for an overridden station name. The
    // -PRIVMODE dump is what the session's inverters and the link are told,
    // until a script names another.
    void commandLineReachesTheSessionsParts_data() {
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("privMode");
        QTest::addColumn<int>("role");
        QTest::newRow("plain start") << false << QString() << QString() << 3;
        QTest::newRow("station name overridden") << false << QStringLiteral("Bench 2") << QString() << 1;
        QTest::newRow("service instance") << true << QString() << QString() << 1;
        QTest::newRow("simulated drive") << false << QString() << QStringLiteral("DUMP_A.TXT") << 3;
    }
    void commandLineReachesTheSessionsParts() {
        QFETCH(bool, service);
        QFETCH(QString, station);
        QFETCH(QString, privMode);
        QFETCH(int, role);
        TTroubleReport trouble;
        TMainServices services;
        TQvSession session(services, TClock::System(), trouble);
        TCommandLine commandLine;
        commandLine.ServiceInstance = service;
        commandLine.StationNameOverride = station;
        commandLine.PrivMode = privMode;
        session.SetCommandLine(commandLine);
        session.Start(ServiceLinkStart());
        QCOMPARE(session.CommandLine().ServiceInstance, service);
        QCOMPARE(services.ServiceInstance, service);
        QCOMPARE(session.InverterContext().ServiceInstance(), service);
        QVERIFY(session.Settings());
        QCOMPARE(session.Settings()->SessionOnly(), service);
        TDriverServiceLink* link = session.Comm()->ServiceLink();
        QVERIFY(link);
        QCOMPARE(int(link->Role), role);
        QCOMPARE(link->IsServiceInstance, service);
        QCOMPARE(link->PrivModeText, privMode.toLatin1());
        QCOMPARE(session.InverterContext().PrivModeDump(), privMode);
        // A script's "privmodeset" names another dump.
        session.Config().SetPrivMode(QStringLiteral("press.txt"));
        QCOMPARE(link->PrivModeText, QByteArray("PRESS.TXT"));
        QCOMPARE(session.InverterContext().PrivModeDump(), QStringLiteral("PRESS.TXT"));
    }

    // -DEBUGLOG and -ALLOWEXTW reach the data server the session makes: a
    // client's calls and the callbacks to clients are traced to the
    // session's trace file with the first only; any client may use the
    // wizard items with the second only. The trace ends with the server.
    void dataServerFollowsTheCommandLine_data() {
        QTest::addColumn<bool>("debugLog");
        QTest::addColumn<bool>("allowExternal");
        QTest::newRow("neither") << false << false;
        QTest::newRow("debug log") << true << false;
        QTest::newRow("external wizards") << false << true;
    }
    void dataServerFollowsTheCommandLine() {
        QFETCH(bool, debugLog);
        QFETCH(bool, allowExternal);
        TTroubleReport trouble;
        TMainServices services;
        QStringList status;
        QObject listener;
        connect(&services, &TMainServices::statusLine, &listener, [&status](const QString& text) { status << text; });
        TQvSession session(services, TClock::System(), trouble);
        TCommandLine commandLine;
        commandLine.DebugLog = debugLog;
        commandLine.AllowExternalWizards = allowExternal;
        session.SetCommandLine(commandLine);
        session.Create();
        QCOMPARE(status.contains(QStringLiteral("Debug.Log included")), debugLog);
        TOPCServerCollection* servers = session.DataServer().Servers();
        QVERIFY(servers && session.DataServer().TraceLog());
        QCOMPARE(servers->Trace(), session.DataServer().TraceLog());
        QCOMPARE(servers->TraceCallbacks, debugLog);
        const QString traceFile = session.DataServer().TraceLog()->FileName;
        QVERIFY(traceFile.endsWith(QLatin1String("/Quorvel/QuorvelDebug.Log")));
        QFile::remove(traceFile);

        TDA2* server = servers->CreateServer();
        QCOMPARE(server->SetLocaleID(LOCALE_SYSTEM_DEFAULT), S_OK);
        QFile file(traceFile);
        QCOMPARE(file.open(QIODevice::ReadOnly), debugLog);
        if (debugLog)
            QVERIFY(QString::fromUtf8(file.readAll()).contains(QLatin1String("IOPCCommon::SetLocaleID=S_OK")));
        const bool wizardItem =
            servers->Resolve(QStringLiteral("Sys.WizardInterface.WizardPing"), server, false) != nullptr;
        QCOMPARE(wizardItem, allowExternal);
        server->Release();

        session.DataServer().Stop();
        QVERIFY(!session.DataServer().TraceLog());
        QVERIFY(!servers->Trace());
    }

    void startAndCloseInOrder() {
        TTroubleReport trouble;
        QTemporaryDir dir;
        const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("road.idf"), Definition());
        QStringList steps;
        {
            qvtest::TOwnServices own; // the closing the session begins goes with them
            TQvSession session(own.services, TClock::System(), trouble);
            connect(&session, &TQvSession::stepRun, &session, [&steps](const QString& step) { steps << step; });
            TSessionOptions options;
            options.ServiceLink = false;
            options.ScanPorts = false;
            options.DetectUsb = false;
            session.Create();
            QVERIFY(session.SessionLog());
            QVERIFY(session.Settings());
            QVERIFY(session.Comm());
            QVERIFY(session.DataServer().Servers());
            QVERIFY(!session.Inverters());
            QVERIFY(QFileInfo(session.Config().ParamFilterDir()).isDir());
            session.Start(options);
            QVERIFY(session.Started());
            QVERIFY(session.Inverters());
            QVERIFY(session.Operation().Procedures());
            // The operation tools find the session's managers through its context.
            QVERIFY(session.Operation().States());
            QVERIFY(session.DistantControl().Client());
            QVERIFY(!session.Ports().Scanables());
            QVERIFY(!session.Ports().UsbDetection());
            auto* housekeeping = session.findChild<QTimer*>(QStringLiteral("tmTimer"));
            QVERIFY(housekeeping && housekeeping->isActive());

            session.Projects().NewProjectWithLine();
            QVERIFY(session.Projects().AddInverterFromIdf(idf));
            bool ran = false;
            session.BeginClosing();
            own.services.QueueProc(nullptr, [&ran](QObject*) { ran = true; });
            QCoreApplication::sendPostedEvents();
            QVERIFY(!ran);
            QVERIFY(!housekeeping->isActive());
            QSignalSpy closing(&session.Projects(), &TProjectWorkflow::projectClosing);
            session.ReleaseProject();
            QCOMPARE(closing.count(), 1);
            QVERIFY(!session.Project());
            QVERIFY(session.Inverters()->UserInverters().isEmpty());
            session.FreeCommunication();
            QVERIFY(!session.Comm()->Drivers());
        }
        const QStringList expected{
            QStringLiteral("Create:session log"), QStringLiteral("Create:parameter filter folder"),
            QStringLiteral("Create:drivers and settings store"), QStringLiteral("Create:data server"),
            QStringLiteral("Start:scheduler"), QStringLiteral("Start:settings"),
            QStringLiteral("Start:inverters"), QStringLiteral("Start:distant control"),
            QStringLiteral("Start:operation"),
            QStringLiteral("Close:closing"), QStringLiteral("Close:stop port scan"),
            QStringLiteral("Close:stop housekeeping"), QStringLiteral("Close:free project"),
            QStringLiteral("Close:free communication"),
        };
        QCOMPARE(steps, expected);
    }

    // What windows change in the session is announced once per change, and
    // not when it stays as it was.
    void changesAreAnnounced_data() {
        QTest::addColumn<QString>("state");
        for (const char* state : {"OPCEnable", "SerialLogging", "OffLineCancelled", "ScriptExiting", "DistantAccount"})
            QTest::newRow(state) << QString::fromLatin1(state);
    }
    void changesAreAnnounced() {
        QFETCH(QString, state);
        TMainServices services;
        TTroubleReport trouble;
        TQvSession session(services, TClock::System(), trouble);
        int told = 0;
        auto count = [&told] { ++told; };
        // Each state: a value to change to, and the reading of it.
        std::function<void(int)> set;
        std::function<bool(int)> holds;
        if (state == QLatin1String("OPCEnable")) {
            connect(&session.DataServer(), &TSessionDataServer::opcEnableChanged, &session, count);
            set = [&](int v) { session.DataServer().SetOPCEnable(v == 0); }; // on at first
            holds = [&](int v) { return session.DataServer().OPCEnable() == (v == 0); };
        } else if (state == QLatin1String("SerialLogging")) {
            connect(&session.Config(), &TSessionConfig::serialLoggingChanged, &session, count);
            set = [&](int v) { session.Config().SetSerialLogging(v != 0); };
            holds = [&](int v) { return session.Config().SerialLogging() == (v != 0); };
        } else if (state == QLatin1String("OffLineCancelled")) {
            connect(&session.OnLine(), &TOnLineWorkflow::offLineCancelledChanged, &session, count);
            set = [&](int v) { session.OnLine().SetOffLineCancelled(v != 0); };
            holds = [&](int v) { return session.OnLine().OffLineCancelled() == (v != 0); };
        } else if (state == QLatin1String("ScriptExiting")) {
            connect(&session.ScriptRun(), &TScriptRun::scriptExitingChanged, &session, count);
            set = [&](int v) { session.ScriptRun().SetScriptExiting(v != 0); };
            holds = [&](int v) { return session.ScriptRun().ScriptExiting() == (v != 0); };
        } else {
            connect(&session.DistantControl(), &TSessionDistant::distantAccountChanged, &session, count);
            set = [&](int v) {
                session.DistantControl().SetDistantAccount(v ? QStringLiteral("op") : QString(), QString(),
                                          v ? QStringLiteral("ST_1") : QString());
            };
            holds = [&](int v) {
                return session.DistantControl().DCtrlUserName() == (v ? QStringLiteral("op") : QString()) &&
                       session.DistantControl().StationName() == (v ? QStringLiteral("ST_1") : QString());
            };
        }
        QVERIFY(holds(0));
        set(0);
        QCOMPARE(told, 0); // as it was: nothing to tell
        set(1);
        QVERIFY(holds(1));
        QCOMPARE(told, 1);
        set(1);
        QCOMPARE(told, 1);
        set(0);
        QVERIFY(holds(0));
        QCOMPARE(told, 2);
    }

    // A save while a drive password is pending is refused; message 297
    // says why, unless the user has just cancelled the password dialog.
    void saveRefusedWhileAPasswordIsPending_data() {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("password dialog left with OK") << false;
        QTest::newRow("password dialog cancelled") << true;
    }
    void saveRefusedWhileAPasswordIsPending() {
        QFETCH(bool, cancelled);
        TScene s;
        TQvSession& session = *s.session;
        QVERIFY(session.Projects().LoadProjectFile(s.projectFile));
        TInverter* inv = s.First();
        QVERIFY(inv);
        inv->Batch.PasswordNeeded = true;
        // The password stays pending either way.
        s.prompt.Expect(qvtest::EAsk::InverterPassword, inv->Name(), cancelled ? IDCANCEL : IDOK);
        const QFileInfo before(s.projectFile);
        QVERIFY(!session.Projects().SaveProject());
        QVERIFY(s.prompt.Verify());
        QCOMPARE(s.Said(GetMLText(mlPassSaveDenied)), !cancelled);
        QCOMPARE(QFileInfo(s.projectFile).lastModified(), before.lastModified());
    }
};

QTEST_MAIN(tst_QvSession)
#include "tst_QvSession.moc"
