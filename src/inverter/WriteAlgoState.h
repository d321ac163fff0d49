#pragma once

// The state of writing an inverter's user settings to its drive: what a write
// start found, the arguments a start keeps while it waits for the drive's run
// status, and the step machine's own fields.

#include "common/ExecFlow.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class TInvParam;

// What TInverter::MarkUSForWrite found besides the parameters it marked.
struct RWrInfoFlags {
    // Some changed parameter was left out because its value is out of range.
    quint8 OutOfRange = 0;
    // The parameters the connected drive version does not support, with their
    // heading; empty when there are none.
    QString NotSupportedText;
};

// A parameter list of a write start; none means "not given", which differs
// from an empty list.
using TOptParamList = std::optional<QList<TInvParam*>>;

// The arguments of a write start, kept while it waits for the run status.
struct TWriteStartArgs {
    TKeptFlow Flow;
    qint32 Attempt = 0;
    bool RangeCheck = false;
    bool OnlyChanged = false;
    TOptParamList OnlyList;
    TOptParamList ExcludeList;
    bool WriteVexo = false;
};

// The steps of the write algorithm; the numbers are those traces print
// ("AlgoWriteUserSettings N") and batch scripts know.
enum class TWriteStep : qint32 {
    Idle = 0,
    Start = 1,
    StopIfRunning = 2,
    StopBeforeWrite = 5,
    BeginPasses = 10,
    WritePass = 11,
    StoreAfterPasses = 20,
    StoreWithinPasses = 22,
    RepeatTriggeredWrites = 30,
    RefreshRunStatus = 34,
    StopBeforeStore = 35,
    StoreRepeated = 38,
    WriteTerminalsFirst = 40,
    RefreshBetweenTerminals = 41,
    WriteTerminalsSecond = 42,
    WriteProgram = 44,
    ProgramWritten = 45,
    RestoreTempAltered = 46,
    StoreRestored = 50,
    ReadBack = 60,
    Compare = 70,
    ReReadTempAltered = 400,
    AlterTemporarily = 405,
    Finished = 9999, // finished or cancelled
};

// The write algorithm's fields; all go back to these values when the
// inverter goes off-line.
struct TWriteAlgoState {
    TWriteStep AlgoStep = TWriteStep::Idle;
    // The parameters this write concerns; none while idle.
    std::optional<QList<TInvParam*>> WriteList;
    bool StopNeeded = false;
    bool DirectModeSync = false;
    bool WriteVexo = false;
    bool VexoNotifyBox = false;
    bool VerifyWrites = false;
    qint32 RepeatCount = 0;
    // Last write-order position handled; in step RestoreTempAltered the cursor over the
    // temporarily altered parameters.
    qint32 OrderCursor = 0;
    qint32 PassCount = 0;
    bool WroteInPasses = false;
    bool UnstoredWrites = false;
    QList<TInvParam*> RepeatWriteList;
    bool RepeatWritePending = false;
    bool AlgoWaitsRunStatus = false;
    bool WriteStartWaits = false;
    // A start waits for its run-status refresh or its queued resume; cleared
    // when the start is cancelled (a failed refresh, going off-line) and when
    // it resumes.
    bool WriteStartPending = false;
    TWriteStartArgs PendingStart;
    // Parameters whose write failed verification for good in this write;
    // the final status names them instead of reporting success.
    QList<TInvParam*> FailedParams;
};
