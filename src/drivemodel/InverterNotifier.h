#pragma once

// What happens to one inverter, announced as typed signals. The inverter owns
// its notifier and emits through it; every window and program part that
// follows the inverter connects to it with a receiver of its own, so several
// of them can follow one inverter at once and each connection ends with its
// receiver (or with the inverter).
//
// Value changes are coalesced: however many values change while the program
// handles one event, ValuesChanged comes once, from the next turn of the
// event loop. The run state the drive's status values show is checked at the
// same time; RunStateChanged follows when it is another than the last one
// announced.
//
// The other signals are emitted at once by the inverter: its on-line mode,
// its name and connection, what it is working on (its batches and its write
// algorithm) and the parameters it wrote but has not stored. A failed exchange is no signal: the inverter
// records it, goes off-line through the owner of its control bar and shows
// the failure to the user itself (ReportInvCommError). What the inverter asks
// of the program part that shows it (bring its views forward, select a
// parameter in the tree, open a prompt) is no signal either: it calls its
// host (TInverterHost), and what it asks of its control bar (show it
// off-line, press the mode before a write again) goes to the owner of the
// operation tools (TInverterOperation). A step that a workflow takes after
// another (a write after its read) is no signal: the operation that owns the
// workflow hands the inverter its next step.

#include "drivemodel/ParamOwner.h"

#include <QObject>
#include <QString>

#include <atomic>

class TInverterNotifier : public QObject {
    Q_OBJECT
public:
    // The notifier of `owner`, which outlives it.
    explicit TInverterNotifier(const TParamOwner& owner);

    // A value of the inverter changed (a parameter's change counter moved):
    // ValuesChanged follows on the next turn of the event loop, once for
    // every change noted before it. Callable from any thread.
    void NoteValueChanged();
    // Whether a ValuesChanged is due on the next turn.
    bool ValuesChangePending() const { return m_pending.load(); }
    // The run state last announced by RunStateChanged.
    TRunState AnnouncedRunState() const { return m_runState; }

signals:
    // --- Data
    // Values changed since the last ValuesChanged (coalesced, next turn).
    void ValuesChanged();
    // The on-line mode in effect or the requested one changed (Enum_OnLineMode
    // values); emitted by the inverter's one writer of both.
    void OnLineModeChanged(int mode, int requested);
    // The run state the fresh status values show changed.
    void RunStateChanged(TRunState state);
    // The inverter is being freed; emitted first thing in its destructor,
    // while it is still whole.
    void Destroying();
    // A batch of the inverter was dispatched (ok: it succeeded); every
    // window that waits for batches looks at the kind itself. Emitted before
    // the batch's own callbacks run.
    void ReceptAccomplished(TParamCollection* recept, bool ok);
    // A valid value of the parameter was just read from the drive (online:
    // the inverter is on-line); emitted while the read batch is dispatched.
    void ValueRead(TInvParam* param, bool online);
    // The inverter's views were added, removed, renamed or hidden (a filter
    // was activated, a group added or deleted).
    void ViewsChanged();

    // The inverter's name changed: captions and the tree's selection follow.
    void Renamed();
    // The connection (port, driver, Modbus address) changed: the inverter's
    // controls follow.
    void ConnectionChanged();
    // What the inverter works on changed: a batch was queued or dispatched
    // (after ReceptAccomplished), the write algorithm started or went back
    // to idle, or its busy mark was set or cleared. Its control bar's
    // commands wait while it works.
    void WorkChanged();
    // The parameters written but not yet stored in the drive (the
    // inverter's UnstoredParams) changed.
    void UnstoredChanged();
    // A template was stored with the inverter or taken from it, or one it
    // keeps was renamed or had its values edited: the project that holds the
    // inverter is modified.
    void TemplatesChanged();
    // A parameter edit changed what a project saves of the inverter (a user
    // setting, a default, a limit, a unit, a property): the project that
    // holds the inverter is modified. Emitted by the parameter for every
    // such edit.
    void ProjectDataEdited();

private:
    void flush();

    const TParamOwner& m_owner;
    std::atomic<bool> m_pending{false};
    TRunState m_runState = TRunState::Unknown;
};
