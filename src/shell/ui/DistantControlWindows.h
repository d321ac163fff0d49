#pragma once

// The main window's distant-control windows: "Show status of connections..."
// in the Communication menu opens the connection-status window (not modal),
// from which administrators reach the relay's user list. The window's
// station controls follow the project: one set while an inverter of the
// project is reached through another station, and the status-bar panel
// pnStatusRemoteC then shows whether the relay is reached ("Yes"/"No",
// the relay's status text as its hint).

#include <QObject>
#include <QPointer>

class QAction;
class QLabel;
class TSockConn;
class TfrmDCtrlStatus;
class TMainHost;
class TQvSession;

class TDistantControlWindows : public QObject {
    Q_OBJECT
public:
    explicit TDistantControlWindows(TQvSession& session, TMainHost& host);
    ~TDistantControlWindows() override;

    // Makes the action (and on first use the window) as a child of the main
    // window (once).
    static TDistantControlWindows* Install(TQvSession& session, TMainHost& host);
    static TDistantControlWindows* Of(const TMainHost& host);

    // The status window, made on first use.
    TfrmDCtrlStatus* StatusWindow();
    void ShowStatusWindow();
    // The same window over a modal dialog (the settings), which would block
    // a non-modal one: shown modally, it returns when closed.
    void ShowStatusWindowModal();
    // The station controls and the status-bar panel for the project's
    // inverters on other stations.
    void UpdateDistantStatus();
    QLabel* RemotePanel() const { return m_remotePanel; }

private:
    // The relay connection's short state on the panel, its text as hint.
    void ShowRelayStatus();

    TQvSession& m_session;
    TMainHost& m_host;
    QAction* m_statusAction = nullptr;
    QLabel* m_remotePanel = nullptr;
    QPointer<TfrmDCtrlStatus> m_status;
    QPointer<TSockConn> m_followedRelay;
};
