#pragma once

// What the drive operation tools (control bars, the on-line state manager,
// the procedures) need of the main window and of the open project. The main
// window fills the hooks in at its first show; tests fill in their own. An
// empty hook means the window or the project part does not exist: the
// operation does nothing with it.

#include <QList>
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
    // The main window's action update and its on-line monitor panel.
    std::function<void()> UpdateMainActions;
    std::function<void(TInverter*)> AdjustOnLineMonitor;
    // Closes the "Stopping inverter..." question when it is open.
    std::function<void()> CloseStoppingQuestion;
    // The main window's frequency step setting (1..50).
    std::function<int()> FrequencyStep;
    // Queues the main window's "Write Vexo" action.
    std::function<void(TInverter*)> WriteVexo;
    // The main window's flag that aborts waiting for all inverters to go
    // off-line (closing, new or open project).
    std::function<void()> AbortWaitAllOffLine;
    // The batch script's step counter, and the queueing of its next step.
    std::function<int()> ScriptStep;
    std::function<void(int step)> SetScriptStep;
    std::function<void()> ContinueScript;
};

// The operation tools' connections to the main window.
struct TOperationContext {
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
    int SettingInt(int id, int defaultValue) const;
    void SetSetting(int id, int value);
};

TOperationContext& Operation();
