#pragma once

// The interpreter of the per-parameter scripts of inverter definition files.
// A script is run directly from its text in one pass: statements are carried
// out, or skipped, as they are read. Scripts of a loaded model are read into
// tokens once (CompiledScript.h); the run then takes its tokens from there,
// everything else unchanged, or carries out the script's program where it
// has one and the run allows. The same interpreter serves the
// dependency analysis after loading and the critical-expressions check.

#include "common/ExecFlow.h"
#include "drivemodel/CompiledScript.h"
#include "drivemodel/ParamOwner.h"
#include "drivemodel/ScriptFields.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <vector>

class TInterpreter;
class TInvParam;
class TParamCollection;
class TScriptMonitor;
class TScriptTemplate;
struct RInverterValue;

// The five script events of a parameter.
enum Enum_ScriptEvent : quint8 {
    eseNone = 0,
    eseWriteAS = 1,
    eseReadAS = 2,
    eseChangeAS = 3,
    eseWriteUS = 4,
    eseChangeUS = 5,
};

// "WriteAS" ... "ChangeUS", "none" for other numbers.
QString ScriptEventName(int event);

// A script value.
struct RInpVar {
    enum : quint8 {
        KindNone = 0,
        KindParam = 1, // a parameter reference
        KindField = 2, // a field reference
        KindEmpty = 3,
        KindInt = 4,
        KindFloat = 5,
        KindText = 6,
    };
    quint8 Kind = KindNone;
    TInvParam* Param = nullptr; // kinds 1 and 2
    quint8 Field = 0;           // kind 2: Enum_ScriptField
    double FloatValue = 0.0;    // kind 5
    qint32 IntValue = 0;        // kind 4; for kind 5 the truncated value
    QString Text;               // kind 6

    static RInpVar Empty();
    static RInpVar Int(qint32 value);
    static RInpVar Float(double value);
    static RInpVar OfText(const QString& text);
    bool IsNumeric() const { return Kind == KindInt || Kind == KindFloat; }
};

// Turns a value cell into a script value: no value gives an empty value;
// without `wantFloat` the integer; with it the cell's own float when stored
// floats are allowed and the cell has one, else value / magnification.
void InvValueToInpVar(const RInverterValue& cell, bool wantFloat, qint32 magnification,
                      RInpVar& out, bool storedFloatAllowed);

// One call of a built-in function as its handler sees it.
struct TBuiltInCall {
    TInterpreter& Interpreter;
    const RScriptBuiltIn& Function;
    QList<RInpVar> Args;  // the arguments as read
    QStringList ArgTexts; // the raw text of each argument
    RInpVar Result;       // the value of functions that give one
};

// What the interpreter asks of the inverter whose scripts it runs, beyond
// what parameters ask of it.
class TScriptHost : public TParamOwner {
public:
    // The inverter's parameters.
    virtual TParamCollection* ScriptParams() = 0;
    // Body text of the definition file's procedure with this lower-case name;
    // nullptr when there is none.
    virtual const QString* FindProcedure(const QString& lowerName) const = 0;
    // The compiled form of a script text of this inverter's model; nullptr
    // when there is none (the text is then read as it runs).
    virtual const TCompiledScript* CompiledScript(const QString& /*text*/) const { return nullptr; }
    // Key name used in trace lines.
    virtual QString KeyName() const { return Name(); }
    // Auxiliary inverters report no script errors on the status line.
    virtual bool IsAuxiliary() const { return false; }
    // The expression monitor the scripts trace to; nullptr: none.
    virtual TScriptMonitor* ScriptMonitor() const { return nullptr; }
    // The program's developer mode: see TInterpreter::DeveloperMode.
    virtual bool DeveloperMode() const { return false; }
};

class TInterpreter {
public:
    // Deepest nesting of procedure calls, and of brackets and if statements
    // together, before a run fails instead of running out of stack.
    static constexpr int MaxProcedureDepth = 64;
    static constexpr int MaxNestingDepth = 256;

    explicit TInterpreter(TScriptHost* inverter);
    TInterpreter(const TInterpreter&) = delete;
    TInterpreter& operator=(const TInterpreter&) = delete;

    // Runs one script text for a parameter and event; 0 on success, 1 on failure.
    int Execute(TExecFlow* flow, const QString& text, TInvParam* param, int event);

    // The extended dialect: "-" is a word character, "-" before a digit
    // starts a negative number, fields read as floats.
    bool ExtendedDialect() const;
    // Whether the analysis or the critical check runs (nothing is assigned).
    bool AssignmentsSuppressed() const { return AnalysisTarget || CriticalCheck; }
    // Writes an error line "Error in expression; " + detail.
    void ErrorLine(const QString& detail);
    // Writes a monitor line when the run traces.
    void TraceLine(const QString& text);
    bool Tracing() const;
    // The host's expression monitor; nullptr without host or monitor.
    TScriptMonitor* Monitor() const { return Inverter ? Inverter->ScriptMonitor() : nullptr; }
    // The services the host's scripts reach the user through; nullptr
    // without host, which has nobody to tell.
    TMainServices* Services() const { return Inverter ? &Inverter->Services() : nullptr; }

    TScriptHost* Inverter = nullptr;
    TScriptTemplate* Template = nullptr; // set while a template runs the script
    TInvParam* Param = nullptr;      // parameter whose script runs
    int Event = eseNone;
    TExecFlow* Flow = nullptr;
    bool Trace = false;              // the monitor was visible when the run started
    bool ErrorFlag = false;
    int IfDepth = 0;
    int StmtStart = 0;               // text index where the current statement began
    TInvParam* LastReadParam = nullptr; // parameter whose field was read last
    bool ArgFlag = false;            // built-in arguments read without dependency recording
    QString LastAccessTypeName;      // for setaccesstype "sameaslast"
    QString NearText;                // developer mode: the text around the failing token
    QList<TInvParam*> ChangeUSReads; // parameters read by the current ChangeUS assignment
    // Built-ins this interpreter knows, in matching order.
    std::span<const RScriptBuiltIn> BuiltIns;

    // The run's mode, taken from the host's ScriptRunMode as the run starts:
    // the parameter whose scripts are being analysed (nullptr outside
    // analysis) and whether the critical-expressions check runs.
    TInvParam* AnalysisTarget = nullptr;
    bool CriticalCheck = false;
    // Developer mode: an error line names the text around the failing
    // token, and an internal fault (a value of the wrong kind, no host) fails
    // the run instead of passing unseen. Taken from the host as a run
    // starts; an interpreter without host keeps what its maker set.
    bool DeveloperMode = false;
    // Scripts that have a program (TScriptProgram) run from it where the run
    // allows; false reads every script token by token. Both give the same.
    bool RunPrograms = true;

private:
    using TToken = TScriptToken;
    enum class Ended { End, Elseif, Else, EndIf };

    bool DialectFixed = false;
    bool Extended = false;
    QString Text;
    const TCompiledScript* Compiled = nullptr; // Text's compiled form, if any
    int Pos = 0;
    int Limit = 0;          // reading stops here (end of the text or of an argument)
    int TokenStart = 0;
    int TokenHint = 0;      // where the compiled token list is read next, most likely
    int Depth = 0;          // brackets and if statements
    int ProcDepth = 0;
    bool FirstToken = true; // the next token is the first of the script
    TToken m_read;          // the last token read from the text
    TToken m_end;           // the end of reading at the limit
    // The compiled token PeekKind found last, where and up to which limit
    // it was looked for: the Next that mostly follows takes it as it is.
    struct TPeeked {
        const TCompiledScript* Script = nullptr;
        const TToken* Token = nullptr;
        int Pos = -1;
        int Limit = -1;
        int Hint = 0;
    } m_peeked;

    // Lexer
    bool IsWordChar(QChar c) const;
    // The next token. A compiled script's token is given where it is kept; a
    // token read from the text is held in m_read until the next such read.
    const TToken& Next();
    TToken Peek();
    // The kind (and keyword) of the token Peek would give.
    TToken::Kind PeekKind(TToken::EKeyword& keyword);
    void FixDialect();

    // The state of an if statement a program runs in.
    struct TOpenIf {
        bool Outer = false; // the statement itself runs
        bool Taken = false; // a branch has run
    };
    std::vector<TInvParam*> m_refs; // a program's references, resolved for the run
    std::vector<RInpVar> m_values;  // a program's values
    std::vector<TOpenIf> m_ifs;

    // Statements
    // Runs the compiled script's program when it has one and the run allows
    // it; `ok` then tells how it ended. False when the run was left to
    // reading the tokens, before anything happened.
    bool RunProgram(bool& ok);
    bool RunSequence(bool exec, bool inThen, bool inElse, Ended& ended);
    bool RunIf(bool exec);
    bool RunAssignment(bool exec, TInvParam* target, int field);
    bool RunProcedure(bool exec, const QString& name, const QString& body);
    bool RunBuiltIn(bool exec, bool asValue, const RScriptBuiltIn& fn, RInpVar* value);

    // Expressions. `terminator` receives the kind of the token that ended the
    // expression.
    bool ParseExpression(RInpVar& out, TToken::Kind& terminator);
    bool ParseComparison(RInpVar& out);
    bool ParseAdditive(RInpVar& out, bool rightOperand);
    bool ParseTerm(RInpVar& out, bool rightOperand);
    bool ParsePrimary(RInpVar& out, bool rightOperand);
    bool ParseBracket(RInpVar& out);
    bool ReadArguments(const RScriptBuiltIn& fn, TBuiltInCall& call, bool& argsOk);
    bool ReadArgument(int start, int end, RInpVar& out);

    // Words
    const RScriptBuiltIn* FindBuiltIn(const QString& word, bool& ambiguous) const;
    bool AmbiguousBuiltIn(const QString& word);
    bool ResolveField(const TToken& word, TInvParam*& param, int& field);
    // The compiled form of `text` in this interpreter's dialect, if any.
    const TCompiledScript* CompiledFor(const QString& text);
    TInvParam* FindParam(const QString& ident) const;
    bool ReadField(TInvParam* param, int field, RInpVar& out);

    // Dependency recording of the analysis
    void NoteFieldReference(TInvParam* param);
    void NoteFieldRead(TInvParam* param);
    void NoteBareArgument(TInvParam* param);

    bool Fail(const QString& detail);
    bool Unexpected(const TToken& t);
    void SetNearText();
};

// A value cast to an integer or a float: the integer, the (truncated) float,
// 0 for an empty value; 0 for other kinds, an EQvError in developer mode.
qint32 InpVarCastToInt(const RInpVar& v, bool developerMode = false);
double InpVarCastToDouble(const RInpVar& v, bool developerMode = false);
