#pragma once

// The main window's "Find Parameter" and "Monitor" windows and the
// parameter monitor the latter shows: made once the inverter collection and
// the settings are there, kept until the main window goes. The monitor's
// drawing thread runs from then on (it draws the monitor line views'
// trends) and is stopped at the main window's closing.

#include <QObject>

#include <memory>

class TfrmFindParam;
class TfrmMain;
class TfrmParamMonitor;
class TParamMonitor;

class TMonitorWindows : public QObject {
    Q_OBJECT
public:
    explicit TMonitorWindows(TfrmMain& main);
    ~TMonitorWindows() override;

    // Makes the windows as a child of the main window (once).
    static TMonitorWindows* Install(TfrmMain& main);
    // The main window's instance; nullptr before Install.
    static TMonitorWindows* Of(const TfrmMain& main);
    // "Find Parameter..." and "Monitor...".
    static void ShowFind(TfrmMain& main);
    static void ShowMonitor(TfrmMain& main);
    // The main window closes: the drawing thread ends.
    static void Stop(TfrmMain& main);

    TfrmFindParam* Find() const { return m_find; }
    TParamMonitor* Monitor() const { return m_monitor.get(); }
    TfrmParamMonitor* MonitorWindow() const { return m_monitorWindow; }

private:
    TfrmMain& m_main;
    TfrmFindParam* m_find = nullptr;
    std::unique_ptr<TParamMonitor> m_monitor;
    TfrmParamMonitor* m_monitorWindow = nullptr;
};
