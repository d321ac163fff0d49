#pragma once

// What the drive operation tools (control bars, the on-line state manager,
// the procedures) need of the session, the main window and the open
// project. Questions are hooks, each with one owner that sets it and resets
// it (the session, the main window for the selection and the frequency
// step, the batch script for its steps); tests fill in their own. An empty
// hook means the part does not exist: the operation does nothing with it.
// What the operations ask the windows to do is announced by the context's
// signals, which any number of receivers follow.

#include "common/MainServices.h"
#include "common/OptionKeys.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class TInverter;
class TSettings;

struct TOperationHooks {
    // The inverters of the collection in collection order (auxiliary ones
    // included).
    std::function<QList<TInverter*>()> Inverters;
    // Whether a project is open.
    std::function<bool()> ProjectOpen;
    // The inverter selected in the project tree; nullptr when none.
    std::function<TInverter*()> ActiveInverter;
    // The main window's frequency step setting (1..50).
    std::function<int()> FrequencyStep;
    // The batch script's step counter, and the queueing of its next step.
    std::function<int()> ScriptStep;
    std::function<void(int step)> SetScriptStep;
    std::function<void()> ContinueScript;
};

// The operation tools' connections to the session and the windows.
class TOperationContext : public QObject {
    Q_OBJECT
public:
    TOperationHooks Hooks;
    // The settings store; nullptr before the main window made it: settings
    // read as their defaults and are not kept.
    TSettings* Settings = nullptr;

    QList<TInverter*> Inverters() const;
    bool ProjectOpen() const;
    TInverter* ActiveInverter() const;
    // Whether the inverter is (still) one of the collection.
    bool Contains(const TInverter* inverter) const;
    // A setting by id, or the default when there is no store.
    int SettingInt(TOptionKey key, int defaultValue) const;
    void SetSetting(TOptionKey key, int value);

    // The wizard-enters-Direct mark of an inverter: the older drives'
    // auto-tuning wizard asked for Direct mode, and the comparison after the
    // transition's read continues with the wizard. Cleared by that
    // continuation, when the inverter's mode before Direct is pressed again
    // and when it leaves on-line operation; an inverter that has gone is
    // never marked.
    void SetWizardEntersDirect(const TInverter* inverter, bool marked);
    bool WizardEntersDirect(const TInverter* inverter) const;

signals:
    // The drive states changed what the main window's actions allow.
    void MainActionsUpdateRequested();
    // The "Stopping inverter..." question closes when it is open.
    void StoppingQuestionCloseRequested();
    // The older drives' auto-tuning wizard closes when it is shown (an
    // inverter left on-line operation).
    void OlderAutotuningWizardCloseRequested();
    // The inverter the older drives' auto-tuning wizard took to Direct mode
    // has passed the comparison: the wizard goes on (from the deferred-call
    // queue).
    void OlderAutotuningWizardContinueRequested(TInverter* inverter);
    // The main window's "Write Vexo" action is queued for the inverter.
    void VexoWriteRequested(TInverter* inverter);
    // Waiting for all inverters to go off-line (closing, new or open
    // project) is aborted: the session's off-line wait is cancelled.
    void OffLineWaitAborted();

private:
    QHash<const TInverter*, TCallGuard> m_wizardEntersDirect;
};

TOperationContext& Operation();
