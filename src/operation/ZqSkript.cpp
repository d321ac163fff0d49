/*
 * Turns script text into a list of statements and hands them out one at a time; nothing is
 * executed here. TLexer first cuts all lines into tokens closed by an End token, then Parse walks
 * them by index and reads each statement as a command call or an assignment, ended by a semicolon.
 * The first error stops the work, keeps its place for ErrorText and leaves no statements. After a
 * successful Parse, Next yields the statements in order and from then on the closing scr_done.
 */
#include "operation/ZqSkript.h"

#include <limits>

namespace {

// A number token fills both Int and Float, so Parse can copy the two without caring how the number
// was written.
struct TToken {
    enum Kind { Ident, String, IntNumber, FloatNumber, Punctuation, Assign, End };
    Kind Type = End;
    QString Text; // as written (strings: between the quotes)
    qint32 Int = 0;
    float Float = 0;
    QChar Punct;
    int Line = 0;
    int Column = 0;
};

// ASCII only, unlike QChar::isLetter: an umlaut outside strings and comments ends in the
// "unexpected character" error.
bool IsLetter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

class TLexer {
public:
    QString Error;
    int ErrorLine = 0;
    int ErrorColumn = 0;

    // Only the block comment state survives a line end, so names, numbers and strings cannot
    // continue on the next line. On failure, out holds the tokens found so far.
    bool Run(const QStringList& lines, QList<TToken>& out) {
        bool inBlock = false;
        int blockLine = 0;
        int blockColumn = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            const int n = int(line.size());
            int j = 0;
            // Gives a null character past the line end, so the lookaheads below need no bounds
            // check of their own and simply fail to match.
            auto at = [&](int k) { return k < n ? line[k] : QChar(); };
            while (j < n) {
                const QChar c = line[j];
                if (inBlock) {
                    // Comments do not nest: the first closing mark ends the block, however many
                    // were opened inside it.
                    if (c == QLatin1Char('*') && at(j + 1) == QLatin1Char('/')) {
                        inBlock = false;
                        j += 2;
                    } else {
                        ++j;
                    }
                    continue;
                }
                // Strings are consumed whole further down, so comment marks between quotes never
                // get here.
                if (c == QLatin1Char('/') && at(j + 1) == QLatin1Char('/'))
                    break;
                if (c == QLatin1Char('/') && at(j + 1) == QLatin1Char('*')) {
                    inBlock = true;
                    blockLine = i + 1;
                    blockColumn = j + 1;
                    j += 2;
                    continue;
                }
                if (c.isSpace()) {
                    ++j;
                    continue;
                }
                TToken t;
                t.Line = i + 1;
                t.Column = j + 1;
                if (IsLetter(c)) {
                    int k = j + 1;
                    while (k < n && (IsLetter(line[k]) || IsDigit(line[k]) || line[k] == QLatin1Char('_')))
                        ++k;
                    t.Type = TToken::Ident;
                    t.Text = line.mid(j, k - j);
                    j = k;
                } else if (IsDigit(c)) {
                    int k = j;
                    while (k < n && IsDigit(line[k]))
                        ++k;
                    bool isFloat = false;
                    if (at(k) == QLatin1Char('.')) {
                        // A dot needs digits on both sides: "1.5" passes, "1." fails here, and
                        // ".5" fails as an unexpected character.
                        if (!IsDigit(at(k + 1)))
                            return Fail(QStringLiteral("malformed number"), t);
                        isFloat = true;
                        ++k;
                        while (k < n && IsDigit(line[k]))
                            ++k;
                    }
                    const QChar after = at(k);
                    // Without this test "12ab" would split into the number 12 and the name ab.
                    if (after == QLatin1Char('.') || IsLetter(after) || after == QLatin1Char('_'))
                        return Fail(QStringLiteral("malformed number"), t);
                    t.Text = line.mid(j, k - j);
                    if (isFloat) {
                        bool ok = false;
                        const double value = t.Text.toDouble(&ok);
                        // The range is tested before narrowing, because converting a double beyond
                        // the float range is undefined.
                        if (!ok || value > double(std::numeric_limits<float>::max()))
                            return Fail(QStringLiteral("number out of range"), t);
                        t.Type = TToken::FloatNumber;
                        t.Float = float(value);
                        // Cuts off the fraction, so 2.9 gives 2. From 2147483647 upwards Int is 0
                        // and only Float carries the value.
                        t.Int = value < 2147483647.0 ? qint32(value) : 0;
                    } else {
                        qint64 value = 0;
                        for (QChar d : t.Text) {
                            value = value * 10 + (d.unicode() - '0');
                            // Testing after every digit keeps value small enough that qint64
                            // cannot overflow, however long the number is. 2147483647 passes,
                            // 2147483648 fails.
                            if (value > std::numeric_limits<qint32>::max())
                                return Fail(QStringLiteral("number out of range"), t);
                        }
                        t.Type = TToken::IntNumber;
                        t.Int = qint32(value);
                        t.Float = float(value);
                    }
                    j = k;
                } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                    // The string ends at the next quote of the kind that opened it, so the other
                    // kind may stand inside. There is no escape character.
                    const int close = int(line.indexOf(c, j + 1));
                    if (close < 0)
                        return Fail(QStringLiteral("string not closed on its line"), t);
                    t.Type = TToken::String;
                    t.Text = line.mid(j + 1, close - j - 1);
                    j = close + 1;
                } else if (c == QLatin1Char(':') && at(j + 1) == QLatin1Char('=')) {
                    t.Type = TToken::Assign;
                    j += 2;
                } else if (c == QLatin1Char(';') || c == QLatin1Char('(') || c == QLatin1Char(')') ||
                           c == QLatin1Char(',')) {
                    t.Type = TToken::Punctuation;
                    t.Punct = c;
                    ++j;
                } else {
                    return Fail(QStringLiteral("unexpected character '") + c + QLatin1Char('\''), t);
                }
                out << t;
            }
        }
        // Reports where the comment was opened, since the end of the script would not help to find
        // it.
        if (inBlock) {
            TToken t;
            t.Line = blockLine;
            t.Column = blockColumn;
            return Fail(QStringLiteral("comment not closed"), t);
        }
        TToken end;
        end.Line = int(lines.size());
        end.Column = lines.isEmpty() ? 1 : int(lines.last().size()) + 1;
        out << end;
        return true;
    }

private:
    bool Fail(const QString& text, const TToken& at) {
        Error = text;
        ErrorLine = at.Line;
        ErrorColumn = at.Column;
        return false;
    }
};

bool IsPunct(const TToken& t, char c) { return t.Type == TToken::Punctuation && t.Punct == QLatin1Char(c); }

} // namespace

// Entries must be lower case, because Parse lowers the written name before looking it up.
const QStringList& TZqSkript::Commands() {
    static const QStringList names{
        QStringLiteral("loadprj"),
        QStringLiteral("newprj"),
        QStringLiteral("invwrite"),
        QStringLiteral("invwritevexo"),
        QStringLiteral("privmodeset"),
        QStringLiteral("privmodecmd"),
        QStringLiteral("invgoonline"),
        QStringLiteral("invgooffline"),
        QStringLiteral("invinit"),
        QStringLiteral("progresswnd_definestep"),
        QStringLiteral("progresswnd_waituserclicknext"),
        QStringLiteral("progresswnd_waituserclickdone"),
        QStringLiteral("seriallogging"),
        QStringLiteral("msgdbglog"),
        QStringLiteral("addinvwnd_show"),
        QStringLiteral("addinvwnd_detect"),
        QStringLiteral("sleep"),
        QStringLiteral("exit"),
    };
    return names;
}

bool TZqSkript::Parse(const QStringList& lines) {
    m_statements.clear();
    m_next = 0;
    m_error.clear();
    QList<TToken> tokens;
    TLexer lexer;
    if (!lexer.Run(lines, tokens)) {
        m_error = lexer.Error;
        m_errorLine = lexer.ErrorLine;
        m_errorColumn = lexer.ErrorColumn;
        return false;
    }
    qsizetype i = 0;
    // Drops the statements already read, so a script with an error further down is never handed
    // out in part.
    auto fail = [this](const QString& text, const TToken& at) {
        m_error = text;
        m_errorLine = at.Line;
        m_errorColumn = at.Column;
        m_statements.clear();
        return false;
    };
    while (tokens[i].Type != TToken::End) {
        const TToken& head = tokens[i];
        if (head.Type != TToken::Ident)
            return fail(QStringLiteral("command or parameter name expected"), head);
        TScriptStatement s;
        s.Line = head.Line;
        s.Column = head.Column;
        const QString name = head.Text.toLower();
        const TToken& second = tokens[++i];
        if (IsPunct(second, '(')) {
            // The name is checked before the arguments, so an unknown command is reported even
            // when its arguments are malformed too.
            if (!Commands().contains(name))
                return fail(QStringLiteral("Unbekanntes Schl\u00FCsselwort \"") + head.Text +
                                QLatin1Char('"'),
                            head);
            s.Name = name;
            ++i;
            if (IsPunct(tokens[i], ')')) {
                ++i;
            } else {
                for (;;) {
                    const TToken& a = tokens[i];
                    RFijaArg arg;
                    // Kind is 1 for 2.7 as well: Int is then 2, while Float still holds 2.7.
                    if (a.Type == TToken::IntNumber || a.Type == TToken::FloatNumber) {
                        arg.Kind = 1; // numbers are taken as integers
                        arg.Int = a.Int;
                        arg.Float = a.Float;
                    } else if (a.Type == TToken::String) {
                        arg.Kind = 3;
                        arg.Str = a.Text;
                    } else {
                        return fail(QStringLiteral("number or string expected"), a);
                    }
                    // Arguments beyond MaxArgs are still checked for syntax but not kept.
                    if (s.Args.size() < MaxArgs)
                        s.Args << arg;
                    // sep may be the End token, which puts i past the list. That is harmless only
                    // because sep is tested before tokens[i] is read again.
                    const TToken& sep = tokens[++i];
                    ++i;
                    if (IsPunct(sep, ')'))
                        break;
                    if (!IsPunct(sep, ','))
                        return fail(QStringLiteral("\",\" or \")\" expected"), sep);
                }
            }
        } else if (second.Type == TToken::Assign) {
            const TToken& value = tokens[++i];
            if (value.Type != TToken::IntNumber && value.Type != TToken::FloatNumber)
                return fail(QStringLiteral("number expected after \":=\""), value);
            // An assignment becomes a command with two arguments. "Speed := 2.5;" gives a Kind 6
            // argument with Name "speed" and Str "Speed", then a Kind 2 argument with Int 2, Float
            // 2.5 and Str "2.5".
            s.Name = QStringLiteral("scr_assign");
            RFijaArg param;
            param.Kind = 6;
            param.Name = name;
            param.Str = head.Text;
            RFijaArg arg;
            arg.Kind = value.Type == TToken::IntNumber ? 1 : 2;
            arg.Int = value.Int;
            arg.Float = value.Float;
            arg.Str = value.Text;
            s.Args << param << arg;
            // Reached only for a command name followed by neither "(" nor ":="; the choice just
            // picks the fitting message.
            ++i;
        } else if (Commands().contains(name)) {
            return fail(QStringLiteral("\"(\" expected after ") + head.Text, second);
        } else {
            return fail(QStringLiteral("\":=\" expected after ") + head.Text, second);
        }
        if (!IsPunct(tokens[i], ';'))
            return fail(QStringLiteral("\";\" expected"), tokens[i]);
        ++i;
        m_statements << s;
    }
    // Takes the place of the End token, so the closing statement points at the end of the script.
    m_done.Name = QStringLiteral("scr_done");
    m_done.Line = tokens[i].Line;
    m_done.Column = tokens[i].Column;
    return true;
}

// m_error alone decides whether there is an error; line and column may still be those of an
// earlier parse.
QString TZqSkript::ErrorText() const {
    if (m_error.isEmpty())
        return {};
    return QStringLiteral("line %1, column %2: %3").arg(m_errorLine).arg(m_errorColumn).arg(m_error);
}

// The position stops at the end of the list, so further calls are allowed. The reference points
// into this object and must not be used after another Parse.
const TScriptStatement& TZqSkript::Next() {
    if (m_next < m_statements.size())
        return m_statements[m_next++];
    return m_done;
}
