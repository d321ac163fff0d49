// The older drives' auto-tuning wizard in the running program against the
// pty drive of family 2 (its remote operator's tuning display): the Wizards
// menu's item takes the selected inverter to Direct mode (from off-line and
// from on-line, asking with the wizard's text when the project differs from
// the drive), the wizard then runs its procedure through its buttons: A02
// and the tuning settings written, H01 written through the display walk, RUN
// pressed, the display read until the drive reports the end; then the drive
// is stopped and restored, and the result shown (the measured constants, or
// the failure). Cancel while the drive tunes stops and restores it. Closed,
// the wizard gives the inverter back its mode.

#include "support/DriveRig.h"
#include "support/OperationDrive.h"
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

// The operation tests' drive made the tuning drive, without the lines the
// loader reports (a report would open modally).
QStringList Definition() {
    QStringList lines = qvtest::OperationDefinitionLines(QStringLiteral("KT41"));
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("default=")); });
    return lines + qvtest::TuningDefinitionLines();
}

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
        WriteDump(QStringLiteral("kt41.txt"), qvtest::OperationDumpBytes() + qvtest::TuningDumpBytes());
        tool = StartDrive(ComNumber, qvtest::TuningToolArgs() + toolArgs);
        if (!tool || !Show())
            return false;
        form->resize(1200, 700);
        NewProjectWithLine();
        inv = form->Session().Projects().AddInverterFromIdf(idf);
        if (!inv)
            return false;
        inv->Roles.Label->SetPrimaryAS(qvtest::DriveLabelValue); // as the add dialog sets it
        form->Session().Projects().SetActiveInverter(inv);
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
        if (!QTest::qWaitFor(
                [this] { return (form->UpdateMainActions(), MenuItem()->isVisible()); }, 15000))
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
};

void tst_ServiceWindows::wizardTunesTheDrive_data() {
    QTest::addColumn<bool>("onLine");    // the mode before: On-line, else Off-line
    QTest::addColumn<bool>("differs");   // the project's A03 differs from the drive's
    QTest::addColumn<bool>("rotation");
    QTest::addColumn<int>("end");
    QTest::newRow("off-line, without rotation, tuning ends") << false << true << false << int(TEnd::End);
    QTest::newRow("off-line, with rotation, tuning fails") << false << false << true << int(TEnd::NG);
    QTest::newRow("on-line, with rotation, tuning ends") << true << false << true << int(TEnd::End);
    QTest::newRow("on-line, cancelled while the drive tunes") << true << true << false << int(TEnd::Cancel);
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
    for (const QString& ident : qvtest::TuningSettingIdents()) {
        const std::optional<qint32> value = s.DriveValue(qPrintable(ident));
        QVERIFY2(value, qPrintable(ident));
        s.P(qPrintable(ident))->UserSetting = RInverterValue::Of(*value);
    }
    if (differs)
        s.P("A03")->UserSetting = RInverterValue::Of(600);
    // The Direct-mode question says that the wizard enters Direct mode;
    // Read takes the drive's values.
    if (differs)
        s.prompt.Expect(qvtest::EAsk::DirectMode, GetMLText(MLDirectReadWriteWiz), MrYes);
    int shown = 0;
    quint8 modeWhenShown = 0;
    s.form->DialogRunner() = [&](QDialog* dialog) {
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

QTEST_MAIN(tst_ServiceWindows)
#include "tst_ServiceWindows.moc"
