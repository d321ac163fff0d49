// The wizard channel's command interpreter over a small template: every
// command of the table with its results, the reset results after each
// command, the menu walk, the row handles only this interface issued, a
// result that goes with its inverter, the language-file rule, applying the
// result, and two clients with interfaces of their own.

#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/ItemId.h"
#include "project/Template.h"
#include "project/WizardHost.h"
#include "project/WizardOPCInterface.h"

#include "support/OwnContexts.h"
#include "support/QvTest.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A KT52 drive: a three-entry menu whose values differ from their
// positions, a range, two decimals with a ChangeUS script that sets A004,
// and a range that also allows 0.
const QStringList DriveLines{
    "[inverter]", "class=KT52", "region=eu", "",
    "[parameter]", "identifier=IDENT_Label", "name=Model", "defaultvalue=1",
    "displaykind=MenuOnly", "valuestrings=1:\"KT52-004\",2:\"KT52-007\"", "inverterproperty=1", "",
    "[parameter]", "identifier=A001", "name=Source", "address=$0033", "size=1",
    "displaykind=Menu", "valuestrings=10:\"Pot\",20:\"Terminal\",30:\"Keypad\"", "defaultvalue=10", "",
    "[parameter]", "identifier=A004", "name=Maximum frequency", "address=$0024", "size=2",
    "unit=Hz", "rangelow=30", "rangehigh=400", "defaultvalue=50", "",
    "[parameter]", "identifier=F001", "name=Frequency", "address=$0020", "size=2",
    "decimalplaces=2", "unit=Hz", "rangelow=0", "rangehigh=40000", "defaultvalue=0",
    "changeus=A004.us := 99;", "",
    "[parameter]", "identifier=b012", "name=Current limit", "address=$0040", "size=2",
    "rangelow=20", "rangehigh=150", "rangelowwithzero=1", "defaultvalue=100", ""};

// The program around the interface, as the tests see it.
struct THost : TWizardHost {
    // Explicit, so a TMainServices is not turned into a host by accident. The services must
    // outlive the host, which keeps only their address.
    explicit THost(TMainServices& services) : m_services(&services) {}
    // Not owned. A test that destroys the inverter clears this first, so the host does not hand
    // out a dangling pointer.
    TInverter* Active = nullptr;
    QString Folder;
    QString Language;
    QString WizardPath;
    // Call counters for the overrides below. They ignore which interface called, so two interfaces
    // sharing this host add to the same numbers.
    int Made = 0, Going = 0, Previews = 0, Exits = 0;
    TInverter* ActiveInverter() const override { return Active; }
    QString ProgramFolder() const override { return Folder; }
    QString LanguageCode() const override { return Language; }
    QString WizardProgramPath() const override { return WizardPath; }
    TMainServices& Services() const override { return *m_services; }
    void ResultMade(TWizardOPCInterface&) override { ++Made; }
    void ResultGoing(TWizardOPCInterface&) override { ++Going; }
    void ShowPreview(TWizardOPCInterface&) override { ++Previews; }
    void ExitSignalled(TWizardOPCInterface&) override { ++Exits; }

private:
    // A pointer and not a reference, because a reference member would delete the assignment that
    // init() uses to reset the host.
    TMainServices* m_services;
};

using W = TWizardOPCInterface;

// What a wizard reads back after a command.
struct TResults {
    QString Str;
    // Num[i] is a copy of the item wiResultNum0 + i.
    qint32 Num[4] = {0, 0, 0, 0};
};

} // namespace

// Drives TWizardOPCInterface as a client would: parameters go in through SetNum, a command line
// through Send, and the results come back as a TResults. Each data row gets a newly loaded
// inverter and a reset host from init(), so handles, counters and settings do not carry over
// between rows.
class TestWizardOPCInterface : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // QtTest runs init() and cleanup() around every data row, not just around every test function,
    // while initTestCase() runs once.
    void init();
    void cleanup();
    // QtTest calls the slot with the _data suffix first to fill the table, then runs the test of
    // the same name once per row.
    void commands_data();
    void commands();
    void menuWalk();
    void setTagValRunsChangeUSInTheTemplate();
    void foreignHandlesChangeNothing_data();
    void foreignHandlesChangeNothing();
    void nothingWithoutResultOrInverter();
    void resultGoesWithItsInverter();
    void languageFileName_data();
    void languageFileName();
    void pingAndUnknownCommandBoxesComeLater();
    void applyResult();
    void signalExit();
    void twoClientsTwoInterfaces();

private:
    TResults Send(W& wizard, const QString& text);
    // Stores the number without calling ParamWritten, so no command runs. The value waits in the
    // item until the next Send.
    void SetNum(W& wizard, W::EItem item, qint32 value) { wizard.Param(item)->WriteFromOPC(value); }

    // The directory and the definition file in it are removed with this object, so it has to live
    // as long as init() still loads from it.
    QTemporaryDir m_dir;
    qvtest::TOwnInverterContext m_inverterContext;
    // Path of the definition file, written once by initTestCase() and loaded again by each init().
    QString m_idf;
    // The services the host answers: the interfaces tell through them.
    TMainServices m_services;
    // Declared after the context it was built with, so it would also be destroyed before it.
    // Normally cleanup() has already emptied it.
    std::unique_ptr<TInverter> m_inv;
    // Must stay below m_services: members are initialised in the order of declaration, and this
    // one takes the address of that one.
    THost m_host{m_services};
    QStringList m_status;
};

void TestWizardOPCInterface::initTestCase() {
    // A fixed locale keeps number formatting that follows the default locale the same on every
    // machine.
    QLocale::setDefault(QLocale::c());
    m_idf = qvtest::WriteStampedIdf(m_dir, QStringLiteral("Drive KT52.idf"), DriveLines);
}

void TestWizardOPCInterface::init() {
    m_status.clear();
    // Connected again for each row and undone in cleanup(). Without that, the second row would
    // record every status line twice.
    connect(&m_services, &TMainServices::statusLine, this, [this](const QString& t) { m_status << t; });
    m_inv = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, m_inverterContext);
    QVERIFY(m_inv->LoadIdf(m_idf));
    // The user settings the rows take: the defaults.
    for (const char* ident : {"A001", "A004", "F001", "b012"}) {
        TInvParam* p = m_inv->Params.FindByIdentifier(QLatin1String(ident));
        // Gives A001=10, A004=50, F001=0 and b012=100 as user settings, the values the tests below
        // expect in new template rows. A004 is expected to stay 50 although F001, whose script
        // names A004, is set after it.
        p->SetColumnValue(4, p->DefaultValue.Value, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
    }
    // A whole new host puts the counters back to zero and empties the paths and the language.
    // Active is null after this, so it has to be set afterwards.
    m_host = THost(m_services);
    m_host.Active = m_inv.get();
}

void TestWizardOPCInterface::cleanup() {
    // The null signal and null slot are wildcards: every connection from the services to this
    // object goes. It comes before the deferred calls are run, so their status lines are no longer
    // recorded.
    disconnect(&m_services, nullptr, this, nullptr);
    // Runs what the row left in the queue, such as the two boxes of the ping test, while the
    // inverter still exists.
    qvtest::RunDeferredCalls(m_services);
    // Harmless when the test has already destroyed the inverter, since resetting an empty
    // unique_ptr does nothing.
    m_inv.reset();
}

// Runs one command and returns a copy of its results, so they survive the next command. That also
// allows SetNum(wizard, W::wiTagID, Send(...).Num[0]): the inner command is finished before its
// handle is stored.
TResults TestWizardOPCInterface::Send(W& wizard, const QString& text) {
    // As a client writes it: the value stored, then the write handled.
    TInvParam* terminal = wizard.Param(W::wiTerminal);
    terminal->WriteFromOPC(text);
    wizard.ParamWritten(terminal);
    TResults r;
    r.Str = wizard.Param(W::wiResultStr)->GetPrimaryAS().Text();
    // Relies on the four wiResultNum items having consecutive enum values.
    for (int i = 0; i < 4; ++i)
        r.Num[i] = wizard.Param(W::wiResultNum0 + i)->GetPrimaryAS().Value;
    return r;
}

void TestWizardOPCInterface::commands_data() {
    // After init (and an addtag of `tag`, whose handle goes to TagID, and
    // TagVal set to `tagVal`), the command gives these results.
    QTest::addColumn<QString>("tag");
    // For gettagmenuvalue this is a position in the menu counted from 0, not a menu value:
    // position 1 of A001 gives 20.
    QTest::addColumn<int>("tagVal");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("str");
    QTest::addColumn<QList<int>>("nums");

    // After a reset, result number i holds i and the string is empty. A command that writes only
    // number 0 therefore leaves 1, 2, 3 behind it, as in {50, 1, 2, 3}.
    const QList<int> reset{0, 1, 2, 3};
    // The short code A1 finds A001. The first row added gets handle 1.
    QTest::newRow("addtag A1 finds A001") << "" << 0 << "addtag=A1" << "" << QList<int>{1, 1, 2, 3};
    QTest::newRow("addtag any case") << "" << 0 << "AddTag=a004" << "" << QList<int>{1, 1, 2, 3};
    // Number 0 stays 0, which a client reads as no handle.
    QTest::newRow("addtag unknown code") << "" << 0 << "addtag=Z999" << "" << reset;
    // The row was already added as A004 with handle 1. Asking again by its short code returns that
    // handle and not a second one.
    QTest::newRow("addtag of a row held") << "A004" << 0 << "addtag=A4" << "" << QList<int>{1, 1, 2, 3};
    QTest::newRow("base class") << "" << 0 << "getactiveinverterbaseclass" << InvClassName(eicKT52) << reset;
    QTest::newRow("oemmode") << "" << 0 << "oemmode" << "" << reset;
    QTest::newRow("value") << "A004" << 0 << "gettagvalue" << "" << QList<int>{50, 1, 2, 3};
    // Two decimal places give a magnifier of 100, so a raw value of 1234 stands for 12.34.
    QTest::newRow("magnifier") << "F001" << 0 << "gettagmagnifier" << "" << QList<int>{100, 1, 2, 3};
    QTest::newRow("range low") << "A004" << 0 << "gettagrangelow" << "" << QList<int>{30, 1, 2, 3};
    QTest::newRow("range high") << "A004" << 0 << "GETTAGRANGEHIGH" << "" << QList<int>{400, 1, 2, 3};
    QTest::newRow("low with zero") << "b012" << 0 << "gettagrangelowwithzero" << "" << QList<int>{1, 1, 2, 3};
    // The answer 0 looks the same as the reset state, so this row cannot tell "no" from "not
    // answered".
    QTest::newRow("low without zero") << "A004" << 0 << "gettagrangelowwithzero" << "" << reset;
    // The one command here that fills all four numbers: 1, the low limit 20, the high limit 150
    // and the flag that 0 is allowed too.
    QTest::newRow("range props") << "b012" << 0 << "gettagrangeprops" << "" << QList<int>{1, 20, 150, 1};
    // TagVal is 0 here and no menu entry has that value, so the text comes from the value held in
    // the template row, 10.
    QTest::newRow("menu text of value") << "A001" << 0 << "getmenutextfortagval" << "10-Pot" << reset;
    // Without a menu the answer is the plain number as text.
    QTest::newRow("value without menu") << "A004" << 0 << "getmenutextfortagVal" << "50" << reset;
    // Every entry can be fetched, the first and the last included.
    QTest::newRow("menu value at 0") << "A001" << 0 << "gettagmenuvalue" << "" << QList<int>{10, 1, 2, 3};
    QTest::newRow("menu value at 1") << "A001" << 1 << "gettagmenuvalue" << "" << QList<int>{20, 1, 2, 3};
    QTest::newRow("menu value at 2") << "A001" << 2 << "gettagmenuvalue" << "" << QList<int>{30, 1, 2, 3};
    // Three entries occupy positions 0 to 2, so 3 is the first one refused, and the results stay
    // as reset.
    QTest::newRow("menu value past the end") << "A001" << 3 << "gettagmenuvalue" << "" << reset;
    QTest::newRow("menu value before the start") << "A001" << -1 << "gettagmenuvalue" << "" << reset;
    QTest::newRow("menu of no menu") << "A004" << 1 << "gettagmenuvalue" << "" << reset;
    QTest::newRow("argument ignored") << "A004" << 0 << "gettagvalue=xyz" << "" << QList<int>{50, 1, 2, 3};
    QTest::newRow("Apply is unknown") << "A004" << 0 << "Apply" << "" << reset;
    // Neither unknown line leaves old results standing: commands() soils them beforehand and still
    // expects the reset state.
    QTest::newRow("empty line is unknown") << "" << 0 << "" << "" << reset;
}

void TestWizardOPCInterface::commands() {
    QFETCH(QString, tag);
    QFETCH(int, tagVal);
    QFETCH(QString, command);
    QFETCH(QString, str);
    QFETCH(QList<int>, nums);

    W wizard(nullptr, &m_host);
    Send(wizard, QStringLiteral("init"));
    // One init reports exactly one new result to the host.
    QCOMPARE(m_host.Made, 1);
    if (!tag.isEmpty()) {
        const TResults added = Send(wizard, QStringLiteral("addtag=") + tag);
        QVERIFY(added.Num[0] != 0);
        // The interface does not select the added row by itself. The client has to copy the handle
        // into TagID before the commands that work on a row.
        SetNum(wizard, W::wiTagID, added.Num[0]);
    }
    SetNum(wizard, W::wiTagVal, tagVal);
    // Results left over from the command before are reset first.
    SetNum(wizard, W::wiResultNum0, 77);
    SetNum(wizard, W::wiResultNum3, 77);
    // With the 77s above, this makes a command that forgets to reset fail, even where the expected
    // result is the reset state.
    wizard.Param(W::wiResultStr)->WriteFromOPC(QStringLiteral("left over"));
    const TResults r = Send(wizard, command);
    QCOMPARE(r.Str, str);
    QCOMPARE((QList<int>{r.Num[0], r.Num[1], r.Num[2], r.Num[3]}), nums);
}

void TestWizardOPCInterface::menuWalk() {
    W wizard(nullptr, &m_host);
    Send(wizard, QStringLiteral("init"));
    SetNum(wizard, W::wiTagID, Send(wizard, QStringLiteral("addtag=A001")).Num[0]);
    Send(wizard, QStringLiteral("getmenutextsinit"));
    QStringList seen;
    for (int i = 0; i < 5; ++i) {
        const TResults r = Send(wizard, QStringLiteral("getmenutextsnext"));
        // Text and number are joined so that the end of the walk is visible: it reads "/0", an
        // empty string with number 0 as reset.
        seen << QStringLiteral("%1/%2").arg(r.Str).arg(r.Num[0]);
    }
    // Three entries, then once nothing, then from the start again.
    QCOMPARE(seen, (QStringList{"10-Pot/10", "20-Terminal/20", "30-Keypad/30", "/0", "10-Pot/10"}));
    // getmenutextsinit starts over.
    Send(wizard, QStringLiteral("getmenutextsinit"));
    // The fifth call above had already returned 10 again, so without the restart this one would
    // give 20.
    QCOMPARE(Send(wizard, QStringLiteral("getmenutextsnext")).Num[0], 10);
}

void TestWizardOPCInterface::setTagValRunsChangeUSInTheTemplate() {
    W wizard(nullptr, &m_host);
    Send(wizard, QStringLiteral("init"));
    Send(wizard, QStringLiteral("name=Pump set-up"));
    // A004 is added as well, because the script of F001 needs that row in the template to have
    // something visible to change.
    const qint32 a004 = Send(wizard, QStringLiteral("addtag=A004")).Num[0];
    const qint32 f001 = Send(wizard, QStringLiteral("addtag=F001")).Num[0];
    QVERIFY(a004 != f001);
    SetNum(wizard, W::wiTagID, a004);
    SetNum(wizard, W::wiTagVal, 120);
    Send(wizard, QStringLiteral("settagval"));
    // This pointer is used again after the next settagval. That works because no init comes in
    // between, which would replace the template and its rows.
    const TTemplateData* row = wizard.ResultTemplate()->FindRow(QStringLiteral("A004"));
    QCOMPARE(row->Value.Value, 120);
    // PrevValue keeps the 50 the row was created with.
    QCOMPARE(row->PrevValue.Value, 50);
    QCOMPARE(Send(wizard, QStringLiteral("gettagvalue")).Num[0], 120);
    // F001's ChangeUS sets A004 in the template, not in the inverter.
    SetNum(wizard, W::wiTagID, f001);
    // A raw value: with two decimals, 5000 is 50.00 Hz.
    SetNum(wizard, W::wiTagVal, 5000);
    Send(wizard, QStringLiteral("settagval"));
    // The script overwrites the 120 that the client had set a moment ago.
    QCOMPARE(row->Value.Value, 99);
    QCOMPARE(m_inv->Params.FindByIdentifier(QStringLiteral("A004"))->UserSetting.Value, 50);
    QCOMPARE(wizard.ResultTemplate()->TName, QStringLiteral("Pump set-up"));
    QVERIFY(wizard.ResultTemplate()->WizardTemplate);
}

void TestWizardOPCInterface::foreignHandlesChangeNothing_data() {
    QTest::addColumn<int>("handle");
    QTest::newRow("zero") << 0;
    QTest::newRow("never issued") << 999;
    QTest::newRow("negative") << -1;
    // The -2 is a marker and not a handle. The real number is known only while the test runs,
    // which puts it in place of the marker.
    QTest::newRow("of the template before") << -2; // the handle the first init's addtag gave
}

void TestWizardOPCInterface::foreignHandlesChangeNothing() {
    QFETCH(int, handle);
    W wizard(nullptr, &m_host);
    Send(wizard, QStringLiteral("init"));
    // This handle is outdated on purpose by the second init.
    const qint32 old = Send(wizard, QStringLiteral("addtag=A004")).Num[0];
    // A second init replaces the template; its rows get new handles.
    Send(wizard, QStringLiteral("init"));
    const qint32 now = Send(wizard, QStringLiteral("addtag=A004")).Num[0];
    // Handles are not numbered from the start again for a new template. Otherwise an old handle
    // would quietly point at a row of the new one.
    QVERIFY(now != old);
    SetNum(wizard, W::wiTagID, handle == -2 ? old : handle);
    SetNum(wizard, W::wiTagVal, 300);
    Send(wizard, QStringLiteral("settagval"));
    // The 300 would lie within A004's range of 30 to 400, so it is the handle, not the value, that
    // stops the change.
    QCOMPARE(wizard.ResultTemplate()->FindRow(QStringLiteral("A004"))->Value.Value, 50);
    QCOMPARE(Send(wizard, QStringLiteral("gettagvalue")).Num[0], 0);
    // Number 1 holding 1 is the reset state. A known handle would have put the low limit 30 there.
    QCOMPARE(Send(wizard, QStringLiteral("gettagrangeprops")).Num[1], 1);
    QCOMPARE(Send(wizard, QStringLiteral("getmenutextfortagval")).Str, QString());
}

void TestWizardOPCInterface::nothingWithoutResultOrInverter() {
    W wizard(nullptr, &m_host);
    // No result template yet.
    QCOMPARE(Send(wizard, QStringLiteral("addtag=A004")).Num[0], 0);
    Send(wizard, QStringLiteral("name=x"));
    Send(wizard, QStringLiteral("showpreview"));
    // Without a result template the command does not reach the host.
    QCOMPARE(m_host.Previews, 0);
    QVERIFY(!wizard.ResultTemplate());
    // No active inverter: init makes nothing, and a template made before
    // takes no rows and shows nothing.
    m_host.Active = nullptr;
    Send(wizard, QStringLiteral("init"));
    QVERIFY(!wizard.ResultTemplate());
    m_host.Active = m_inv.get();
    Send(wizard, QStringLiteral("init"));
    // Only the host's answer changes here. The inverter still exists, so the template made from it
    // stays.
    m_host.Active = nullptr;
    QCOMPARE(Send(wizard, QStringLiteral("addtag=A004")).Num[0], 0);
    Send(wizard, QStringLiteral("ShowPreview"));
    QCOMPARE(m_host.Previews, 0);
    QCOMPARE(Send(wizard, QStringLiteral("getactiveinverterbaseclass")).Str, QString());
    m_host.Active = m_inv.get();
    // showpreview in any case, with an ignored argument.
    Send(wizard, QStringLiteral("ShowPreview"));
    Send(wizard, QStringLiteral("showpreview=x"));
    // The counter runs over the whole test, so 2 also shows that the earlier refused calls added
    // nothing. The template made before Active was cleared works again once it is set.
    QCOMPARE(m_host.Previews, 2);
}

void TestWizardOPCInterface::resultGoesWithItsInverter() {
    W wizard(nullptr, &m_host);
    Send(wizard, QStringLiteral("init"));
    SetNum(wizard, W::wiTagID, Send(wizard, QStringLiteral("addtag=A004")).Num[0]);
    QCOMPARE(Send(wizard, QStringLiteral("gettagvalue")).Num[0], 50);
    // Cleared before the inverter is destroyed, since commands sent afterwards ask the host for
    // the active one.
    m_host.Active = nullptr;
    // Destroying the inverter is the event under test: it makes the interface drop its result and
    // tell the host.
    m_inv.reset();
    // The host heard it first; the wizard's handle now answers nothing.
    QCOMPARE(m_host.Going, 1);
    QVERIFY(!wizard.ResultTemplate());
    QVERIFY(wizard.Exited); // released on the next tick
    QCOMPARE(Send(wizard, QStringLiteral("gettagvalue")).Num[0], 0);
    Send(wizard, QStringLiteral("settagval"));
    // With the result gone and no inverter active, applying reports NoInverter and touches
    // nothing.
    QCOMPARE(wizard.ApplyResult(), W::EApply::NoInverter);
}

void TestWizardOPCInterface::languageFileName_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("file"); // made under <folder>Wizards; empty: none
    QTest::addColumn<bool>("found");
    // The name is the language code, then the base name of the wizard program, then .lng: DE +
    // GSKT52 + .lng.
    QTest::newRow("code and base name") << "DE" << "DEGSKT52.lng" << true;
    // Upper and lower case do not matter for the match, but the answer has to carry the spelling
    // found on disk, because it is compared with the path of the file made.
    QTest::newRow("case of the file") << "de" << "DEgskt52.LNG" << true;
    QTest::newRow("no language file loaded") << "" << "GSKT52.lng" << true;
    // A file for another language is not taken as a substitute, and the answer is an empty string.
    QTest::newRow("missing") << "FR" << "DEGSKT52.lng" << false;
}

void TestWizardOPCInterface::languageFileName() {
    QFETCH(QString, language);
    QFETCH(QString, file);
    QFETCH(bool, found);
    // A folder for each row, so that a file made for one language cannot be found by the next.
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Wizards")));
    const QString made = qvtest::WriteFile(folder, QStringLiteral("Wizards/") + file, "x");
    // The folder is given with its closing slash, as the file name rule expects <folder>Wizards.
    m_host.Folder = folder.path() + QLatin1Char('/');
    m_host.Language = language;
    m_host.WizardPath = folder.path() + QStringLiteral("/Wizards/GSKT52");
    W wizard(nullptr, &m_host);
    // No init was sent: this command works without a result template.
    const QString answer = Send(wizard, QStringLiteral("getlanguagefilename")).Str;
    QCOMPARE(answer, found ? made : QString());
}

void TestWizardOPCInterface::pingAndUnknownCommandBoxesComeLater() {
    W wizard(nullptr, &m_host);
    // A starting count, so the test does not depend on what is already in the queue.
    const qsizetype before = m_services.PendingCalls();
    TInvParam* ping = wizard.Param(W::wiPing);
    ping->WriteFromOPC(1);
    wizard.ParamWritten(ping);
    Send(wizard, QStringLiteral("Apply"));
    // The status lines arrive during the client's call, in the order of the writes, and are
    // compared letter for letter.
    QCOMPARE(m_status, (QStringList{"Wizard pinged!", "Unrecognized Wizard OPC Terminla function: Apply"}));
    // Both boxes wait in the deferred-call queue: none is shown inside the
    // client's call.
    QCOMPARE(m_services.PendingCalls(), before + 2);
}

void TestWizardOPCInterface::applyResult() {
    W wizard(nullptr, &m_host);
    Send(wizard, QStringLiteral("init"));
    SetNum(wizard, W::wiTagID, Send(wizard, QStringLiteral("addtag=A004")).Num[0]);
    // 222 differs from the 50 in both inverters, so each check below shows whether the result was
    // applied.
    SetNum(wizard, W::wiTagVal, 222);
    Send(wizard, QStringLiteral("settagval"));
    TInvParam* a004 = m_inv->Params.FindByIdentifier(QStringLiteral("A004"));

    // Another inverter is active now: refused with the class message.
    qvtest::TOwnInverterContext otherContext;
    // Loaded from the same definition file and so of the same class. It is still refused, because
    // the result belongs to the inverter that was active at init.
    TInverter other(QStringLiteral("Other"), false, nullptr, otherContext);
    QVERIFY(other.LoadIdf(m_idf));
    other.Params.FindByIdentifier(QStringLiteral("A004"))
        ->SetColumnValue(4, 50, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
    m_host.Active = &other;
    // (Once its box is answered the status line goes back to its state.)
    const qsizetype said = m_status.size();
    QCOMPARE(wizard.ApplyResult(), W::EApply::Mismatch);
    // value() gives an empty string when no line was added, so the test fails here instead of
    // reading past the end of the list.
    QCOMPARE(m_status.value(said), GetMLText(mlTemplMatchClass));
    QCOMPARE(a004->UserSetting.Value, 50);
    QCOMPARE(other.Params.FindByIdentifier(QStringLiteral("A004"))->UserSetting.Value, 50);

    // Its own inverter, whose model changed since init: refused too.
    m_host.Active = m_inv.get();
    TInvParam* label = m_inv->Params.FindByIdentifier(QStringLiteral("IDENT_Label"));
    // A copy of the whole record, taken so that the model can be put back after the refusal.
    const RInverterValue model = label->GetPrimaryAS();
    // Changes the model from entry 1, KT52-004, to entry 2, KT52-007.
    label->SetPrimaryAS(2);
    QCOMPARE(wizard.ApplyResult(), W::EApply::Mismatch);
    QCOMPARE(a004->UserSetting.Value, 50);
    // Puts the saved record back. With the changed model the last ApplyResult would be refused as
    // well.
    label->ActualSetting[0] = model;

    m_host.Active = nullptr;
    QCOMPARE(wizard.ApplyResult(), W::EApply::NoInverter);
    m_host.Active = m_inv.get();
    TInverter* applied = nullptr;
    // Refusals do not use up the result: after three of them it still applies. The optional
    // pointer receives the inverter that was written to.
    QCOMPARE(wizard.ApplyResult(&applied), W::EApply::Applied);
    QCOMPARE(applied, m_inv.get());
    QCOMPARE(a004->UserSetting.Value, 222);
}

void TestWizardOPCInterface::signalExit() {
    W wizard(nullptr, &m_host);
    // Works without init. It marks the interface as exited, tells the host once and sets the exit
    // item to a valid 1 for the client to read.
    wizard.SignalExit();
    QVERIFY(wizard.Exited);
    QCOMPARE(m_host.Exits, 1);
    const RInverterValue exit = wizard.Param(W::wiExit)->GetPrimaryAS();
    QVERIFY(exit.Valid);
    QCOMPARE(exit.Value, 1);
}

void TestWizardOPCInterface::twoClientsTwoInterfaces() {
    TInverterCollection inverters;
    // The collection takes ownership, so the raw pointer it returns is good only while the
    // collection lives. It is declared before the resolver and thus destroyed after it.
    TInverter* inv = inverters.Add(std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, m_inverterContext));
    QVERIFY(inv->LoadIdf(m_idf));
    m_host.Active = inv;
    TItemIdResolver resolver(inverters, m_host.Services());
    resolver.Host = &m_host;
    resolver.AllowExternalWizards = true;
    // Only the addresses of these two are used, as the identities of two server objects.
    int clientA = 0, clientB = 0;
    TInvParam* termA = resolver.FindOPCItem(QStringLiteral("Sys.WizardInterface.WizardTerminal"), &clientA);
    // Item names are found in any case, but the second client address leads to an interface of its
    // own with separate items.
    TInvParam* termB = resolver.FindOPCItem(QStringLiteral("SYS.WIZARDINTERFACE.WIZARDTERMINAL"), &clientB);
    QVERIFY(termA && termB && termA != termB);
    QCOMPARE(resolver.WizardInterfaces.size(), std::size_t(2));
    W& a = *termA->WizardInterface;
    W& b = *termB->WizardInterface;
    Send(a, QStringLiteral("init"));
    QCOMPARE(Send(a, QStringLiteral("addtag=A004")).Num[0], 1);
    // The second client has no template and results of its own.
    QVERIFY(!b.ResultTemplate());
    QCOMPARE(Send(b, QStringLiteral("addtag=A004")).Num[0], 0);
    // The command sent to b reset only b's results, so the handle in a is still there.
    QCOMPARE(a.Param(W::wiResultNum0)->GetPrimaryAS().Value, 1);
    Send(b, QStringLiteral("init"));
    QVERIFY(b.ResultTemplate() != a.ResultTemplate());
    // Taking the interfaces hands over only the exited ones.
    a.SignalExit();
    // The caller now owns what was taken, so a stays valid only as long as this container holds
    // it.
    auto taken = resolver.TakeWizardInterfaces(true);
    QCOMPARE(taken.size(), std::size_t(1));
    QCOMPARE(taken.front().get(), &a);
    QCOMPARE(resolver.WizardInterfaces.size(), std::size_t(1));
    // A server object that went is never found again for its address.
    resolver.ServerGone(&clientB);
    QVERIFY(!resolver.InterfaceOf(&clientB));
    QVERIFY(resolver.WizardInterfaces.front()->Exited);
    // Destroys the first interface. The reference a must not be used after this.
    taken.clear();
}

// Supplies main(), which runs the slots above. The .moc include after it is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWizardOPCInterface)
#include "tst_WizardOPCInterface.moc"
