/*
 * Holds the run-time state of one drive parameter: its definition, default, limits, user setting,
 * actual settings and pending communication actions. A drive reply enters through SetEELastRead,
 * and RecalcReadAS turns it into the actual setting. In the other direction an accepted value
 * passes RecalcWriteAS or RecalcWriteUS into EEForWrite, and the SetSuitableCommAction methods
 * mark what the communication has to do. Definitions are shared between parameters and copied on
 * the first change. ActiveSlot picks which actual setting most methods work on, and the In...
 * flags stop scripts from re-entering the step that started them. InitRuntime must run once the
 * definition is in place, because it copies the working values from it.
 */
#include "drivemodel/InvParam.h"
#include "drivemodel/InvClasses.h"

#include "common/Clock.h"
#include "common/Common.h"
#include "common/MLConst.h"
#include "common/QvError.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ParamOwner.h"
#include "common/MainServices.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <utility>

// A parameter without an owner has no switches of its own and falls back to the common defaults.
const TParamSwitches& TInvParam::switches() const {
    return Inverter ? Inverter->Switches() : TParamSwitches::Defaults();
}

void TInvParam::tellProjectDataEdited() const {
    // Parameters without an owner (properties of a project or a line) tell
    // their holder through OnChange.
    if (Inverter)
        if (TInverterNotifier* notifier = Inverter->Notifier())
            emit notifier->ProjectDataEdited();
}

void InitParamDescriptor(RInvParamDescriptor& descriptor) {
    descriptor = RInvParamDescriptor();
}

// A lasting empty list that MenuItems can point at before a definition is set, so that the pointer
// is not null.
const AR_ValStringArray& EmptyMenu() {
    static const AR_ValStringArray menu;
    return menu;
}

// One ownerless parameter shared by all callers, made on first use. It sits behind a plain static
// pointer, so no destructor runs for it at program exit.
TInvParam& DummyParam() {
    static TInvParam* param = [] {
        auto* p = new TInvParam(nullptr);
        p->InitRuntime();
        return p;
    }();
    return *param;
}

namespace {

// The definition of parameters made without one: shared, so that a parameter
// that is given a definition field by field copies it first.
const std::shared_ptr<RInvParamDescriptor>& ClearedDescriptor() {
    // This static keeps a reference of its own. A parameter that still uses the cleared definition
    // therefore sees a use count of at least 2, and EditDesc copies it instead of writing into the
    // shared one.
    static const auto* descriptor =
        new std::shared_ptr<RInvParamDescriptor>(std::make_shared<RInvParamDescriptor>());
    return *descriptor;
}

} // namespace

TInvParam::TInvParam(TParamOwner* inverter)
    : Clock(&TClock::System()), Inverter(inverter), m_desc(ClearedDescriptor()) {
    MenuItems = &EmptyMenu();
}

void TInvParam::ReplaceDesc(std::shared_ptr<RInvParamDescriptor> descriptor) {
    // The old definition is held until the end of the method, because MenuItems is compared with
    // the addresses of its menus below. It may be the last reference to it.
    const std::shared_ptr<RInvParamDescriptor> old = std::exchange(m_desc, std::move(descriptor));
    // The new definition may arrive with deactivated entries, so the next ActivateAllMenuValues
    // has to look through its menus again.
    m_menusMayBeDeactivated = true;
    // The menu in force may be one of the descriptor's.
    if (MenuItems == &old->ValueStrings)
        MenuItems = &m_desc->ValueStrings;
    else if (MenuItems == &old->ValueStringsAlt1)
        MenuItems = &m_desc->ValueStringsAlt1;
}

// Copy on write: with a use count of 1 the definition is edited in place, otherwise this parameter
// first gets its own copy. The reference returned must not be kept across a later ShareDesc or
// SetDesc, which can release the object behind it.
RInvParamDescriptor& TInvParam::EditDesc() {
    if (m_desc.use_count() != 1)
        ReplaceDesc(std::make_shared<RInvParamDescriptor>(*m_desc));
    // Set even when no copy was made, since ReplaceDesc did not run in that case.
    m_menusMayBeDeactivated = true; // the caller may deactivate an entry
    return *m_desc;
}

void TInvParam::ShareDesc(std::shared_ptr<RInvParamDescriptor> descriptor) {
    if (descriptor)
        ReplaceDesc(std::move(descriptor));
}

// Takes a private copy, unlike ShareDesc, which joins the definition handed in. Neither refreshes
// the working values; that is left to ResetRuntimeValues.
void TInvParam::SetDesc(const RInvParamDescriptor& descriptor) {
    ReplaceDesc(std::make_shared<RInvParamDescriptor>(descriptor));
}

namespace {

template <typename TTest>
bool AnyMenuEntry(const AR_ValStringArray& menu, const TTest& test) {
    return std::any_of(menu.cbegin(), menu.cend(), test);
}

} // namespace

// The menus are shared with the other inverters of the definition: they are
// written (and this parameter given its own copy) only when an entry changes.
void TInvParam::ActivateAllMenuValues() {
    // The flag spares the menu scan on each reset while nothing can have been deactivated since
    // the last one.
    if (!m_menusMayBeDeactivated)
        return;
    const auto deactivated = [](const RValString& e) {
        return e.Deactivated;
    };
    if (AnyMenuEntry(Desc().ValueStrings, deactivated) ||
        AnyMenuEntry(Desc().ValueStringsAlt1, deactivated)) {
        RInvParamDescriptor& d = EditDesc();
        for (AR_ValStringArray* menu : {&d.ValueStrings, &d.ValueStringsAlt1})
            for (RValString& e : *menu)
                e.Deactivated = false;
    }
    // Cleared last, because EditDesc above sets it again.
    m_menusMayBeDeactivated = false;
}

// Marks each entry with this value in both menus, duplicates included. When no active entry
// matches it returns before EditDesc, so a shared definition is not copied for nothing.
void TInvParam::DeactivateMenuValue(qint32 value) {
    const auto active = [value](const RValString& e) {
        return e.Value == value && !e.Deactivated;
    };
    if (!AnyMenuEntry(Desc().ValueStrings, active) &&
        !AnyMenuEntry(Desc().ValueStringsAlt1, active))
        return;
    RInvParamDescriptor& d = EditDesc();
    for (AR_ValStringArray* menu : {&d.ValueStrings, &d.ValueStringsAlt1})
        for (RValString& e : *menu)
            if (e.Value == value)
                e.Deactivated = true;
}

TInvParam::~TInvParam() = default;

// The counter tells shown grids which rows to repaint, and the notifier learns that something
// changed. Code that writes a value field directly has to call this itself.
void TInvParam::BumpChangeCount() {
    ++ChangeCount;
    if (Inverter)
        if (TInverterNotifier* notifier = Inverter->Notifier())
            notifier->NoteValueChanged();
}

// Most link lists may never be needed, so they are allocated by the first EditLinks. Until then
// readers get one shared empty set.
const TParamLinks& TInvParam::Links() const {
    static const TParamLinks none;
    return m_links ? *m_links : none;
}

TParamLinks& TInvParam::EditLinks() {
    if (!m_links)
        m_links = std::make_unique<TParamLinks>();
    return *m_links;
}

// The definition has to be set before InitRuntime, which derives limits, scaling and group from
// it. The caller owns the result, while the owner is only pointed at.
std::unique_ptr<TInvParam> TInvParam::CreateForDescriptor(const RInvParamDescriptor& descriptor,
                                                          TParamOwner* inverter) {
    auto param = std::make_unique<TInvParam>(inverter);
    param->SetDesc(descriptor);
    param->InitRuntime();
    return param;
}

// Puts the working values back to those of the definition and drops user setting, actual settings
// and pending actions. It does not call BumpChangeCount, and the scaling and identifier parts set
// by InitRuntime stay as they are.
void TInvParam::ResetRuntimeValues() {
    DefaultValue = Desc().IdfDefault;
    PrevDefault.Clear();
    Address = Desc().IdfAddress;
    OrgAddress = Desc().IdfAddress;
    OrgAddressReplaced = false;
    RangeLow = Desc().IdfRangeLow;
    RangeHigh = Desc().IdfRangeHigh;
    RangeLowAS = Desc().IdfRangeLow;
    RangeHighAS = Desc().IdfRangeHigh;
    UserSetting.Clear();
    OldUserSetting.Clear();
    PreviewSetting.Clear();
    UnitText = Desc().Unit;
    UnitAS = Desc().Unit;
    UnitDefault = Desc().Unit;
    CurAccessType = Desc().AccessType;
    // This can swap the definition for a private copy, so the address of the menu is taken only
    // afterwards.
    ActivateAllMenuValues();
    MenuItems = &Desc().ValueStrings;
    EELastRead.Clear();
    EEForWrite.Clear();
    // Slot 0 holds the value that is shown; QueueRead switches to slot 1 for script batches.
    ActiveSlot = 0;
    for (RInverterValue& v : ActualSetting)
        v.Clear();
    Deactivated = false;
    KpxPidFlag = false;
    PendingActions = 0;
    WriteProcessFlag = false;
    RunWriteability = 0;
}

void TInvParam::InitRuntime() {
    ResetRuntimeValues();
    // In OPC terms 1 is readable and 3 is readable and writeable.
    OpcAccessRights = CurAccessType == eatReadonly ? 1 : 3;
    // WriteFromOPC handles code 8 as text and code 3 as a 32-bit integer.
    OpcVarType = Desc().DisplayKind == edkString ? 8 : 3;
    // The scaling follows from the decimals stored and the decimals displayed. It is computed once
    // here, so a definition with other decimals needs InitRuntime again.
    const RMagnification m = CalcMagnification(Desc().DecimalPlaces, Desc().DisplayedDecimalPlaces);
    Magnification = m.Magnification;
    DisplayMagnification = m.DisplayMagnification;
    DisplayDivisor = m.DisplayDivisor;
    GroupLetter = GroupLetterOf(Desc().Ident).toLatin1();
    GroupNumber = GroupNumberOf(Desc().Ident);
    // Five-character codes such as dA-54 belong to the classes that name
    // their parameters that way.
    CodePrefix =
        (Inverter && Inverter->Caps().NewNamingFlag) ? CodePrefixOf(Desc().Ident) : QString();
}

namespace {

// Column kinds the value setters and checks act on.
constexpr int ColRange = ehiRange;
constexpr int ColDefault = ehiDefault;
constexpr int ColUser = ehiOFFLineEdit;
constexpr int ColActual = ehiActualValue;

// Monitor samples: closer ones are dropped, the buffer holds at most so many
// and grows by so many at a time.
constexpr qint64 SampleSpacingMs = 50;
// At a spacing of 50 ms the full buffer covers about 100 seconds at least, more when samples
// arrive less often.
constexpr int SampleBufferLimit = 2000;
constexpr int SampleBufferStep = 50;

// OPC qualities.
constexpr int OpcQualityBad = 0;
constexpr int OpcQualityUncertain = 64;
constexpr int OpcQualityGood = 192;

// Kinds whose values can be switched off entry by entry. It is wider than isClosedMenuKind, which
// names the kinds that take nothing but menu entries.
bool isMenuKind(int kind) {
    return kind == edkMenuOnly || kind == edkMenu || kind == edkMenuHexdec
           || kind == edkValueWithMenu || kind == edkHexdecToOPCode;
}

// Whether the value can be held by the parameter's one or two bytes at all;
// anything else would reach the drive cut to another value.
bool fitsStorage(const RInvParamDescriptor& d, qint32 value) {
    // A value spread over a second register is as wide as both.
    if ((d.Size != 1 && d.Size != 2) || d.SecondAddress >= 0)
        return true;
    // Size 1 gives 0..255, or -128..127 when signed; Size 2 gives 0..65535, or -32768..32767 when
    // signed.
    const int bits = 8 * d.Size;
    const qint64 low = d.SignedInt ? -(qint64(1) << (bits - 1)) : 0;
    const qint64 high = d.SignedInt ? (qint64(1) << (bits - 1)) - 1 : (qint64(1) << bits) - 1;
    return value >= low && value <= high;
}

// A menu whose entries are the only values the drive takes.
bool isClosedMenuKind(int kind) {
    // edkValueWithMenu is left out because it also takes plain numbers within the limits.
    return kind == edkMenuOnly || kind == edkMenu || kind == edkMenuHexdec;
}

// A name given as a literal, its length known without counting.
struct TIdentName {
    // N counts the terminating zero of the literal, hence the 1 taken off.
    template <size_t N>
    constexpr TIdentName(const char (&name)[N]) : View(name, qsizetype(N - 1)) {}
    QLatin1StringView View;
};

bool identIs(const QString& ident, std::initializer_list<TIdentName> names) {
    for (const TIdentName& name : names) {
        // Case folds one character to one: a length that differs decides at once.
        if (ident.size() == name.View.size() && ident.compare(name.View, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Shows a text on the status line of the owner's services. A parameter
// without owner (a project or line property, the dummy parameter) has nobody
// to tell.
void statusMsg(const TParamOwner* owner, const QString& text, quint8 toLog = 1,
               qint32 boxKind = 0) {
    if (owner)
        owner->Services().ShowStatusMsg(text, toLog, boxKind);
}

// Runs one script of a parameter; false when it failed.
bool runScript(TInvParam* param, const QString& script, TExecFlow* flow, Enum_ExecFlowCode code,
               int event) {
    // The owner is used without a check, so callers make sure that Inverter is set before they
    // come here.
    return param->Inverter->RunScript(script, AddToFlow(flow, code), param, event);
}

// Sets a re-entry guard for the lifetime of the object.
class TGuard {
public:
    // Callers test the flag before they construct the guard. The destructor writes false and not
    // the former value, so a nested guard on the same flag would open it too early. It also clears
    // the flag when a script throws.
    explicit TGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~TGuard() { m_flag = false; }
    // A copy would clear the flag at its own end, while the first guard is still meant to hold it.
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

private:
    bool& m_flag;
};

} // namespace

// --- Reading values ----------------------------------------------------------

RInverterValue TInvParam::GetAS() const { return ActualSetting[ActiveSlot]; }
// Reads slot 0 even while a script batch has made another slot active.
RInverterValue TInvParam::GetPrimaryAS() const { return ActualSetting[0]; }

qint32 TInvParam::GetASIntDef(qint32 defaultValue) const {
    const RInverterValue& v = ActualSetting[ActiveSlot];
    return v.Valid ? v.Value : defaultValue;
}

QString TInvParam::GetASString() const {
    return ActualSetting[0].Text();
}

// True only when both values exist; a missing one is not a difference.
bool TInvParam::ASDiffersFromUS() const {
    const RInverterValue& as = ActualSetting[ActiveSlot];
    return as.Valid && UserSetting.Valid && as.Value != UserSetting.Value;
}

bool TInvParam::USDiffersFromDef() const {
    return UserSetting.Valid && DefaultValue.Valid && UserSetting.Value != DefaultValue.Value;
}

bool TInvParam::ActiveUSDiffersFromDef() const { return !Deactivated && USDiffersFromDef(); }

bool TInvParam::HasWriteableUS() const {
    return UserSetting.Valid && IsWriteableAccess() && !Deactivated;
}

// Both the current access type and the one in the definition must allow writing. The exception is
// a parameter switched off by another one, which still counts as writeable for classes whose row
// has no ModbusUsb. Without an owner class 0 applies, whose row is zero, so the exception holds
// there too.
bool TInvParam::IsWriteableAccess() const {
    auto writeable = [](int t) { return t == eatReadWrite || t == eatWriteonly; };
    if (writeable(CurAccessType) && writeable(Desc().AccessType))
        return true;
    const Enum_InvClass cls = Inverter ? Inverter->InvClass() : eicUnknown;
    return CurAccessType == eatDeactivatedByOtherParam && !InvClassRowOf(cls).ModbusUsb;
}

// In direct mode an edit leads to a write on the drive, so only parameters with RunWriteability 1
// can be edited. In the other modes an owner is enough.
bool TInvParam::CanEditUS() const {
    if (!Inverter)
        return false;
    return !(Inverter->OnLineMode() == eolmDirect && RunWriteability != 1);
}

bool TInvParam::IsRegularParam() const {
    return !Desc().IsStoreCommand && !Desc().ReadWithoutAddress && Desc().CommandKind == 0 &&
           !Desc().InverterProperty && !Desc().StoresOnWrite;
}

// Tests CurAccessType and not the definition's type, so the answer can change while the program
// runs.
bool TInvParam::IsRegularParamForRead() const {
    return !(Desc().InverterProperty || CurAccessType == eatNotSupportedByInvVariation ||
             Desc().IsWriteOnly || Desc().ReadWithoutAddress);
}

// ReportParamWriteSuccess shows a mask instead of the value for these two.
bool TInvParam::IsSecret() const {
    return identIs(Desc().Ident, {"IDENT_Password", "IDENT_Protect"});
}

qint32 ParamASInt(const TInvParam* param) { return ParamASIntDef(param, 0); }

// Accepts a null parameter, so the result of a failed lookup can be passed straight in. Null and
// an invalid value both give the default.
qint32 ParamASIntDef(const TInvParam* param, qint32 defaultValue) {
    return param ? param->GetASIntDef(defaultValue) : defaultValue;
}

QString ParamASText(const TInvParam* param) { return param ? param->GetASText() : QString(); }

// Compares defaults of parameters with different scaling. With previous set and both arguments the
// same parameter, its default is compared with its own PrevDefault.
bool SameDefaultValue(const TInvParam* a, const TInvParam* b, bool previous) {
    if (!a || !b || !a->DefaultValue.Valid)
        return false;
    // Dividing by Magnification makes raw numbers comparable: 600 with Magnification 10 and 60
    // with Magnification 1 both give 60.0.
    const double va = double(a->DefaultValue.Value) / a->Magnification;
    double vb = 0;
    if (a == b && previous) {
        if (!a->PrevDefault.Evaluated)
            return false;
        vb = double(a->PrevDefault.Value) / a->Magnification;
    } else {
        if (!b->DefaultValue.Valid)
            return false;
        vb = double(b->DefaultValue.Value) / b->Magnification;
    }
    return SameWithin2Percent(va, vb);
}

// --- Setting values ----------------------------------------------------------

void TInvParam::SetAS(qint32 value, bool valid, TExecFlow* flow) {
    // The origin of the flow decides what else a new value sets off. This must come before the
    // slot is written, since OptionSlotExclusive clears the competing option slots first.
    const Enum_ExecFlowCode origin = GetFlowOrigin(flow);
    if (origin == eecUserClickOrPressChangesValue && Inverter)
        OptionSlotExclusive(value);

    // Only the label and variation parameters can change the defaults of the whole drive. The two
    // flow codes mark a reset that is already running; without the test, SetAllToDefault could
    // come back here and start another.
    bool resetToDefaults = false;
    bool adaptVariation = false;
    if (Inverter && ActiveSlot == 0 &&
        (identIs(Desc().Ident, {"IDENT_Label"}) || Desc().IsVariation) &&
        !FlowContains(flow, eecSetActValByUserOnly_SetDefsA) &&
        !FlowContains(flow, eecSetActValByUserOnly_SetDefsB)) {
        switch (origin) {
        case eecReadAll_UserClick:
        case eecReadAll_AfterParamInitWith_US_Overwrite:
        case eecAplyingAutodetectedInvLabel:
        case eecInvSelectOKLabel:
        case eecInvSelectOKVariation:
            resetToDefaults = true;
            break;
        case eecUserClickOrPressChangesValue:
        case eecCompatyAdaptsPrj:
            // The message is built before the slot is written, so GetASText still gives the old
            // value for the left side of the arrow.
            statusMsg(Inverter, GetMLText(mlAdaptToInvVariation) + QLatin1Char(' ') + Desc().Name +
                                    QStringLiteral(" (\"") + GetASText() +
                                    QStringLiteral("\" -> \"") + ValueAsText(value) +
                                    QStringLiteral("\")"));
            adaptVariation = true;
            break;
        default:
            break;
        }
    }

    RInverterValue& slot = ActualSetting[ActiveSlot];
    slot.Value = value;
    slot.Valid = valid;
    // Shown grids repaint the rows whose change counter moved.
    BumpChangeCount();

    // Loading a file runs no scripts, as the values in it are already the result. A value set by a
    // script runs ChangeAS only and is not prepared for writing. Other origins go through
    // RecalcWriteAS, which fills EEForWrite.
    if (Inverter && !FlowContains(flow, eecReadFileSetsValue)) {
        if (FlowContains(flow, eecScriptSetsValue)) {
            // Values in the other slots are temporary, so they do not set off the change script.
            if (ActiveSlot == 0)
                RecalcChangeAS(AddToFlow(flow, eecSetActValByScript));
            ASTime = Clock->WallTime();
            ASMs = Clock->MonotonicMs();
        } else {
            RecalcWriteAS(AddToFlow(flow, eecSetActVal_RecalcWriteAS));
        }
    }
    if (OnChange)
        OnChange(this, AddToFlow(flow, eecSetActVal_Notify));

    // Done after the new value is stored and its scripts have run, so that the defaults follow the
    // new label or variation.
    if (resetToDefaults) {
        Inverter->SetAllToDefault(AddToFlow(flow, eecSetActValByUserOnly_SetDefsB));
        Inverter->UpdateTreeCaption();
    }
    if (adaptVariation)
        Inverter->UpdateTreeCaption();
    // Hands a user's choice on to the user setting of the alias. SetColumnValue there calls SetAS
    // on its VariationOf, and the two flow codes end the exchange after one hop instead of letting
    // both parameters set each other without end.
    if (AliasParam && origin == eecUserClickOrPressChangesValue
        && !FlowContains(flow, eecCopyInvVariationTo_Alias)
        && !FlowContains(flow, eccAlias_IsSettingInvVariation))
        AliasParam->SetColumnValue(ColUser, value, AddToFlow(flow, eecCopyInvVariationTo_Alias),
                                   true, QString(), valid);
}

// Stores a value that is meant for the drive and prepares it for writing. Unlike SetAS it neither
// calls OnChange nor looks at the origin of the flow.
void TInvParam::SetASByUser(qint32 value, TExecFlow* flow) {
    RInverterValue& slot = ActualSetting[ActiveSlot];
    slot.Value = value;
    slot.Valid = true;
    BumpChangeCount();
    RecalcWriteAS(AddToFlow(flow, eecSetActValByUser));
    ASTime = Clock->WallTime();
    ASMs = Clock->MonotonicMs();
}

// Stores into slot 0 without running scripts or preparing a write, so EEForWrite keeps what it
// had. OptionSlotExclusive relies on this to clear another parameter without side effects.
void TInvParam::SetPrimaryAS(qint32 value) {
    ActualSetting[0].Value = value;
    ActualSetting[0].Valid = true;
    BumpChangeCount();
    ASTime = Clock->WallTime();
    ASMs = Clock->MonotonicMs();
}

void TInvParam::SetPrimaryASString(const QString& text) {
    ActualSetting[0].SetText(text);
    ActualSetting[0].Valid = true;
    BumpChangeCount();
    ASTime = Clock->WallTime();
    ASMs = Clock->MonotonicMs();
}

void TInvParam::SetASString(const QString& text) {
    ActualSetting[0].SetText(text);
    ActualSetting[0].Valid = true;
    BumpChangeCount();
    if (OnChange)
        OnChange(this, NewFlow(eecSetStringVal));
}

// Only the flag is cleared; the number stays in the slot, so readers must test Valid before they
// use Value.
void TInvParam::InvalidateAS() {
    ActualSetting[ActiveSlot].Valid = false;
    BumpChangeCount();
}
// Makes the next RecalcReadAS compute the value again instead of returning at once.
void TInvParam::ResetReadAS() { ActualSetting[ActiveSlot].Evaluated = false; }
void TInvParam::MarkEvaluated() { ActualSetting[ActiveSlot].Evaluated = true; }

void TInvParam::SetColumnValue(int column, qint32 value, TExecFlow* flow, bool recalc,
                               const QString& text, bool valid, bool* rangeRefused) {
    // Missing values are stored as 0, so that two invalid cells compare equal below and do not
    // count as an edit.
    if (!valid)
        value = 0;
    // While a script batch works in another slot, only the actual value can be set; defaults,
    // limits and user setting stay untouched.
    if (ActiveSlot != 0 && column != ColActual)
        return;
    // Writes a limit only if it differs. The second pair, used for actual settings, does not mark
    // the project as edited.
    auto setLimit = [&](RInverterValue& limit, bool marksModified) {
        if (limit.Value != value || limit.Valid != valid) {
            limit.Value = value;
            limit.Valid = valid;
            if (marksModified)
                tellProjectDataEdited();
        }
    };
    switch (column) {
    case ColDefault:
        if (DefaultValue.Value != value || DefaultValue.Valid != valid) {
            DefaultValue.Value = value;
            DefaultValue.Valid = valid;
            // The new default is a whole number, so the mark for a float value no longer applies.
            DefaultValue.SetHasFloat(false);
            tellProjectDataEdited();
        }
        break;
    case ColUser: {
        // A ChangeUS script that assigns its own parameter's user setting is ignored here, or it
        // would start itself again.
        if (InRecalcChangeUS)
            break;
        // In direct mode the user setting goes on to the drive, so it must also pass the checks
        // for an actual setting. When a value is removed, only the limits themselves are checked.
        const bool direct = Inverter && Inverter->OnLineMode() == eolmDirect;
        int reason = 0;
        const bool outOfRange = direct
                                && ((valid && !IsInRange(ColActual, value, reason))
                                    || !IsInRange(ColRange, std::nullopt, reason));
        // The value is refused only for callers that pass rangeRefused and so can learn of it. For
        // the others it is stored as given.
        if (outOfRange && rangeRefused) {
            *rangeRefused = true;
            statusMsg(Inverter,
                      GetMLText(MLASOutOfRange) + QStringLiteral(" (") + GetColumnText(ehiRange) +
                          QLatin1Char(')'),
                      0, 2);
        } else {
            tellProjectDataEdited();
            // Saved before the overwrite, so the former setting remains available.
            OldUserSetting = UserSetting;
            UserSetting.Value = value;
            UserSetting.SetText(text);
            UserSetting.Valid = valid;
            UserSetting.Changed = valid;
            BumpChangeCount();
            // ChangeUS runs before the write below, so the values it adjusts are in place by then.
            if (recalc)
                RecalcChangeUS(AddToFlow(flow, eecHIDSet_RecalcChUS));
            // This parameter stands for the variation of another one, so the choice becomes that
            // one's actual setting. Bulk defaults are left out, as are flows that already came
            // from the other side.
            if (VariationOf && !FlowContains(flow, eccAlias_IsSettingInvVariation)
                && !FlowContains(flow, eecBulkDefaultSet)
                && !FlowContains(flow, eecCopyInvVariationTo_Alias)) {
                VariationOf->SetAS(value, valid, AddToFlow(flow, eccAlias_IsSettingInvVariation));
            }
            // Changed is false for a removed value, so nothing is written then. Copying actual
            // settings into user settings must not send the same values back to the drive.
            if (direct && !Inverter->IsCopyingASToUS() && UserSetting.Changed)
                RecalcWriteUS(AddToFlow(flow, eecHIDSet_RecalcWriteUS));
        }
        break;
    }
    case ColActual: {
        // A WriteAS script that sets its own parameter again is ignored here, because the value is
        // already on its way.
        if (InRecalcWriteAS)
            break;
        int reason = 0;
        // A value that is being removed has nothing to check but the range.
        if ((valid && !IsInRange(ColActual, value, reason))
            || !IsInRange(ColRange, std::nullopt, reason)) {
            statusMsg(Inverter, GetMLText(MLASOutOfRange), 0, 4);
        } else if (valid) {
            SetASByUser(value, AddToFlow(flow, eecHIDSet_ByUsr));
        } else {
            InvalidateAS();
        }
        break;
    }
    case ehiUnit:
        UnitText = text;
        tellProjectDataEdited();
        break;
    case ehiRangeLow:
        setLimit(RangeLow, true);
        break;
    case ehiRangeHigh:
        setLimit(RangeHigh, true);
        break;
    case ehiRangeLowAS:
        setLimit(RangeLowAS, false);
        break;
    case ehiRangeHighAS:
        setLimit(RangeHighAS, false);
        break;
    case ehiUnitAS:
        UnitAS = text;
        break;
    case ehiUnitDefault:
        UnitDefault = text;
        break;
    // Sets the value without a range check, through the path that suits the kind. Both branches
    // compare first, so entering the same value again neither runs scripts nor marks the project
    // as edited.
    case ehiGenValue:
        if (Desc().DisplayKind == edkString) {
            if (text != ActualSetting[0].Text()) {
                tellProjectDataEdited();
                SetASString(text);
            }
        } else {
            const RInverterValue& slot = ActualSetting[ActiveSlot];
            if (slot.Value != value || slot.Valid != valid) {
                SetAS(value, valid, AddToFlow(flow, eecHIDSet_GenVal));
                tellProjectDataEdited();
            }
        }
        break;
    default:
        break;
    }
}

// The last step before a write. Plain parameters reach it with their setting unchanged, others
// through their write script.
void TInvParam::SetEEForWrite(qint32 value) {
    EEForWrite.Value = value;
    EEForWrite.Valid = true;
    EEForWrite.Changed = true;
}

// A signed value arrives as an unsigned register and needs its sign back: raw 65436 becomes -100,
// while 100 stays 100.
qint32 TInvParam::ReadValueOf(qint32 raw) const {
    if (Desc().SignedInt && (Desc().Size == 1 || Desc().Size == 2))
        return qint16(quint16(quint32(raw) & 0xFFFFu));
    return raw;
}

// Records a reply from the drive without computing the actual setting. Clearing Evaluated is what
// makes a later RecalcReadAS take the new number over.
void TInvParam::SetEELastRead(qint32 value, bool valid, bool noSchedule, int finishedAction) {
    EELastRead.Value = ReadValueOf(value);
    EELastRead.Valid = valid;
    // A temporary slot may still hold the value of an earlier script read, which must not pass for
    // the new one.
    if (ActiveSlot != 0)
        ActualSetting[ActiveSlot].Valid = false;
    ActualSetting[ActiveSlot].Evaluated = false;
    ReadTime = ASTime = Clock->WallTime();
    ReadMs = ASMs = Clock->MonotonicMs();
    // Clears only the bit of the finished action; others that are still waiting keep theirs.
    PendingActions &= quint16(~CommActionMask(finishedAction));
    // A reply is news for whoever shows the value, even one equal to the
    // last: it is fresh again.
    BumpChangeCount();
    if (!noSchedule && Inverter)
        Inverter->Batches().PostCheckReceptsUpdated();
}

// Takes a value from an OPC client, converts it by OpcVarType, stores it in slot 0 and queues the
// write. It returns false, with nothing changed, when the value does not convert or does not fit.
bool TInvParam::WriteFromOPC(const QVariant& value) {
    bool ok = false;
    qint32 number = 0;
    QString text;
    switch (OpcVarType) {
    case 2:
    case 18: {
        const int v = value.toInt(&ok);
        // Clients may send 16-bit values signed or unsigned, so both ranges are accepted and then
        // folded: 65535 becomes -1 for type 2, and -1 becomes 65535 for type 18.
        ok = ok && v >= -32768 && v <= 65535;
        number = OpcVarType == 2 ? qint16(v) : qint32(quint16(v));
        break;
    }
    case 3:
        number = value.toInt(&ok);
        break;
    case 4: {
        const double d = value.toDouble(&ok);
        // Checked before the cast, because converting a double outside the target range is
        // undefined. NaN fails both comparisons. A fraction is cut off, so 2.9 becomes 2.
        ok = ok && d >= -2147483648.0 && d <= 2147483647.0;
        number = ok ? qint32(d) : 0;
        break;
    }
    case 8:
        ok = value.canConvert<QString>();
        text = value.toString();
        break;
    case 11:
        ok = value.canConvert<bool>();
        number = value.toBool() ? 1 : 0;
        break;
    default:
        break;
    }
    if (!ok)
        return false;
    // Without a drive behind the parameter the value is only stored; there is nothing to queue.
    if (WizardInterface || !Inverter) {
        if (Desc().DisplayKind == edkString)
            SetPrimaryASString(text);
        else
            SetPrimaryAS(number);
        return true;
    }
    if (Desc().DisplayKind == edkString) {
        ActualSetting[0].SetText(text);
        ActualSetting[0].Valid = true;
    } else {
        ActualSetting[0].Value = number;
        ActualSetting[0].Valid = true;
    }
    BumpChangeCount();
    // The order matters: old write marks go first, RecalcWriteAS then prepares this value and
    // whatever its scripts assign, and only after that is the batch filled from the marks.
    Inverter->Batches().ClearWriteMarks();
    RecalcWriteAS(NewFlow(eecOPCSetsValue));
    TParamCollection* batch = Inverter->Batches().NewRecept(erkOPCWrite);
    Inverter->Batches().AddMarkedToWriteRecept(batch);
    statusMsg(Inverter, GetMLText(mlWritingOPCSetting));
    return true;
}

// --- Recalculation -----------------------------------------------------------

void TInvParam::RecalcReadAS(TExecFlow* flow) {
    // Brings the actual setting up to date with the last reply, either by the ReadAS script or by
    // copying EELastRead. It returns at once if that was already done.
    RInverterValue& slot = ActualSetting[ActiveSlot];
    if (slot.Evaluated)
        return;
    if (!Desc().ReadAS.isEmpty() && Inverter) {
        // A ReadAS script that reads this actual setting, directly or through
        // another parameter's ReadAS, sees the value as it stands.
        if (InRecalcReadAS)
            return;
        TGuard guard(InRecalcReadAS);
        const bool ok = runScript(this, Desc().ReadAS, flow, eecRecalcReadAS, eseReadAS);
        ActualSetting[0].ScriptResult = ok ? 0 : 1;
        // Set even when the script failed, so a failing script is not run again until ResetReadAS
        // or a new reply clears the mark.
        ActualSetting[ActiveSlot].Evaluated = true;
        BumpChangeCount();
        return;
    }
    if (EELastRead.Valid) {
        slot.Value = EELastRead.Value;
        slot.Valid = true;
        BumpChangeCount();
        if (ActiveSlot == 0 && OnRead)
            OnRead(this, AddToFlow(flow, eecDummy));
    }
}

// Turns the actual setting into the number to write. ChangeAS runs first, so that its adjustments
// are in place for WriteAS. Without a WriteAS script the value of slot 0 is taken unchanged, and
// an invalid one leaves EEForWrite as it was.
void TInvParam::RecalcWriteAS(TExecFlow* flow) {
    if (InRecalcWriteAS)
        return;
    TGuard guard(InRecalcWriteAS);
    RecalcChangeAS(flow);
    if (!Desc().WriteAS.isEmpty()) {
        if (Inverter)
            runScript(this, Desc().WriteAS, flow, eecRecalcWriteAS, eseWriteAS);
    } else if (ActualSetting[0].Valid) {
        SetEEForWrite(ActualSetting[0].Value);
    }
}

void TInvParam::RecalcChangeAS(TExecFlow* flow) {
    if (InRecalcChangeAS || Desc().ChangeAS.isEmpty() || !Inverter)
        return;
    TGuard guard(InRecalcChangeAS);
    runScript(this, Desc().ChangeAS, flow, eecRecalcChangeAS, eseChangeAS);
}

// Runs the script that follows a change of the user setting, for example to adjust related
// parameters. The result is kept as 0 for success and 1 for failure.
void TInvParam::RecalcChangeUS(TExecFlow* flow) {
    if (InRecalcChangeUS || Desc().ChangeUS.isEmpty() || !Inverter)
        return;
    TGuard guard(InRecalcChangeUS);
    const bool ok = runScript(this, Desc().ChangeUS, flow, eecRecalcChangeUS, eseChangeUS);
    UserSetting.ScriptResult = ok ? 0 : 1;
}

// Counterpart of RecalcWriteAS for the user setting. Both fill the same EEForWrite, so the later
// call decides what is written.
void TInvParam::RecalcWriteUS(TExecFlow* flow) {
    if (InRecalcWriteUS)
        return;
    TGuard guard(InRecalcWriteUS);
    if (!Desc().WriteUS.isEmpty()) {
        if (Inverter) {
            const bool ok = runScript(this, Desc().WriteUS, flow, eecRecalcWriteUS, eseWriteUS);
            UserSetting.ScriptResult = ok ? 0 : 1;
        }
    } else if (UserSetting.Valid) {
        SetEEForWrite(UserSetting.Value);
    }
}

// Runs the parameter's scripts in recording mode to find out which other parameters they touch.
// DependenciesAnalysed becomes true only if each script that is present ran through.
void TInvParam::AnalyzeScriptDependencies(TExecFlow* flow) {
    if (!Inverter)
        return;
    // While the analysis target is set, scripts record what they read and
    // assign instead of assigning it.
    struct TTargetScope {
        TScriptRunMode& mode;
        TInvParam* previous;
        TTargetScope(TScriptRunMode& runMode, TInvParam* target)
            : mode(runMode), previous(runMode.AnalysisTarget) {
            mode.AnalysisTarget = target;
        }
        // Putting the previous target back, and not null, keeps an outer analysis intact. As a
        // destructor it also runs when a script throws.
        ~TTargetScope() { mode.AnalysisTarget = previous; }
    } scope(Inverter->ScriptRunMode, this);
    flow = AddToFlow(flow, eecAnalyzingScriptDependencies);
    const std::pair<const QString*, int> scripts[] = {
        {&Desc().ReadAS, eseReadAS},     {&Desc().WriteAS, eseWriteAS},
        {&Desc().ChangeAS, eseChangeAS}, {&Desc().WriteUS, eseWriteUS},
        {&Desc().ChangeUS, eseChangeUS},
    };
    bool ok = true;
    try {
        for (const auto& [script, event] : scripts) {
            if (script->isEmpty())
                continue;
            if (!Inverter->RunScript(*script, flow, this, event)) {
                ok = false;
                break;
            }
        }
    } catch (const EQvError&) {
        // An exception counts as a failed script; it ends the analysis of this parameter but does
        // not reach the caller.
        ok = false;
    }
    DependenciesAnalysed = ok;
}

// --- Monitor samples ---------------------------------------------------------

QMutex& TInvParam::SampleLock() {
    // One lock serves the samples of all parameters. Code that reads the buffers has to hold it as
    // well, since AddSample may resize them.
    static QMutex lock;
    return lock;
}

// Allocates both buffers on first use, so parameters that are not monitored cost nothing. The
// caller must hold SampleLock.
TParamGraphData& TInvParam::SampleBuffers(int buffer) {
    if (!m_samples)
        m_samples = std::make_unique<std::array<TParamGraphData, 2>>();
    return (*m_samples)[buffer == 0 ? 0 : 1];
}

void TInvParam::AddSample(qint32 value, int buffer) {
    if (buffer < 0 || buffer > 1)
        return;
    QMutexLocker lock(&SampleLock());
    TParamGraphData& b = SampleBuffers(buffer);
    const qint64 now = Clock->MonotonicMs();
    // After a sample at 1000 ms, one at 1049 ms is dropped and one at 1050 ms is kept. A dropped
    // sample leaves the waiting marker for the next one that is kept.
    if (b.HasLastSample && now - b.LastSampleMs < SampleSpacingMs)
        return;
    b.HasLastSample = true;
    b.LastSampleMs = now;
    b.Range = TrendRange();
    // A full buffer takes no more samples, but the lowest and highest value seen below are still
    // updated.
    if (b.Count < SampleBufferLimit) {
        // The storage grows in steps, so Count and not the size of Samples tells how many entries
        // are filled.
        if (b.Count >= b.Samples.size())
            b.Samples.resize(b.Samples.size() + SampleBufferStep);
        b.Samples[b.Count++] = TParamSample{value, b.Marker};
    }
    // The first value sets both ends; comparing it with the initial fields could give a range that
    // includes a number never measured.
    b.SeenLow = b.Seen ? std::min(b.SeenLow, value) : value;
    b.SeenHigh = b.Seen ? std::max(b.SeenHigh, value) : value;
    b.Seen = true;
    b.Marker = 0;
}

RTrendRange TInvParam::TrendRange() const {
    RTrendRange r;
    // The classes that scale their limits for display use the second pair.
    const bool second = Inverter && InvClassRowOf(Inverter->InvClass()).CheckScripts;
    const RInverterValue& low = second ? RangeLowAS : RangeLow;
    const RInverterValue& high = second ? RangeHighAS : RangeHigh;
    // Limits are usable only if both exist and span something. With low equal to high there would
    // be no height to draw, so the trend is told to do without them.
    if (low.Valid && high.Valid && low.Value < high.Value) {
        r.Low = low.Value;
        r.High = high.Value;
    } else {
        r.Limits = false;
    }
    r.DecimalPlaces = Desc().DecimalPlaces;
    r.AddOnValid = Desc().RangeAddOnValue.Valid;
    r.AddOn = Desc().RangeAddOnValue.Value;
    r.Locked = Inverter && Inverter->PasswordNeeded();
    return r;
}

// --- Communication actions ---------------------------------------------------

bool TInvParam::SetSuitableCommActionForReading() {
    // Marks how this parameter is to be read. A coil comes first, then the display, then a plain
    // block read; -1 means that no coil or address is defined. False means that nothing fits and
    // no action was set.
    if (Inverter && Desc().Ident == QLatin1String("b031"))
        Inverter->Services().DebugTrace(QStringLiteral("SetSuitableCommActionForReading on ") +
                                        Desc().Ident);
    int action = ecaNone;
    if (Desc().ModbusCoil != -1)
        action = ecaReadCoil;
    else if (Desc().ReadViaDisplay && Inverter && Inverter->Family() == 2)
        action = ecaReadDisplay;
    else if (Address != -1 || Desc().ReadWithoutAddress)
        action = ecaReadBlock;
    if (action == ecaNone)
        return false;
    PendingActions |= CommActionMask(action);
    return true;
}

void TInvParam::SetSuitableCommActionForWriting() {
    // Marks how EEForWrite reaches the drive, so that value must be set before the call. Commands
    // and store commands come first, then register writes, then coils.
    if (!Inverter)
        return;
    const int family = Inverter->Family();
    if (identIs(Desc().Ident, {"A20", "A020"}) &&
        (family == 3 || family == 4 || family == 18 || family == 19 || family == 24))
        Inverter->Batches().NoteA020Write(EEForWrite.Value);

    const quint16 before = PendingActions;
    bool removed = false;
    // Commands act like switches: a value other than 0 requests the action, and 0 withdraws a
    // request that is still waiting.
    auto addOrRemove = [&](int action) {
        if (EEForWrite.Value != 0) {
            PendingActions |= CommActionMask(action);
        } else {
            PendingActions &= quint16(~CommActionMask(action));
            removed = true;
        }
    };
    if (Desc().CommandKind != 0) {
        addOrRemove(ecaSendKey);
    } else if (Desc().IsStoreCommand) {
        addOrRemove(ecaStoreEE);
    } else if (Desc().ModbusCoil == -1) {
        // Families 1 and 2 get the verify action instead of going through ChooseWriteAction.
        if ((family == 1 || family == 2) && (Address != -1 || Desc().HasKpx))
            PendingActions |= CommActionMask(ecaVerify);
        else if (Address != -1 || identIs(Desc().Ident, {"MODBUS_VEXOPROXY"}))
            ChooseWriteAction();
    } else {
        PendingActions |= CommActionMask(ecaWriteCoil);
    }
    // Only a bit that was not set before counts as a new action. Asking again for one that is
    // still waiting keeps its old stamp, which IsUpdatedSince compares.
    const bool added = (PendingActions & ~before) != 0;
    if (added && !removed)
        ActionStamp = Inverter->DriverStamp();
}

// Picks the way to write, depending on whether the drive is running. Where a running drive does
// not permit the write, no action is set and the user is told why.
void TInvParam::ChooseWriteAction() {
    WriteProcessFlag = false;
    if (!Inverter)
        return;
    const int family = Inverter->Family();
    // Any state other than Running, an unknown one included, is treated as not running.
    const bool running = Inverter->GetRunState() == TRunState::Running;
    if (Inverter->Caps().RunTableFlag || !running) {
        if (!Desc().ActionProcess && identIs(Desc().Ident, {"ATWIZ_H01"}))
            PendingActions |= CommActionMask(ecaKPXWrite);
        else
            PendingActions |= CommActionMask(ecaWrite);
    } else if ((family >= 3 && family <= 6) || family == 24) {
        if (Address == -1) {
            statusMsg(Inverter, QStringLiteral("Write of parameter ") + Desc().Ident +
                                    QStringLiteral(" failed1, address not defined"));
        } else {
            PendingActions |= CommActionMask(ecaWrite);
            // Remembered until CommActionFinished, which then reports the change of the process if
            // the value really differed.
            WriteProcessFlag = Desc().ActionProcess;
        }
    } else if (!Desc().Rte) {
        Inverter->ReportNotWriteable(FormatMLText(MLParamCannotDuringRun, {Desc().Ident}));
    } else if (Desc().IoArea) {
        if (Desc().KpxDescriptor.isEmpty()) {
            const QString text = FormatMLText(MLParamCannotDuringRun, {Desc().Ident});
            Inverter->ReportNotWriteable(text);
            statusMsg(Inverter, text);
        } else {
            bool allowed = true;
            // Functions that begin with 2 depend on the motor set in use, so the write is refused
            // when the active set cannot be found out. The function 2mon is also refused while
            // motor set 1 is active.
            if (Desc().KpxFunction.startsWith(QLatin1Char('2'))) {
                int motorSet = 1;
                bool known = false;
                if (!Inverter->GetActiveMotorSet(motorSet, known)) {
                    statusMsg(Inverter, FormatMLText(mlParam2ndKPXFail, {Desc().Ident}));
                    allowed = false;
                } else if (Desc().KpxFunction.compare(QLatin1String("2mon"), Qt::CaseInsensitive) ==
                               0 &&
                           motorSet == 1) {
                    statusMsg(Inverter, FormatMLText(mlParam2ndKPXFailMON, {Desc().Ident}));
                    allowed = false;
                }
            }
            if (allowed) {
                // The PID state is noted when the write is queued, so the flag describes that
                // moment and not the time of sending.
                KpxPidFlag = Inverter->IsPIDEnabled();
                PendingActions |= CommActionMask(ecaKPXWrite);
            }
        }
    }
    BumpChangeCount();
}

// Adds this parameter to a read batch, making a new one if none is given, and then the parameters
// its ReadAS script needs. The guard ends the recursion when scripts refer to each other in a
// circle.
void TInvParam::QueueRead(TParamCollection* batch, qint32 value) {
    if (InQueueRead || !Inverter)
        return;
    TGuard guard(InQueueRead);
    if (!batch)
        batch = Inverter->Batches().NewRecept(erkParamRead);
    SetSuitableCommActionForReading();
    if (Desc().IsWriteOnly)
        statusMsg(Inverter,
                  QStringLiteral("internal warning: reading writeonly parameter ") + Desc().Ident +
                      QStringLiteral(" could fail"),
                  1, 1);
    const Enum_ReceptKind kind = Inverter->Batches().ReceptKindOf(batch);
    // A read asked for by a script goes to slot 1, so the value shown from slot 0 is not
    // disturbed. This has to come before ResetReadAS, which acts on the active slot.
    if (kind == erkScript)
        ActiveSlot = 1;
    ResetReadAS();
    Inverter->Batches().AddParamToRecept(batch, this, value);
    BumpChangeCount();
    // When everything is read again, old values are removed first, so that one that fails to
    // arrive is not mistaken for a current reading.
    if (kind == erkReadAllAS && !Desc().InverterProperty)
        InvalidateAS();
    for (TInvParam* p : Links().MyScriptReadASAssignmentsDependOfFollowingParameters)
        p->QueueRead(batch, value);
}

// Follow-up work after the drive has carried out an action. It may queue re-reads, clear the list
// of parameters not yet stored, and report a changed process.
void TInvParam::CommActionFinished(int action) {
    if (!Inverter)
        return;
    // After a write to either of these two parameters, both are read back in one batch. Their
    // names differ between classes, so each is looked up under three spellings and the first one
    // found is used.
    if (identIs(Desc().Ident, {"A01", "A001", "AA101", "A02", "A002", "AA111"})) {
        TParamCollection* batch = Inverter->Batches().NewRecept(erkReRead);
        auto find = [this](std::initializer_list<const char*> names) -> TInvParam* {
            for (const char* n : names)
                if (TInvParam* p = Inverter->FindParam(QLatin1String(n)))
                    return p;
            return nullptr;
        };
        if (TInvParam* p = find({"A001", "A01", "AA101"}))
            p->QueueRead(batch, 0);
        if (TInvParam* p = find({"A002", "A02", "AA111"}))
            p->QueueRead(batch, 0);
    }
    if (action == ecaWrite) {
        if (Desc().StoresOnWrite)
            Inverter->Batches().ClearParamsWrittenSinceStore();
        if (WriteProcessFlag) {
            WriteProcessFlag = false;
            // Compares the last value read with the one just written, so writing the same value
            // again is not reported. A hidden parameter is reported as null.
            if (EELastRead.Value != EEForWrite.Value || EELastRead.Valid != EEForWrite.Valid)
                Inverter->Batches().ActionProcessChanged(Desc().Visible ? this : nullptr);
        }
    } else if (action == ecaStoreEE && Desc().IsStoreCommand) {
        Inverter->Batches().ClearParamsWrittenSinceStore();
    }
    Inverter->Batches().QueueCheckReceptsUpdated();
}

// Rescales the value to the decimals of the second register. With Magnification 100, the value
// 1234 becomes 12340 for 3 decimals, 123 for 1 and 12 for 0; surplus digits are cut off, not
// rounded. The loop stops at 9 places.
qint32 TInvParam::SecondAddressValue() const {
    const qint32 value = ActualSetting[ActiveSlot].Value;
    qint64 second = 1;
    for (int i = 0; i < Desc().SecondDecimalPlaces && i < 9; ++i)
        second *= 10;
    if (second > Magnification)
        return qint32(qint64(value) * (second / Magnification));
    return qint32(value / (Magnification / second));
}

// Tells whether this parameter is up to date relative to the stamp. If it had no action of its own
// since then, the answer depends on the parameters its scripts include, as far as they are in the
// batch.
bool TInvParam::IsUpdatedSince(TParamCollection* batch, quint64 stamp) {
    // Met again inside a circle of scripts: true leaves the decision to the other members.
    if (InUpdateCheck)
        return true;
    TGuard guard(InUpdateCheck);
    if (ActionStamp < stamp) {
        for (TInvParam* p : Links().MyScriptIncludesFollowingParameters)
            if (batch && batch->IndexOf(p) >= 0 && !p->IsUpdatedSince(batch, stamp))
                return false;
        return true;
    }
    return UpdatedStamp > stamp;
}

// --- Ranges and menus --------------------------------------------------------

bool TInvParam::IsInRange(int column, std::optional<qint32> value, int& reason) const {
    // Checks an offered value or, without one, the stored cell of the column. The reason is 0 for
    // no remark, 1 for above the limit but tolerated, 2 for too low and 3 for too high or not in
    // the menu. Deactivated entries and bad limits return false without setting 2 or 3, so callers
    // must go by the result and not by the reason.
    reason = 0;
    const bool given = value.has_value();
    qint32 v = 0;
    if (given) {
        v = *value;
    } else {
        const RInverterValue* cell = nullptr;
        if (column == ColDefault) {
            cell = &DefaultValue;
        } else if (column == ColUser) {
            if (Deactivated)
                return true;
            cell = &UserSetting;
        } else if (column == ColRange) {
            // Checks the working limits themselves. They must lie within those of the definition,
            // be in order, and exist wherever the definition has one. With a definition of 0..100,
            // limits of 10..90 pass and 10..120 fail.
            bool ok = true;
            if (RangeLow.Valid && Desc().IdfRangeLow.Valid &&
                RangeLow.Value < Desc().IdfRangeLow.Value)
                ok = false;
            if (RangeHigh.Valid && Desc().IdfRangeHigh.Valid &&
                RangeHigh.Value > Desc().IdfRangeHigh.Value)
                ok = false;
            if (RangeLow.Valid && RangeHigh.Valid && RangeHigh.Value < RangeLow.Value)
                ok = false;
            if ((Desc().IdfRangeLow.Valid && !RangeLow.Valid) ||
                (Desc().IdfRangeHigh.Valid && !RangeHigh.Valid))
                ok = false;
            return ok;
        } else {
            return true;
        }
        if (!cell->Valid)
            return true;
        v = cell->Value;
    }

    // The add-on value is a single number accepted outside the limits. It applies to offered user
    // and actual settings, and to stored defaults and user settings.
    const bool addOnAccepted =
        Desc().RangeAddOnValue.Valid && ((given && (column == ColUser || column == ColActual)) ||
                                         (!given && (column == ColDefault || column == ColUser)));

    const RInverterValue* low = &RangeLow;
    const RInverterValue* high = &RangeHigh;
    // Defaults are measured against the definition, because the working limits can move. If either
    // working limit is missing, both are taken from the definition, so the two sources are not
    // mixed.
    if (column == ColDefault || !RangeLow.Valid || !RangeHigh.Valid) {
        low = &Desc().IdfRangeLow;
        high = &Desc().IdfRangeHigh;
    }

    bool pass = true;
    if (high->Valid && v > high->Value) {
        qint64 tolerance = 0;
        bool tolerated = false;
        if (column == ColUser && Inverter && Inverter->InvClass() == eicMV52 &&
            identIs(Desc().Ident, {"b012"})) {
            // With an upper limit of 200, the first switch tolerates values up to 300 and the
            // second up to 240; the first wins when both are set. Reason 1 lets the caller tell
            // such a value from one within the limits.
            const TParamSwitches& sw = switches();
            if (sw.RangeTolerance150) {
                tolerance = qint64(1.5 * high->Value);
                tolerated = true;
            } else if (sw.RangeTolerance120) {
                tolerance = qint64(1.2 * high->Value);
                tolerated = true;
            }
        }
        if (tolerated && v <= tolerance) {
            reason = 1;
        } else {
            pass = false;
            reason = 3;
        }
    } else if (low->Valid && v < low->Value) {
        pass = false;
        reason = 2;
    }
    if (!pass) {
        if (addOnAccepted && v == Desc().RangeAddOnValue.Value)
            pass = true;
        else if (Desc().DisplayKind == edkValueWithMenu && ValStringIndexOf(*MenuItems, v) >= 0)
            pass = true;
    }
    // A deactivated entry fails although it lies within the limits, and also if the add-on or menu
    // rule above has just let it through.
    if (pass && isMenuKind(Desc().DisplayKind) && IsValueDeactivated(v))
        return false;
    // What a writer offers (grid, script, clipboard, data server) must fit
    // the parameter's size, and be an entry of a closed menu, whether or not
    // the parameter has limits.
    if (pass && !fitsStorage(Desc(), v)) {
        reason = v < 0 ? 2 : 3;
        return false;
    }
    // Applies only to offered values, so a stored setting that is not in the menu is not rejected
    // here. An empty menu restricts nothing.
    if (pass && given && isClosedMenuKind(Desc().DisplayKind) && MenuItems && !MenuItems->isEmpty()
        && ValStringIndexOf(*MenuItems, v) < 0
        && !(addOnAccepted && v == Desc().RangeAddOnValue.Value)) {
        reason = 3;
        return false;
    }
    if (pass && reason != 1)
        reason = 0;
    return pass;
}

bool TInvParam::IsValueDeactivated(qint32 value) const {
    // A value without an entry gives false: it is unknown to the menu, not switched off.
    const int i = ValStringIndexOf(*MenuItems, value);
    return i >= 0 && (*MenuItems)[i].Deactivated;
}

// Follows the links between menu entries from start and tells whether value is on the way. With 1
// leading to 3 and 3 to 5, start 1 reaches 5 but not 4. A next of -1 ends the chain.
bool TInvParam::IsChainedMember(qint32 value, qint32 start) const {
    qint32 current = start;
    // A chain visits each entry at most once; a longer walk is a loop.
    for (int steps = 0; steps <= MenuItems->size(); ++steps) {
        qint32 next = -1;
        if (!ValStringFindChained(*MenuItems, current, next))
            return false;
        if (current == value)
            return true;
        if (next == -1)
            return false;
        current = next;
    }
    return false;
}

// Names the parameters whose scripts assign this one's limits, as they are the likely cause of a
// value that no longer fits.
QString TInvParam::OutOfRangeHint() const {
    if (Links().MyRangeAssignedWithFollowingParams.isEmpty())
        return GetMLText(mlOutOfRangeNoSuspects);
    return GetMLText(mlOutOfRangeSuspects) +
           JoinParamIdentifiers(Links().MyRangeAssignedWithFollowingParams);
}

// --- Other -------------------------------------------------------------------

void TInvParam::WriteTemplateKeys(const TKeyWriter& writeKey, bool full) const {
    writeKey(QStringLiteral("Identifier"), Desc().Ident);
    // The short form identifies the parameter only; the rest describes its definition and current
    // settings.
    if (!full)
        return;
    auto number = [](const RInverterValue& v) { return InvValueToStr(v); };
    writeKey(QStringLiteral("Name"), Desc().Name);
    writeKey(QStringLiteral("Description"), Desc().Description);
    writeKey(QStringLiteral("Function"), Desc().Function);
    writeKey(QStringLiteral("Defaultvalue"), number(DefaultValue));
    writeKey(QStringLiteral("Rangelow"), number(RangeLow));
    writeKey(QStringLiteral("Rangehigh"), number(RangeHigh));
    writeKey(QStringLiteral("UserSetting"), number(UserSetting));
    writeKey(QStringLiteral("UserSettingChanged"),
             UserSetting.Changed ? QStringLiteral("True") : QStringLiteral("False"));
    writeKey(QStringLiteral("DisplayKind"), DisplayKindName(Desc().DisplayKind));
    writeKey(QStringLiteral("Accesstype"), AccessTypeName(Desc().AccessType));
    writeKey(QStringLiteral("Unit"), UnitText);
    writeKey(QStringLiteral("DecimalPlaces"), QString::number(Desc().DecimalPlaces));
}

// A valid value is good in any case. Without one, the first flag wins over the second, and with
// neither set the quality is bad.
int TInvParam::OPCQuality(bool badWithoutValue, bool uncertainWithoutValue) const {
    if (ActualSetting[ActiveSlot].Valid)
        return OpcQualityGood;
    if (badWithoutValue)
        return OpcQualityBad;
    if (uncertainWithoutValue)
        return OpcQualityUncertain;
    // No value: nothing an OPC client could rely on.
    return OpcQualityBad;
}

// For class eicKT_Q9 only one of the three option slots may hold a value from 1 to 17. If
// def_Option1 is set to 3 while def_Option2 holds 5, def_Option2 goes to 0 and the message names
// slot 2.
void TInvParam::OptionSlotExclusive(qint32 value) {
    if (!Inverter || Inverter->InvClass() != eicKT_Q9)
        return;
    static constexpr TIdentName optionSlots[] = {"def_Option1", "def_Option2", "def_Option3"};
    int own = -1;
    for (int i = 0; i < 3; ++i)
        if (identIs(Desc().Ident, {optionSlots[i]}))
            own = i;
    // Values outside 1..17, such as 0, do not compete, so setting them leaves the other slots
    // alone.
    if (own < 0 || value < 1 || value > 17)
        return;
    bool reported = false;
    for (int i = 0; i < 3; ++i) {
        if (i == own)
            continue;
        TInvParam* other = Inverter->FindParam(optionSlots[i].View);
        if (!other || other == this)
            continue;
        const RInverterValue& as = other->ActualSetting[0];
        if (!as.Valid || as.Value < 1 || as.Value > 17)
            continue;
        // SetPrimaryAS runs no scripts and does not lead back to SetAS, so clearing one slot
        // cannot set off another round.
        other->SetPrimaryAS(0);
        if (!reported) {
            statusMsg(Inverter, FormatMLText(mlParEditCommOptLimitA, {QString::number(i + 1)}), 1,
                      1);
            reported = true;
        }
    }
}

// --- Identifiers and reports -------------------------------------------------

int CompareIdentifiers(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive);
}

namespace {

// Lower case; a one-letter group followed only by digits loses the zeros
// after the letter (A001 -> a1, A000 -> a).
QString normalisedIdent(const QString& ident) {
    QString s = ident.toLower();
    if (s.isEmpty() || s[0] < QLatin1Char('a') || s[0] > QLatin1Char('z'))
        return s;
    // A character other than a digit after the first letter leaves the name whole, so AA101 only
    // becomes aa101.
    for (int i = 1; i < s.size(); ++i)
        if (s[i] < QLatin1Char('0') || s[i] > QLatin1Char('9'))
            return s;
    int firstNonZero = 1;
    while (firstNonZero < s.size() && s[firstNonZero] == QLatin1Char('0'))
        ++firstNonZero;
    return s.left(1) + s.mid(firstNonZero);
}

} // namespace

// Treats short and long forms of a code as equal: A01 and A001 both become a1 and give 0. An empty
// name sorts before any other by length, and two empty ones are equal.
int CompareIdentifiersLoose(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return int(a.size() - b.size());
    const int r = CompareIdentifiers(a, b);
    // Names of equal length that differ also differ without their zeros, so normalising is needed
    // only when the lengths differ.
    if (r != 0 && a.size() != b.size())
        return normalisedIdent(a).compare(normalisedIdent(b));
    return r;
}

void AppendWithComma(const QString& text, QString& list) {
    if (!list.isEmpty())
        list += QStringLiteral(", ");
    list += text;
}

// A null entry appears as a dash, so the list keeps its positions.
QString JoinParamIdentifiers(const QList<TInvParam*>& params) {
    QString list;
    for (const TInvParam* p : params)
        AppendWithComma(p ? p->Desc().Ident : QStringLiteral("-"), list);
    return list;
}

// Reports a single write on the status line, unless the parameter belongs to a batch that is to
// stay quiet. The value comes from EEForWrite, that is, what was prepared for the drive and not
// what is shown.
void ReportParamWriteSuccess(TMainServices& services, TInvParam* param, TParamOwner* inverter) {
    if (!param || (inverter && inverter->Batches().IsInQuietWriteRecept(param)))
        return;
    const QString who = param->Desc().Ident.isEmpty() ? param->Desc().Name : param->Desc().Ident;
    const QString written = param->IsSecret() ? SecretMaskText().trimmed()
                                              : InvValueToStr(param->EEForWrite);
    services.ShowStatusMsg(FormatMLText(MLSingleWriteSuccess, {who}) + QStringLiteral(" (") +
                               written + QLatin1Char(')'),
                           1);
}

void ReportKpxWriteSuccess(TMainServices& services, TInvParam* param) {
    if (param)
        services.ShowStatusMsg(FormatMLText(MLSingleWriteSuccessKPX, {param->Desc().Ident}), 1);
}

void ReportCommandSuccess(TMainServices& services, TInvParam* param) {
    if (!param)
        return;
    // The two run commands give no message here, stop has a text of its own, and the others are
    // reported by name, or by identifier if they have none.
    switch (param->Desc().CommandKind) {
    case CommandKindRun1:
    case CommandKindRun2:
        break;
    case CommandKindStop:
        services.ShowStatusMsg(GetMLText(MLInvCmdStop), 1);
        break;
    default:
        services.ShowStatusMsg(
            FormatMLText(MLKPXCmdSuccess,
                         {param->Desc().Name.isEmpty() ? param->Desc().Ident : param->Desc().Name}),
            1);
        break;
    }
}
