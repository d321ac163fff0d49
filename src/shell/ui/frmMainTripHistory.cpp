// The main window's trip history: the "Error History..." action of the
// Operate menu and the toolbar, and the window, made when it is first shown
// (by the action, or when the history asks for it after reading new trips).
// The history itself (reading, rows, files) is the session's.

#include "shell/ui/frmMain.h"

#include "ui_frmMain.h"

#include "operation/Operation.h"
#include "operation/TripHistory.h"
#include "operation/ui/frmTripHistory.h"
#include "shell/SessionDriveTools.h"
#include "shell/ui/PrintWindows.h"

#include <QAction>
#include <QMenu>

void TfrmMain::SetUpTripHistory() {
    TTripHistory* history = Session().DriveTools().TripHistory();
    if (!history)
        return;
    // The action is there from the start; the window is made when it is
    // first shown.
    auto* action = new QAction(QStringLiteral("E&rror History..."), this);
    action->setObjectName(QStringLiteral("acErrorHistory"));
    MainMenu(QStringLiteral("mnuOperate"))->addAction(action);
    ui->tbMain->addAction(action);
    connect(action, &QAction::triggered, this, [this] {
        if (TInverter* inv = m_session->Operation().ActiveInverter())
            m_session->OnLine().ResetCommErrMsgs(inv);
        if (TfrmTripHistory* window = TripHistoryWindow())
            window->ShowWindow();
    });
    // The request comes from inside a batch's completion: the window shows
    // from the event loop. The history reads and keeps its trips without
    // the window, so this listens here, not in the window.
    connect(
        history, &TTripHistory::showRequested, this,
        [this, action] {
            const TfrmTripHistory* made = MadeTripHistoryWindow();
            if ((made && made->isVisible()) || !action->isEnabled())
                return;
            if (TfrmTripHistory* window = TripHistoryWindow())
                window->ShowWindow();
        },
        Qt::QueuedConnection);
}

TfrmTripHistory* TfrmMain::MadeTripHistoryWindow() const {
    return findChild<TfrmTripHistory*>(QString(), Qt::FindDirectChildrenOnly);
}

TfrmTripHistory* TfrmMain::TripHistoryWindow() {
    if (TfrmTripHistory* window = MadeTripHistoryWindow())
        return window;
    TTripHistory* history = Session().DriveTools().TripHistory();
    if (!history)
        return nullptr;
    // A child of the main window: its Read action takes its state from the
    // main window's action table.
    auto* window = new TfrmTripHistory(*history, this);
    connect(&m_session->Projects(), &TProjectWorkflow::activeInverterChanged, window,
            &TfrmTripHistory::UpdateStopReset);
    // Stop/Reset follows the active inverter's bar as if the window had
    // been there all along.
    window->UpdateStopReset();
    if (TPrintWindows* print = TPrintWindows::Of(*this))
        print->ServeTrips(window);
    UpdateMainActions();
    return window;
}
