/*
 * Runs short scripts against a host with a handful of parameters and checks what a field reference
 * such as s1.us does: how values are scaled and rounded, which cell each field reads or sets,
 * which other scripts follow, and which complaints appear. The init step builds a new host and the
 * listeners around it, a test presets the parameter cells, and run() builds an interpreter and
 * executes one script in it. Results are then read back from the parameters, from the host's
 * record of script runs, or from the captured status and monitor lines. Dialect, class and run
 * mode have to be set on the host before the script is run.
 */
#include "drivemodel/Interpreter.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ScriptFields.h"
#include "drivemodel/ScriptMonitor.h"
#include "common/MainServices.h"
#include "support/ScriptTestHost.h"
#include "drivemodel/ScriptTemplate.h"
#include "support/ScriptedPrompt.h"

#include <QTest>

using qvtest::CellText;

namespace {

// The cell or figure of a parameter that a row looks at, as text.
QString Observe(TInvParam* p, const QString& what) {
    if (what == "us") return CellText(p->UserSetting);
    if (what == "oldus") return CellText(p->OldUserSetting);
    if (what == "as") return CellText(p->ActualSetting[0]);
    // The script field "ee" has two cells behind it: an assignment lands in EEForWrite, while a
    // read takes EELastRead. They are observed under separate names so that a row can show that
    // setting one leaves the other alone.
    if (what == "eeforwrite") return CellText(p->EEForWrite);
    if (what == "eelastread") return CellText(p->EELastRead);
    if (what == "hi") return CellText(p->RangeHigh);
    if (what == "hias") return CellText(p->RangeHighAS);
    if (what == "lo") return CellText(p->RangeLow);
    if (what == "loas") return CellText(p->RangeLowAS);
    if (what == "def") return CellText(p->DefaultValue);
    if (what == "adr") return QString::number(p->Address);
    if (what == "magn") return QString::number(p->Magnification);
    // No row expects "?", so a misspelt name in a data table fails its comparison instead of
    // passing unnoticed.
    return "?";
}

} // namespace

class tst_ScriptFields : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void scaling_data();
    void scaling();
    void assignments_data();
    void assignments();
    void reads_data();
    void reads();
    void asInsideReadAS();
    void changeScriptsFollow();
    void copyingASToUSKeepsVisibleValues();
    void templateRedirection();
    void accessRule_data();
    void accessRule();
    void criticalCheck_data();
    void criticalCheck();

private:
    // Declared first and therefore destroyed last among the members, after the interpreter and the
    // prompt that were built on it.
    std::unique_ptr<qvtest::TScriptTestHost> host;
    // Kept after a run so that a test can still look at the interpreter's state, as accessRule
    // does with ErrorFlag.
    std::unique_ptr<TInterpreter> ip;
    QStringList status;
    std::unique_ptr<qvtest::TScriptedPrompt> prompt;
    QStringList monitor;
    std::unique_ptr<TScriptMonitor> scriptMonitor; // the host's

    // Runs a script as the script of a parameter for an event.
    int run(const QString& script, const char* param = "R1", int event = eseChangeUS) {
        // The dialect is taken when the interpreter is constructed, so SetExtended has to be
        // called before run(); a change made afterwards would not reach this script.
        ip = std::make_unique<TInterpreter>(host.get()); // fixes the dialect anew
        return ip->Execute(NewFlow(eecDummy), script, host->P(param), event);
    }
};

// Qt Test calls this before each test function and again before each data row, so a row starts
// from new parameters and cannot depend on what an earlier row assigned.
void tst_ScriptFields::init() {
    host = std::make_unique<qvtest::TScriptTestHost>();
    host->Add("R1");
    host->Add("S1");
    // The second argument gives the decimals: V1 has one and so a magnification of 10, W1 has two
    // and so 100. S1, added without it, has a magnification of 1, which makes it a plain target
    // for copied values.
    host->Add("V1", 1);
    host->Add("W1", 2);
    // P1 and P2 are marked as inverter properties, because both the access rule and the critical
    // check judge properties differently from the ordinary settings R1 and S1.
    host->Add("P1")->EditDesc().InverterProperty = true;
    host->Add("P2")->EditDesc().InverterProperty = true;
    status.clear();
    monitor.clear();
    connect(&host->Services(), &TMainServices::statusLine, this,
            [this](const QString& text) { status << text; });
    prompt = std::make_unique<qvtest::TScriptedPrompt>(host->Services());
    // A message box raised during a run is answered with OK at once, so the test does not wait for
    // a user.
    prompt->Always(qvtest::EAsk::MessageBox, IDOK);
    scriptMonitor = std::make_unique<TScriptMonitor>();
    connect(scriptMonitor.get(), &TScriptMonitor::LineAdded, this,
            [this](const QString& text) { monitor << text; });
    host->Monitor = scriptMonitor.get();
}

void tst_ScriptFields::cleanup() {
    // The receiver is the test object, which lives through all rows, while the sender belongs to a
    // host that is replaced for each one. Cutting the connection here keeps lines sent during
    // teardown out of the status list.
    disconnect(&host->Services(), nullptr, this, nullptr);
    // The prompt was built on this host's services, and init() replaces the host before the
    // prompt. Without the reset the old prompt would outlive the services it was given.
    prompt.reset();
    host->ScriptRunMode = TScriptRunMode();
}

// A float assigned to a field becomes the parameter's magnified integer with
// the dialect's rounding; an integer is taken as it stands.
void tst_ScriptFields::scaling_data() {
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("value");

    QTest::newRow("int as it stands") << false << "thisparam.us := 12;" << "R1" << "12";
    // V1 has a magnification of 10, yet the integer 12 is stored as 12 and not as 120; the
    // magnification applies to floats alone.
    QTest::newRow("int as it stands, extended") << true << "v1.us := 12;" << "V1" << "12";
    // 1.25 times 10 is 12.5. The normal dialect drops the half and stores 12, while the extended
    // one in the next row rounds it up to 13.
    QTest::newRow("1.25 normal") << false << "v1.us := 1.25;" << "V1" << "12";
    QTest::newRow("1.25 extended") << true << "v1.us := 1.25;" << "V1" << "13";
    // 1.99 gives 19.9, which the normal dialect lifts to 20, while 1.98 in the next row gives 19.8
    // and stays at 19. The two rows together pin the threshold at a fraction of .9.
    QTest::newRow("1.99 normal rounds from .9") << false << "v1.us := 1.99;" << "V1" << "20";
    QTest::newRow("1.98 normal") << false << "v1.us := 1.98;" << "V1" << "19";
    QTest::newRow("1.75 extended") << true << "v1.us := 1.75;" << "V1" << "18";
    // Rounding mirrors around zero: -12.5 becomes -12 in the normal dialect and -13 in the
    // extended one.
    QTest::newRow("negative normal") << false << "v1.us := 0 - 1.25;" << "V1" << "-12";
    QTest::newRow("negative extended") << true << "v1.us := -1.25;" << "V1" << "-13";
    QTest::newRow("two decimals") << false << "w1.us := 3.5;" << "W1" << "350";
    // The stored 125 of V1 is read as 12.5 in the extended dialect and rounds to 13 in S1. The
    // normal dialect in the next row reads the bare integer, so S1 receives 125.
    QTest::newRow("read float in extended") << true << "s1.us := v1.us;" << "S1" << "13";
    QTest::newRow("read int in normal") << false << "s1.us := v1.us;" << "S1" << "125";
    // The product is far outside the range of a 32-bit integer and is held at the largest value,
    // 2147483647, instead of wrapping around.
    QTest::newRow("float too big held at the end") << false << "v1.us := 1.0e300 * 1.0;" << "V1"
                                                  << "2147483647";
    // Division by zero yields an empty value, not a failed run: the script still returns 0 and the
    // target loses its value. The other tables use 7 / 0 for the same purpose.
    QTest::newRow("empty makes absent") << false << "v1.us := 7 / 0;" << "V1" << "absent";
}

void tst_ScriptFields::scaling() {
    QFETCH(bool, extended);
    QFETCH(QString, script);
    QFETCH(QString, target);
    QFETCH(QString, value);
    host->SetExtended(extended);
    // Needed by the two rows that read v1.us; the rows that assign to V1 overwrite it.
    host->P("V1")->UserSetting = RInverterValue::Of(125);
    QCOMPARE(run(script), 0);
    QCOMPARE(CellText(host->P(target)->UserSetting), value);
}

void tst_ScriptFields::assignments_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("value");

    QTest::newRow("as") << "s1.as := 5;" << "as" << "5";
    QTest::newRow("as empty invalidates") << "s1.as := 5; s1.as := 7 / 0;" << "as" << "absent";
    QTest::newRow("us") << "s1.us := 6;" << "us" << "6";
    // The second assignment moves the 6 into the old value before storing 8. After a single
    // assignment the old value would still be the absent one from the start.
    QTest::newRow("us keeps old") << "s1.us := 6; s1.us := 8;" << "oldus" << "6";
    QTest::newRow("ee is the value to write") << "s1.ee := 9;" << "eeforwrite" << "9";
    QTest::newRow("ee leaves last read") << "s1.ee := 9;" << "eelastread" << "4";
    // An empty value assigned to ee leaves the pending 9 in place, unlike as, us and lo, where it
    // makes the cell absent.
    QTest::newRow("ee empty ignored") << "s1.ee := 9; s1.ee := 7 / 0;" << "eeforwrite" << "9";
    QTest::newRow("hi") << "s1.hi := 100;" << "hi" << "100";
    QTest::newRow("hias") << "s1.hias := 101;" << "hias" << "101";
    QTest::newRow("lo") << "s1.lo := 2;" << "lo" << "2";
    QTest::newRow("loas") << "s1.loas := 3;" << "loas" << "3";
    QTest::newRow("lo empty") << "s1.lo := 2; s1.lo := 7 / 0;" << "lo" << "absent";
    QTest::newRow("def") << "s1.def := 11;" << "def" << "11";
    // Assigning to oldus or magn is accepted and ignored: the run still returns 0, and the cell
    // keeps its starting value.
    QTest::newRow("oldus no effect") << "s1.oldus := 3;" << "oldus" << "absent";
    QTest::newRow("magn no effect") << "s1.magn := 100;" << "magn" << "1";
    QTest::newRow("adr") << "s1.adr := 12;" << "adr" << "12";
    // The address is a plain number without an absent state, so -1 stands for "none". It is also
    // the address that a new parameter starts with, as criticalCheck relies on.
    QTest::newRow("adr empty is -1") << "s1.adr := 12; s1.adr := 7 / 0;" << "adr" << "-1";
}

void tst_ScriptFields::assignments() {
    QFETCH(QString, script);
    QFETCH(QString, what);
    QFETCH(QString, value);
    // Gives the row "ee leaves last read" a value that the assignment of 9 could wrongly replace.
    host->P("S1")->EELastRead = RInverterValue::Of(4);
    QCOMPARE(run(script), 0);
    QCOMPARE(Observe(host->P("S1"), what), value);
}

// Each field read, copied to S1's user setting.
void tst_ScriptFields::reads_data() {
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QString>("value");

    QTest::newRow("as") << false << "v1.as" << "21";
    QTest::newRow("us") << false << "v1.us" << "22";
    QTest::newRow("ee is last read") << false << "v1.ee" << "23";
    QTest::newRow("hi") << false << "v1.hi" << "24";
    QTest::newRow("hias") << false << "v1.hias" << "25";
    QTest::newRow("lo") << false << "v1.lo" << "26";
    QTest::newRow("loas") << false << "v1.loas" << "27";
    QTest::newRow("def") << false << "v1.def" << "28";
    QTest::newRow("oldus") << false << "v1.oldus" << "29";
    QTest::newRow("adr") << false << "v1.adr" << "30";
    QTest::newRow("magn") << false << "v1.magn" << "10";
    QTest::newRow("absent") << false << "r1.us" << "absent";
    // The stored 22 is read as 2.2, and times 100 that is 220; an undivided read would give 2200.
    // The address and the magnification in the next rows are not scaled values and come back
    // whole.
    QTest::newRow("extended us divided") << true << "v1.us * 100" << "220";
    QTest::newRow("extended adr stays int") << true << "v1.adr" << "30";
    QTest::newRow("extended magn stays int") << true << "v1.magn" << "10";
    // The script first assigns 5.0 to v1.def. The read returns that float, so doubling it gives
    // 10; reading back the magnified 50 would give 100.
    QTest::newRow("def stored float") << false << "v1.def * 2" << "10";
}

void tst_ScriptFields::reads() {
    QFETCH(bool, extended);
    QFETCH(QString, expr);
    QFETCH(QString, value);
    host->SetExtended(extended);
    TInvParam* v = host->P("V1");
    // Each cell gets a different number, so a field that reads its neighbour's cell shows up as a
    // wrong value.
    v->ActualSetting[0] = RInverterValue::Of(21);
    v->UserSetting = RInverterValue::Of(22);
    v->EELastRead = RInverterValue::Of(23);
    v->RangeHigh = RInverterValue::Of(24);
    v->RangeHighAS = RInverterValue::Of(25);
    v->RangeLow = RInverterValue::Of(26);
    v->RangeLowAS = RInverterValue::Of(27);
    v->DefaultValue = RInverterValue::Of(28);
    v->OldUserSetting = RInverterValue::Of(29);
    v->Address = 30;
    QString script = "s1.us := " + expr + ";";
    // A float given to the default lasts for the run.
    if (QTest::currentDataTag() == QLatin1String("def stored float"))
        script = "v1.def := 5.0; " + script;
    QCOMPARE(run(script), 0);
    QCOMPARE(CellText(host->P("S1")->UserSetting), value);
}

// Inside a ReadAS script a read of "as" lets the referenced parameter compute
// its actual setting first; elsewhere it is read as it stands.
void tst_ScriptFields::asInsideReadAS() {
    TInvParam* r1 = host->P("R1");
    TInvParam* s1 = host->P("S1");
    s1->EditDesc().ReadAS = "thisparam.as := thisparam.ee + 1;";
    s1->EELastRead = RInverterValue::Of(4);
    r1->EditDesc().ReadAS = "thisparam.as := s1.as * 2;";
    r1->RecalcReadAS(NewFlow(eecDummy));
    QCOMPARE(CellText(s1->ActualSetting[0]), "5");
    QCOMPARE(CellText(r1->ActualSetting[0]), "10");
    // R1 is recorded first because its script starts first; S1 runs nested inside it when s1.as is
    // read. S1 computes 4 + 1 = 5, and R1 then doubles that to 10.
    QCOMPARE(host->Runs, (QStringList{"R1.ReadAS", "S1.ReadAS"}));

    // Outside ReadAS nothing is computed.
    s1->ActualSetting[0].Clear();
    // This runs as a ChangeUS script, so the cleared s1.as is read as absent and makes the user
    // setting of R1 absent too, although S1 still has a ReadAS script that could fill it.
    QCOMPARE(run("thisparam.us := s1.as;"), 0);
    QVERIFY(!r1->UserSetting.Valid);
    QVERIFY(!s1->ActualSetting[0].Valid);

    // A ReadAS that reads its own actual setting, and two that read each
    // other's, end after one run each.
    host->Runs.clear();
    // Both cells start absent, so neither sum can pick up a value left from the first part.
    r1->ActualSetting[0].Clear();
    s1->ActualSetting[0].Clear();
    r1->EditDesc().ReadAS = "thisparam.as := thisparam.as + s1.as + 1;";
    s1->EditDesc().ReadAS = "thisparam.as := r1.as + 1;";
    r1->RecalcReadAS(NewFlow(eecDummy));
    // While R1 runs, its own as is read as it stands and s1.as starts S1. S1 then reads r1.as,
    // whose script is already running, so that read does not start R1 again and the chain ends
    // there.
    QCOMPARE(host->Runs, (QStringList{"R1.ReadAS", "S1.ReadAS"}));
    QVERIFY(!r1->ActualSetting[0].Valid); // absent + ... is empty
}

// Assignments of us and as run the referenced parameter's change scripts;
// in Direct mode the user setting's WriteUS follows.
void tst_ScriptFields::changeScriptsFollow() {
    TInvParam* r1 = host->P("R1");
    TInvParam* s1 = host->P("S1");
    // In a script started by an assignment, thisparam is the parameter assigned to, here S1, and
    // not V1, on which the outer script runs. The 4 therefore gives R1 an upper limit of 8.
    s1->EditDesc().ChangeUS = "r1.hi := thisparam.us * 2;";
    r1->EditDesc().ChangeAS = "s1.lo := thisparam.as + 1;";
    QCOMPARE(run("s1.us := 4;", "V1"), 0);
    QCOMPARE(CellText(r1->RangeHigh), "8");
    // The host records the scripts that follow from the assignment; the one that run() executes
    // directly is not in the list.
    QCOMPARE(host->Runs, QStringList{"S1.ChangeUS"});

    QCOMPARE(run("r1.as := 3;", "V1"), 0);
    QCOMPARE(CellText(s1->RangeLow), "4");
    QCOMPARE(host->Runs.last(), "R1.ChangeAS");

    host->Mode = 5;
    host->Runs.clear();
    s1->RangeLow.Clear();
    s1->EditDesc().WriteUS = "thisparam.ee := thisparam.us + 100;";
    QCOMPARE(run("s1.us := 5;", "V1"), 0);
    // The order matters: WriteUS comes after ChangeUS, so it sees whatever that script did to the
    // setting. Here it computes 5 + 100 = 105 as the value to write.
    QCOMPARE(host->Runs, (QStringList{"S1.ChangeUS", "S1.WriteUS"}));
    QCOMPARE(CellText(s1->EEForWrite), "105");
}

void tst_ScriptFields::copyingASToUSKeepsVisibleValues() {
    host->CopyingASToUS = true;
    TInvParam* hidden = host->Add("H1");
    hidden->EditDesc().Visible = false;
    // While actual settings are being copied to user settings, scripts may not disturb us and as
    // of a visible parameter, so both assignments to S1 are dropped. Its limit is still set, and
    // so is the user setting of the hidden H1.
    QCOMPARE(run("s1.us := 4; s1.as := 5; s1.hi := 6; h1.us := 7;"), 0);
    QVERIFY(!host->P("S1")->UserSetting.Valid);
    QVERIFY(!host->P("S1")->ActualSetting[0].Valid);
    QCOMPARE(CellText(host->P("S1")->RangeHigh), "6");
    QCOMPARE(CellText(hidden->UserSetting), "7");
}

// While a template runs the script, reads and assignments go to it with the
// field codes, and the inverter's values stay as they are.
void tst_ScriptFields::templateRedirection() {
    // Stands in for a real template: it answers reads with fixed values and records both
    // directions. The values are 3 for oldus, 2.5 for lo and 10 for the rest, so the script should
    // write 11, 3 and 5, followed by an empty value.
    struct TRecordingTemplate final : TScriptTemplate {
        QStringList reads;
        QStringList writes;
        bool ScriptReadField(bool wantFloat, TInvParam* p, QVariant& v, qint32 field) override {
            reads << p->Desc().Ident + "." + ScriptFieldName(field) + (wantFloat ? " float" : "");
            v = field == esfOldus ? QVariant(3) : field == esfLo ? QVariant(2.5) : QVariant(10);
            return true;
        }
        void ScriptWriteField(TExecFlow* flow, TInvParam* p, const QVariant& v,
                              qint32 field) override {
            // Writes must arrive with a flow marked as coming from a script. A failing QVERIFY
            // returns from this method, so the write would then be missing from the recorded list
            // as well.
            QVERIFY(FlowContains(flow, eecScriptSetsValue));
            writes << p->Desc().Ident + "." + ScriptFieldName(field) +
                          ":=" + (v.isValid() ? v.toString() : QString("empty"));
        }
        void ScriptSetUnit(TInvParam*, const QString&) override {}
    };
    // The monitor is shown and tracing, so the absence of ASSIGN lines at the end is not merely
    // the result of tracing being switched off.
    scriptMonitor->SetShown(true);
    scriptMonitor->SetTraceEnabled(true);
    TRecordingTemplate templ;
    const QString script = "s1.us := r1.us + 1; s1.hi := r1.oldus; s1.lo := v1.lo * 2; "
                           "s1.oldus := 7 / 0;";
    // The helper run() does not fit here, since the template has to be set between constructing
    // the interpreter and executing the script.
    ip = std::make_unique<TInterpreter>(host.get());
    ip->Template = &templ;
    QCOMPARE(ip->Execute(NewFlow(eecDummy), script, host->P("R1"), eseChangeUS), 0);
    QCOMPARE(templ.reads, (QStringList{"R1.us", "R1.oldus", "V1.lo"}));
    QCOMPARE(templ.writes, (QStringList{"S1.us:=11", "S1.hi:=3", "S1.lo:=5", "S1.oldus:=empty"}));
    QVERIFY(!host->P("S1")->UserSetting.Valid);
    QVERIFY(!host->P("S1")->RangeHigh.Valid);
    // A redirected assignment does not count as a change of the parameter, so no change script
    // follows it.
    QVERIFY(host->Runs.isEmpty());
    for (const QString& line : monitor)
        QVERIFY2(!line.startsWith("ASSIGN"), qPrintable(line));
}

// Classes whose scripts are checked complain about fields an event's script
// should not touch; the reference is used all the same.
void tst_ScriptFields::accessRule_data() {
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("param");
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("messages");

    // The first placeholder is the event, the second the reference exactly as the script spells
    // it, such as thisparam.ee. Messages are compared to the letter, so this text has to match the
    // one the interpreter sends.
    const QString unallowed = "Param \"R1\".%1: unallowd field accessed (\"%2\")";
    QTest::newRow("ChangeUS allowed") << true << "R1" << int(eseChangeUS)
                                      << "s1.us := s1.hi + s1.lo + s1.def + s1.oldus;" << QStringList();
    QTest::newRow("ChangeUS reads as") << true << "R1" << int(eseChangeUS) << "s1.us := s1.as;"
                                       << QStringList{unallowed.arg("ChangeUS", "s1.as")};
    QTest::newRow("ChangeUS assigns ee") << true << "R1" << int(eseChangeUS) << "thisparam.ee := 1;"
                                         << QStringList{unallowed.arg("ChangeUS", "thisparam.ee")};
    // An unknown parameter is reported here because as is not open to ChangeUS scripts. The next
    // row uses us, which is open to them, and brings no such message.
    QTest::newRow("unknown parameter") << true << "R1" << int(eseChangeUS) << "x9.as := 1;"
                                       << QStringList{"Param nil in R1.ChangeUS: (\"x9.as\")"};
    QTest::newRow("unknown parameter, allowed field") << true << "R1" << int(eseChangeUS)
                                                      << "x9.us := 1;" << QStringList();
    QTest::newRow("ReadAS allowed") << true << "R1" << int(eseReadAS)
                                    << "thisparam.as := s1.ee + s1.hias + s1.loas;" << QStringList();
    QTest::newRow("ReadAS reads us") << true << "R1" << int(eseReadAS) << "thisparam.as := s1.us;"
                                     << QStringList{unallowed.arg("ReadAS", "s1.us")};
    QTest::newRow("WriteAS allowed") << true << "R1" << int(eseWriteAS)
                                     << "thisparam.ee := thisparam.def;" << QStringList();
    QTest::newRow("WriteAS reads as") << true << "R1" << int(eseWriteAS) << "thisparam.ee := thisparam.as;"
                                      << QStringList{unallowed.arg("WriteAS", "thisparam.as")};
    QTest::newRow("WriteUS allowed") << true << "R1" << int(eseWriteUS)
                                     << "thisparam.ee := thisparam.us + thisparam.def;" << QStringList();
    QTest::newRow("ChangeAS allows nothing") << true << "R1" << int(eseChangeAS) << "s1.def := 1;"
                                             << QStringList{unallowed.arg("ChangeAS", "s1.def")};
    QTest::newRow("built-in argument") << true << "R1" << int(eseChangeUS) << "s1.us := parfloat(s1.ee);"
                                       << QStringList{unallowed.arg("ChangeUS", "s1.ee")};
    // The condition is 0, so the assignment is not carried out, yet its reference is reported: the
    // check covers the script's text and not just the path taken.
    QTest::newRow("skipped branch too") << true << "R1" << int(eseChangeUS)
                                        << "if 0 then s1.us := s1.as; end_if"
                                        << QStringList{unallowed.arg("ChangeUS", "s1.as")};
    // Properties are exempt on both sides: referring to P1 is not reported, and neither is
    // anything in a script that belongs to P1, as the next row shows.
    QTest::newRow("property referenced") << true << "R1" << int(eseChangeUS) << "s1.us := p1.as;"
                                         << QStringList();
    QTest::newRow("script of a property") << true << "P1" << int(eseChangeUS)
                                          << "s1.ee := s1.as; x9.us := 1;" << QStringList();
    QTest::newRow("class without checks") << false << "R1" << int(eseChangeAS) << "s1.ee := s1.as;"
                                          << QStringList();
}

void tst_ScriptFields::accessRule() {
    QFETCH(bool, checked);
    QFETCH(QString, param);
    QFETCH(int, event);
    QFETCH(QString, script);
    QFETCH(QStringList, messages);
    host->Class = checked ? eicMV52 : eicR41;
    QStringList logged;
    // Declared after the list it fills, so it is destroyed first and its connection ends while the
    // list still exists.
    QObject listener;
    connect(&host->Services(), &TMainServices::logLine, &listener,
            [&](const QString& text) { logged << text; });
    // The return value is left unchecked, since the rows are about messages and some of them name
    // a parameter that does not exist.
    run(script, param.toLatin1().constData(), event);
    QStringList seen;
    // Status lines of other kinds may arrive during a run, so just those with the prefix shared by
    // the access messages are compared.
    for (const QString& line : status)
        if (line.startsWith("Param "))
            seen << line;
    QCOMPARE(seen, messages);
    for (const QString& m : messages)
        QVERIFY(logged.contains(m));
    // The reference is used all the same.
    if (QTest::currentDataTag() == QLatin1String("ChangeUS reads as")) {
        // A complaint about a field is a notice and does not put the interpreter into its error
        // state.
        QCOMPARE(ip->ErrorFlag, false);
    }
}

// The critical-expressions test writes one monitor line per assignment or
// read its table does not allow, in every branch, and assigns nothing.
void tst_ScriptFields::criticalCheck_data() {
    QTest::addColumn<QString>("param");
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("lines");

    // Unlike the access messages, these lines name the parameter that was resolved: thisparam
    // appears as R1, and s1 as S1. A read is written as if it were assigned to x.
    const QString assign = "Critical field assignment in %1.%2: %3:=";
    const QString read = "Critical field read out in   %1.%2: x:=%3";
    QTest::newRow("ReadAS allowed") << "R1" << int(eseReadAS)
                                    << "thisparam.as := s1.ee + s1.as; s1.adr := 1;" << QStringList();
    // The assignment line comes before the read line, following the order in which the statement
    // names them.
    QTest::newRow("ReadAS us") << "R1" << int(eseReadAS) << "thisparam.us := s1.us;"
                               << QStringList{assign.arg("R1", "ReadAS", "R1.us"),
                                              read.arg("R1", "ReadAS", "S1.us")};
    // The outcome depends on whose script it is: reading S1.ee is allowed in the ReadAS of setting
    // R1 but critical in that of property P1.
    QTest::newRow("ReadAS of a property on a setting") << "P1" << int(eseReadAS) << "s1.as := s1.ee;"
                                                       << QStringList{assign.arg("P1", "ReadAS", "S1.as"),
                                                                      read.arg("P1", "ReadAS", "S1.ee")};
    QTest::newRow("WriteAS allowed") << "R1" << int(eseWriteAS) << "thisparam.ee := thisparam.as;"
                                     << QStringList();
    // For WriteAS of a property, the kind of the target decides: def is critical on another
    // property but allowed on a setting, as the next row shows.
    QTest::newRow("WriteAS properties") << "P1" << int(eseWriteAS)
                                        << "p2.hi := p2.as; p2.def := 1;"
                                        << QStringList{assign.arg("P1", "WriteAS", "P2.def")};
    QTest::newRow("WriteAS property on a setting") << "P1" << int(eseWriteAS)
                                                   << "s1.def := 1; s1.as := 1;"
                                                   << QStringList{assign.arg("P1", "WriteAS", "S1.as")};
    // A property's ChangeAS may set a setting's limit and read its us and as, so ee alone is
    // reported. The next row shows that for setting R1 both setting lo and reading as are
    // critical.
    QTest::newRow("ChangeAS property reads") << "P1" << int(eseChangeAS)
                                             << "s1.hi := s1.us + s1.as + s1.ee;"
                                             << QStringList{read.arg("P1", "ChangeAS", "S1.ee")};
    QTest::newRow("ChangeAS setting") << "R1" << int(eseChangeAS) << "s1.lo := s1.as;"
                                      << QStringList{assign.arg("R1", "ChangeAS", "S1.lo"),
                                                     read.arg("R1", "ChangeAS", "S1.as")};
    QTest::newRow("WriteUS allowed") << "R1" << int(eseWriteUS)
                                     << "thisparam.ee := thisparam.us + thisparam.as; thisparam.adr := 1;"
                                     << QStringList();
    QTest::newRow("WriteUS reads hi") << "R1" << int(eseWriteUS) << "thisparam.ee := thisparam.hi;"
                                      << QStringList{read.arg("R1", "WriteUS", "R1.hi")};
    QTest::newRow("ChangeUS allowed") << "R1" << int(eseChangeUS)
                                      << "s1.us := s1.oldus; s1.hi := 1; s1.lo := 1; s1.def := 1; "
                                         "s1.oldus := 1; s1.adr := 1;"
                                      << QStringList();
    QTest::newRow("ChangeUS skipped branch") << "R1" << int(eseChangeUS)
                                             << "if 0 then s1.ee := s1.ee; end_if"
                                             << QStringList{assign.arg("R1", "ChangeUS", "S1.ee"),
                                                            read.arg("R1", "ChangeUS", "S1.ee")};
    QTest::newRow("built-in argument read") << "R1" << int(eseChangeUS) << "comment(s1.hi);"
                                            << QStringList{read.arg("R1", "ChangeUS", "S1.hi")};
    // Reading and assigning us are both allowed in ChangeUS, so the one line expected is the
    // warning about the inner if, which quotes the start of that block.
    QTest::newRow("nested if") << "R1" << int(eseChangeUS)
                               << "if 1 then if s1.us = 1 then s1.us := 2; end_if end_if"
                               << QStringList{"Interpreter bug may affect nested if..then..else block "
                                              "...if  s1.us = 1 then s1.us ..."};
}

void tst_ScriptFields::criticalCheck() {
    QFETCH(QString, param);
    QFETCH(int, event);
    QFETCH(QString, script);
    QFETCH(QStringList, lines);
    scriptMonitor->SetShown(true);
    host->ScriptRunMode.CriticalCheck = true;
    QCOMPARE(run(script, param.toLatin1().constData(), event), 0);
    // The whole list is compared, so an extra line or a different order fails the row too.
    QCOMPARE(monitor, lines);
    // Confirms that the check leaves the parameters untouched: every cell looked at is still
    // absent and the address is still -1. P2 is included because one of the WriteAS rows has it as
    // a target.
    for (const char* id : {"R1", "S1", "P2"}) {
        TInvParam* p = host->P(id);
        QVERIFY(!p->UserSetting.Valid && !p->ActualSetting[0].Valid && !p->EEForWrite.Valid);
        QVERIFY(!p->RangeHigh.Valid && !p->RangeLow.Valid && !p->DefaultValue.Valid);
        QCOMPARE(p->Address, -1);
    }
}

// Runs the tests on a QCoreApplication, without a GUI. The moc output has to be included after the
// class because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_ScriptFields)
#include "tst_ScriptFields.moc"
