// A script that has a program runs from it with what reading its tokens
// gives: values assigned and read, evaluation order, integer wrap-around,
// division by zero, if chains, skipped branches, and every error, which
// comes from reading the tokens since a script that cannot run plainly has
// no program or leaves the run to the tokens.

#include "drivemodel/CompiledScript.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "common/MainServices.h"
#include "support/ScriptTestHost.h"

#include <QTest>

#include <array>

using qvtest::CellText;

namespace {

// RunProbe sits in the built-in table as a plain function pointer and can carry no state of its
// own, so its record lives here. Run empties it before each execution and copies it into the
// outcome afterwards.
QStringList g_calls;

// Notes a call as name(kind:value ...), so that order, argument kinds and values can be compared
// as text. Both table entries share this handler; the name in the note tells them apart. The fixed
// result 42 makes an assignment from a call visible in the parameter.
bool RunProbe(TBuiltInCall& call) {
    QStringList args;
    for (const RInpVar& v : call.Args)
        args << QString::number(v.Kind) + QLatin1Char(':') + QString::number(v.IntValue);
    g_calls << QLatin1String(call.Function.Name) + QLatin1Char('(') + args.join(QLatin1Char(' ')) +
                   QLatin1Char(')');
    call.Result = RInpVar::Int(42);
    return true;
}

// "s1.hix" begins with the field word "s1.hi", which then names it.
constexpr std::array<RScriptBuiltIn, 2> TestBuiltIns{{
    {"probe", false, true, false, false, nullptr, RunProbe},
    {"s1.hix", false, true, false, false, nullptr, RunProbe},
}};

// Holds numbers and texts but no pointers into the host, because the host is local to Run and gone
// by the time two outcomes are compared.
struct TOutcome {
    int Result = 0;
    QStringList Values;
    QStringList Status;
    QStringList Calls;
    QString LastRead;
};

// Text leaves the host without compiled scripts, Tokens provides them but keeps RunPrograms off,
// and Program turns that on as well. Execute gets the same script text in all three, so a
// difference in outcome comes from the path.
enum class EPath { Text, Tokens, Program };

// Runs a script for R1 on a small inverter and tells what it left behind;
// `programRefs` gets the number of words of the script's program (-1: it has
// none), read while the program, which goes with the run's host, exists.
TOutcome Run(const QString& script, bool extended, int event, EPath path,
             int* programRefs = nullptr, int* procedureLookups = nullptr) {
    struct THost : qvtest::TScriptTestHost {
        mutable int Lookups = 0;
        // Counts before handing the question on, so that words which name no procedure count too.
        // The method is const, hence the mutable counter.
        const QString* FindProcedure(const QString& lowerName) const override {
            ++Lookups;
            return TScriptTestHost::FindProcedure(lowerName);
        }
    } host;
    host.Developer = true;
    host.SetExtended(extended);
    // The second name is spelled like a field read, which the case "word names a procedure" needs.
    // Its body writes r1.hi, a field that case leaves alone, so a run of the procedure would show
    // in the values.
    host.Procedures = {{QStringLiteral("setr"), QStringLiteral("r1.us := 7;")},
                       {QStringLiteral("s1.lo"), QStringLiteral("r1.hi := 8;")}};
    TInvParam* r1 = host.Add(QStringLiteral("R1"));
    TInvParam* s1 = host.Add(QStringLiteral("S1"));
    TInvParam* v1 = host.Add(QStringLiteral("V1"), 1);
    TInvParam* dash = host.Add(QStringLiteral("D-1"));
    // S1 supplies the numbers for the scripts: us 5, lo -3, adr 77. Its RangeHigh is left
    // untouched, since the absent-value cases read s1.hi and rely on it holding nothing.
    s1->UserSetting.Value = 5;
    s1->UserSetting.Valid = true;
    s1->RangeLow.Value = -3;
    s1->RangeLow.Valid = true;
    s1->Address = 77;
    v1->UserSetting.Value = 25; // 2.5
    v1->UserSetting.Valid = true;
    if (path != EPath::Text) {
        // The compiled scripts must have the host's dialect, because it decides whether a script
        // gets a program: "minus without blanks" has one in the normal dialect and none in the
        // extended one.
        auto scripts = std::make_shared<TModelScripts>(extended);
        scripts->Add(script);
        // The host shares ownership, which keeps the program alive after this block until Execute
        // has run.
        host.Compiled = scripts;
        if (programRefs) {
            // A script that is not found and one without a program both give -1. A program without
            // words would give 0, so callers test for >= 0 and not for > 0.
            const TCompiledScript* compiled = scripts->Find(script);
            const TScriptProgram* program = compiled ? compiled->Program() : nullptr;
            *programRefs = program ? int(program->Refs.size()) : -1;
        }
    }
    TOutcome out;
    // Declared after the outcome and so destroyed before it: the connection, whose lambda refers
    // to the outcome, ends with this object.
    QObject listener;
    QObject::connect(&host.Services(), &TMainServices::statusLine, &listener,
                     [&](const QString& text) { out.Status << text; });
    g_calls.clear();
    TInterpreter ip(&host);
    ip.BuiltIns = TestBuiltIns;
    ip.RunPrograms = path == EPath::Program;
    // Drops whatever was counted while the host was set up and the script compiled, so the count
    // covers Execute alone.
    host.Lookups = 0;
    out.Result = ip.Execute(NewFlow(eecDummy), script, r1, event);
    if (procedureLookups)
        *procedureLookups = host.Lookups;
    // One line per parameter, its fields separated by blanks. The order matters:
    // wordsLookedUpOncePerRun takes R1 from index 0 and its user setting from the second field. A
    // new field belongs at the end.
    for (TInvParam* p : {r1, s1, v1, dash})
        out.Values << p->Desc().Ident + QLatin1Char(' ') + CellText(p->UserSetting) + QLatin1Char(' ') +
                          CellText(p->RangeLow) + QLatin1Char(' ') + CellText(p->RangeHigh) +
                          QLatin1Char(' ') + CellText(p->DefaultValue) + QLatin1Char(' ') +
                          QString::number(p->Address) + QLatin1Char(' ') + CellText(p->EEForWrite);
    out.Calls = g_calls;
    // A null parameter becomes an empty name, so two runs that read nothing compare equal.
    out.LastRead = ip.LastReadParam ? ip.LastReadParam->Desc().Ident : QString();
    return out;
}

// Nested(2) gives "r1.us := ((1 + 2));". The cases use it on both sides of the depth limit for
// programs: 40 brackets still get one, 70 and 300 do not.
QString Nested(int depth) {
    return QStringLiteral("r1.us := ") + QString(depth, QLatin1Char('(')) + QStringLiteral("1 + 2") +
           QString(depth, QLatin1Char(')')) + QLatin1Char(';');
}

} // namespace

class tst_ScriptProgram : public QObject {
    Q_OBJECT
private slots:
    void sameAsTokens_data();
    void sameAsTokens();
    void wordsLookedUpOncePerRun();
};

void tst_ScriptProgram::sameAsTokens_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("hasProgram");
    struct TCase {
        const char* Name;
        QString Script;
        bool Normal;   // has a program in the normal dialect
        bool Extended; // and in the extended one
    };
    const auto s = [](const char* text) { return QString::fromLatin1(text); };
    // No expected values stand here, since sameAsTokens only compares the paths with each other.
    // The two flags tell whether a program exists, not whether the script succeeds: "unknown
    // parameter" has one in both dialects. A script without a program stays in the table because
    // its run must still give what the tokens give.
    const TCase cases[] = {
        {"arithmetic", s("r1.us := 2 + 3 * 4 - 10 / 3 mod 7; r1.hi := 7 / 2; r1.lo := 0 - 7 / 2;"), true, true},
        {"division rounding", s("r1.us := 5 / 3; r1.hi := (0 - 5) / 3; r1.lo := 9 / (0 - 4);"), true, true},
        {"division by zero", s("r1.us := 5 / 0; r1.hi := 5 mod 0; v1.us := 1.5 / 0; r1.lo := $80000000 / (0 - 1);"), true, true},
        {"wrap-around", s("r1.us := 2147483647 + 1; r1.hi := $7FFFFFFF * 2; r1.lo := 1 shl 31; s1.us := $80000000 shr 31;"), true, true},
        {"shift counts", s("r1.us := 1 shl 33; r1.hi := 256 shr 36; r1.lo := 1.5 shl 1;"), true, true},
        {"floats", s("v1.us := 1.25 * 3; r1.us := 7.9; r1.hi := 2.5 + 1; r1.lo := 0.1 + 0.2 = 0.3;"), true, true},
        {"float truncation", s("r1.us := 2.9 mod 2; r1.hi := 9.99 / 1; v1.us := v1.us * 2;"), true, true},
        {"logic words", s("r1.us := 12 and 10 or 1 xor 3; r1.hi := true + false; s1.us := 6 and 3 = 2;"), true, true},
        {"comparison chain", s("r1.us := 1 < 2 = 1 <> 0 >= 1 <= 5; r1.hi := s1.us > 4; r1.lo := 2.5 >= 2.5;"), true, true},
        {"precedence and brackets", s("r1.us := -(2 + 3) * 4 - (1 - 5); r1.hi := 2 * (3 + (4 - 1)) mod 5;"), true, true},
        {"leading minus", s("r1.us := - s1.us + 1; r1.hi := -$7FFFFFFF - 2;"), true, true},
        {"field reads", s("r1.us := s1.us * 2 + s1.lo; r1.hi := thisparam.us + s1.adr + s1.magn; v1.us := s1.def;"), true, true},
        {"absent values", s("r1.us := s1.hi; r1.lo := s1.hi + 1; r1.hi := s1.hi < 1; if s1.hi then r1.def := 1; end_if"), true, true},
        {"assigned values read back", s("r1.us := 3; r1.hi := r1.us * r1.us; s1.us := s1.us + r1.hi;"), true, true},
        {"defaults", s("r1.def := 2.5; v1.def := 1.25; r1.us := r1.def * 2; v1.us := v1.def;"), true, true},
        {"address and ee", s("r1.adr := s1.adr + 1; s1.adr := s1.hi; r1.ee := 4; s1.ee := s1.hi;"), true, true},
        {"if chains", s("if s1.us > 9 then r1.us := 1; elseif s1.us = 5 then if true then r1.us := 2; r1.hi := 9; else r1.us := 4; end_if else r1.us := 3; end_if"), true, true},
        {"first branch taken only", s("if s1.us = 5 then r1.us := 1; elseif s1.us = 5 then r1.us := 2; else r1.us := 3; end_if r1.hi := 4;"), true, true},
        {"skipped branches", s("if false then if true then r1.us := 1; else r1.us := 2; end_if elseif false then r1.hi := 3; else r1.lo := 7; end_if"), true, true},
        {"else taken", s("if 0 then r1.us := 1; elseif s1.us < 0 then r1.us := 2; else if 1 then r1.lo := 6; end_if r1.us := 3; end_if"), true, true},
        {"float and absent conditions", s("if 0.4 then r1.us := 1; end_if; if 1.5 then r1.hi := 1; end_if;; if s1.hi then r1.lo := 1; end_if"), true, true},
        {"empty branches", s("if 1 then elseif 2 then else end_if r1.us := 1;"), true, true},
        {"minus between numbers", s("r1.us := 10 - 3; r1.lo := 1 - 2 - 3;"), true, true},
        {"minus without blanks", s("r1.us := 10 -3; r1.lo := 1-2;"), true, false},
        {"dashed word", s("d-1.us := 4; r1.us := d-1.us * 2;"), false, true},
        {"negative number", s("r1.us := 4 * -2; r1.lo := 3 = -1;"), false, true},
        {"unknown parameter", s("r1.us := 1; nothing.us := 2; r1.hi := 3;"), true, true},
        {"unknown word", s("r1.us := 1; nothing := 2;"), false, false},
        {"unknown field", s("r1.us := s1.xy;"), false, false},
        {"word names a procedure", s("r1.us := 1; r1.lo := s1.lo + 1;"), true, true},
        {"word names a built-in", s("r1.us := 1; r1.hi := s1.hi;"), true, true},
        {"procedure call", s("r1.hi := 1; setr(); r1.lo := 2;"), false, false},
        {"built-in call", s("r1.us := probe(s1.us); probe(2);"), false, false},
        {"text value", s("r1.us := 'abc';"), false, false},
        {"right operand minus", s("r1.us := 3 * - 2;"), false, false},
        {"missing bracket", s("r1.us := (1 + 2;"), false, false},
        {"missing end_if", s("if 1 then r1.us := 1;"), false, false},
        {"missing then", s("if 1 r1.us := 1; end_if"), false, false},
        {"missing semicolon", s("r1.us := 1 r1.hi := 2;"), false, false},
        {"equals for assignment", s("r1.us = 1;"), false, false},
        {"assignment ended by then", s("if r1.us := 3 then r1.us := 4; end_if"), false, false},
        {"stray end_if", s("r1.us := 1; end_if r1.hi := 2;"), false, false},
        {"second else", s("if 0 then r1.us := 1; else r1.us := 2; else r1.us := 3; end_if"), false, false},
        {"keyword as operand", s("r1.us := if;"), false, false},
        {"number out of range", s("r1.us := 1; r1.hi := 99999999999;"), false, false},
        {"brackets nested deep", Nested(70), false, false},
        {"brackets nested too deep", Nested(300), false, false},
        {"brackets nested within the limit", Nested(40), true, true},
    };
    // Each case becomes two rows, one per dialect, and the row takes the flag that belongs to its
    // dialect.
    for (const TCase& c : cases)
        for (bool extended : {false, true})
            QTest::addRow("%s%s", c.Name, extended ? " (extended)" : "")
                << c.Script << extended << (extended ? c.Extended : c.Normal);
}

// The run from the text is the yardstick: the tokens are compared with it, and the program run
// with the tokens. Where there is no program, the third run shows that switching RunPrograms on
// changes nothing.
void tst_ScriptProgram::sameAsTokens() {
    QFETCH(QString, script);
    QFETCH(bool, extended);
    QFETCH(bool, hasProgram);
    // The extended dialect's class checks which fields each event's scripts
    // use: ChangeUS may use the fields above, WriteAS only ee and def.
    for (int event : {int(eseChangeUS), int(eseWriteAS), int(eseNone)}) {
        int programRefs = -1;
        const TOutcome text = Run(script, extended, event, EPath::Text);
        const TOutcome tokens = Run(script, extended, event, EPath::Tokens);
        const TOutcome run = Run(script, extended, event, EPath::Program, &programRefs);
        // Checked for every event, though the script is compiled before the event comes into play.
        // Without this check a script that lost its program would pass unnoticed, as it would just
        // run from the tokens twice.
        QCOMPARE(programRefs >= 0, hasProgram);
        QCOMPARE(tokens.Result, text.Result);
        QCOMPARE(tokens.Values, text.Values);
        QCOMPARE(tokens.Status, text.Status);
        QCOMPARE(run.Result, tokens.Result);
        QCOMPARE(run.Values, tokens.Values);
        QCOMPARE(run.Status, tokens.Status);
        // Calls and the last parameter read are compared between these two runs only, not with the
        // run from the text.
        QCOMPARE(run.Calls, tokens.Calls);
        QCOMPARE(run.LastRead, tokens.LastRead);
    }
}

// The run from a program asks once per word whether it names a procedure,
// where reading the tokens asks at each use; and it does the same work.
void tst_ScriptProgram::wordsLookedUpOncePerRun() {
    // Two different words in seven places: one in the condition, four in the branch taken and two
    // in the else branch.
    const QString script = QStringLiteral(
        "if s1.us > 1 then r1.us := s1.us + s1.us * s1.us; else r1.us := s1.us; end_if");
    for (bool extended : {false, true}) {
        int tokenLookups = 0;
        int programLookups = 0;
        int programRefs = -1;
        const TOutcome tokens = Run(script, extended, eseChangeUS, EPath::Tokens, nullptr, &tokenLookups);
        const TOutcome run = Run(script, extended, eseChangeUS, EPath::Program, &programRefs, &programLookups);
        QCOMPARE(programRefs, 2);
        // The branch taken and the condition account for five lookups; the other two belong to the
        // skipped else branch, whose words are asked about as well.
        QCOMPARE(tokenLookups, 7);
        // One lookup each for s1.us and r1.us, the same two words that the program lists.
        QCOMPARE(programLookups, 2);
        QCOMPARE(run.Values, tokens.Values);
        // Makes sure the first branch really ran: s1.us is 5, so 5 > 1 holds and r1.us becomes 5 +
        // 5 * 5 = 30. Equal values alone would also come from two runs that did nothing.
        QCOMPARE(run.Values.value(0).section(QLatin1Char(' '), 1, 1), QStringLiteral("30"));
    }
}

// Runs without a GUI application. The moc file is included below because the Q_OBJECT class is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ScriptProgram)
#include "tst_ScriptProgram.moc"
