// The USB road through the main window, as a user meets it on the demo
// project: the demo's USB inverter answers from the driver-service simulator
// (started on the demo's Modbus dump), and the control bar's keys drive it:
// select it in the tree, on-line, read all, an edit typed into the grid,
// write (the drive's memory holds it), store, run and stop, Direct with an
// edit written at once, off-line. And the service going away while the
// inverter is on-line.

#include "support/QvTest.h"
#include "common/Settings.h"
#include "support/ui/MainScene.h"

#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "comm/ModbusRtu.h"
#include "comm/PrivInv.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/Operation.h"
#include "operation/OperationDialogs.h"
#include "operation/ui/frInvControlBarPanel.h"
#include "project/QVProject.h"
#include "shell/CommServices.h"
#include "shell/SessionConfig.h"
#include "shell/ui/frmMain.h"
#include "views/VisualGroup.h"
#include "wizards/ui/frmAsisInitInv.h"
#include "wizards/ui/frmAsisAutotuning.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

const QString DemoFolder = QStringLiteral(QV_SOURCE_DATA_DIR "/demo/");
constexpr quint8 Slave = 1; // the demo's USB inverter answers at Modbus address 1
constexpr int RunCoil = 1;  // the drive runs while it is set (as a parameter numbers coils)

// The demo project and its files copied to a folder of the test's own, the
// driver-service simulator on the demo's Modbus dump, and the main window
// pointed at both, with its questions answered by script and what the user
// would see recorded.
struct TUsbScene : qvtest::TMainScene {
    QTemporaryDir dir;
    std::unique_ptr<QProcess> sim;
    quint16 port = 0;
    QStringList confirmed;
    TInverter* mixer = nullptr;

    bool Start() {
        // The demo project and dumps, and the shipped definitions it names.
        const QStringList files = QDir(DemoFolder).entryList(QDir::Files);
        for (const QString& name : files)
            if (!QFile::copy(DemoFolder + name, dir.filePath(name)))
                return false;
        for (const QString& name : QDir(QStringLiteral(QV_SOURCE_DATA_DIR)).entryList({QStringLiteral("*.idf")}, QDir::Files))
            if (!QFile::copy(QStringLiteral(QV_SOURCE_DATA_DIR "/") + name, dir.filePath(name)))
                return false;
        sim = qvtest::StartServiceSim(dir.filePath(QStringLiteral("DemoMV52.qvdump")), 0, port);
        if (!sim)
            return false;
        QSettings config(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
        config.setValue(QStringLiteral("Settings/cbStartupAction"), 0);
        config.setValue(QStringLiteral("Settings/DriverServicePort"), port);
        config.remove(QStringLiteral("MRU"));
        config.sync();
        // As the demo runs: the serial inverter from the built-in simulated drive.
        TSettings().SetOption(TOptionKey::PrivInvDumpFolder, dir.path() + QLatin1Char('/')); // read by the session's store
        Form().Session().Config().SetIdfFolder(dir.path() + QLatin1Char('/'));
        TCommandLine commandLine;
        commandLine.Items = {dir.filePath(QStringLiteral("Demo.qvp"))};
        commandLine.PrivMode = QStringLiteral("DEMOKT52.TXT");
        Form().Session().SetCommandLine(commandLine);
        form->resize(1300, 750);
        if (!Show() || !QTest::qWaitFor([this] { return form->Session().Project() != nullptr; }, 20000))
            return false;
        prompt.Always(qvtest::EAsk::MsgDefault, [this](const qvtest::TAsked& q) {
            boxes << q.Text;
            return 0;
        });
        prompt.Always(qvtest::EAsk::ConfirmRead, IDOK);
        RecordStatusLine();
        prompt.Always(qvtest::EAsk::ConfirmWrite, [this](const qvtest::TAsked& q) {
            TWriteConfirmation& c = *q.Confirmation;
            confirmed << c.Details;
            return c.OkEnabled ? MrOK : MrCancel;
        });
        for (TInverter* inv : form->Session().Project()->InvertersInTreeOrder())
            if (inv->Name() == QLatin1String("Mixer"))
                mixer = inv;
        // The user sees the service connected in the status line first.
        return mixer && QTest::qWaitFor(
                            [this] {
                                const TDriverServiceLink* link = form->Session().Comm()->Manager()->ServiceLink();
                                return link && link->LinkState == TDriverServiceLink::lsRegistered;
                            },
                            20000);
    }
    ~TUsbScene() override {
        form.reset(); // while the service still answers
        if (sim && sim->state() != QProcess::NotRunning) {
            sim->kill();
            sim->waitForFinished(5000);
        }
    }

    TInvParam* Param(const char* ident) const { return mixer->Params.FindByIdentifier(QLatin1String(ident)); }
    QString Cell(const char* ident, int headerId) const { return TMainScene::Cell(Param(ident), headerId); }
    bool Type(const char* ident, const QString& text) { return TMainScene::Type(Param(ident), text); }

    // What the simulator's memory holds at the parameter's place, most
    // significant word first (as the drive sends it).
    std::optional<qint64> DriveValue(int address, int bytes) const {
        const std::optional<QByteArray> data = qvtest::ServiceSimExchange(port, TModbusRtu::Read(Slave, address, bytes));
        if (!data || data->size() != bytes)
            return std::nullopt;
        qint64 value = 0;
        for (char b : *data)
            value = value << 8 | quint8(b);
        return value;
    }
    std::optional<qint64> DriveValue(const char* ident) const {
        const TInvParam* p = Param(ident);
        return p ? DriveValue(p->Address, p->Desc().Size) : std::nullopt;
    }
    // The coil, numbered as a parameter gives it (the frame's number plus one).
    std::optional<bool> DriveCoil(int coil) const {
        const std::optional<QByteArray> data = qvtest::ServiceSimExchange(port, TModbusRtu::ReadCoil(Slave, coil));
        if (!data || data->isEmpty())
            return std::nullopt;
        return (quint8(data->at(0)) & 1) != 0;
    }
    QString Seen() const { return boxes.join(QLatin1Char('|')) + QStringLiteral(" / ") + status.join(QLatin1Char('|')); }
};

bool Idle(TInverter* inv) { return qvtest::BarIdle(inv); }

// On-line, with everything read (the demo's values in the grid).
bool OnLineAndRead(TUsbScene& s) {
    if (!s.ClickViewInTree(s.mixer->MasterGroup) || s.Panel()->Inverter() != s.mixer)
        return false;
    if (!s.Press(ecbOnLine)) // F3
        return false;
    if (!QTest::qWaitFor([&] { return s.mixer->OnLineModeValue() == eolmOnLine && Idle(s.mixer); }, 30000))
        return false;
    const qsizetype shown = s.status.size();
    if (!s.Press(ecbRead)) // F9
        return false;
    return QTest::qWaitFor(
        [&] { return Idle(s.mixer) && s.status.mid(shown).contains(GetMLText(mlReadUSSuccess)); }, 30000);
}

} // namespace

class tst_MainRoadUsb : public QObject {
    Q_OBJECT

private slots:
    void init() {
        qvtest::ResetMainWindowState();
    }

    // The whole road on the demo's USB inverter.
    void usbInverterThroughTheBar() {
        TUsbScene s;
        QVERIFY(s.Start());
        const TTroubleReport& report = s.form->Session().TroubleReportModel();
        QVERIFY2(!report.HasErrors, qPrintable(report.Texts().join(QLatin1Char('|'))));
        QVERIFY2(OnLineAndRead(s), qPrintable(s.Seen()));
        TfrInvControlBarPanel* panel = s.Panel();
        QVERIFY(panel->Button(ecbOnLine)->isChecked());
        QTRY_VERIFY(panel->LampLit("plSimpleOnLine"));
        QTRY_VERIFY_WITH_TIMEOUT(panel->LampLit("plTx"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->LampLit("plRx"), 10000);

        // F9 showed the dump's values in the grid.
        QCOMPARE(s.Cell("F001", ehiActualValue), QStringLiteral("50.00Hz"));
        QCOMPARE(s.Cell("b012", ehiActualValue), QStringLiteral("15.0A"));
        QCOMPARE(s.Cell("A061", ehiActualValue), QStringLiteral("0.00Hz"));
        QTRY_COMPARE_WITH_TIMEOUT(s.Cell("INV_STATUS1", ehiActualValue), QStringLiteral("0-Stop"), 10000);
        QCOMPARE(s.mixer->CommErrors().Info.Count, 0);

        // An edit typed into the grid; its change script gives A062 its new limit.
        QVERIFY(s.Type("A061", QStringLiteral("45")));
        QTRY_COMPARE(s.Param("A061")->UserSetting.Value, 4500);
        QCOMPARE(s.Cell("A061", ehiOFFLineEdit), QStringLiteral("45.00Hz"));
        QCOMPARE(s.Param("A062")->RangeHigh.Value, 4500);

        QVERIFY(s.Press(ecbWrite)); // F10
        QTRY_VERIFY_WITH_TIMEOUT(!s.confirmed.isEmpty() && Idle(s.mixer), 30000);
        QVERIFY2(s.DriveValue("A061").value_or(-1) == 4500, qPrintable(s.confirmed.join('|') + s.Seen()));
        QCOMPARE(s.Param("A061")->GetPrimaryAS().Value, 4500);
        QTRY_COMPARE(s.Cell("A061", ehiActualValue), QStringLiteral("45.00Hz"));

        QVERIFY(s.Press(ecbStore)); // F11
        QTRY_VERIFY_WITH_TIMEOUT(s.mixer->UnstoredParams().isEmpty() && Idle(s.mixer), 30000);
        QTRY_VERIFY(!panel->LampLit("plStoreNeeded"));

        // F5 runs forward: the drive's run coil is set and the bar shows it;
        // F7 stops it.
        QVERIFY2(s.Press(ecbRunFw), qPrintable(s.Seen())); // F5
        QTRY_VERIFY_WITH_TIMEOUT(Idle(s.mixer) && !s.mixer->HasReceptOfKind(erkRunStop) &&
                                     !s.mixer->HasReceptOfKind(erkRunVerify),
                                 30000);
        QVERIFY2(s.DriveCoil(RunCoil).value_or(false), qPrintable(s.Seen()));
        QCOMPARE(s.DriveValue("d003").value_or(-1), 1);
        QTRY_VERIFY_WITH_TIMEOUT(s.mixer->GetRunState() == TRunState::Running, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->RunStateText(), QStringLiteral("FW"), 15000);
        // The grid's drive status follows the drive's status word.
        QTRY_COMPARE_WITH_TIMEOUT(s.Cell("INV_STATUS1", ehiActualValue), QStringLiteral("3-Run"), 15000);

        QVERIFY(s.Press(ecbStop)); // F7
        QTRY_VERIFY_WITH_TIMEOUT(Idle(s.mixer) && s.mixer->StopRun().StopRequests.empty() &&
                                     !s.mixer->HasReceptOfKind(erkRunStop) &&
                                     !s.mixer->HasReceptOfKind(erkRunVerify),
                                 30000);
        QVERIFY2(!s.DriveCoil(RunCoil).value_or(true), qPrintable(s.Seen()));
        QCOMPARE(s.DriveValue("d003").value_or(-1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(panel->RunStateText(), QStringLiteral("STOP"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(s.Cell("INV_STATUS1", ehiActualValue), QStringLiteral("0-Stop"), 15000);

        // F2: Direct; an edit is written at once.
        QVERIFY(s.Press(ecbDirect));
        QTRY_VERIFY_WITH_TIMEOUT(s.mixer->OnLineModeValue() == eolmDirect && Idle(s.mixer), 30000);
        QTRY_VERIFY(panel->LampLit("plDirectOnLine"));
        // The grid lets a row be edited once the drive's run state says it may
        // be written now (read first when it is not known).
        QVERIFY(s.Type("A062", QStringLiteral("5")));
        QTRY_COMPARE_WITH_TIMEOUT(s.DriveValue("A062").value_or(-1), 500, 30000);

        // F4: off-line (what Direct wrote is stored first, the motor being stopped).
        QVERIFY(s.Press(ecbOffLine));
        QTRY_VERIFY_WITH_TIMEOUT(s.mixer->OnLineModeValue() == eolmOffLine && Idle(s.mixer), 30000);
        QVERIFY(panel->Button(ecbOffLine)->isChecked());
        QVERIFY(s.mixer->UnstoredParams().isEmpty());
        QCOMPARE(s.mixer->CommErrors().Info.Count, 0);

        // Save, close, open again: the edits and the drive's Modbus address
        // are kept; the drive comes back off-line.
        QVERIFY(s.form->Session().Project()->IsModified());
        s.form->MainAction(QStringLiteral("acSaveProject"))->trigger();
        QVERIFY(!s.form->Session().Project()->IsModified());
        const qsizetype boxesBeforeClose = s.boxes.size();
        s.form->MainAction(QStringLiteral("acCloseProject"))->trigger();
        QTRY_VERIFY(!s.form->Session().Project());
        QCOMPARE(s.boxes.size(), boxesBeforeClose); // saved: nothing asked
        QVERIFY(s.form->OpenProject(s.dir.filePath(QStringLiteral("Demo.qvp"))));
        s.mixer = nullptr;
        for (TInverter* inv : s.form->Session().Project()->InvertersInTreeOrder())
            if (inv->Name() == QLatin1String("Mixer"))
                s.mixer = inv;
        QVERIFY(s.mixer);
        QCOMPARE(s.mixer->OnLineModeValue(), eolmOffLine);
        QCOMPARE(s.mixer->ModbusAdrParam->GetPrimaryAS().Value, int(Slave));
        for (const auto& [ident, value] : {std::pair{"A061", 4500}, {"A062", 500}}) {
            QCOMPARE(s.Param(ident)->UserSetting.Value, value);
            QVERIFY(s.Param(ident)->UserSetting.Valid);
        }
    }

    // The auto-tuning assistant on the demo's USB inverter, as the user runs
    // it from its window: Start takes the drive on-line and starts the
    // tuning, the title follows the drive's progress, the user reports what
    // the drive's display showed, and the result page follows. Nothing in
    // between is an error box; on "Done" the drive stops.
    void autotuningThroughItsWindow() {
        TUsbScene s;
        QVERIFY(s.Start());
        QVERIFY(s.ClickViewInTree(s.mixer->MasterGroup));
        QStringList titles;
        QString result;
        bool resultPage = false;
        s.form->DialogRunner() = [&](QDialog* dialog) {
            auto* window = qobject_cast<TfrmAsisAutotuning*>(dialog);
            if (!window)
                return 0;
            window->show();
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btStart")), Qt::LeftButton);
            auto* title = window->findChild<QLabel*>(QStringLiteral("lbProgressTitle"));
            QPushButton* success = window->findChild<QPushButton*>(QStringLiteral("btObservedSuccess"));
            if (!title || !success)
                return 0;
            // Until the drive's progress has reached 100; the user reports
            // only then what the drive's display showed.
            const bool tuned = QTest::qWaitFor(
                [&] {
                    if (titles.isEmpty() || titles.back() != title->text())
                        titles << title->text();
                    return title->text().endsWith(QLatin1String("(100)"));
                },
                30000);
            if (tuned && success->isVisible())
                QTest::mouseClick(success, Qt::LeftButton);
            auto* page = window->findChild<QWidget*>(QStringLiteral("pnATResult"));
            resultPage = page && QTest::qWaitFor([&] { return page->isVisible(); }, 30000);
            if (auto* label = window->findChild<QLabel*>(QStringLiteral("lbATResult")))
                result = label->text();
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btCancelClose")), Qt::LeftButton);
            return 0;
        };
        QAction* item = nullptr;
        for (QAction* a : s.form->findChildren<QAction*>(QStringLiteral("mnuAsisAutotuningMV52")))
            item = a;
        QVERIFY(item && item->isEnabled());
        item->trigger();
        QVERIFY2(resultPage, qPrintable(titles.join(u'|') + QStringLiteral(" / ") + s.Seen()));
        QVERIFY2(s.boxes.isEmpty(), qPrintable(s.Seen()));
        // The progress the drive reported, in steps, up to 100.
        QVERIFY2(titles.size() >= 3 && titles.back().endsWith(QLatin1String("(100)")), qPrintable(titles.join(u'|')));
        QCOMPARE(result, GetMLText(mlAsisATSucces) + QStringLiteral(" (100)"));
        QTRY_VERIFY_WITH_TIMEOUT(!s.DriveCoil(RunCoil).value_or(true), 30000);
    }

    // "Initialize Inverter..." on the demo with both drives off-line, as the
    // user meets it: the serial drive's class has no initialisation, so the
    // supported models are named and nothing opens; the USB drive is
    // identified first, and the assistant opens for it only then.
    void initialiseOffLineDrives() {
        TUsbScene s;
        QVERIFY(s.Start());
        TInverter* conveyor = nullptr;
        for (TInverter* inv : s.form->Session().Project()->InvertersInTreeOrder())
            if (inv->Name() == QLatin1String("Conveyor"))
                conveyor = inv;
        QVERIFY(conveyor);
        QList<TInverter*> boundTo;
        s.form->DialogRunner() = [&](QDialog* dialog) {
            if (auto* window = qobject_cast<TfrmAsisInitInv*>(dialog)) {
                window->show(); // binds the window to the active inverter
                boundTo << window->Assistant().Inverter();
                window->close();
            }
            return 0;
        };
        QAction* initialise = s.form->MainAction(QStringLiteral("acInitializeInverter"));
        QVERIFY(initialise);

        QVERIFY(s.ClickViewInTree(conveyor->MasterGroup));
        QVERIFY(initialise->isEnabled());
        initialise->trigger();
        qvtest::RunDeferredCalls(s.services);
        const QString notSupported = GetMLText(mlInitInvNotSupp) + QStringLiteral(" MV52, MQ52, BEX9, KT85D");
        QVERIFY2(s.status.contains(notSupported), qPrintable(s.Seen()));
        QVERIFY2(s.boxes.contains(notSupported), qPrintable(s.Seen()));
        QVERIFY(boundTo.isEmpty());
        QCOMPARE(conveyor->OnLineModeValue(), eolmOffLine);

        QVERIFY(s.ClickViewInTree(s.mixer->MasterGroup));
        QCOMPARE(s.mixer->OnLineModeValue(), eolmOffLine);
        const qsizetype seen = s.status.size();
        initialise->trigger();
        // Not before the drive has answered who it is.
        QVERIFY(boundTo.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(boundTo, QList<TInverter*>{s.mixer}, 30000);
        QVERIFY2(s.status.mid(seen).filter(QStringLiteral("failed"), Qt::CaseInsensitive).isEmpty(),
                 qPrintable(s.Seen()));
        QTRY_VERIFY(Idle(s.mixer));
        QCOMPARE(s.mixer->OnLineModeValue(), eolmOffLine);
    }

    // The service goes away while the inverter is on-line: the write ends
    // with a message, the inverter off-line, and nothing counts as written.
    void serviceGoneWhileOnLine() {
        TUsbScene s;
        QVERIFY(s.Start());
        QVERIFY2(OnLineAndRead(s), qPrintable(s.Seen()));
        QVERIFY(s.Type("A061", QStringLiteral("45")));
        QTRY_COMPARE(s.Param("A061")->UserSetting.Value, 4500);

        s.sim->kill();
        s.sim->waitForFinished(5000);
        const qsizetype seen = s.boxes.size() + s.status.size();
        s.Key(ecbWrite)->trigger(); // F10
        QTRY_VERIFY_WITH_TIMEOUT(s.mixer->OnLineModeValue() == eolmOffLine && Idle(s.mixer), 60000);
        // The user is told that the service does not answer.
        QVERIFY2(s.boxes.size() + s.status.size() > seen, qPrintable(s.Seen()));
        QVERIFY2(s.Seen().contains(GetMLText(mlConnServiceNok)), qPrintable(s.Seen()));
        QCOMPARE(s.Param("A061")->GetPrimaryAS().Value, 0);
        QCOMPARE(s.Param("A061")->UserSetting.Value, 4500);
        QVERIFY(s.mixer->UnstoredParams().isEmpty());
        QVERIFY(s.Panel()->Button(ecbOffLine)->isChecked());
    }
};

QTEST_MAIN(tst_MainRoadUsb)
#include "tst_MainRoadUsb.moc"
