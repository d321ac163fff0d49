/*
 * Turns script text into tokens and, where the text allows it, into a program of postfix steps.
 * TCompiledScript cuts the whole text once with ReadScriptToken, classes each word and number, and
 * hands the finished list to TProgramBuilder, a recursive descent reader that returns no program
 * as soon as a shape does not fit. The tokens stay available in either case: TokenFrom answers a
 * read at a text position from the list, or returns null. TModelScripts keeps one compiled script
 * per distinct text and finds it by the address of its characters or by its content.
 */
#include "drivemodel/CompiledScript.h"

#include "common/Common.h"
#include "drivemodel/ScriptFields.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

// Atomic, so that scripts constructed on several threads at once are all counted. A script counts
// even when no program could be built for it.
std::atomic<int> g_compilations{0};

struct RKeyword {
    const char* Name;
    TScriptToken::EKeyword Word;
};

// The names must be lower case: ReadScriptToken lowers each word and ScriptKeywordOf compares
// exactly.
constexpr std::array<RKeyword, 15> Keywords{{
    {"if", TScriptToken::If},       {"elseif", TScriptToken::Elseif}, {"else", TScriptToken::Else},
    {"then", TScriptToken::Then},   {"end_if", TScriptToken::EndIf},  {"for", TScriptToken::For},
    {"while", TScriptToken::While}, {"and", TScriptToken::And},       {"or", TScriptToken::Or},
    {"xor", TScriptToken::Xor},     {"mod", TScriptToken::Mod},       {"shl", TScriptToken::Shl},
    {"shr", TScriptToken::Shr},     {"true", TScriptToken::True},     {"false", TScriptToken::False},
}};

// The dot belongs to a word, so "ident.field" and "1.5" each come out as one token. With extended
// set, "a-b" is a single word too; without it, it is three tokens.
bool IsWordChar(QChar c, bool extended) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == QLatin1Char('_') ||
           c == QLatin1Char('.') || (extended && c == QLatin1Char('-'));
}

// Reads a token list into a program with the grammar of the interpreter,
// restricted to the shape a program has. Every way out that reading the text
// would take with an error, and every shape a program does not hold, gives
// no program.
class TProgramBuilder {
public:
    // Keeps only a reference, so the token list must outlive the builder and must end with an End
    // token.
    explicit TProgramBuilder(const std::vector<TScriptToken>& tokens) : m_tokens(tokens) {}

    // Each complete statement takes back the values it pushed, so the count must be zero at the
    // end. One builder serves one Build, since the counters are not reset.
    std::unique_ptr<const TScriptProgram> Build() {
        auto program = std::make_unique<TScriptProgram>();
        m_program = program.get();
        Ended ended = Ended::End;
        if (!Sequence(Context::Top, ended) || m_values != 0)
            return nullptr;
        return program;
    }

private:
    // Ifs and brackets nested deeper than this are left to the interpreter,
    // which has its own, higher limit.
    static constexpr int MaxDepth = 64;
    // Where a sequence stands decides which words may close it: the end of the text only at Top,
    // "elseif" and "else" only in Then, "end_if" in Then and Else.
    enum class Context { Top, Then, Else };
    // Tells the caller which word closed the sequence. That word is already consumed by then, so
    // IfStatement goes straight on to what follows it.
    enum class Ended { End, Elseif, Else, EndIf };
    using TStep = TScriptProgram::TStep;

    const std::vector<TScriptToken>& m_tokens;
    size_t m_next = 0;
    TScriptProgram* m_program = nullptr;
    // Open ifs and brackets together. It is not lowered on failure, which does no harm because any
    // failure discards the whole program.
    int m_depth = 0;
    // The values on the stack after the steps emitted so far, as a run would have them.
    int m_values = 0;

    // The list ends with the end token, which reading never passes.
    const TScriptToken& Peek() const { return m_tokens[m_next]; }
    // Returns the End token again and again without moving, so a reader that asks too often cannot
    // run off the list.
    const TScriptToken& Next() {
        const TScriptToken& t = m_tokens[m_next];
        if (t.K != TScriptToken::End)
            ++m_next;
        return t;
    }

    // The second argument is the net change of the stack: 1 for a push, -1 for a binary step, an
    // assignment or a condition. For 2 + 3 * 4 the count goes 1, 2, 3, then 2 after the product
    // and 1 after the sum, so StackSize becomes 3.
    void Emit(TStep step, int values) {
        m_values += values;
        m_program->StackSize = std::max(m_program->StackSize, m_values);
        m_program->Steps.push_back(step);
    }
    static TStep Step(TScriptProgram::Code code) {
        TStep step;
        step.C = code;
        return step;
    }
    // A step on a field word: its reference (one per word) and its field.
    TStep FieldStep(TScriptProgram::Code code, const TScriptToken& word) {
        auto& refs = m_program->Refs;
        // Words are lower case by now, so spellings that differ only in case share one reference.
        auto it = std::find_if(refs.begin(), refs.end(),
                               [&](const TScriptProgram::TRef& r) { return r.Word == word.S; });
        if (it == refs.end()) {
            refs.push_back({word.S, word.Ident, word.ThisParam});
            it = refs.end() - 1;
        }
        // One bit per field used: field number 3 sets the value 8. The mask has 16 bits, so a
        // field number must stay below 16 to be recorded.
        m_program->Fields |= quint16(1u << word.Field);
        TStep step = Step(code);
        step.Ref = int(it - refs.begin());
        step.Field = word.Field;
        return step;
    }
    // A keyword is never a field word, and neither is a word whose part after the dot is unknown.
    static bool IsFieldWord(const TScriptToken& t) {
        return t.K == TScriptToken::Word && t.Keyword == TScriptToken::Unknown &&
               t.Field != esfNone;
    }
    static bool IsWord(const TScriptToken& t, TScriptToken::EKeyword keyword) {
        return t.K == TScriptToken::Word && t.Keyword == keyword;
    }

    // Reads statements until a closing word or the end of the text. The result says whether that
    // ending is allowed in this context. Statements other than assignments and ifs, such as "for"
    // and "while", end the build.
    bool Sequence(Context context, Ended& ended) {
        for (;;) {
            const TScriptToken& t = Next();
            if (t.K == TScriptToken::End) {
                // An if left open at the end is left to the interpreter.
                ended = Ended::End;
                return context == Context::Top;
            }
            if (t.K == TScriptToken::Semicolon)
                continue;
            if (IsFieldWord(t)) {
                if (!Assignment(t))
                    return false;
                continue;
            }
            if (t.K != TScriptToken::Word)
                return false;
            switch (t.Keyword) {
            case TScriptToken::If:
                if (!IfStatement())
                    return false;
                continue;
            case TScriptToken::Elseif:
            case TScriptToken::Else:
                ended = t.Keyword == TScriptToken::Elseif ? Ended::Elseif : Ended::Else;
                return context == Context::Then;
            case TScriptToken::EndIf:
                ended = Ended::EndIf;
                return context != Context::Top;
            default:
                return false;
            }
        }
    }

    // Called with "if" already consumed. The steps of a condition come before the If or Elseif
    // step that takes its value, so those of an "elseif" stand between the previous branch and the
    // Elseif step.
    bool IfStatement() {
        if (++m_depth > MaxDepth)
            return false;
        if (!Condition())
            return false;
        Emit(Step(TScriptProgram::If), -1);
        Ended ended = Ended::End;
        if (!Sequence(Context::Then, ended))
            return false;
        // Each round overwrites ended, so any number of "elseif" branches can follow. An Else
        // sequence refuses a further "elseif" or "else", which makes "else" the last branch.
        while (ended == Ended::Elseif) {
            if (!Condition())
                return false;
            Emit(Step(TScriptProgram::Elseif), -1);
            if (!Sequence(Context::Then, ended))
                return false;
        }
        if (ended == Ended::Else) {
            Emit(Step(TScriptProgram::Else), 0);
            if (!Sequence(Context::Else, ended))
                return false;
        }
        if (ended != Ended::EndIf)
            return false;
        Emit(Step(TScriptProgram::EndIf), 0);
        // Gives the level back, so ifs that follow one another do not add up to the limit; only
        // nested ones do.
        --m_depth;
        return true;
    }

    bool Condition() { return Comparison() && IsWord(Next(), TScriptToken::Then); }

    // The target's reference is registered before the right side is read, but its step is emitted
    // last, when the value is on the stack. The semicolon is required, also after the last
    // assignment of a text.
    bool Assignment(const TScriptToken& target) {
        const TStep assign = FieldStep(TScriptProgram::Assign, target);
        if (Next().K != TScriptToken::Assign || !Comparison())
            return false;
        const TScriptToken& end = Next();
        if (end.K != TScriptToken::Semicolon)
            return false;
        TStep step = assign;
        // The positions are those of the closing semicolon, not of the target word; Read steps
        // carry the positions of their own word.
        step.Start = end.Start;
        step.After = end.After;
        Emit(step, -1);
        return true;
    }

    // The levels of an expression, each as the interpreter reads it: the
    // first operand of a level that stands as a right operand is restricted.
    bool Comparison() {
        if (!Additive(false))
            return false;
        // Comparisons bind weakest and chain from left to right: 1 < 2 = 1 is read as (1 < 2) = 1.
        while (Peek().IsComparison()) {
            static constexpr EScriptOp ops[] = {EScriptOp::Eq, EScriptOp::Ne, EScriptOp::Lt,
                                                EScriptOp::Le, EScriptOp::Gt, EScriptOp::Ge};
            // The token kinds from Eq to Ge must follow each other in the order of this table,
            // because their distance from Eq is the index.
            const EScriptOp op = ops[Next().K - TScriptToken::Eq];
            if (!Additive(true))
                return false;
            EmitBinary(op);
        }
        return true;
    }

    // Only the very first operand of the level can inherit the freedom to start with a minus;
    // operands after "+" or "-" are always right operands.
    bool Additive(bool rightOperand) {
        if (!Term(rightOperand))
            return false;
        while (Peek().K == TScriptToken::Plus || Peek().K == TScriptToken::Minus) {
            const EScriptOp op = Next().K == TScriptToken::Plus ? EScriptOp::Add : EScriptOp::Sub;
            if (!Term(true))
                return false;
            EmitBinary(op);
        }
        return true;
    }

    // Sets op only when it returns true. The word operators share the level of "*" and "/", so 1
    // or 2 * 3 is read as (1 or 2) * 3, and a = 1 and b = 2 as (a = (1 and b)) = 2.
    static bool TermOperator(const TScriptToken& t, EScriptOp& op) {
        if (t.K == TScriptToken::Mul)
            op = EScriptOp::Mul;
        else if (t.K == TScriptToken::Div)
            op = EScriptOp::Div;
        else if (t.K != TScriptToken::Word)
            return false;
        else if (t.Keyword == TScriptToken::Mod)
            op = EScriptOp::Mod;
        else if (t.Keyword == TScriptToken::And)
            op = EScriptOp::And;
        else if (t.Keyword == TScriptToken::Or)
            op = EScriptOp::Or;
        else if (t.Keyword == TScriptToken::Xor)
            op = EScriptOp::Xor;
        else if (t.Keyword == TScriptToken::Shl)
            op = EScriptOp::Shl;
        else if (t.Keyword == TScriptToken::Shr)
            op = EScriptOp::Shr;
        else
            return false;
        return true;
    }

    bool Term(bool rightOperand) {
        if (!Primary(rightOperand))
            return false;
        EScriptOp op = EScriptOp::Mul;
        while (TermOperator(Peek(), op)) {
            Next();
            if (!Primary(true))
                return false;
            EmitBinary(op);
        }
        return true;
    }

    // Both operands have been emitted already, left before right, and one result replaces the two.
    void EmitBinary(EScriptOp op) {
        TStep step = Step(TScriptProgram::Binary);
        step.Op = op;
        Emit(step, -1);
    }

    // Reads one operand and leaves exactly one value on the stack. With rightOperand set, a minus
    // token is refused: 2 * -a gives no program, while 2 * (-a) does, since a bracket starts a
    // fresh expression.
    bool Primary(bool rightOperand) {
        const TScriptToken& t = Next();
        switch (t.K) {
        case TScriptToken::Number: {
            TStep step = Step(TScriptProgram::PushInt);
            if (t.Num == TScriptToken::IntNumber) {
                step.Int = t.IntValue;
            } else if (t.Num == TScriptToken::FloatNumber) {
                step.C = TScriptProgram::PushFloat;
                step.Float = t.FloatValue;
            } else {
                return false;
            }
            Emit(step, 1);
            return true;
        }
        case TScriptToken::LParen: {
            // Brackets draw on the same depth count as ifs: a bracket inside three open ifs is
            // level four.
            if (++m_depth > MaxDepth || !Comparison() || Next().K != TScriptToken::RParen)
                return false;
            --m_depth;
            return true;
        }
        case TScriptToken::Minus:
            // A leading "-" negates the operand that follows it.
            if (rightOperand || !Primary(true))
                return false;
            Emit(Step(TScriptProgram::Negate), 0);
            return true;
        case TScriptToken::Word:
            if (t.Keyword == TScriptToken::True || t.Keyword == TScriptToken::False) {
                TStep step = Step(TScriptProgram::PushInt);
                // The truth words become the integers 1 and 0; no separate step exists for them.
                step.Int = t.Keyword == TScriptToken::True ? 1 : 0;
                Emit(step, 1);
                return true;
            }
            if (!IsFieldWord(t))
                return false;
            {
                TStep step = FieldStep(TScriptProgram::Read, t);
                step.Start = t.Start;
                step.After = t.After;
                Emit(step, 1);
            }
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// Expects a word already in lower case; any other spelling yields Unknown.
TScriptToken::EKeyword ScriptKeywordOf(const QString& word) {
    for (const RKeyword& k : Keywords)
        if (word == QLatin1String(k.Name))
            return k.Word;
    return TScriptToken::Unknown;
}

// Reads the next token at or after pos and moves pos behind it, never looking at characters from
// limit on. Start and After enclose the token in the text, quotes included. When only skipped
// characters remain, the result is an End token at the place where reading stopped.
TScriptToken ReadScriptToken(const QString& text, int& pos, int limit, bool extended) {
    TScriptToken t;
    while (pos < limit) {
        const QChar c = text[pos];
        t.Start = pos;
        // In extended mode a minus directly before a digit starts a number. So "a -5" is a word
        // followed by the number -5, with no operator between them, while "a - 5" is a
        // subtraction.
        if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == QLatin1Char('$') ||
            (extended && c == QLatin1Char('-') && pos + 1 < limit && IsAsciiDigit(text[pos + 1]))) {
            t.K = IsAsciiLetter(c) ? TScriptToken::Word : TScriptToken::Number;
            ++pos;
            // Letters are taken into numbers as well, so that $1F stays whole. Something like 12ab
            // is also one Number token, and ReadScriptNumber rejects it later.
            while (pos < limit && IsWordChar(text[pos], extended))
                ++pos;
            t.S = text.mid(t.Start, pos - t.Start).toLower();
            t.After = pos;
            return t;
        }
        // From here pos is behind the first character, so the cases that need one character return
        // at once and the longer ones must set After again.
        ++pos;
        t.After = pos;
        switch (c.unicode()) {
        case '\'': {
            const int close = int(text.indexOf(QLatin1Char('\''), pos));
            // A closing quote beyond the limit counts as missing. The rest up to the limit is then
            // swallowed, so no tokens are made from the inside of a text.
            if (close < 0 || close >= limit) {
                pos = limit;
                t.K = TScriptToken::BadText;
                t.After = pos;
                return t;
            }
            t.K = TScriptToken::Text;
            // The content is kept without its quotes and, unlike a word, in its original case.
            t.S = text.mid(pos, close - pos);
            pos = close + 1;
            t.After = pos;
            return t;
        }
        case ':':
            if (pos < limit && text[pos] == QLatin1Char('=')) {
                ++pos;
                t.K = TScriptToken::Assign;
            } else {
                t.K = TScriptToken::BadColon;
            }
            t.After = pos;
            return t;
        case '=': t.K = TScriptToken::Eq; return t;
        case '<':
            if (pos < limit && text[pos] == QLatin1Char('>')) {
                ++pos;
                t.K = TScriptToken::Ne;
            } else if (pos < limit && text[pos] == QLatin1Char('=')) {
                ++pos;
                t.K = TScriptToken::Le;
            } else {
                t.K = TScriptToken::Lt;
            }
            t.After = pos;
            return t;
        case '>':
            if (pos < limit && text[pos] == QLatin1Char('=')) {
                ++pos;
                t.K = TScriptToken::Ge;
            } else {
                t.K = TScriptToken::Gt;
            }
            t.After = pos;
            return t;
        case '+': t.K = TScriptToken::Plus; return t;
        case '-': t.K = TScriptToken::Minus; return t;
        case '*': t.K = TScriptToken::Mul; return t;
        case '/': t.K = TScriptToken::Div; return t;
        case '(': t.K = TScriptToken::LParen; return t;
        case ')': t.K = TScriptToken::RParen; return t;
        case ';': t.K = TScriptToken::Semicolon; return t;
        default: break; // blanks, line breaks, commas, braces and the like
        }
    }
    t.K = TScriptToken::End;
    t.Start = pos;
    t.After = pos;
    return t;
}

// The output for the recognised kind is written only on success; NotANumber leaves both untouched.
// A dot or comma selects the float reading, so 1.5e3 is 1500, but 1e5 has neither and is refused.
TScriptToken::ENumber ReadScriptNumber(const QString& token, qint32& intValue, double& floatValue) {
    if (token.contains(QLatin1Char('.')) || token.contains(QLatin1Char(','))) {
        QString t = token;
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return TScriptToken::NotANumber;
        floatValue = d;
        return TScriptToken::FloatNumber;
    }
    QStringView s(token);
    bool negative = false;
    if (!s.isEmpty() && (s[0] == QLatin1Char('-') || s[0] == QLatin1Char('+'))) {
        negative = s[0] == QLatin1Char('-');
        s = s.mid(1);
    }
    qint64 value = 0;
    if (!s.isEmpty() && s[0] == QLatin1Char('$')) {
        s = s.mid(1);
        // Eight hex digits are the 32 bits an integer can hold.
        if (s.isEmpty() || s.size() > 8)
            return TScriptToken::NotANumber;
        bool ok = false;
        value = qint64(s.toUInt(&ok, 16));
        if (!ok)
            return TScriptToken::NotANumber;
        // The digits are taken as a 32-bit pattern: $FFFFFFFF becomes -1 and $7FFFFFFF stays
        // 2147483647.
        value = qint32(quint32(value));
    } else {
        if (s.isEmpty())
            return TScriptToken::NotANumber;
        for (QChar c : s)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return TScriptToken::NotANumber;
        // Ten digits are enough for every 32-bit value and cannot overflow the 64-bit one. Leading
        // zeros count towards the ten.
        if (s.size() > 10)
            return TScriptToken::NotANumber;
        bool ok = false;
        value = s.toLongLong(&ok, 10);
        if (!ok)
            return TScriptToken::NotANumber;
    }
    if (negative)
        value = -value;
    // Checked after the sign is applied, so -2147483648 passes and 2147483648 does not. -$80000000
    // is refused as well: the pattern is already the smallest integer, and negating it leaves the
    // range.
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return TScriptToken::NotANumber;
    intValue = qint32(value);
    return TScriptToken::IntNumber;
}

// The End token is stored too, since both TProgramBuilder and the loop here rely on it. The
// builder runs last because it needs the finished list with keywords, fields and number values
// filled in.
TCompiledScript::TCompiledScript(const QString& text, bool extended)
    : m_text(text), m_extended(extended) {
    ++g_compilations;
    const int size = int(text.size());
    int pos = 0;
    for (;;) {
        TScriptToken t = ReadScriptToken(text, pos, size, extended);
        t.Compiled = true;
        if (t.K == TScriptToken::Word) {
            t.Keyword = ScriptKeywordOf(t.S);
            // "ident.field" with one dot and a known field.
            const int dot = int(t.S.indexOf(QLatin1Char('.')));
            // A second dot, as in a.b.c, leaves the word without a field, and so does an unknown
            // field name.
            if (dot >= 0 && t.S.indexOf(QLatin1Char('.'), dot + 1) < 0) {
                const Enum_ScriptField field = ScriptFieldFromName(t.S.mid(dot + 1));
                if (field != esfNone) {
                    t.Field = field;
                    t.Ident = t.S.left(dot);
                    t.ThisParam = t.Ident == QLatin1String("thisparam");
                }
            }
        }
        if (t.K == TScriptToken::Number)
            t.Num = ReadScriptNumber(t.S, t.IntValue, t.FloatValue);
        const bool end = t.K == TScriptToken::End;
        m_tokens.push_back(std::move(t));
        if (end)
            break;
    }
    m_program = TProgramBuilder(m_tokens).Build();
}

// For callers that keep no position in the list; it searches from scratch.
const TScriptToken* TCompiledScript::TokenFrom(int pos, int limit, bool& atLimit) const {
    int hint = -1;
    return TokenFrom(pos, limit, atLimit, hint);
}

// Gives the token that ReadScriptToken would read from pos up to limit, or null. With null,
// atLimit tells the cases apart: true means that only skipped characters lie before the limit,
// false that the caller has to read the text itself.
const TScriptToken* TCompiledScript::TokenFrom(int pos, int limit, bool& atLimit, int& hint) const {
    atLimit = false;
    // The first token that starts at or after pos; reading from anywhere
    // between the end of the token before it and its start passes over the
    // same blanks to it.
    const auto size = std::ptrdiff_t(m_tokens.size());
    auto it = m_tokens.end();
    // The hint is used only if it is exactly what the search would find: its token starts at or
    // after pos and the one before starts earlier. With starts 0, 2 and 5, hint 1 serves pos 1 and
    // 2 only. A stale or foreign hint therefore costs a search but cannot give a wrong token.
    if (hint >= 0 && hint < size && m_tokens[size_t(hint)].Start >= pos
        && (hint == 0 || m_tokens[size_t(hint) - 1].Start < pos))
        it = m_tokens.begin() + hint;
    else
        it = std::lower_bound(m_tokens.begin(), m_tokens.end(), pos,
                              [](const TScriptToken& t, int p) { return t.Start < p; });
    // Points at the following token, so that reading a script in order needs no search.
    hint = int(it - m_tokens.begin()) + 1;
    if (it == m_tokens.end())
        return nullptr;
    // Reading from the middle of a token gives something else than the token: from its second
    // character, "abc" reads as "bc".
    if (it != m_tokens.begin() && std::prev(it)->After > pos)
        return nullptr; // pos is inside a token
    if (it->Start >= limit) {
        atLimit = true;
        return nullptr;
    }
    if (it->After > limit || it->K == TScriptToken::End)
        return nullptr; // cut by the limit: read from the text
    return &*it;
}

int TCompiledScript::Compilations() { return g_compilations.load(); }

// A text already present keeps its first compiled script, so pointers handed out by Find are not
// invalidated by adding it again.
void TModelScripts::Add(const QString& text) {
    if (text.isEmpty() || m_scripts.contains(text))
        return;
    auto compiled = std::make_shared<const TCompiledScript>(text, m_extended);
    // The plain pointer is taken before the shared one is moved into m_scripts, which keeps the
    // object alive for both tables.
    m_byChars.insert(compiled->Text().constData(), compiled.get());
    m_scripts.insert(text, std::move(compiled));
}

const TCompiledScript* TModelScripts::Find(const QString& text) const {
    // A string sharing its characters with the stored text is found by address alone. The size is
    // compared because an equal start address does not prove an equal length; all other strings
    // are looked up by content.
    if (const TCompiledScript* same = m_byChars.value(text.constData()))
        if (same->Text().size() == text.size())
            return same;
    const auto it = m_scripts.constFind(text);
    return it == m_scripts.constEnd() ? nullptr : it->get();
}
