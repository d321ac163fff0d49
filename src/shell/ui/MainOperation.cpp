/*
 * Connects the function-key commands with the control bar shown in the floating status window. One
 * table drives both the actions and the explanation of a blocked key; a triggered action looks up
 * the current bar and has it execute the command. The panel's Refreshed signal and
 * SelectionChanged bring the enabled states up to date from that bar, and after Refreshed a queued
 * CommandsChanged follows. The session's operation is created first, because the windows set up
 * here take it.
 */
#include "shell/ui/MainOperation.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "comm/PrivInv.h"
#include "operation/BatchScript.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "operation/StatesMngr.h"
#include "operation/ui/OperationWindows.h"
#include "operation/ui/frInvControlBarPanel.h"
#include "operation/ui/frmFloatingStatusWindow.h"
#include "shell/QvSession.h"
#include "shell/ScriptRun.h"

#include <QAction>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPointer>

namespace {

struct TActionRow {
    Enum_CBCommand Command;
    const char* Name;
    const char* Text;
    Qt::Key Key;
};

// Each row ties a command to its action, caption and key; the event filter reads the same rows, so
// a key changed here changes in both places.
constexpr TActionRow ActionRows[] = {
    {ecbDirect, "acCBDirectOnLine", "Direct", Qt::Key_F2},
    {ecbOnLine, "acCBSimpleOnLine", "On-line", Qt::Key_F3},
    {ecbOffLine, "acCBOffLine", "Off-line", Qt::Key_F4},
    {ecbRunFw, "acCBRunFw", "Run Forward", Qt::Key_F5},
    {ecbRunRev, "acCBRunRev", "Run Reverse", Qt::Key_F6},
    {ecbStop, "acCBStop", "Stop/Reset", Qt::Key_F7},
    {ecbRead, "acCBReadActual", "Read from Inverter", Qt::Key_F9},
    {ecbWrite, "acCBWriteUser", "Write to Inverter", Qt::Key_F10},
    {ecbStore, "acCBStore", "Store/APPG", Qt::Key_F11},
};

} // namespace

TMainOperation::TMainOperation(QMainWindow* window, TQvSession& session)
    : QObject(window), m_window(window), m_session(session) {
    m_session.CreateOperation();
    m_windows = std::make_unique<TOperationWindows>(window);
    m_windows->Install(session.Operation());

    m_floating = new TfrmFloatingStatusWindow(window);
    window->addDockWidget(Qt::BottomDockWidgetArea, m_floating);
    // Held by a QPointer, so that a question asked after the operation context is gone gets
    // nullptr.
    m_floating->SelectedInverter = [op = QPointer<TOperationContext>(&session.Operation())] {
        return op ? op->ActiveInverter() : nullptr;
    };

    for (const TActionRow& row : ActionRows) {
        auto* action = new QAction(QLatin1String(row.Text), window);
        action->setObjectName(QLatin1String(row.Name));
        action->setShortcut(QKeySequence(row.Key));
        action->setShortcutContext(Qt::ApplicationShortcut);
        const Enum_CBCommand command = row.Command;
        // Each forwards to the bar shown in the floating window, with itself
        // as the sender.
        connect(action, &QAction::triggered, this, [this, action, command] {
            // Looked up at each trigger, because the shown bar can change; with no bar the command
            // does nothing and only the panel is refreshed.
            if (TInvControlBar* bar = m_floating->Panel()->Bar())
                bar->Execute(command, action);
            m_floating->Panel()->Refresh();
        });
        // An action's shortcut works only once the action is added to a widget, even with the
        // application-wide context.
        window->addAction(action);
        m_actions[command] = action;
    }
    // The menu item keeps its own caption: the dock's toggle action takes
    // the window's title, which names the selected inverter. The main
    // window decides when the bar shows.
    m_showBar = new QAction(QStringLiteral("&Controlbar"), window);
    m_showBar->setObjectName(QStringLiteral("acShowInverterControlBar"));
    m_showBar->setCheckable(true);
    m_showBar->setChecked(m_floating->toggleViewAction()->isChecked());
    // These actions follow the shown bar at once, the main window's (which
    // cover them too) once per turn of the event loop.
    connect(m_floating->Panel(), &TfrInvControlBarPanel::Refreshed, this, [this] {
        UpdateActions();
        QueueActionUpdate();
    });
    UpdateActions();
    window->installEventFilter(this);
}

TMainOperation::~TMainOperation() = default;

TBatchScript* TMainOperation::Script() const { return m_session.ScriptRun().Script(); }
TStatesMngr* TMainOperation::States() const { return m_session.Operation().States(); }
TSMngr* TMainOperation::Procedures() const { return m_session.Operation().Procedures(); }

void TMainOperation::QueueActionUpdate() {
    if (m_actionUpdateQueued)
        return;
    m_actionUpdateQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so a receiver that causes another refresh gets a further
            // update queued.
            m_actionUpdateQueued = false;
            emit CommandsChanged();
        },
        Qt::QueuedConnection);
}

// Explains a command key that does nothing because its action is disabled. For example, F5 with no
// bar shown finds the disabled "Run Forward" action and puts its caption, "F5" and the no-inverter
// reason on the status line. The key is then used up, also when the bar gives an empty reason and
// no message appears.
bool TMainOperation::eventFilter(QObject* watched, QEvent* event) {
    // The window sees the key when no enabled shortcut took it and the
    // focused widget left it alone.
    if (watched != m_window || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // A held key would repeat the message, and a combination such as Shift+F5 is not one of the
    // table's keys; both pass on.
    if (key->modifiers() != Qt::NoModifier || key->isAutoRepeat())
        return false;
    for (const TActionRow& row : ActionRows) {
        QAction* action = m_actions[row.Command];
        if (row.Key != key->key() || !action || action->isEnabled())
            continue;
        const TInvControlBar* bar = m_floating->Panel()->Bar();
        QString reason = bar ? bar->BlockedReason(row.Command) : QString();
        if (!bar)
            reason = GetMLText(mlCtrlBlockNoInverter);
        if (!reason.isEmpty())
            m_session.Services().ShowStatusMsg(
                FormatMLText(mlCtrlCannotRunNow,
                             {action->text(), QKeySequence(row.Key).toString(), reason}),
                0, 0);
        return true;
    }
    return false;
}

void TMainOperation::SelectionChanged(TInverter* inverter) {
    // The floating window goes first, because UpdateActions reads the bar it shows.
    m_floating->SelectionChanged(inverter);
    UpdateActions();
}

void TMainOperation::UpdateActions() {
    for (int c = 0; c < ecbCount; ++c)
        if (m_actions[c])
            m_actions[c]->setEnabled(CommandEnabled(Enum_CBCommand(c)));
}

// Off-line is offered whenever there is a bar, even if the bar's own flag is false. The range test
// comes before the array access, as ecbCount, CommandOf's answer for an unknown action, is no
// valid index.
bool TMainOperation::CommandEnabled(Enum_CBCommand command) const {
    const TInvControlBar* bar = m_floating->Panel()->Bar();
    return bar && command < ecbCount && (bar->Enabled[command] || command == ecbOffLine);
}

// The null test keeps a null action from matching a slot that holds none; ecbCount means not
// found.
Enum_CBCommand TMainOperation::CommandOf(const QAction* action) const {
    for (int c = 0; c < ecbCount; ++c)
        if (action && m_actions[c] == action)
            return Enum_CBCommand(c);
    return ecbCount;
}

// Only traffic of the inverter shown in the panel flashes it. The null test is needed because a
// panel without an inverter could otherwise match a null argument.
void TMainOperation::Traffic(const TInverter* inverter, bool received) {
    TfrInvControlBarPanel* panel = m_floating->Panel();
    if (!inverter || panel->Inverter() != inverter)
        return;
    if (received)
        panel->FlashRx();
    else
        panel->FlashTx();
}
