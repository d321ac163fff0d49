#include "drivemodel/InvParam.h"

#include "common/Clock.h"
#include "drivemodel/ParamOwner.h"

QMutex* TInvParam::SampleLock = nullptr;

TParamSwitches& ParamSwitches() {
    static TParamSwitches switches;
    return switches;
}

void InitParamDescriptor(RInvParamDescriptor& descriptor) {
    descriptor = RInvParamDescriptor();
}

const AR_ValStringArray& EmptyMenu() {
    static const AR_ValStringArray menu;
    return menu;
}

TInvParam& DummyParam() {
    static TInvParam* param = [] {
        auto* p = new TInvParam(nullptr);
        p->InitRuntime();
        return p;
    }();
    return *param;
}

TInvParam::TInvParam(TParamOwner* inverter)
    : Inverter(inverter), Clock(&TClock::System()) {
    MenuItems = &EmptyMenu();
}

TInvParam::~TInvParam() = default;

std::unique_ptr<TInvParam> TInvParam::CreateForDescriptor(const RInvParamDescriptor& descriptor,
                                                          TParamOwner* inverter) {
    auto param = std::make_unique<TInvParam>(inverter);
    static_cast<RInvParamDescriptor&>(*param) = descriptor;
    param->InitRuntime();
    return param;
}

void TInvParam::ResetRuntimeValues() {
    DefaultValue = IdfDefault;
    PrevDefault.Clear();
    Address = IdfAddress;
    OrgAddress = IdfAddress;
    OrgAddressReplaced = false;
    RangeLow = IdfRangeLow;
    RangeHigh = IdfRangeHigh;
    RangeLowAS = IdfRangeLow;
    RangeHighAS = IdfRangeHigh;
    UserSetting.Clear();
    OldUserSetting.Clear();
    PreviewSetting.Clear();
    UnitText = Unit;
    UnitAS = Unit;
    UnitDefault = Unit;
    CurAccessType = AccessType;
    for (RValString& e : ValueStrings)
        e.Deactivated = false;
    for (RValString& e : ValueStringsAlt1)
        e.Deactivated = false;
    MenuItems = &ValueStrings;
    EELastRead.Clear();
    EEForWrite.Clear();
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
    OpcAccessRights = CurAccessType == eatReadonly ? 1 : 3;
    OpcVarType = DisplayKind == edkString ? 8 : 3;
    const RMagnification m = CalcMagnification(DecimalPlaces, DisplayedDecimalPlaces);
    Magnification = m.Magnification;
    DisplayMagnification = m.DisplayMagnification;
    DisplayDivisor = m.DisplayDivisor;
    GroupLetter = '\0';
    GroupNumber = -1;
    CodePrefix.clear();
    // Group letter and number of short codes such as A001 or b31.
    const QString& id = Ident;
    if ((id.size() == 3 || id.size() == 4) && id[0].unicode() < 128 && id[0].isLetter()
        && id[1].isDigit()) {
        GroupLetter = char(id[0].toUpper().unicode());
        bool ok = false;
        const int n = id.mid(1).toInt(&ok, 10);
        GroupNumber = ok ? n : -1;
    }
}
