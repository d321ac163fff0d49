// The add-inverter dialog and the comm port selector as the user drives
// them: the definition list with its filter, the type chooser that must be
// set before Add, the inverter made from the chosen row, and its port or
// Modbus address and station set in the selector.

#include "support/OwnServices.h"
#include "support/OwnContexts.h"
#include "support/QvTest.h"

#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/ui/frmCommResourceSelector.h"
#include "operation/ui/frmSelectInverter.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "common/Settings.h"
#include "platform/SerialPortMap.h"
#include "shell/CommServices.h"
#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "common/ui/QvLed.h"
#include "support/DriveRig.h"
#include "support/ScriptedPrompt.h"


#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QPointer>
#include <QSettings>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Lines of a definition file with two parameters. QString::arg fills every %1 of the valuestrings
// line, so "MQ52" gives 1 "MQ52-A", 2 "MQ52-B" and 3 "MQ52-X". The third is marked as not
// selectable by the user, which is what the type chooser test relies on.
QStringList Definition(const QString& invClass) {
    return {QStringLiteral("[inverter]"), QStringLiteral("class=") + invClass, QStringLiteral("region=eu"),
            QString(), QStringLiteral("[parameter]"), QStringLiteral("identifier=IDENT_CheckType"),
            QStringLiteral("name=en \"Type\""), QStringLiteral("address=$1001"), QStringLiteral("size=2"),
            QStringLiteral("accesstype=Readonly"),
            QString(), QStringLiteral("[parameter]"), QStringLiteral("identifier=IDENT_Label"),
            QStringLiteral("name=en \"Label\""), QStringLiteral("address=$1003"), QStringLiteral("size=2"),
            QStringLiteral("displaykind=MenuOnly"),
            QStringLiteral("valuestrings=1:\"%1-A\",2:\"%1-B\",3:[user_none_selectable]\"%1-X\"").arg(invClass),
            QStringLiteral("inverterproperty=1")};
}

// Searches all descendants by object name. A missing control ends the whole test program through
// qFatal, so callers may use the result without a null check.
template <class T> T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no control %s", name);
    return child;
}

// The dialog on a detection whose owner is the scene: its inverters, the
// procedure manager and the driver service a test connects, and a project
// that is never modified.
struct TDialogScene : TInverterDetectionOwner {
    // The services the detection and the dialog reach the user through.
    qvtest::TOwnServices own;
    // Shorthand for the same object, not a second one. It stands after own because it binds to a
    // member of it.
    TMainServices& services = own.services;
    QTemporaryDir dir;
    // What the inverters ask: the drivers of the communication services a
    // test hands it.
    qvtest::TTestInverterContext context{own.services};
    // Declared after context, so the inverters are destroyed while the context they were made with
    // still exists.
    TInverterCollection inverters;
    // Null until a test sets it. A test that does so declares its manager on its own stack,
    // outside the scene's ownership.
    QPointer<TSMngr> procedures;
    TDriverServiceLink* serviceLink = nullptr;
    bool usbPresent = false;
    // Gets the scene as its owner while the members below are not yet constructed. Those above
    // are, so the order of the fields matters here.
    TInverterDetection detection{*this};
    // Built on the detection and therefore declared after it; destruction runs the other way round
    // and takes the dialog first.
    TfrmSelectInverter dialog{detection};
    // The session's housekeeping round, which ticks the detection.
    QTimer housekeeping;
    // Texts of the message boxes and of the status line, in the order they came. The prompt's
    // handler writes to boxes, so the prompt is declared later and goes first.
    QStringList boxes, status;
    QObject listener; // the status line's connection ends with the scene
    qvtest::TScriptedPrompt prompt{services};

    // In a const method the member is const too, but the interface asks for a modifiable
    // collection, hence the cast.
    TInverterCollection* Inverters() const override { return const_cast<TInverterCollection*>(&inverters); }
    TSMngr* Procedures() const override { return procedures; }
    TDriverServiceLink* ServiceLink() const override { return serviceLink; }
    TScanables* Scanner() const override { return nullptr; }
    bool IsUSBInverterPresent() const override { return usbPresent; }
    bool ProjectModified() const override { return false; }
    void SetProjectModified(bool) override {}
    QString SimulatedDriveName(bool) const override { return {}; }
    TMainServices& Services() const override { return services; }
    // The inverter is named after the file without its suffix, "Veltrona MQ52" for "Veltrona
    // MQ52.idf". Ownership passes to the collection only once the definition has loaded; otherwise
    // the unique_ptr frees the inverter and the caller gets null.
    TInverter* AddInverterFromIdf(const QString& path) override {
        auto made = std::make_unique<TInverter>(QFileInfo(path).completeBaseName(), false, nullptr,
                                                context);
        return made->LoadIdf(path) ? inverters.Add(std::move(made)) : nullptr;
    }

    // Leaves the scene ready for Show(): two definitions in a folder of its own, which replaces
    // the detection's list of folders, so the tests know exactly which models can be listed.
    TDialogScene() {
        qvtest::WriteStampedIdf(dir, QStringLiteral("Veltrona MQ52.idf"), Definition(QStringLiteral("MQ52")));
        qvtest::WriteStampedIdf(dir, QStringLiteral("Veltrona KT52.idf"), Definition(QStringLiteral("KT52")));
        dialog.Detection().DefinitionFolders = {dir.path()};
        inverters.SetContext(&context);
        // Answers each message box with OK at once and keeps its text, so a test is not held up by
        // a box and can check afterwards what was said.
        prompt.Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked& q) {
            boxes << q.Text;
            return IDOK;
        });
        QObject::connect(&services, &TMainServices::statusLine, &listener,
                         [this](const QString& t) { status << t; });
        // With the detection as context object, the connection ends when the detection does.
        QObject::connect(&housekeeping, &QTimer::timeout, &detection, [this] { detection.Tick(); });
        housekeeping.start(300);
    }
    // The wait runs the event loop, so rows that arrive only after show() count as well. False
    // means that the list was still empty after five seconds.
    bool Show() {
        dialog.show();
        return QTest::qWaitFor([this] { return Child<QTreeWidget>(dialog, "DrawTree")->topLevelItemCount() > 0; }, 5000);
    }
    // Names the rows the filter leaves, in list order. A row holds only an index into the
    // detection's entries, and the name comes from there.
    QStringList Listed() {
        QStringList names;
        for (const RInvListRowData& row : dialog.Detection().Rows())
            if (!row.Hidden)
                names << dialog.Detection().Entries().at(size_t(row.Entry))->BaseName();
        return names;
    }
};

// Writes a picture only when QV_GRAB_DIR names a folder. The result of save() is not looked at, so
// pictures have no say in whether a test passes.
void Grab(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("QV_GRAB_DIR");
    if (!folder.isEmpty())
        widget->grab().save(folder + QLatin1Char('/') + name);
}

} // namespace

// Each test builds its own TDialogScene, so no list, inverter or recorded text carries over from
// one to the next. Qt Test pairs a slot with the one of the same name ending in _data and runs it
// once per row.
class tst_frmSelectInverter : public QObject {
    Q_OBJECT

private slots:
    void addNeedsTheTypeAndMakesTheInverter();
    void detectOnUsbShowsProgressAndAddsTheDrive();
    void runStoppedWithoutItsEndIsFollowedOnTheHousekeepingTick();
    void filterShowsOlderModelsOnRequest();
    void showAllModelsIsSetting2611_data();
    void showAllModelsIsSetting2611();
    void modbusAddressRange_data();
    void modbusAddressRange();
    void serialPortAndStation();
};

void tst_frmSelectInverter::addNeedsTheTypeAndMakesTheInverter() {
    TDialogScene s;
    QVERIFY(s.Show());
    // The file was written as "Veltrona MQ52.idf", so this also checks that the lower-case
    // spelling finds it. A negative result means there is no such row.
    const int row = s.dialog.RowOfFile(QStringLiteral("veltrona mq52.idf"));
    QVERIFY(row >= 0);
    s.dialog.FocusRow(row);
    QVERIFY(Child<QWidget>(s.dialog, "pnBlink_IdentLabel")->isVisible());
    // "Please select", then the types the user may pick; X is not offered.
    QStringList types;
    for (int i = 0; i < Child<QComboBox>(s.dialog, "cbIdentLabels")->count(); ++i)
        types << Child<QComboBox>(s.dialog, "cbIdentLabels")->itemText(i);
    QCOMPARE(types, (QStringList{"Please select", "MQ52-A", "MQ52-B"}));
    Grab(&s.dialog, QStringLiteral("frmSelectInverter.png"));

    // Add without a type: the chooser blinks, nothing is added.
    s.dialog.acOKExecute();
    QVERIFY(s.dialog.Blinking());
    QCOMPARE(s.inverters.Count(), 0);
    QVERIFY(s.dialog.isVisible());
    // Ticked by hand, so the test need not wait for the timer: a single tick must already give the
    // panel a colour that differs from the dialog's background.
    s.dialog.TimerTick();
    QVERIFY(Child<QWidget>(s.dialog, "pnBlink_IdentLabel")->palette().color(QPalette::Window) !=
            s.dialog.palette().color(QPalette::Window));

    // 2 stands for MQ52-B twice over: it is the entry's place in the chooser, after "Please
    // select" and MQ52-A, and its value in the definition. That value must arrive in the
    // inverter's Label parameter below.
    QVERIFY(s.dialog.ChooseLabel(2));
    QVERIFY(!s.dialog.Blinking());
    s.dialog.acOKExecute();
    QCOMPARE(s.inverters.Count(), 1);
    TInverter* inv = s.inverters.GetItem(0);
    QCOMPARE(s.dialog.LastAdded, inv);
    QCOMPARE(inv->Roles.Label->GetPrimaryAS().Value, 2);
    QVERIFY(!s.dialog.isVisible());
    QVERIFY(s.status.contains(QStringLiteral("Inverter %1 added to project").arg(inv->Name())));

    // Its Modbus address is set in the comm port selector.
    TfrmCommResourceSelector selector(s.services);
    selector.SetInverter(inv);
    selector.show();
    QCOMPARE(Child<QLabel>(selector, "lbCommPortResourceName")->text(), inv->ModbusAdrParam->Desc().Name + ':');
    // The MQ52 gets the address field and no port list. serialPortAndStation shows the port list
    // with a KT52.
    QVERIFY(Child<QLineEdit>(selector, "edCommResourceVal")->isVisible());
    QVERIFY(!Child<QComboBox>(selector, "cbComPortVal")->isVisible());
    Grab(&selector, QStringLiteral("frmCommResourceSelector-usb.png"));
    Child<QLineEdit>(selector, "edCommResourceVal")->setText(QStringLiteral("7"));
    // Goes through the real button, so its connection to the dialog's acceptance is covered too.
    // The selector was opened with show(), not exec(), and the test reads result() itself.
    QTest::mouseClick(Child<QPushButton>(selector, "btOK"), Qt::LeftButton);
    QCOMPARE(selector.result(), int(QDialog::Accepted));
    QCOMPARE(inv->ModbusAdrParam->GetAS().Value, 7);
}

void tst_frmSelectInverter::filterShowsOlderModelsOnRequest() {
    TDialogScene s;
    QVERIFY(s.Show());
    QVERIFY(Child<QCheckBox>(s.dialog, "cbShowCurrentInvClasses")->isChecked());
    // MQ52 passes as an up-to-date model and KT52 does not, though both files are in the folder.
    QCOMPARE(s.Listed(), QStringList{"Veltrona MQ52"});
    Child<QCheckBox>(s.dialog, "cbShowCurrentInvClasses")->click();
    // The list is sorted by name: KT52 comes first although its file was written second.
    QCOMPARE(s.Listed(), (QStringList{"Veltrona KT52", "Veltrona MQ52"}));
    // Listed() reads the detection's rows, not the widget, so the tree is counted separately to
    // show that it followed the filter.
    QCOMPARE(Child<QTreeWidget>(s.dialog, "DrawTree")->topLevelItemCount(), 2);
}

// Setting 2611 holds "show all models": stored true, the "Show up-to-date
// models only" box is clear and the older model is listed; false or never
// stored, the box is ticked. A click stores the opposite of the box.
void tst_frmSelectInverter::showAllModelsIsSetting2611_data() {
    QTest::addColumn<QString>("stored"); // empty: nothing stored
    QTest::addColumn<bool>("upToDateOnly");
    // The empty text makes the test skip the write, so the settings start without a file; this
    // differs from a stored 0 but must lead to the same box.
    QTest::newRow("never stored") << "" << true;
    QTest::newRow("stored false") << "0" << true;
    QTest::newRow("stored true") << "1" << false;
}

void tst_frmSelectInverter::showAllModelsIsSetting2611() {
    QFETCH(QString, stored);
    QFETCH(bool, upToDateOnly);
    QTemporaryDir config;
    const QString file = config.filePath(QStringLiteral("user.conf"));
    const QString name = QStringLiteral("Settings/SettID2611");
    // The temporary QSettings writes its file when it is destroyed at the end of the statement, so
    // the value is on disk before Load() runs.
    if (!stored.isEmpty())
        QSettings(file, QSettings::IniFormat).setValue(name, stored.toInt());
    TSettings settings;
    settings.SetUserFile(file);
    settings.RegisterOptions();
    settings.Load();
    // The dialog reads and keeps the setting in the store of the procedure
    // manager's operation context.
    TMainServices services;
    TOperationContext operation(services);
    operation.SetSettings(&settings);
    // Settings, operation and manager are declared before the scene, so they outlive the dialog
    // that reads and writes through them.
    TSMngr manager(operation);
    TDialogScene s;
    // The dialog was constructed together with the scene, when there was no manager yet, so the
    // manager has to be in place before Show() for the stored value to count.
    s.procedures = &manager;
    QVERIFY(s.Show());
    auto* box = Child<QCheckBox>(s.dialog, "cbShowCurrentInvClasses");
    QCOMPARE(box->isChecked(), upToDateOnly);
    const QStringList all{"Veltrona KT52", "Veltrona MQ52"};
    QCOMPARE(s.Listed(), upToDateOnly ? QStringList{"Veltrona MQ52"} : all);

    box->click();
    QCOMPARE(s.Listed(), upToDateOnly ? all : QStringList{"Veltrona MQ52"});
    // Read while the dialog is still open, so the click itself must have stored it. Never stored:
    // the box starts ticked, the click clears it and the file holds 1. Stored 1: the box starts
    // clear, the click ticks it and the file holds 0.
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(name).toInt(), upToDateOnly ? 1 : 0);
}

// The two ends of the range and their neighbours just outside. "1a" makes sure that a leading
// digit is not taken as the address 1.
void tst_frmSelectInverter::modbusAddressRange_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0") << "0" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("255") << "255" << true;
    QTest::newRow("256") << "256" << false;
    QTest::newRow("not a number") << "1a" << false;
}

void tst_frmSelectInverter::modbusAddressRange() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    TDialogScene s;
    qvtest::TOwnInverterContext invContext;
    TInverter inv(QStringLiteral("Usb"), false, nullptr, invContext);
    QVERIFY(inv.LoadIdf(s.dir.filePath(QStringLiteral("Veltrona MQ52.idf"))));
    // 9 is none of the texts tried, so an address that was kept can be told from one that was set.
    inv.ModbusAdrParam->SetPrimaryAS(9);
    // Built on the scene's services, because the scene's prompt answers there and records the
    // refusal in boxes.
    TfrmCommResourceSelector selector(s.services);
    selector.SetInverter(&inv);
    selector.show();
    QCOMPARE(Child<QLineEdit>(selector, "edCommResourceVal")->text(), QStringLiteral("9"));
    Child<QLineEdit>(selector, "edCommResourceVal")->setText(text);
    // Apply() both checks and stores. "255" returns true, sets 255 and shows no box; "256" returns
    // false, leaves 9 and shows one box quoting the text.
    QCOMPARE(selector.Apply(), accepted);
    QCOMPARE(inv.ModbusAdrParam->GetAS().Value, accepted ? text.toInt() : 9);
    QCOMPARE(s.boxes.size(), accepted ? 0 : 1);
    if (!accepted)
        QCOMPARE(s.boxes.first(),
                 QStringLiteral("Value \"%1\" is out of range, allowed range: 1..255").arg(text));
}

void tst_frmSelectInverter::serialPortAndStation() {
    TDialogScene s;
    qvtest::TOwnInverterContext invContext;
    TInverter inv(QStringLiteral("Serial"), false, nullptr, invContext);
    QVERIFY(inv.LoadIdf(s.dir.filePath(QStringLiteral("Veltrona KT52.idf"))));
    // Set before the selector sees the inverter: a station name that is not empty is what makes it
    // open on "remote" below.
    inv.RemoteNodeName = QStringLiteral("STATION-7");
    TfrmCommResourceSelector selector(s.services);
    selector.SetInverter(&inv);
    // A scanned port shows its device beside its number.
    selector.ScannedPorts = [] {
        TScannedPort port;
        port.ComNumber = 5;
        port.Device = QStringLiteral("/dev/ttyUSB3");
        port.State = TPortScanState::Openable;
        return QList<TScannedPort>{port};
    };
    selector.show();
    QComboBox* ports = Child<QComboBox>(selector, "cbComPortVal");
    QVERIFY(ports->isVisible());
    // Entry 0 is the default port and entry n is Com n, so the index in the list equals the port
    // number. Choosing entry 5 therefore has to store 5 in ComPortParam.
    QCOMPARE(ports->itemText(0), QStringLiteral("Default serial port"));
    QCOMPARE(ports->itemText(5), QStringLiteral("Com 5   (/dev/ttyUSB3)"));
    QVERIFY(Child<QRadioButton>(selector, "rbRemote")->isChecked());
    QVERIFY(Child<QWidget>(selector, "pnRemoteInvAccessData")->isEnabled());
    QCOMPARE(Child<QLineEdit>(selector, "edStatNam")->text(), QStringLiteral("STATION-7"));
    Grab(&selector, QStringLiteral("frmCommResourceSelector-serial.png"));

    ports->setCurrentIndex(5);
    // Checking "local" also unchecks "remote" and must disable the station fields at once, before
    // anything is applied.
    Child<QRadioButton>(selector, "rbLocal")->setChecked(true);
    QVERIFY(!Child<QWidget>(selector, "pnRemoteInvAccessData")->isEnabled());
    QVERIFY(selector.Apply());
    QCOMPARE(inv.ComPortParam->GetAS().Value, 5);
    // Going local empties the station name in use, while the old one moves to RemoteNodeNameOld so
    // that it is not lost.
    QVERIFY(inv.RemoteNodeName.isEmpty());
    QCOMPARE(inv.RemoteNodeNameOld, QStringLiteral("STATION-7"));

    // The next time the station name entered last is offered again.
    selector.hide();
    selector.show();
    QVERIFY(Child<QRadioButton>(selector, "rbLocal")->isChecked());
    QCOMPARE(Child<QLineEdit>(selector, "edStatNam")->text(), QStringLiteral("STATION-7"));
    QCOMPARE(ports->currentIndex(), 5);
}

void tst_frmSelectInverter::detectOnUsbShowsProgressAndAddsTheDrive() {
    TDialogScene s;
    qvtest::TDriveRig rig;
    // Two drives at addresses 1 and 2. They differ only in register 1002, which the list below
    // shows as the type: 2 in slave 2 comes out as MQ52-B.
    rig.WriteDump(QStringLiteral("usb.qvdump"),
                  "slave 1\nreg 1000 0061\nreg 1001 0000\nreg 1002 0001\n"
                  "slave 2\nreg 1000 0061\nreg 1001 0000\nreg 1002 0002\n");
    // Slow answers, so that the run can be watched.
    QVERIFY(rig.StartServiceSim({QStringLiteral("--delay"), QStringLiteral("400")}));
    // The lambda refers to the scene, which is declared before the rig and so outlives it.
    rig.inverterList = [&s] { return s.inverters.Items(); };
    TCommServices& comm = rig.StartComm();
    s.context.SetComm(&comm);
    rig.ConnectServiceSim();
    TDriverServiceLink* link = comm.Manager()->ServiceLink();
    TOperationContext operation(s.services);
    TSMngr manager(operation);
    s.procedures = &manager;
    TInverterDetection& d = s.dialog.Detection();
    // These two fields are the scene's answers as owner: from here on the detection finds a driver
    // service and a USB inverter when it asks.
    s.serviceLink = link;
    s.usbPresent = true;
    d.AttachServiceLink(link);
    s.dialog.TickInterval = 100;
    s.housekeeping.setInterval(100);
    // The address request on the next line is made only once the link has registered. The wait
    // runs the event loop, for ten seconds at most.
    QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsRegistered, 10000);
    link->ReqModbAdrDetect = true;

    QVERIFY(s.Show());
    // Leaves USB as the only place to search, so the serial ports of the machine running the test
    // play no part.
    Child<QCheckBox>(s.dialog, "cbADetectOnSerial")->setChecked(false);
    Child<QPushButton>(s.dialog, "btAutodetect")->click();
    QVERIFY(Child<QProgressBar>(s.dialog, "pbProgress")->isVisible());
    QVERIFY(!Child<QPushButton>(s.dialog, "btAutodetect")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(s.dialog.TxLamp()->ONOFF(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(s.dialog.RxLamp()->ONOFF(), 10000);
    // Both conditions are needed, because a run can be over while its progress is still shown; the
    // next test steps through that gap tick by tick.
    QTRY_VERIFY_WITH_TIMEOUT(!d.Running() && !d.ProgressShown, 30000);
    QVERIFY(!Child<QProgressBar>(s.dialog, "pbProgress")->isVisible());
    QVERIFY(Child<QPushButton>(s.dialog, "btAutodetect")->isEnabled());
    QVERIFY(Child<QCheckBox>(s.dialog, "cbADetectOnUSB")->text().endsWith(QStringLiteral("(1, 2)")));

    // The list shows the two drives found, and no plain row.
    QTreeWidget* tree = Child<QTreeWidget>(s.dialog, "DrawTree");
    QTRY_COMPARE(tree->topLevelItemCount(), 2);
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->itemWidget(tree->topLevelItem(i), 1)->findChild<QLabel*>(QStringLiteral("lbRow"))->text();
    QVERIFY2(texts.at(1).contains(QStringLiteral("USB adr 2")) &&
                 texts.at(1).contains(QStringLiteral("Detected: MQ52-B")),
             qPrintable(texts.join('|')));
    QVERIFY(Child<QPushButton>(s.dialog, "btCancelDetection")->isVisible());
    Grab(&s.dialog, QStringLiteral("frmSelectInverter-detected.png"));

    tree->setCurrentItem(tree->topLevelItem(1));
    // The drive has reported its type itself, so the user is not asked for one and Add works
    // straight away, unlike with a plain row.
    QVERIFY(!Child<QWidget>(s.dialog, "pnBlink_IdentLabel")->isVisible());
    Child<QPushButton>(s.dialog, "btOK")->click();
    QCOMPARE(s.inverters.UserInverters().size(), 1);
    TInverter* inv = s.inverters.UserInverters().first();
    // The two values of 2 have different sources: the address is the slave number, the label is
    // the content of that drive's register 1002.
    QCOMPARE(inv->ModbusAdrParam->GetAS().Value, 2);
    QCOMPARE(inv->Roles.Label->GetPrimaryAS().Value, 2);
    QCOMPARE(s.inverters.Count(), 1); // no probe is left

    // The inverters go before the communication services, since their context hands them the
    // drivers of those services.
    while (s.inverters.Count() > 0)
        s.inverters.RemoveAndFree(s.inverters.GetItem(0));
    comm.Free();
    // The manager is local to the test and destroyed before the scene, so the scene lets go of it
    // first and answers null from then on.
    s.procedures = nullptr;
}

// A run whose procedure is stopped without its end (as a pass that cannot
// start stops it): the dialog follows what the detection's ticks find, with
// no tick of its own. The first frees the buttons; the second hides the
// progress.
void tst_frmSelectInverter::runStoppedWithoutItsEndIsFollowedOnTheHousekeepingTick() {
    TDialogScene s;
    s.housekeeping.stop(); // the test ticks
    TOperationContext operation(s.services);
    TSMngr manager(operation);
    s.procedures = &manager;
    QVERIFY(s.Show());
    // With USB unticked and no service link in the scene, the run needs no driver service and no
    // simulated drive.
    Child<QCheckBox>(s.dialog, "cbADetectOnUSB")->setChecked(false);
    auto* detect = Child<QPushButton>(s.dialog, "btAutodetect");
    detect->click();
    QVERIFY(s.detection.Running());
    QVERIFY(!detect->isEnabled());
    // Takes the procedure away behind the detection's back. Nothing is checked until the next
    // Tick(), which is where the loss is to be noticed.
    manager.StopAndFreeType(estADetect);

    s.detection.Tick();
    QVERIFY(detect->isEnabled());
    // Between the two ticks the button is free again but the bar still stands. Checking both here
    // pins down that order.
    QVERIFY(Child<QProgressBar>(s.dialog, "pbProgress")->isVisible());
    s.detection.Tick();
    QVERIFY(!Child<QProgressBar>(s.dialog, "pbProgress")->isVisible());
    QVERIFY(!Child<QPushButton>(s.dialog, "btCancelDetection")->isVisible());
    QVERIFY(detect->isEnabled());
    s.procedures = nullptr;
}

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// below because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(tst_frmSelectInverter)
#include "tst_frmSelectInverter.moc"
