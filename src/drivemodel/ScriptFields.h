#pragma once

// The fields that scripts read and assign (a parameter identifier, "." and a
// field name) and the table of built-in functions the interpreter calls.

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <span>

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
RInpVar ReadScriptField(TInterpreter& interpreter, TInvParam* param, int field);
// Assigns a value to a field of a parameter; false when the assignment failed.
bool AssignScriptField(TInterpreter& interpreter, TInvParam* param, int field,
                       const RInpVar& value);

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
