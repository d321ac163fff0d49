/*
 * Carries out what a drive script does with parameters: it reads and assigns their fields, runs
 * the built-in functions and reports field references that break the rules. FindScriptBuiltIn
 * turns a word into a table row, whose Run function, and Check where there is one, receive the
 * call, test its arguments and return false when the call fails. Built-ins that compute a field
 * value, such as lut, hand it to AssignScriptField; others write to the parameter directly. When
 * the interpreter has a template, field reads and writes go to it instead of the parameter. The
 * access checks at the end only report and never stop an assignment.
 */
#include "drivemodel/ScriptFields.h"

#include "common/Common.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ScriptMonitor.h"
#include "drivemodel/ScriptTemplate.h"
#include "common/MainServices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The ends at which ScaleScriptFloat holds values that do not fit; RoundLastDigit05 also tests
// against the upper one.
constexpr qint32 Int32Max = std::numeric_limits<qint32>::max();
constexpr qint32 Int32Min = std::numeric_limits<qint32>::min();

// Field sets as bit masks over the field codes.
constexpr quint16 F(Enum_ScriptField f) { return quint16(1u << f); }
constexpr quint16 FieldsNone = 0;

// The range test comes first because field may be esfNone or any other integer: a code outside
// 1..15 is in no set, and it never reaches the shift. An unknown field name therefore counts as
// not allowed.
bool InSet(quint16 set, int field) {
    return field > 0 && field < 16 && (set & (1u << field)) != 0;
}

// The fields a script of each event may reference without comment on classes
// whose scripts are checked; index = Enum_ScriptEvent.
constexpr std::array<quint16, 6> AllowedFieldsByEvent{
    FieldsNone,                                           // none
    quint16(F(esfEe) | F(esfDef)),                        // WriteAS
    quint16(F(esfAs) | F(esfEe) | F(esfHias) | F(esfLoas)), // ReadAS
    FieldsNone,                                           // ChangeAS
    quint16(F(esfUs) | F(esfEe) | F(esfDef)),             // WriteUS
    quint16(F(esfUs) | F(esfHi) | F(esfLo) | F(esfDef) | F(esfOldus)), // ChangeUS
};

// What the critical-expressions test lets a script assign and read, by event
// and by who is an inverter property: the script's parameter S and the
// referenced parameter T.
struct RCriticalRule {
    // Both arrays are indexed by the column that CheckCriticalField works out: 0, 1 or 2 in the
    // order given here.
    quint16 Assign[3]; // S no property; S and T properties; S property, T not
    quint16 Read[3];
};
constexpr quint16 HiLoOldusAdr = quint16(F(esfHi) | F(esfLo) | F(esfOldus) | F(esfAdr));
// Indexed by event, like AllowedFieldsByEvent. For example, a WriteAS script of a parameter that
// is no inverter property may assign only ee and read only as, whereas a ReadAS script of a
// property that refers to a non-property has empty sets, so each field it touches is reported.
constexpr std::array<RCriticalRule, 6> CriticalRules{{
    {{0, 0, 0}, {0, 0, 0}}, // none
    // WriteAS
    {{F(esfEe), quint16(F(esfAs) | HiLoOldusAdr), quint16(HiLoOldusAdr | F(esfDef))},
     {F(esfAs), F(esfAs), F(esfAs)}},
    // ReadAS
    {{quint16(F(esfAs) | F(esfAdr)), quint16(F(esfAs) | F(esfAdr)), FieldsNone},
     {quint16(F(esfAs) | F(esfEe)), quint16(F(esfAs) | F(esfEe)), FieldsNone}},
    // ChangeAS
    {{FieldsNone, quint16(F(esfAs) | HiLoOldusAdr), quint16(HiLoOldusAdr | F(esfDef))},
     {FieldsNone, F(esfAs), quint16(F(esfAs) | F(esfUs))}},
    // WriteUS
    {{quint16(F(esfEe) | F(esfAdr)), FieldsNone, FieldsNone},
     {quint16(F(esfAs) | F(esfUs)), FieldsNone, FieldsNone}},
    // ChangeUS
    {{quint16(F(esfUs) | HiLoOldusAdr | F(esfDef)), FieldsNone, FieldsNone},
     {quint16(F(esfUs) | F(esfOldus)), FieldsNone, FieldsNone}},
}};

// Gives a pointer into the parameter itself, so it is good only as long as the parameter lives.
// The address and the magnification are plain numbers without a cell and yield nullptr, which is
// why ReadScriptField answers them before it comes here.
RInverterValue* CellOf(TInvParam* p, int field) {
    switch (field) {
    // The active slot can change when the actual setting is recomputed, so the cell has to be
    // looked up after that. The remainder turns a slot number such as 4 into entry 1.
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

// The view column through which an assignment of a limit or the default goes.
int ColumnOf(int field) {
    switch (field) {
    case esfHi: return ehiRangeHigh;
    case esfHias: return ehiRangeHighAS;
    case esfLo: return ehiRangeLow;
    case esfLoas: return ehiRangeLowAS;
    case esfDef: return ehiDefault;
    default: return -1;
    }
}

// Brings a template's answer into the interpreter's own value type. An unset variant becomes the
// empty value, not zero, so that absence survives the conversion.
RInpVar FromVariant(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return RInpVar::Empty();
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return RInpVar::Float(v.toDouble());
    case QMetaType::QString:
        return RInpVar::OfText(v.toString());
    default: {
        bool ok = false;
        // Whatever is neither float nor text has to convert to a 32-bit integer; if the conversion
        // fails the result is empty.
        const qint32 i = v.toInt(&ok);
        return ok ? RInpVar::Int(i) : RInpVar::Empty();
    }
    }
}

// A value as trace lines show it: drive passwords stay masked.
QString TraceValue(const TInvParam* p, bool present, qint32 value) {
    if (!present)
        return QStringLiteral(" ");
    return p->IsSecret() ? QStringLiteral("***") : QString::number(value);
}

// Accepts nullptr, because CheckSetDecimalPlaces passes the interpreter's current parameter
// without testing it.
bool IsLabelParam(const TInvParam* p) {
    return p && p->Desc().Ident.compare(QLatin1String("IDENT_Label"), Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------- arguments

TInvParam* ArgParam(const TBuiltInCall& call, int i) {
    // A missing argument and one of another kind both give nullptr, so callers need a single test
    // before they use the parameter.
    return i < call.Args.size() && call.Args[i].Kind == RInpVar::KindParam ? call.Args[i].Param
                                                                            : nullptr;
}

bool ArgInt(const TBuiltInCall& call, int i, qint32& out) {
    // Strict about the kind: a float is refused here, even a whole one. ArgNumber is the lenient
    // counterpart. On failure out keeps what the caller put there.
    if (i >= call.Args.size() || call.Args[i].Kind != RInpVar::KindInt)
        return false;
    out = call.Args[i].IntValue;
    return true;
}

// A number argument as an integer: drives of the decimal dialect hand every
// field over as a float.
bool ArgNumber(const TBuiltInCall& call, int i, qint32& out) {
    if (i >= call.Args.size() || !call.Args[i].IsNumeric())
        return false;
    out = InpVarCastToInt(call.Args[i]);
    return true;
}

bool ArgText(const TBuiltInCall& call, int i, QString& out) {
    if (i >= call.Args.size() || call.Args[i].Kind != RInpVar::KindText)
        return false;
    out = call.Args[i].Text;
    return true;
}

// A field named by a text argument (lower-cased); esfNone when it names none.
int ArgField(const TBuiltInCall& call, int i) {
    QString name;
    if (!ArgText(call, i, name))
        return esfNone;
    // Names are compared exactly with the lower-case table, so " US " only matches once it is
    // trimmed and lowered.
    return ScriptFieldFromName(name.trimmed().toLower());
}

bool InTemplate(const TBuiltInCall& call) { return call.Interpreter.Template != nullptr; }

// An error box about SetDecimalPlaces, through the host's services.
void SetDecimalPlacesMessage(const TBuiltInCall& call, const QString& text) {
    if (TMainServices* services = call.Interpreter.Services())
        services->ShowStatusMsg(text, 1, 4);
}

// ---------------------------------------------------------------- built-ins

bool RunNothing(TBuiltInCall&) { return true; }

// Copies value and validity together: if the default is absent as well, the user setting stays
// absent and the call still succeeds.
bool RunSetUSToDefIfNeeded(TBuiltInCall& call) {
    TInvParam* p = ArgParam(call, 0);
    if (!p || call.Args.size() != 1)
        return false;
    if (!p->UserSetting.Valid) {
        // Taken over as it stands: no scripts run and nothing is marked as changed.
        p->UserSetting.Value = p->DefaultValue.Value;
        p->UserSetting.Valid = p->DefaultValue.Valid;
        call.Interpreter.TraceLine(QStringLiteral("SetUStoDefIfNeeded ") + p->Desc().Ident +
                                   QStringLiteral(".US set to ") +
                                   TraceValue(p, p->UserSetting.Valid, p->UserSetting.Value));
    } else {
        call.Interpreter.TraceLine(QStringLiteral("SetUStoDefIfNeeded not executed, ") +
                                   p->Desc().Ident + QStringLiteral(".US was already set to ") +
                                   TraceValue(p, p->UserSetting.Valid, p->UserSetting.Value));
    }
    return true;
}

bool RunSetIpv4Addr(TBuiltInCall& call) {
    TInvParam* p = ArgParam(call, 0);
    qint32 part[4];
    // The parameter and four address parts. All parts are read before anything is stored, so a bad
    // one fails the call with the parameter unchanged.
    if (!p || call.Args.size() != 5)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!ArgNumber(call, i + 1, part[i]))
            return false;
    const QString text = FormatIpv4Addr(part[0], part[1], part[2], part[3]);
    if (TMainServices* services = call.Interpreter.Services())
        services->DebugTrace(text);
    p->SetASString(text);
    return true;
}

bool RunSetIpv6Addr(TBuiltInCall& call) {
    TInvParam* p = ArgParam(call, 0);
    // The parameter and eight address words, again all read before the text is stored.
    if (!p || call.Args.size() != 9)
        return false;
    std::array<quint16, 8> words{};
    for (int i = 0; i < 8; ++i) {
        qint32 w = 0;
        if (!ArgNumber(call, i + 1, w))
            return false;
        // Only the low 16 bits count: -1 becomes 0xFFFF and 65536 becomes 0.
        words[i] = quint16(w);
    }
    p->SetASString(FormatIpv6Addr(words));
    return true;
}

// Changes one of three unit texts. The optional third argument picks it by "us", "as" or "def";
// without it the unit of the user setting is meant, and any other word fails the call.
bool RunSetUnit(TBuiltInCall& call) {
    TInvParam* p = ArgParam(call, 0);
    QString text;
    if (!p || (call.Args.size() != 2 && call.Args.size() != 3) || !ArgText(call, 1, text))
        return false;
    QString which = QStringLiteral("us");
    if (call.Args.size() == 3 && !ArgText(call, 2, which))
        return false;
    which = which.trimmed().toLower();
    QString* unit = nullptr;
    if (which == QLatin1String("us"))
        unit = &p->UnitText;
    else if (which == QLatin1String("as"))
        unit = &p->UnitAS;
    else if (which == QLatin1String("def"))
        unit = &p->UnitDefault;
    else
        return false;
    // During the copy of actual to user settings units stay as they are. The call still counts as
    // done, so the script goes on.
    TScriptHost* inverter = call.Interpreter.Inverter;
    if (inverter && inverter->IsCopyingASToUS())
        return true;
    // A template only takes over the unit of the user setting; the other two are written to the
    // parameter even then.
    if (unit == &p->UnitText && InTemplate(call)) {
        call.Interpreter.Template->ScriptSetUnit(p, text);
        return true;
    }
    *unit = text;
    return true;
}

// Zero deactivates the parameter, any other integer activates it. Inside a template the arguments
// are still checked, but the parameter is left alone.
bool RunSetActiveState(TBuiltInCall& call) {
    TInvParam* p = ArgParam(call, 0);
    qint32 n = 0;
    if (!p || call.Args.size() != 2 || !ArgInt(call, 1, n))
        return false;
    if (!InTemplate(call))
        p->Deactivated = n == 0;
    return true;
}

// Sets the current access type from a name. "native" returns to the type in the parameter's own
// description, and "sameaslast" repeats the name used by the previous call.
bool RunSetAccessType(TBuiltInCall& call) {
    TInvParam* p = ArgParam(call, 0);
    QString name;
    if (!p || call.Args.size() != 2 || !ArgText(call, 1, name))
        return false;
    TInterpreter& ip = call.Interpreter;
    if (name.compare(QLatin1String("sameaslast"), Qt::CaseInsensitive) == 0)
        name = ip.LastAccessTypeName;
    // The name is remembered, not the resulting type: after "native" on one parameter,
    // "sameaslast" on a second gives the second its own native type. It is stored before the
    // template test, so calls inside a template count as well.
    ip.LastAccessTypeName = name;
    const quint8 type = name.compare(QLatin1String("native"), Qt::CaseInsensitive) == 0
                            ? p->Desc().AccessType
                            : quint8(AccessTypeFromName(name));
    if (!InTemplate(call))
        p->CurAccessType = type;
    return true;
}

// Reads the low 1, 2 or 4 bytes of the last EEPROM value as a signed number and assigns it to as.
// With size 1 a raw 0xFF becomes -1, with size 2 it stays 255.
bool RunEEToASCopySigned(TBuiltInCall& call) {
    TInvParam* p = ArgParam(call, 0);
    qint32 size = 0;
    if (!p || call.Args.size() != 2 || !ArgInt(call, 1, size))
        return false;
    // Stays empty when nothing valid was read or the size is none of 1, 2 and 4. AssignScriptField
    // then treats the field as absent instead of storing a zero.
    RInpVar v = RInpVar::Empty();
    if (p->EELastRead.Valid) {
        const quint32 raw = quint32(p->EELastRead.Value);
        if (size == 1)
            v = RInpVar::Int(qint8(quint8(raw)));
        else if (size == 2)
            v = RInpVar::Int(qint16(quint16(raw)));
        else if (size == 4)
            v = RInpVar::Int(qint32(raw));
    }
    return AssignScriptField(call.Interpreter, p, esfAs, v);
}

// The counterpart of RunEEToASCopySigned: cuts the user setting to the given number of bytes,
// without sign extension, so that -1 becomes 255 for size 1 and 65535 for size 2.
bool RunUSToEECopySigned(TBuiltInCall& call) {
    TInvParam* p = ArgParam(call, 0);
    qint32 size = 0;
    if (!p || call.Args.size() != 2 || !ArgInt(call, 1, size))
        return false;
    // Unlike the opposite direction, an absent setting or an unknown size leaves ee untouched, and
    // the call succeeds.
    if (!p->UserSetting.Valid)
        return true;
    const quint32 raw = quint32(p->UserSetting.Value);
    qint32 v = 0;
    if (size == 1)
        v = qint32(raw & 0xFFu);
    else if (size == 2)
        v = qint32(raw & 0xFFFFu);
    else if (size == 4)
        v = qint32(raw);
    else
        return true;
    return AssignScriptField(call.Interpreter, p, esfEe, RInpVar::Int(v));
}

// A pair argument of lut: decimal value text, "<", decimal key.
bool ParseLutPair(const QString& text, qint32 magnification, qint32& value, qint32& key) {
    // "1.5<3" gives the value text 1.5 and the key 3. There must be exactly one "<" with text on
    // both sides; blanks around either part do not matter.
    const QStringList parts = text.split(QLatin1Char('<'));
    if (parts.size() != 2)
        return false;
    const QString valueText = parts[0].trimmed();
    const QString keyText = parts[1].trimmed();
    if (valueText.isEmpty() || keyText.isEmpty())
        return false;
    bool ok = false;
    key = keyText.toInt(&ok, 10);
    if (!ok)
        return false;
    // The value is brought to the parameter's magnified units here, which lets RunLut assign it as
    // an integer.
    value = MagnifiedStrToInt(valueText, magnification, ok);
    return ok;
}

// CheckLut also runs for calls that are not carried out, so the first argument may not be a
// parameter; a magnification of 1 is then enough to test the form of the pairs.
qint32 LutMagnification(const TBuiltInCall& call) {
    const TInvParam* p = ArgParam(call, 0);
    return p ? p->Magnification : 1;
}

// Made whenever a lut call is read: every pair must have its form.
bool CheckLut(TBuiltInCall& call) {
    const qint32 m = LutMagnification(call);
    // The pairs start at index 3, after the parameter, the field name and the key. They are taken
    // from the raw argument texts, since "value<key" is lut's own notation.
    for (int i = 3; i < call.ArgTexts.size(); ++i) {
        qint32 value = 0;
        qint32 key = 0;
        if (!ParseLutPair(call.ArgTexts[i], m, value, key))
            return false;
    }
    return true;
}

// Looks up the key among the pairs and assigns the value of the first match to the named field. At
// least one pair is required.
bool RunLut(TBuiltInCall& call) {
    TInvParam* p = ArgParam(call, 0);
    const int field = ArgField(call, 1);
    qint32 key = 0;
    if (!p || call.Args.size() < 4 || field == esfNone || !ArgInt(call, 2, key))
        return false;
    for (int i = 3; i < call.ArgTexts.size(); ++i) {
        qint32 value = 0;
        qint32 pairKey = 0;
        if (!ParseLutPair(call.ArgTexts[i], p->Magnification, value, pairKey))
            return false;
        // With several pairs for one key the first wins. The value is already magnified and goes
        // on as an integer, which AssignScriptField does not scale again.
        if (pairKey == key)
            return AssignScriptField(call.Interpreter, p, field, RInpVar::Int(value));
    }
    // A key without a pair is no error: the field keeps its value.
    return true;
}

// The menu in force of a parameter, as one it owns.
AR_ValStringArray* MenuInForce(TInvParam* p) {
    // Tells the menu in force by address, so MenuItems must point at one of the two lists of the
    // parameter's description, as RunAlterMenu sets it. For any other pointer there is no menu to
    // edit.
    if (p->MenuItems == &p->Desc().ValueStrings)
        return &p->EditDesc().ValueStrings;
    if (p->MenuItems == &p->Desc().ValueStringsAlt1)
        return &p->EditDesc().ValueStringsAlt1;
    return nullptr;
}

// Marks the menu entries whose values are listed after the parameter. A value that occurs several
// times in the menu has all its entries marked, and one that does not occur is passed over.
bool SetMenuEntriesDeactivated(TBuiltInCall& call, bool deactivated) {
    TInvParam* p = ArgParam(call, 0);
    if (!p || call.Args.size() < 2)
        return false;
    // Inside a template menu stays nullptr: the loop then merely checks that the arguments are
    // integers.
    AR_ValStringArray* menu = InTemplate(call) ? nullptr : MenuInForce(p);
    for (int i = 1; i < call.Args.size(); ++i) {
        qint32 value = 0;
        if (!ArgInt(call, i, value))
            return false;
        if (menu)
            for (RValString& e : *menu)
                if (e.Value == value)
                    e.Deactivated = deactivated;
    }
    // Bumped once for the whole call, after the last entry, however many entries changed.
    if (menu)
        p->BumpChangeCount();
    return true;
}

bool RunDeactivateMenuEntry(TBuiltInCall& call) { return SetMenuEntriesDeactivated(call, true); }
bool RunActivateMenuEntry(TBuiltInCall& call) { return SetMenuEntriesDeactivated(call, false); }

// Decimal places may be set only by the label parameter's scripts, except in
// the extended dialect.
bool CheckSetDecimalPlaces(TBuiltInCall& call) {
    // As a Check this runs whenever the call is read, so the message also appears for a call that
    // is not carried out.
    TInterpreter& ip = call.Interpreter;
    if (ip.ExtendedDialect() || IsLabelParam(ip.Param))
        return true;
    SetDecimalPlacesMessage(
        call,
        QStringLiteral("SetDecimalPlaces function may only be called from Ident_Label parameter"));
    return false;
}

// Gives a parameter 0 to 4 decimal places and the matching magnification, for instance 2 places
// and 100. Stored values are not converted here.
bool RunSetDecimalPlaces(TBuiltInCall& call) {
    TInvParam* p = ArgParam(call, 0);
    if (!p || call.Args.size() != 2)
        return false;
    qint32 n = -1;
    // An invalid count is reported and left unapplied: the magnification must
    // stay a power of ten the values can be divided by.
    if (!ArgInt(call, 1, n) || n < 0 || n > 4) {
        SetDecimalPlacesMessage(call,
                                QStringLiteral("SetDecimalPlaces function incorrect parameter"));
        return true;
    }
    // Only the normal dialect is told that the call has no place in a template; the extended one
    // skips it silently. In both the script continues.
    if (InTemplate(call)) {
        if (!call.Interpreter.ExtendedDialect())
            SetDecimalPlacesMessage(
                call,
                QStringLiteral("SetDecimalPlaces function may not be called inside of template"));
        return true;
    }
    // Decimal places and magnification have to change together: AssignScriptField scales floats by
    // the first, while ReadScriptField converts values back with the second.
    p->EditDesc().DecimalPlaces = n;
    p->Magnification = Pow10Int(n);
    p->DisplayMagnification = p->Magnification;
    p->DisplayDivisor = 1;
    return true;
}

// Selects the list of value texts, 0 for the normal and 1 for the alternative one. It points at
// the description's own lists, by whose addresses MenuInForce recognises them.
bool RunAlterMenu(TBuiltInCall& call) {
    TInvParam* p = ArgParam(call, 0);
    qint32 n = 0;
    if (!p || call.Args.size() != 2 || !ArgInt(call, 1, n))
        return false;
    if (n == 0)
        p->MenuItems = &p->Desc().ValueStrings;
    else if (n == 1)
        p->MenuItems = &p->Desc().ValueStringsAlt1;
    else
        return false;
    return true;
}

// A new limit, and the user setting brought inside it when it lies beyond.
bool ChangeLimitAndAdaptUS(TBuiltInCall& call, bool high) {
    TInvParam* p = ArgParam(call, 0);
    qint32 v = 0;
    if (!p || call.Args.size() != 2 || !ArgInt(call, 1, v))
        return false;
    TExecFlow* flow = AddToFlow(call.Interpreter.Flow, eecScriptSetsValue);
    // The limit goes in first, and the user setting is then judged as the parameter holds it after
    // that change.
    p->SetColumnValue(high ? ehiRangeHigh : ehiRangeLow, v, flow, false, QString(), true);
    const RInverterValue& us = p->UserSetting;
    // With a new upper limit of 50, a user setting of 80 becomes 50 while one of 50 or less stays.
    // An absent setting is not filled in. The adapted value goes through the same column as a
    // script's assignment to us.
    if (us.Valid && (high ? us.Value > v : us.Value < v))
        p->SetColumnValue(ehiOFFLineEdit, v, flow, true, QString(), true);
    return true;
}

bool RunChangeHiAndAdaptUS(TBuiltInCall& call) { return ChangeLimitAndAdaptUS(call, true); }
bool RunChangeLoAndAdaptUS(TBuiltInCall& call) { return ChangeLimitAndAdaptUS(call, false); }

// Turns a magnified integer into a real number: 1234 read from a parameter with magnification 100
// gives 12.34. The parameter comes from the interpreter's record of the last one read, so the call
// depends on its argument having read a field.
bool RunParFloat(TBuiltInCall& call) {
    if (call.Args.size() != 1 || !call.Args[0].IsNumeric())
        return false;
    TInvParam* context = call.Interpreter.LastReadParam;
    if (!context) {
        call.Interpreter.ErrorLine(QStringLiteral("ParseFloat error: context param is nil"));
        return false;
    }
    // A magnification of zero counts as 1, which keeps the division defined.
    const qint32 m = context->Magnification == 0 ? 1 : context->Magnification;
    call.Result = RInpVar::Float(double(call.Args[0].IntValue) / double(m));
    return true;
}

bool RunDirFloat(TBuiltInCall& call) {
    qint32 i = 0;
    if (call.Args.size() != 1 || !ArgInt(call, 0, i))
        return false;
    // Takes the integer as it stands, without a magnification. The step through single precision
    // drops digits of large numbers: 16777217 becomes 16777216.
    call.Result = RInpVar::Float(double(float(i)));
    return true;
}

bool RunIntTrunc(TBuiltInCall& call) {
    if (call.Args.size() != 1 || !call.Args[0].IsNumeric())
        return false;
    // Relies on a numeric value carrying its integer form in IntValue also when its kind is float.
    call.Result = RInpVar::Int(call.Args[0].IntValue);
    return true;
}

// The last decimal digit rounded to 0 or 5: 0..3 down, 4 and 5 to 5, 6..9 up;
// a negative value loses its last digit toward zero.
qint32 RoundLastDigit05(qint32 q) {
    // In C++ the remainder has the sign of q: -17 % 10 is -7, so -17 becomes -10.
    if (q < 0)
        return q - q % 10;
    // Computed in 64 bits because rounding up may leave the 32-bit range: 2147483647 would become
    // 2147483650 and is brought back to 2147483640. Ordinary cases are 23 to 20, 24 to 25 and 26
    // to 30.
    const qint64 d = q % 10;
    const qint64 base = qint64(q) - d;
    const qint64 r = d <= 3 ? base : d <= 5 ? base + 5 : base + 10;
    // At the very top the value rounds down to stay within 32 bits.
    return r > Int32Max ? qint32(r - 10) : qint32(r);
}

// Rounds the third argument in the parameter's magnified units and assigns it to the field named
// by the second.
bool RunRoundLastDigit05ForPar(TBuiltInCall& call) {
    TInvParam* p = ArgParam(call, 0);
    const int field = ArgField(call, 1);
    if (!p || call.Args.size() != 3 || field == esfNone)
        return false;
    // An integer counts as magnified already, a float is multiplied first: 1.75 at magnification
    // 100 is 175 and stays so, while the integer 176 becomes 180. The result is assigned as an
    // integer to avoid a second scaling.
    const RInpVar& x = call.Args[2];
    qint32 q = 0;
    if (x.Kind == RInpVar::KindInt)
        q = x.IntValue;
    else if (x.Kind == RInpVar::KindFloat)
        q = RInpVar::Float(x.FloatValue * double(p->Magnification)).IntValue;
    else
        return false;
    return AssignScriptField(call.Interpreter, p, field, RInpVar::Int(RoundLastDigit05(q)));
}

// {name, arg flag, has value, ignores argument errors, records context, check, run}
constexpr std::array<RScriptBuiltIn, 21> BuiltInTable{{
    {"setustodefifneeded", true, false, false, false, nullptr, RunSetUSToDefIfNeeded},
    {"setipv4addr", true, false, false, false, nullptr, RunSetIpv4Addr},
    {"setipv6addr", true, false, false, false, nullptr, RunSetIpv6Addr},
    {"setunit", true, false, false, false, nullptr, RunSetUnit},
    {"setactivestate", false, false, false, false, nullptr, RunSetActiveState},
    {"setaccesstype", false, false, false, false, nullptr, RunSetAccessType},
    {"eetoascopysigned", false, false, false, false, nullptr, RunEEToASCopySigned},
    {"comment", false, false, false, false, nullptr, RunNothing},
    {"lut", false, false, false, false, CheckLut, RunLut},
    {"ustoeecopysigned", false, false, false, false, nullptr, RunUSToEECopySigned},
    {"deactivatemenuentry", false, false, false, false, nullptr, RunDeactivateMenuEntry},
    {"activatemenuentry", false, false, false, false, nullptr, RunActivateMenuEntry},
    {"breakpoint", false, false, true, false, nullptr, RunNothing},
    {"setdecimalplaces", true, false, false, false, CheckSetDecimalPlaces, RunSetDecimalPlaces},
    {"altermenu", true, false, false, false, nullptr, RunAlterMenu},
    {"changehiandadaptusifneeded", false, false, false, false, nullptr, RunChangeHiAndAdaptUS},
    {"changeloandadaptusifneeded", false, false, false, false, nullptr, RunChangeLoAndAdaptUS},
    {"parfloat", false, true, false, true, nullptr, RunParFloat},
    {"dirfloat", false, true, false, true, nullptr, RunDirFloat},
    {"inttrunc", false, true, false, true, nullptr, RunIntTrunc},
    {"roundlastdigit05forpar", false, false, false, false, nullptr, RunRoundLastDigit05ForPar},
}};

} // namespace

// The comparison is case-sensitive, so callers lower the name first. Anything unknown, the empty
// name included, gives esfNone.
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

// The span refers to a constant table that lives as long as the program, as BuiltInIndexOf needs:
// it keeps pointers into the table and knows it again by its address.
std::span<const RScriptBuiltIn> ScriptBuiltIns() { return BuiltInTable; }

namespace {

// The names of a table of built-ins, measured once and sorted (table order
// among equal names), so that a word is found by a binary search: the
// names that begin with a word stand together, the name equal to it first.
struct TBuiltInIndex {
    // Table and Size together identify the table this index was made for.
    const RScriptBuiltIn* Table = nullptr;
    size_t Size = 0;
    // Each view and pointer refers to the table's own rows; nothing is copied.
    std::vector<std::pair<QLatin1StringView, const RScriptBuiltIn*>> Sorted;
    // Whether a name has a dot: without one, no name begins with a field
    // word such as "p1.us", which is then not looked for.
    bool DotInNames = false;
};

// Tables are static arrays (the program's, and the tests' own), so an index
// is made once per table and kept.
const TBuiltInIndex& BuiltInIndexOf(std::span<const RScriptBuiltIn> table) {
    // Holds pointers, not the indexes themselves, so that a reference returned earlier stays valid
    // when the vector grows.
    static std::vector<std::unique_ptr<TBuiltInIndex>> indexes;
    for (const auto& index : indexes)
        if (index->Table == table.data() && index->Size == table.size())
            return *index;
    auto index = std::make_unique<TBuiltInIndex>();
    index->Table = table.data();
    index->Size = table.size();
    index->Sorted.reserve(table.size());
    for (const RScriptBuiltIn& b : table) {
        index->Sorted.emplace_back(QLatin1StringView(b.Name), &b);
        index->DotInNames = index->DotInNames || index->Sorted.back().first.contains(QLatin1Char('.'));
    }
    std::stable_sort(index->Sorted.begin(), index->Sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    indexes.push_back(std::move(index));
    return *indexes.back();
}

} // namespace

const RScriptBuiltIn* FindScriptBuiltIn(std::span<const RScriptBuiltIn> table, const QString& word,
                                        bool& ambiguous) {
    // Set on every path, so a caller can tell an unknown word from one that fits several names,
    // both of which return nullptr.
    ambiguous = false;
    const TBuiltInIndex& index = BuiltInIndexOf(table);
    const auto& sorted = index.Sorted;
    const QStringView key(word);
    // A plain scan: words are short, and a library search costs more than
    // the word's length. From the end, where a field word has its dot.
    if (!index.DotInNames && std::find(key.rbegin(), key.rend(), QChar(u'.')) != key.rend())
        return nullptr;
    // Finds the first name that does not sort before the word. If any name begins with the word,
    // this one does.
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), key,
                                        [](const auto& entry, QStringView w) { return w.compare(entry.first) > 0; });
    if (first == sorted.end() || !first->first.startsWith(key))
        return nullptr;
    // An exact match wins over longer names that begin with the same letters.
    if (first->first.size() == key.size())
        return first->second;
    // No name equals the word; it must begin only one of them.
    const auto next = first + 1;
    // Looking at one neighbour is enough because names with a common beginning stand together. In
    // the built-in table "par" finds parfloat alone, while "set" fits setaccesstype and
    // setactivestate and is ambiguous.
    if (next != sorted.end() && next->first.startsWith(key)) {
        ambiguous = true;
        return nullptr;
    }
    return first->second;
}

qint32 ScaleScriptFloat(double value, int decimals, bool extended) {
    // Has to come first: every comparison with NaN is false, so it would slip past both limits
    // below.
    if (std::isnan(value))
        return 0;
    // Beyond 32 bits the value is held at the nearest end.
    const double limit = 2147483648.0 / double(Pow10Int(qBound(0, decimals, 9)));
    if (value >= limit)
        return Int32Max;
    if (value <= -limit)
        return Int32Min;
    // The extended dialect scales in double precision; the normal one narrows the value to single
    // precision first, which can alter its last digits.
    return extended ? ScaleDoubleToInt(decimals, value) : ScaleSingleToInt(decimals, float(value));
}

RInpVar ReadScriptField(TInterpreter& interpreter, TInvParam* param, int field) {
    const bool extended = interpreter.ExtendedDialect();
    // The template is asked before anything else, so with one set neither the address nor a
    // recalculation is taken from the parameter.
    if (interpreter.Template) {
        QVariant value;
        interpreter.Template->ScriptReadField(extended, param, value, field);
        return FromVariant(value);
    }
    if (field == esfAdr)
        return RInpVar::Int(param->Address);
    if (field == esfMagn)
        return RInpVar::Int(param->Magnification);
    // Must happen before the cell is fetched, or the script would see the actual setting from
    // before the recalculation. It is skipped while assignments are suppressed, since it changes
    // the parameter.
    if (field == esfAs && interpreter.Event == eseReadAS && !interpreter.AssignmentsSuppressed())
        param->RecalcReadAS(AddToFlow(interpreter.Flow, eecScriptReadsValue));
    const RInverterValue* cell = CellOf(param, field);
    if (!cell)
        return RInpVar::Empty();
    // Only the default can hold a float of its own, put there by AssignScriptField. It is then
    // read back as a float even in the normal dialect, where other cells are read as integers.
    const bool storedFloat = field == esfDef;
    const bool wantFloat = extended || (storedFloat && cell->HasFloat());
    RInpVar out;
    InvValueToInpVar(*cell, wantFloat, param->Magnification, out, storedFloat);
    return out;
}

bool AssignScriptField(TInterpreter& interpreter, TInvParam* param, int field,
                       const RInpVar& value) {
    // Empty and text values count as absent; v then stays 0 and only fills the argument next to
    // the flag.
    const bool present = value.IsNumeric();
    qint32 v = 0;
    // Only floats are scaled. With two decimal places the integer 150 is stored as 150, whereas
    // the float 1.5 is first brought to magnified units.
    if (value.Kind == RInpVar::KindFloat)
        v = ScaleScriptFloat(value.FloatValue, param->Desc().DecimalPlaces,
                             interpreter.ExtendedDialect());
    else if (value.Kind == RInpVar::KindInt)
        v = value.IntValue;
    TExecFlow* flow = AddToFlow(interpreter.Flow, eecScriptSetsValue);
    if (interpreter.Template) {
        interpreter.Template->ScriptWriteField(flow, param, present ? QVariant(v) : QVariant(),
                                               field);
        return true;
    }
    TScriptMonitor* s = interpreter.Monitor();
    // Without a monitor, tracing alone decides; with one, its setting for assignments must be on
    // as well.
    if (interpreter.Tracing() && (!s || s->LogAssignsAndFunctions()))
        interpreter.TraceLine(QStringLiteral("ASSIGN ") + param->Desc().Ident + QLatin1Char('.') +
                              ScriptFieldName(field) + QStringLiteral(":=") +
                              TraceValue(param, present, v));
    // While the inverter copies its actual settings to the user settings the
    // visible parameters keep theirs.
    if ((field == esfAs || field == esfUs) && param->Desc().Visible && interpreter.Inverter &&
        interpreter.Inverter->IsCopyingASToUS())
        return true;
    switch (field) {
    case esfAs:
        // An absent value invalidates the actual setting instead of writing 0 to it.
        if (present)
            param->SetAS(v, true, flow);
        else
            param->InvalidateAS();
        return true;
    case esfUs:
        param->SetColumnValue(ehiOFFLineEdit, v, flow, true, QString(), present);
        return true;
    case esfEe:
        // Absence is ignored here: whatever was set for writing earlier remains.
        if (present)
            param->SetEEForWrite(v);
        return true;
    case esfHi:
    case esfHias:
    case esfLo:
    case esfLoas:
        param->SetColumnValue(ColumnOf(field), v, flow, false, QString(), present);
        return true;
    case esfDef:
        // The column receives the scaled integer; the unscaled float is put beside it afterwards.
        // For an integer such as 150 the float is simply 150.0.
        param->SetColumnValue(ehiDefault, v, flow, false, QString(), present);
        // The default keeps the value as assigned, unscaled, for this run.
        param->DefaultValue.SetFloatValue(value.Kind == RInpVar::KindFloat ? value.FloatValue
                                                                           : double(v));
        param->DefaultValue.SetHasFloat(true);
        // Notes the parameter in the collection's list of defaults that carry a float, once
        // however often the script assigns it.
        if (interpreter.Inverter)
            if (TParamCollection* params = interpreter.Inverter->ScriptParams();
                params && !params->FloatDefaults.contains(param))
                params->FloatDefaults.append(param);
        return true;
    case esfAdr:
        // -1 stands for no address.
        param->Address = present ? v : -1;
        return true;
    // These two are accepted without effect, so a script that assigns them does not fail.
    case esfOldus:
    case esfMagn:
        return true;
    default:
        return false;
    }
}

namespace {

// Whether CheckFieldAccess looks at the running script's references at all.
bool FieldAccessChecked(const TInterpreter& interpreter) {
    // The event range matters beyond the rule itself: callers use the event as an index into
    // AllowedFieldsByEvent once this returns true.
    const TInvParam* self = interpreter.Param;
    TScriptHost* inverter = interpreter.Inverter;
    const int event = interpreter.Event;
    if (!self || !inverter || self->Desc().InverterProperty || event < eseWriteAS ||
        event > eseChangeUS)
        return false;
    return InvClassRowOf(inverter->InvClass()).CheckScripts;
}

} // namespace

quint16 QuietlyAccessedFields(const TInterpreter& interpreter) {
    // All bits set means that no reference needs a closer look. Otherwise the mask is the stricter
    // side: a field outside it may still pass without a message when the referenced parameter is
    // an inverter property.
    if (!FieldAccessChecked(interpreter))
        return 0xFFFF;
    return AllowedFieldsByEvent[interpreter.Event];
}

void CheckFieldAccess(TInterpreter& interpreter, const QString& reference, TInvParam* referenced) {
    if (!FieldAccessChecked(interpreter))
        return;
    const TInvParam* self = interpreter.Param;
    const int event = interpreter.Event;
    // For "p1.us" the part after the dot is looked up. Without a dot indexOf gives -1 and the
    // whole reference is taken as the field name.
    const int dot = reference.indexOf(QLatin1Char('.'));
    const int field = ScriptFieldFromName(reference.mid(dot + 1));
    // In a ReadAS script "p1.as" ends here, while "p1.us" goes on to the messages. This comes
    // before the test for nullptr, so an unknown parameter with an allowed field is not reported.
    if (InSet(AllowedFieldsByEvent[event], field))
        return;
    const QString where = self->Desc().Ident + QLatin1Char('.') + ScriptEventName(event);
    const QString quoted = QLatin1Char('"') + reference + QLatin1Char('"');
    // Only runs with a host get here (FieldAccessChecked).
    TMainServices& services = interpreter.Inverter->Services();
    if (!referenced)
        services.ShowStatusMsg(QStringLiteral("Param nil in ") + where + QStringLiteral(": (") +
                                   quoted + QLatin1Char(')'),
                               1);
    else if (!referenced->Desc().InverterProperty)
        services.ShowStatusMsg(QStringLiteral("Param \"") + self->Desc().Ident +
                                   QStringLiteral("\".") + ScriptEventName(event) +
                                   QStringLiteral(": unallowd field accessed (") + quoted +
                                   QLatin1Char(')'),
                               1);
}

void CheckCriticalField(TInterpreter& interpreter, TInvParam* referenced, int field,
                        bool assignment) {
    const TInvParam* self = interpreter.Param;
    const int event = interpreter.Event;
    // Needs the test switched on, tracing active and both parameters known. The event range keeps
    // the index into CriticalRules within the scripts' own rows.
    if (!interpreter.CriticalCheck || !interpreter.Trace || !self || !referenced ||
        event < eseWriteAS || event > eseChangeUS)
        return;
    // When the script's parameter is no inverter property, the kind of the referenced one plays no
    // part.
    const int column = !self->Desc().InverterProperty        ? 0
                       : referenced->Desc().InverterProperty ? 1
                                                             : 2;
    const RCriticalRule& rule = CriticalRules[event];
    // For example, a ReadAS script of a non-property may assign as and adr; assigning hi produces
    // a line. The assignment itself is not held back.
    if (InSet(assignment ? rule.Assign[column] : rule.Read[column], field))
        return;
    const QString where = self->Desc().Ident + QLatin1Char('.') + ScriptEventName(event);
    const QString target = referenced->Desc().Ident + QLatin1Char('.') + ScriptFieldName(field);
    TScriptMonitor* s = interpreter.Monitor();
    if (!s)
        return;
    if (assignment)
        s->AddLine(QStringLiteral("Critical field assignment in ") + where + QStringLiteral(": ") +
                   target + QStringLiteral(":="));
    else
        s->AddLine(QStringLiteral("Critical field read out in   ") + where + QStringLiteral(": x:=") +
                   target);
}
