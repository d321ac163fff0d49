/*
 * Hands out execution flows from a fixed ring and extends, searches and prints them. Starting a
 * flow advances the ring, stamps a new serial and stores the first code through the same function
 * that later adds further ones. Ring, position and serial are shared by all callers without a
 * lock, and callers get pointers straight into the ring.
 */
#include "common/ExecFlow.h"

#include "common/QvError.h"

namespace {

// Indexed by the code's value, so the order must match the enum exactly: entry 6 names code 6. A
// name too many fails to compile, but one too few leaves a null pointer at the end.
constexpr std::array<const char*, ExecFlowCodeCount> kCodeNames = {
    "eecLoopstart",
    "eecDummy",
    "eecCall_ColumnCopy",
    "eecCall_PasteParams",
    "eecReadMovesAsToUs",
    "eecDirectModeMovesAsToUs",
    "eecUserClickOrPressChangesValue",
    "eecUserSetsDefaults",
    "eecRemoteCtrtStuff",
    "eecScriptSetsValue",
    "eecScriptReadsValue",
    "eecCommReadSetsValue",
    "eecMetaParamDataSetsDefaults",
    "eecMetaParamDataSetsInvLabel",
    "eecReadAll_ForComparActToInv",
    "eecReadAll_UserClick",
    "eecReadAll_AfterParamInitWith_US_Overwrite",
    "eecReadAll_AfterParamInitWithout_US_Overwrite",
    "eecReadAll_ForMV41ATWiz",
    "eecReadAll_ForGoingToDirect",
    "eecReadAll_AfterWritingDone",
    "eecReadAll_AfterStore",
    "eecReadAll_BeforeWrite",
    "eecReadAll_ForGoingToOnline",
    "eecReadAll_AfterReachingOnline",
    "eecReadAllReceptStart",
    "eecReaddone",
    "eecReaddone_InvPropChange",
    "eecRecalsInvLabelScriptFromBulkDefaultSet",
    "eecWriteUSToGetDetails",
    "eecWriteUSInDirectMode",
    "eecWriteUSForRemoteCtrlSettings",
    "eecWriteUSRemoteCtrlVal",
    "eecBulkDefaultSet",
    "eecConvertParamStream",
    "eecHIDSet_RecalcChUS",
    "eecHIDSet_RecalcWriteUS",
    "eecHIDSet_ByUsr",
    "eecHIDSet_GenVal",
    "eecTemplateCallsInterpreter",
    "eecTemplateCalledFromInterpreterToSetValue",
    "eecInverterCallsInterpreter",
    "eecCheckingCriticalExpressions",
    "eecAnalyzingScriptDependencies",
    "eecRecalcChangeAS",
    "eecRecalcWriteAS",
    "eecRecalcReadAS",
    "eecRecalcChangeUS",
    "eecRecalcWriteUS",
    "eecOPCSetsValue",
    "eecAplyingAutodetectedInvLabel",
    "eecAplyingAutodetectedAlias",
    "eecRecalcEEValsFromAutodetect",
    "eecGuiderSetsTemplateValue",
    "eecGuiderSetsSingleVal",
    "eecAlgo_OnLineVerificationSetsValue",
    "eecAlgo_Autotune",
    "eecAlgo_WriteSettings",
    "eecUSBRunStop",
    "eecInvCtrlbarCMD",
    "eecCopyInvVariationTo_Alias",
    "eccAlias_IsSettingInvVariation",
    "eecSetActValByUser",
    "eecSetActValByScript",
    "eecSetActVal_RecalcWriteAS",
    "eecSetActVal_Notify",
    "eecSetActValByUserOnly_SetDefsA",
    "eecSetActValByUserOnly_SetDefsB",
    "eecSetStringVal",
    "eecAutoDetectClick",
    "eecInvSelectOKLabel",
    "eecInvSelectOKVariation",
    "eecInvSelectOKOther",
    "eecSettingsChanged",
    "eecInvStuff",
    "eecWriteUS_directModeSync",
    "eecWriteVexo",
    "eecWriteUS_other",
    "eecCF_02_C072_AutoChange",
    "eecCommOflineClick",
    "eecProjectLoad",
    "eecReadFileSetsValue",
    "eecTemplateApplysValue",
    "eecCompatyAdaptsPrj",
};

// Slot 0 is taken last: the position starts at 0 and is advanced before use.
constexpr int kRingSize = 513;
std::array<TExecFlow, kRingSize> g_ring;
int g_ringPos = 0;
// Raised before it is stamped, so the first flow gets 1, while a default-constructed TExecFlow
// carries 0.
quint32 g_serial = 0;

} // namespace

// Without a flow the optional stays empty and get() answers nullptr; handing that to AddToExecFlow
// starts a ring flow which this holder does not keep.
TKeptFlow::TKeptFlow(const TExecFlow* flow) {
    if (flow)
        m_flow = *flow;
}

TExecFlow* NewExecFlow(qint32 code) {
    g_ringPos = (g_ringPos + 1) % kRingSize;
    TExecFlow* flow = &g_ring[g_ringPos];
    // The codes of the slot's previous flow stay in the array; Count alone says which entries are
    // valid, so readers must stop there.
    flow->Count = 0;
    flow->Serial = ++g_serial;
    return AddToExecFlow(flow, code);
}

TExecFlow* NewFlow(Enum_ExecFlowCode code) { return NewExecFlow(code); }

// With three entries and a position of 0, the position becomes 3 and the code goes to entry 3. On
// the next pass Count is set back to 3 and the new code replaces that entry, along with whatever
// followed it. A position belongs to the flow that filled it, since it is not compared with the
// current Count.
TExecFlow* AddToExecFlow(TExecFlow* flow, qint32 code, qint32* position) {
    if (!flow)
        return NewExecFlow(code);
    if (position) {
        if (*position == 0)
            *position = flow->Count;
        else if (*position >= 1 && *position <= TExecFlow::MaxCodes)
            flow->Count = *position;
        else
            throw EQvError(QStringLiteral("Execution flow  attempted to use invalid idx: ") +
                           ExecFlowToStr(flow));
    }
    // A full flow keeps its first 128 entries, so its origin survives and the newest code is the
    // one lost.
    if (flow->Count < TExecFlow::MaxCodes)
        flow->Codes[flow->Count++] = code;
    else
        flow->Overflow = -1;
    return flow;
}

TExecFlow* AddToFlow(TExecFlow* flow, Enum_ExecFlowCode code, qint32* position) {
    return AddToExecFlow(flow, code, position);
}

Enum_ExecFlowCode GetFlowOrigin(const TExecFlow* flow) {
    if (!flow || flow->Count == 0)
        return eecLoopstart;
    // Only the low byte counts: a flow started with marker 10001 answers 17. ExecFlowContains
    // compares whole values instead.
    return static_cast<Enum_ExecFlowCode>(flow->Codes[0] & 0xFF);
}

bool ExecFlowContains(const TExecFlow* flow, qint32 code) {
    if (!flow)
        return false;
    for (int i = flow->Count - 1; i >= 0; --i)
        if (flow->Codes[i] == code)
            return true;
    return false;
}

bool FlowContains(const TExecFlow* flow, Enum_ExecFlowCode code) {
    return ExecFlowContains(flow, code);
}

QString ExecFlowToStr(const TExecFlow* flow) {
    if (!flow)
        return QStringLiteral(" (-n-)");
    QString s = QStringLiteral(" (-%1-").arg(flow->Count);
    for (int i = 0; i < flow->Count; ++i)
        s += QString::number(flow->Codes[i]) + QStringLiteral("; ");
    return s + QLatin1Char(')');
}

QString FlowToText(const TExecFlow* flow, int countOverride) {
    if (!flow)
        return QStringLiteral(" (>null<)");
    // Upper-casing happens before the names are added, so it touches only the serial's hex digits:
    // 26 prints as $0000001A. The override changes the printed number, while the loop still runs
    // to the real Count.
    QString s = QStringLiteral(" (>%1($%2)<")
                    .arg(countOverride != 0 ? countOverride : flow->Count)
                    .arg(flow->Serial, 8, 16, QLatin1Char('0'))
                    .toUpper();
    for (int i = 0; i < flow->Count; ++i) {
        const QString name = ExecFlowCodeName(flow->Codes[i]);
        s += (name.isEmpty() ? QString::number(flow->Codes[i]) : name) + QStringLiteral("; ");
    }
    return s + QLatin1Char(')');
}

QString ExecFlowCodeName(qint32 code) {
    // Markers from 10001 upwards reach this from FlowToText, so the range test must come before
    // the table is indexed.
    if (code < 0 || code >= ExecFlowCodeCount)
        return {};
    return QString::fromLatin1(kCodeNames[code]);
}
