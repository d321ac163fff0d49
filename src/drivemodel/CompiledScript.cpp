#include "drivemodel/CompiledScript.h"

#include "common/Common.h"
#include "drivemodel/ScriptFields.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

std::atomic<int> g_compilations{0};

struct RKeyword {
    const char* Name;
    TScriptToken::EKeyword Word;
};

constexpr std::array<RKeyword, 15> Keywords{{
    {"if", TScriptToken::If},       {"elseif", TScriptToken::Elseif}, {"else", TScriptToken::Else},
    {"then", TScriptToken::Then},   {"end_if", TScriptToken::EndIf},  {"for", TScriptToken::For},
    {"while", TScriptToken::While}, {"and", TScriptToken::And},       {"or", TScriptToken::Or},
    {"xor", TScriptToken::Xor},     {"mod", TScriptToken::Mod},       {"shl", TScriptToken::Shl},
    {"shr", TScriptToken::Shr},     {"true", TScriptToken::True},     {"false", TScriptToken::False},
}};

bool IsWordChar(QChar c, bool extended) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == QLatin1Char('_') ||
           c == QLatin1Char('.') || (extended && c == QLatin1Char('-'));
}

} // namespace

TScriptToken::EKeyword ScriptKeywordOf(const QString& word) {
    for (const RKeyword& k : Keywords)
        if (word == QLatin1String(k.Name))
            return k.Word;
    return TScriptToken::Unknown;
}

TScriptToken ReadScriptToken(const QString& text, int& pos, int limit, bool extended) {
    TScriptToken t;
    while (pos < limit) {
        const QChar c = text[pos];
        t.Start = pos;
        if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == QLatin1Char('$') ||
            (extended && c == QLatin1Char('-') && pos + 1 < limit && IsAsciiDigit(text[pos + 1]))) {
            t.K = IsAsciiLetter(c) ? TScriptToken::Word : TScriptToken::Number;
            ++pos;
            while (pos < limit && IsWordChar(text[pos], extended))
                ++pos;
            t.S = text.mid(t.Start, pos - t.Start).toLower();
            t.After = pos;
            return t;
        }
        ++pos;
        t.After = pos;
        switch (c.unicode()) {
        case '\'': {
            const int close = int(text.indexOf(QLatin1Char('\''), pos));
            if (close < 0 || close >= limit) {
                pos = limit;
                t.K = TScriptToken::BadText;
                t.After = pos;
                return t;
            }
            t.K = TScriptToken::Text;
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
        if (s.isEmpty() || s.size() > 8)
            return TScriptToken::NotANumber;
        bool ok = false;
        value = qint64(s.toUInt(&ok, 16));
        if (!ok)
            return TScriptToken::NotANumber;
        value = qint32(quint32(value));
    } else {
        if (s.isEmpty())
            return TScriptToken::NotANumber;
        for (QChar c : s)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return TScriptToken::NotANumber;
        if (s.size() > 10)
            return TScriptToken::NotANumber;
        bool ok = false;
        value = s.toLongLong(&ok, 10);
        if (!ok)
            return TScriptToken::NotANumber;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return TScriptToken::NotANumber;
    intValue = qint32(value);
    return TScriptToken::IntNumber;
}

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
}

const TScriptToken* TCompiledScript::TokenFrom(int pos, int limit, bool& atLimit) const {
    int hint = -1;
    return TokenFrom(pos, limit, atLimit, hint);
}

const TScriptToken* TCompiledScript::TokenFrom(int pos, int limit, bool& atLimit, int& hint) const {
    atLimit = false;
    // The first token that starts at or after pos; reading from anywhere
    // between the end of the token before it and its start passes over the
    // same blanks to it.
    const auto size = std::ptrdiff_t(m_tokens.size());
    auto it = m_tokens.end();
    if (hint >= 0 && hint < size && m_tokens[size_t(hint)].Start >= pos
        && (hint == 0 || m_tokens[size_t(hint) - 1].Start < pos))
        it = m_tokens.begin() + hint;
    else
        it = std::lower_bound(m_tokens.begin(), m_tokens.end(), pos,
                              [](const TScriptToken& t, int p) { return t.Start < p; });
    hint = int(it - m_tokens.begin()) + 1;
    if (it == m_tokens.end())
        return nullptr;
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

void TModelScripts::Add(const QString& text) {
    if (text.isEmpty() || m_scripts.contains(text))
        return;
    auto compiled = std::make_shared<const TCompiledScript>(text, m_extended);
    m_byChars.insert(compiled->Text().constData(), compiled.get());
    m_scripts.insert(text, std::move(compiled));
}

const TCompiledScript* TModelScripts::Find(const QString& text) const {
    if (const TCompiledScript* same = m_byChars.value(text.constData()))
        if (same->Text().size() == text.size())
            return same;
    const auto it = m_scripts.constFind(text);
    return it == m_scripts.constEnd() ? nullptr : it->get();
}
