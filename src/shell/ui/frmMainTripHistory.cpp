// The main window's trip history: the "Error History..." action of the
// Operate menu and the toolbar, and the window, which the history asks for
// when it has read new trips. The history itself (reading, rows, files) is
// the session's.

#include "shell/ui/frmMain.h"

#include "ui_frmMain.h"

#include "operation/Operation.h"
#include "operation/TripHistory.h"
#include "operation/ui/frmTripHistory.h"
#include "shell/SessionDriveTools.h"

#include <QAction>
#include <QMenu>

void TfrmMain::SetUpTripHistory() {
    TTripHistory* history = Session().DriveTools().TripHistory();
    if (!history)
        return;
    // A child of the main window: its Read action takes its state from the
    // main window's action table.
    auto* window = new TfrmTripHistory(*history, this);
    auto* action = new QAction(QStringLiteral("E&rror History..."), this);
    action->setObjectName(QStringLiteral("acErrorHistory"));
    MainMenu(QStringLiteral("mnuOperate"))->addAction(action);
    ui->tbMain->addAction(action);
    connect(action, &QAction::triggered, this, [this, window] {
        if (TInverter* inv = m_session->Operation().ActiveInverter())
            m_session->OnLine().ResetCommErrMsgs(inv);
        window->ShowWindow();
    });
    // The request comes from inside a batch's completion: the window shows
    // from the event loop.
    connect(
        history, &TTripHistory::showRequested, window,
        [window, action] {
            if (!window->isVisible() && action->isEnabled())
                window->ShowWindow();
        },
        Qt::QueuedConnection);
    connect(&m_session->Projects(), &TProjectWorkflow::activeInverterChanged, window,
            &TfrmTripHistory::UpdateStopReset);
}
