// The main window's project commands: the demo project opened from the
// command line, its two drives identified and read through the main
// window's keys, the demo's serial motor run and stopped, open, new, close and save with their save question, a file
// that fails to open, the caption and the recent-file list.

#include "support/QvTest.h"
#include "common/Settings.h"
#include "support/ui/MainScene.h"

#include "comm/PrivInv.h"
#include "comm/DriverServiceLink.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "common/ui/frmTroubleReport.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"
#include "operation/ui/frInvControlBarPanel.h"
#include "operation/ui/frmFloatingStatusWindow.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "shell/CommServices.h"
#include "shell/SessionConfig.h"
#include "shell/ui/MainOperation.h"
#include "shell/ui/frmMain.h"
#include "views/ParamGridModel.h"
#include "views/VisualGroup.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

const QString DemoFolder = QStringLiteral(QV_SOURCE_DATA_DIR "/demo/");
const QString DemoProject = DemoFolder + QStringLiteral("Demo.qvp");

// A shown main window whose boxes and file dialogs are answered by script;
// definition files come from beside the program (where the build puts the
// demo's), the serial drive from the demo's dump.
struct TScene : qvtest::TMainScene {
    QStringList dialogs; // the identity dialog's texts (cancelled)
    QString saveAs; // the file the save dialog answers (empty: cancelled)
    QString openFile;

    bool Start(const QStringList& commandLine = {}) {
        TSettings().SetOption(TOptionKey::PrivInvDumpFolder, DemoFolder); // read by the session's store
        TCommandLine items;
        items.Items = commandLine;
        items.PrivMode = QStringLiteral("DEMOKT52.TXT");
        Form().Session().SetCommandLine(items);
        Form().Session().Config().SetIdfFolder(QStringLiteral(QV_SOURCE_DATA_DIR "/"));
        if (!Show())
            return false;
        prompt.Always(qvtest::EAsk::MsgDefault, [this](const qvtest::TAsked& q) {
            dialogs << q.Text;
            return 0;
        });
        RecordStatusLine();
        prompt.Always(qvtest::EAsk::OpenFile, [this](const qvtest::TAsked&) { return openFile; });
        prompt.Always(qvtest::EAsk::SaveFile, [this](const qvtest::TAsked&) { return saveAs; });
        return true;
    }
    ~TScene() override {
        form.reset();
    }
    // Presses a key's action once the housekeeping has enabled it.
    bool Press(const char* name) {
        QAction* action = Action(name);
        if (!action || !QTest::qWaitFor([action] { return action->isEnabled(); }, 10000))
            return false;
        action->trigger();
        return true;
    }
    QStringList Names() const {
        QStringList names;
        for (const TInverter* inv : form->Session().Project()->InvertersInTreeOrder())
            names << inv->Name();
        return names;
    }
};

// Reads the trouble report's text each time it opens, and closes it again
// (from the report's own event loop, once it is up).
struct TReportReader : QObject {
    TfrmTroubleReport* Window;
    QStringList Texts;
    explicit TReportReader(TfrmTroubleReport* window) : Window(window) { window->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    Texts << Window->MemoText();
                    Window->reject();
                },
                Qt::QueuedConnection);
        return false;
    }
};

// What the grid shows for a parameter in one of its columns.
QString GridText(const TVisualGroup* view, const TInvParam* param, int headerId) {
    int column = -1;
    if (!view || !view->FindColumn(headerId, column))
        return QStringLiteral("<no column>");
    for (qsizetype row = 0; row < view->RowCount(); ++row)
        if (view->RowEntry(row)->Param == param)
            return view->Model()->data(view->Model()->index(int(row), column), Qt::DisplayRole).toString();
    return QStringLiteral("<no row>");
}

} // namespace

class tst_frmMainProject : public QObject {
    Q_OBJECT

private slots:
    void init() {
        qvtest::ResetMainWindowState();
        QSettings config(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
        config.remove(QStringLiteral("MRU"));
        config.remove(QStringLiteral("Settings/DriverServicePort"));
    }

    // The demo named on the command line opens at start-up.
    void demoProjectFromTheCommandLine() {
        TScene scene;
        QVERIFY(scene.Start({QStringLiteral("-PRIVMODE"), QStringLiteral("DemoKT52.txt"), DemoProject}));
        QTRY_VERIFY(scene.form->Session().Project());
        const TTroubleReport& report = scene.form->Session().TroubleReportModel();
        QVERIFY2(!report.HasErrors, qPrintable(report.Texts().join(QLatin1Char('|'))));
        QCOMPARE(scene.Names(), (QStringList{QStringLiteral("Conveyor"), QStringLiteral("Mixer")}));
        QCOMPARE(scene.form->Session().Project()->Lines.size(), 1);
        QCOMPARE(scene.form->windowTitle(), QStringLiteral("Quorvel - demo/Demo.qvp"));
        QCOMPARE(scene.form->Session().Projects().RecentFiles().First(), DemoProject);
        QVERIFY(scene.Action("acSaveProject")->isEnabled());
    }

    // The demo's road as a newcomer takes it: a drive's parameters shown,
    // F3 identifies the drive as the model the project names and goes
    // on-line, F9 reads all its values, without a box. Conveyor answers
    // from the built-in simulated drive, Mixer from the driver-service
    // simulator with the demo's dump.
    void demoDrivesIdentifyAndRead_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<qint32>("label");
        QTest::addColumn<qint32>("f001");
        QTest::newRow("Conveyor") << 0 << 3 << 500;  // KT52-015; F4 01 in the dump
        QTest::newRow("Mixer") << 1 << 1 << 5000; // MV52-004; 1388 in the dump
    }
    void demoDrivesIdentifyAndRead() {
        QFETCH(int, index);
        QFETCH(qint32, label);
        QFETCH(qint32, f001);
        quint16 port = 0;
        const std::unique_ptr<QProcess> service =
            qvtest::StartServiceSim(DemoFolder + QStringLiteral("DemoMV52.qvdump"), 0, port);
        QVERIFY(service);
        QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"))
            .setValue(QStringLiteral("Settings/DriverServicePort"), port);
        TScene scene;
        QVERIFY(scene.Start({QStringLiteral("-PRIVMODE"), QStringLiteral("DemoKT52.txt"), DemoProject}));
        QTRY_VERIFY(scene.form->Session().Project());
        TInverter* inv = scene.form->Session().Project()->InvertersInTreeOrder().value(index);
        QVERIFY(inv);
        QVERIFY(scene.ClickViewInTree(inv->MasterGroup));
        QCOMPARE(scene.form->Session().Operation().ActiveInverter(), inv);
        // The rows the shown grid repaints.
        QSet<int> repainted;
        connect(inv->MasterGroup->Model(), &QAbstractItemModel::dataChanged,
                [&](const QModelIndex& from, const QModelIndex& to) {
                    for (int row = from.row(); row <= to.row(); ++row)
                        repainted << row;
                });
        // The program reaches the driver service within its first second.
        const TDriverServiceLink* link = scene.form->Session().Comm()->Manager()->ServiceLink();
        QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsRegistered, 10000);

        QVERIFY(scene.Press("acCBSimpleOnLine")); // F3
        const bool online = QTest::qWaitFor(
            [&] { return inv->OnLineModeValue() == eolmOnLine && inv->Recepts.empty(); }, 30000);
        QVERIFY2(online && scene.dialogs.isEmpty() && scene.boxes.isEmpty(),
                 qPrintable((scene.dialogs + scene.boxes + scene.status).join(QLatin1Char('|'))));
        const TInvParam* ident = inv->Roles.Label;
        QVERIFY(ident->ActualSetting[1].Valid);
        QCOMPARE(ident->ActualSetting[1].Value, label);
        const TInvParam* setting = inv->Params.FindByIdentifier(QStringLiteral("F001"));
        QCOMPARE(setting->GetPrimaryAS().Value, f001);
        scene.status.clear();
        repainted.clear();
        QVERIFY(scene.Press("acCBReadActual")); // F9
        const bool read = QTest::qWaitFor(
            [&] { return scene.status.contains(GetMLText(mlReadUSSuccess)) && inv->Recepts.empty(); }, 30000);
        QVERIFY2(read && scene.dialogs.isEmpty() && scene.boxes.isEmpty(),
                 qPrintable((scene.dialogs + scene.boxes + scene.status).join(QLatin1Char('|'))));
        QCOMPARE(setting->UserSetting.Value, f001);
        // The grid shows the values read, without the user touching it.
        const int row = int(inv->MasterGroup->RowOf(inv->MasterGroup->FindEntry(setting)));
        QTRY_VERIFY(repainted.contains(row));
        QCOMPARE(inv->OnLineModeValue(), eolmOnLine);
        QCOMPARE(inv->CommErrors().Info.Count, 0);
        service->kill();
        service->waitForFinished(5000);
    }

    // The demo's serial drive runs its simulated motor: F3 on-line, F5 runs
    // forward and the run is confirmed; the status poll shows the running
    // drive in the bar (FW, the output frequency, no trip) and in the grid's
    // drive status; F7 stops it and the bar and the grid show it stopped.
    void demoMotorRunsAndStops() {
        TScene scene;
        QVERIFY(scene.Start({QStringLiteral("-PRIVMODE"), QStringLiteral("DemoKT52.txt"), DemoProject}));
        QTRY_VERIFY(scene.form->Session().Project());
        TInverter* inv = scene.form->Session().Project()->InvertersInTreeOrder().value(0);
        QVERIFY(inv);
        QVERIFY(scene.ClickViewInTree(inv->MasterGroup));
        TfrInvControlBarPanel* panel = scene.Panel();
        QCOMPARE(panel->Inverter(), inv);
        const TInvParam* status = inv->Roles.InvStatus1;
        QVERIFY(status);
        QCOMPARE(status->Desc().Name, QStringLiteral("Drive status"));
        const auto gridStatus = [&] { return GridText(inv->MasterGroup, status, ehiActualValue); };
        const auto shown = [&] { return (scene.dialogs + scene.boxes + scene.status).join(QLatin1Char('|')); };
        // The run verification's failure texts (the run-source check names a parameter).
        const QString badRun = GetMLText(mlInvRunCmdFailA02).section(QLatin1Char('%'), 0, 0);
        const auto runFailed = [&] {
            for (const QString& text : std::as_const(scene.status))
                if (text.startsWith(badRun) || text == GetMLText(mlInvRunCmdFailError))
                    return true;
            return false;
        };

        QVERIFY(scene.Press("acCBSimpleOnLine")); // F3
        QVERIFY2(QTest::qWaitFor([&] { return inv->OnLineModeValue() == eolmOnLine && inv->Recepts.empty(); },
                                 30000),
                 qPrintable(shown()));
        QTRY_VERIFY(panel->LampLit("plSimpleOnLine"));
        QTRY_COMPARE_WITH_TIMEOUT(panel->RunStateText(), GetMLText(mlD03STOP), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(gridStatus(), QStringLiteral("0-Stop"), 10000);

        scene.status.clear();
        QSet<int> monitorRepainted;
        connect(inv->MonitorLineGroup->Model(), &QAbstractItemModel::dataChanged,
                [&](const QModelIndex& from, const QModelIndex& to) {
                    for (int row = from.row(); row <= to.row(); ++row)
                        monitorRepainted << row;
                });
        QVERIFY(scene.Press("acCBRunFw")); // F5
        QVERIFY2(QTest::qWaitFor([&] { return scene.status.contains(GetMLText(MLInvCmdFwd)); }, 30000),
                 qPrintable(shown()));
        QTRY_COMPARE_WITH_TIMEOUT(panel->RunStateText(), GetMLText(mlD03FW), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(gridStatus(), QStringLiteral("3-Run"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->Bar()->FrequencyValid && panel->Bar()->Frequency == 23.45, 10000);
        QCOMPARE(GridText(inv->MasterGroup, inv->Roles.OutputFreq, ehiActualValue), QStringLiteral("23.45Hz"));
        // The on-line monitor strip below the grid shows it too, repainted as it changes.
        TVisualGroup* monitor = inv->MonitorLineGroup.get();
        QVERIFY(monitor && scene.form->findChild<QWidget*>(QStringLiteral("pnOnLineMonitor"))->isVisible());
        QCOMPARE(GridText(monitor, inv->Roles.OutputFreq, ehiActualValue), QStringLiteral("23.45Hz"));
        QVERIFY(monitorRepainted.contains(int(monitor->RowOf(monitor->FindEntry(inv->Roles.OutputFreq)))));
        QCOMPARE(inv->GetRunState(), TRunState::Running);
        QVERIFY(!panel->LampLit("plTrip"));

        QVERIFY(scene.Press("acCBStop")); // F7
        QTRY_COMPARE_WITH_TIMEOUT(panel->RunStateText(), GetMLText(mlD03STOP), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(gridStatus(), QStringLiteral("0-Stop"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->Bar()->Frequency == 0.0, 10000);
        QVERIFY(scene.status.contains(GetMLText(mlStopingProgress)));
        QVERIFY2(!runFailed(), qPrintable(shown()));
        QVERIFY2(scene.dialogs.isEmpty() && scene.boxes.isEmpty(), qPrintable(shown()));
        QCOMPARE(inv->OnLineModeValue(), eolmOnLine);
        QCOMPARE(inv->CommErrors().Info.Count, 0);
        QVERIFY(!panel->LampLit("plTrip"));
    }

    // A file that does not open leaves the open project as it was, modified
    // and showing what it showed; the status line says why.
    void failedOpenKeepsTheProject_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no project") << QByteArray("[Inverter]\r\nIDF=x.idf\r\n") << "line 1";
        QTest::newRow("missing file") << QByteArray() << GetMLText(MLFileNotFound);
    }
    void failedOpenKeepsTheProject() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        TScene scene;
        QVERIFY(scene.Start());
        QVERIFY(scene.form->OpenProject(DemoProject));
        TQVProject* before = scene.form->Session().Project();
        before->CommentParam->SetASString(QStringLiteral("edited"));
        QTemporaryDir dir;
        const QString bad = bytes.isEmpty() ? dir.filePath(QStringLiteral("gone.qvp"))
                                            : qvtest::WriteFile(dir, QStringLiteral("bad.qvp"), bytes);
        QVERIFY(!scene.form->Session().Projects().LoadProjectFile(bad));
        QCOMPARE(scene.form->Session().Project(), before);
        QCOMPARE(scene.Names().size(), 2);
        QVERIFY(before->IsModified());
        QTRY_COMPARE(scene.form->windowTitle(), QStringLiteral("Quorvel - *demo/Demo.qvp"));
        QVERIFY2(scene.status.join(QLatin1Char('|')).contains(reason), qPrintable(scene.status.join('|')));
    }

    // A project file that cannot be read shows the trouble report with the
    // reason, whether it was named on the command line (as a file manager
    // opens it) or opened over a project whose drive is on-line; that
    // project stays open and its drive on-line. A folder is named as such.
    void unreadableProjectShowsTheReport_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<QString>("reason");
        QTest::newRow("damaged, on the command line") << "damaged" << true << "the line is not text";
        QTest::newRow("folder, on the command line") << "folder" << true << "not a regular file (a folder)";
        QTest::newRow("damaged, over a drive on-line") << "damaged" << false << "the line is not text";
    }
    void unreadableProjectShowsTheReport() {
        QFETCH(QString, kind);
        QFETCH(bool, atStart);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString bad = dir.filePath(QStringLiteral("Plant.qvp"));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Plant.qvp")));
        else
            qvtest::WriteFile(dir, QStringLiteral("Plant.qvp"),
                              QByteArray("[General]\r\nFileversion=313\r\nCom\0\0\x01=1\r\n", 38));
        TScene scene;
        TReportReader reader(scene.Form().TroubleReportWindow());
        if (atStart) {
            QVERIFY(scene.Start({bad}));
            QTRY_COMPARE(reader.Texts.size(), 1);
            QVERIFY2(reader.Texts.first().contains(reason), qPrintable(reader.Texts.first()));
            QVERIFY(!scene.form->Session().Project());
            return;
        }
        QVERIFY(scene.Start({QStringLiteral("-PRIVMODE"), QStringLiteral("DemoKT52.txt"), DemoProject}));
        QTRY_VERIFY(scene.form->Session().Project());
        TQVProject* before = scene.form->Session().Project();
        TInverter* inv = before->InvertersInTreeOrder().value(0);
        QVERIFY(inv);
        QVERIFY(scene.ClickViewInTree(inv->MasterGroup));
        QVERIFY(scene.Press("acCBSimpleOnLine")); // F3
        QVERIFY(QTest::qWaitFor([&] { return inv->OnLineModeValue() == eolmOnLine && inv->Recepts.empty(); }, 30000));
        QVERIFY(!scene.form->OpenProject(bad));
        QTRY_COMPARE(reader.Texts.size(), 1);
        QVERIFY2(reader.Texts.first().contains(reason), qPrintable(reader.Texts.first()));
        QCOMPARE(scene.form->Session().Project(), before);
        QCOMPARE(inv->ReqOnLineMode(), eolmOnLine);
        QCOMPARE(inv->OnLineModeValue(), eolmOnLine);
    }

    // Each command that replaces or closes a modified project asks first:
    // Cancel keeps everything, No goes on without saving, Yes saves first
    // (a save whose dialog is cancelled keeps the project too).
    void saveQuestion_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveDialogAnswers");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("saved");
        for (const char* command : {"acNewProject", "acOpenProject", "acCloseProject"}) {
            QTest::addRow("%s, Cancel", command) << command << IDCANCEL << false << false << false;
            QTest::addRow("%s, No", command) << command << IDNO << false << true << false;
            QTest::addRow("%s, Yes", command) << command << IDYES << true << true << true;
            QTest::addRow("%s, Yes, save cancelled", command) << command << IDYES << false << false << false;
        }
    }
    void saveQuestion() {
        QFETCH(QString, command);
        QFETCH(int, answer);
        QFETCH(bool, saveDialogAnswers);
        QFETCH(bool, replaced);
        QFETCH(bool, saved);
        TScene scene;
        QVERIFY(scene.Start());
        scene.form->Session().Projects().NewProject();
        TQVProject* before = scene.form->Session().Project();
        QVERIFY(before);
        scene.form->Session().Projects().AddProductionLine();
        QVERIFY(before->IsModified());
        QTemporaryDir dir;
        if (saveDialogAnswers)
            scene.saveAs = dir.filePath(QStringLiteral("Plant"));
        scene.openFile = DemoProject;
        scene.answers = {answer};

        QVERIFY(scene.Trigger(command.toLatin1().constData()));

        QCOMPARE(scene.boxes, QStringList{GetMLText(MLProjectSaveCh)});
        QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("Plant.qvp"))), saved);
        if (!replaced) {
            QCOMPARE(scene.form->Session().Project(), before);
            QCOMPARE(before->Lines.size(), 1);
            QVERIFY(before->IsModified());
            return;
        }
        if (command == QLatin1String("acCloseProject")) {
            QVERIFY(!scene.form->Session().Project());
            QCOMPARE(scene.form->windowTitle(), QStringLiteral("Quorvel"));
        } else if (command == QLatin1String("acOpenProject")) {
            QCOMPARE(scene.Names().size(), 2);
        } else {
            // A new project has one line and no changes.
            QCOMPARE(scene.form->Session().Project()->Lines.size(), 1);
            QVERIFY(!scene.form->Session().Project()->IsModified());
            QCOMPARE(scene.form->windowTitle(), QStringLiteral("Quorvel - ") + GetMLText(MLProjectUntitled));
        }
    }

    // A save that cannot write its file (here: its folder is a file) says so
    // on the status line; the close it came from does not happen and the
    // project stays open and modified.
    void unwritableSaveKeepsTheProject() {
        TScene scene;
        QVERIFY(scene.Start());
        scene.form->Session().Projects().NewProject();
        TQVProject* before = scene.form->Session().Project();
        scene.form->Session().Projects().AddProductionLine();
        QVERIFY(before->IsModified());
        QTemporaryDir dir;
        const QString notAFolder = qvtest::WriteFile(dir, QStringLiteral("plain"), "x");
        scene.saveAs = notAFolder + QStringLiteral("/Plant");
        scene.answers = {IDYES};

        QVERIFY(scene.Trigger("acCloseProject"));

        QCOMPARE(scene.boxes, QStringList{GetMLText(MLProjectSaveCh)});
        QCOMPARE(scene.form->Session().Project(), before);
        QVERIFY(before->IsModified());
        QVERIFY2(scene.status.filter(GetMLText(MLFileNotWriteable)).size() == 1, qPrintable(scene.status.join('|')));
        QVERIFY(!QFileInfo::exists(scene.saveAs + QStringLiteral(".qvp")));
    }

    // Save As takes the new file's name; the saved project opens again with
    // what was saved; lines added by the command get unique names.
    void saveAsThenOpen() {
        TScene scene;
        QVERIFY(scene.Start());
        QVERIFY(scene.form->OpenProject(DemoProject));
        scene.form->Session().Settings()->SetOption(TOptionKey::UseProductionLine, true);
        QVERIFY(scene.Trigger("acAddProductionLine"));
        QVERIFY(scene.Trigger("acAddProductionLine"));
        QCOMPARE(scene.form->Session().Project()->Lines.value(2)->Name(), QStringLiteral("Production line2"));
        QVERIFY(scene.form->windowTitle().startsWith(QStringLiteral("Quorvel - *")));
        QTemporaryDir dir;
        scene.saveAs = dir.filePath(QStringLiteral("Copy.qvp"));
        scene.Action("acSaveProjectAS")->trigger();
        QCOMPARE(scene.form->Session().Project()->Name(), QStringLiteral("Copy"));
        QVERIFY(!scene.form->Session().Project()->IsModified());
        QVERIFY(scene.form->windowTitle().endsWith(QStringLiteral("/Copy.qvp")));
        QCOMPARE(scene.form->Session().Projects().RecentFiles().First(), scene.saveAs);
        QCOMPARE(scene.form->Session().Projects().RecentFiles().At(1), DemoProject);

        QVERIFY(scene.form->Session().Projects().LoadProjectFile(scene.saveAs));
        QCOMPARE(scene.form->Session().Project()->Lines.size(), 3);
        QCOMPARE(scene.Names(), (QStringList{QStringLiteral("Conveyor"), QStringLiteral("Mixer")}));
        // The Recent menu follows the list; an entry opens its file.
        auto* recent = scene.form->findChild<QMenu*>(QStringLiteral("mnuRecent"));
        QVERIFY(recent);
        QCOMPARE(recent->actions().size(), 2);
        recent->actions().at(1)->trigger();
        QCOMPARE(scene.form->Session().Project()->Name(), QStringLiteral("Demo"));
        QCOMPARE(scene.form->Session().Projects().RecentFiles().First(), DemoProject);
    }

    // Project files dropped onto the window open in the order of the drop
    // (the extension in any case); other files are not taken.
    void droppedProjectFilesOpenInTurn() {
        TScene scene;
        QVERIFY(scene.Start());
        QTemporaryDir dir;
        const QString second = dir.filePath(QStringLiteral("Second.QVP"));
        QVERIFY(QFile::copy(DemoProject, second));
        const QString note = qvtest::WriteFile(dir, QStringLiteral("note.txt"), QByteArray("x"));
        auto send = [&scene](QEvent::Type type, const QStringList& files) {
            QMimeData mime;
            QList<QUrl> urls;
            for (const QString& file : files)
                urls << QUrl::fromLocalFile(file);
            mime.setUrls(urls);
            const QPoint at = scene.form->rect().center();
            if (type == QEvent::DragEnter) {
                QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(scene.form.get(), &enter);
                return enter.isAccepted();
            }
            QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(scene.form.get(), &drop);
            return drop.isAccepted();
        };
        QVERIFY(scene.form->acceptDrops());
        QVERIFY(!send(QEvent::DragEnter, {note}));
        QVERIFY(send(QEvent::DragEnter, {note, DemoProject}));
        QVERIFY(send(QEvent::Drop, {DemoProject, note, second}));
        QCOMPARE(scene.form->Session().Project()->Name(), QStringLiteral("Second"));
        QCOMPARE(scene.form->Session().Projects().RecentFiles().First(), second);
        QCOMPARE(scene.form->Session().Projects().RecentFiles().At(1), DemoProject);
        QCOMPARE(scene.Names(), (QStringList{QStringLiteral("Conveyor"), QStringLiteral("Mixer")}));
    }

    // A copy leaves the project its own file and mark; the path of the
    // project (or "Untitled") goes to the clipboard; a folder that is not
    // there is said so.
    void copyPathAndFolderOfTheProjectFile() {
        TScene scene;
        QVERIFY(scene.Start());
        scene.form->Session().Projects().NewProject();
        scene.form->UpdateMainActions();
        QVERIFY(scene.Action("mnuCopyPrjPath")->isEnabled());
        QVERIFY(!scene.Action("mnuOpenPrjFolder")->isEnabled());
        scene.Action("mnuCopyPrjPath")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Untitled"));
        QCOMPARE(scene.boxes.value(0), QStringLiteral("Project filename \"Untitled\" copied to Clipboard"));

        QVERIFY(scene.form->OpenProject(DemoProject));
        scene.form->Session().Project()->SetModified(true);
        QTemporaryDir dir;
        scene.saveAs = dir.filePath(QStringLiteral("Copy.qvp"));
        scene.Action("mnuSaveAsCopy")->trigger();
        QVERIFY(QFileInfo::exists(scene.saveAs));
        QCOMPARE(scene.form->Session().Project()->FileName, DemoProject);
        QVERIFY(scene.form->Session().Project()->IsModified());
        QCOMPARE(scene.form->Session().Projects().RecentFiles().First(), scene.saveAs);
        scene.Action("mnuCopyPrjPath")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), DemoProject);
        // A project opened by a relative path (as on the command line): the whole path.
        const QString opened = scene.form->Session().Project()->FileName;
        scene.form->Session().Project()->FileName = QStringLiteral("demo/Demo.qvp");
        scene.Action("mnuCopyPrjPath")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QDir::current().absoluteFilePath(QStringLiteral("demo/Demo.qvp")));
        scene.form->Session().Project()->FileName = opened;

        scene.form->Session().Project()->FileName = dir.filePath(QStringLiteral("gone/Demo.qvp"));
        scene.form->UpdateMainActions();
        QVERIFY(scene.Action("mnuOpenPrjFolder")->isEnabled());
        scene.boxes.clear();
        scene.Action("mnuOpenPrjFolder")->trigger();
        QCOMPARE(scene.boxes, QStringList{"Pfad \"" + dir.filePath(QStringLiteral("gone")) + "\" existiert nicht"});
        scene.form->Session().Project()->SetModified(false);
    }
};

QTEST_MAIN(tst_frmMainProject)
#include "tst_frmMainProject.moc"
