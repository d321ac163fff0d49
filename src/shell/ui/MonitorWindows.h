#pragma once

// The main window's "Find Parameter" and "Monitor" windows: each made when
// it is first asked for, kept until the main window goes. The latter shows
// the session's parameter monitor, whose drawing thread (it draws the
// monitor line views' trends) is stopped at the main window's closing. The
// trends follow their option in the store from the start, window or not;
// the monitor itself samples and logs without its window.

#include <QObject>
#include <QStringList>

class TfrmFindParam;
class TMainHost;
class TQvSession;
class TfrmParamMonitor;
class TParamMonitor;

class TMonitorWindows : public QObject {
    Q_OBJECT
public:
    explicit TMonitorWindows(TQvSession& session, TMainHost& host);
    ~TMonitorWindows() override;

    // Makes the controller as a child of the main window (once).
    static TMonitorWindows* Install(TQvSession& session, TMainHost& host);
    // The main window's instance; nullptr before Install.
    static TMonitorWindows* Of(const TMainHost& host);
    // "Find Parameter..." and "Monitor...".
    static void ShowFind(TMainHost& host);
    static void ShowMonitor(TMainHost& host);
    // The main window closes: the drawing thread ends.
    static void Stop(TMainHost& host);

    // The windows, made on first use.
    TfrmFindParam* Find();
    TfrmParamMonitor* MonitorWindow();
    TParamMonitor* Monitor() const { return m_monitor; }

private:
    // The monitor line trends are drawn and shown as UseDrawHistory says.
    void FollowDrawHistory();

    TQvSession& m_session;
    TMainHost& m_host;
    TfrmFindParam* m_find = nullptr;
    TParamMonitor* m_monitor = nullptr; // the session's
    TfrmParamMonitor* m_monitorWindow = nullptr;
};
