#pragma once

// The fields that scripts read and assign (a parameter identifier, "." and a
// field name) and the table of built-in functions the interpreter calls.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <span>

class TExecFlow;
class TInterpreter;
class TInvParam;
struct RInpVar;

enum Enum_ScriptField : quint8 {
    esfNone = 0,
    esfAs = 1,
    esfUs = 2,
    esfEe = 3,
    esfHi = 4,
    esfHias = 5,
    esfLo = 6,
    esfLoas = 7,
    esfDef = 8,
    esfOldus = 9,
    esfAdr = 10,
    esfMagn = 11,
};

struct RScriptField {
    const char* Name;
    Enum_ScriptField Code;
};

inline constexpr std::array<RScriptField, 11> ScriptFields{{
    {"as", esfAs},
    {"us", esfUs},
    {"ee", esfEe},
    {"hi", esfHi},
    {"hias", esfHias},
    {"lo", esfLo},
    {"loas", esfLoas},
    {"def", esfDef},
    {"oldus", esfOldus},
    {"adr", esfAdr},
    {"magn", esfMagn},
}};

// Field code of a lower-case field name; esfNone when unknown.
Enum_ScriptField ScriptFieldFromName(const QString& name);
// Name of a field code; "??" for codes that name no field.
QString ScriptFieldName(int code);

// The value of a field of a parameter, as the interpreter's dialect reads it.
// Inside a ReadAS script a read of "as" first lets the referenced parameter
// compute its actual setting; while a template runs the script, the template
// answers.
RInpVar ReadScriptField(TInterpreter& interpreter, TInvParam* param, int field);
// Assigns a value to a field of a parameter through the parameter's setters
// (or the template's rows while a template runs the script); false when the
// assignment failed. A float is brought to the parameter's magnified units by
// the dialect's rounding; an empty or text value makes the field absent.
bool AssignScriptField(TInterpreter& interpreter, TInvParam* param, int field,
                       const RInpVar& value);
// A float in the magnified units of a parameter with `decimals` decimal
// places: rounded up from .90 of the last step in the normal dialect and from
// .50 in the extended one; kept within 32 bits.
qint32 ScaleScriptFloat(double value, int decimals, bool extended);

// Checks a field reference of the running script against the fields its
// event may use on inverters whose class has its scripts checked, and writes
// the complaint to the status line and log. `referenced` is nullptr when the
// identifier names no parameter.
void CheckFieldAccess(TInterpreter& interpreter, const QString& reference, TInvParam* referenced);
// The fields, as bits (1 << field), that CheckFieldAccess lets the running
// script reference without a complaint: all of them where it checks nothing.
quint16 QuietlyAccessedFields(const TInterpreter& interpreter);
// In the critical-expressions test: writes a monitor line when the running
// script assigns (or reads) a field it should not.
void CheckCriticalField(TInterpreter& interpreter, TInvParam* referenced, int field,
                        bool assignment);

// One call of a built-in function: its arguments as read, the raw text of each
// argument, and the result of functions that give a value.
struct TBuiltInCall;

struct RScriptBuiltIn {
    const char* Name;
    bool ArgFlag;          // arguments read with TInterpreter::ArgFlag set
    bool HasValue;         // the call's result is its value inside an expression
    bool IgnoresArgErrors; // the call succeeds even when its arguments cannot be read
    bool RecordsContext;   // the analysis of ChangeUS scripts records the parameter
                           // whose field the argument read
    // Made whenever the call is read, also when it is not carried out;
    // nullptr for none. False fails the call.
    bool (*Check)(TBuiltInCall& call);
    // Carries the call out. False fails the call.
    bool (*Run)(TBuiltInCall& call);
};

// The built-in functions in the order in which a word is matched against
// their names.
std::span<const RScriptBuiltIn> ScriptBuiltIns();

// The built-in a word names: the one whose name equals the word, else the
// only one whose name begins with it. `ambiguous` tells that several names
// begin with the word (and none equals it); then nullptr is returned.
const RScriptBuiltIn* FindScriptBuiltIn(std::span<const RScriptBuiltIn> table,
                                        const QString& word, bool& ambiguous);
