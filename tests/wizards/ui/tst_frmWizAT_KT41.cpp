// The older drives' auto-tuning wizard window on a small synthetic drive of
// family 2: the rejection of other families, "Skip setting part" navigation
// (rows keep the inverter's user settings), the rated speed (1800 rpm for
// 60 Hz and 4 poles, "-" with no pole count), the first-run frequency, F02
// and F03 coupled, the rotation defaults, and a list without the menu
// entries outside the parameter's range. Against the pty drive of family 2:
// a failed tuning, "Try again" back to START, and a second run that succeeds
// once the drive is put right.

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/UpDownEdit.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/Template.h"
#include "views/TemplateData.h"
#include "wizards/AT41InverterDrive.h"
#include "wizards/WizAT_KT41Steps.h"
#include "wizards/ui/frmWizAT_KT41.h"

#include "support/OperationDrive.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// One parameter of the synthetic drive. Extra holds further definition lines separated by '|';
// User is not part of the definition and is set on the inverter after loading.
struct TDefParam {
    const char* Ident;
    int User;
    const char* Extra;
};

// Numbers are raw: with decimalplaces=1, 500 means 50.0. A04 has a user setting of 600 against a
// default of 500, so a reset to defaults can be told from keeping the setting. Changing a value
// here changes what the tests below expect.
const TDefParam Params[] = {
    {"A02", 1, "displaykind=Menu|valuestrings=0:\"Keypad\",1:\"Terminal\",2:\"Remote\""},
    {"A04", 600, "decimalplaces=1|rangelow=300|rangehigh=4000|defaultvalue=500"},
    {"A03", 500, "decimalplaces=1|rangelow=300|rangehigh=4000|defaultvalue=500"},
    // The menu reaches beyond the range: 0.1 kW and 7.5 kW are not offered.
    {"H03", 3, "displaykind=Menu|rangelow=2|rangehigh=5|defaultvalue=3|"
               "valuestrings=1:\"0.1kW\",2:\"0.2kW\",3:\"0.4kW\",4:\"0.75kW\",5:\"1.5kW\",9:\"7.5kW\""},
    {"H04", 4, "displaykind=Menu|rangelow=0|rangehigh=8|defaultvalue=4|"
               "valuestrings=0:\"-\",2:\"2p\",4:\"4p\",6:\"6p\",8:\"8p\""},
    {"A82", 400, "displaykind=Menu|rangelow=200|rangehigh=460|defaultvalue=400|"
                 "valuestrings=200:\"200V\",230:\"230V\",400:\"400V\",460:\"460V\""},
    {"A20", 0, "decimalplaces=1|rangelow=0|rangehigh=4000"},
    {"F02", 100, "decimalplaces=1|rangelow=1|rangehigh=30000"},
    {"F03", 100, "decimalplaces=1|rangelow=1|rangehigh=30000"},
    {"F04", 0, "displaykind=Menu|rangelow=0|rangehigh=1|valuestrings=0:\"FWD\",1:\"REV\""},
};

// Addresses count up from $0100 in table order, A02 at $0100, A04 at $0101, so inserting an entry
// shifts those after it. The class name is a parameter so that a test can load a drive of another
// family.
QStringList DefinitionLines(const QString& className) {
    QStringList lines{"[inverter]", "class=" + className, "region=eu", ""};
    int address = 0x100;
    for (const TDefParam& p : Params) {
        lines << "[parameter]" << QStringLiteral("identifier=") + p.Ident
              << QStringLiteral("name=") + p.Ident + " name"
              << QStringLiteral("address=$%1").arg(address++, 4, 16, QLatin1Char('0')) << "size=2";
        lines << QString::fromLatin1(p.Extra).split('|', Qt::SkipEmptyParts) << "";
    }
    return lines;
}

} // namespace

// Most tests call Open, which loads the synthetic drive and shows the window, then work the
// controls by object name and compare the window's rows. The last test builds its own drive and
// window and leaves the fixture's inverter and form empty, which cleanup allows for.
class TestfrmWizAT_KT41 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void otherFamilyIsRejected();
    void skipSettingPartNavigation();
    void ratedSpeed_data();
    void ratedSpeed();
    void accelerationAndDecelerationGoTogether();
    void rotationDefaultsOnPageTwo();
    void listOffersOnlyEntriesInRange();
    void tryAgainRunsOnceMore();

private:
    void Open(const QString& className = QStringLiteral("KT41"));
    // Returns null for an unknown name or a control of another type, after a warning that names
    // it; without the warning a renamed control would show up only as a crash.
    template <class T> T* Find(const char* name) const {
        T* w = m_form->findChild<T*>(QLatin1String(name));
        if (!w)
            qWarning("no control %s", name);
        return w;
    }
    // Writes the raw user setting straight to the inverter's parameter, not to the window's row.
    // The identifier must be in the definition.
    void SetUS(const char* ident, int value) {
        m_inv->Params.FindByIdentifier(QLatin1String(ident))->UserSetting = RInverterValue::Of(value);
    }
    // A missing row and a row without a valid value both give -999, which no test expects as a
    // value, so the comparison fails visibly.
    qint32 RowInt(const char* ident) const {
        const TTemplateData* row = m_form->Row(QLatin1String(ident));
        return row && row->Value.Valid ? row->Value.Value : -999;
    }
    void Click(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }

    QTemporaryDir m_dir;
    // Counts up with each Open, because m_dir outlives the single test and each definition needs a
    // file name of its own.
    int m_fileNo = 0;
    // Each test's own services: the status line and the queue of the window.
    std::unique_ptr<qvtest::TOwnServices> m_own;
    // What the test's inverter asks of the program: its boxes and status
    // lines reach the test's services.
    std::unique_ptr<TInverterContext> m_context;
    // The window's context hands out this pointer on request, so the inverter must outlive m_form.
    std::unique_ptr<TInverter> m_inv;
    std::unique_ptr<TfrmWizAT_KT41> m_form;
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
    QStringList m_status;
    // Last state the window reported through SetWizardRunning.
    bool m_running = false;
};

void TestfrmWizAT_KT41::initTestCase() {
    // The tests type decimals with a point, such as "12.0"; the C locale keeps them independent of
    // the machine's settings.
    QLocale::setDefault(QLocale::c());
}

void TestfrmWizAT_KT41::init() {
    // The context is built on these services, so they come first here and go last in cleanup.
    m_own = std::make_unique<qvtest::TOwnServices>();
    m_context = std::make_unique<TInverterContext>(m_own->services);
}

void TestfrmWizAT_KT41::cleanup() {
    // The order matters: the window goes before the inverter it asks for, and the inverter before
    // its context. Deferred calls run while the services and the prompt still exist, so a box
    // asked for late still meets the prompt. Resetting an empty pointer does nothing, so tests
    // that never opened the window pass through here too.
    m_form.reset();
    m_inv.reset();
    qvtest::RunDeferredCalls(m_own->services);
    m_prompt.reset();
    m_context.reset();
    m_own.reset();
}

void TestfrmWizAT_KT41::Open(const QString& className) {
    m_status.clear();
    TMainServices& services = m_own->services;
    // A second Open within one test would otherwise connect again and record each status line
    // twice.
    disconnect(&services, nullptr, this, nullptr);
    connect(&services, &TMainServices::statusLine, this,
            [this](const QString& t) { m_status << t; });
    // In place before the window is made, so that boxes asked for from then on reach the script.
    m_prompt = std::make_unique<qvtest::TScriptedPrompt>(services);
    const QString idf = qvtest::WriteStampedIdf(m_dir, QStringLiteral("Kt%1.idf").arg(++m_fileNo),
                                                DefinitionLines(className));
    m_inv = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, *m_context);
    QVERIFY(m_inv->LoadIdf(idf));
    // The definition carries defaults only. The user settings are written before the window
    // exists, so its rows can start from them.
    for (const TDefParam& p : Params)
        SetUS(p.Ident, p.User);
    TfrmWizAT_KT41::TContext context;
    context.ActiveInverter = [this] { return m_inv.get(); };
    context.SetWizardRunning = [this](bool running) { m_running = running; };
    m_form = std::make_unique<TfrmWizAT_KT41>(services, std::move(context));
    m_form->show();
}

void TestfrmWizAT_KT41::otherFamilyIsRejected() {
    Open(QStringLiteral("KT52"));
    QVERIFY(m_form->Rejected);
    // The window only marks itself rejected while it is being shown; the box and the closing are
    // deferred. The expectation can therefore still be set after Open, but it must stand before
    // the deferred calls run.
    m_prompt->Expect(qvtest::EAsk::MessageBox,
                     QStringLiteral("This Wizard works only with following inverters: KT41"), IDOK);
    qvtest::RunDeferredCalls(m_own->services);
    QVERIFY(m_prompt->Verify());
    QVERIFY(!m_form->isVisible());
    QVERIFY(m_status.contains(FormatMLText(mlWizSuportedInvs, {QStringLiteral("KT41")})));
}

void TestfrmWizAT_KT41::skipSettingPartNavigation() {
    Open();
    QVERIFY(!m_form->Rejected);
    QVERIFY(m_running);
    QCOMPARE(m_form->Page(), 1);
    QVERIFY(Find<QRadioButton>("rbWithoutRotation")->isChecked());
    QVERIFY(!Find<QPushButton>("btBack")->isEnabled());
    // With the box checked, Next leads from page 1 to page 3 and Back leads from 3 to 1, leaving
    // out page 2 both ways.
    Find<QCheckBox>("cbSkipSettingPart")->setChecked(true);
    Click("btNext");
    QCOMPARE(m_form->Page(), 3);
    QVERIFY(Find<QWidget>("pn3")->isVisible());
    QVERIFY(!Find<QWidget>("pn2")->isVisible());
    // Page 3 is the last one; the run itself is begun with btStart.
    QVERIFY(!Find<QPushButton>("btNext")->isEnabled());
    QCOMPARE(m_form->windowTitle(), GetMLText(mlWizATCaption) + QStringLiteral(": ") +
                                        FormatMLText(mlWizCurrenStep, {QStringLiteral("3"), QStringLiteral("3")}));
    Click("btBack");
    QCOMPARE(m_form->Page(), 1);
    // The rows keep the inverter's user settings.
    QCOMPARE(RowInt("A03"), 500);
    // The same values as in the Params table: going over the setting part must not alter them.
    QCOMPARE(RowInt("H04"), 4);
    QCOMPARE(RowInt("A20"), 0);
    QCOMPARE(RowInt("F02"), 100);
    // Without skipping: page by page.
    Find<QCheckBox>("cbSkipSettingPart")->setChecked(false);
    Click("btNext");
    QCOMPARE(m_form->Page(), 2);
    QVERIFY(!Find<QTabWidget>("pcStep2")->isTabVisible(1)); // no rotation tab without rotation
    // Leaving by reject must also report the wizard as no longer running, which m_running shows.
    m_form->reject();
    QVERIFY(!m_form->isVisible());
    QVERIFY(!m_running);
}

void TestfrmWizAT_KT41::ratedSpeed_data() {
    QTest::addColumn<int>("a03");  // tenths of Hz
    QTest::addColumn<int>("poles");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("firstRun"); // part of lbS2Info
    // Speed is 120 * f / poles: 120 * 60 / 4 = 1800 and 120 * 50 / 2 = 3000. The first-run
    // frequency is 80 % of the rated one, 48 of 60 Hz and 40 of 50 Hz, and needs no pole count.
    // With 0 poles there is nothing to divide by and "-" is shown.
    QTest::newRow("60 Hz, 4 poles") << 600 << 4 << "1800" << "48 Hz";
    QTest::newRow("50 Hz, 2 poles") << 500 << 2 << "3000" << "40 Hz";
    QTest::newRow("no pole count") << 600 << 0 << "-" << "48 Hz";
}

void TestfrmWizAT_KT41::ratedSpeed() {
    QFETCH(int, a03);
    QFETCH(int, poles);
    QFETCH(QString, speed);
    QFETCH(QString, firstRun);
    Open();
    Click("btNext");
    auto* h04 = Find<QComboBox>("cbH04");
    // Entries are found by their raw value, not their text: 0 is the entry "-", 4 is "4p".
    h04->setCurrentIndex(h04->findData(poles));
    auto* ueA03 = Find<TUpDownEdit>("ueA03");
    // The control takes the displayed value, the row holds the raw one: 600 is typed as "60" and
    // must come back as 600.
    ueA03->SetValText(QString::number(a03 / 10));
    // The test raises the change signal itself, as after a user's edit, so that the window takes
    // the value over.
    emit ueA03->OnChange();
    QCOMPARE(RowInt("A03"), a03);
    QCOMPARE(Find<QLabel>("lbInfoRatedSpeed")->text(), speed);
    QVERIFY2(Find<QLabel>("lbS2Info")->text().contains(firstRun), qPrintable(Find<QLabel>("lbS2Info")->text()));
}

void TestfrmWizAT_KT41::accelerationAndDecelerationGoTogether() {
    Open();
    auto* f02 = Find<TUpDownEdit>("ueF02");
    f02->SetValText(QStringLiteral("12.0"));
    emit f02->OnChange();
    // 12.0 is 120 raw. Only F02 was edited; F03 must follow both in its row and in its control.
    QCOMPARE(RowInt("F02"), 120);
    QCOMPARE(RowInt("F03"), 120);
    QCOMPARE(Find<TUpDownEdit>("ueF03")->GetIntValue(), 120);
    auto* f03 = Find<TUpDownEdit>("ueF03");
    f03->SetValText(QStringLiteral("8.5"));
    emit f03->OnChange();
    // The coupling works the other way as well: 8.5 in F03 gives 85 in F02.
    QCOMPARE(RowInt("F02"), 85);
}

void TestfrmWizAT_KT41::rotationDefaultsOnPageTwo() {
    Open();
    // The table's user setting for A03 equals its default of 500. Setting 600 makes the full reset
    // below visible.
    SetUS("A03", 600);
    Find<QRadioButton>("rbWithRotation")->click();
    QVERIFY(!Find<QRadioButton>("rbWithoutRotation")->isChecked());
    Find<QCheckBox>("cbFullReset")->setChecked(true);
    Click("btNext");
    QVERIFY(Find<QTabWidget>("pcStep2")->isTabVisible(1));
    // A20 and F04 both start at 0, so 300 and 1 can only come from choosing rotation. F02 and F03
    // have 100 already and must end at the same value.
    QCOMPARE(RowInt("A20"), 300);
    QCOMPARE(RowInt("F02"), 100);
    QCOMPARE(RowInt("F03"), 100);
    QCOMPARE(RowInt("F04"), 1);
    // The full reset takes the motor data's defaults.
    QCOMPARE(RowInt("A04"), 500);
    QCOMPARE(RowInt("A03"), 500);
}

void TestfrmWizAT_KT41::listOffersOnlyEntriesInRange() {
    Open();
    auto* h03 = Find<QComboBox>("cbH03");
    QList<int> offered;
    for (int i = 0; i < h03->count(); ++i)
        offered << h03->itemData(i).toInt();
    // The menu has six entries, 1, 2, 3, 4, 5 and 9; the range 2 to 5 drops the first and the
    // last. The user setting 3 stays selected.
    QCOMPARE(offered, (QList<int>{2, 3, 4, 5}));
    QCOMPARE(h03->currentData().toInt(), 3);
}

// Runs the procedure twice over a real exchange with the drive process. Drive, procedure, timer
// and window are locals declared in order of dependence, so the window goes first and the drive
// last.
void TestfrmWizAT_KT41::tryAgainRunsOnceMore() {
    qvtest::TOperationDrive drive;
    drive.MakeTuningDrive();
    // The argument makes the drive's tuning fail until it is told otherwise further down.
    QVERIFY(drive.Start(24, {QStringLiteral("--tuning-ng")}));
    TInverter* inv = drive.inv.get();
    inv->SetOnLineMode(eolmDirect, eolmDirect); // as the menu's item leaves it
    QStringList progress;
    // The procedure's owner, as the session is: it drives the procedure
    // with the inverter's batches and runs its waits on housekeeping rounds.
    TAT41InverterDrive at41(inv);
    TWizAT_KT41Steps procedure(at41, TClock::System());
    // The link runs both ways: the procedure orders batches through at41, and at41 passes them
    // back to the procedure. Without this call the procedure would not learn how its batches
    // ended.
    at41.RouteBatchesTo(procedure);
    QTimer rounds;
    rounds.setInterval(300);
    // Waits advance only through Tick, here every 300 ms on the system clock. Without the timer a
    // run would stay busy until the long timeouts below.
    connect(&rounds, &QTimer::timeout, &procedure, &TWizAT_KT41Steps::Tick);
    rounds.start();
    TfrmWizAT_KT41::TContext context;
    context.ActiveInverter = [inv] { return inv; };
    // The procedure stays owned by the test; the window gets a pointer to it, and null for another
    // inverter.
    context.NewProcedure = [&procedure, inv](TInverter* chosen) { return chosen == inv ? &procedure : nullptr; };
    TfrmWizAT_KT41 wizard(drive.rigServices, std::move(context));
    wizard.show();
    // Collects each progress text, as the tuning message is only passing and may be gone when the
    // run has ended.
    connect(wizard.Steps(), &TWizAT_KT41Steps::ProgressChanged, &wizard,
            [&progress](const QString& text) { progress << text; });
    auto button = [&wizard](const char* name) { return wizard.findChild<QAbstractButton*>(QLatin1String(name)); };
    auto shown = [&wizard](const char* name) { return wizard.findChild<QWidget*>(QLatin1String(name))->isVisible(); };
    // The drive's panel text is padded to 16 characters. The list is searched for the whole
    // string, so the blanks count.
    const QString tuning = GetMLText(mlWizATProcWaiting) + QStringLiteral("\"Tuning...       \")");
    button("cbSkipSettingPart")->click();
    button("btNext")->click();
    QCOMPARE(wizard.Page(), 3);
    button("btStart")->click();
    // Busy ends for a failed run as well as for a good one; the two result panels tell which it
    // was.
    QTRY_VERIFY_WITH_TIMEOUT(!wizard.Steps()->Busy(), 120000);
    QVERIFY(progress.contains(tuning));
    QVERIFY(shown("pnResultFail"));
    QVERIFY(!shown("pnResultSuccess"));

    // The drive is put right; "Try again": the idle page 3 without a result,
    // START enabled, Cancel but not Close.
    QProcess* tool = drive.drives.front().get();
    tool->write("tuning ok\n");
    QString toolLog;
    // Each read empties the pipe, so the pieces are added up until the acknowledgement is
    // complete. The second run must not start before it, or it could still meet the failing drive.
    // The log is kept for the check of the panel lines at the end.
    QTRY_VERIFY((toolLog += QString::fromUtf8(tool->readAllStandardError())).contains(QStringLiteral("tuning: ok")));
    button("btTryAgain")->click();
    QVERIFY(!shown("pnResultFail"));
    QVERIFY(!shown("pnResultSuccess"));
    QCOMPARE(wizard.Steps()->Step(), 0);
    QVERIFY(button("btStart")->isEnabled());
    QVERIFY(button("btCancel")->isEnabled());
    QVERIFY(!button("btClose")->isEnabled());

    // Cleared so that the tuning text found afterwards belongs to the second run.
    progress.clear();
    button("btStart")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!wizard.Steps()->Busy(), 120000);
    QVERIFY(progress.contains(tuning));
    QVERIFY(shown("pnResultSuccess"));
    QCOMPARE(wizard.findChild<QLabel*>(QStringLiteral("lbH32"))->text(), QStringLiteral("3333"));
    QCOMPARE(wizard.findChild<QLabel*>(QStringLiteral("lbH22"))->text(), QStringLiteral("1200"));
    // Twice through H01 and RUN; the first run failed, the second ended.
    toolLog += QString::fromUtf8(tool->readAllStandardError());
    // Keeps the lines that contain "panel: tuning"; the acknowledgement "tuning: ok" does not.
    // Comparing the whole list also proves that no further run was started.
    const QStringList panel = toolLog.split(QLatin1Char('\n')).filter(QStringLiteral("panel: tuning"));
    QCOMPARE(panel, (QStringList{"panel: tuning NRT started", "panel: tuning NRT NG", "panel: tuning NRT started",
                                 "panel: tuning NRT END"}));
    // The success panel has its own button for another try; it too clears the result, and the
    // wizard can then be cancelled.
    button("btTryAgain2")->click();
    QVERIFY(!shown("pnResultSuccess"));
    button("btCancel")->click();
    QVERIFY(!wizard.isVisible());
}

QTEST_MAIN(TestfrmWizAT_KT41)
#include "tst_frmWizAT_KT41.moc"
