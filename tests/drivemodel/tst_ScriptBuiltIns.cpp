/*
 * Runs short scripts through the interpreter against a host with a handful of parameters and
 * checks what each built-in function changes, reports or refuses. Before every row init() builds a
 * new host, prompt and monitor and connects them to text lists; run() then makes a fresh
 * interpreter and returns 0 for a clean run or 1 for a failed one. Observe() turns the resulting
 * state of a parameter into text, so that a data row can name both what to look at and what to
 * expect. State in the host lasts across several runs within one test, while interpreter state
 * does not.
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

// What a row looks at, as text: "<ident>.<what>".
QString Observe(qvtest::TScriptTestHost& host, const QString& key) {
    // The key is split at its first dot. An unknown parameter or an unknown word gives a text that
    // no row expects, so a mistyped row fails its comparison.
    const QString ident = key.section('.', 0, 0);
    const QString what = key.section('.', 1);
    TInvParam* p = host.P(ident);
    if (!p) return "no parameter";
    if (what == "us") return CellText(p->UserSetting);
    if (what == "as") return CellText(p->ActualSetting[0]);
    if (what == "astext")
        return p->ActualSetting[0].Text();
    if (what == "ee") return CellText(p->EEForWrite);
    if (what == "hi") return CellText(p->RangeHigh);
    if (what == "lo") return CellText(p->RangeLow);
    if (what == "access") return AccessTypeName(p->CurAccessType);
    if (what == "deactivated") return p->Deactivated ? "yes" : "no";
    if (what == "units") return p->UnitText + "|" + p->UnitAS + "|" + p->UnitDefault;
    // The menu in force is told by which descriptor array MenuItems points to. Each entry shows
    // its value, with "x" behind a deactivated one, as in "main:1x 2 3 3".
    if (what == "menu") {
        QString text = p->MenuItems == &p->Desc().ValueStringsAlt1 ? "alt:" : "main:";
        for (const RValString& e : *p->MenuItems)
            text += QString::number(e.Value) + (e.Deactivated ? "x " : " ");
        return text.trimmed();
    }
    if (what == "decimals")
        return QString("%1 %2 %3 %4")
            .arg(p->Desc().DecimalPlaces)
            .arg(p->Magnification)
            .arg(p->DisplayMagnification)
            .arg(p->DisplayDivisor);
    return "?";
}

// Repeated values make separate entries, which the tests use to see that switching by value
// reaches all of them.
AR_ValStringArray Menu(std::initializer_list<int> values) {
    AR_ValStringArray menu;
    for (int v : values) {
        RValString e;
        e.Value = v;
        e.Text = QString::number(v);
        menu.append(e);
    }
    return menu;
}

} // namespace

// The slots share the members below, which init() refills for each row, so no row depends on what
// an earlier one left behind.
class tst_ScriptBuiltIns : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void names();
    void prefixRule_data();
    void prefixRule();
    void ambiguousNameFailsTheRun();
    void examples_data();
    void examples();
    void failures_data();
    void failures();
    void callsNotCarriedOut_data();
    void callsNotCarriedOut();
    void setDecimalPlaces_data();
    void setDecimalPlaces();
    void setUSToDefIfNeededTrace();
    void insideTemplate();

private:
    // Declared ahead of the interpreter, which is built on it, so the interpreter is destroyed
    // first when the fixture goes.
    std::unique_ptr<qvtest::TScriptTestHost> host;
    // Kept after a run so that a test can still read its error flag.
    std::unique_ptr<TInterpreter> ip;
    QStringList status; // status-line texts
    // Texts of the message boxes the scripts raised, in order; each is answered with OK.
    QStringList boxes;
    std::unique_ptr<qvtest::TScriptedPrompt> prompt;
    QStringList monitor;
    std::unique_ptr<TScriptMonitor> scriptMonitor; // the host's

    // Runs the script as the given parameter's own, by default R1 on a change of its user setting.
    // The new interpreter starts without an error flag and without a last access type, which the
    // "same as last first" row depends on.
    int run(const QString& script, const QString& param = "R1", int event = eseChangeUS) {
        ip = std::make_unique<TInterpreter>(host.get());
        return ip->Execute(NewFlow(eecDummy), script, host->P(param), event);
    }
};

void tst_ScriptBuiltIns::init() {
    host = std::make_unique<qvtest::TScriptTestHost>();
    TInvParam* r1 = host->Add("R1");
    // The value 3 stands twice on purpose: a call that stopped at the first match would leave the
    // second entry unchanged.
    r1->EditDesc().ValueStrings = Menu({1, 2, 3, 3});
    r1->EditDesc().ValueStringsAlt1 = Menu({7, 8});
    // Constant differs from ReadWrite, the type an unknown name leads to, so the rows can tell an
    // untouched parameter from a changed one.
    r1->EditDesc().AccessType = eatConstant;
    // Comes after the descriptor edits, so that the runtime values, such as the current access
    // type, start from them.
    r1->InitRuntime();
    host->Add("S1");
    // The number is the count of decimal places: V1 stores 12.5 as 125 and W1 stores 7 as 700. R1
    // and S1 have none and store whole numbers as they are.
    host->Add("V1", 1);
    host->Add("W1", 2);
    host->Add("IDENT_Label");
    status.clear();
    boxes.clear();
    monitor.clear();
    connect(&host->Services(), &TMainServices::statusLine, this,
            [this](const QString& text) { status << text; });
    prompt = std::make_unique<qvtest::TScriptedPrompt>(host->Services());
    // Without a standing answer, a script that raises a message box would have nobody to reply to
    // it.
    prompt->Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked& q) {
        boxes << q.Text;
        return IDOK;
    });
    scriptMonitor = std::make_unique<TScriptMonitor>();
    scriptMonitor->SetShown(true);
    connect(scriptMonitor.get(), &TScriptMonitor::LineAdded, this,
            [this](const QString& text) { monitor << text; });
    host->Monitor = scriptMonitor.get();
}

// The prompt is built on the host's services, so it goes here, before the next init() replaces the
// host. The run mode is put back as well, since callsNotCarriedOut changes it.
void tst_ScriptBuiltIns::cleanup() {
    disconnect(&host->Services(), nullptr, this, nullptr);
    prompt.reset();
    host->ScriptRunMode = TScriptRunMode();
}

// The names scripts use, in matching order.
void tst_ScriptBuiltIns::names() {
    QStringList names;
    for (const RScriptBuiltIn& b : ScriptBuiltIns())
        names << QLatin1String(b.Name);
    // Names and order are compared as a whole, so adding, removing or moving a function fails
    // here. A new name can also make a short form ambiguous that scripts could use until then.
    const QStringList expected{
        "setustodefifneeded", "setipv4addr", "setipv6addr", "setunit", "setactivestate",
        "setaccesstype", "eetoascopysigned", "comment", "lut", "ustoeecopysigned",
        "deactivatemenuentry", "activatemenuentry", "breakpoint", "setdecimalplaces", "altermenu",
        "changehiandadaptusifneeded", "changeloandadaptusifneeded", "parfloat", "dirfloat",
        "inttrunc", "roundlastdigit05forpar"};
    QCOMPARE(names, expected);
}

// An exact name wins, then the only name the word begins; a word that begins
// several names names none.
void tst_ScriptBuiltIns::prefixRule_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("found"); // name, "ambiguous" or "none"

    QTest::newRow("lu is lut") << "lu" << "lut";
    QTest::newRow("exact") << "setunit" << "setunit";
    QTest::newRow("unique prefix") << "setust" << "setustodefifneeded";
    // Begins both "setactivestate" and "setaccesstype"; "setu" is shared by "setustodefifneeded"
    // and "setunit", and "d" by "deactivatemenuentry" and "dirfloat". One more letter settles the
    // last, as "de" shows.
    QTest::newRow("seta shared") << "seta" << "ambiguous";
    QTest::newRow("setu shared") << "setu" << "ambiguous";
    QTest::newRow("d shared") << "d" << "ambiguous";
    QTest::newRow("de") << "de" << "deactivatemenuentry";
    QTest::newRow("co") << "co" << "comment";
    // Matching works one way: the word may be shorter than the name, not longer.
    QTest::newRow("longer than a name") << "luts" << "none";
    QTest::newRow("no name") << "x" << "none";
}

void tst_ScriptBuiltIns::prefixRule() {
    QFETCH(QString, word);
    QFETCH(QString, found);
    bool ambiguous = false;
    const RScriptBuiltIn* b = FindScriptBuiltIn(ScriptBuiltIns(), word, ambiguous);
    // The flag is looked at before the pointer, so a row can expect ambiguity apart from a name
    // that is not there.
    const QString seen = ambiguous ? QString("ambiguous") : b ? QString(b->Name) : QString("none");
    QCOMPARE(seen, found);

    // A name that is the leading part of another still names itself.
    static constexpr std::array<RScriptBuiltIn, 2> table{{
        {"setx", false, false, false, false, nullptr, nullptr},
        {"set", false, false, false, false, nullptr, nullptr},
    }};
    // "set" begins both entries and the longer one stands first, so neither taking the first hit
    // nor counting prefixes would give the right answer. The flag is not reset in between, which
    // after an ambiguous row also shows that the call clears it.
    QCOMPARE(QString(FindScriptBuiltIn(table, "set", ambiguous)->Name), QString("set"));
    QVERIFY(!ambiguous);
}

void tst_ScriptBuiltIns::ambiguousNameFailsTheRun() {
    // The name is met as a statement, inside an expression and as an argument of a function that
    // otherwise ignores what it is given; each place must fail.
    for (const char* script : {"seta(r1, 0);", "r1.us := seta(r1, 0);", "comment(seta);"}) {
        status.clear();
        QCOMPARE(run(script), 1);
        QVERIFY2(status.first().startsWith("Error in expression; Ambiguous function name: \"seta\""),
                 qPrintable(status.join('\n')));
        // The two candidates would have changed the active state or the access type, so both are
        // checked to show that neither was picked.
        QVERIFY(!host->P("R1")->Deactivated);
        QCOMPARE(host->P("R1")->CurAccessType, quint8(eatConstant));
    }
}

// Each row: setup of R1 ("ee=..", "us=..", "def=..", "hi=.." joined by ";"),
// the script run as R1's ChangeUS, and what then holds.
void tst_ScriptBuiltIns::examples_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("value");

    auto row = [](const char* name, const char* setup, const char* script, const char* what,
                  const char* value) {
        QTest::newRow(name) << QString(setup) << QString(script) << QString(what) << QString(value);
    };
    // The last digit becomes 0 or 5, but not always the nearer one: 1233 goes down to 1230 and
    // 1237 up to 1240, although 1235 is closer to both.
    row("round 1234", "", "roundlastdigit05forpar(s1, 'us', 1234);", "S1.us", "1235");
    row("round 1233", "", "roundlastdigit05forpar(s1, 'us', 1233);", "S1.us", "1230");
    row("round 1237", "", "roundlastdigit05forpar(s1, 'us', 1237);", "S1.us", "1240");
    row("round 1235", "", "roundlastdigit05forpar(s1, 'us', 1235);", "S1.us", "1235");
    row("round 1240", "", "roundlastdigit05forpar(s1, 'us', 1240);", "S1.us", "1240");
    // Negative numbers are written as a subtraction. Here the last digit is simply dropped towards
    // zero, unlike 1237, which goes up.
    row("round -17", "", "roundlastdigit05forpar(s1, 'us', (0 - 17));", "S1.us", "-10");
    // Rounding works on the stored number: 123.4 with one decimal place is 1234, which becomes
    // 1235.
    row("round float scaled", "", "roundlastdigit05forpar(v1, 'us', 123.4);", "V1.us", "1235");
    row("round field upper case", "", "roundlastdigit05forpar(s1, 'HI', 4);", "S1.hi", "5");
    // Rounding the final 7 up would give 2147483650, more than a 32-bit integer holds, so the
    // result goes down instead.
    row("round at the top", "", "roundlastdigit05forpar(s1, 'us', 2147483647);", "S1.us", "2147483640");
    // A pair reads as value<key. Key 3 stands in two pairs and the first gives 20, stored as 200
    // with V1's one decimal place.
    row("lut first matching pair", "", "lut(v1, 'us', 3, 10<1, 20<3, 30<3);", "V1.us", "200");
    // V1 keeps the 125 that examples() gives it before the run.
    row("lut no match assigns nothing", "", "lut(v1, 'us', 5, 10<1, 20<3);", "V1.us", "125");
    row("lut decimal value", "", "lut(w1, 'us', 1, 1.25<1);", "W1.us", "125");
    row("lut other field", "", "lut(s1, 'Lo', 1, 4<1);", "S1.lo", "4");
    row("lu is lut", "", "lu(s1, 'us', 1, 4<1);", "S1.us", "4");
    // The source is the value last read, taken as a signed number of the given size: 128 in one
    // byte is 128 - 256 = -128, and 32768 in two bytes is -32768.
    row("ee to as size 1", "ee=128", "eetoascopysigned(r1, 1);", "R1.as", "-128");
    row("ee to as size 2", "ee=32767", "eetoascopysigned(r1, 2);", "R1.as", "32767");
    row("ee to as size 2 negative", "ee=32768", "eetoascopysigned(r1, 2);", "R1.as", "-32768");
    row("ee to as size 4", "ee=-5", "eetoascopysigned(r1, 4);", "R1.as", "-5");
    // An unsupported size does not fail the run. It clears the target, so the earlier 1 is gone;
    // the same happens when nothing was read.
    row("ee to as other size", "ee=5;as=1", "eetoascopysigned(r1, 3);", "R1.as", "absent");
    row("ee to as nothing read", "as=1", "eetoascopysigned(r1, 2);", "R1.as", "absent");
    // The other direction stores the unsigned pattern of the given size: -1 becomes 65535 in two
    // bytes and 255 in one, but stays -1 in four.
    row("us to ee size 2", "us=-1", "ustoeecopysigned(r1, 2);", "R1.ee", "65535");
    row("us to ee size 1", "us=-1", "ustoeecopysigned(r1, 1);", "R1.ee", "255");
    row("us to ee size 4", "us=-1", "ustoeecopysigned(r1, 4);", "R1.ee", "-1");
    row("us to ee other size", "us=-1", "ustoeecopysigned(r1, 3);", "R1.ee", "absent");
    row("us to ee no us", "", "ustoeecopysigned(r1, 2);", "R1.ee", "absent");
    row("us to default", "def=7", "setustodefifneeded(r1);", "R1.us", "7");
    // A user setting that is already there wins over the default.
    row("us already set", "def=7;us=3", "setustodefifneeded(r1);", "R1.us", "3");
    // Lowering the upper limit to 50 pulls a setting of 80 down with it; a setting of 20 stays.
    // The lower limit works the same way upwards.
    row("hi adapts us", "us=80", "changehiandadaptusifneeded(r1, 50);", "R1.us", "50");
    row("hi set", "us=80", "changehiandadaptusifneeded(r1, 50);", "R1.hi", "50");
    row("hi leaves us inside", "us=20", "changehiandadaptusifneeded(r1, 50);", "R1.us", "20");
    row("lo adapts us", "us=5", "changeloandadaptusifneeded(r1, 10);", "R1.us", "10");
    row("lo set", "us=5", "changeloandadaptusifneeded(r1, 10);", "R1.lo", "10");
    row("lo leaves us inside", "us=20", "changeloandadaptusifneeded(r1, 10);", "R1.us", "20");
    // V1 holds 125, which reads as 12.5; adding 1 gives 13.5, stored in W1 with two decimal places
    // as 1350. The parameter read in the argument supplies the context that parfloat needs.
    row("parfloat by read parameter", "", "w1.us := parfloat(v1.us) + 1;", "W1.us", "1350");
    row("dirfloat", "", "w1.us := dirfloat(7);", "W1.us", "700");
    row("inttrunc", "", "s1.us := inttrunc(7.9);", "S1.us", "7");
    // Truncation goes towards zero, so the result is -7 and not -8.
    row("inttrunc negative", "", "s1.us := inttrunc((0 - 7.9));", "S1.us", "-7");
    row("access type by name", "", "setaccesstype(r1, 'readonly');", "R1.access", "Readonly");
    // "NATIVE" returns to the type in the descriptor, which init() set to Constant.
    row("access type native", "", "setaccesstype(r1, 'readonly'); setaccesstype(r1, 'NATIVE');",
        "R1.access", "Constant");
    // With no earlier call in the run there is no last type, and the result is ReadWrite, not R1's
    // own Constant.
    row("access type same as last first", "", "setaccesstype(r1, 'sameaslast');", "R1.access",
        "ReadWrite");
    // The last type is carried from one parameter to another within a run.
    row("access type same as last", "", "setaccesstype(r1, 'Writeonly'); setaccesstype(s1, 'SameAsLast');",
        "S1.access", "Writeonly");
    row("access type unknown", "", "setaccesstype(r1, 'bogus');", "R1.access", "ReadWrite");
    row("deactivate", "", "setactivestate(r1, 0);", "R1.deactivated", "yes");
    // Any state but 0 is meant by the 2 here: it activates just as 1 would.
    row("activate", "", "setactivestate(r1, 0); setactivestate(r1, 2);", "R1.deactivated", "no");
    // The three parts are the plain unit, the AS unit and the default unit; without a third
    // argument the plain one is set.
    row("unit", "", "setunit(r1, 'Hz');", "R1.units", "Hz||");
    row("unit as", "", "setunit(r1, 'kW', 'AS');", "R1.units", "|kW|");
    row("unit def", "", "setunit(r1, 'A', 'def');", "R1.units", "||A");
    row("alternative menu", "", "altermenu(r1, 1);", "R1.menu", "alt:7 8");
    row("main menu again", "", "altermenu(r1, 1); altermenu(r1, 0);", "R1.menu", "main:1 2 3 3");
    // The arguments are menu values, not positions, and both entries of value 3 go off.
    row("menu entries off", "", "deactivatemenuentry(r1, 3, 1);", "R1.menu", "main:1x 2 3x 3x");
    row("menu entries on", "", "deactivatemenuentry(r1, 1, 2); activatemenuentry(r1, 2);", "R1.menu",
        "main:1x 2 3 3");
    // Only the menu in force is searched; value 1 is not in the alternative menu, and its absence
    // is no error.
    row("menu entry in the menu in force", "", "altermenu(r1, 1); deactivatemenuentry(r1, 1, 8);",
        "R1.menu", "alt:7 8x");
    // The values are handled one after the other: 1 is already off when 'x' fails the call, and 2
    // is not reached. This makes it the one row here whose run fails.
    row("menu entries up to a bad value", "", "deactivatemenuentry(r1, 1, 'x', 2);", "R1.menu",
        "main:1x 2 3 3");
    row("ipv4", "", "setipv4addr(r1, 192, 168, 0, 10);", "R1.astext", "192.168.0.10");
    row("ipv6", "", "setipv6addr(r1, $fe80, 0, 0, 0, 1, 2, 3, $abcd);", "R1.astext",
        "FE80:0000:0000:0000:0001:0002:0003:ABCD");
    row("comment", "us=1", "comment(r1, 'text', 1 + 2, r1.us);", "R1.us", "1");
}

void tst_ScriptBuiltIns::examples() {
    QFETCH(QString, setup);
    QFETCH(QString, script);
    QFETCH(QString, what);
    QFETCH(QString, value);
    TInvParam* r1 = host->P("R1");
    for (const QString& item : setup.split(';', Qt::SkipEmptyParts)) {
        const QString key = item.section('=', 0, 0);
        // "ee" sets the value last read, while Observe() shows the value to be written under that
        // word, so a row cannot pass by seeing its own setup.
        const RInverterValue v = RInverterValue::Of(item.section('=', 1).toInt());
        if (key == "ee") r1->EELastRead = v;
        else if (key == "us") r1->UserSetting = v;
        else if (key == "def") r1->DefaultValue = v;
        else if (key == "as") r1->ActualSetting[0] = v;
        else QFAIL("bad setup");
    }
    host->P("V1")->UserSetting = RInverterValue::Of(125);
    const int result = run(script);
    // The row is recognised by its name, so renaming it in the data means changing it here too.
    const bool partlyDone = QTest::currentDataTag() == QLatin1String("menu entries up to a bad value");
    QCOMPARE(result, partlyDone ? 1 : 0);
    QCOMPARE(Observe(*host, what), value);
}

// Calls that are carried out and fail fail the run; nothing of them is done.
void tst_ScriptBuiltIns::failures_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("line"); // an error line the run must write; empty: any

    QTest::newRow("no parameter") << "setactivestate(5, 0);" << "";
    // A function that wants a parameter takes the bare name; a reference to one of its fields is a
    // value and is refused.
    QTest::newRow("field reference as parameter") << "setactivestate(r1.us, 0);" << "";
    QTest::newRow("too few") << "setactivestate(r1);" << "";
    QTest::newRow("too many") << "altermenu(r1, 0, 1);" << "";
    QTest::newRow("text for integer") << "setactivestate(r1, 'x');" << "";
    // Limits are set from integers; 1.5 is refused and not rounded.
    QTest::newRow("float for integer") << "changehiandadaptusifneeded(r1, 1.5);" << "";
    QTest::newRow("unknown unit kind") << "setunit(r1, 'Hz', 'xx');" << "";
    QTest::newRow("unit not a text") << "setunit(r1, 5);" << "";
    QTest::newRow("altermenu 2") << "altermenu(r1, 2);" << "";
    QTest::newRow("lut pair without key") << "lut(r1, 'us', 1, 10);" << "";
    QTest::newRow("lut pair bad key") << "lut(r1, 'us', 1, 10<x);" << "";
    QTest::newRow("lut pair bad value") << "lut(r1, 'us', 1, 1a<1);" << "";
    QTest::newRow("lut unknown field") << "lut(r1, 'zz', 1, 10<1);" << "";
    QTest::newRow("lut without pairs") << "lut(r1, 'us', 1);" << "";
    QTest::newRow("round unknown field") << "roundlastdigit05forpar(r1, 'zz', 5);" << "";
    // A bare number names no parameter to take the scaling from. The same call works in examples
    // with v1.us as its argument.
    QTest::newRow("parfloat without context") << "r1.us := parfloat(5);"
                                              << "Error in expression; ParseFloat error: context param is nil";
    QTest::newRow("parfloat of text") << "r1.us := parfloat('a');" << "";
    QTest::newRow("dirfloat of float") << "r1.us := dirfloat(1.5);" << "";
    QTest::newRow("ipv4 three parts") << "setipv4addr(r1, 1, 2, 3);" << "";
    // The script runs as R1's, and without the extended setting this function is reserved for the
    // label parameter.
    QTest::newRow("decimal places outside the label") << "setdecimalplaces(r1, 2);" << "";
}

void tst_ScriptBuiltIns::failures() {
    QFETCH(QString, script);
    QFETCH(QString, line);
    QCOMPARE(run(script), 1);
    QVERIFY(ip->ErrorFlag);
    if (!line.isEmpty())
        QVERIFY2(status.contains(line), qPrintable(status.join('\n')));
    TInvParam* r1 = host->P("R1");
    // Together these cover the fields of R1 that the failing scripts aim at, so a call that failed
    // halfway would show.
    QVERIFY(!r1->UserSetting.Valid);
    QVERIFY(!r1->RangeHigh.Valid);
    QVERIFY(!r1->Deactivated);
    QVERIFY(r1->MenuItems == &r1->Desc().ValueStrings);
    QCOMPARE(r1->UnitText, QString());
    QCOMPARE(r1->Desc().DecimalPlaces, 0);
}

// A call in a skipped branch, in the analysis or in the critical check is not
// carried out, but still reads its arguments; lut checks its pairs and
// setdecimalplaces where it is called from.
void tst_ScriptBuiltIns::callsNotCarriedOut_data() {
    QTest::addColumn<int>("mode"); // 0 skipped branch, 1 analysis, 2 critical check
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("result");

    // Each call is tried in all three modes. Only the skipped branch needs the script wrapped in
    // "if 0"; the other two modes are set on the host.
    for (int mode = 0; mode < 3; ++mode) {
        const QString m = QString::number(mode);
        auto wrap = [mode](const QString& call) {
            return mode == 0 ? "if 0 then " + call + " end_if" : call;
        };
        // The same call fails in failures(): the kind of unit is judged only when the call is
        // carried out.
        QTest::newRow(qPrintable(m + " wrong kinds pass")) << mode << wrap("setunit(r1, 'Hz', 'xx');") << 0;
        QTest::newRow(qPrintable(m + " nothing done")) << mode << wrap("setactivestate(r1, 0);") << 0;
        QTest::newRow(qPrintable(m + " lut pair malformed")) << mode << wrap("lut(r1, 'us', 1, 10);") << 1;
        QTest::newRow(qPrintable(m + " unreadable argument")) << mode << wrap("comment(:);") << 1;
        // The exception to reading the arguments: the same unreadable text that fails comment
        // passes here.
        QTest::newRow(qPrintable(m + " breakpoint unreadable")) << mode << wrap("breakpoint(:);") << 0;
        QTest::newRow(qPrintable(m + " decimal places outside label"))
            << mode << wrap("setdecimalplaces(r1, 2);") << 1;
    }
}

void tst_ScriptBuiltIns::callsNotCarriedOut() {
    QFETCH(int, mode);
    QFETCH(QString, script);
    QFETCH(int, result);
    TInvParam* r1 = host->P("R1");
    if (mode == 1)
        host->ScriptRunMode.AnalysisTarget = r1;
    if (mode == 2)
        host->ScriptRunMode.CriticalCheck = true;
    QCOMPARE(run(script), result);
    QVERIFY(!r1->Deactivated);
    QCOMPARE(r1->UnitText, QString());
    // The message about the calling place must appear even when the call is not carried out, and
    // must stay away for all the other scripts.
    const bool labelCheck = script.contains("setdecimalplaces");
    QCOMPARE(boxes.contains("SetDecimalPlaces function may only be called from Ident_Label parameter"),
             labelCheck);
}

void tst_ScriptBuiltIns::setDecimalPlaces_data() {
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("n");
    QTest::addColumn<QString>("decimals"); // places, magnification, display magnification, divisor
    QTest::addColumn<QString>("message");

    const QString wrongN = "SetDecimalPlaces function incorrect parameter";
    // Both magnifications follow as ten to the number of places: 2 gives 100 and 4 gives 10000,
    // while the divisor stays 1.
    QTest::newRow("label sets 2") << false << "IDENT_Label" << "2" << "2 100 100 1" << "";
    QTest::newRow("label sets 0") << false << "IDENT_Label" << "0" << "0 1 1 1" << "";
    QTest::newRow("label sets 4") << false << "IDENT_Label" << "4" << "4 10000 10000 1" << "";
    // Four is accepted and five is not; V1 then keeps its one place and magnification 10.
    QTest::newRow("5 left unapplied") << false << "IDENT_Label" << "5" << "1 10 10 1" << wrongN;
    QTest::newRow("negative left unapplied") << false << "IDENT_Label" << "(0 - 1)" << "1 10 10 1" << wrongN;
    QTest::newRow("huge left unapplied") << false << "IDENT_Label" << "1000" << "1 10 10 1" << wrongN;
    // A whole number written as a float is still refused.
    QTest::newRow("float left unapplied") << false << "IDENT_Label" << "2.0" << "1 10 10 1" << wrongN;
    // The extended setting lifts the limit on where the call may come from, but the count is still
    // checked, as 7 shows.
    QTest::newRow("extended from any") << true << "R1" << "3" << "3 1000 1000 1" << "";
    QTest::newRow("extended 7 left unapplied") << true << "R1" << "7" << "1 10 10 1" << wrongN;
}

// Decimal places of V1 (one decimal place); an invalid count is reported and
// changes nothing, and the call does not fail.
void tst_ScriptBuiltIns::setDecimalPlaces() {
    QFETCH(bool, extended);
    QFETCH(QString, param);
    QFETCH(QString, n);
    QFETCH(QString, decimals);
    QFETCH(QString, message);
    host->SetExtended(extended);
    // The assignment after the call shows that the run goes on and which scaling is in force: 1.5
    // is stored as 150 after setting two places, or as 15 when the count was refused. With no
    // places the expected 15 * 1 / 10 is 1 in integer arithmetic.
    QCOMPARE(run("setdecimalplaces(v1, " + n + "); v1.us := 1.5;", param), 0);
    QCOMPARE(Observe(*host, "V1.decimals"), decimals);
    // Values keep scaling by a power of ten.
    QCOMPARE(Observe(*host, "V1.us"),
             QString::number(15 * host->P("V1")->Magnification / 10));
    QCOMPARE(boxes, message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty())
        QVERIFY(status.contains(message));
}

void tst_ScriptBuiltIns::setUSToDefIfNeededTrace() {
    scriptMonitor->SetTraceEnabled(true);
    TInvParam* r1 = host->P("R1");
    r1->DefaultValue = RInverterValue::Of(7);
    // The first call finds no user setting and takes the default 7; the second finds it set, so
    // both trace texts come from one run.
    QCOMPARE(run("setustodefifneeded(r1); setustodefifneeded(r1);"), 0);
    QVERIFY(monitor.contains("SetUStoDefIfNeeded R1.US set to 7"));
    QVERIFY(monitor.contains("SetUStoDefIfNeeded not executed, R1.US was already set to 7"));
    // Taken over directly: no change mark, no script.
    QVERIFY(!r1->UserSetting.Changed);
    QVERIFY(host->Runs.isEmpty());

    // A drive password's values stay out of the trace, also where scripts
    // assign them.
    monitor.clear();
    TInvParam* pwd = host->Add("IDENT_Password");
    pwd->DefaultValue = RInverterValue::Of(4711);
    // The default and both assigned values begin with "471", so one search of the trace covers all
    // three.
    QCOMPARE(run("setustodefifneeded(ident_password); ident_password.us := 4712; "
                 "ident_password.ee := 4713;"),
             0);
    // The real value arrives in the parameter; only its text in the trace is masked.
    QCOMPARE(pwd->EEForWrite.Value, 4713);
    const QString trace = monitor.join('\n');
    QVERIFY2(!trace.contains("471"), qPrintable(trace));
    QVERIFY(trace.contains("SetUStoDefIfNeeded IDENT_Password.US set to ***"));
    QVERIFY(trace.contains("ASSIGN IDENT_Password.us:=***"));
}

// Inside a template the calls that change the inverter's parameter leave it
// alone, the unit goes to the template, and assignments go to the template.
void tst_ScriptBuiltIns::insideTemplate() {
    struct TRecordingTemplate final : TScriptTemplate {
        QStringList seen;
        // Returning false means that the template supplies no value of its own.
        bool ScriptReadField(bool, TInvParam*, QVariant&, qint32) override { return false; }
        void ScriptWriteField(TExecFlow*, TInvParam* p, const QVariant& v, qint32 field) override {
            seen << p->Desc().Ident + "." + ScriptFieldName(field) + ":=" + v.toString();
        }
        void ScriptSetUnit(TInvParam* p, const QString& text) override {
            seen << "unit " + p->Desc().Ident + " " + text;
        }
    };
    TRecordingTemplate templ;
    ip = std::make_unique<TInterpreter>(host.get());
    // The template has to be in place before Execute, so run(), which makes its own interpreter
    // and starts it at once, cannot be used.
    ip->Template = &templ;
    const QString script = "setunit(r1, 'Hz'); setunit(r1, 'kW', 'as'); setactivestate(r1, 0); "
                           "setaccesstype(r1, 'readonly'); deactivatemenuentry(r1, 1); "
                           "setdecimalplaces(r1, 2); lut(r1, 'us', 1, 9<1);";
    // Run as the label parameter's script, so the refusal of setdecimalplaces comes from the
    // template and not from the calling place. The refusal is reported but does not fail the run.
    QCOMPARE(ip->Execute(NewFlow(eecDummy), script, host->P("IDENT_Label"), eseChangeUS), 0);
    // Only the plain unit and the assignment made by lut reach the template. The AS unit goes to
    // the parameter itself, as the next check shows.
    QCOMPARE(templ.seen, (QStringList{"unit R1 Hz", "R1.us:=9"}));
    TInvParam* r1 = host->P("R1");
    QCOMPARE(Observe(*host, "R1.units"), "|kW|");
    QCOMPARE(Observe(*host, "R1.deactivated"), "no");
    QCOMPARE(Observe(*host, "R1.access"), "Constant");
    QCOMPARE(Observe(*host, "R1.menu"), "main:1 2 3 3");
    QCOMPARE(r1->Desc().DecimalPlaces, 0);
    QCOMPARE(boxes, QStringList{"SetDecimalPlaces function may not be called inside of template"});
    QVERIFY(!r1->UserSetting.Valid);
}

QTEST_GUILESS_MAIN(tst_ScriptBuiltIns)
#include "tst_ScriptBuiltIns.moc"
