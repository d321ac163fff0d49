/*
 * Runs short drive scripts through TInterpreter against a test host and checks what they leave
 * behind. The evidence comes from the return code, the parameters' fields, the calls recorded by
 * the test built-ins, the status-line texts, the message boxes and the monitor lines. Before a
 * test row runs, init builds a new host, interpreter, prompt and monitor and empties the recording
 * lists, so rows do not depend on each other. Within one test function, however, parameter values
 * and recordings carry over from run to run, and a test that needs a fresh list clears it itself.
 */
#include "common/QvError.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "common/MainServices.h"
#include "support/ScriptTestHost.h"
#include "support/ScriptedPrompt.h"

#include <QTest>

using qvtest::CellText;

namespace {

// What the test built-ins saw, in call order.
QStringList g_calls;

// The kind prefix is part of the expected values, so a row can tell an int from a float of the
// same size: 4 gives "int:4", 4.0 gives "float:4".
QString Describe(const RInpVar& v) {
    switch (v.Kind) {
    case RInpVar::KindEmpty: return QStringLiteral("empty");
    case RInpVar::KindInt: return QStringLiteral("int:%1").arg(v.IntValue);
    case RInpVar::KindFloat: return QStringLiteral("float:%1").arg(v.FloatValue);
    case RInpVar::KindText: return QStringLiteral("text:") + v.Text;
    // Only the parameter's name is recorded, which shows that a bare r1 reaches a built-in as the
    // parameter itself and not as one of its values.
    case RInpVar::KindParam:
        return QStringLiteral("param:") + v.Param->Desc().Ident;
    default: return QStringLiteral("kind:%1").arg(v.Kind);
    }
}

// Arguments are joined with one blank, so probe(1, 2) is stored as "probe(int:1 int:2)" and a call
// without arguments as "probe()". The name comes from the table entry, which lets several entries
// share this function and still be told apart.
bool RunProbe(TBuiltInCall& call) {
    QStringList args;
    for (const RInpVar& v : call.Args)
        args << Describe(v);
    g_calls << QLatin1String(call.Function.Name) + QLatin1Char('(') + args.join(QLatin1Char(' ')) +
                   QLatin1Char(')');
    return true;
}

// twice(x): records the call and gives 2 * x.
bool RunTwice(TBuiltInCall& call) {
    // Recording comes before the argument check, so even a refused call shows up in g_calls.
    RunProbe(call);
    if (call.Args.size() != 1 || call.Args[0].Kind != RInpVar::KindInt)
        return false;
    // For twice(4) the result is int 8; the row "twice(4) + 1" relies on it to get 9.
    call.Result = RInpVar::Int(2 * call.Args[0].IntValue);
    return true;
}

// Records the call and then reports failure, which must turn the whole run into result 1 (the
// "failing built-in" row).
bool RunFailing(TBuiltInCall& call) {
    RunProbe(call);
    return false;
}

// The array size has to follow the number of rows: a row too many does not compile, and one too
// few leaves a value-initialised entry at the end. The handlers are plain function pointers and
// cannot capture the test object, which is why they write to the file-level g_calls.
constexpr std::array<RScriptBuiltIn, 7> TestBuiltIns{{
    {"probe", false, false, false, false, nullptr, RunProbe},
    {"twice", false, true, false, false, nullptr, RunTwice},
    {"argflagged", true, false, false, false, nullptr, RunProbe},
    {"ctx", false, true, false, true, nullptr, RunProbe},
    {"nogood", false, false, false, false, nullptr, RunFailing},
    {"comment", false, false, false, false, nullptr, RunProbe},
    {"breakpoint", false, false, true, false, nullptr, RunProbe},
}};

} // namespace

// Qt Test calls init and cleanup around every row, and a function ending in _data supplies the
// rows for the function it is named after. The one test object serves all rows, so its members
// keep their contents unless init resets them.
class tst_Interpreter : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void expressions_data();
    void expressions();
    void assignments_data();
    void assignments();
    void failures_data();
    void failures();
    void branches_data();
    void branches();
    void procedures_data();
    void procedures();
    void runawayRecursionStops();
    void deepNestingStops();
    void dialects_data();
    void dialects();
    void errorLines();
    void trace();
    void analysisLists();
    void criticalCheckAssignsNothing();
    void runModeIsTheHosts();
    void withoutInverter();

private:
    // Declared before ip, so at destruction the interpreter goes first and never outlives the host
    // it points to.
    std::unique_ptr<qvtest::TScriptTestHost> host;
    std::unique_ptr<TInterpreter> ip;
    QStringList status;  // status-line texts with their box kind
    QStringList boxes;   // message boxes shown
    std::unique_ptr<qvtest::TScriptedPrompt> prompt;
    QStringList monitor; // monitor lines with their indentation
    int indent = 0;
    std::unique_ptr<TScriptMonitor> scriptMonitor; // the host's

    // Runs a script as if it belonged to the given parameter; with the defaults, thisparam means
    // R1. The result is 0 on success and 1 after a script error. Repeated calls use the same
    // interpreter, so its dialect and the values already assigned stay in force.
    int run(const QString& script, const char* param = "R1", int event = eseChangeUS) {
        return ip->Execute(NewFlow(eecDummy), script, host->P(param), event);
    }
};

// The order matters: the interpreter takes the host's pointer, and the prompt and the status
// connection need the host's services, so the host must exist first.
void tst_Interpreter::init() {
    host = std::make_unique<qvtest::TScriptTestHost>();
    host->Add("R1");
    host->Add("S1");
    // The 1 gives V1 a magnification of 10; the dialect rows read its stored 125 as 12.5.
    host->Add("V1", 1);
    host->Procedures.insert("setr", "r1.us := 7;");
    // Has an if of its own followed by one more statement, to prove that a procedure's branches do
    // not disturb those of its caller.
    host->Procedures.insert("inner", "if 1 then r1.us := 9; end_if s1.us := 1;");
    // rec calls itself, and ping and pong call each other. None of them ends by itself, so only
    // the interpreter's depth limit can stop them.
    host->Procedures.insert("rec", "rec();");
    host->Procedures.insert("ping", "pong();");
    host->Procedures.insert("pong", "ping();");
    ip = std::make_unique<TInterpreter>(host.get());
    ip->BuiltIns = TestBuiltIns;
    // g_calls lives outside the test object, and the other lists outlive a row as well; without
    // clearing, the exact list comparisons would see calls from earlier rows.
    g_calls.clear();
    status.clear();
    boxes.clear();
    monitor.clear();
    indent = 0;
    connect(&host->Services(), &TMainServices::statusLine, this,
            [this](const QString& text) { status << text; });
    prompt = std::make_unique<qvtest::TScriptedPrompt>(host->Services());
    // Answers each message box with OK at once, so that no test waits for a user, and keeps the
    // text for comparison.
    prompt->Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked& q) {
        boxes << q.Text;
        return IDOK;
    });
    scriptMonitor = std::make_unique<TScriptMonitor>();
    // The indentation is applied when a line arrives, two blanks per level, so the order of
    // Indented and LineAdded signals decides how the trace looks.
    connect(scriptMonitor.get(), &TScriptMonitor::LineAdded, this,
            [this](const QString& text) { monitor << QString(indent * 2, ' ') + text; });
    // Steps back stop at level 0; a surplus one cannot make the blank count negative.
    connect(scriptMonitor.get(), &TScriptMonitor::Indented, this,
            [this](bool back) { indent = back ? qMax(0, indent - 1) : indent + 1; });
    // The host gets a plain pointer; ownership stays with scriptMonitor in this class.
    host->Monitor = scriptMonitor.get();
}

void tst_Interpreter::cleanup() {
    // The null signal and method drop every connection from the services to this object, so late
    // texts cannot land in the next row's status list.
    disconnect(&host->Services(), nullptr, this, nullptr);
    // The prompt was built on this host's services, so it has to go before the next init replaces
    // the host.
    prompt.reset();
    host->ScriptRunMode = TScriptRunMode();
}

// Values of expressions, passed to a built-in as one bracketed argument.
void tst_Interpreter::expressions_data() {
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QString>("value");

    // (10 - 3) - 2 is 5; grouping from the right would give 9.
    QTest::newRow("left assoc minus") << "10 - 3 - 2" << "int:5";
    QTest::newRow("mul before minus") << "2 * 3 - 1" << "int:5";
    QTest::newRow("mul before plus") << "1 + 2 * 3" << "int:7";
    QTest::newRow("left assoc div") << "8 / 2 / 2" << "int:2";
    QTest::newRow("brackets") << "(1 + 2) * 3" << "int:9";
    // 6 > 5 gives 1. If the comparison bound tighter, 2 * (3 > 5) would give 0.
    QTest::newRow("comparison lowest") << "2 * 3 > 5" << "int:1";
    QTest::newRow("comparison after sum") << "1 + 2 * 3 = 7" << "int:1";
    QTest::newRow("and binds like mul") << "1 + 6 and 3" << "int:3";
    // The integer division rows fit one rule: truncate the quotient, then add 1 if the remainder
    // is at least the divisor's truncated half. For 7 / 2 that is 3, remainder 1, half 1, hence 4.
    // For 9 / 4 the remainder 1 is below 2, so it stays 2.
    QTest::newRow("7 / 2 rounds up") << "7 / 2" << "int:4";
    QTest::newRow("9 / 4") << "9 / 4" << "int:2";
    // Not ordinary rounding: 1.33 becomes 2, because the remainder 1 reaches the truncated half of
    // 3, which is also 1.
    QTest::newRow("4 / 3") << "4 / 3" << "int:2";
    // The truncated quotient is -3 and the remainder -1 is below 1, so nothing is added.
    QTest::newRow("-7 / 2") << "-7 / 2" << "int:-3";
    // The truncated quotient -3 has remainder 1, which is not below -1, so 1 is added. The divisor
    // is written as 0 - 2 because the normal dialect rejects a minus at the start of a right
    // operand.
    QTest::newRow("7 / (0 - 2)") << "7 / (0 - 2)" << "int:-2";
    // Division by zero depends on the kinds: two ints give an empty value, while one float on
    // either side gives the int 999999, as the next two rows show.
    QTest::newRow("int div by zero") << "7 / 0" << "empty";
    QTest::newRow("float div by zero") << "7.0 / 0" << "int:999999";
    QTest::newRow("float div by float zero") << "7 / 0.0" << "int:999999";
    QTest::newRow("float div") << "7.5 / 0.5" << "float:15";
    QTest::newRow("float plus int") << "1.5 + 1" << "float:2.5";
    QTest::newRow("mod sign of left") << "-7 mod 2" << "int:-1";
    // Both sides become ints first: 7.9 turns into 7, and 7 mod 3 is 1.
    QTest::newRow("mod of floats truncates") << "7.9 mod 3" << "int:1";
    QTest::newRow("mod zero") << "7 mod 0" << "empty";
    // The hex literal is taken as the bit pattern of the smallest int. Dividing it by -1 would
    // need 2147483648, which does not fit 32 bits and overflows in C++, so the result has to be
    // empty. The mod row guards the same pair of operands.
    QTest::newRow("min div minus one") << "$80000000 / (0 - 1)" << "empty";
    QTest::newRow("min mod minus one") << "$80000000 mod (0 - 1)" << "empty";
    QTest::newRow("plus wraps") << "2147483647 + 1" << "int:-2147483648";
    // The product 4294967294 keeps its low 32 bits, $FFFFFFFE, which read as a signed int are -2.
    QTest::newRow("mul wraps") << "$7FFFFFFF * 2" << "int:-2";
    QTest::newRow("minus wraps") << "0 - 2147483647 - 2" << "int:2147483647";
    QTest::newRow("and") << "6 and 3" << "int:2";
    QTest::newRow("or") << "6 or 3" << "int:7";
    QTest::newRow("xor") << "6 xor 3" << "int:5";
    // Only the low five bits of the count are used: 33 becomes 1, and 1 shl 1 is 2.
    QTest::newRow("shl masks count") << "1 shl 33" << "int:2";
    // Zeros come in from the left, leaving the top four bits, 15. A sign-extending shift would
    // give -1.
    QTest::newRow("shr shifts zeros in") << "$FFFFFFFF shr 28" << "int:15";
    QTest::newRow("bitwise float empty") << "1.0 and 1" << "empty";
    QTest::newRow("float compare") << "1 = 1.0" << "int:1";
    QTest::newRow("not equal") << "3 <> 3" << "int:0";
    QTest::newRow("less or equal") << "2 <= 1" << "int:0";
    QTest::newRow("true plus true") << "true + true" << "int:2";
    // init gives S1 no value, so s1.us is empty and makes the whole sum empty. The comparison in
    // the next row is empty too, neither true nor false.
    QTest::newRow("absent field") << "s1.us + 1" << "empty";
    QTest::newRow("compare absent") << "s1.us = 0" << "empty";
    QTest::newRow("built-in value") << "twice(4) + 1" << "int:9";
    QTest::newRow("hex") << "$1f" << "int:31";
    // The product exceeds the range of a double and becomes infinity; adding 1 leaves it there.
    QTest::newRow("huge float truncates safely") << "1.0e300 * 1.0e300 + 1" << "float:inf";
}

void tst_Interpreter::expressions() {
    QFETCH(QString, expr);
    QFETCH(QString, value);
    // The inner brackets are needed, since a bare argument may not start with a minus or a
    // built-in; in brackets both are accepted.
    QCOMPARE(run("probe((" + expr + "));"), 0);
    // Compares only the last call, because an expression such as twice(4) + 1 records twice before
    // probe.
    QCOMPARE(g_calls.last(), "probe(" + value + ")");
}

// The r1 and s1 columns hold the CellText of each UserSetting after the run, where "absent" stands
// for a cell without a valid value.
void tst_Interpreter::assignments_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("r1");
    QTest::addColumn<QString>("s1");

    QTest::newRow("int") << "r1.us := 10 - 3 - 2;" << "5" << "absent";
    // The first assignment stores 5, so an absent cell afterwards proves that assigning an empty
    // value clears the old one.
    QTest::newRow("div by zero makes absent") << "r1.us := 5; r1.us := 7 / 0;" << "absent" << "absent";
    QTest::newRow("leading minus") << "r1.us := -5;" << "-5" << "absent";
    QTest::newRow("leading minus one operand") << "r1.us := -2 * 3;" << "-6" << "absent";
    QTest::newRow("copy between fields") << "s1.us := 3; r1.us := s1.us * 2;" << "6" << "3";
    QTest::newRow("thisparam") << "thisparam.us := 12;" << "12" << "absent";
    QTest::newRow("case of words") << "R1.US := 1 + TRUE;" << "2" << "absent";
    QTest::newRow("skipped characters") << "{r1.us := 4;},\n" << "4" << "absent";
    // The word then ends the expression in place of the semicolon. The value 4 is dropped without
    // an error, and the script goes on with the next statement. A surplus closing bracket acts the
    // same way in the next row.
    QTest::newRow("then ends without assigning") << "r1.us := 4 then s1.us := 1;" << "absent" << "1";
    QTest::newRow("bracket ends without assigning") << "r1.us := 4) s1.us := 1;" << "absent" << "1";
    // The stray word is passed over and the statement behind it runs. This holds only after
    // another statement: a script that starts with elseif or end_if fails, as failures_data shows.
    QTest::newRow("elseif at top level ignored") << "r1.us := 1; elseif r1.us := 2;" << "2" << "absent";
    QTest::newRow("end_if at top level ignored") << "r1.us := 1; end_if r1.us := 3;" << "3" << "absent";
    QTest::newRow("bracketed expression statement") << "(1 + 2); r1.us := 1;" << "1" << "absent";
    QTest::newRow("empty statements") << ";;; r1.us := 1;;" << "1" << "absent";
    QTest::newRow("empty script") << "" << "absent" << "absent";
}

void tst_Interpreter::assignments() {
    QFETCH(QString, script);
    QFETCH(QString, r1);
    QFETCH(QString, s1);
    QCOMPARE(run(script), 0);
    QCOMPARE(CellText(host->P("R1")->UserSetting), r1);
    QCOMPARE(CellText(host->P("S1")->UserSetting), s1);
    // Complements the check in failures: the flag must stay down whenever the result is 0.
    QVERIFY(!ip->ErrorFlag);
}

// Each script here must end with result 1, a raised ErrorFlag and at least one status-line text.
void tst_Interpreter::failures_data() {
    QTest::addColumn<QString>("script");
    QTest::newRow("minus as right operand") << "r1.us := 2 * -3;";
    // A built-in is accepted only as the first operand: twice(4) + 1 works in expressions_data,
    // the reverse order does not.
    QTest::newRow("built-in as right operand") << "r1.us := 1 + twice(1);";
    QTest::newRow("for") << "for r1.us := 1;";
    QTest::newRow("for later") << "r1.us := 1; for";
    QTest::newRow("while") << "while";
    QTest::newRow("then") << "then";
    QTest::newRow("operator word") << "and";
    QTest::newRow("not is unknown") << "r1.us := not 1;";
    QTest::newRow("elseif first") << "elseif r1.us := 1;";
    QTest::newRow("end_if first") << "end_if";
    // A missing semicolon is an error, whereas a missing end_if at the end of a script is accepted
    // in branches_data.
    QTest::newRow("no semicolon at end") << "r1.us := 5";
    QTest::newRow("equals is no assignment") << "r1.us = 5;";
    QTest::newRow("lone colon") << "r1.us : 5;";
    QTest::newRow("unknown parameter") << "x9.us := 1;";
    QTest::newRow("unknown field") << "r1.zz := 1;";
    QTest::newRow("bare parameter statement") << "r1;";
    QTest::newRow("number statement") << "5;";
    QTest::newRow("text value") << "r1.us := 'a';";
    QTest::newRow("unterminated text") << "probe('a);";
    // One more than the largest 32-bit int; it is refused and not wrapped, unlike the result of a
    // sum.
    QTest::newRow("number too big") << "r1.us := 2147483648;";
    QTest::newRow("bad float") << "r1.us := 1.2.3;";
    QTest::newRow("bad number") << "r1.us := 12ab;";
    // Nine hex digits need more than 32 bits.
    QTest::newRow("hex too long") << "r1.us := $123456789;";
    QTest::newRow("open bracket") << "r1.us := (1;";
    QTest::newRow("missing then") << "if 1 r1.us := 1; end_if";
    QTest::newRow("condition ends with semicolon") << "if 1; r1.us := 1; end_if";
    QTest::newRow("unbalanced call") << "probe(1;";
    QTest::newRow("call without brackets") << "probe;";
    // Needs an extra pair of brackets around twice(1) to be read as an expression; errorLines
    // checks the box that tells the user so.
    QTest::newRow("built-in inside argument") << "probe(twice(1));";
    QTest::newRow("failing built-in") << "nogood();";
    QTest::newRow("minus inside argument") << "probe(-1);";
    QTest::newRow("procedure in expression") << "r1.us := setr;";
    QTest::newRow("two dots") << "r1.us.us := 1;";
}

void tst_Interpreter::failures() {
    QFETCH(QString, script);
    QCOMPARE(run(script), 1);
    QVERIFY(ip->ErrorFlag);
    QVERIFY(!status.isEmpty());
}

// The calls column is the complete list expected in g_calls, so a built-in that runs inside a
// skipped branch shows up even if no parameter changes.
void tst_Interpreter::branches_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("r1");
    QTest::addColumn<QString>("s1");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("then") << "if 1 then r1.us := 1; else r1.us := 2; end_if"
                          << "1" << "absent" << QStringList();
    QTest::newRow("else") << "if 0 then r1.us := 1; else r1.us := 2; end_if"
                          << "2" << "absent" << QStringList();
    QTest::newRow("first true elseif only")
        << "if 0 then r1.us := 1; elseif 1 then r1.us := 3; elseif 1 then s1.us := 4; "
           "else r1.us := 2; end_if"
        << "3" << "absent" << QStringList();
    // An absent condition counts as false and raises no error.
    QTest::newRow("absent condition skips") << "if s1.us > 0 then r1.us := 1; end_if"
                                            << "absent" << "absent" << QStringList();
    // The condition is cast to int, so 0.5 becomes 0 and the branch is skipped.
    QTest::newRow("float condition truncates") << "if 0.5 then r1.us := 1; end_if"
                                               << "absent" << "absent" << QStringList();
    // The inner else and end_if must be matched to the inner if even while skipping. Otherwise the
    // first end_if would close the outer one and s1.us := 3 would run.
    QTest::newRow("nested in skipped branch")
        << "if 0 then if 1 then r1.us := 1; else r1.us := 2; end_if s1.us := 3; end_if"
        << "absent" << "absent" << QStringList();
    QTest::newRow("nested else in taken branch")
        << "if 1 then if 0 then r1.us := 1; else r1.us := 2; end_if s1.us := 3; end_if"
        << "2" << "3" << QStringList();
    QTest::newRow("nested in skipped else")
        << "if 1 then r1.us := 1; else if 1 then s1.us := 2; end_if end_if"
        << "1" << "absent" << QStringList();
    // Once else has been taken, a following elseif is passed over as a word, and its assignment
    // runs as part of the else branch.
    QTest::newRow("else ignores elseif") << "if 0 then r1.us := 1; else elseif r1.us := 2; end_if"
                                         << "2" << "absent" << QStringList();
    QTest::newRow("skipped statement call") << "if 0 then probe(1); end_if"
                                            << "absent" << "absent" << QStringList();
    // Unlike a call that is a statement of its own, a call on the right of an assignment is
    // evaluated even in a skipped branch; only the assignment is dropped. A built-in with side
    // effects therefore still has them.
    QTest::newRow("skipped value call still runs") << "if 0 then r1.us := twice(3); end_if"
                                                   << "absent" << "absent"
                                                   << QStringList{"twice(int:3)"};
    // The elseif condition is evaluated although the first branch was taken, so twice runs, but
    // its branch stays skipped.
    QTest::newRow("later conditions still read")
        << "if 1 then r1.us := 1; elseif twice(1) then r1.us := 2; end_if"
        << "1" << "absent" << QStringList{"twice(int:1)"};
    QTest::newRow("missing end_if at end") << "if 1 then r1.us := 1;" << "1" << "absent"
                                           << QStringList();
    QTest::newRow("statement after if") << "if 0 then r1.us := 1; end_if s1.us := 2;"
                                        << "absent" << "2" << QStringList();
    // Covers the argument forms: a bare parameter is passed as such, an absent field as empty,
    // quoted text as text, a bracketed expression by its value, and true as 1.
    QTest::newRow("executed call arguments") << "if 1 then probe(r1, s1.us, 'x', (1+1), true); end_if"
                                             << "absent" << "absent"
                                             << QStringList{"probe(param:R1 empty text:x int:2 int:1)"};
    // Neither breakpoint nor the twice in its brackets is recorded, yet the script continues after
    // the call.
    QTest::newRow("breakpoint reads nothing") << "breakpoint(twice(1)); r1.us := 1;"
                                              << "1" << "absent" << QStringList();
}

void tst_Interpreter::branches() {
    QFETCH(QString, script);
    QFETCH(QString, r1);
    QFETCH(QString, s1);
    QFETCH(QStringList, calls);
    QCOMPARE(run(script), 0);
    QCOMPARE(CellText(host->P("R1")->UserSetting), r1);
    QCOMPARE(CellText(host->P("S1")->UserSetting), s1);
    QCOMPARE(g_calls, calls);
}

void tst_Interpreter::procedures_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("r1");
    QTest::addColumn<QString>("s1");

    QTest::newRow("top level") << "setr();" << 0 << "7" << "absent";
    QTest::newRow("taken branch") << "if 1 then setr(); end_if" << 0 << "7" << "absent";
    QTest::newRow("skipped branch") << "if 0 then setr(); end_if" << 0 << "absent" << "absent";
    // The 9 comes from the if inside the procedure and the 1 from the statement after its end_if,
    // so the whole body ran within the caller's else branch.
    QTest::newRow("else branch") << "if 0 then r1.us := 1; else inner(); end_if" << 0 << "9" << "1";
    QTest::newRow("skipped with inner if") << "if 0 then inner(); end_if" << 0 << "absent" << "absent";
    QTest::newRow("name case") << "SetR();" << 0 << "7" << "absent";
    // Three characters after the name are passed over unread, normally "();". Here they are the
    // semicolon and two blanks, so the assignment is read whole.
    QTest::newRow("three characters skipped") << "setr;  r1.us := 1;" << 0 << "1" << "absent";
    // The skip swallows ";r1" and leaves ".us := 1;", which fails. R1 holds 7 because the
    // procedure had already run.
    QTest::newRow("semicolon eats the next two") << "setr;r1.us := 1;" << 1 << "7" << "absent";
}

void tst_Interpreter::procedures() {
    QFETCH(QString, script);
    QFETCH(int, result);
    QFETCH(QString, r1);
    QFETCH(QString, s1);
    QCOMPARE(run(script), result);
    QCOMPARE(CellText(host->P("R1")->UserSetting), r1);
    QCOMPARE(CellText(host->P("S1")->UserSetting), s1);
}

void tst_Interpreter::runawayRecursionStops() {
    // Covers a procedure calling itself, two calling each other, and a call from inside a branch.
    for (const char* script : {"rec();", "ping();", "if 1 then rec(); end_if"}) {
        // A text left from the previous script would satisfy the contains check below.
        status.clear();
        QCOMPARE(run(script), 1);
        QVERIFY(status.join('\n').contains("nested too deep"));
    }
    // The interpreter is still usable afterwards.
    QCOMPARE(run("setr();"), 0);
    QCOMPARE(host->P("R1")->UserSetting.Value, 7);
}

void tst_Interpreter::deepNestingStops() {
    // Far beyond any useful depth; a reader that recursed without limit could exhaust the stack
    // here instead of returning 1.
    const int n = 100000;
    QCOMPARE(run("r1.us := " + QString(n, '(') + "1" + QString(n, ')') + ";"), 1);
    QString ifs;
    for (int i = 0; i < n; ++i)
        ifs += "if 1 then ";
    // The missing end_if words are no error in themselves, so the result 1 comes from the depth.
    QCOMPARE(run(ifs), 1);
    // Brackets within a call's arguments get a check of their own, next to those in an assignment.
    QCOMPARE(run("probe(" + QString(n, '(') + "1" + QString(n, ')') + ");"), 1);
    // Within the limit both work.
    QCOMPARE(run("r1.us := " + QString(50, '(') + "1" + QString(50, ')') + ";"), 0);
    QCOMPARE(host->P("R1")->UserSetting.Value, 1);
}

void tst_Interpreter::dialects_data() {
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("value"); // what probe saw, empty: no call

    // S1 holds 5 in these rows. The normal dialect splits s1.us-1 into a subtraction and gives int
    // 4, while the extended one takes the dash as part of the word and fails. With blanks it
    // subtracts too, but fields read as floats, hence float:4.
    QTest::newRow("normal minus without blanks") << false << "probe((s1.us-1));" << 0 << "int:4";
    QTest::newRow("extended minus without blanks is a word") << true << "probe((s1.us-1));" << 1 << "";
    QTest::newRow("extended minus with blanks") << true << "probe((s1.us - 1));" << 0 << "float:4";
    // Here a right operand may carry a minus. Int literals stay ints, so the division follows the
    // integer rule and gives -2.
    QTest::newRow("extended negative number") << true << "probe((7 / -2));" << 0 << "int:-2";
    QTest::newRow("extended min div minus one") << true << "probe((-2147483648 / -1));" << 0 << "empty";
    // The normal dialect sees the stored 125; the extended one divides it by the magnification 10
    // and gets 12.5.
    QTest::newRow("normal reads magnified int") << false << "probe((v1.us));" << 0 << "int:125";
    QTest::newRow("extended reads float") << true << "probe((v1.us));" << 0 << "float:12.5";
    QTest::newRow("extended dash identifier") << true << "probe((da-54.us));" << 0 << "float:3";
    // Read as da minus 54.us, which fails because there is no parameter da.
    QTest::newRow("normal dash identifier subtracts") << false << "probe((da-54.us));" << 1 << "";
    QTest::newRow("magn is int") << true << "probe((v1.magn));" << 0 << "int:10";
}

void tst_Interpreter::dialects() {
    QFETCH(bool, extended);
    QFETCH(QString, script);
    QFETCH(int, result);
    QFETCH(QString, value);
    host->SetExtended(extended);
    host->P("S1")->UserSetting = RInverterValue::Of(5);
    host->P("V1")->UserSetting = RInverterValue::Of(125);
    host->Add("dA-54")->UserSetting = RInverterValue::Of(3);
    // The dialect is fixed at the first token an interpreter reads.
    ip = std::make_unique<TInterpreter>(host.get());
    // The interpreter has just been replaced, so the table that init set must be assigned again.
    ip->BuiltIns = TestBuiltIns;
    QCOMPARE(run(script), result);
    QCOMPARE(g_calls.isEmpty() ? QString() : g_calls.last(),
             value.isEmpty() ? QString() : "probe(" + value + ")");
}

void tst_Interpreter::errorLines() {
    host->Developer = true;
    QCOMPARE(run("r1.us := 1;\nr1.us := 2 * -3;"), 1);
    // Developer mode spreads one error over three texts: the cause with the script near it, a
    // "(trg)" line, and the parameter, event and position.
    QCOMPARE(status.size(), 3);
    QVERIFY(status[0].startsWith("Error in expression; Unexpected identifier: \"-\" near \"...r1.us := 1;"));
    QVERIFY(status[1].startsWith("Error in expression; (trg)"));
    // Counting the newline as one character, the offending minus is character 26 of the script;
    // the reported position is one further on.
    QVERIFY(status[2].startsWith("Error in expression; R1.ChangeUS near position 27"));
    // The assignment before the failure stays.
    QCOMPARE(host->P("R1")->UserSetting.Value, 1);

    // A built-in named as an argument of another shows a box.
    QCOMPARE(run("probe(twice(1));"), 1);
    // Comparing the whole list also proves that the earlier error in this test raised no box.
    QCOMPARE(boxes, QStringList{"IDF function in function not implemented yet, use bracket"});

    // An auxiliary inverter keeps the status line quiet.
    status.clear();
    host->Auxiliary = true;
    host->Developer = false;
    // The run still fails with 1; only the message is held back.
    QCOMPARE(run("for"), 1);
    QVERIFY(status.isEmpty());
}

void tst_Interpreter::trace() {
    scriptMonitor->SetShown(true);
    scriptMonitor->SetTraceEnabled(true);
    host->P("R1")->UserSetting = RInverterValue::Of(3);
    // Has one taken branch with a procedure, one skipped branch and one plain call, so the trace
    // must show EXECUTE, SKIP, ASSIGN and FUNCTION lines. The probe(1) in the skipped branch
    // leaves none.
    QCOMPARE(run("if 1 then setr(); end_if if 0 then probe(1); end_if probe(2, 'x');"), 0);
    // Branch headers stand one level left of the statements they head.
    const QStringList expected{
        "",
        "BEGIN Inv1.R1.ChangeUS...(US: 3,oldUS:  ,AS:  ,EELastRead:  ,EEForWrite:  )",
        "EXECUTE if 1 then",
        "  Entering procedure \"setr\"",
        "    ASSIGN R1.us:=7",
        "SKIP if 0 then",
        "  FUNCTION probe(2, 'x')",
        "END R1.ChangeUS",
    };
    QCOMPARE(monitor, expected);
    // The level must return to its start, or the next script's trace would begin indented.
    QCOMPARE(indent, 0);

    // A drive password's values stay out of the trace.
    monitor.clear();
    host->Add("IDENT_Password")->UserSetting = RInverterValue::Of(4711);
    // An empty script is enough, since the values appear in the BEGIN line.
    QCOMPARE(run("", "IDENT_Password"), 0);
    QVERIFY(!monitor.join('\n').contains("4711"));
    // Shows that the BEGIN line was written with a mask; an empty monitor would also pass the
    // check above.
    QVERIFY(monitor.join('\n').contains("(US: ***,"));

    // The check box silences assignments and calls, not the rest.
    monitor.clear();
    scriptMonitor->SetLogAssignsAndFunctions(false);
    QCOMPARE(run("r1.us := 1; probe(1);"), 0);
    // What remains is the empty line, BEGIN and END.
    QCOMPARE(monitor.size(), 3);

    // Without the trace setting the monitor stays empty, but errors reach it.
    monitor.clear();
    scriptMonitor->SetTraceEnabled(false);
    QCOMPARE(run("r1.us := 1; for"), 1);
    QCOMPARE(monitor.size(), 2);
    QVERIFY(monitor[0].startsWith("Error in expression; Unexpected identifier: \"for\""));
}

void tst_Interpreter::analysisLists() {
    TInvParam* a = host->Add("A001");
    TInvParam* b = host->Add("B001");
    TInvParam* c = host->Add("C001");
    // A known value, so that the end of the test can show that the scripts' assignment to c001.hi
    // did not touch it.
    c->RangeHigh = RInverterValue::Of(50);
    // One script per event, all run as scripts of A001. Each list checked below draws on
    // particular events or on particular fields.
    const QList<QPair<int, QString>> scripts{
        {eseReadAS, "a001.as := b001.ee;"},
        {eseWriteAS, "argflagged(b001); probe(c001);"},
        {eseChangeAS, ""},
        {eseWriteUS, "c001.ee := a001.us + b001.us;"},
        {eseChangeUS, "c001.hi := b001.us * 2; if a001.us > 1 then c001.us := b001.lo; "
                      "else c001.lo := 1; end_if ctx(b001.lo);"},
    };
    // Marks A001 as the parameter under analysis; it is set back to null after the loop so that
    // later runs are not taken as part of it.
    host->ScriptRunMode.AnalysisTarget = a;
    for (const auto& s : scripts)
        QCOMPARE(ip->Execute(NewFlow(eecAnalyzingScriptDependencies), s.second, a, s.first), 0);
    host->ScriptRunMode.AnalysisTarget = nullptr;

    using L = QList<TInvParam*>;
    // Parameters appear once each, in the order first met: B001 in the ReadAS script, C001 in
    // WriteAS. A001 itself is left out although its scripts name it.
    QCOMPARE(a->Links().MyScriptIncludesFollowingParameters, (L{b, c}));
    QCOMPARE(a->Links().MyScriptReadASAssignmentsDependOfFollowingParameters, (L{b}));
    QCOMPARE(a->Links().MyScriptAssignmentsDependOfFollowingParameters, (L{c, b}));
    // C001 is assigned through four different fields but listed once. B001 is only read or passed
    // on, and A001's assignment to itself does not count.
    QCOMPARE(a->Links().MyScriptChangesFollowingParameters, (L{c}));
    QCOMPARE(b->Links().MySelfIncludedInToScripts, (L{a}));
    QCOMPARE(c->Links().MySelfIncludedInToScripts, (L{a}));
    // Comes from c001.hi := b001.us * 2. The constant assigned to c001.lo adds nothing.
    QCOMPARE(c->Links().MyRangeAssignedWithFollowingParams, (L{b}));
    // The source is b001.lo in the then branch. a001.us has no value, so a normal run would skip
    // that branch; the analysis records it all the same. The condition's own parameter is not
    // listed.
    QCOMPARE(c->Links().MyUSAssignedWithFollowingParams, (L{b}));
    QCOMPARE(c->Links().MySelfIncludedInToChangeUSScripts, (L{a}));
    QCOMPARE(b->Links().MySelfIncludedInToChangeUSScripts, (L{a}));
    QVERIFY(a->Links().MySelfIncludedInToScripts.isEmpty());
    QVERIFY(b->Links().MyScriptIncludesFollowingParameters.isEmpty());
    // Nothing was assigned and no built-in ran.
    QVERIFY(!a->ActualSetting[0].Valid);
    QVERIFY(!c->UserSetting.Valid);
    QCOMPARE(c->RangeHigh.Value, 50);
    QVERIFY(!c->EEForWrite.Valid);
    QVERIFY(g_calls.isEmpty());

    // An inverter property's ChangeUS script records no self-inclusion.
    a->EditDesc().InverterProperty = true;
    // The first part of the test filled these two lists, so they must be emptied before their
    // staying empty can mean anything.
    b->EditLinks().MySelfIncludedInToChangeUSScripts.clear();
    c->EditLinks().MySelfIncludedInToChangeUSScripts.clear();
    host->ScriptRunMode.AnalysisTarget = a;
    QCOMPARE(ip->Execute(NewFlow(eecAnalyzingScriptDependencies), "b001.us := 1; ctx(c001.us);", a,
                         eseChangeUS),
             0);
    host->ScriptRunMode.AnalysisTarget = nullptr;
    QVERIFY(b->Links().MySelfIncludedInToChangeUSScripts.isEmpty());
    QVERIFY(c->Links().MySelfIncludedInToChangeUSScripts.isEmpty());
}

void tst_Interpreter::criticalCheckAssignsNothing() {
    host->ScriptRunMode.CriticalCheck = true;
    // The check reads the script without running built-ins, not even twice on the right of an
    // assignment, which a skipped branch would still evaluate.
    QCOMPARE(run("r1.us := 5; probe(1); r1.us := twice(2);"), 0);
    QVERIFY(!host->P("R1")->UserSetting.Valid);
    QVERIFY(g_calls.isEmpty());
    // Errors also raise a deferred error box.
    QCOMPARE(run("for"), 1);
    QVERIFY(status.first().startsWith("Error in expression; "));
    // The box comes later than the return from the run. QTRY_VERIFY then processes events until it
    // appears or the wait times out.
    QVERIFY(boxes.isEmpty());
    QTRY_VERIFY(!boxes.isEmpty());
    QVERIFY(boxes.first().startsWith("Error in expression; "));
}

// The analysis and the check belong to the host whose scripts run: another
// host's scripts assign as usual meanwhile, and a run takes its host's mode
// as it starts.
void tst_Interpreter::runModeIsTheHosts() {
    host->ScriptRunMode.CriticalCheck = true;
    host->ScriptRunMode.AnalysisTarget = host->P("S1");
    // Keeps its default mode while the fixture's host has both modes set, so a mode shared between
    // hosts would make the assignment below disappear.
    qvtest::TScriptTestHost other;
    TInvParam* r1 = other.Add("R1");
    TInterpreter otherIp(&other);
    QCOMPARE(otherIp.Execute(NewFlow(eecDummy), "r1.us := 5;", r1, eseChangeUS), 0);
    QCOMPARE(CellText(r1->UserSetting), QStringLiteral("5"));
    // The script is accepted with 0, but R1 stays absent because its host is still in the checking
    // mode.
    QCOMPARE(run("r1.us := 5;"), 0);
    QCOMPARE(CellText(host->P("R1")->UserSetting), QStringLiteral("absent"));
    // The same interpreter object assigns again right afterwards, which shows that the mode is not
    // fixed when the interpreter is constructed.
    host->ScriptRunMode = TScriptRunMode();
    QCOMPARE(run("r1.us := 6;"), 0);
    QCOMPARE(CellText(host->P("R1")->UserSetting), QStringLiteral("6"));
}

void tst_Interpreter::withoutInverter() {
    TInterpreter bare(nullptr);
    bare.BuiltIns = TestBuiltIns;
    // Neither host nor parameter is given; an expression of literals must still work, with the
    // same division rule that turns 7 / 2 into 4.
    QCOMPARE(bare.Execute(NewFlow(eecDummy), "probe((7 / 2));", nullptr, eseNone), 0);
    QCOMPARE(g_calls.last(), "probe(int:4)");
    TInterpreter strict(nullptr);
    strict.DeveloperMode = true;
    QCOMPARE(strict.Execute(NewFlow(eecDummy), "comment(1);", nullptr, eseNone), 1);
    // The second argument decides what happens to a text: true throws EQvError, false gives 0. An
    // empty value gives 0 even in the throwing mode.
    QCOMPARE(InpVarCastToInt(RInpVar::Empty(), true), 0);
    QVERIFY_THROWS_EXCEPTION(EQvError, InpVarCastToInt(RInpVar::OfText("x"), true));
    QCOMPARE(InpVarCastToInt(RInpVar::OfText("x"), false), 0);
    QCOMPARE(ScriptEventName(5), QStringLiteral("ChangeUS"));
    // Numbers without a name get a fixed fallback text, so the result can go into a message
    // without a range check by the caller.
    QCOMPARE(ScriptEventName(6), QStringLiteral("none"));
    QCOMPARE(ScriptFieldName(12), QStringLiteral("??"));
}

// Provides an event loop without a display, which the deferred box needs to be delivered. The moc
// include below is required because a class with Q_OBJECT is defined in this source file itself.
QTEST_GUILESS_MAIN(tst_Interpreter)
#include "tst_Interpreter.moc"
