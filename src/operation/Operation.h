#pragma once

// What the drive operation tools (control bars, the on-line state manager,
// the procedures, the trip history) need of the session and the open
// project. The session owns one context and hands it to the tools it makes
// and, through the inverters' context, to its inverters; tests make their
// own. The context owns the control bars of its inverters and answers what
// an inverter asks of its bar. The session answers through the owner
// interface it hands the context: the inverter collection, the project, the
// project tree's selection and the batch script, and it writes the
// Parameter-Store's reports. Without an owner there are no inverters,
// no project, no selection and no script: the operation does nothing with
// them. Settings are read through the settings store the context is given.
// What happens in the operations that windows follow (an inverter left
// on-line operation) is announced by the context's signals, which any number
// of receivers follow.
//
// The tools reach the user through the services the context is made with
// (the session's; a test's own). Every tool is made with its context; an
// inverter whose context carries no operation context has no control bar.
//
// Main thread only.

#include "common/DataFolders.h"
#include "common/MainServices.h"
#include "common/OptionKeys.h"
#include "inverter/InverterOperation.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class TInvControlBar;
class TInverter;
class TSettings;
class TSHolder;
class TSMngr;
class TStatesMngr;

// The answers of whoever owns the inverters, the project and the batch
// script (the session).
class TOperationOwner {
public:
    virtual ~TOperationOwner() = default;
    // The inverters of the collection in collection order (auxiliary ones
    // included).
    virtual QList<TInverter*> Inverters() const = 0;
    // Whether a project is open.
    virtual bool ProjectOpen() const = 0;
    // The inverter selected in the project tree; nullptr when none.
    virtual TInverter* ActiveInverter() const = 0;
    // The running batch script's step counter (0 when none runs), the
    // setting of it and the queueing of the script's next step.
    virtual int ScriptStep() const { return 0; }
    virtual void SetScriptStep(int /*step*/) {}
    virtual void ContinueScript() {}
    // Runs one step of a batch-script job of the procedure manager: the
    // running script's own job only; nothing without a script.
    virtual void RunScriptStep(TSHolder* /*job*/) {}
    // The Parameter-Store's parts the owner does: preparing the run's
    // result, the report of one inverter, the read of its sequence program
    // (false when none was started; the read's end resumes the job waiting
    // at the sequence-program step) and the project copy. An owner without
    // them writes no report, which stops the procedure.
    virtual void PStorePrepare() {}
    virtual bool PStoreReport(TInverter* /*inverter*/) { return false; }
    virtual bool PStoreReadSequenceProgram(TInverter* /*inverter*/) { return false; }
    virtual bool PStoreSaveProject() { return false; }
    // The drive of the inverter did not answer the run's read: it gets no
    // report and the run goes on with the next.
    virtual void PStoreReadFailed(TInverter* /*inverter*/) {}
    // Writes the inverter's sequence program (Vexo), reading its label
    // first; owners without one write nothing.
    virtual void WriteVexo(TInverter* /*inverter*/) {}
    // The program's and the data folders of this start (the trip history's
    // file and export folder); none known unless the owner has them.
    virtual TDataFolders DataFolders() const { return {}; }
    // The program's closing has begun: the on-line state manager stops
    // advancing.
    virtual bool Closing() const { return false; }
};

class TOperationContext : public QObject, public TInverterOperation {
    Q_OBJECT
public:
    explicit TOperationContext(TMainServices& services, QObject* parent = nullptr);
    ~TOperationContext() override;

    // The services through which the tools of this context reach the user.
    TMainServices& Services() const { return m_services; }

    // Hands in the owner (nullptr: none). ReleaseOwner forgets it only when
    // it is still the one handed in, so an owner going after another took
    // its place leaves that one.
    void SetOwner(TOperationOwner* owner);
    void ReleaseOwner(const TOperationOwner* owner);
    TOperationOwner* Owner() const { return m_owner; }
    // The settings store; nullptr before the session made it: settings read
    // as their defaults and are not kept.
    TSettings* Settings() const { return m_settings; }
    void SetSettings(TSettings* settings);
    // The procedure manager and the on-line state manager the tools of this
    // context work with (the session's); nullptr while there is none. A
    // manager going clears itself here.
    TSMngr* Procedures() const { return m_procedures; }
    TStatesMngr* States() const { return m_states; }
    void SetProcedures(TSMngr* manager);
    void SetStates(TStatesMngr* manager);

    QList<TInverter*> Inverters() const;
    bool ProjectOpen() const;
    // The owner's closing state (none: not closing).
    bool Closing() const;
    TInverter* ActiveInverter() const;
    // The set-point step of the control bars' up and down buttons in
    // displayed units (the frequency step setting, 1..50; 1 without a store).
    int FrequencyStep() const;
    // The running batch script's step counter (0 when none runs), the
    // setting of it and the queueing of its next step (nothing when none
    // runs).
    int ScriptStep() const;
    void SetScriptStep(int step);
    void ContinueScript();
    // The owner's sequence-program write (nothing without an owner).
    void WriteVexo(TInverter* inverter);
    // Whether the inverter is (still) one of the collection.
    bool Contains(const TInverter* inverter) const;
    // A setting by id, or the default when there is no store.
    int SettingInt(TOptionKey key, int defaultValue) const;
    void SetSetting(TOptionKey key, int value);

    // The wizard-enters-Direct mark of an inverter: a wizard (the older
    // drives' auto-tuning wizard) asked for Direct mode, and the comparison
    // after the transition's read continues with the wizard
    // (ContinueWizard). Cleared by that continuation, when the inverter's
    // mode before Direct is pressed again and when it leaves on-line
    // operation; an inverter that has gone is never marked.
    void SetWizardEntersDirect(const TInverter* inverter, bool marked);
    // Marks the inverter with the wizard's next step: the continuation runs
    // `proceed` with the inverter from the deferred-call queue, while the
    // inverter and `proceedGuard` live.
    void MarkWizardEntersDirect(const TInverter* inverter, std::function<void(TInverter*)> proceed,
                                TCallGuard proceedGuard);
    bool WizardEntersDirect(const TInverter* inverter) const;
    // The wizard waiting for the inverter's Direct mode goes on: the mark is
    // cleared and the wizard's next step queued. Nothing for an inverter
    // that is not marked.
    void ContinueWizard(TInverter* inverter);

    // The control bar of an inverter, made on first use and working with
    // this context; nullptr for none and for an auxiliary inverter. The
    // context owns its bars: a bar goes with its
    // inverter, or with the context.
    TInvControlBar* ControlBar(TInverter* inverter);
    // What an inverter asks of its control bar; only a bar already made
    // answers (an inverter nobody has shown or worked has none to press).
    void ShowOffLine(TInverter* inverter) override;
    void ReapplyMode(TInverter* inverter, quint8 mode) override;

signals:
    // The active inverter (ActiveInverter) changed; the owner announces it.
    void ActiveInverterChanged(TInverter* inverter);
    // The inverter has left on-line operation (its on-line state was
    // reset): the "Stopping inverter..." question and the older drives'
    // auto-tuning wizard that are open close.
    void OnLineOperationEnded(TInverter* inverter);
    // Waiting for all inverters to go off-line (closing, new or open
    // project) is aborted: the session's off-line wait is cancelled.
    void OffLineWaitAborted();

public:
    // The context an inverter's tools use: the one its inverter context
    // carries; nullptr for none (an inverter without operation tools has no
    // control bar either).
    static TOperationContext* Of(const TInverter* inverter);

private:
    // Every bar works out again what it shows (TInvControlBar::QueueFollow).
    void FollowBars();

    TMainServices& m_services;
    TOperationOwner* m_owner = nullptr;
    TSettings* m_settings = nullptr;
    TSMngr* m_procedures = nullptr;
    TStatesMngr* m_states = nullptr;
    // A marked inverter (while it lives) and the wizard's next step, if any.
    struct TWizardMark {
        TCallGuard Inverter;
        std::function<void(TInverter*)> Proceed;
        TCallGuard ProceedGuard;
    };
    QHash<const TInverter*, TWizardMark> m_wizardEntersDirect;
    std::map<const TInverter*, std::unique_ptr<TInvControlBar>> m_bars;
};
