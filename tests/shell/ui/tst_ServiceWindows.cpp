// The older drives' auto-tuning wizard in the running program against the
// pty drive of family 2 (its remote operator's tuning display): the Wizards
// menu's item takes the selected inverter to Direct mode (from off-line and
// from on-line, asking with the wizard's text when the project differs from
// the drive), the wizard then runs its procedure through its buttons: A02
// and the tuning settings written, H01 written through the display walk, RUN
// pressed, the display read until the drive reports the end; then the drive
// is stopped and restored, and the result shown (the measured constants, or
// the failure). Cancel while the drive tunes stops and restores it. "Try
// again" returns to START, and a second run succeeds. Closed, the wizard
// gives the inverter back its mode.

#include "support/DriveRig.h"
#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"
#include "operation/OperationDialogs.h"
#include "operation/ui/frInvControlBarPanel.h"
#include "shell/ui/ServiceWindows.h"
#include "shell/ui/WizardMenu.h"
#include "shell/ui/frmMain.h"
#include "wizards/WizAT_KT41Steps.h"
#include "wizards/ui/frmWizAT_KT41.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QTest>

#include <optional>

namespace {

constexpr int ComNumber = 23;

struct TDefParam {
    const char* Ident;
    const char* Address;
    const char* Extra;
};

// A drive of family 2 (drive type 30, label 3) with what the wizard reads and
// writes. Words are little-endian; the values of the dump are given beside.
const TDefParam Params[] = {
    {"IDENT_CheckType", "$0200", "accesstype=Readonly|rangelow=0|rangehigh=65535"},
    {"IDENT_Label", "$0202", "displaykind=MenuOnly|valuestrings=3:\"KT41-015\"|inverterproperty=1"},
    {"D003", "$40BA", "accesstype=Readonly|rangelow=0|rangehigh=65535"},
    {"A02", "$0400", "displaykind=Menu|valuestrings=0:\"Keypad\",1:\"Terminal\",2:\"Operator\""}, // 1
    {"A03", "$0402", "decimalplaces=1|rangelow=300|rangehigh=4000"},                               // 50.0
    {"A04", "$0404", "decimalplaces=1|rangelow=300|rangehigh=4000"},                               // 60.0
    {"A20", "$0406", "decimalplaces=1|rangelow=0|rangehigh=4000"},                                 // 10.0
    {"A44", "$0408", "rangelow=0|rangehigh=2"},                                                    // 0
    {"A51", "$040A", "rangelow=0|rangehigh=1"},                                                    // 1
    {"A71", "$040C", "rangelow=0|rangehigh=1"},                                                    // 1
    {"A82", "$040E", "displaykind=Menu|valuestrings=200:\"200V\",230:\"230V\",400:\"400V\",460:\"460V\""}, // 400
    {"F02", "$0410", "decimalplaces=1|rangelow=1|rangehigh=30000"},                                // 5.0
    {"F03", "$0412", "decimalplaces=1|rangelow=1|rangehigh=30000"},                                // 5.0
    {"F04", "$0414", "displaykind=Menu|valuestrings=0:\"FWD\",1:\"REV\""},                          // 0
    {"H03", "$0416", "displaykind=Menu|valuestrings=2:\"0.2kW\",3:\"0.4kW\",4:\"0.75kW\""},          // 3
    {"H04", "$0418", "displaykind=Menu|valuestrings=2:\"2p\",4:\"4p\",6:\"6p\""},                    // 4
    {"H20", "$0420", "rangelow=0|rangehigh=65535"},                                                // 1000
    {"H21", "$0422", "rangelow=0|rangehigh=65535"},                                                // 1100
    {"H22", "$0424", "rangelow=0|rangehigh=65535"},                                                // 1200
    {"H23", "$0426", "rangelow=0|rangehigh=65535"},                                                // 1300
    {"H24", "$0428", "rangelow=0|rangehigh=65535"},                                                // 1400
    {"H30", "$0430", "rangelow=0|rangehigh=65535"},                                                // 0
    {"H31", "$0432", "rangelow=0|rangehigh=65535"},
    {"H32", "$0434", "rangelow=0|rangehigh=65535"},
    {"H33", "$0436", "rangelow=0|rangehigh=65535"},
    {"H34", "$0438", "rangelow=0|rangehigh=65535"},
};

QStringList Definition() {
    QStringList lines{"Definition for the tuning wizard tests", "", "[inverter]", "class=KT41", "region=eu"};
    for (const TDefParam& p : Params) {
        lines << "" << "[parameter]" << QStringLiteral("identifier=") + p.Ident
              << QStringLiteral("name=en \"") + p.Ident + '"' << QStringLiteral("address=") + p.Address
              << QStringLiteral("size=2") << QString::fromLatin1(p.Extra).split('|', Qt::SkipEmptyParts);
    }
    return lines;
}

QByteArray Dump() {
    return "; family 2 tuning drive\r\n"
           "Adr: $200\r\n1E000300\r\n"
           "Adr: $400\r\n0100F4015802640000000100010090013200320000000300" "0400\r\n"
           "Adr: $420\r\nE8034C04B00414057805\r\n"
           "Adr: $430\r\n00000000000000000000\r\n";
}

// What a successful tuning measures: H30..H34 = 1111, 2222, 3333, 4444, 5555.
const QString Measured = QStringLiteral("0x0430:5704AE08050D5C11B315");

enum class TEnd { End, NG, Cancel };

struct TWizardScene : qvtest::TDriveRig, qvtest::TMainScene {
    TInverter* inv = nullptr;
    QProcess* tool = nullptr;
    QString toolLog;
    // The wizard's progress texts in order.
    QStringList progress;

    ~TWizardScene() override { form.reset(); }

    bool Start(const QStringList& toolArgs) {
        WriteDefinition(QStringLiteral("kt41.idf"), Definition());
        WriteDump(QStringLiteral("kt41.txt"), Dump());
        tool = StartDrive(ComNumber, QStringList{"--panel", "--tuning-ms", "400", "--run-source", "0x0400",
                                                 "--tuned", Measured} +
                                         toolArgs);
        if (!tool || !Show())
            return false;
        form->resize(1200, 700);
        NewProjectWithLine();
        inv = form->AddInverterFromIdf(idf);
        if (!inv)
            return false;
        inv->Roles.Label->SetPrimaryAS(3); // the drive's model, as the add dialog sets it
        form->SelectInverter(inv);
        return BindToPort(*inv, ComNumber);
    }
    TInvParam* P(const char* ident) const { return inv->Params.FindByIdentifier(QLatin1String(ident)); }
    // The drive's log lines, and those of its panels.
    QStringList ToolLog() {
        toolLog += QString::fromUtf8(tool->readAllStandardError());
        return toolLog.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList PanelLog() { return ToolLog().filter(QStringLiteral("panel:")); }
    // The value the drive holds now.
    std::optional<qint32> DriveValue(const char* ident) {
        TInvParam* p = P(ident);
        p->EELastRead.Valid = false;
        p->QueueRead(nullptr, 0);
        if (!QTest::qWaitFor([&] { return p->EELastRead.Valid; }, 30000))
            return std::nullopt;
        return p->EELastRead.Value;
    }
    QAction* MenuItem() const { return TWizardMenu::Of(*form)->Item(QStringLiteral("mnuWizAT_KT41")); }
    // The menu's item, as the user picks it once it is offered.
    bool PickWizard() {
        if (!QTest::qWaitFor([this] { return (form->UpdateMainActions(0), MenuItem()->isVisible()); }, 15000))
            return false;
        MenuItem()->trigger();
        return true;
    }
    // The wizard shown by the main window's modal runner, its progress
    // recorded.
    void Follow(TfrmWizAT_KT41* wizard) {
        wizard->show();
        QObject::connect(wizard->Steps(), &TWizAT_KT41Steps::ProgressChanged, wizard,
                         [this](const QString& text) { progress << text; });
    }
    static void Click(TfrmWizAT_KT41* wizard, const char* name) {
        auto* button = wizard->findChild<QAbstractButton*>(QLatin1String(name));
        QVERIFY2(button && button->isVisible() && button->isEnabled(), name);
        button->click();
    }
    static bool Shown(TfrmWizAT_KT41* wizard, const char* name) {
        const QWidget* w = wizard->findChild<QWidget*>(QLatin1String(name));
        return w && w->isVisible();
    }
    static QString LabelText(TfrmWizAT_KT41* wizard, const char* name) {
        const QLabel* label = wizard->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    bool SawTuningDisplay() const {
        return progress.contains(GetMLText(mlWizATProcWaiting) + QStringLiteral("\"Tuning...       \")"));
    }
};

} // namespace

class tst_ServiceWindows : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }
    void wizardTunesTheDrive_data();
    void wizardTunesTheDrive();
    void tryAgainRunsOnceMore();
};

void tst_ServiceWindows::wizardTunesTheDrive_data() {
    QTest::addColumn<bool>("onLine");    // the mode before: On-line, else Off-line
    QTest::addColumn<bool>("differs");   // the project's A03 differs from the drive's
    QTest::addColumn<bool>("rotation");
    QTest::addColumn<int>("end");
    QTest::newRow("off-line, without rotation, tuning ends") << false << true << false << int(TEnd::End);
    QTest::newRow("off-line, with rotation, tuning fails") << false << false << true << int(TEnd::NG);
    QTest::newRow("on-line, with rotation, tuning ends") << true << false << true << int(TEnd::End);
    QTest::newRow("on-line, without rotation, tuning fails") << true << true << false << int(TEnd::NG);
    QTest::newRow("on-line, cancelled while the drive tunes") << true << false << false << int(TEnd::Cancel);
}

void tst_ServiceWindows::wizardTunesTheDrive() {
    QFETCH(bool, onLine);
    QFETCH(bool, differs);
    QFETCH(bool, rotation);
    QFETCH(int, end);
    TWizardScene s;
    QStringList toolArgs;
    if (end == int(TEnd::NG))
        toolArgs << "--tuning-ng";
    if (end == int(TEnd::Cancel))
        toolArgs << "--tuning-ms" << "600000"; // the tuning runs until it is stopped
    QVERIFY(s.Start(toolArgs));
    TInverter* inv = s.inv;
    if (onLine) {
        QVERIFY(s.Press(ecbOnLine));
        QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == eolmOnLine && qvtest::BarIdle(inv), 30000);
    }
    // The project's values: the drive's, unless A03 is to differ.
    for (const TDefParam& p : Params) {
        if (QByteArray(p.Extra).contains("Readonly") || QByteArray(p.Ident).startsWith("IDENT"))
            continue;
        const std::optional<qint32> value = s.DriveValue(p.Ident);
        QVERIFY2(value, p.Ident);
        s.P(p.Ident)->UserSetting = RInverterValue::Of(*value);
    }
    if (differs)
        s.P("A03")->UserSetting = RInverterValue::Of(600);
    // The Direct-mode question says that the wizard enters Direct mode;
    // Read takes the drive's values.
    if (differs)
        s.prompt.Expect(qvtest::EAsk::DirectMode, GetMLText(MLDirectReadWriteWiz), MrYes);
    int shown = 0;
    quint8 modeWhenShown = 0;
    s.form->ModalRunner = [&](QDialog* dialog) {
        auto* wizard = qobject_cast<TfrmWizAT_KT41*>(dialog);
        if (!wizard)
            return dialog->exec();
        ++shown;
        modeWhenShown = inv->OnLineModeValue();
        s.Follow(wizard);
        [&] {
            if (rotation)
                wizard->findChild<QRadioButton*>(QStringLiteral("rbWithRotation"))->click();
            TWizardScene::Click(wizard, "btNext");
            TWizardScene::Click(wizard, "btNext");
            QCOMPARE(wizard->Page(), 3);
            TWizardScene::Click(wizard, "btStart");
            QVERIFY(wizard->Steps()->Busy());
            if (end == int(TEnd::Cancel)) {
                QTRY_VERIFY_WITH_TIMEOUT(s.SawTuningDisplay(), 90000);
                TWizardScene::Click(wizard, "btCancel");
                // The drive is stopped and restored first; then the window
                // closes by itself, with no result.
                QTRY_VERIFY_WITH_TIMEOUT(!wizard->isVisible(), 60000);
                QVERIFY(!wizard->Steps()->Busy());
                return;
            }
            QTRY_VERIFY_WITH_TIMEOUT(!wizard->Steps()->Busy(), 120000);
            QVERIFY(s.SawTuningDisplay());
            if (end == int(TEnd::End)) {
                QVERIFY(TWizardScene::Shown(wizard, "pnResultSuccess"));
                QVERIFY(!TWizardScene::Shown(wizard, "pnResultFail"));
                // The standard constants beside the measured ones, read
                // from the drive after the tuning.
                QCOMPARE(TWizardScene::LabelText(wizard, "lbH20"), QStringLiteral("1000"));
                QCOMPARE(TWizardScene::LabelText(wizard, "lbH24"), QStringLiteral("1400"));
                QCOMPARE(TWizardScene::LabelText(wizard, "lbH30"), QStringLiteral("1111"));
                QCOMPARE(TWizardScene::LabelText(wizard, "lbH34"), QStringLiteral("5555"));
            } else {
                QVERIFY(TWizardScene::Shown(wizard, "pnResultFail"));
                QVERIFY(!TWizardScene::Shown(wizard, "pnResultSuccess"));
            }
            TWizardScene::Click(wizard, "btClose");
        }();
        wizard->hide();
        return wizard->result();
    };
    QVERIFY(s.PickWizard());
    // The inverter goes to Direct mode first (identified, read, compared);
    // the wizard shows once it is there.
    QTRY_VERIFY_WITH_TIMEOUT(shown == 1, 60000);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(modeWhenShown, quint8(eolmDirect));
    QVERIFY(s.prompt.Verify());
    if (differs)
        QCOMPARE(s.P("A03")->UserSetting.Value, 500); // Read took the drive's value

    // On the drive: the tuning mode went through the display walk, the drive
    // tuned and ended as it should.
    const QString method = rotation ? QStringLiteral("AUT") : QStringLiteral("NRT");
    const QStringList panel = s.PanelLog();
    QVERIFY2(panel.contains(QStringLiteral("panel: stored F-05 = %1").arg(rotation ? 1 : 2)), qPrintable(panel.join('\n')));
    QVERIFY(panel.contains(QStringLiteral("panel: tuning ") + method + QStringLiteral(" started")));
    const QString ending = end == int(TEnd::End)  ? QStringLiteral("panel: tuning ") + method + QStringLiteral(" END")
                           : end == int(TEnd::NG) ? QStringLiteral("panel: tuning ") + method + QStringLiteral(" NG")
                                                  : QStringLiteral("panel: tuning aborted, NG");
    QVERIFY2(panel.contains(ending), qPrintable(panel.join('\n')));
    QVERIFY(!panel.filter(QStringLiteral("RUN refused")).size());

    // Back to the mode before, pressed on the control bar.
    const quint8 before = onLine ? eolmOnLine : eolmOffLine;
    QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == before && qvtest::BarIdle(inv), 30000);
    QVERIFY(s.Panel()->Button(onLine ? ecbOnLine : ecbOffLine)->isChecked());

    // The temporary changes are written back, the prepared settings stay.
    QCOMPARE(s.DriveValue("A02"), std::optional<qint32>(1));
    QCOMPARE(s.DriveValue("A20"), std::optional<qint32>(100));
    QCOMPARE(s.DriveValue("F02"), std::optional<qint32>(50));
    QCOMPARE(s.DriveValue("F04"), std::optional<qint32>(0));
    QCOMPARE(s.DriveValue("A44"), std::optional<qint32>(2));
    QCOMPARE(s.DriveValue("A71"), std::optional<qint32>(0));
    QCOMPARE(s.DriveValue("A51"), std::optional<qint32>(0));
    QCOMPARE(s.DriveValue("D003"), std::optional<qint32>(0)); // the motor stands
    QVERIFY2(s.boxes.isEmpty(), qPrintable(s.boxes.join('|')));
}

// A failed tuning, "Try again", the drive put right, START again: the
// second run succeeds.
void tst_ServiceWindows::tryAgainRunsOnceMore() {
    TWizardScene s;
    QVERIFY(s.Start({"--tuning-ng"}));
    TInverter* inv = s.inv;
    s.prompt.Always(qvtest::EAsk::DirectMode, MrYes);
    bool ran = false;
    s.form->ModalRunner = [&](QDialog* dialog) {
        auto* wizard = qobject_cast<TfrmWizAT_KT41*>(dialog);
        if (!wizard)
            return dialog->exec();
        s.Follow(wizard);
        [&] {
            wizard->findChild<QAbstractButton*>(QStringLiteral("cbSkipSettingPart"))->click();
            TWizardScene::Click(wizard, "btNext");
            QCOMPARE(wizard->Page(), 3);
            TWizardScene::Click(wizard, "btStart");
            QTRY_VERIFY_WITH_TIMEOUT(!wizard->Steps()->Busy(), 120000);
            QVERIFY(TWizardScene::Shown(wizard, "pnResultFail"));
            s.tool->write("tuning ok\n");
            QTRY_VERIFY(s.ToolLog().contains(QStringLiteral("tuning: ok")));
            TWizardScene::Click(wizard, "btTryAgain");
            // The idle page 3: no result, START again; Cancel, not Close.
            QVERIFY(!TWizardScene::Shown(wizard, "pnResultFail"));
            QVERIFY(!TWizardScene::Shown(wizard, "pnResultSuccess"));
            QCOMPARE(wizard->Steps()->Step(), 0);
            QVERIFY(wizard->findChild<QAbstractButton*>(QStringLiteral("btStart"))->isEnabled());
            QVERIFY(wizard->findChild<QAbstractButton*>(QStringLiteral("btCancel"))->isEnabled());
            QVERIFY(!wizard->findChild<QAbstractButton*>(QStringLiteral("btClose"))->isEnabled());
            s.progress.clear();
            TWizardScene::Click(wizard, "btStart");
            QTRY_VERIFY_WITH_TIMEOUT(!wizard->Steps()->Busy(), 120000);
            QVERIFY(s.SawTuningDisplay());
            QVERIFY(TWizardScene::Shown(wizard, "pnResultSuccess"));
            QCOMPARE(TWizardScene::LabelText(wizard, "lbH32"), QStringLiteral("3333"));
            TWizardScene::Click(wizard, "btTryAgain2");
            TWizardScene::Click(wizard, "btCancel");
            QVERIFY(!wizard->isVisible());
            ran = true;
        }();
        wizard->hide();
        return wizard->result();
    };
    QVERIFY(s.PickWizard());
    QTRY_VERIFY_WITH_TIMEOUT(ran || QTest::currentTestFailed(), 60000);
    QVERIFY(!QTest::currentTestFailed());
    const QStringList panel = s.PanelLog();
    QCOMPARE(panel.filter(QStringLiteral("panel: tuning NRT started")).size(), 2);
    QVERIFY(panel.contains(QStringLiteral("panel: tuning NRT NG")));
    QVERIFY(panel.contains(QStringLiteral("panel: tuning NRT END")));
    QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == eolmOffLine && qvtest::BarIdle(inv), 30000);
}

QTEST_MAIN(tst_ServiceWindows)
#include "tst_ServiceWindows.moc"
