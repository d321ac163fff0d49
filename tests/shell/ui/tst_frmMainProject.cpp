// The main window's project commands: the demo project opened from the
// command line with a live simulated drive, open, new, close and save with
// their save question, a file that fails to open, the caption and the
// recent-file list.

#include "support/QvTest.h"

#include "comm/InvCommDriver.h"
#include "comm/PrivInv.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/StartupGlobals.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/InvControlBar.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "shell/ui/frmMain.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString DemoFolder = QStringLiteral(QV_SOURCE_DATA_DIR "/demo/");
const QString DemoProject = DemoFolder + QStringLiteral("Demo.qvp");

// A shown main window whose boxes and file dialogs are answered by script;
// definition files come from the demo folder, the serial drive from the
// demo's dump.
struct TScene {
    std::unique_ptr<TfrmMain> form;
    QStringList boxes, status;
    QList<int> answers;
    QString saveAs; // the file the save dialog answers (empty: cancelled)
    QString openFile;

    bool Start(const QStringList& commandLine = {}) {
        PrivModeArg = QStringLiteral("DEMOKT52.TXT");
        SetPrivInvDumpFolder(DemoFolder);
        form = std::make_unique<TfrmMain>();
        form->CommandLineItems = commandLine;
        TMainServiceCallbacks& cb = MainServices().Callbacks;
        ProjectServices().IdfFolder = DemoFolder;
        form->show();
        if (!QTest::qWaitFor([this] { return form->StartupFinished; }, 10000))
            return false;
        cb.MessageBox = [this](const QString& text, const QString&, int) {
            boxes << text;
            return answers.isEmpty() ? IDOK : answers.takeFirst();
        };
        const auto statusLine = cb.StatusLine;
        cb.StatusLine = [this, statusLine](const QString& text) {
            status << text;
            if (statusLine)
                statusLine(text);
        };
        cb.OpenFileName = [this](const QString&, const QString&, const QString&) { return openFile; };
        cb.SaveFileName = [this](const QString&, const QString&, const QString&) { return saveAs; };
        return true;
    }
    ~TScene() {
        form.reset();
        MainServices().Callbacks = TMainServiceCallbacks();
        ProjectServices().IdfFolder.clear();
        PrivModeArg.clear();
    }
    QAction* Action(const char* name) const { return form->MainAction(QString::fromLatin1(name)); }
    QStringList Names() const {
        QStringList names;
        for (const TInverter* inv : form->Project->InvertersInTreeOrder())
            names << inv->Name();
        return names;
    }
};

} // namespace

class tst_frmMainProject : public QObject {
    Q_OBJECT

private slots:
    void init() {
        MainServices().Closing = false;
        QSettings config(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
        config.setValue(QStringLiteral("Settings/cbStartupAction"), 0);
        config.remove(QStringLiteral("MRU"));
        TroubleReport().Clear();
    }

    // The demo named on the command line opens at start-up; its serial
    // drive goes on-line on the built-in simulated drive and reads the
    // dump's values.
    void demoProjectFromTheCommandLine() {
        TScene scene;
        QVERIFY(scene.Start({QStringLiteral("-PRIVMODE"), QStringLiteral("DemoKT52.txt"), DemoProject}));
        QTRY_VERIFY(scene.form->Project);
        QVERIFY2(!TroubleReport().HasErrors, qPrintable(TroubleReport().Texts().join(QLatin1Char('|'))));
        QCOMPARE(scene.Names(), (QStringList{QStringLiteral("Conveyor"), QStringLiteral("Mixer")}));
        QCOMPARE(scene.form->Project->Lines.size(), 1);
        QCOMPARE(scene.form->windowTitle(), QStringLiteral("Quorvel - demo/Demo.qvp"));
        QCOMPARE(scene.form->RecentFiles.First(), DemoProject);
        QVERIFY(scene.Action("acSaveProject")->isEnabled());

        TInverter* conveyor = scene.form->Project->InvertersInTreeOrder().value(0);
        TInvControlBar* bar = ControlBarOf(conveyor);
        QVERIFY(bar);
        bar->btSimpleOnLineClick(nullptr);
        const bool read = QTest::qWaitFor(
            [&] { return conveyor->OnLineModeValue == eolmOnLine && conveyor->Recepts.empty(); }, 20000);
        QVERIFY2(read, qPrintable(QStringLiteral("mode %1 (asked %2), %3 batches, driver %4, error %5; status: ")
                                      .arg(conveyor->OnLineModeValue)
                                      .arg(conveyor->ReqOnLineMode)
                                      .arg(conveyor->Recepts.size())
                                      .arg(conveyor->BoundCommDriver ? conveyor->BoundCommDriver->SimulationFile : "none")
                                      .arg(conveyor->LastCommError) +
                                  scene.status.join(QLatin1Char('|'))));
        const TInvParam* f001 = conveyor->Params.FindByIdentifier(QStringLiteral("F001"));
        QVERIFY(f001);
        QCOMPARE(f001->GetPrimaryAS().Value, 500); // F4 01 in the dump
        QCOMPARE(conveyor->CommErrInfo.Count, 0);

        // Read all (F9) identifies the drive first: the demo drive is the
        // model the project names, so the read goes through without a box.
        bar->btReadAllUSClick(nullptr);
        QVERIFY(QTest::qWaitFor([&] { return !conveyor->Recepts.empty(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return conveyor->Recepts.empty(); }, 20000));
        QVERIFY2(scene.boxes.isEmpty(), qPrintable(scene.boxes.join(QLatin1Char('|'))));
        const TInvParam* label = conveyor->Roles.Label;
        QVERIFY(label);
        qDebug() << "LBL" << label->ActualSetting[0].Valid << label->ActualSetting[0].Value << label->ActualSetting[1].Valid << label->ActualSetting[1].Value << label->EELastRead.Valid << label->EELastRead.Value << label->Address << scene.status;
        QVERIFY(label->ActualSetting[1].Valid);
        QCOMPARE(label->ActualSetting[1].Value, 3); // KT52-015, as the project says
        QCOMPARE(conveyor->OnLineModeValue, eolmOnLine);
        QCOMPARE(conveyor->CommErrInfo.Count, 0);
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
        TQVProject* before = scene.form->Project.get();
        before->CommentParam->SetASString(QStringLiteral("edited"));
        QTemporaryDir dir;
        const QString bad = bytes.isEmpty() ? dir.filePath(QStringLiteral("gone.qvp"))
                                            : qvtest::WriteFile(dir, QStringLiteral("bad.qvp"), bytes);
        QVERIFY(!scene.form->LoadProjectFile(bad));
        QCOMPARE(scene.form->Project.get(), before);
        QCOMPARE(scene.Names().size(), 2);
        QVERIFY(before->IsModified());
        QTRY_COMPARE(scene.form->windowTitle(), QStringLiteral("Quorvel - *demo/Demo.qvp"));
        QVERIFY2(scene.status.join(QLatin1Char('|')).contains(reason), qPrintable(scene.status.join('|')));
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
        scene.form->NewProject();
        TQVProject* before = scene.form->Project.get();
        QVERIFY(before);
        scene.form->acAddProductionLineExecute();
        QVERIFY(before->IsModified());
        QTemporaryDir dir;
        if (saveDialogAnswers)
            scene.saveAs = dir.filePath(QStringLiteral("Plant"));
        scene.openFile = DemoProject;
        scene.answers = {answer};

        scene.Action(command.toLatin1().constData())->trigger();

        QCOMPARE(scene.boxes, QStringList{GetMLText(MLProjectSaveCh)});
        QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("Plant.qvp"))), saved);
        if (!replaced) {
            QCOMPARE(scene.form->Project.get(), before);
            QCOMPARE(before->Lines.size(), 1);
            QVERIFY(before->IsModified());
            return;
        }
        if (command == QLatin1String("acCloseProject")) {
            QVERIFY(!scene.form->Project);
            QCOMPARE(scene.form->windowTitle(), QStringLiteral("Quorvel"));
        } else if (command == QLatin1String("acOpenProject")) {
            QCOMPARE(scene.Names().size(), 2);
        } else {
            // A new project has one line and no changes.
            QCOMPARE(scene.form->Project->Lines.size(), 1);
            QVERIFY(!scene.form->Project->IsModified());
            QCOMPARE(scene.form->windowTitle(), QStringLiteral("Quorvel - ") + GetMLText(MLProjectUntitled));
        }
    }

    // Save As takes the new file's name; the saved project opens again with
    // what was saved; lines added by the command get unique names.
    void saveAsThenOpen() {
        TScene scene;
        QVERIFY(scene.Start());
        QVERIFY(scene.form->OpenProject(DemoProject));
        scene.form->ShowProductionLines = true;
        scene.form->acAddProductionLineExecute();
        scene.form->acAddProductionLineExecute();
        QCOMPARE(scene.form->Project->Lines.value(2)->Name(), QStringLiteral("Production line2"));
        QVERIFY(scene.form->windowTitle().startsWith(QStringLiteral("Quorvel - *")));
        QTemporaryDir dir;
        scene.saveAs = dir.filePath(QStringLiteral("Copy.qvp"));
        scene.Action("acSaveProjectAS")->trigger();
        QCOMPARE(scene.form->Project->Name(), QStringLiteral("Copy"));
        QVERIFY(!scene.form->Project->IsModified());
        QVERIFY(scene.form->windowTitle().endsWith(QStringLiteral("/Copy.qvp")));
        QCOMPARE(scene.form->RecentFiles.First(), scene.saveAs);
        QCOMPARE(scene.form->RecentFiles.At(1), DemoProject);

        QVERIFY(scene.form->LoadProjectFile(scene.saveAs));
        QCOMPARE(scene.form->Project->Lines.size(), 3);
        QCOMPARE(scene.Names(), (QStringList{QStringLiteral("Conveyor"), QStringLiteral("Mixer")}));
        // The Recent menu follows the list; an entry opens its file.
        auto* recent = scene.form->findChild<QMenu*>(QStringLiteral("mnuRecent"));
        QVERIFY(recent);
        QCOMPARE(recent->actions().size(), 2);
        recent->actions().at(1)->trigger();
        QCOMPARE(scene.form->Project->Name(), QStringLiteral("Demo"));
        QCOMPARE(scene.form->RecentFiles.First(), DemoProject);
    }
};

QTEST_MAIN(tst_frmMainProject)
#include "tst_frmMainProject.moc"
