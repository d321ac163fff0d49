#include "shell/ui/DistantControlWindows.h"

#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "comm/ui/frmDCtrlStatus.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "shell/CommServices.h"
#include "shell/QvSession.h"
#include "shell/ui/frmMain.h"

#include "common/MLConst.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

TDistantControlWindows::TDistantControlWindows(TfrmMain& main) : QObject(&main), m_main(main) {
    setObjectName(QStringLiteral("DistantControlWindows"));
    QMenu* communication = main.MainMenu(QStringLiteral("mnuCommunication"));
    m_statusAction = new QAction(QStringLiteral("Show status of connections..."), &main);
    m_statusAction->setObjectName(QStringLiteral("mnuStatusofConns"));
    if (communication)
        communication->addAction(m_statusAction);
    connect(m_statusAction, &QAction::triggered, this, &TDistantControlWindows::ShowStatusWindow);
    // Shown while an inverter of the project is reached through another
    // station.
    m_remotePanel = new QLabel(&main);
    m_remotePanel->setObjectName(QStringLiteral("pnStatusRemoteC"));
    main.statusBar()->addPermanentWidget(m_remotePanel);
    m_remotePanel->hide();
    TQvSession& session = main.Session();
    auto update = [this] { UpdateDistantStatus(); };
    connect(&session, &TQvSession::projectOpened, this, update);
    connect(&session, &TQvSession::projectClosed, this, update);
    connect(&session, &TQvSession::inverterAdded, this, update);
    // The inverter is still in the collection while it is being removed.
    connect(&session, &TQvSession::inverterRemoving, this, update, Qt::QueuedConnection);
}

TDistantControlWindows::~TDistantControlWindows() { delete m_status.data(); }

TDistantControlWindows* TDistantControlWindows::Install(TfrmMain& main) {
    if (TDistantControlWindows* existing = Of(main))
        return existing;
    return new TDistantControlWindows(main);
}

TDistantControlWindows* TDistantControlWindows::Of(const TfrmMain& main) {
    return main.findChild<TDistantControlWindows*>(QStringLiteral("DistantControlWindows"),
                                                   Qt::FindDirectChildrenOnly);
}

TfrmDCtrlStatus* TDistantControlWindows::StatusWindow() {
    if (!m_status) {
        TQvSession& session = m_main.Session();
        TSockConn* service = nullptr;
        if (session.Comm() && session.Comm()->Manager() && session.Comm()->Manager()->ServiceLink())
            service = &session.Comm()->Manager()->ServiceLink()->DrvSock();
        m_status = new TfrmDCtrlStatus(session.Distant(), service,
                                       [&session] { return !session.DCtrlUserName().isEmpty(); },
                                       &m_main);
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
    if (window->isVisible())
        window->hide();
    if (m_main.ModalRunner)
        m_main.ModalRunner(window);
    else
        window->exec();
}

void TDistantControlWindows::UpdateDistantStatus() {
    const TQvSession& session = m_main.Session();
    QString station;
    if (session.Inverters())
        for (TInverter* inv : session.Inverters()->Items())
            if (IsUserInverter(inv) && inv->IsOnRemoteNode()) {
                station = inv->RemoteNodeName;
                break;
            }
    if (m_remotePanel) {
        m_remotePanel->setText(station.isEmpty() ? QString()
                                                 : GetMLText(mlDCtrlStStatOf) + QStringLiteral(" \"") + station +
                                                       QLatin1Char('"'));
        m_remotePanel->setVisible(!station.isEmpty());
    }
    if (!m_status)
        return;
    if (station.isEmpty())
        m_status->FreeStationControls();
    else
        m_status->CreateStationControls(station);
}
