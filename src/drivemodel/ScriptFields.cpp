#include "drivemodel/ScriptFields.h"

#include "drivemodel/Interpreter.h"
#include "drivemodel/InvParam.h"

#include <cmath>
#include <limits>

namespace {

RInverterValue* CellOf(TInvParam* p, int field) {
    switch (field) {
    case esfAs: return &p->ActualSetting[p->ActiveSlot % 3];
    case esfUs: return &p->UserSetting;
    case esfEe: return &p->EELastRead;
    case esfHi: return &p->RangeHigh;
    case esfHias: return &p->RangeHighAS;
    case esfLo: return &p->RangeLow;
    case esfLoas: return &p->RangeLowAS;
    case esfDef: return &p->DefaultValue;
    case esfOldus: return &p->OldUserSetting;
    default: return nullptr;
    }
}

// A float in the parameter's magnified units, rounded from .5 and kept in
// 32 bits.
qint32 ScaleToMagnified(double value, qint32 magnification) {
    const double scaled = std::floor(value * magnification + 0.5);
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return std::numeric_limits<qint32>::max();
    if (scaled <= -2147483648.0)
        return std::numeric_limits<qint32>::min();
    return qint32(scaled);
}

// Functions whose calls do nothing beyond reading their arguments.
bool RunNothing(TBuiltInCall&) { return true; }

constexpr std::array<RScriptBuiltIn, 2> BuiltInTable{{
    {"comment", false, false, false, false, nullptr, RunNothing},
    {"breakpoint", false, false, true, false, nullptr, RunNothing},
}};

} // namespace

Enum_ScriptField ScriptFieldFromName(const QString& name) {
    for (const RScriptField& f : ScriptFields)
        if (name == QLatin1String(f.Name))
            return f.Code;
    return esfNone;
}

QString ScriptFieldName(int code) {
    for (const RScriptField& f : ScriptFields)
        if (f.Code == code)
            return QLatin1String(f.Name);
    return QStringLiteral("??");
}

std::span<const RScriptBuiltIn> ScriptBuiltIns() { return BuiltInTable; }

RInpVar ReadScriptField(TInterpreter& interpreter, TInvParam* param, int field) {
    if (field == esfAdr)
        return RInpVar::Int(param->Address);
    if (field == esfMagn)
        return RInpVar::Int(param->Magnification);
    const RInverterValue* cell = CellOf(param, field);
    if (!cell)
        return RInpVar::Empty();
    const bool storedFloat = field == esfDef;
    const bool wantFloat = interpreter.ExtendedDialect() || (storedFloat && cell->HasFloat);
    RInpVar out;
    InvValueToInpVar(*cell, wantFloat, param->Magnification, out, storedFloat);
    return out;
}

bool AssignScriptField(TInterpreter& interpreter, TInvParam* param, int field,
                       const RInpVar& value) {
    const bool present = value.IsNumeric();
    const qint32 v = value.Kind == RInpVar::KindFloat
                         ? ScaleToMagnified(value.FloatValue, param->Magnification)
                         : value.IntValue;
    const TInterpreterServices& s = InterpreterServices();
    if (interpreter.Tracing() && !interpreter.Template &&
        (!s.LogAssignsAndFunctions || s.LogAssignsAndFunctions()))
        interpreter.TraceLine(QStringLiteral("ASSIGN ") + param->Ident + QLatin1Char('.') +
                              ScriptFieldName(field) + QStringLiteral(":=") +
                              (present ? QString::number(v) : QStringLiteral(" ")));
    switch (field) {
    case esfOldus:
    case esfMagn:
        return true;
    case esfAdr:
        param->Address = present ? v : -1;
        return true;
    case esfEe:
        if (present) {
            param->EEForWrite.Value = v;
            param->EEForWrite.Valid = true;
            param->EEForWrite.Changed = true;
        }
        return true;
    default:
        break;
    }
    RInverterValue* cell = CellOf(param, field);
    if (!cell)
        return false;
    if (field == esfUs)
        param->OldUserSetting = param->UserSetting;
    cell->Valid = present;
    cell->Value = present ? v : 0;
    if (field == esfUs)
        cell->Changed = present;
    if (field == esfDef) {
        cell->HasFloat = present;
        cell->FloatValue = present ? (value.Kind == RInpVar::KindFloat ? value.FloatValue : double(v))
                                   : 0.0;
    }
    return true;
}
