#pragma once

// The batch-script language: statements ended by ";", each a command call
// (name, "(", numbers and strings separated by ",", ")") or an assignment of
// a number to a parameter of the active inverter (name, ":=", number).
// "//" comments run to the end of the line, "/* */" comments may span lines.
// Names are case-insensitive, strings keep their case.
//
// The whole script is read before anything runs, so that a script with a
// syntax error stops with its line and column before it reaches a drive:
// an unknown command, a command without its parentheses, an assignment whose
// value is not a number, a sign, a malformed number ("1.2.3"), an integer
// beyond 32 bits, an unclosed string (strings end on their line) or an
// unclosed comment. Numbers with a decimal point are floats ("0.5" is one
// half). A command keeps its first eleven arguments.

#include <QList>
#include <QString>
#include <QStringList>

// One argument: its kind (1 integer, 2 float, 3 string, 6 parameter name)
// and its value.
struct RFijaArg {
    QString Name;
    quint8 Kind = 0;
    qint32 Int = 0;
    float Float = 0;
    QString Str;
};

struct TScriptStatement {
    // The command in lower case; "scr_assign" for an assignment, whose first
    // argument is the parameter name and whose second is the value.
    QString Name;
    QList<RFijaArg> Args;
    int Line = 0;   // 1-based
    int Column = 0; // 1-based
};

class TZqSkript {
public:
    static constexpr int MaxArgs = 11;

    // The command names of the language, in lower case.
    static const QStringList& Commands();

    // Reads the script; false on the first syntax error (ErrorText()).
    bool Parse(const QStringList& lines);
    const QList<TScriptStatement>& Statements() const { return m_statements; }
    // "line L, column C: what".
    QString ErrorText() const;
    int ErrorLine() const { return m_errorLine; }
    int ErrorColumn() const { return m_errorColumn; }

    // The next statement to run (the end of the script reads "scr_done").
    const TScriptStatement& Next();
    bool AtEnd() const { return m_next >= m_statements.size(); }
    int Position() const { return m_next; }

private:
    QList<TScriptStatement> m_statements;
    TScriptStatement m_done;
    int m_next = 0;
    QString m_error;
    int m_errorLine = 0;
    int m_errorColumn = 0;
};
