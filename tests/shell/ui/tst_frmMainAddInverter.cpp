// The main window's Add Inverter command (Ctrl+I) and the comm port
// selector the property view opens: the user picks a model and its type in
// the dialog, the new inverter joins the project's line, and its Modbus
// address is set in the selector.

#include "support/DriveRig.h"
#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "common/DataFolders.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/ui/frmCommResourceSelector.h"
#include "operation/InvControlBar.h"
#include "operation/ui/frmSelectInverter.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "shell/CommServices.h"
#include "shell/SessionConfig.h"
#include "shell/ui/frmMain.h"
#include "shell/ui/MainPrompt.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QProcess>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

namespace {

QStringList Definition(const QString& model = QStringLiteral("MQ52")) {
    return {QStringLiteral("[inverter]"), QStringLiteral("class=") + model, QStringLiteral("region=eu"),
            QString(), QStringLiteral("[parameter]"), QStringLiteral("identifier=IDENT_Label"),
            QStringLiteral("name=en \"Label\""), QStringLiteral("address=$1003"), QStringLiteral("size=2"),
            QStringLiteral("displaykind=MenuOnly"),
            QStringLiteral("valuestrings=1:\"%1-A\",2:\"%1-B\"").arg(model), QStringLiteral("inverterproperty=1"),
            QString(), QStringLiteral("[parameter]"), QStringLiteral("identifier=R001"),
            QStringLiteral("name=en \"Setting\""), QStringLiteral("address=$1005"), QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=1000")};
}

// A shown main window with an empty project of one line, the add dialog
// reading its definitions from `dir`.
void ShowWithProject(qvtest::TMainScene& scene, const QTemporaryDir& dir) {
    qvtest::ResetMainWindowState();
    QVERIFY(scene.Show());
    TfrmMain& form = *scene.form;
    scene.NewProjectWithLine();
    form.Session().Project()->Modified = false;
    form.AddInverterDialog()->Detection().DefinitionFolders = {dir.path()};
    form.UpdateMainActions();
}

// Answers the add dialog: the row of the file, the type of the label value.
int PickInDialog(TfrmSelectInverter* dialog, const QString& file, qint32 label) {
    dialog->show();
    auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("DrawTree"));
    if (!QTest::qWaitFor([tree] { return tree->topLevelItemCount() > 0; }, 5000))
        return 0;
    dialog->FocusRow(dialog->RowOfFile(file));
    dialog->ChooseLabel(label);
    dialog->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
    return dialog->result();
}

// A serial drive's definition: the type check (51), the label menu and a
// variation; the dump gives label 2 at 400 V.
QStringList SerialDefinition() {
    return {QStringLiteral("[inverter]"), QStringLiteral("class=KT52"), QStringLiteral("region=eu"), QString(),
            QStringLiteral("[parameter]"), QStringLiteral("identifier=IDENT_CheckType"),
            QStringLiteral("name=en \"Type\""), QStringLiteral("address=$0200"), QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=65535"), QStringLiteral("accesstype=Readonly"),
            QString(), QStringLiteral("[parameter]"), QStringLiteral("identifier=IDENT_Label"),
            QStringLiteral("name=en \"Label\""), QStringLiteral("address=$0202"), QStringLiteral("size=2"),
            QStringLiteral("displaykind=MenuOnly"),
            QStringLiteral("valuestrings=1:\"KT52-004\",2:\"KT52-007\""), QStringLiteral("inverterproperty=1"),
            QString(), QStringLiteral("[parameter]"), QStringLiteral("identifier=IDENT_Voltage"),
            QStringLiteral("name=en \"Voltage\""), QStringLiteral("address=$0204"), QStringLiteral("size=2"),
            QStringLiteral("displaykind=MenuOnly"), QStringLiteral("valuestrings=0:\"200 V\",1:\"400 V\""),
            QStringLiteral("inverterproperty=1"), QStringLiteral("changeableinvvariation=1")};
}
const QByteArray SerialDump = "; drive for the script\r\nAdr: $200\r\n330002000100\r\n";

// The demo's two models, their drives on the serial port and on USB (both
// of the middle size, KT52-007 and MV52-007, which neither model gives by
// default), and a project of one line that adds them through the dialog.
struct TDemoDrivesScene : qvtest::TDriveRig, qvtest::TMainScene {
    static constexpr int SerialCom = 29;
    QString serialModel, usbModel;

    // Copies the demo's file of the data folder, with `from` replaced by `to`.
    bool CopyDemo(const QString& name, const QString& target, const QByteArray& from = {},
                  const QByteArray& to = {}) {
        QFile in(QStringLiteral(QV_SOURCE_DATA_DIR "/") + name);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        QByteArray bytes = in.readAll();
        if (!from.isEmpty()) {
            if (!bytes.contains(from))
                return false;
            bytes.replace(from, to);
        }
        WriteDump(target, bytes);
        return true;
    }
    // Empty when the scene stands, else what did not start.
    QString Start() {
        // The drives: the serial one's identification block ends with the
        // model (2), the USB one's register 1005 holds it.
        if (!CopyDemo(QStringLiteral("Veltrona KT52_Demo.idf"), QStringLiteral("Veltrona KT52_Demo.idf")) ||
            !CopyDemo(QStringLiteral("Veltrona MV52_Demo.idf"), QStringLiteral("Veltrona MV52_Demo.idf")) ||
            !CopyDemo(QStringLiteral("demo/DemoMV52.qvdump"), QStringLiteral("usb.qvdump"), "reg 1005 0001",
                      "reg 1005 0002"))
            return QStringLiteral("demo files not copied");
        if (!StartServiceSim())
            return QStringLiteral("qv-servicesim did not start");
        if (!CopyDemo(QStringLiteral("demo/DemoKT52.txt"), QStringLiteral("serial.txt"), "3300D20400000300",
                      "3300D20400000200"))
            return QStringLiteral("serial dump not copied");
        if (!StartDrive(SerialCom))
            return QStringLiteral("qv-drivesim did not start");
        TSettings settings;
        settings.SetOption(TOptionKey::DriverServiceHost, QStringLiteral("127.0.0.1"));
        settings.SetOption(TOptionKey::DriverServicePort, servicePort);
        // As the demo's settings give it: the serial model (an older class)
        // is listed too.
        QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel")).setValue(ShowAllKey, QStringLiteral("1"));
        Form().Session().Config().SetIdfFolder(dir.path() + QLatin1Char('/'));
        qvtest::ResetMainWindowState();
        Form().resize(1300, 750);
        if (!Show())
            return QStringLiteral("the main window did not start");
        NewProjectWithLine();
        form->Session().Project()->Modified = false;
        TfrmSelectInverter* dialog = form->AddInverterDialog();
        dialog->Detection().DefinitionFolders = {dir.path()};
        prompt.Always(qvtest::EAsk::ConfirmRead, IDOK);
        RecordStatusLine();
        TDriverServiceLink* link = form->Session().Comm()->Manager()->ServiceLink();
        if (!link || !QTest::qWaitFor([link] { return link->LinkState == TDriverServiceLink::lsRegistered; }, 20000))
            return QStringLiteral("the driver service is not connected: ") + status.join(QLatin1Char('|'));
        // As when a drive is plugged in: the service looks for its addresses.
        link->ReqModbAdrDetect = true;
        form->UpdateMainActions();
        return {};
    }
    ~TDemoDrivesScene() override {
        form.reset(); // while the drives still answer
        TSettings settings;
        settings.RemoveStored(QStringLiteral("Settings"), QStringLiteral("DriverServiceHost"));
        settings.RemoveStored(QStringLiteral("Settings"), QStringLiteral("DriverServicePort"));
        QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel")).remove(ShowAllKey);
    }
    const QString ShowAllKey = QStringLiteral("Settings/SettID2611");
    // The user inverter of the model's class.
    TInverter* OfClass(int invClass) const {
        for (TInverter* inv : form->Session().Inverters()->UserInverters())
            if (inv->InvClass() == invClass)
                return inv;
        return nullptr;
    }
    // What the project tree shows for the inverter.
    QString TreeText(TInverter* inv) const { return form->NodeOf(inv).data().toString().trimmed(); }
    // Selects the inverter and presses F3; true once it is on-line.
    bool GoOnLine(TInverter* inv) {
        form->Session().Projects().SetActiveInverter(inv);
        form->UpdateMainActions();
        if (!Press(ecbOnLine))
            return false;
        return QTest::qWaitFor([&] { return inv->OnLineModeValue() == eolmOnLine && qvtest::BarIdle(inv); }, 40000);
    }
    bool GoOffLine(TInverter* inv) {
        form->Session().Projects().SetActiveInverter(inv);
        form->UpdateMainActions();
        if (!Press(ecbOffLine))
            return false;
        return QTest::qWaitFor([&] { return inv->OnLineModeValue() == eolmOffLine && qvtest::BarIdle(inv); }, 40000);
    }
};

} // namespace

class tst_frmMainAddInverter : public QObject {
    Q_OBJECT

private slots:
    void addThroughTheDialogAndSetTheAddress();
    void convertToAnotherModel_data();
    void convertToAnotherModel();
    void scriptOpensTheDialogAndDetects();
    void demoModelsListed();
    void detectedDemoDrivesAreUsable();
    void chosenDemoTypeIsKept_data();
    void chosenDemoTypeIsKept();
};

// "Detect & add all to Project" over the demo's two drives, one on a serial
// port and one on USB: each added inverter keeps the model its drive
// reported, is named after it, goes on-line with F3, and keeps its model and
// name when the project is saved and opened again.
void tst_frmMainAddInverter::detectedDemoDrivesAreUsable() {
    TDemoDrivesScene s;
    const QString started = s.Start();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    TfrmMain& form = *s.form;
    int dialogResult = -1;
    form.DialogRunner() = [&](QDialog* d) {
        auto* dialog = qobject_cast<TfrmSelectInverter*>(d);
        if (!dialog)
            return 0;
        dialog->show();
        auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("DrawTree"));
        if (!QTest::qWaitFor([tree] { return tree->topLevelItemCount() > 0; }, 5000))
            return 0;
        dialog->findChild<QPushButton*>(QStringLiteral("btAutodetectAndAddAll"))->click();
        (void)QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 90000);
        dialogResult = dialog->result();
        return dialogResult;
    };
    form.MainAction(QStringLiteral("acAddInverter"))->trigger();
    QCOMPARE(dialogResult, int(QDialog::Accepted));
    QCOMPARE(form.Session().Inverters()->UserInverters().size(), 2);
    TInverter* serial = s.OfClass(eicKT52);
    TInverter* usb = s.OfClass(eicMV52);
    QVERIFY(serial && usb);
    QCOMPARE(serial->ComPortParam->GetAS().Value, TDemoDrivesScene::SerialCom);
    QCOMPARE(usb->ModbusAdrParam->GetAS().Value, 1);
    for (TInverter* inv : {serial, usb}) {
        QVERIFY2(inv->Roles.Label->GetPrimaryAS().Valid, qPrintable(inv->Name()));
        QCOMPARE(inv->Roles.Label->GetPrimaryAS().Value, 2);
    }
    QCOMPARE(serial->Roles.Label->GetASText(), QStringLiteral("KT52-007"));
    QCOMPARE(usb->Roles.Label->GetASText(), QStringLiteral("MV52-007"));
    QCOMPARE(s.TreeText(serial), QStringLiteral("KT52-007"));
    QCOMPARE(s.TreeText(usb), QStringLiteral("MV52-007"));

    // F3 takes each on-line: the drive is identified as the project's.
    const qsizetype boxes = s.boxes.size();
    for (TInverter* inv : {serial, usb}) {
        QVERIFY2(s.GoOnLine(inv), qPrintable(inv->Name() + QStringLiteral(": ") + s.status.join('|')));
        QVERIFY(s.GoOffLine(inv));
    }
    QCOMPARE(s.boxes.mid(boxes), QStringList());

    // Saved and opened again: the same models and names.
    const QString file = s.dir.filePath(QStringLiteral("Added.qvp"));
    QVERIFY(form.Session().Projects().SaveProjectTo(file, true));
    QVERIFY(form.Session().Projects().LoadProjectFile(file));
    serial = s.OfClass(eicKT52);
    usb = s.OfClass(eicMV52);
    QVERIFY(serial && usb);
    QCOMPARE(serial->Roles.Label->GetASText(), QStringLiteral("KT52-007"));
    QCOMPARE(usb->Roles.Label->GetASText(), QStringLiteral("MV52-007"));
    QTRY_COMPARE(s.TreeText(serial), QStringLiteral("KT52-007"));
    QTRY_COMPARE(s.TreeText(usb), QStringLiteral("MV52-007"));
    QVERIFY(s.GoOnLine(serial));
    QVERIFY(s.GoOffLine(serial));
    form.Session().Project()->Modified = false;
    form.close();
}

void tst_frmMainAddInverter::chosenDemoTypeIsKept_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("label");
    QTest::addColumn<QString>("model");
    QTest::newRow("serial model") << "Veltrona KT52_Demo.idf" << 2 << "KT52-007";
    QTest::newRow("serial model, its smallest") << "Veltrona KT52_Demo.idf" << 1 << "KT52-004";
    QTest::newRow("USB model") << "Veltrona MV52_Demo.idf" << 2 << "MV52-007";
}

// A demo model added with the type chosen in the dialog keeps that type,
// also after the project was saved and opened again.
void tst_frmMainAddInverter::chosenDemoTypeIsKept() {
    QFETCH(QString, file);
    QFETCH(int, label);
    QFETCH(QString, model);
    TDemoDrivesScene s;
    const QString started = s.Start();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    TfrmMain& form = *s.form;
    form.DialogRunner() = [&](QDialog* d) {
        auto* dialog = qobject_cast<TfrmSelectInverter*>(d);
        return dialog ? PickInDialog(dialog, file, label) : 0;
    };
    form.MainAction(QStringLiteral("acAddInverter"))->trigger();
    QCOMPARE(form.Session().Inverters()->UserInverters().size(), 1);
    TInverter* inv = form.Session().Inverters()->UserInverters().first();
    QCOMPARE(inv->Roles.Label->GetASText(), model);
    QCOMPARE(s.TreeText(inv), model);
    const QString saved = s.dir.filePath(QStringLiteral("Chosen.qvp"));
    QVERIFY(form.Session().Projects().SaveProjectTo(saved, true));
    QVERIFY(form.Session().Projects().LoadProjectFile(saved));
    inv = form.Session().Inverters()->UserInverters().value(0);
    QVERIFY(inv);
    QCOMPARE(inv->Roles.Label->GetASText(), model);
    QTRY_COMPARE(s.TreeText(inv), model);
    form.Session().Project()->Modified = false;
    form.close();
}

void tst_frmMainAddInverter::addThroughTheDialogAndSetTheAddress() {
    QTemporaryDir dir;
    qvtest::WriteStampedIdf(dir, QStringLiteral("Veltrona MQ52.idf"), Definition());

    qvtest::TMainScene scene;
    ShowWithProject(scene, dir);
    if (QTest::currentTestFailed())
        return;
    TfrmMain& form = *scene.form;

    QStringList seen;
    form.DialogRunner() = [&seen](QDialog* d) {
        if (auto* dialog = qobject_cast<TfrmSelectInverter*>(d)) {
            seen << QStringLiteral("add dialog");
            return PickInDialog(dialog, QStringLiteral("Veltrona MQ52.idf"), 2);
        }
        if (auto* selector = qobject_cast<TfrmCommResourceSelector*>(d)) {
            selector->show();
            seen << QStringLiteral("selector");
            selector->findChild<QLineEdit*>(QStringLiteral("edCommResourceVal"))->setText(QStringLiteral("5"));
            selector->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
            return selector->result();
        }
        return 0;
    };

    QAction* add = form.MainAction(QStringLiteral("acAddInverter"));
    QCOMPARE(add->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    add->trigger();
    QCOMPARE(seen, QStringList{"add dialog"});
    const QList<TInverter*> added = form.Session().Inverters()->UserInverters();
    QCOMPARE(added.size(), 1);
    TInverter* inv = added.first();
    QCOMPARE(inv->Roles.Label->GetPrimaryAS().Value, 2);
    QCOMPARE(inv->ProductionLine, form.Session().Project()->Lines.first());
    QVERIFY(form.Session().Project()->Modified);
    // The project tree shows and selects the new inverter by its label.
    auto* tree = form.findChild<QTreeView*>(QStringLiteral("tvView"));
    QCOMPARE(TreeNodeObject(tree->currentIndex()), inv);
    QCOMPARE(tree->currentIndex().data().toString().trimmed(), QStringLiteral("MQ52-B"));
    QCOMPARE(form.Session().Projects().ActiveInverter(), inv);
    QCOMPARE(form.ConvertCaption(), QStringLiteral("Convert MQ52-B to..."));

    form.Session().Project()->Modified = false;
    // The connection row of the inverter's properties asks the window's
    // prompt for the resource choice.
    TMainPrompt(form.Session(), form).ChooseCommResource(inv);
    QCOMPARE(seen.last(), QStringLiteral("selector"));
    QCOMPARE(inv->ModbusAdrParam->GetAS().Value, 5);
    QVERIFY(form.Session().Project()->Modified);
    form.Session().Project()->Modified = false; // nothing to ask at closing
    form.close();
}

void tst_frmMainAddInverter::convertToAnotherModel_data() {
    QTest::addColumn<bool>("accepted");
    QTest::newRow("conversion accepted") << true;
    QTest::newRow("conversion refused") << false;
}

// "Convert ... to...": the dialog, without its detection, picks the model;
// the new inverter takes the old one's settings when the user accepts the
// conversion's report, and goes again when the user refuses it.
void tst_frmMainAddInverter::convertToAnotherModel() {
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    qvtest::WriteStampedIdf(dir, QStringLiteral("Veltrona MQ52.idf"), Definition());
    qvtest::WriteStampedIdf(dir, QStringLiteral("Veltrona MV52.idf"), Definition(QStringLiteral("MV52")));
    qvtest::TMainScene scene;
    ShowWithProject(scene, dir);
    if (QTest::currentTestFailed())
        return;
    TfrmMain& form = *scene.form;
    QAction* convert = form.MainAction(QStringLiteral("acDirectInvConv"));
    QVERIFY(convert);
    QCOMPARE(convert->text(), QStringLiteral("Convert to..."));
    QVERIFY(!convert->isEnabled());

    QStringList seen;
    form.DialogRunner() = [&seen](QDialog* d) {
        auto* dialog = qobject_cast<TfrmSelectInverter*>(d);
        if (!dialog)
            return 0;
        dialog->show();
        const bool options = dialog->findChild<QWidget*>(QStringLiteral("pnOptions"))->isVisible();
        seen << dialog->windowTitle() + (options ? QStringLiteral(" with detection") : QString())
                    + QStringLiteral(" [") + dialog->findChild<QPushButton*>(QStringLiteral("btOK"))->text()
                    + QLatin1Char(']');
        return dialog->ConversionMode() ? PickInDialog(dialog, QStringLiteral("Veltrona MV52.idf"), 1)
                                        : PickInDialog(dialog, QStringLiteral("Veltrona MQ52.idf"), 2);
    };
    scene.boxes.clear();
    QStringList reports;
    scene.prompt.Always(qvtest::EAsk::ConfirmConversion, [&](const qvtest::TAsked& q) {
        reports << q.Text;
        return qvtest::TAnswer(accepted ? IDOK : IDCANCEL);
    });
    form.MainAction(QStringLiteral("acAddInverter"))->trigger();
    QCOMPARE(form.Session().Inverters()->UserInverters().size(), 1);
    TInverter* source = form.Session().Inverters()->UserInverters().first();
    source->Params.FindByIdentifier(QStringLiteral("R001"))->UserSetting = RInverterValue::Of(42);
    form.Session().Projects().SetActiveInverter(source);
    QCOMPARE(convert->text(), QStringLiteral("Convert MQ52-B to..."));
    QVERIFY(convert->isEnabled());
    form.Session().Project()->Modified = false;

    convert->trigger();
    QCOMPARE(seen, (QStringList{"Add Inverter with detection [Add]", "Convert MQ52-B to... [Convert]"}));
    QCOMPARE(reports, QStringList{"Convert MQ52-B to..."});
    const QList<TInverter*> all = form.Session().Inverters()->UserInverters();
    QVERIFY(all.contains(source));
    QCOMPARE(form.Session().Project()->Modified, accepted);
    if (accepted) {
        QCOMPARE(all.size(), 2);
        TInverter* target = all.last();
        QCOMPARE(target->InvClass(), eicMV52);
        QCOMPARE(target->Roles.Label->GetPrimaryAS().Value, 1);
        QCOMPARE(target->Params.FindByIdentifier(QStringLiteral("R001"))->UserSetting.Value, 42);
    } else {
        QCOMPARE(all.size(), 1);
    }
    // The next Add is an Add again.
    form.MainAction(QStringLiteral("acAddInverter"))->trigger();
    QCOMPARE(seen.last(), QStringLiteral("Add Inverter with detection [Add]"));
    QCOMPARE(scene.boxes, QStringList());
    form.Session().Project()->SetModified(false, 0); // nothing to ask at closing
    form.close();
}

// A batch script opens the dialog and runs "Detect only" over two ports, a
// drive on the first and a silent one on the second: the dialog stays open
// without an event loop of its own, the script goes on once the whole run
// has ended (the silent port's failed probes do not end it), and the user
// then adds the drive found.
void tst_frmMainAddInverter::scriptOpensTheDialogAndDetects() {
    qvtest::ResetMainWindowState();
    qvtest::TDriveRig drives;
    drives.WriteDefinition(QStringLiteral("Veltrona KT52.idf"), SerialDefinition());
    drives.WriteDump(QStringLiteral("drive.txt"), SerialDump);
    QVERIFY(drives.StartDrive(31));
    QVERIFY(drives.StartDrive(32, {QStringLiteral("--fault"), QStringLiteral("silent")}));

    qvtest::TMainScene scene;
    QVERIFY(scene.Show());
    TfrmMain& form = *scene.form;
    scene.NewProjectWithLine();
    form.Session().Project()->Modified = false;
    TfrmSelectInverter* dialog = form.AddInverterDialog();
    dialog->Detection().DefinitionFolders = {drives.dir.path()};
    // No driver service on this machine: the serial ports only.
    dialog->findChild<QCheckBox*>(QStringLiteral("cbADetectOnUSB"))->setChecked(false);
    form.UpdateMainActions();
    int modalRuns = 0;
    form.DialogRunner() = [&modalRuns](QDialog*) {
        ++modalRuns;
        return 0;
    };
    QStringList events; // status line and trace, in order
    QObject recorder;
    for (auto signal : {&TMainServices::statusLine, &TMainServices::traceLine})
        connect(&scene.services, signal, &recorder, [&events](const QString& text) { events << text; });
    scene.prompt.Always(qvtest::EAsk::MessageBox, [&events](const qvtest::TAsked& q) {
        events << QStringLiteral("box: ") + q.Text;
        return IDOK;
    });
    scene.services.DeveloperMode = true;
    scene.services.LoggingAllowed = true;

    TCommandLine commandLine;
    commandLine.ScriptLine = QStringLiteral("addinvwnd_show(); addinvwnd_detect(); msgdbglog(\"after detection\");");
    form.Session().SetCommandLine(commandLine);
    form.StartCommandLineScript();
    form.Session().SetCommandLine({});
    const QString end = GetMLText(mlScriptEnd);
    QVERIFY2(QTest::qWaitFor([&] { return events.contains(end); }, 90000), qPrintable(events.join('\n')));

    const QString all = events.join('\n');
    QVERIFY2(!all.contains(QStringLiteral("Script error")) && !all.contains(QStringLiteral("box: ")),
             qPrintable(all));
    QCOMPARE(modalRuns, 0);
    QVERIFY(dialog->isVisible());
    const qsizetype shown = events.indexOf(QStringLiteral("_d_ Show AddInvWnd via Script done"));
    const qsizetype silentDone = events.indexOf(QStringLiteral("Nothing detected on Serial Com 32 (Local Computer)"));
    const qsizetype detected = events.indexOf(QStringLiteral("_d_ Detect via Script done"));
    const qsizetype after = events.indexOf(QStringLiteral("_d_ SLog: after detection"));
    QVERIFY2(shown >= 0 && silentDone > shown && detected > silentDone && after > detected, qPrintable(all));

    // The drive found waits in the dialog for the user's Add.
    int row = -1;
    const auto& rows = dialog->Detection().Rows();
    for (int i = 0; i < int(rows.size()); ++i)
        if (rows[size_t(i)].Detected()) {
            QCOMPARE(row, -1);
            row = i;
        }
    QVERIFY(row >= 0);
    QCOMPARE(rows[size_t(row)].ConnectionText + QLatin1Char(' ') + rows[size_t(row)].DetectedLabel,
             QStringLiteral("Serial Com 31 (Local Computer) KT52-007"));
    dialog->FocusRow(row);
    dialog->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
    QVERIFY(!dialog->isVisible());
    const QList<TInverter*> added = form.Session().Inverters()->UserInverters();
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first()->ComPortParam->GetAS().Value, 31);
    QCOMPARE(added.first()->Roles.Label->GetPrimaryAS().Value, 2);
    QCOMPARE(form.Session().Projects().ActiveInverter(), added.first());

    form.Session().Project()->Modified = false; // nothing to ask at closing
    form.close();
}

// The demo's definitions beside the program: the demo runs with "show all
// models" set, so the serial model (an older class) is listed beside the USB
// one; ticking "Show up-to-date models only" leaves the USB model alone.
void tst_frmMainAddInverter::demoModelsListed() {
    const QString showAll = QStringLiteral("Settings/SettID2611");
    // As the demo's settings file gives it, read at start-up.
    QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"))
        .setValue(showAll, QStringLiteral("1"));
    const auto forget = qScopeGuard(
        [&] { QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel")).remove(showAll); });
    QTemporaryDir unused;
    qvtest::TMainScene scene;
    ShowWithProject(scene, unused);
    if (QTest::currentTestFailed())
        return;
    TfrmMain& form = *scene.form;
    const QStringList demoModels{QStringLiteral("Veltrona KT52_Demo"),
                                 QStringLiteral("Veltrona MV52_Demo")};
    // The program's own folders: the test's user data folder (its own, with
    // no definitions), then the shared data, which ships the demo's two.
    const TDataFolders& folders = form.Session().Config().DataFolders();
    QCOMPARE(DefinitionFolders(folders), (QStringList{folders.User, SharedDataFolder(folders)}));
    form.AddInverterDialog()->Detection().DefinitionFolders = DefinitionFolders(folders);
    QStringList listedAll, listedUpToDate;
    bool ticked = true, checksPassed = false;
    form.DialogRunner() = [&](QDialog* d) {
        auto* dialog = qobject_cast<TfrmSelectInverter*>(d);
        if (!dialog)
            return 0;
        dialog->show();
        auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("DrawTree"));
        if (!QTest::qWaitFor([tree] { return tree->topLevelItemCount() > 0; }, 5000))
            return 0;
        auto listed = [dialog] {
            QStringList names;
            for (const RInvListRowData& row : dialog->Detection().Rows())
                if (!row.Hidden)
                    names << dialog->Detection().Entries().at(size_t(row.Entry))->BaseName();
            names.sort();
            return names;
        };
        auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("cbShowCurrentInvClasses"));
        ticked = box->isChecked();
        listedAll = listed();
        checksPassed = true;
        for (const auto& entry : dialog->Detection().Entries())
            checksPassed = checksPassed && entry->CheckPassed;
        box->click();
        listedUpToDate = listed();
        box->click(); // the demo's choice again
        dialog->findChild<QPushButton*>(QStringLiteral("btCancel"))->click();
        return dialog->result();
    };
    form.MainAction(QStringLiteral("acAddInverter"))->trigger();
    QVERIFY(!ticked);
    QCOMPARE(listedAll, demoModels);
    QVERIFY(checksPassed);
    QCOMPARE(listedUpToDate, QStringList{QStringLiteral("Veltrona MV52_Demo")});
    QVERIFY(form.Session().Inverters()->UserInverters().isEmpty());
    form.Session().Project()->Modified = false;
    form.close();
}

QTEST_MAIN(tst_frmMainAddInverter)
#include "tst_frmMainAddInverter.moc"
