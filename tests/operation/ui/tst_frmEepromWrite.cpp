// The EEPROM options dialog: the options the service flags offer and the
// one preselected (only the 150 % option: selected whatever the default;
// none at all while the unlock value is unset), Execute binding to a
// class-26 inverter only, and the success report after the fifth write:
// the information box with the option's text, the dialog closed, then the
// comparison with the inverter.

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvClasses.h"
#include "inverter/Inverter.h"
#include "inverter/InverterContext.h"
#include "operation/ui/frmEepromWrite.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ui/ShownWhole.h"
#include "support/ScriptedPrompt.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

// Drives the EEPROM options dialog without a drive: the real form and its write engine run over
// own services, while the active inverter, the unlock value, the file name and the comparison come
// from lambdas. Each test prepares the inverter, calls Open, sets the service options, shows the
// form, then reads its widgets by object name or the engine's step. No write is carried out; the
// success path is started by emitting the engine's signal from the test. Message boxes go to a
// scripted prompt and deferred work runs when the test asks for it, so the order of report and
// comparison can be checked.
class TestfrmEepromWrite : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs init and cleanup around each test function and, for offeredOptions, around each
    // data row, so no row sees the form or inverter of the one before.
    void init();
    void cleanup();
    void offeredOptions_data();
    void offeredOptions();
    void executeNeedsAClass26Inverter();
    void successReportThenCompare();
    void longInverterNameShownWhole();

private:
    qvtest::TOwnServices m_own;
    // The lambdas read m_inv when the dialog calls them, so a test may replace the inverter or its
    // class before opening.
    void Open(bool unlockSet = true) {
        TfrmEepromWrite::TContext context;
        context.Inverters = &m_inverters;
        context.ActiveInverter = [this] { return m_inv.get(); };
        context.InProject = [this](const TInverter* inv) { return inv == m_inv.get(); };
        context.UnlockValue = [unlockSet]() -> std::optional<quint16> {
            return unlockSet ? std::optional<quint16>(0x1234) : std::nullopt;
        };
        context.UnlockFile = [] { return QStringLiteral("/etc/quorvel-test/quorvel.ini"); };
        context.Compare = [this] { ++m_compares; };
        m_form = std::make_unique<TfrmEepromWrite>(m_services, std::move(context));
    }
    QComboBox* Options() const { return m_form->findChild<QComboBox*>(QStringLiteral("cbEewrOption")); }

    // Declaration order matters: m_own comes first because this reference and m_inverters are
    // built from it, and the inverter, declared after its context, is destroyed before it.
    TMainServices& m_services = m_own.services;
    TInverterContext m_inverters{m_own.services};
    std::unique_ptr<TInverter> m_inv;
    std::unique_ptr<TfrmEepromWrite> m_form;
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
    QStringList m_status;
    int m_compares = 0;
};

void TestfrmEepromWrite::init() {
    m_prompt = std::make_unique<qvtest::TScriptedPrompt>(m_services);
    m_status.clear();
    m_compares = 0;
    // The services outlive a single test, so cleanup has to disconnect; otherwise every further
    // init would record each status line once more.
    connect(&m_services, &TMainServices::statusLine, this,
            [this](const QString& t) { m_status << t; });
    m_inv = std::make_unique<TInverter>(QStringLiteral("Mv52"), false, nullptr, m_inverters);
    m_inv->SetInvClass(eicMV52);
}

// The form goes before the inverter its lambdas hand out. Calls still queued then run while the
// scripted prompt exists, so none spills into the next test.
void TestfrmEepromWrite::cleanup() {
    m_form.reset();
    m_inv.reset();
    qvtest::RunDeferredCalls(m_services);
    m_prompt.reset();
    disconnect(&m_services, nullptr, this, nullptr);
}

// In these rows flags 6 offers both options and 4 only the 150 % one; default 2 means 150 %, 1
// means 120 %. The third row asks for an option not on offer, so index 0 is the 150 % entry. An
// empty combo box has index -1.
void TestfrmEepromWrite::offeredOptions_data() {
    QTest::addColumn<bool>("unlockSet");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("defaultOption");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("selected");
    const QString o120 = GetMLText(mlEEPR120), o150 = GetMLText(mlEEPR150);
    QTest::newRow("both, default 150 %") << true << 6 << 2 << QStringList{o120, o150} << 1;
    QTest::newRow("both, default 120 %") << true << 6 << 1 << QStringList{o120, o150} << 0;
    QTest::newRow("only 150 %, default 120 %") << true << 4 << 1 << QStringList{o150} << 0;
    QTest::newRow("unlock value unset") << false << 6 << 2 << QStringList{} << -1;
}

void TestfrmEepromWrite::offeredOptions() {
    QFETCH(bool, unlockSet);
    QFETCH(int, flags);
    QFETCH(int, defaultOption);
    QFETCH(QStringList, items);
    QFETCH(int, selected);
    Open(unlockSet);
    m_form->SetServiceOptions(flags, defaultOption);
    m_form->show();
    QStringList shown;
    for (int i = 0; i < Options()->count(); ++i)
        shown << Options()->itemText(i);
    QCOMPARE(shown, items);
    QCOMPARE(Options()->currentIndex(), selected);
    // Without the unlock value the dialog says why nothing can be written,
    // naming the entry and the file, and Execute is disabled.
    auto* info = m_form->findChild<QLabel*>(QStringLiteral("lbEewrInfo"));
    QVERIFY(info);
    // isVisible is true only once the parent window is shown, hence show() before this check.
    QCOMPARE(info->isVisible(), !unlockSet);
    if (!unlockSet) {
        QVERIFY2(info->text().contains(QStringLiteral("EepromOptionUnlock=")), qPrintable(info->text()));
        QVERIFY2(info->text().contains(QStringLiteral("/etc/quorvel-test/quorvel.ini")), qPrintable(info->text()));
    }
    auto* execute = m_form->findChild<QPushButton*>(QStringLiteral("btEewrOK"));
    QCOMPARE(execute->isEnabled(), unlockSet);
    // Execute with no option: nothing starts.
    QTest::mouseClick(execute, Qt::LeftButton);
    // A disabled button ignores the click, so the row without an unlock value stays at step 0.
    QCOMPARE(m_form->Eeprom().Step(), items.isEmpty() ? 0 : int(TEepromWrite::StepRequested));
    // The header names the inverter the dialog is bound to.
    auto* bound = m_form->findChild<QLabel*>(QStringLiteral("lbBoundInv"));
    QVERIFY(bound);
    // The clipping check needs the final layout, so it waits until the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    const QString cut = qvtest::ClippedBy(*bound);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
    QVERIFY2(bound->text().startsWith(QStringLiteral("[Mv52")), qPrintable(bound->text()));
}

// A name wider than the dialog: the header strip, and the dialog with it,
// grows to show the whole caption.
void TestfrmEepromWrite::longInverterNameShownWhole() {
    m_inv = std::make_unique<TInverter>(QStringLiteral("Mv52 main conveyor of the bottling line behind the labeller and the capper, hall 2 west"),
                                        false, nullptr, m_inverters);
    m_inv->SetInvClass(eicMV52);
    Open();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    auto* bound = m_form->findChild<QLabel*>(QStringLiteral("lbBoundInv"));
    QVERIFY(bound);
    // The end of the name is looked for, since a shortened caption would lose it first.
    QVERIFY2(bound->text().contains(QStringLiteral("hall 2 west")), qPrintable(bound->text()));
    const QString cut = qvtest::ClippedBy(*bound);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

void TestfrmEepromWrite::executeNeedsAClass26Inverter() {
    m_inv->SetInvClass(eicMQ52);
    Open();
    m_form->SetServiceOptions(4, 2);
    m_form->show();
    QCOMPARE(Options()->count(), 1);
    // The handler is called directly, so the class check is tested whatever state the button is
    // in. An option is on offer, which leaves the class as the reason for step 0 and address -1.
    m_form->btEewrOKClick();
    QCOMPARE(m_form->Eeprom().SlaveAddress(), -1);
    QCOMPARE(m_form->Eeprom().Step(), 0);
}

void TestfrmEepromWrite::successReportThenCompare() {
    Open();
    m_form->SetServiceOptions(4, 2);
    m_form->show();
    m_form->btEewrOKClick();
    QCOMPARE(m_form->Eeprom().Step(), int(TEepromWrite::StepRequested));
    const QString text = GetMLText(mlEEPRSuccess) + QStringLiteral(" (") + GetMLText(mlEEPR150) + QLatin1Char(')');
    m_prompt->Expect(qvtest::EAsk::MessageBox, text, IDOK);
    // Stands in for the end of the last write. The form closes within the emit, while the box and
    // the comparison wait for the deferred calls below.
    emit m_form->Eeprom().Applied(m_form->Eeprom().OptionText());
    QVERIFY(!m_form->isVisible());
    QCOMPARE(m_compares, 0); // not before the report
    qvtest::RunDeferredCalls(m_services);
    QVERIFY(m_prompt->Verify());
    QVERIFY(m_status.contains(text));
    QCOMPARE(m_compares, 1);
}

QTEST_MAIN(TestfrmEepromWrite)
#include "tst_frmEepromWrite.moc"
