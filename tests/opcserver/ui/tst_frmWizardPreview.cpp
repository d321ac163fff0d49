// The wizard result preview: its controls, the modal use (Apply is OK,
// Cancel and the close box are not, and an earlier external use leaves no
// interface behind), the external use (Apply applies to the active
// inverter, asks for its views and tells the wizard to end; nothing without
// an active inverter; Cancel closes the window only), and Save As (the file
// is written whole before "saved" is said; a failed write says why).

#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "opcserver/ui/frmWizardPreview.h"
#include "project/Template.h"
#include "project/WizardHost.h"
#include "project/WizardOPCInterface.h"

#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"
#include "support/TestInverterContext.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A004 is the parameter the wizard changes. Its value tells the tests what happened: 50 means
// nothing was applied, 222 means the wizard's result was. Both lie inside the range of 30 to 400.
const QStringList DriveLines{
    "[inverter]", "class=KT52", "region=eu", "",
    "[parameter]", "identifier=IDENT_Label", "name=Model", "defaultvalue=1",
    "displaykind=MenuOnly", "valuestrings=1:\"KT52-004\",2:\"KT52-007\"", "inverterproperty=1", "",
    "[parameter]", "identifier=A004", "name=Maximum frequency", "address=$0024", "size=2",
    "unit=Hz", "rangelow=30", "rangehigh=400", "defaultvalue=50", ""};

// Answers the window and the wizard with the active inverter and the services, and counts the exit
// signals. The remaining overrides do nothing, so a test sees an end of the wizard only through
// Exits.
struct THost : TWizardHost {
    explicit THost(TMainServices& services) : m_services(&services) {}
    TInverter* Active = nullptr;
    int Exits = 0;
    TInverter* ActiveInverter() const override { return Active; }
    QString ProgramFolder() const override { return {}; }
    QString LanguageCode() const override { return {}; }
    QString WizardProgramPath() const override { return {}; }
    TMainServices& Services() const override { return *m_services; }
    void ResultMade(TWizardOPCInterface&) override {}
    void ResultGoing(TWizardOPCInterface&) override {}
    void ShowPreview(TWizardOPCInterface&) override {}
    void ExitSignalled(TWizardOPCInterface&) override { ++Exits; }

private:
    // A pointer rather than a reference keeps the struct assignable, which init needs to replace
    // m_host.
    TMainServices* m_services;
};

using W = TWizardOPCInterface;

// A command takes two steps: the text is written to the terminal parameter, then the wizard is
// told that this parameter was written.
void Send(W& wizard, const QString& text) {
    wizard.Param(W::wiTerminal)->WriteFromOPC(text);
    wizard.ParamWritten(wizard.Param(W::wiTerminal));
}

// Gives null when no button has that object name. The callers use the result unchecked, so the
// names must match those of the form.
QPushButton* Button(const TfrmWizardPreview& form, const char* name) {
    return form.findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

// The services, the inverter context and the drive file live as long as the fixture. The inverter,
// the wizard and the scripted prompt are made anew by init for each test function and data row,
// and taken down by cleanup.
class TestfrmWizardPreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void controlsCarryTheirNames();
    void modalUse_data();
    void modalUse();
    void externalApply();
    void externalApplyWithoutInverter();
    void externalCancelAndCloseBoxCloseOnly_data();
    void externalCancelAndCloseBoxCloseOnly();
    void saveAsThenApply();
    void failedSaveSaysWhy();

private:
    // A wizard's result on the inverter: A004 set to 222.
    void MakeResult();
    // Reads the inverter's own setting, not the template's. It needs the drive file loaded,
    // because the lookup is not checked for null.
    qint32 A004() const { return m_inv->Params.FindByIdentifier(QStringLiteral("A004"))->UserSetting.Value; }

    QTemporaryDir m_dir;
    QString m_idf;
    // The services the host answers: the window's and the wizard's.
    TMainServices m_services;
    // Built from m_services, as m_host is, so both must stay declared after it.
    TInverterContext m_inverterContext{m_services};
    std::unique_ptr<TInverter> m_inv;
    THost m_host{m_services};
    std::unique_ptr<W> m_wizard;
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
    QStringList m_status;
};

void TestfrmWizardPreview::initTestCase() {
    QLocale::setDefault(QLocale::c());
    // Written once; each init loads it into a new inverter.
    m_idf = qvtest::WriteStampedIdf(m_dir, QStringLiteral("Drive KT52.idf"), DriveLines);
}

void TestfrmWizardPreview::init() {
    m_status.clear();
    // m_services outlives the single test, so cleanup has to break this connection. Otherwise the
    // next test would record each status line twice.
    connect(&m_services, &TMainServices::statusLine, this, [this](const QString& t) { m_status << t; });
    m_prompt = std::make_unique<qvtest::TScriptedPrompt>(m_services);
    m_prompt->Always(qvtest::EAsk::MessageBox, IDOK);
    m_inv = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, m_inverterContext);
    QVERIFY(m_inv->LoadIdf(m_idf));
    // Sets the start value explicitly, so that a later 222 can only come from applying the result.
    m_inv->Params.FindByIdentifier(QStringLiteral("A004"))
        ->SetColumnValue(4, 50, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
    // Clears the exit count and the active inverter of the test before. The object itself stays in
    // place, so its address remains valid for the wizard made below.
    m_host = THost(m_services);
    m_host.Active = m_inv.get();
    MakeResult();
}

// The order matters. The wizard goes before the inverter it worked for, and the deferred calls run
// while the prompt can still answer: saveAsThenApply, for one, ends with the information box of
// Apply still queued.
void TestfrmWizardPreview::cleanup() {
    m_wizard.reset();
    m_inv.reset();
    qvtest::RunDeferredCalls(m_services);
    m_prompt.reset();
    disconnect(&m_services, nullptr, this, nullptr);
}

// Drives the wizard by the commands an external program would send. This only fills the result
// template; A004 on the inverter stays 50 until something applies it.
void TestfrmWizardPreview::MakeResult() {
    m_wizard = std::make_unique<W>(nullptr, &m_host);
    Send(*m_wizard, QStringLiteral("init"));
    Send(*m_wizard, QStringLiteral("name=Pump"));
    Send(*m_wizard, QStringLiteral("addtag=A004"));
    // After addtag, the number of the new tag stands in wiResultNum0. It is handed back as
    // wiTagID, so that settagval below knows which tag gets the value 222.
    m_wizard->Param(W::wiTagID)->WriteFromOPC(m_wizard->Param(W::wiResultNum0)->GetPrimaryAS().Value);
    m_wizard->Param(W::wiTagVal)->WriteFromOPC(222);
    Send(*m_wizard, QStringLiteral("settagval"));
    QVERIFY(m_wizard->ResultTemplate());
}

void TestfrmWizardPreview::controlsCarryTheirNames() {
    TfrmWizardPreview form(m_host.Services());
    QCOMPARE(form.windowTitle(), QStringLiteral("Wizard result"));
    QCOMPARE(form.findChild<QLabel*>(QStringLiteral("TntLabel1"))->text(),
             QStringLiteral("Apply Wizard result to Inverter?"));
    QVERIFY(form.findChild<QWidget*>(QStringLiteral("pnVGHolder")));
    QCOMPARE(form.findChild<QLabel*>(QStringLiteral("pnVGHeader"))->text(), QStringLiteral(" Wizard result"));
    QCOMPARE(Button(form, "btApply")->text(), QStringLiteral("Apply"));
    QCOMPARE(Button(form, "btSaveAs")->text(), QStringLiteral("Save As..."));
    QCOMPARE(Button(form, "btCancel")->text(), QStringLiteral("Cancel"));
}

void TestfrmWizardPreview::modalUse_data() {
    // Either the object name of a button to click, or "Esc" or "close", which modalUse handles
    // separately.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    // The cast is needed because the column is declared as int and QtTest checks the type of each
    // value streamed in.
    QTest::newRow("Apply") << "btApply" << int(QDialog::Accepted);
    QTest::newRow("Cancel") << "btCancel" << int(QDialog::Rejected);
    QTest::newRow("Esc") << "Esc" << int(QDialog::Rejected);
    QTest::newRow("close box") << "close" << int(QDialog::Rejected);
}

void TestfrmWizardPreview::modalUse() {
    QFETCH(QString, action);
    QFETCH(int, result);
    TfrmWizardPreview form(m_host.Services());
    // An external wizard used the window before.
    form.ShowForWizard(*m_wizard);
    QCOMPARE(form.Interface, m_wizard.get());
    form.close();
    // The modal caller: its own template, then shown modally.
    form.SetTemplate(m_wizard->ResultTemplate());
    form.setModal(true);
    // Shown with show, not exec, which would block in its own event loop before the test could
    // click.
    form.show();
    QVERIFY(!form.Interface);
    // Created only now, so that closing the external use above is not counted.
    QSignalSpy finished(&form, &QDialog::finished);
    if (action == QLatin1String("Esc"))
        QTest::keyClick(&form, Qt::Key_Escape);
    else if (action == QLatin1String("close"))
        form.close();
    else
        QTest::mouseClick(Button(form, action.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), result);
    // The modal caller applies the template itself: nothing here did.
    QCOMPARE(A004(), 50);
    QCOMPARE(m_host.Exits, 0);
}

void TestfrmWizardPreview::externalApply() {
    TfrmWizardPreview form(m_host.Services());
    // The applied inverter's views come forward: its host is asked once.
    qvtest::TRecordingInverterHost host;
    m_inv->SetHost(&host);
    // The host is a local that goes before m_inv does. The guard detaches it on each way out, also
    // when a failed check returns early, and being declared after the host it runs first.
    const auto noHost = qScopeGuard([this] { m_inv->SetHost(nullptr); });
    form.ShowForWizard(*m_wizard);
    QVERIFY(form.isVisible());
    QVERIFY(!form.isModal());
    QTest::mouseClick(Button(form, "btApply"), Qt::LeftButton);
    QCOMPARE(A004(), 222);
    QCOMPARE(host.requests.count(QStringLiteral("FocusInverter")), 1);
    QCOMPARE(m_status.last(), GetMLText(mlWizExtApplied));
    QCOMPARE(m_host.Exits, 1);
    QVERIFY(m_wizard->Exited);
    QCOMPARE(m_wizard->Param(W::wiExit)->GetPrimaryAS().Value, 1);
    QVERIFY(!form.isVisible());
    // The information box comes after the click, from the queue.
    QVERIFY(m_prompt->Texts(qvtest::EAsk::MessageBox).isEmpty());
    qvtest::RunDeferredCalls(m_services);
    QCOMPARE(m_prompt->Texts(qvtest::EAsk::MessageBox), QStringList{GetMLText(mlWizExtApplied)});
}

void TestfrmWizardPreview::externalApplyWithoutInverter() {
    TfrmWizardPreview form(m_host.Services());
    form.ShowForWizard(*m_wizard);
    // Taken away only after the window is shown: Apply has to look for the active inverter at the
    // click. m_inv itself still exists, so A004 can be read below.
    m_host.Active = nullptr;
    QTest::mouseClick(Button(form, "btApply"), Qt::LeftButton);
    QVERIFY(form.isVisible());
    QCOMPARE(A004(), 50);
    QCOMPARE(m_host.Exits, 0);
    QVERIFY(!m_wizard->Exited);
}

void TestfrmWizardPreview::externalCancelAndCloseBoxCloseOnly_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close box") << true;
}

// Neither way out may touch the inverter or end the wizard, in contrast to externalApply.
void TestfrmWizardPreview::externalCancelAndCloseBoxCloseOnly() {
    QFETCH(bool, closeBox);
    TfrmWizardPreview form(m_host.Services());
    form.ShowForWizard(*m_wizard);
    if (closeBox)
        form.close();
    else
        QTest::mouseClick(Button(form, "btCancel"), Qt::LeftButton);
    QVERIFY(!form.isVisible());
    QCOMPARE(A004(), 50);
    QCOMPARE(m_host.Exits, 0);
    QVERIFY(!m_wizard->Exited);
}

void TestfrmWizardPreview::saveAsThenApply() {
    TfrmWizardPreview form(m_host.Services());
    form.ShowForWizard(*m_wizard);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pump result.ptm"));
    // Answers the file dialog with the path; Verify below checks that the dialog was really asked
    // for.
    m_prompt->Expect(qvtest::EAsk::SaveFile, QStringLiteral("Save Template"), path);
    QTest::mouseClick(Button(form, "btSaveAs"), Qt::LeftButton);
    QVERIFY(m_prompt->Verify());
    QVERIFY(QFile::exists(path));
    // The wizard's value must have reached the file, not just an empty file its name.
    QVERIFY(qvtest::ReadBytes(path).contains("222"));
    const QString saved = FormatMLText(mlWizSavedAsTempl, {path});
    QCOMPARE(m_status.last(), saved);
    QVERIFY(m_prompt->Texts(qvtest::EAsk::MessageBox).contains(saved));
    // The template takes its name from the file: "Pump", given in MakeResult, becomes "Pump
    // result" without the extension.
    QCOMPARE(m_wizard->ResultTemplate()->TName, QStringLiteral("Pump result"));
    QCOMPARE(m_wizard->ResultTemplate()->TOrgFName, path);
    // The window stays open and nothing was applied; Apply then applies the
    // same values.
    QVERIFY(form.isVisible());
    QCOMPARE(A004(), 50);
    QTest::mouseClick(Button(form, "btApply"), Qt::LeftButton);
    QCOMPARE(A004(), 222);
}

void TestfrmWizardPreview::failedSaveSaysWhy() {
    TfrmWizardPreview form(m_host.Services());
    form.ShowForWizard(*m_wizard);
    QTemporaryDir dir;
    // The folder is never made, so the file cannot be created there.
    const QString path = dir.filePath(QStringLiteral("no-folder/result.ptm"));
    m_prompt->Expect(qvtest::EAsk::SaveFile, QString(), path);
    QTest::mouseClick(Button(form, "btSaveAs"), Qt::LeftButton);
    QVERIFY(!QFile::exists(path));
    const QString saved = FormatMLText(mlWizSavedAsTempl, {path});
    QVERIFY(!m_status.contains(saved));
    const QStringList boxes = m_prompt->Texts(qvtest::EAsk::MessageBox);
    // Exactly one box, the one with the reason; a "saved" box beside it would make two.
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(path), qPrintable(boxes.first()));
    // A failed save leaves the template with the name from MakeResult.
    QCOMPARE(m_wizard->ResultTemplate()->TName, QStringLiteral("Pump"));
}

QTEST_MAIN(TestfrmWizardPreview)
#include "tst_frmWizardPreview.moc"
