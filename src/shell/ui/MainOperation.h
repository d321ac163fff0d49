#pragma once

// The main window's part in the drive operations: over the session's on-line
// state manager, procedure manager and batch script it makes the operation
// windows' holder (each window is made when first asked for) and the
// floating control-bar window at the first show, gives the control bar's commands
// their actions and keys (F2 Direct, F3 On-line, F4 Off-line, F5 Run
// forward, F6 Run reverse, F7 Stop, F9 Read, F10 Write, F11 Store); the
// session runs their ticks.

#include "operation/BatchScript.h"
#include "operation/InvControlBar.h"

#include <QObject>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QMainWindow;
class TOperationWindows;
class TSMngr;
class TStatesMngr;
class TQvSession;
class TfrmFloatingStatusWindow;

class TMainOperation : public QObject {
    Q_OBJECT
public:
    TMainOperation(QMainWindow* window, TQvSession& session);
    ~TMainOperation() override;

    // The selection of the project tree changed.
    void SelectionChanged(TInverter* inverter);
    // Enables the control-bar actions as the shown bar says.
    void UpdateActions();
    // Whether the shown bar enables the command (Off-line: whenever a bar
    // is shown).
    bool CommandEnabled(Enum_CBCommand command) const;
    // The command of one of the control-bar actions; ecbCount for others.
    Enum_CBCommand CommandOf(const QAction* action) const;
    // A frame sent (received false) or a reply received for the inverter:
    // the shown bar flashes its Tx or Rx lamp when it shows that inverter.
    void Traffic(const TInverter* inverter, bool received);

    // The batch script of the command line (the session runs it).
    TBatchScript* Script() const;

    QAction* Action(Enum_CBCommand command) const { return m_actions[command]; }
    QAction* ShowControlBarAction() const { return m_showBar; }
    TfrmFloatingStatusWindow* FloatingWindow() const { return m_floating; }
    TStatesMngr* States() const;
    TSMngr* Procedures() const;
    TOperationWindows* Windows() const { return m_windows.get(); }

signals:
    // The shown bar's commands changed (once per turn of the event loop
    // however often the bar changed): the main window's actions that cover
    // them follow.
    void CommandsChanged();

protected:
    // A control-bar key pressed while its command is disabled says why in
    // the status line instead of being dropped without a word.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The actions follow on the next turn of the event loop, once however
    // often the shown bar changed meanwhile.
    void QueueActionUpdate();

    QMainWindow* m_window;
    TQvSession& m_session;
    std::unique_ptr<TOperationWindows> m_windows;
    TfrmFloatingStatusWindow* m_floating = nullptr;
    std::array<QAction*, ecbCount> m_actions{};
    QAction* m_showBar = nullptr;
    bool m_actionUpdateQueued = false;
};
