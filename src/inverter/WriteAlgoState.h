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

// The write algorithm's fields; all go back to these values when the
// inverter goes off-line.
struct TWriteAlgoState {
    // Current step; 0 idle, 9999 finished or cancelled.
    qint32 AlgoStep = 0;
    // The parameters this write concerns; none while idle.
    std::optional<QList<TInvParam*>> WriteList;
    bool StopNeeded = false;
    bool DirectModeSync = false;
    bool WriteVexo = false;
    bool VexoNotifyBox = false;
    bool VerifyWrites = false;
    qint32 RepeatCount = 0;
    // Last write-order position handled; in step 46 the cursor over the
    // temporarily altered parameters.
    qint32 OrderCursor = 0;
    qint32 PassCount = 0;
    bool WroteInPasses = false;
    bool UnstoredWrites = false;
    QList<TInvParam*> RepeatWriteList;
    bool RepeatWritePending = false;
    bool AlgoWaitsRunStatus = false;
    bool WriteStartWaits = false;
    TWriteStartArgs PendingStart;
    // Parameters whose write failed verification for good in this write;
    // the final status names them instead of reporting success.
    QList<TInvParam*> FailedParams;
};
