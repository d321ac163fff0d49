// A script run from its compiled tokens gives what the same script read from
// its text gives: values, built-in calls and their argument texts, errors
// with their positions and the text around them, and the trace.

#include "drivemodel/CompiledScript.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/InvParam.h"
#include "common/MainServices.h"
#include "support/ScriptTestHost.h"

#include <QTest>

#include <algorithm>
#include <array>

using qvtest::CellText;

namespace {

// File-scope because the built-ins are plain functions that get only the call. Run() clears it
// before a script starts and copies it out afterwards, so calls from an earlier run cannot show up
// in a later outcome.
QStringList g_calls;

// Logs the call as one line: the name, each argument as kind:integer:text parted by blanks, then
// the argument texts parted by bars in square brackets. A difference in the evaluated values or in
// the texts thus shows when the logs are compared. It succeeds without setting call.Result.
bool RunProbe(TBuiltInCall& call) {
    QStringList args;
    for (const RInpVar& v : call.Args)
        args << QString::number(v.Kind) + QLatin1Char(':') + QString::number(v.IntValue) +
                    QLatin1Char(':') + v.Text;
    g_calls << QLatin1String(call.Function.Name) + QLatin1Char('(') + args.join(QLatin1Char(' ')) +
                   QStringLiteral(") [") + call.ArgTexts.join(QLatin1Char('|')) + QLatin1Char(']');
    return true;
}

// Logs first, so a call it refuses is still on record. It fails unless there is exactly one
// numeric argument; twice(21) gives 42.
bool RunTwice(TBuiltInCall& call) {
    RunProbe(call);
    if (call.Args.size() != 1 || !call.Args[0].IsNumeric())
        return false;
    call.Result = RInpVar::Int(2 * call.Args[0].IntValue);
    return true;
}

// The entries differ in their flags: probe sets none, twice the second, lenient the third, ctx the
// second and fourth. Three of them share RunProbe, and the logged name keeps them apart.
constexpr std::array<RScriptBuiltIn, 4> TestBuiltIns{{
    {"probe", false, false, false, false, nullptr, RunProbe},
    {"twice", false, true, false, false, nullptr, RunTwice},
    {"lenient", false, false, true, false, nullptr, RunProbe},
    {"ctx", false, true, false, true, nullptr, RunProbe},
}};

// Everything a run leaves behind, as text.
struct TOutcome {
    int Result = 0;
    QStringList Values;
    QStringList Status;
    QStringList Monitor;
    QStringList Calls;
    // One entry per parameter, in the order of Values; an empty string means that parameter has no
    // links.
    QStringList Links;
};

// Both forms must use the same bodies: Run() gives this map to the host and, for a compiled run,
// also adds each body to the compiled scripts. The body of broken has a syntax error and nested
// calls setr, so errors and calls are met inside procedures too.
const QMap<QString, QString>& Procedures() {
    static const QMap<QString, QString> procedures{
        {QStringLiteral("setr"), QStringLiteral("r1.us := 7;")},
        {QStringLiteral("nested"), QStringLiteral("if s1.us > 2 then setr(); else r1.us := 3; end_if")},
        {QStringLiteral("broken"), QStringLiteral("r1.us := (1 + ;")},
    };
    return procedures;
}

// Builds a host from scratch, so no parameter value carries over from one run to the next. The
// script text goes to Execute() in both forms; compiled only decides whether the host also holds
// the compiled scripts.
TOutcome Run(const QString& script, bool extended, bool compiled, bool analysis) {
    qvtest::TScriptTestHost host;
    // Developer mode: error lines name the text around the failing token,
    // which both forms must find alike.
    host.Developer = true;
    host.SetExtended(extended);
    host.Procedures = Procedures();
    TInvParam* r1 = host.Add(QStringLiteral("R1"));
    TInvParam* s1 = host.Add(QStringLiteral("S1"));
    TInvParam* v1 = host.Add(QStringLiteral("V1"), 1);
    TInvParam* dash = host.Add(QStringLiteral("D-1"));
    // S1 starts at 5 so that conditions go both ways: in the if chains s1.us > 9 fails and s1.us =
    // 5 holds, and nested finds s1.us > 2 true until the procedures case sets it to 1.
    s1->UserSetting = RInverterValue{};
    s1->UserSetting.Value = 5;
    s1->UserSetting.Valid = true;
    if (compiled) {
        // Takes the same extended setting as the host, because that setting is an input to how
        // text is read into tokens.
        auto scripts = std::make_shared<TModelScripts>(extended);
        scripts->Add(script);
        for (const QString& body : Procedures())
            scripts->Add(body);
        host.Compiled = scripts;
    }
    TOutcome out;
    auto listener = std::make_unique<QObject>();
    QObject::connect(&host.Services(), &TMainServices::statusLine, listener.get(),
                     [&](const QString& text) { out.Status << text; });
    TScriptMonitor monitor;
    monitor.SetShown(true);
    monitor.SetTraceEnabled(true);
    // Connected without a context object: monitor is declared after out and so is destroyed before
    // it, which ends both connections in time.
    QObject::connect(&monitor, &TScriptMonitor::LineAdded, [&](const QString& text) { out.Monitor << text; });
    // Indent steps go into the same list as the lines, so their place between the lines is
    // compared too.
    QObject::connect(&monitor, &TScriptMonitor::Indented,
                     [&](bool back) { out.Monitor << (back ? QStringLiteral("<") : QStringLiteral(">")); });
    host.Monitor = &monitor;
    g_calls.clear();
    TInterpreter ip(&host);
    ip.BuiltIns = TestBuiltIns;
    host.ScriptRunMode.AnalysisTarget = analysis ? r1 : nullptr;
    out.Result = ip.Execute(NewFlow(eecDummy), script, r1, analysis ? eseWriteAS : eseChangeUS);
    host.ScriptRunMode.AnalysisTarget = nullptr;
    for (TInvParam* p : {r1, s1, v1, dash}) {
        out.Values << p->Desc().Ident + QLatin1Char(' ') + CellText(p->UserSetting) + QLatin1Char(' ') +
                          CellText(p->RangeLow) + QLatin1Char(' ') + CellText(p->RangeHigh);
        QStringList links;
        for (const QList<TInvParam*>* list :
             {&p->Links().MySelfIncludedInToScripts, &p->Links().MyScriptIncludesFollowingParameters,
              &p->Links().MyScriptChangesFollowingParameters,
              &p->Links().MyScriptAssignmentsDependOfFollowingParameters})
            for (const TInvParam* q : *list)
                links << q->Desc().Ident;
        out.Links << links.join(QLatin1Char(','));
    }
    out.Calls = g_calls;
    // Cuts the status line connection before out is handed back, so nothing sent while the host is
    // torn down reaches the lambda's reference to out.
    listener.reset();
    return out;
}

} // namespace

class tst_CompiledScript : public QObject {
    Q_OBJECT
private slots:
    void sameAsText_data();
    void sameAsText();
    void tokensMatchTheReader();
};

void tst_CompiledScript::sameAsText_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("extended");
    struct TCase {
        const char* Name;
        const char* Script;
    };
    // No expected values are given: the text run is the reference, so a script that fails is as
    // useful as one that works. The number cases sit at 32-bit edges: 2147483647 and -2147483648
    // are the signed ends, $FFFFFFFF fills all 32 bits, and the nine hex digits of $123456789 no
    // longer fit.
    static constexpr TCase cases[] = {
        {"arithmetic", "r1.us := 2 + 3 * 4 - 10 / 3 mod 7; v1.us := 1,5 * 2;"},
        {"words and hex", "r1.hi := $ff shl 2 or 1 xor 3 and $0F; r1.lo := -5 + 2;"},
        {"number limits", "r1.us := 2147483647 - 1; r1.hi := $FFFFFFFF + 0; v1.us := 0.25 * 4; probe(-2147483648, 1.);"},
        {"number out of range", "r1.us := 1; r1.hi := 99999999999;"},
        {"hex too long", "r1.us := $123456789;"},
        {"if chains", "if s1.us > 9 then r1.us := 1; elseif s1.us = 5 then if true then r1.us := 2; else r1.us := 4; end_if else r1.us := 3; end_if"},
        {"then ends an assignment", "if r1.us := 3 then r1.us := 4; end_if"},
        {"built-in arguments", "probe(r1.us, 'a, (b)', (1 + 2), s1, , 7); probe(); probe( ); r1.us := twice(21);"},
        {"argument cut mid-token", "probe(r1.us,s1.hi)probe('x')r1.us:=1;"},
        {"missing bracket", "probe r1.us := 1;"},
        {"unbalanced", "probe(1, (2;"},
        {"lenient unbalanced", "lenient(1, (2; r1.us := 1;"},
        {"function in function", "probe(twice(1));"},
        {"unclosed text", "probe('abc);"},
        {"bad colon", "r1.us : 5;"},
        {"unknown word", "r1.us := 1; nothing := 2;"},
        {"right operand minus", "r1.us := 3 * - 2;"},
        {"procedures", "setr(); nested(); s1.us := 1; nested();"},
        {"procedure error", "broken();"},
        {"procedure name without brackets", "setr r1.hi := 4;"},
        {"dash words", "d-1.us := 4; r1.us := 10 -3; r1.lo := 1-2; probe(-4, 5-1);"},
        {"field of a dashed word", "r1.us := d-1.us - -2;"},
        {"comparison chain", "r1.us := 1 < 2 = 1 <> 0 >= 1 <= 5;"},
        {"context built-in", "r1.us := ctx(s1.us);"},
        {"stray else", "else r1.us := 1;"},
        {"empty", ""},
    };
    // Two rows per case, and sameAsText() makes four runs for each row: text and compiled, without
    // and with analysis.
    for (const TCase& c : cases)
        for (bool extended : {false, true})
            QTest::addRow("%s%s", c.Name, extended ? " (extended)" : "")
                << QString::fromLatin1(c.Script) << extended;
}

void tst_CompiledScript::sameAsText() {
    QFETCH(QString, script);
    QFETCH(bool, extended);
    for (bool analysis : {false, true}) {
        const TOutcome text = Run(script, extended, false, analysis);
        const TOutcome compiled = Run(script, extended, true, analysis);
        QCOMPARE(compiled.Result, text.Result);
        QCOMPARE(compiled.Values, text.Values);
        QCOMPARE(compiled.Status, text.Status);
        QCOMPARE(compiled.Monitor, text.Monitor);
        QCOMPARE(compiled.Calls, text.Calls);
        QCOMPARE(compiled.Links, text.Links);
    }
}

// The compiled token list is what reading the text from its start gives,
// and each token is found from any position in the blanks before it.
void tst_CompiledScript::tokensMatchTheReader() {
    // Has blanks at both ends, operators and a sign with no blank between them, and a quoted text
    // with a blank inside, which must stay one token.
    const QString text = QStringLiteral(" if a.us>=-3 then b := 'x y' ; end_if ");
    for (bool extended : {false, true}) {
        const TCompiledScript compiled(text, extended);
        // The reader moves pos past each token it reads, so the loop walks the text once and pos
        // is what After must equal.
        int pos = 0;
        for (const TScriptToken& t : compiled.Tokens()) {
            const TScriptToken read = ReadScriptToken(text, pos, int(text.size()), extended);
            QCOMPARE(int(t.K), int(read.K));
            QCOMPARE(t.S, read.S);
            QCOMPARE(t.Start, read.Start);
            QCOMPARE(t.After, pos);
        }
        for (int from = 0; from < text.size(); ++from) {
            bool atLimit = false;
            const TScriptToken* t = compiled.TokenFrom(from, int(text.size()), atLimit);
            // A hint only saves the search: any hint finds the same token,
            // and then points after it.
            const int count = int(compiled.Tokens().size());
            // The range goes one below the first index and beyond the last on purpose: a hint that
            // is out of range must do no harm.
            for (int hint = -1; hint <= count + 1; ++hint) {
                bool hintedAtLimit = false;
                // A copy, because TokenFrom() changes the hint it is given and the loop needs its
                // own counter intact.
                int h = hint;
                const TScriptToken* hinted = compiled.TokenFrom(from, int(text.size()), hintedAtLimit, h);
                QCOMPARE(hinted, t);
                QCOMPARE(hintedAtLimit, atLimit);
                if (t)
                    QCOMPARE(h, int(t - compiled.Tokens().data()) + 1);
            }
            int p = from;
            const TScriptToken read = ReadScriptToken(text, p, int(text.size()), extended);
            if (!t) {
                // Only a position inside a token, or the end, is left to the reader.
                const bool inside = std::any_of(compiled.Tokens().begin(), compiled.Tokens().end(),
                                                [from](const TScriptToken& k) {
                                                    // Both bounds are strict. For a token with Start 1
                                                    // and After 3 only position 2 is inside; at 1 the
                                                    // token itself must be found, and at 3 the search
                                                    // belongs to what follows.
                                                    return k.Start < from && from < k.After;
                                                });
                QVERIFY(atLimit ? read.K == TScriptToken::End : inside);
                continue;
            }
            // Comparing After as well makes sure that reading on from here would continue at the
            // same place in both forms.
            QCOMPARE(int(t->K), int(read.K));
            QCOMPARE(t->S, read.S);
            QCOMPARE(t->After, p);
        }
    }
}

QTEST_GUILESS_MAIN(tst_CompiledScript)
#include "tst_CompiledScript.moc"
