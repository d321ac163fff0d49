/*
 * Shows in the main window how inverters are reached through another station: a permanent status
 * bar label and a window opened from the Communication menu. Project and inverter signals lead to
 * UpdateDistantStatus, which looks for the first remote station, shows or hides the label and
 * rebuilds the window's station controls. The label's text comes from the relay connection, which
 * is followed by signal once it exists. The status window is made on demand, and by then the
 * session must have its communication services.
 */
#include "shell/ui/DistantControlWindows.h"

#include "comm/CommManager.h"
#include "comm/DistantControl.h"
#include "comm/DriverServiceLink.h"
#include "comm/SockConn.h"
#include "comm/ui/frmDCtrlStatus.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "shell/CommServices.h"
#include "shell/QvSession.h"
#include "shell/SessionDistant.h"
#include "shell/ui/MainHost.h"

#include "common/MLConst.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>

TDistantControlWindows::TDistantControlWindows(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host) {
    setObjectName(QStringLiteral("DistantControlWindows"));
    QMenu* communication = host.MainMenu(QStringLiteral("mnuCommunication"));
    m_statusAction =
        new QAction(QStringLiteral("Show status of connections..."), host.HostWindow());
    m_statusAction->setObjectName(QStringLiteral("mnuStatusofConns"));
    // Without that menu the action still exists as a child of the main window, but has no entry.
    if (communication)
        communication->addAction(m_statusAction);
    connect(m_statusAction, &QAction::triggered, this, &TDistantControlWindows::ShowStatusWindow);
    // Shown while an inverter of the project is reached through another
    // station.
    m_remotePanel = new QLabel(host.HostWindow());
    m_remotePanel->setObjectName(QStringLiteral("pnStatusRemoteC"));
    host.HostWindow()->statusBar()->addPermanentWidget(m_remotePanel);
    m_remotePanel->hide();
    auto update = [this] { UpdateDistantStatus(); };
    connect(&session.Projects(), &TProjectWorkflow::projectOpened, this, update);
    connect(&session.Projects(), &TProjectWorkflow::projectClosed, this, update);
    connect(&session.Projects(), &TProjectWorkflow::inverterAdded, this, update);
    // The inverter is still in the collection while it is being removed.
    connect(&session.Projects(), &TProjectWorkflow::inverterRemoving, this, update, Qt::QueuedConnection);
}

// The status window is also a child of the main window and may already be deleted; the guarded
// pointer is then null and the delete does nothing.
TDistantControlWindows::~TDistantControlWindows() { delete m_status.data(); }

TDistantControlWindows* TDistantControlWindows::Install(TQvSession& session, TMainHost& host) {
    if (TDistantControlWindows* existing = Of(host))
        return existing;
    return new TDistantControlWindows(session, host);
}

TDistantControlWindows* TDistantControlWindows::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TDistantControlWindows*>(
        QStringLiteral("DistantControlWindows"), Qt::FindDirectChildrenOnly);
}

TfrmDCtrlStatus* TDistantControlWindows::StatusWindow() {
    if (!m_status) {
        TQvSession& session = m_session;
        TSockConn* service = nullptr;
        // A missing service link is allowed and passed on as null.
        if (TDriverServiceLink* link = session.Comm()->ServiceLink())
            service = &link->DrvSock();
        m_status = new TfrmDCtrlStatus(
            session.Services(), session.DistantControl().Client(), service,
            [&session] { return !session.DistantControl().DCtrlUserName().isEmpty(); }, m_host.HostWindow());
        // Must come after m_status is set, because the update works on that member. A window
        // opened while a remote station is in use gets its controls at once, not at the next
        // project signal.
        UpdateDistantStatus();
    }
    return m_status;
}

void TDistantControlWindows::ShowStatusWindow() {
    TfrmDCtrlStatus* window = StatusWindow();
    window->show();
    window->raise();
}

void TDistantControlWindows::ShowStatusWindowModal() {
    TfrmDCtrlStatus* window = StatusWindow();
    // Qt applies a changed modality only when a window is shown anew, so one already open is
    // hidden first.
    if (window->isVisible())
        window->hide();
    m_host.RunModal(window);
}

// One station is shown at a time: with inverters on stations "A" and "B", in that order, "A" is
// taken and the search ends.
void TDistantControlWindows::UpdateDistantStatus() {
    const TQvSession& session = m_session;
    QString station;
    if (session.Inverters())
        for (TInverter* inv : session.Inverters()->Items())
            if (IsUserInverter(inv) && inv->IsOnRemoteNode()) {
                station = inv->RemoteNodeName;
                break;
            }
    if (m_remotePanel) {
        // Also called while the label is hidden, as this is where the relay connection gets
        // followed.
        ShowRelayStatus();
        m_remotePanel->setVisible(!station.isEmpty());
    }
    if (!m_status)
        return;
    if (station.isEmpty())
        m_status->FreeStationControls();
    else
        m_status->CreateStationControls(station);
}

void TDistantControlWindows::ShowRelayStatus() {
    TSockConn* relay = m_session.DistantControl().Client() ? &m_session.DistantControl().Client()->Conn() : nullptr;
    // The relay client is made with the session's start-up, after this
    // object: the panel follows it from the first update on.
    if (relay && m_followedRelay != relay) {
        m_followedRelay = relay;
        connect(relay, &TSockConn::StatusChanged, this, &TDistantControlWindows::ShowRelayStatus);
    }
    m_remotePanel->setText(GetMLText(mlDCtrlConnStatbar) + QStringLiteral(": ") +
                           (relay ? relay->StatusShort() : GetMLText(mlNo)));
    m_remotePanel->setToolTip(relay ? relay->StatusText() : QString());
}
