#pragma once

// The parameter monitor: chosen parameters of any inverters of the project
// (its rows), one band of trend each. It owns the drawing thread (which also
// draws the trend column of every inverter's monitor line view), keeps the
// per-class default layouts in step with the rows, asks the drives for the
// next samples after every redraw of the trend and appends a line to its
// CSV log while that is active. The "Monitor" window shows it; everything
// here works without a window.
//
// States: paused (no trend drawn, no sampling, no log) from creation and
// after Close; drawing only while hidden without closing; running from Show.

#include "operation/DrawHistory.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class TClock;
class TDrawHistory;
class TInvParam;
class TInverter;
class TInverterCollection;
class TMainServices;
class TMonitorLog;
class TParamOwner;
class TVisualGroup;
class TViewContext;

// Number of model classes, one default layout each.
inline constexpr int MonitorLayoutClasses = 32;

class TParamMonitor : public QObject {
    Q_OBJECT
public:
    // `services`: where a failing log file is told and its window asks.
    // `defaultLayouts` are the per-class default layouts kept with the
    // program's settings (32 strings of identifiers each followed by ";");
    // nullptr: none. Every inverter of `inverters` takes part at once.
    TParamMonitor(TMainServices& services, TInverterCollection* inverters,
                  QStringList* defaultLayouts, TClock* clock = nullptr, QObject* parent = nullptr);
    ~TParamMonitor() override;

    TMainServices& Services() const { return m_services; }

    TInverterCollection* Inverters() const { return m_inverters; }
    // The rows' view (a grid of monitor kind) and the drawing thread.
    TVisualGroup* Grid() const { return m_view.get(); }
    TDrawHistory* DrawHistory() const { return m_thread.get(); }
    // The monitor lock (whoever changes the rows or an inverter's monitor
    // line view takes it: the drawing thread walks them) and the sample lock.
    TMonitorLocks& Locks() { return m_locks; }
    // Stops the drawing thread and waits for its end (at the program's
    // closing, or at destruction).
    void StopDrawHistory();

    // The inverter takes part: its monitor line view gets a trend picture and
    // its end removes its rows first.
    void InverterAdded(TInverter* inverter);

    // --- Rows -------------------------------------------------------------------------
    // The parameters of the rows in grid order.
    QList<TInvParam*> RowParams() const;
    // Adds parameters under the monitor lock (the default layouts stay).
    void AddParams(const QList<TInvParam*>& params);
    // Removes a parameter's row under the monitor lock.
    void RemoveParam(TInvParam* param);
    // Rows change only while the log is off.
    bool RowsEditable() const { return !m_logActive; }
    // "Add Parameter" with the chosen parameters (none: the chooser was
    // cancelled) and "Delete Parameter" of the selected rows: each then
    // rebuilds the default layouts. Refused (false) while logging.
    bool AddRows(const QList<TInvParam*>& chosen);
    bool DeleteSelectedRows();

    // --- Per-class default layouts ----------------------------------------------------
    // Each inverter on-line or in Direct mode, with a tree node and not yet
    // served in this run, gets the rows of its class's default layout.
    void ApplyDefaultLayouts();
    // The layouts become the rows' identifiers per class, each once; then
    // DefaultLayoutsRebuilt.
    void RebuildDefaultLayouts();

    // --- Drawing and sampling ---------------------------------------------------------
    // Rate positions 0..5 give redraw periods 50 ms .. 10 min.
    void SetRatePosition(int position);
    int RatePosition() const { return m_ratePosition; }
    // Shown: the trend is drawn, sampling runs. Hidden: drawing goes on,
    // sampling pauses. Closed: both pause and the log goes off.
    void Show();
    void Hide();
    void Close();
    bool SamplingPaused() const { return m_samplingPaused; }
    // Whether the monitor line views' trends are drawn.
    void SetShowLineGraphs(bool on);
    // After every redraw of the trend: a read of every row is queued to its
    // drive and, while logging, a line goes to the log. Redraws closer than
    // 50 ms give one sampling.
    void SampleAndLog();

    // --- The CSV log ------------------------------------------------------------------
    QString LogFileName() const;
    void SetLogFileName(const QString& name);
    bool LogActive() const { return m_logActive; }
    // Turning it on starts the count and writes the header; a file that
    // cannot be written turns it off with "Writing to file %s failed".
    // Returns whether the log is on afterwards.
    bool SetLogActive(bool on);

signals:
    // The rows changed (added, removed).
    void RowsChanged();
    // Values of the rows' inverters changed: a shown grid repaints its rows.
    void RowValuesChanged();
    // The log went on or off (also when a write failed).
    void LogActiveChanged(bool active);
    // The default layouts were rebuilt from the rows (their keeper stores them).
    void DefaultLayoutsRebuilt();

private:
    void watchInverter(const TParamOwner* owner);
    void logFailed();

    TMainServices& m_services;
    TInverterCollection* m_inverters;
    QStringList* m_layouts;
    TClock* m_clock;
    TMonitorLocks m_locks; // before the thread, which uses them
    // The view context of the monitor's grid when its inverters bring none.
    std::unique_ptr<TViewContext> m_ownViews;
    std::unique_ptr<TVisualGroup> m_view;
    std::unique_ptr<TDrawHistory> m_thread;
    std::unique_ptr<TMonitorLog> m_log;
    int m_ratePosition = 0;
    bool m_samplingPaused = true;
    bool m_logActive = false;
    qint64 m_lastLineMs = -1; // monotonic time of the last sampling
    QSet<const TInverter*> m_defaultsDone;
    QSet<const TParamOwner*> m_watched;
};
