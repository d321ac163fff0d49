#pragma once

// Execution flows: the chain of reasons that travels with every value change
// and every request batch (a user edit, then the ChangeUS script it ran, then
// the parameter that script set...). Receivers test a flow to decide what to
// do; the developer trace prints it next to the values it changed.
//
// Flows come from a ring of 513 allocated once; starting a flow takes the next
// slot, so a flow stays unchanged only until 512 further flows have been
// started. Whoever keeps a flow longer than the call that handed it over
// (request batches, queued calls) keeps a TKeptFlow copy instead of the
// pointer. Main thread only.

#include <QString>

#include <array>
#include <optional>

// The reasons a flow starts with or picks up on its way. The kind of a flow is
// its first entry. Entries may also be plain marker numbers from 10001 upwards
// that only mark a place in traces.
enum Enum_ExecFlowCode : qint32 {
    eecLoopstart = 0,
    eecDummy = 1,
    eecCall_ColumnCopy = 2,
    eecCall_PasteParams = 3,
    eecReadMovesAsToUs = 4,
    eecDirectModeMovesAsToUs = 5,
    eecUserClickOrPressChangesValue = 6,
    eecUserSetsDefaults = 7,
    eecRemoteCtrtStuff = 8,
    eecScriptSetsValue = 9,
    eecScriptReadsValue = 10,
    eecCommReadSetsValue = 11,
    eecMetaParamDataSetsDefaults = 12,
    eecMetaParamDataSetsInvLabel = 13,
    eecReadAll_ForComparActToInv = 14,
    eecReadAll_UserClick = 15,
    eecReadAll_AfterParamInitWith_US_Overwrite = 16,
    eecReadAll_AfterParamInitWithout_US_Overwrite = 17,
    eecReadAll_ForMV41ATWiz = 18,
    eecReadAll_ForGoingToDirect = 19,
    eecReadAll_AfterWritingDone = 20,
    eecReadAll_AfterStore = 21,
    eecReadAll_BeforeWrite = 22,
    eecReadAll_ForGoingToOnline = 23,
    eecReadAll_AfterReachingOnline = 24,
    eecReadAllReceptStart = 25,
    eecReaddone = 26,
    eecReaddone_InvPropChange = 27,
    eecRecalsInvLabelScriptFromBulkDefaultSet = 28,
    eecWriteUSToGetDetails = 29,
    eecWriteUSInDirectMode = 30,
    eecWriteUSForRemoteCtrlSettings = 31,
    eecWriteUSRemoteCtrlVal = 32,
    eecBulkDefaultSet = 33,
    eecConvertParamStream = 34,
    eecHIDSet_RecalcChUS = 35,
    eecHIDSet_RecalcWriteUS = 36,
    eecHIDSet_ByUsr = 37,
    eecHIDSet_GenVal = 38,
    eecTemplateCallsInterpreter = 39,
    eecTemplateCalledFromInterpreterToSetValue = 40,
    eecInverterCallsInterpreter = 41,
    eecCheckingCriticalExpressions = 42,
    eecAnalyzingScriptDependencies = 43,
    eecRecalcChangeAS = 44,
    eecRecalcWriteAS = 45,
    eecRecalcReadAS = 46,
    eecRecalcChangeUS = 47,
    eecRecalcWriteUS = 48,
    eecOPCSetsValue = 49,
    eecAplyingAutodetectedInvLabel = 50,
    eecAplyingAutodetectedAlias = 51,
    eecRecalcEEValsFromAutodetect = 52,
    eecGuiderSetsTemplateValue = 53,
    eecGuiderSetsSingleVal = 54,
    eecAlgo_OnLineVerificationSetsValue = 55,
    eecAlgo_Autotune = 56,
    eecAlgo_WriteSettings = 57,
    eecUSBRunStop = 58,
    eecInvCtrlbarCMD = 59,
    eecCopyInvVariationTo_Alias = 60,
    eccAlias_IsSettingInvVariation = 61,
    eecSetActValByUser = 62,
    eecSetActValByScript = 63,
    eecSetActVal_RecalcWriteAS = 64,
    eecSetActVal_Notify = 65,
    eecSetActValByUserOnly_SetDefsA = 66,
    eecSetActValByUserOnly_SetDefsB = 67,
    eecSetStringVal = 68,
    eecAutoDetectClick = 69,
    eecInvSelectOKLabel = 70,
    eecInvSelectOKVariation = 71,
    eecInvSelectOKOther = 72,
    eecSettingsChanged = 73,
    eecInvStuff = 74,
    eecWriteUS_directModeSync = 75,
    eecWriteVexo = 76,
    eecWriteUS_other = 77,
    eecCF_02_C072_AutoChange = 78,
    eecCommOflineClick = 79,
    eecProjectLoad = 80,
    eecReadFileSetsValue = 81,
    eecTemplateApplysValue = 82,
    eecCompatyAdaptsPrj = 83,
};

inline constexpr int ExecFlowCodeCount = 84;

class TExecFlow {
public:
    static constexpr int MaxCodes = 128;

    TExecFlow() = default;

    // Entry 0 started the flow; later entries were added on the way.
    std::array<qint32, MaxCodes> Codes{};
    // -1 once an addition found the flow full and dropped its code.
    qint32 Overflow = 0;
    // Number of valid entries, 0 to MaxCodes.
    qint32 Count = 0;
    // Which start of a flow this is: stamped by NewExecFlow and carried along
    // by copies, so a kept copy prints the same identity as the flow it came from.
    quint32 Serial = 0;
};

// A long-lived holder's own copy of a flow (or of no flow). The ring reuses a
// slot after 512 newer flows; a copy keeps the chain the holder was given.
class TKeptFlow {
public:
    TKeptFlow() = default;
    explicit TKeptFlow(const TExecFlow* flow);

    // The kept flow, nullptr when none was given. Additions through this
    // pointer change the copy only.
    TExecFlow* get() { return m_flow ? &*m_flow : nullptr; }
    const TExecFlow* get() const { return m_flow ? &*m_flow : nullptr; }

private:
    std::optional<TExecFlow> m_flow;
};

// Starts a flow in the next ring slot with `code` as its only entry.
TExecFlow* NewExecFlow(qint32 code);
TExecFlow* NewFlow(Enum_ExecFlowCode code);

// Adds `code` to `flow` and answers it; with no flow, starts a new one (and
// leaves `position` alone). A `position` holding 0 receives the index the code
// goes to; holding 1 to 128 it first cuts the flow back to that many entries,
// so a loop can overwrite the same entry on every pass. Any other position
// throws EQvError and changes nothing. A full flow drops the code and marks
// its overflow.
TExecFlow* AddToExecFlow(TExecFlow* flow, qint32 code, qint32* position = nullptr);
TExecFlow* AddToFlow(TExecFlow* flow, Enum_ExecFlowCode code, qint32* position = nullptr);

// The kind of a flow: the low 8 bits of its first entry; 0 without one.
Enum_ExecFlowCode GetFlowOrigin(const TExecFlow* flow);

// Whether one of the flow's entries equals `code`.
bool ExecFlowContains(const TExecFlow* flow, qint32 code);
bool FlowContains(const TExecFlow* flow, Enum_ExecFlowCode code);

// " (-count-e0; e1; )" with the entries as numbers; " (-n-)" without a flow.
QString ExecFlowToStr(const TExecFlow* flow);

// Trace form " (>count($IDENTITY)<name; 10001; )": codes by name, markers by
// number; `countOverride`, when non-zero, is printed in place of the count.
// " (>null<)" without a flow.
QString FlowToText(const TExecFlow* flow, int countOverride = 0);

// The name of a code, empty outside 0 to 83.
QString ExecFlowCodeName(qint32 code);
