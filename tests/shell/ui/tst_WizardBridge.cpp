// qv-test: dbus
// The wizard bridge end to end: the program starts the test wizard program,
// which drives the command channel over the session bus (init, addtag,
// settagval, showpreview); the user applies the result in the preview; the
// wizard hears WizardExit = 1 and ends, the main window is unlocked and the
// wizard's server object leaves the bus. Meanwhile another client is refused
// the channel. A wizard that ignores the exit is terminated, then killed,
// once its countdown ran out on the program's clock. With -ALLOWEXTW any
// client may use the channel.

#include "support/QvTest.h"
#include "shell/DataServer.h"
#include "support/ui/MainScene.h"

#include "common/Clock.h"
#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "opcserver/DA2.h"
#include "opcserver/OPCBus.h"
#include "opcserver/OPCGroup.h"
#include "opcserver/OPCItem.h"
#include "opcserver/OPCServerCollection.h"
#include "opcserver/ui/frmWizardPreview.h"
#include "project/ItemId.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "shell/WizardBridge.h"
#include "shell/ui/WizardWindows.h"
#include "shell/ui/frmMain.h"

#include <QDBusConnection>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

namespace {

const QStringList DriveLines{
    "[inverter]", "class=KT52", "region=eu", "",
    "[parameter]", "identifier=IDENT_Label", "name=Model", "defaultvalue=1",
    "displaykind=MenuOnly", "valuestrings=1:\"KT52-004\",2:\"KT52-007\"", "inverterproperty=1", "",
    "[parameter]", "identifier=A004", "name=Maximum frequency", "address=$0024", "size=2",
    "unit=Hz", "rangelow=30", "rangehigh=400", "defaultvalue=50", ""};

// The shown main window on the program's clock made to stand still, with a
// project of one off-line inverter that is the active one.
struct TWizardScene : qvtest::TMainScene {
    TTestClock clock{1000};
    QTemporaryDir dir;
    TInverter* inv = nullptr;
    // The window runs on this clock to its last line: it goes first.
    ~TWizardScene() { form.reset(); }

    bool Start() {
        form.Make(services, clock);
        if (!Show())
            return false;
        RecordStatusLine();
        const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("Drive KT52.idf"), DriveLines);
        form->Session().Projects().SetProjectUnannounced(
            std::make_unique<TQVProject>(*form->Session().Inverters(), form->Session().Services()));
        auto made = std::make_unique<TInverter>(QStringLiteral("Pump"), false, nullptr, form->Session().InverterContext());
        if (!made->LoadIdf(idf))
            return false;
        made->Params.FindByIdentifier(QStringLiteral("A004"))
            ->SetColumnValue(4, 50, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
        inv = form->Session().Inverters()->Add(std::move(made));
        form->Session().Projects().SetActiveInverter(inv);
        return true;
    }
    TWizardBridge& Bridge() const { return *form->Session().DataServer().WizardBridge(); }
    // As a start with -ALLOWEXTW: any client may use the wizard channel.
    void AllowExternalWizards() {
        TCommandLine commandLine = form->Session().CommandLine();
        commandLine.AllowExternalWizards = true;
        form->Session().SetCommandLine(commandLine);
    }
    TfrmWizardPreview& Preview() const { return form->WizardWindows().Preview(); }
    qint32 UserSetting(const char* ident) const {
        return inv->Params.FindByIdentifier(QLatin1String(ident))->UserSetting.Value;
    }
    // Starts the test wizard with the script; its output goes to `out`.
    bool StartWizard(const QString& script, QString& outPath) {
        const QString scriptPath = qvtest::WriteFile(dir, QStringLiteral("wizard.txt"), script.toUtf8());
        outPath = dir.filePath(QStringLiteral("wizard.out"));
        // The wizard inherits the program's environment.
        qputenv("QV_WIZARD_SCRIPT", scriptPath.toLocal8Bit());
        qputenv("QV_WIZARD_OUT", outPath.toLocal8Bit());
        return Bridge().RunExternalWizard(qvtest::ToolPath(QStringLiteral("qv-testwizard")));
    }
    QString Output(const QString& outPath) const { return QString::fromUtf8(qvtest::ReadBytes(outPath)); }
};

int RunClient(const QStringList& args, QString& out) {
    return qvtest::RunTool(QStringLiteral("qv-dataclient"), args, out);
}

} // namespace

class tst_WizardBridge : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void wizardBuildsShowsAndIsApplied() {
        TWizardScene scene;
        QVERIFY(scene.Start());
        QString outPath;
        QVERIFY(scene.StartWizard(QStringLiteral("ping\n"
                                                 "cmd init\n"
                                                 "cmd name=Pump set-up\n"
                                                 "cmd addtag=A4 -> a\n"
                                                 "set WizardTerminalTagID $a\n"
                                                 "set WizardTerminalTagVal 222\n"
                                                 "cmd settagval\n"
                                                 "cmd gettagvalue\n"
                                                 "cmd showpreview\n"
                                                 "waitexit 60\n"),
                                  outPath));
        // The main window is locked while the wizard runs; the event loop goes
        // on and serves the wizard until its result is shown.
        QTRY_VERIFY(!scene.form->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(scene.Preview().isVisible(), 30000);
        QVERIFY(!scene.Preview().isModal());
        QVERIFY(scene.Said(QStringLiteral("Wizard pinged!")));
        QCOMPARE(scene.Preview().Template()->TName, QStringLiteral("Pump set-up"));
        QCOMPARE(scene.UserSetting("A004"), 50); // nothing applied yet

        // Another client is refused the channel while the wizard runs.
        QString out;
        QCOMPARE(RunClient({QStringLiteral("add"), QStringLiteral("G"),
                            QStringLiteral("Sys.WizardInterface.WizardTerminal")},
                           out),
                 2);
        QVERIFY2(out.contains(QLatin1String("OPC_E_UNKNOWNITEMID")), qPrintable(out));
        QVERIFY(scene.Said(QStringLiteral("External wizard can only be started from main application")));

        QTest::mouseClick(scene.Preview().findChild<QPushButton*>(QStringLiteral("btApply")), Qt::LeftButton);
        QCOMPARE(scene.UserSetting("A004"), 222);
        QVERIFY(!scene.Preview().isVisible());
        QVERIFY(scene.Said(QStringLiteral("External wizard applied")));

        // The wizard hears WizardExit = 1 and ends by itself; the window is
        // unlocked.
        QTRY_VERIFY_WITH_TIMEOUT(!scene.Bridge().WizardRunning(), 30000);
        QTRY_VERIFY(scene.form->isEnabled());
        const QString said = scene.Output(outPath);
        QVERIFY2(said.contains(QLatin1String("addtag=A4 => \"\" 1 1 2 3")), qPrintable(said));
        QVERIFY2(said.contains(QLatin1String("gettagvalue => \"\" 222 1 2 3")), qPrintable(said));
        QVERIFY2(said.contains(QLatin1String("WizardExit=1\nexit 0")), qPrintable(said));

        // The next tick releases the interface: its server object has left
        // the bus.
        scene.form->Session().HousekeepingTick(300);
        QVERIFY(scene.form->Session().DataServer().Items()->WizardInterfaces.empty());
        QVERIFY(scene.form->Session().DataServer().Servers()->Servers.isEmpty());
        QVERIFY(!QDBusConnection::sessionBus().objectRegisteredAt(TOPCBus::RootPath() + QStringLiteral("/Server1")));
    }

    // A wizard that ignores the exit is terminated and then killed; a
    // terminate the system refuses is said with its error code, and the kill
    // still ends the wizard. The preview comes before a minimised program.
    void wizardIgnoringTheExitIsEnded_data() {
        QTest::addColumn<int>("refused");
        QTest::newRow("terminate sent") << 0;
        QTest::newRow("terminate refused") << int(EPERM);
    }
    void wizardIgnoringTheExitIsEnded() {
        QFETCH(int, refused);
        TWizardScene scene;
        QVERIFY(scene.Start());
        if (refused)
            scene.Bridge().SendSignal = [refused](qint64, int) { return refused; };
        scene.form->showMinimized();
        QString outPath;
        QVERIFY(scene.StartWizard(QStringLiteral("cmd init\ncmd addtag=A004\ncmd showpreview\nhold\n"), outPath));
        QTRY_VERIFY_WITH_TIMEOUT(scene.Preview().isVisible(), 30000);
        QVERIFY(!scene.form->isMinimized());
        QTRY_VERIFY(scene.Output(outPath).contains(QLatin1String("holding")));
        QTest::mouseClick(scene.Preview().findChild<QPushButton*>(QStringLiteral("btApply")), Qt::LeftButton);
        QCOMPARE(scene.Bridge().CountdownLeft(), qint64(TWizardBridge::TerminationCountdownMs));

        // The countdown runs on the program's clock: nothing before it ran out.
        scene.clock.Advance(TWizardBridge::TerminationCountdownMs - 1);
        scene.form->Session().HousekeepingTick(300);
        QTest::qWait(200);
        QVERIFY(scene.Bridge().WizardRunning());
        QVERIFY(!scene.form->isEnabled());
        // Then it is asked to terminate, which it ignores, and killed when it
        // outlives the grace.
        scene.clock.Advance(1);
        scene.form->Session().HousekeepingTick(300);
        QTest::qWait(200);
        QVERIFY(scene.Bridge().WizardRunning());
        QCOMPARE(scene.boxes.contains(QStringLiteral("Failed to terminated external wizard. Error: ") +
                                      QString::number(refused)),
                 refused != 0);
        scene.clock.Advance(TWizardBridge::KillGraceMs);
        scene.form->Session().HousekeepingTick(300);
        QTRY_VERIFY_WITH_TIMEOUT(!scene.Bridge().WizardRunning(), 10000);
        QTRY_VERIFY(scene.form->isEnabled());
        scene.form->Session().HousekeepingTick(300);
        QVERIFY(scene.form->Session().DataServer().Items()->WizardInterfaces.empty());
    }

    void cancelKeepsTheWizardRunning() {
        TWizardScene scene;
        QVERIFY(scene.Start());
        QString outPath;
        QVERIFY(scene.StartWizard(QStringLiteral("cmd init\ncmd addtag=A004\ncmd showpreview\nhold\n"), outPath));
        QTRY_VERIFY_WITH_TIMEOUT(scene.Preview().isVisible(), 30000);
        QTest::mouseClick(scene.Preview().findChild<QPushButton*>(QStringLiteral("btCancel")), Qt::LeftButton);
        QVERIFY(!scene.Preview().isVisible());
        scene.form->Session().HousekeepingTick(300);
        QTest::qWait(200);
        QVERIFY(scene.Bridge().WizardRunning());
        QCOMPARE(scene.Bridge().CountdownLeft(), qint64(0));
        QCOMPARE(scene.form->Session().DataServer().Items()->WizardInterfaces.size(), std::size_t(1));
        QVERIFY(!scene.form->isEnabled());
        // The user ends the wizard himself.
        scene.Bridge().Process()->kill();
        QTRY_VERIFY_WITH_TIMEOUT(!scene.Bridge().WizardRunning(), 10000);
        QTRY_VERIFY(scene.form->isEnabled());
    }

    // What the windows raise while the wizard is followed is said, and the
    // main window is not left locked.
    void exceptionWhileWaiting() {
        TWizardScene scene;
        QVERIFY(scene.Start());
        QObject receiver;
        QObject::connect(&scene.Bridge(), &TWizardBridge::wizardStarted, &receiver,
                         [] { throw EQvError(QStringLiteral("window gone")); });
        QString outPath;
        QVERIFY(scene.StartWizard(QStringLiteral("hold\n"), outPath));
        QTRY_VERIFY_WITH_TIMEOUT(scene.Said(QStringLiteral("Exception while waiting External wizard window gone")),
                                 30000);
        QVERIFY(scene.form->isEnabled());
        QTRY_COMPARE(scene.boxes.filter(QStringLiteral("Exception while waiting External wizard")).size(), 1);
    }

    void startFailureLeavesTheWindowAlone() {
        TWizardScene scene;
        QVERIFY(scene.Start());
        const QString missing = scene.dir.filePath(QStringLiteral("no-such-wizard"));
        QVERIFY(scene.Bridge().RunExternalWizard(missing));
        QTRY_VERIFY(scene.Said(QStringLiteral("Could not start external wizard: ") + missing));
        QVERIFY(scene.form->isEnabled());
        QVERIFY(!scene.Bridge().WizardRunning());
    }

    // Without a wizard started by the program the channel refuses every
    // client; with -ALLOWEXTW a client from a shell drives it.
    void allowExternalWizardsLetsAnyClientIn() {
        TWizardScene scene;
        QVERIFY(scene.Start());
        QString out;
        QCOMPARE(RunClient({QStringLiteral("add"), QStringLiteral("G"),
                            QStringLiteral("Sys.WizardInterface.WizardTerminal")},
                           out),
                 2);
        scene.AllowExternalWizards();
        const QString script = qvtest::WriteFile(scene.dir, QStringLiteral("shell.txt"),
                                                 "cmd init\ncmd addtag=A4\ncmd addtag=Z999\ncmd Apply\n");
        QCOMPARE(RunClient({QStringLiteral("wizard"), script}, out), 0);
        QVERIFY2(out.contains(QLatin1String("addtag=A4 => \"\" 1 1 2 3")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("addtag=Z999 => \"\" 0 1 2 3")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("Apply => \"\" 0 1 2 3")), qPrintable(out));
        // The unknown command's box came after the call, from the queue.
        QTRY_VERIFY(scene.boxes.contains(QStringLiteral("Unrecognized Wizard OPC Terminla function: Apply")));
    }

    // The inverter of a wizard's result is freed: the wizard's row handles
    // answer nothing at once, and the next tick takes its interface and
    // server object away; its items then refuse writes instead of reaching
    // freed objects.
    void wizardOfAFreedInverterFailsCleanly() {
        TWizardScene scene;
        QVERIFY(scene.Start());
        scene.AllowExternalWizards();
        TOPCServerCollection& servers = *scene.form->Session().DataServer().Servers();
        TDA2* server = servers.CreateServer();
        quint32 serverGroup = 0, rate = 0;
        TOPCGroup* group = nullptr;
        QCOMPARE(server->AddGroup(QStringLiteral("g"), true, 1000, 1, std::nullopt, 0.0f, 0, serverGroup, rate, group),
                 S_OK);
        QList<TOPCItemResult> results;
        QList<HRESULT> errors;
        QCOMPARE(group->AddItems({TOPCItemDef(QStringLiteral("Sys.WizardInterface.WizardTerminal")),
                                  TOPCItemDef(QStringLiteral("Sys.WizardInterface.WizardTerminalResultNum0")),
                                  TOPCItemDef(QStringLiteral("Sys.WizardInterface.WizardTerminalTagID"))},
                                 results, errors),
                 S_OK);
        const quint32 terminal = results[0].ServerHandle, num0 = results[1].ServerHandle,
                      tagId = results[2].ServerHandle;
        auto send = [&](const QString& text) {
            QCOMPARE(group->SyncWrite({terminal}, {text}, errors), S_OK);
        };
        auto result = [&] {
            QList<TOPCItemState> states;
            group->SyncRead(OPC_DS_CACHE, {num0}, states, errors);
            return states.value(0).Value.toInt();
        };
        send(QStringLiteral("init"));
        send(QStringLiteral("addtag=A004"));
        const int handle = result();
        QVERIFY(handle != 0);
        QCOMPARE(group->SyncWrite({tagId}, {handle}, errors), S_OK);
        send(QStringLiteral("gettagvalue"));
        QCOMPARE(result(), 50);

        scene.form->Session().Inverters()->RemoveAndFree(scene.inv);
        scene.inv = nullptr;
        send(QStringLiteral("gettagvalue"));
        QCOMPARE(result(), 0);
        send(QStringLiteral("settagval"));

        scene.form->Session().HousekeepingTick(300);
        QVERIFY(scene.form->Session().DataServer().Items()->WizardInterfaces.empty());
        QVERIFY(!servers.Servers.contains(server));
        QCOMPARE(group->SyncWrite({terminal}, {QStringLiteral("init")}, errors), S_FALSE);
        QVERIFY(errors.first() != S_OK);
        group->Release();
        server->Release();
    }
};

QTEST_MAIN(tst_WizardBridge)
#include "tst_WizardBridge.moc"
