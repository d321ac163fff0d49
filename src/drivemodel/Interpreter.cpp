/*
 * Runs parameter scripts straight from their tokens, evaluating and assigning while it parses.
 * Execute resets the state and offers the run to RunProgram, which replays a compiled list of
 * steps; if that declines, RunSequence walks the statements and hands them to RunIf, RunProcedure,
 * RunBuiltIn and RunAssignment. The text, position, limit and mode flags are members that these
 * methods share, so one object runs one script at a time. A branch not taken is still parsed, with
 * `exec` off, to find its end, its faults and its dependencies. A fault is reported where it is
 * met, and false is passed up to end the run.
 */
#include "common/Common.h"
#include "drivemodel/Interpreter.h"

#include "common/QvError.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ScriptMonitor.h"
#include "common/MainServices.h"

#include <cmath>
#include <limits>

namespace {

// Result of a division by zero when at least one operand is a float. It is handed out as an
// integer value, while an integer division by zero gives an empty value.
constexpr qint32 DivideFloatByZeroResult = 999999;

using EWord = TScriptToken;

using EOp = EScriptOp;

// Truncates toward zero and clamps, because converting NaN or a double outside the range of qint32
// is undefined in C++. So 2.7 gives 2, -2.7 gives -2, and 1e12 gives 2147483647.
qint32 TruncToInt(double d) {
    if (std::isnan(d))
        return 0;
    if (d >= 2147483647.0)
        return std::numeric_limits<qint32>::max();
    if (d <= -2147483648.0)
        return std::numeric_limits<qint32>::min();
    return qint32(d);
}

// Sums, differences and products are formed in unsigned arithmetic, which wraps, since signed
// overflow is undefined. 2147483647 + 1 thus becomes -2147483648.
qint32 Wrap(quint32 v) { return qint32(v); }

// One binary operator on two script values.
RInpVar ApplyOp(EOp op, const RInpVar& l, const RInpVar& r) {
    // An empty operand makes the result empty, and that passes on through every operator above it.
    // A condition that ends up empty counts as 0, so its branch is not taken.
    if (!l.IsNumeric() || !r.IsNumeric())
        return RInpVar::Empty();
    const bool ints = l.Kind == RInpVar::KindInt && r.Kind == RInpVar::KindInt;
    const qint32 li = l.IntValue; // the truncated value for floats
    const qint32 ri = r.IntValue;
    // Both are numbers: a float's own value, or the integer.
    const double lf = l.Kind == RInpVar::KindFloat ? l.FloatValue : double(li);
    const double rf = r.Kind == RInpVar::KindFloat ? r.FloatValue : double(ri);
    constexpr qint32 IntMin = std::numeric_limits<qint32>::min();
    switch (op) {
    case EOp::Add:
        return ints ? RInpVar::Int(Wrap(quint32(li) + quint32(ri))) : RInpVar::Float(lf + rf);
    case EOp::Sub:
        return ints ? RInpVar::Int(Wrap(quint32(li) - quint32(ri))) : RInpVar::Float(lf - rf);
    case EOp::Mul:
        return ints ? RInpVar::Int(Wrap(quint32(li) * quint32(ri))) : RInpVar::Float(lf * rf);
    case EOp::Div:
        if (!ints)
            return rf == 0 ? RInpVar::Int(DivideFloatByZeroResult) : RInpVar::Float(lf / rf);
        // Quotient truncated toward zero, rounded up by one when the remainder
        // (sign of the left operand) reaches both 1 and half the divisor.
        if (ri == 0 || (li == IntMin && ri == -1))
            return RInpVar::Empty();
        {
            // With 7 / 4 the quotient is 1 and the remainder 3, which reaches 4 / 2, so the result
            // is 2; 5 / 4 leaves 1 and stays 1. With -7 / 4 the remainder is -3, so the result
            // stays -1.
            qint32 q = li / ri;
            const qint32 rem = li % ri;
            if (rem >= 1 && rem >= ri / 2)
                ++q;
            return RInpVar::Int(q);
        }
    case EOp::Mod:
        // Both cases would be undefined in C++, the second because the quotient does not fit.
        // Floats take part with their truncated values: 7.9 mod 3.2 is 7 mod 3, so 1.
        if (ri == 0 || (li == IntMin && ri == -1))
            return RInpVar::Empty();
        return RInpVar::Int(li % ri);
    case EOp::And:
        return ints ? RInpVar::Int(li & ri) : RInpVar::Empty();
    case EOp::Or:
        return ints ? RInpVar::Int(li | ri) : RInpVar::Empty();
    case EOp::Xor:
        return ints ? RInpVar::Int(li ^ ri) : RInpVar::Empty();
    case EOp::Shl:
        // The count is masked to 0..31, as a shift by 32 or more is undefined; a count of 33
        // shifts by 1. The right shift is done unsigned and fills with zeros, so -1 shr 28 gives
        // 15. As with the other bit operators, a float operand gives an empty value.
        return ints ? RInpVar::Int(Wrap(quint32(li) << (ri & 31))) : RInpVar::Empty();
    case EOp::Shr:
        return ints ? RInpVar::Int(Wrap(quint32(li) >> (ri & 31))) : RInpVar::Empty();
    case EOp::Eq:
        // Comparisons yield the integer 0 or 1, so their result can be used in further arithmetic.
        // If one side is a float, both are compared as doubles, exactly and without a tolerance.
        return RInpVar::Int(ints ? li == ri : lf == rf);
    case EOp::Ne:
        return RInpVar::Int(ints ? li != ri : lf != rf);
    case EOp::Lt:
        return RInpVar::Int(ints ? li < ri : lf < rf);
    case EOp::Le:
        return RInpVar::Int(ints ? li <= ri : lf <= rf);
    case EOp::Gt:
        return RInpVar::Int(ints ? li > ri : lf > rf);
    case EOp::Ge:
        return RInpVar::Int(ints ? li >= ri : lf >= rf);
    }
    return RInpVar::Empty();
}

RInpVar Negate(const RInpVar& v) {
    // Subtracting from an unsigned zero keeps the smallest integer defined: negating -2147483648
    // gives the same number again.
    if (v.Kind == RInpVar::KindInt)
        return RInpVar::Int(Wrap(0u - quint32(v.IntValue)));
    if (v.Kind == RInpVar::KindFloat)
        return RInpVar::Float(-v.FloatValue);
    return RInpVar::Empty();
}

// A number token as a script value; false when it reads as no number. A
// compiled script's number was read when the script was compiled.
bool ParseNumber(const TScriptToken& token, RInpVar& out) {
    qint32 i = token.IntValue;
    double d = token.FloatValue;
    const TScriptToken::ENumber kind = token.Compiled ? token.Num : ReadScriptNumber(token.S, i, d);
    if (kind == TScriptToken::IntNumber)
        out = RInpVar::Int(i);
    else if (kind == TScriptToken::FloatNumber)
        out = RInpVar::Float(d);
    else
        return false;
    return true;
}

void AddDependency(TInvParam* owner, QList<TInvParam*>& list, TInvParam* p) {
    // Leaves out nullptr, the owner itself and parameters already listed. Analysing the same
    // script again therefore does not lengthen the lists, and they keep the order of first
    // mention.
    if (p && p != owner && !list.contains(p))
        list.append(p);
}

QString KindText(quint8 kind) { return QString::number(kind); }

} // namespace

// ---------------------------------------------------------------- values

RInpVar RInpVar::Empty() {
    RInpVar v;
    v.Kind = KindEmpty;
    return v;
}

RInpVar RInpVar::Int(qint32 value) {
    RInpVar v;
    v.Kind = KindInt;
    v.IntValue = value;
    return v;
}

RInpVar RInpVar::Float(double value) {
    RInpVar v;
    v.Kind = KindFloat;
    v.FloatValue = value;
    // The truncated value is stored along with the float, because ApplyOp's Mod and
    // InpVarCastToInt read IntValue without looking at the kind of number.
    v.IntValue = TruncToInt(value);
    return v;
}

RInpVar RInpVar::OfText(const QString& text) {
    RInpVar v;
    v.Kind = KindText;
    v.Text = text;
    return v;
}

// A float counts with its truncated value, so 0.5 used as a condition is 0 and false. Texts and
// parameters have no number: they give 0, or in developer mode an exception, which Execute turns
// into a failed run.
qint32 InpVarCastToInt(const RInpVar& v, bool developerMode) {
    switch (v.Kind) {
    case RInpVar::KindInt:
    case RInpVar::KindFloat:
        return v.IntValue;
    case RInpVar::KindEmpty:
        return 0;
    default:
        if (developerMode)
            throw EQvError(QStringLiteral("InpVar_CastToInt for type (") + KindText(v.Kind) +
                           QLatin1Char(')'));
        return 0;
    }
}

double InpVarCastToDouble(const RInpVar& v, bool developerMode) {
    switch (v.Kind) {
    case RInpVar::KindInt:
        return v.IntValue;
    case RInpVar::KindFloat:
        return v.FloatValue;
    case RInpVar::KindEmpty:
        return 0;
    default:
        if (developerMode)
            throw EQvError(QStringLiteral("InpVar_CastToDouble for type (") + KindText(v.Kind) +
                           QLatin1Char(')'));
        return 0;
    }
}

void InvValueToInpVar(const RInverterValue& cell, bool wantFloat, qint32 magnification,
                      RInpVar& out, bool storedFloatAllowed) {
    // An invalid cell becomes an empty value, not 0, so that arithmetic on it stays empty.
    if (!cell.Valid) {
        out = RInpVar::Empty();
        return;
    }
    if (!wantFloat) {
        out = RInpVar::Int(cell.Value);
        return;
    }
    if (storedFloatAllowed && cell.HasFloat()) {
        out = RInpVar::Float(cell.FloatValue());
        return;
    }
    // Scales the raw integer: 1234 with magnification 10 reads as 123.4. A magnification of 0 is
    // taken as 1, which avoids a division by zero.
    out = RInpVar::Float(double(cell.Value) / double(magnification == 0 ? 1 : magnification));
}

QString ScriptEventName(int event) {
    switch (event) {
    case eseWriteAS: return QStringLiteral("WriteAS");
    case eseReadAS: return QStringLiteral("ReadAS");
    case eseChangeAS: return QStringLiteral("ChangeAS");
    case eseWriteUS: return QStringLiteral("WriteUS");
    case eseChangeUS: return QStringLiteral("ChangeUS");
    default: return QStringLiteral("none");
    }
}

// ---------------------------------------------------------------- lexer

TInterpreter::TInterpreter(TScriptHost* inverter)
    : Inverter(inverter), BuiltIns(ScriptBuiltIns()) {}

bool TInterpreter::ExtendedDialect() const {
    // Without a host there are no capabilities to ask, so the plain dialect is assumed; developer
    // mode throws instead.
    if (!Inverter) {
        if (DeveloperMode)
            throw EQvError(QStringLiteral("Internal error 3545677"));
        return false;
    }
    return Inverter->Caps().DecimalFlag != 0;
}

void TInterpreter::FixDialect() {
    if (DialectFixed)
        return;
    // The flag is set before the host is asked, so the question is put once even if it throws.
    // While the flag stays set, a later change of DecimalFlag does not reach this interpreter, and
    // the tokens of one script are all cut by the same rule.
    DialectFixed = true;
    Extended = ExtendedDialect();
}

bool TInterpreter::IsWordChar(QChar c) const {
    // In the extended dialect "-" belongs to words, so `a-b` consists of word characters
    // throughout.
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == QLatin1Char('_') ||
           c == QLatin1Char('.') || (Extended && c == QLatin1Char('-'));
}

// Compiled tokens are of use only if they were cut in the dialect in force here. With another
// dialect this gives nullptr, and the tokens are read from the text instead.
const TCompiledScript* TInterpreter::CompiledFor(const QString& text) {
    if (!Inverter)
        return nullptr;
    const TCompiledScript* compiled = Inverter->CompiledScript(text);
    if (!compiled)
        return nullptr;
    FixDialect();
    return compiled->Extended() == Extended ? compiled : nullptr;
}

// Moves past the next token and returns a reference to it. The reference may point to m_read or
// m_end, which a later call overwrites, so a caller has to take what it needs from the token
// before it reads on.
const TInterpreter::TToken& TInterpreter::Next() {
    FixDialect();
    if (Compiled) {
        // The token found by PeekKind is used only if script, position and limit are all
        // unchanged, since RunProcedure swaps the script and ReadArgument narrows the limit. It is
        // cleared on use, so it is handed out once.
        if (m_peeked.Token && m_peeked.Script == Compiled && m_peeked.Pos == Pos && m_peeked.Limit == Limit) {
            const TToken* t = m_peeked.Token;
            m_peeked.Token = nullptr;
            TokenHint = m_peeked.Hint;
            Pos = t->After;
            TokenStart = t->Start;
            return *t;
        }
        bool atLimit = false;
        if (const TToken* t = Compiled->TokenFrom(Pos, Limit, atLimit, TokenHint)) {
            Pos = t->After;
            TokenStart = t->Start;
            return *t;
        }
        if (atLimit) {
            Pos = Limit;
            TokenStart = Limit;
            // The end token lies at Limit with no width, so asking again at the end gives the end
            // again.
            m_end = TToken();
            m_end.Start = Limit;
            m_end.After = Limit;
            return m_end;
        }
    }
    // Reached without a compiled script, or when that script has neither a token at Pos nor its
    // end there. The keyword has to be looked up here, whereas a compiled token already carries
    // it.
    m_read = ReadScriptToken(Text, Pos, Limit, Extended);
    TokenStart = m_read.Start;
    if (m_read.K == TToken::Word)
        m_read.Keyword = ScriptKeywordOf(m_read.S);
    return m_read;
}

// Reads a token and puts Pos, TokenStart and TokenHint back. It returns a copy, because the next
// Next() may overwrite the token it read.
TInterpreter::TToken TInterpreter::Peek() {
    const int pos = Pos;
    const int start = TokenStart;
    const int hint = TokenHint;
    TToken t = Next();
    Pos = pos;
    TokenStart = start;
    TokenHint = hint;
    return t;
}

TInterpreter::TToken::Kind TInterpreter::PeekKind(TToken::EKeyword& keyword) {
    // Operators are looked for after every operand: a compiled token is
    // looked at where it is, without copying its texts.
    FixDialect();
    if (Compiled) {
        // An operand's levels look at the same operator one after another.
        if (m_peeked.Token && m_peeked.Script == Compiled && m_peeked.Pos == Pos && m_peeked.Limit == Limit) {
            keyword = m_peeked.Token->Keyword;
            return m_peeked.Token->K;
        }
        bool atLimit = false;
        int hint = TokenHint;
        if (const TToken* t = Compiled->TokenFrom(Pos, Limit, atLimit, hint)) {
            // Keeps the token together with the place it was found at, so that the other operator
            // levels and the Next() that finally takes it need no second search. TokenHint itself
            // stays as it was until then.
            m_peeked = {Compiled, t, Pos, Limit, hint};
            keyword = t->Keyword;
            return t->K;
        }
        if (atLimit) {
            keyword = TToken::Unknown;
            return TToken::End;
        }
    }
    const TToken t = Peek();
    keyword = t.Keyword;
    return t.K;
}

// ---------------------------------------------------------------- words

const RScriptBuiltIn* TInterpreter::FindBuiltIn(const QString& word, bool& ambiguous) const {
    return FindScriptBuiltIn(BuiltIns, word, ambiguous);
}

bool TInterpreter::AmbiguousBuiltIn(const QString& word) {
    return Fail(QStringLiteral("Ambiguous function name: \"") + word + QLatin1Char('"'));
}

TInvParam* TInterpreter::FindParam(const QString& ident) const {
    if (!Inverter)
        return nullptr;
    TParamCollection* params = Inverter->ScriptParams();
    return params ? params->FindByIdentifier(ident) : nullptr;
}

bool TInterpreter::ResolveField(const TToken& t, TInvParam*& param, int& field) {
    // A compiled token names its parameter itself: it is used as it stands,
    // not copied, since a script reads its fields thousands of times.
    QString word;
    const QString* ident = &t.Ident;
    if (t.Compiled) {
        if (t.Field == esfNone)
            return false;
        field = t.Field;
    } else {
        // Exactly one dot is required: `x.y` splits into the identifier `x` and the field name
        // `y`, while `x` and `x.y.z` are no field words. The false returned for them lets the
        // caller try another meaning or report the word.
        const int dot = t.S.indexOf(QLatin1Char('.'));
        if (dot < 0 || t.S.indexOf(QLatin1Char('.'), dot + 1) >= 0)
            return false;
        field = ScriptFieldFromName(t.S.mid(dot + 1));
        if (field == esfNone)
            return false;
        word = t.S.left(dot);
        ident = &word;
    }
    param = (t.Compiled ? t.ThisParam : *ident == QLatin1String("thisparam")) ? Param : FindParam(*ident);
    // Comes before the test for nullptr, so the check is also told of a field word whose parameter
    // was not found.
    CheckFieldAccess(*this, t.S, param);
    return param != nullptr;
}

// ---------------------------------------------------------------- errors and trace

bool TInterpreter::Tracing() const {
    // Analysis runs are not traced, since they walk scripts to collect links. `Trace` is fixed at
    // the start of a run, but TraceEnabled is asked each time, so the answer can change while a
    // script runs.
    return Trace && Monitor() && Monitor()->TraceEnabled() && !AnalysisTarget;
}

void TInterpreter::TraceLine(const QString& text) {
    TScriptMonitor* s = Monitor();
    if (Tracing() && s)
        s->AddLine(text);
}

void TInterpreter::SetNearText() {
    if (!DeveloperMode)
        return;
    // Takes up to 100 characters, starting 50 before the current token. With TokenStart 80 these
    // are the characters from 30 to 129; with TokenStart 10 the excerpt begins at 0.
    const int from = qMax(0, TokenStart - 50);
    NearText = Text.mid(from, 100);
}

void TInterpreter::ErrorLine(const QString& detail) {
    QString line = QStringLiteral("Error in expression; ") + detail;
    // NearText stays as the last Fail set it, so the follow-up lines of the enclosing levels quote
    // the same place. Outside developer mode it is empty and nothing is quoted.
    if (!NearText.isEmpty())
        line += QStringLiteral(" near \"...") + NearText + QStringLiteral("...\"");
    // A detection inverter does not report to the status line, except during the critical check,
    // which reports for every inverter.
    if (TMainServices* services = Services()) {
        if (CriticalCheck)
            services->ShowStatusMsg(line, 1, 2);
        else if (!Inverter->IsAuxiliary())
            services->ShowStatusMsg(line, 1, 0);
    }
    TScriptMonitor* s = Monitor();
    if (Trace && s)
        s->AddLine(line);
}

bool TInterpreter::Fail(const QString& detail) {
    // The excerpt must be taken before the line is built from it. The constant false lets callers
    // write `return Fail(...)`.
    SetNearText();
    ErrorLine(detail);
    return false;
}

bool TInterpreter::Unexpected(const TToken& t) {
    QString text = t.S;
    // For operators and other signs the offending text is cut out of the script, from the token's
    // start to Pos. Call this before anything further is read, or the excerpt grows beyond the
    // token.
    if (t.K != TToken::Word && t.K != TToken::Number && t.K != TToken::Text)
        text = Text.mid(t.Start, qMax(0, Pos - t.Start));
    return Fail(QStringLiteral("Unexpected identifier: \"") + text + QLatin1Char('"'));
}

// ---------------------------------------------------------------- analysis

void TInterpreter::NoteFieldReference(TInvParam* p) {
    TInvParam* t = AnalysisTarget;
    if (!t)
        return;
    // For ChangeUS the parameter is only collected; RunAssignment decides from the assigned field
    // which links the collected ones get. For the other events the link is entered on both sides,
    // in the mentioned parameter and in the analysed one.
    if (Event == eseChangeUS) {
        if (!ChangeUSReads.contains(p))
            ChangeUSReads.append(p);
        return;
    }
    AddDependency(p, p->EditLinks().MySelfIncludedInToScripts, t);
    AddDependency(t, t->EditLinks().MyScriptIncludesFollowingParameters, p);
}

void TInterpreter::NoteFieldRead(TInvParam* p) {
    TInvParam* t = AnalysisTarget;
    if (!t)
        return;
    // Reads in a ReadAS script go into a list of their own; those of WriteAS, ChangeAS and WriteUS
    // share one. ChangeUS reads are left to NoteFieldReference.
    if (Event == eseReadAS)
        AddDependency(t, t->EditLinks().MyScriptReadASAssignmentsDependOfFollowingParameters, p);
    else if (Event == eseWriteAS || Event == eseChangeAS || Event == eseWriteUS)
        AddDependency(t, t->EditLinks().MyScriptAssignmentsDependOfFollowingParameters, p);
}

void TInterpreter::NoteBareArgument(TInvParam* p) {
    TInvParam* t = AnalysisTarget;
    // Handles a parameter passed to a built-in without a field. It counts as included in the
    // script and, unless the built-in's ArgFlag is set, also as something the assignments depend
    // on. In a ReadAS script it enters both dependency lists, unlike a field read, which enters
    // only the ReadAS one.
    if (!t || Event == eseChangeUS)
        return;
    AddDependency(t, t->EditLinks().MyScriptIncludesFollowingParameters, p);
    if (ArgFlag)
        return;
    AddDependency(t, t->EditLinks().MyScriptAssignmentsDependOfFollowingParameters, p);
    if (Event == eseReadAS)
        AddDependency(t, t->EditLinks().MyScriptReadASAssignmentsDependOfFollowingParameters, p);
}

// ---------------------------------------------------------------- expressions

bool TInterpreter::ReadField(TInvParam* param, int field, RInpVar& out) {
    NoteFieldReference(param);
    NoteFieldRead(param);
    CheckCriticalField(*this, param, field, false);
    // RunBuiltIn looks at this after reading its arguments, to learn which parameter they read
    // last.
    LastReadParam = param;
    out = ReadScriptField(*this, param, field);
    return true;
}

bool TInterpreter::ParseExpression(RInpVar& out, TToken::Kind& terminator) {
    if (!ParseComparison(out))
        return false;
    // The token that ends the expression is consumed and its kind handed back, as RunAssignment
    // stores a value only after a semicolon. If the text simply ends here, the statement fails.
    const TToken& t = Next();
    terminator = t.K;
    if (t.K == TToken::Semicolon || t.K == TToken::RParen ||
        (t.K == TToken::Word && t.Keyword == EWord::Then))
        return true;
    return Unexpected(t);
}

// Each level's first operand is restricted when the level itself stands as
// the right operand of a lower-precedence operator.
bool TInterpreter::ParseComparison(RInpVar& out) {
    // Comparisons bind weakest and group from the left, below + and -, which in turn lie below *,
    // / and the word operators. `3 = 3 and 1 = 1` is therefore read as `(3 = (3 and 1)) = 1`: 3
    // and 1 is 1, 3 = 1 is 0, and 0 = 1 gives 0. With brackets around both comparisons the result
    // is 1.
    if (!ParseAdditive(out, false))
        return false;
    for (;;) {
        TToken::EKeyword keyword = TToken::Unknown;
        const TToken::Kind k = PeekKind(keyword);
        // Relies on the six comparison kinds standing next to each other from Eq to Ge, in the
        // same order as `ops` below; a kind inserted or moved there would select the wrong
        // operator.
        if (k < TToken::Eq || k > TToken::Ge)
            return true;
        Next();
        RInpVar r;
        if (!ParseAdditive(r, true))
            return false;
        static constexpr EOp ops[] = {EOp::Eq, EOp::Ne, EOp::Lt, EOp::Le, EOp::Gt, EOp::Ge};
        out = ApplyOp(ops[k - TToken::Eq], out, r);
    }
}

bool TInterpreter::ParseAdditive(RInpVar& out, bool rightOperand) {
    // Only the first operand inherits the caller's restriction; those after an operator are right
    // operands. Folding at once into `out` groups from the left: 10 - 4 - 3 is 6 - 3, so 3.
    if (!ParseTerm(out, rightOperand))
        return false;
    for (;;) {
        TToken::EKeyword keyword = TToken::Unknown;
        const TToken::Kind k = PeekKind(keyword);
        if (k != TToken::Plus && k != TToken::Minus)
            return true;
        Next();
        RInpVar r;
        if (!ParseTerm(r, true))
            return false;
        out = ApplyOp(k == TToken::Plus ? EOp::Add : EOp::Sub, out, r);
    }
}

bool TInterpreter::ParseTerm(RInpVar& out, bool rightOperand) {
    // The word operators have the rank of * and /, so `2 + 6 and 3` is 2 + (6 and 3), which is 4.
    // `and` and `or` work on bits and do not stop early: the right operand is read, and its
    // built-ins are called, whatever the left one is.
    if (!ParsePrimary(out, rightOperand))
        return false;
    for (;;) {
        TToken::EKeyword keyword = TToken::Unknown;
        const TToken::Kind kind = PeekKind(keyword);
        EOp op;
        if (kind == TToken::Mul)
            op = EOp::Mul;
        else if (kind == TToken::Div)
            op = EOp::Div;
        else if (kind != TToken::Word)
            return true;
        else {
            const auto k = keyword;
            if (k == EWord::Mod) op = EOp::Mod;
            else if (k == EWord::And) op = EOp::And;
            else if (k == EWord::Or) op = EOp::Or;
            else if (k == EWord::Xor) op = EOp::Xor;
            else if (k == EWord::Shl) op = EOp::Shl;
            else if (k == EWord::Shr) op = EOp::Shr;
            else return true;
        }
        Next();
        RInpVar r;
        if (!ParsePrimary(r, true))
            return false;
        out = ApplyOp(op, out, r);
    }
}

bool TInterpreter::ParseBracket(RInpVar& out) {
    // Expects the "(" to be read already. The depth limit bounds the recursion of the parser, and
    // the same counter also counts open if statements, so both together use up the limit.
    if (++Depth > MaxNestingDepth) {
        --Depth;
        return Fail(QStringLiteral("expression nested too deep"));
    }
    bool ok = ParseComparison(out);
    if (ok) {
        const TToken& t = Next();
        if (t.K != TToken::RParen)
            ok = Unexpected(t);
    }
    --Depth;
    // Each open bracket adds such a line while the failure travels up, so a fault inside nested
    // brackets is followed by several.
    if (!ok)
        ErrorLine(QStringLiteral("(trg)"));
    return ok;
}

// With `rightOperand` set, a minus sign or a built-in call is refused. Brackets lift this, because
// ParseBracket starts again at the comparison level with an unrestricted first operand.
bool TInterpreter::ParsePrimary(RInpVar& out, bool rightOperand) {
    const TToken& t = Next();
    switch (t.K) {
    case TToken::Number:
        if (!ParseNumber(t, out))
            return Unexpected(t);
        return true;
    case TToken::LParen:
        return ParseBracket(out);
    case TToken::Minus: {
        // A leading "-" negates the operand that follows it.
        if (rightOperand)
            return Unexpected(t);
        RInpVar v;
        if (!ParsePrimary(v, true))
            return false;
        out = Negate(v);
        return true;
    }
    case TToken::Word: {
        const auto k = t.Keyword;
        if (k == EWord::True || k == EWord::False) {
            out = RInpVar::Int(k == EWord::True ? 1 : 0);
            return true;
        }
        // Other keywords and procedure names cannot be values. Procedures are looked up before
        // built-ins and fields, the same order as in RunSequence, so a word means the same thing
        // in both places.
        if (k != EWord::Unknown || (Inverter && Inverter->FindProcedure(t.S)))
            return Unexpected(t);
        bool ambiguous = false;
        if (const RScriptBuiltIn* fn = FindBuiltIn(t.S, ambiguous)) {
            if (rightOperand)
                return Unexpected(t);
            // Called for its value, the built-in runs even inside a branch that is not taken,
            // because expressions are evaluated there too and only the assignment is left out.
            return RunBuiltIn(false, true, *fn, &out);
        }
        if (ambiguous)
            return AmbiguousBuiltIn(t.S);
        TInvParam* p = nullptr;
        int field = 0;
        if (ResolveField(t, p, field))
            return ReadField(p, field, out);
        return Unexpected(t);
    }
    default:
        return Unexpected(t);
    }
}

// ---------------------------------------------------------------- built-in calls

bool TInterpreter::ReadArgument(int start, int end, RInpVar& out) {
    // Narrowing Limit to the argument makes the lexer report the end at its comma or bracket. What
    // is read is one token or one bracketed expression, with no operators after it, so a computed
    // argument has to stand in brackets. An argument without text gives a default value and is no
    // fault.
    const int savedLimit = Limit;
    Limit = end;
    Pos = start;
    bool ok = true;
    const TToken& t = Next();
    switch (t.K) {
    case TToken::End:
        out = RInpVar();
        break;
    case TToken::Number:
        ok = ParseNumber(t, out) || Unexpected(t);
        break;
    case TToken::Text:
        out = RInpVar::OfText(t.S);
        break;
    case TToken::LParen:
        ok = ParseBracket(out);
        break;
    case TToken::Word: {
        const auto k = t.Keyword;
        if (k == EWord::True || k == EWord::False) {
            out = RInpVar::Int(k == EWord::True ? 1 : 0);
            break;
        }
        if (k != EWord::Unknown || (Inverter && Inverter->FindProcedure(t.S))) {
            ok = Unexpected(t);
            break;
        }
        bool ambiguous = false;
        // A nested call is accepted only inside brackets, where ParseBracket leads to
        // ParsePrimary, which runs it.
        if (FindBuiltIn(t.S, ambiguous)) {
            const QString msg = QStringLiteral("IDF function in function not implemented yet, use bracket");
            if (TMainServices* services = Services())
                services->ShowErrorBox(msg);
            ok = Fail(msg);
            break;
        }
        if (ambiguous) {
            ok = AmbiguousBuiltIn(t.S);
            break;
        }
        TInvParam* p = nullptr;
        int field = 0;
        if (ResolveField(t, p, field)) {
            ok = ReadField(p, field, out);
            break;
        }
        if (TInvParam* bare = FindParam(t.S)) {
            // A parameter name without a field passes the parameter itself, not one of its values,
            // and the built-in decides what to do with it.
            NoteBareArgument(bare);
            out = RInpVar();
            out.Kind = RInpVar::KindParam;
            out.Param = bare;
            break;
        }
        ok = Unexpected(t);
        break;
    }
    default:
        ok = Unexpected(t);
        break;
    }
    Limit = savedLimit;
    return ok;
}

// Reads "(" arguments ")"; argsOk is false when they could not be read. The
// return value is false only for faults that fail the call in every case.
bool TInterpreter::ReadArguments(const RScriptBuiltIn& fn, TBuiltInCall& call, bool& argsOk) {
    argsOk = false;
    int p = Pos;
    while (p < Limit && (Text[p] == QLatin1Char(' ') || Text[p] == QLatin1Char('\t') ||
                         Text[p] == QLatin1Char('\r') || Text[p] == QLatin1Char('\n')))
        ++p;
    if (p >= Limit || Text[p] != QLatin1Char('(')) {
        TokenStart = p;
        // A built-in with IgnoresArgErrors answers true here while argsOk stays false; RunBuiltIn
        // then leaves the call undone, gives 0 and lets the script go on. For the others the run
        // fails.
        return fn.IgnoresArgErrors || Fail(QStringLiteral("missing \"(\" after ") + QLatin1String(fn.Name));
    }
    // The argument ranges: commas outside quotes and brackets separate them.
    QList<QPair<int, int>> ranges;
    // The ranges are found before anything is evaluated, so the closing bracket is known even if
    // an argument turns out to be unreadable. In `f(a, (b, c), 'x,y')` the commas inside brackets
    // and quotes do not count, which leaves three ranges.
    int depth = 0;
    bool quoted = false;
    int argStart = p + 1;
    int close = -1;
    for (int i = p + 1; i < Limit && close < 0; ++i) {
        const QChar c = Text[i];
        if (quoted) {
            if (c == QLatin1Char('\''))
                quoted = false;
        } else if (c == QLatin1Char('\'')) {
            quoted = true;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            if (depth == 0) {
                ranges.append({argStart, i});
                close = i;
            } else {
                --depth;
            }
        } else if (c == QLatin1Char(',') && depth == 0) {
            ranges.append({argStart, i});
            argStart = i + 1;
        }
    }
    if (close < 0) {
        // Without a closing bracket there is no place to go on from, so the rest of the text
        // counts as read.
        Pos = Limit;
        return fn.IgnoresArgErrors || Fail(QStringLiteral("unbalanced brackets after ") +
                                           QLatin1String(fn.Name));
    }
    // "f()" has no arguments.
    if (ranges.size() == 1 && Text.mid(ranges[0].first, close - ranges[0].first).trimmed().isEmpty())
        ranges.clear();
    // Saved because a bracketed argument may itself call a built-in with another ArgFlag, and
    // NoteBareArgument must see the flag of the call it belongs to.
    const bool savedArgFlag = ArgFlag;
    ArgFlag = fn.ArgFlag;
    bool ok = true;
    for (const auto& r : ranges) {
        RInpVar v;
        if (!ReadArgument(r.first, r.second, v)) {
            ok = false;
            break;
        }
        call.Args.append(v);
        call.ArgTexts.append(Text.mid(r.first, r.second - r.first).trimmed());
    }
    ArgFlag = savedArgFlag;
    // Sets the position behind the ")" however far the arguments were read, so parsing goes on at
    // the right place after a tolerated argument fault as well.
    Pos = close + 1;
    if (!ok)
        return fn.IgnoresArgErrors;
    argsOk = true;
    return true;
}

bool TInterpreter::RunBuiltIn(bool exec, bool asValue, const RScriptBuiltIn& fn, RInpVar* value) {
    // Cleared first, so that after ReadArguments it can only name a parameter read by this call's
    // own arguments.
    LastReadParam = nullptr;
    TBuiltInCall call{*this, fn, {}, {}, RInpVar::Int(0)};
    const int open = Pos;
    bool argsOk = false;
    if (!ReadArguments(fn, call, argsOk))
        return false;
    // Set before the early returns below, so the caller's value is 0 whenever the call is left out
    // or the built-in has no value of its own.
    if (value)
        *value = RInpVar::Int(0);
    if (!argsOk)
        return true; // a call that may fail to read its arguments
    // Runs also when the call itself is skipped, so a wrong call in a branch not taken is still
    // reported.
    if (fn.Check && !fn.Check(call))
        return Fail(QLatin1String(fn.Name));
    if (fn.RecordsContext && AnalysisTarget && Event == eseChangeUS && LastReadParam &&
        !AnalysisTarget->Desc().InverterProperty)
        AddDependency(LastReadParam, LastReadParam->EditLinks().MySelfIncludedInToChangeUSScripts,
                      AnalysisTarget);
    // As a statement, the call is run only in a branch that is taken; as a value it is needed
    // either way. Suppressed assignments stop both, and the value stays 0.
    if (!(exec || asValue) || AssignmentsSuppressed())
        return true;
    if (exec && Tracing()) {
        TScriptMonitor* s = Monitor();
        if (!s || s->LogAssignsAndFunctions()) {
            // `open` is the position just behind the name, and Pos - 1 is that of the ")", so the
            // trace shows the arguments as they are written in the script.
            const int from = Text.indexOf(QLatin1Char('('), open) + 1;
            TraceLine(QStringLiteral("FUNCTION ") + QLatin1String(fn.Name) + QLatin1Char('(') +
                      Text.mid(from, Pos - 1 - from) + QLatin1Char(')'));
        }
    }
    if (!fn.Run || !fn.Run(call))
        return Fail(QLatin1String(fn.Name));
    if (value && fn.HasValue)
        *value = call.Result;
    return true;
}

// ---------------------------------------------------------------- statements

bool TInterpreter::RunAssignment(bool exec, TInvParam* p, int field) {
    NoteFieldReference(p);
    CheckCriticalField(*this, p, field, true);
    TInvParam* t = AnalysisTarget;
    // The analysis enters its links before `exec` is looked at, so assignments in branches not
    // taken are covered as well.
    if (t && Event != eseChangeUS)
        AddDependency(t, t->EditLinks().MyScriptChangesFollowingParameters, p);
    const TToken& assign = Next();
    if (assign.K != TToken::Assign)
        return Unexpected(assign);
    if (t && Event == eseChangeUS)
        ChangeUSReads.clear();
    RInpVar v;
    TToken::Kind term = TToken::End;
    if (!ParseExpression(v, term)) {
        ErrorLine(QStringLiteral("(trg)"));
        return false;
    }
    if (term != TToken::Semicolon)
        return true; // ended by "then" or ")": not assigned
    if (t && Event == eseChangeUS) {
        // An assignment to a limit or to the user setting links the assigned parameter with each
        // one read on the right. For `x.hi := y.us`, assuming both words resolve to fields of that
        // kind, y joins the range list of x.
        if (field == esfHi || field == esfLo)
            for (TInvParam* r : ChangeUSReads)
                AddDependency(p, p->EditLinks().MyRangeAssignedWithFollowingParams, r);
        if (field == esfUs)
            for (TInvParam* r : ChangeUSReads)
                AddDependency(p, p->EditLinks().MyUSAssignedWithFollowingParams, r);
        if ((field == esfUs || field == esfHi || field == esfLo || field == esfAdr ||
             field == esfMagn) &&
            !t->Desc().InverterProperty)
            AddDependency(p, p->EditLinks().MySelfIncludedInToChangeUSScripts, t);
    }
    // The test comes this late because the expression must be read in any case, to bring Pos
    // behind the semicolon.
    if (!exec || AssignmentsSuppressed())
        return true;
    if (!AssignScriptField(*this, p, field, v))
        return Fail(p->Desc().Ident + QLatin1Char('.') + ScriptFieldName(field));
    return true;
}

bool TInterpreter::RunProcedure(bool exec, const QString& name, const QString& body) {
    // The name is followed by "();", which is passed over unread.
    Pos = qMin(Pos + 3, Limit);
    // Stops procedures that call themselves or each other before they exhaust the stack. `name`
    // may refer to a token that is overwritten once the body is read, so it is used only before
    // that.
    if (ProcDepth >= MaxProcedureDepth)
        return Fail(QStringLiteral("procedure \"") + name + QStringLiteral("\" nested too deep"));
    ++ProcDepth;
    TScriptMonitor* s = Monitor();
    const bool tracing = Tracing();
    if (tracing) {
        TraceLine(QStringLiteral("Entering procedure \"") + name + QLatin1Char('"'));
        if (s)
            s->Indent(false);
    }
    // The body runs in this same interpreter, so everything that tells where the caller is reading
    // is put aside. TokenHint belongs to one compiled script and must go along with it. After a
    // body that returned a fault, the position reported by Execute is that of the call in the
    // outer script.
    const QString savedText = Text;
    const TCompiledScript* savedCompiled = Compiled;
    const int savedPos = Pos;
    const int savedLimit = Limit;
    const int savedHint = TokenHint;
    Compiled = CompiledFor(body);
    Text = body;
    Pos = 0;
    TokenHint = 0;
    Limit = int(body.size());
    Ended ended = Ended::End;
    const bool ok = RunSequence(exec, false, false, ended);
    Text = savedText;
    Compiled = savedCompiled;
    Pos = savedPos;
    Limit = savedLimit;
    TokenHint = savedHint;
    // Uses the answer taken on entry rather than asking again, so that the indentation is undone
    // exactly if it was made.
    if (tracing && s)
        s->Indent(true);
    --ProcDepth;
    return ok;
}

bool TInterpreter::RunIf(bool exec) {
    // The start of the word `if`, kept because reading the condition moves TokenStart; the trace
    // shows the text from here through `then`.
    const int ifStart = TokenStart;
    if (++Depth > MaxNestingDepth) {
        --Depth;
        return Fail(QStringLiteral("if statements nested too deep"));
    }
    ++IfDepth;
    TScriptMonitor* s = Monitor();
    // The critical-expressions test points at every if nested in another.
    if (CriticalCheck && IfDepth == 2 && Trace && s)
        s->AddLine(QStringLiteral("Interpreter bug may affect nested if..then..else block ...if ") +
                   Text.mid(Pos, 22) + QStringLiteral("..."));
    auto header = [&](bool run, int from) {
        if (!Tracing())
            return;
        // Steps out for the EXECUTE or SKIP line and back in afterwards, so these lines stand out
        // from the statements they introduce.
        if (s)
            s->Indent(true);
        TraceLine((run ? QStringLiteral("EXECUTE ") : QStringLiteral("SKIP ")) +
                  Text.mid(from, Pos - from));
        if (s)
            s->Indent(false);
    };
    auto condition = [&](bool& value) {
        RInpVar c;
        if (!ParseComparison(c))
            return false;
        const TToken& then = Next();
        if (then.K != TToken::Word || then.Keyword != EWord::Then)
            return Unexpected(then);
        // Any value other than 0 after truncation is true; an empty value counts as false.
        value = InpVarCastToInt(c, DeveloperMode) != 0;
        return true;
    };
    bool ok = false;
    bool taken = false;
    bool cond = false;
    Ended ended = Ended::End;
    if (condition(cond)) {
        // `taken` records whether a branch has run. With conditions 0 and 1 followed by an else,
        // the first branch is skipped, the elseif runs and sets `taken`, and the else is skipped.
        // In an if that is itself skipped, `exec` keeps every branch off.
        bool run = exec && cond;
        header(run, ifStart);
        ok = RunSequence(run, true, false, ended);
        taken = run;
        while (ok && (ended == Ended::Elseif || ended == Ended::Else)) {
            // RunSequence returned right after reading `elseif` or `else`, so TokenStart is still
            // the start of that word.
            const int from = TokenStart;
            if (ended == Ended::Elseif) {
                // Evaluated even when an earlier branch has run, since reading the condition is
                // also what moves the position past it.
                if (!condition(cond)) {
                    ok = false;
                    break;
                }
                run = exec && !taken && cond;
                header(run, from);
                ok = RunSequence(run, true, false, ended);
            } else {
                run = exec && !taken;
                header(run, from);
                // The else branch is run with inThen off, so it ends at `endif` or at the end of
                // the text, not at another `else`. The loop ends then, as `ended` is neither
                // Elseif nor Else.
                ok = RunSequence(run, false, true, ended);
            }
            taken = taken || run;
        }
    }
    --IfDepth;
    --Depth;
    return ok;
}

// Runs statements until the end of the text, or, in a branch of an if
// statement, until the word that ends the branch (`ended` tells which).
bool TInterpreter::RunSequence(bool exec, bool inThen, bool inElse, Ended& ended) {
    for (;;) {
        StmtStart = Pos;
        const TToken& t = Next();
        // True only for the first token of the whole run, not of each sequence, since Execute
        // alone sets the flag here. A stray `else` or `endif` is refused in that place and passed
        // over elsewhere.
        const bool first = FirstToken;
        FirstToken = false;
        switch (t.K) {
        case TToken::End:
            ended = Ended::End;
            return true;
        case TToken::Semicolon:
            continue;
        case TToken::LParen: {
            // A bracket standing as a statement is evaluated for what its built-ins do, and its
            // value is dropped.
            RInpVar discard;
            if (!ParseBracket(discard))
                return false;
            continue;
        }
        case TToken::Word:
            break;
        default:
            return Unexpected(t);
        }
        switch (t.Keyword) {
        case EWord::If:
            if (!RunIf(exec))
                return false;
            continue;
        case EWord::Elseif:
        case EWord::Else:
            if (inThen) {
                // The keyword is taken from the token at once, and the word counts as read: RunIf
                // goes on directly with the condition or the branch.
                ended = t.Keyword == EWord::Elseif ? Ended::Elseif : Ended::Else;
                return true;
            }
            if (first)
                return Unexpected(t);
            continue;
        case EWord::EndIf:
            if (inThen || inElse) {
                ended = Ended::EndIf;
                return true;
            }
            if (first)
                return Unexpected(t);
            continue;
        case EWord::Unknown:
            break;
        default:
            return Unexpected(t);
        }
        // A procedure hides a built-in or a field word of the same name, because it is looked up
        // first. RunProgram depends on this order when it checks its words.
        if (Inverter) {
            if (const QString* body = Inverter->FindProcedure(t.S)) {
                if (!RunProcedure(exec, t.S, *body))
                    return false;
                continue;
            }
        }
        bool ambiguous = false;
        if (const RScriptBuiltIn* fn = FindBuiltIn(t.S, ambiguous)) {
            if (!RunBuiltIn(exec, false, *fn, nullptr))
                return false;
            continue;
        }
        if (ambiguous)
            return AmbiguousBuiltIn(t.S);
        TInvParam* p = nullptr;
        int field = 0;
        if (ResolveField(t, p, field)) {
            if (!RunAssignment(exec, p, field))
                return false;
            continue;
        }
        return Unexpected(t);
    }
}

bool TInterpreter::RunProgram(bool& ok) {
    // The return value says whether the compiled steps took over the run, and `ok` how it went.
    // Every false is returned before a step is done or Pos is moved, so Execute can still start
    // from the first token.
    const TScriptProgram* program = Compiled && RunPrograms ? Compiled->Program() : nullptr;
    // The analysis, the critical check, the trace and templates see each
    // token as it is read; they read the tokens.
    if (!program || !Inverter || AnalysisTarget || CriticalCheck || Trace || Template)
        return false;
    // Words the event may not use are complained about as they are read.
    if ((program->Fields & ~QuietlyAccessedFields(*this)) != 0)
        return false;
    // Each word must name a field of a parameter, and neither a procedure
    // nor a built-in: else reading the tokens gives what such a word does.
    m_refs.resize(program->Refs.size());
    for (size_t i = 0; i < program->Refs.size(); ++i) {
        const TScriptProgram::TRef& ref = program->Refs[i];
        if (Inverter->FindProcedure(ref.Word))
            return false;
        bool ambiguous = false;
        if (FindBuiltIn(ref.Word, ambiguous) || ambiguous)
            return false;
        TInvParam* p = ref.ThisParam ? Param : FindParam(ref.Ident);
        if (!p)
            return false;
        // Parameters are resolved anew for every run and then used by index, so each step needs no
        // lookup by name.
        m_refs[i] = p;
    }
    // StackSize has to cover the deepest expression, as the steps below push without checking. The
    // vectors are members, so their storage is used again by the next run.
    m_values.resize(size_t(program->StackSize));
    m_ifs.clear();
    size_t top = 0; // the number of values held; the top one is m_values[top - 1]
    bool exec = true;
    // The steps are done in order without jumps. Reads and operators in a branch not taken are
    // carried out too, just as the token reader does it, and only Assign looks at `exec`.
    for (const TScriptProgram::TStep& step : program->Steps) {
        switch (step.C) {
        case TScriptProgram::PushInt:
            m_values[top++] = RInpVar::Int(step.Int);
            break;
        case TScriptProgram::PushFloat:
            m_values[top++] = RInpVar::Float(step.Float);
            break;
        case TScriptProgram::Read: {
            // ReadField without what serves the analysis and the critical
            // check, which read the tokens.
            Pos = step.After;
            TokenStart = step.Start;
            TInvParam* p = m_refs[size_t(step.Ref)];
            LastReadParam = p;
            m_values[top++] = ReadScriptField(*this, p, step.Field);
            break;
        }
        case TScriptProgram::Negate:
            m_values[top - 1] = Negate(m_values[top - 1]);
            break;
        case TScriptProgram::Binary:
            // The left operand lies below the right one, and the result replaces both: for 10 - 4
            // the stack goes from 10, 4 to 6.
            m_values[top - 2] = ApplyOp(step.Op, m_values[top - 2], m_values[top - 1]);
            --top;
            break;
        case TScriptProgram::If: {
            const bool cond = InpVarCastToInt(m_values[--top], DeveloperMode) != 0;
            ++Depth;
            ++IfDepth;
            // Remembers whether the surrounding code runs and whether a branch was taken, the part
            // that `exec` and `taken` play in RunIf. The matching EndIf brings the outer state
            // back.
            m_ifs.push_back({exec, exec && cond});
            exec = m_ifs.back().Taken;
            break;
        }
        case TScriptProgram::Elseif: {
            const bool cond = InpVarCastToInt(m_values[--top], DeveloperMode) != 0;
            TOpenIf& open = m_ifs.back();
            // The condition was already popped above, whether or not it matters, so the stack
            // stays balanced. The branch runs only if the surrounding code runs and no earlier
            // branch did.
            exec = open.Outer && !open.Taken && cond;
            open.Taken = open.Taken || exec;
            break;
        }
        case TScriptProgram::Else: {
            TOpenIf& open = m_ifs.back();
            exec = open.Outer && !open.Taken;
            open.Taken = open.Taken || exec;
            break;
        }
        case TScriptProgram::EndIf:
            exec = m_ifs.back().Outer;
            m_ifs.pop_back();
            --IfDepth;
            --Depth;
            break;
        case TScriptProgram::Assign: {
            Pos = step.After;
            TokenStart = step.Start;
            TInvParam* p = m_refs[size_t(step.Ref)];
            // The popped slot keeps its content until the next push, so a reference is enough. The
            // value is popped even if nothing is assigned.
            const RInpVar& v = m_values[--top];
            if (exec && !AssignmentsSuppressed() && !AssignScriptField(*this, p, step.Field, v)) {
                // Pos and TokenStart were set from the step, so the message and the position given
                // by Execute point at this assignment.
                ok = Fail(p->Desc().Ident + QLatin1Char('.') + ScriptFieldName(step.Field));
                return true;
            }
            break;
        }
        }
    }
    // Leaves the position at the end of the text, as reading all the tokens would have done.
    Pos = Limit;
    TokenStart = Limit;
    ok = true;
    return true;
}

int TInterpreter::Execute(TExecFlow* flow, const QString& text, TInvParam* param, int event) {
    // All state is reset here because the object is used for many runs, and a failed one may leave
    // counters and positions anywhere. A script started while this one runs needs another
    // interpreter.
    Flow = flow;
    Event = event;
    Param = param;
    ErrorFlag = false;
    IfDepth = 0;
    Depth = 0;
    ProcDepth = 0;
    // Most runs are the same few scripts again: keep the string (no
    // reference-count traffic on a text that is already held).
    if (!Text.isSharedWith(text) || Text.constData() != text.constData() ||
        Text.size() != text.size())
        Text = text;
    Compiled = CompiledFor(text);
    // The remembered token points into a compiled script of an earlier run and must not be taken
    // for one of this run.
    m_peeked = {};
    Pos = 0;
    TokenHint = 0;
    Limit = int(text.size());
    TokenStart = 0;
    FirstToken = true;
    NearText.clear();
    ChangeUSReads.clear();
    LastReadParam = nullptr;
    ArgFlag = false;
    const TScriptRunMode mode = Inverter ? Inverter->ScriptRunMode : TScriptRunMode();
    AnalysisTarget = mode.AnalysisTarget;
    CriticalCheck = mode.CriticalCheck;
    if (Inverter)
        DeveloperMode = Inverter->DeveloperMode();
    if (Inverter)
        if (TParamCollection* params = Inverter->ScriptParams()) {
            // Drops the float part of the defaults noted in FloatDefaults, so that the script
            // starts without them; the list is then emptied for new entries.
            for (TInvParam* p : std::as_const(params->FloatDefaults))
                p->DefaultValue.SetHasFloat(false);
            params->FloatDefaults.clear();
        }
    TScriptMonitor* s = Monitor();
    // Read once per run. It also decides whether RunProgram may be used, as the compiled steps
    // write no trace.
    Trace = s && s->Shown();
    const bool traceRun = Tracing() && param;
    if (traceRun) {
        if (s) {
            // Drive passwords never reach the trace in the clear.
            auto cellText = [secret = param->IsSecret()](const RInverterValue& v) {
                if (!v.Valid)
                    return QStringLiteral(" ");
                return secret ? QStringLiteral("***") : QString::number(v.Value);
            };
            s->AddLine(QString());
            s->AddLine(
                QStringLiteral("BEGIN ") + (Inverter ? Inverter->KeyName() : QString()) +
                QLatin1Char('.') + param->Desc().Ident + QLatin1Char('.') + ScriptEventName(event) +
                QStringLiteral("...(US: ") + cellText(param->UserSetting) +
                QStringLiteral(",oldUS: ") + cellText(param->OldUserSetting) +
                QStringLiteral(",AS: ") + cellText(param->ActualSetting[param->ActiveSlot % 3]) +
                QStringLiteral(",EELastRead: ") + cellText(param->EELastRead) +
                QStringLiteral(",EEForWrite: ") + cellText(param->EEForWrite) + QLatin1Char(')'));
            s->Indent(false);
        }
    }
    bool ok = false;
    // Turns the exceptions that developer mode throws into an ordinary failed run with a message.
    // Only EQvError is caught; any other exception reaches the caller.
    try {
        if (!RunProgram(ok)) {
            Ended ended = Ended::End;
            ok = RunSequence(true, false, false, ended);
        }
    } catch (const EQvError& e) {
        ok = Fail(e.message());
    }
    // Adds a line that names the parameter and the event, which the messages from inside the
    // parser do not know. The position is counted from 1.
    if (!ok && event != eseNone && param)
        ErrorLine(param->Desc().Ident + QLatin1Char('.') + ScriptEventName(event) +
                  QStringLiteral(" near position ") + QString::number(Pos + 1));
    // `traceRun` was decided before the run, so an END line is written exactly when a BEGIN line
    // was, even if tracing was switched meanwhile.
    if (traceRun && s) {
        s->Indent(true);
        s->AddLine(QStringLiteral("END ") + param->Desc().Ident + QLatin1Char('.') +
                   ScriptEventName(event));
    }
    if (!ok) {
        // ErrorFlag and the return value tell the same: 1 with the flag set after a fault, 0 with
        // it clear after a full run. Assignments made before the fault are not taken back.
        ErrorFlag = true;
        return 1;
    }
    return 0;
}
