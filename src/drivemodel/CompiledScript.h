#pragma once

// A script text read into its tokens once. The interpreter runs scripts
// straight from their text; for a text it has in compiled form it takes each
// token from the list instead of reading it again (words lower-cased, their
// keyword and field looked up), with the same results, errors and positions.
// A text of the plain shape most scripts have is also turned into a program
// (TScriptProgram) that a run carries out without reading the tokens.
//
// A compiled script is immutable once made: one is shared by every inverter
// of a model (TModelScripts) and by any number of interpreters at once.

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

// One token of a script text.
struct TScriptToken {
    enum Kind : quint8 {
        End, Word, Number, Text, BadText, Assign, BadColon,
        Eq, Ne, Lt, Le, Gt, Ge, Plus, Minus, Mul, Div, LParen, RParen, Semicolon,
    };
    // What a word is besides a name; Unknown for other tokens.
    enum EKeyword : quint8 {
        If, Elseif, Else, Then, EndIf, For, While,
        And, Or, Xor, Mod, Shl, Shr,
        True, False,
        Unknown,
    };
    Kind K = End;
    EKeyword Keyword = Unknown;
    quint8 Field = 0;  // a word "ident.field": the field's code (Enum_ScriptField), else 0
    int Start = 0;     // text index of the first character
    int After = 0;      // text index after the last character (where reading goes on)
    QString S;         // words and numbers lower-cased; the content of a text
    QString Ident;     // a word "ident.field": the part before the dot
    bool ThisParam = false; // Ident is "thisparam" (compiled tokens)
    bool Compiled = false; // Field, Ident and the number are filled (a token of a compiled script)
    // A number token of a compiled script as it reads (ReadScriptNumber).
    enum ENumber : quint8 { NotANumber, IntNumber, FloatNumber };
    ENumber Num = NotANumber;
    qint32 IntValue = 0;
    double FloatValue = 0.0;

    bool IsComparison() const { return K >= Eq && K <= Ge; }
};

// The binary operators of script expressions.
enum class EScriptOp : quint8 { Eq, Ne, Lt, Le, Gt, Ge, Add, Sub, Mul, Div, Mod, And, Or, Xor, Shl, Shr };

// A script in the plain shape most scripts have (assignments to fields of
// values made of numbers, fields and operators, inside if statements),
// turned into steps that the interpreter carries out one after another
// instead of reading the tokens again. Operands come before their operator
// (postfix), so the steps read fields and compute in the order in which
// reading the text would. Every expression is evaluated, also in branches
// that are skipped, as reading the text does. A text of any other shape, or
// one that reading would stop with an error, has no program.
struct TScriptProgram {
    enum Code : quint8 {
        PushInt,   // pushes Int
        PushFloat, // pushes Float
        Read,      // pushes field Field of Refs[Ref]
        Negate,    // negates the value on top
        Binary,    // pops the right operand and combines it into the left: Op
        If,        // pops the condition and opens an if statement
        Elseif,    // pops the condition of the next branch of the open if
        Else,      // the open if's last branch
        EndIf,     // closes the open if
        Assign,    // pops the value and assigns it to field Field of Refs[Ref]
    };
    struct TStep {
        Code C = PushInt;
        EScriptOp Op = EScriptOp::Eq;
        quint8 Field = 0;
        int Ref = 0;
        qint32 Int = 0;
        double Float = 0.0;
        // The token the text reading would have read last when the step
        // runs (the field word of a read, the ";" of an assignment): where an
        // error that the step throws is reported.
        int Start = 0;
        int After = 0;
    };
    // A field word "ident.field" as written (lower-cased), once per word.
    struct TRef {
        QString Word;
        QString Ident;
        bool ThisParam = false;
    };
    std::vector<TStep> Steps;
    std::vector<TRef> Refs;
    quint16 Fields = 0;   // the fields the words name, as bits (1 << field)
    int StackSize = 0;    // the most values held at once
};

// The keyword a lower-case word is; Unknown for any other word.
TScriptToken::EKeyword ScriptKeywordOf(const QString& word);

// What a number token's text reads as: a decimal or "$" hexadecimal integer
// with an optional sign, or a float when it holds a "." (or ","); NotANumber
// when it is neither or out of range.
TScriptToken::ENumber ReadScriptNumber(const QString& token, qint32& intValue, double& floatValue);

// Reads the token that starts at or after `pos`, reading no further than
// `limit`; `pos` ends after it. `extended`: the dialect in which "-" is a
// word character and starts a negative number before a digit. Keyword,
// Field and Ident are filled by the compile only.
TScriptToken ReadScriptToken(const QString& text, int& pos, int limit, bool extended);

class TCompiledScript {
public:
    TCompiledScript(const QString& text, bool extended);

    const QString& Text() const { return m_text; }
    bool Extended() const { return m_extended; }
    const std::vector<TScriptToken>& Tokens() const { return m_tokens; }
    // The text as a program; nullptr when it has another shape.
    const TScriptProgram* Program() const { return m_program.get(); }

    // The token that reading from `pos` with the limit `limit` gives, as
    // ReadScriptToken would read it; nullptr where the list does not tell
    // (`pos` inside a token, or the token runs past the limit): the caller
    // then reads the text itself. A token at or after the limit reads as the
    // end: `atLimit` is set and the token is nullptr.
    const TScriptToken* TokenFrom(int pos, int limit, bool& atLimit) const;
    // The same, trying the token at index `hint` first (a script is mostly
    // read token after token); `hint` is then the index after the token
    // returned. Any hint gives the same result.
    const TScriptToken* TokenFrom(int pos, int limit, bool& atLimit, int& hint) const;

    // How many scripts were compiled since the program started.
    static int Compilations();

private:
    QString m_text;
    bool m_extended = false;
    std::vector<TScriptToken> m_tokens; // in text order, the end last
    std::unique_ptr<const TScriptProgram> m_program;
};

// The compiled scripts of one model (every script text and procedure of a
// definition file, in one dialect). Built once, then only read.
class TModelScripts {
public:
    explicit TModelScripts(bool extended) : m_extended(extended) {}

    bool Extended() const { return m_extended; }
    // Compiles a text unless it is there already (empty texts are left out).
    void Add(const QString& text);
    // The compiled form of this text; nullptr when there is none. A text
    // that shares its characters with the one compiled (every inverter of a
    // model holds the same texts) is found without hashing it.
    const TCompiledScript* Find(const QString& text) const;
    int Count() const { return int(m_scripts.size()); }

private:
    bool m_extended = false;
    QHash<QString, std::shared_ptr<const TCompiledScript>> m_scripts;
    // Each compiled script by the address of its text's characters. The
    // script keeps those characters alive, so no other text has them.
    QHash<const QChar*, const TCompiledScript*> m_byChars;
};
