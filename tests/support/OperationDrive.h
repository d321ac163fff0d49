#pragma once

// A serial drive for the operation tests: the pty drive tool with a small
// dump, one inverter of a stamped definition bound to it through the
// communication services, the on-line state manager and the procedure
// manager ticked by timers of the main window's intervals, and what the user
// sees recorded. The definition holds the drive type (51, a KT52), the label
// (3), the run monitors where the drive tool reports its motor, and the
// settings A061/A062 (0..1000) and P001/P002.

#include "support/DriveRig.h"
#include "support/ScriptedPrompt.h"

#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "operation/StatesMngr.h"

#include "inverter/Inverter.h"

#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

class TBatchScript;
class TCommServices;
class TInvControlBar;
class TInvParam;
class TSMngr;
class TStatesMngr;

namespace qvtest {

// Drive addresses and values of the dump.
inline constexpr qint32 DriveA061 = 10;
inline constexpr qint32 DriveA062 = 20;
inline constexpr qint32 DriveLabelValue = 3;
inline constexpr qint32 DriveTypeValue = 51;

// The lines of that definition and the drive tool's dump.
QStringList OperationDefinitionLines(const QString& invClass = QStringLiteral("KT52"));
QByteArray OperationDumpBytes();

// The initialisable drive (class KT85D, drive type 34, label 3, words most
// significant byte first): the initialisation mode B084, its trigger B180
// and B049, added to the operation definition (class KT85D), and the dump
// lines of their values (all 0) and of the type and label.
QStringList InitialisableDefinitionLines();
QByteArray InitialisableDumpBytes();

// The older families' tuning drive (class KT41, family 2: drive type 30,
// words most significant byte first): the parameter sections the older
// drives' auto-tuning wizard reads and writes (A02 the run source at 0400h,
// the motor data, A20, F02..F04, the standard constants H20..H24 and the
// measured ones H30..H34), added to the operation definition; the dump lines
// of their values (A02 1, A03 50.0 Hz, A04 60.0 Hz, A20 10.0 Hz, A44 0, A51
// and A71 1, A82 400, F02 and F03 5.0 s, F04 0, H03 3, H04 4, H20..H24 1000
// to 1400 by 100, H30..H34 0); and the drive tool's arguments for its
// tuning: 400 ms long, the run source checked, a successful one measuring
// H30..H34 = 1111, 2222, 3333, 4444, 5555.
QStringList TuningDefinitionLines();
QByteArray TuningDumpBytes();
QStringList TuningToolArgs();
// The settings of the tuning drive the wizard may write.
QStringList TuningSettingIdents();

// From Start until it goes, the rig owns the operation tools' inverters,
// project, selection and batch script: its inverter (after
// `otherInverters`), `projectOpen`, `selected` (nullptr: its inverter) and
// the steps of `script` (which runs its job's steps), or without one the
// plain counter `scriptStep` (`scriptContinued` counts the continuations
// asked for); `vexoWrites`
// records the sequence-program writes asked of it. It answers the
// operation context its inverter carries, which makes and owns the control
// bar: its own `operation`, or the one UseOperation hands it (a session's;
// before the bar is first asked for).
struct TOperationDrive : TDriveRig, TOperationOwner {
    TOperationContext operation{rigServices};
    std::unique_ptr<TInverter> inv;
    std::unique_ptr<TStatesMngr> states;
    std::unique_ptr<TSMngr> procedures;
    QTimer fastTimer;
    QTimer housekeeping;
    QStringList status;
    QStringList log;
    // Message boxes and shared dialogs: layout or flags + ": " + text,
    // answered from dialogAnswers (then Cancel, or no choice); a test adds
    // expectations of its own to `prompt`.
    QStringList boxes;
    QList<int> dialogAnswers;
    TScriptedPrompt prompt{rigServices};
    bool projectOpen = true;
    QList<TInverter*> otherInverters;
    TInverter* selected = nullptr;
    TBatchScript* script = nullptr;
    int scriptStep = 0;
    int scriptContinued = 0;
    QList<TInverter*> vexoWrites;
    // The test makes the state and procedure managers and hands them to
    // the operation context (else the session's operation part does).
    bool ownManagers = true;
    // The drive model of the definition, definition lines added to it and
    // dump lines added to the drive's memory (set before Start).
    QString invClass = QStringLiteral("KT52");
    QStringList moreDefinition;
    QByteArray moreDump;
    // Arguments of the drive tool that Start gives before its own.
    QStringList moreToolArgs;
    // The clock of the procedure manager Start makes (set before Start;
    // nullptr: the system's).
    TClock* procedureClock = nullptr;

    // Starts the drive tool on the COM number (extra tool arguments allowed)
    // and binds the inverter to it; false when any of it failed.
    bool Start(int comNumber, const QStringList& toolArgs = {});
    ~TOperationDrive() override;
    // The operation context the rig answers and its inverter carries (not
    // asked once a context handed in by UseOperation has gone).
    TOperationContext& Operation() const {
        Q_ASSERT(m_operation);
        return *m_operation;
    }
    void UseOperation(TOperationContext& context);

    QList<TInverter*> Inverters() const override;
    bool ProjectOpen() const override { return projectOpen; }
    TInverter* ActiveInverter() const override { return selected ? selected : inv.get(); }
    int ScriptStep() const override;
    void SetScriptStep(int step) override;
    void ContinueScript() override;
    void RunScriptStep(TSHolder* job) override;
    void WriteVexo(TInverter* inverter) override { vexoWrites << inverter; }

    TInvParam* P(const char* ident) const;
    TInvControlBar* Bar() const;
    // Serves what one turn of the event loop would after a change of the
    // inverter's state, and only that: the notifier's coalesced value
    // announcement, then the bar's follow of it. No timer runs.
    void Turn();
    // Waits (serving the event loop) until the condition holds or 30 s passed.
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 30000);
    // Reads the parameters from the drive into their last-read values and
    // waits for the read; false when it did not finish.
    bool ReadBack(std::initializer_list<const char*> idents);
    // Stops (SIGSTOP) and continues (SIGCONT) the drive tool.
    void Freeze(bool frozen);
    bool StatusContains(const QString& text) const;
    // Makes the drive one of a model that can be initialised (KT85D, drive
    // type 34) with the initialisation mode b084 and its trigger b180 and
    // the drive mode b049, all 0 in the drive (before Start).
    void MakeInitialisable();
    // Gives the run command parameter the drive tool's run key.
    void EnableRunKey(bool enable);
    // Makes the drive the older families' tuning drive (before Start).
    void MakeTuningDrive();

private:
    QPointer<TOperationContext> m_operation = &operation;
    // Records the status line and the log (from Start on) while the rig lives.
    QObject m_recorder;
};

} // namespace qvtest
