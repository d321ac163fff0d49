#pragma once

// What a parameter asks of the inverter that owns it: the value and script
// questions (TParamOwner) and the request batches it queues its reads and
// writes in (TParamBatches, reached through the owner). The inverter
// implements both; tests use a small double. Every answer has a neutral
// default so a double overrides only what a test looks at. What the inverter
// asks of the windows goes through its host, not through its parameters.

#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/OnLineMode.h"
#include "drivemodel/ParamSwitches.h"
#include "drivemodel/ReceptKind.h"

#include <QList>
#include <QString>

class TInvParam;
class TInverterNotifier;
class TParamCollection;

// The run state of a drive as its fresh status parameters show it; unknown
// when they are not fresh. The numbers are those traces print.
enum class TRunState : quint8 { Unknown = 0, Stopped = 1, Running = 2 };

// How the owner's scripts run now: normally, for the dependency analysis of
// one parameter, or for the critical-expressions check. The analysis and the
// check assign nothing. Each run takes the mode its owner has when it starts.
struct TScriptRunMode {
    // The parameter whose scripts are being analysed; nullptr outside analysis.
    TInvParam* AnalysisTarget = nullptr;
    // On while the critical-expressions check runs.
    bool CriticalCheck = false;
};

// What a parameter asks of its inverter's request batches: it queues its
// reads and writes there and tells the batches what its replies and writes
// changed. The inverter's batches answer; an owner without batches (a load
// target, most test doubles) answers the neutral defaults: nothing is queued.
class TParamBatches {
public:
    virtual ~TParamBatches() = default;
    // The batches of an owner that has none.
    static TParamBatches& None() {
        static TParamBatches none;
        return none;
    }

    virtual TParamCollection* NewRecept(Enum_ReceptKind /*kind*/) { return nullptr; }
    virtual Enum_ReceptKind ReceptKindOf(const TParamCollection* /*batch*/) const { return erkNone; }
    virtual void AddParamToRecept(TParamCollection* /*batch*/, TInvParam* /*param*/, qint32 /*value*/) {}
    virtual void ClearWriteMarks() {}
    virtual void AddMarkedToWriteRecept(TParamCollection* /*batch*/) {}
    virtual bool IsInQuietWriteRecept(const TInvParam* /*param*/) const { return false; }
    // Posts the check of finished batches unless one is queued already.
    virtual void PostCheckReceptsUpdated() {}
    // Queues the check of finished batches on the deferred-call queue.
    virtual void QueueCheckReceptsUpdated() {}

    // --- Write follow-ups
    virtual void NoteA020Write(qint32 /*value*/) {}
    // Empties the list of parameters written since the last store.
    virtual void ClearParamsWrittenSinceStore() {}
    // An action-process write changed what the drive holds (its read-back
    // differs from what was written): the drive needs its APPG, and the
    // parameter (nullptr: a hidden one) is among those the APPG notice names.
    virtual void ActionProcessChanged(TInvParam* /*param*/) {}
};

class TParamOwner {
public:
    virtual ~TParamOwner() = default;

    // Runs a script text of `param` for the event (1 WriteAS, 2 ReadAS,
    // 3 ChangeAS, 4 WriteUS, 5 ChangeUS) in a nested interpreter; true when it
    // ran without error.
    virtual bool RunScript(const QString& script, TExecFlow* flow, TInvParam* param, int event) = 0;
    // The mode the owner's script runs take; set for the span of an analysis
    // or a check (its scope puts the earlier mode back).
    TScriptRunMode ScriptRunMode;

    // The services through which the owner's parameters and scripts reach
    // the user: status line, boxes, trace and progress. The inverter answers
    // its context's; a load target or a test double those it was given.
    virtual TMainServices& Services() const = 0;

    // The request batches the owner's parameters queue their reads and
    // writes in; none by default.
    virtual TParamBatches& Batches() { return TParamBatches::None(); }

    // --- Identity and state
    virtual QString Name() const { return {}; }
    // Where the inverter announces its changes; nullptr for an owner that
    // announces nothing (test doubles, project property views).
    virtual TInverterNotifier* Notifier() const { return nullptr; }
    virtual Enum_InvClass InvClass() const { return eicUnknown; }
    int Family() const { return InvClassRowOf(InvClass()).Family; }
    const RInvCapabilities& Caps() const { return InvClassCapabilities(InvClass()); }
    // One of Enum_OnLineMode; 0 where nothing communicates.
    virtual int OnLineMode() const { return 0; }
    virtual TRunState GetRunState() const { return TRunState::Unknown; }
    // The drive's protection parameter asks for a password not yet given.
    virtual bool PasswordNeeded() const { return false; }
    virtual bool IsVersionDisplayParam(const TInvParam* /*param*/) const { return false; }
    // The "Com port" and "ModbusAdr" pseudo parameters.
    virtual bool IsConnectionParam(const TInvParam* /*param*/) const { return false; }
    virtual TInvParam* FindParam(const QString& /*ident*/) const { return nullptr; }
    // Name of the distant station the drive is reached through; empty when local.
    virtual QString DistantStationName() const { return {}; }
    // The switches the parameters' texts and range checks follow (units
    // shown, range tolerances); the defaults where the owner keeps none.
    virtual const TParamSwitches& Switches() const { return TParamSwitches::Defaults(); }
    virtual bool IsCopyingASToUS() const { return false; }
    virtual bool GetActiveMotorSet(int& set, bool& known) const {
        set = 1;
        known = false;
        return false;
    }
    virtual bool IsPIDEnabled() const { return false; }
    // The driver's current time stamp.
    virtual quint64 DriverStamp() const { return 0; }

    // --- What the views hand on from the user
    // The password prompt took the drive's password: the parameters are no
    // longer locked.
    virtual void PasswordAccepted() {}
    // Direct mode writes an edit at once, so only parameters that may be
    // written now can be edited: classifies the shown parameters by the
    // drive's RUN state (their RunWriteability), reading what that needs
    // first when it is not known.
    virtual void ClassifyForDirectEdit(const QList<TInvParam*>& /*shown*/) {}
    // The user just edited the parameter's value in the column (its setter
    // took the value): the owner does what its mode asks beyond the edit.
    // The inverter writes a user setting edited in Direct mode to the drive
    // at once and reads it back afterwards.
    virtual void UserValueEdited(TInvParam* /*param*/, int /*headerId*/) {}

    // --- Settings follow-ups
    // The model or variation changed so that every value goes back to its
    // default, and the caption the inverter shows follows its values.
    virtual void SetAllToDefault(TExecFlow* /*flow*/) {}
    virtual void UpdateTreeCaption() {}
    // A write refused for the parameter: shown in the parameter-not-writeable
    // window, on the status line and in the session log.
    virtual void ReportNotWriteable(const QString& text) { Services().ShowParamNotWriteable(text); }
};
