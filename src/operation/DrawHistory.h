#pragma once

// The monitor's drawing thread. It draws the trend pane of the monitor
// window and the trend column of every inverter's monitor line view into
// pictures of its own, from the sample buffers of the parameters and the row
// geometry each view's grid publishes; it never touches a widget or reads a
// view's rows. Finished pictures go to the main thread by queued signals:
// the main thread only copies them to the screen.
//
// Two locks, always taken in this order: the monitor lock guards the
// window's rows, the thread's target and its list of line-view resources
// (the thread holds it for a whole drawing cycle); the sample lock guards
// every sample buffer (the main thread holds it while storing a sample).
//
// The thread runs only while it has something to draw: the window's trend
// while the window is not paused, a monitor line view's trend while it has
// samples to scroll, or a picture whose rows, size or ranges changed.
// Otherwise it waits, without a time-out, until one of those changes.

#include "drivemodel/InvParam.h"
#include "operation/TrendDrawing.h"
#include "views/VisualGroup.h"

#include <QColor>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <vector>

class TInverter;
class TVisualGroup;

// The two locks of a monitor: its own monitor lock, and the sample lock,
// which is the one the parameters store their samples under. The monitor
// (TParamMonitor) owns them and hands them to its drawing thread.
struct TMonitorLocks {
    QMutex Monitor;
    QMutex& Sample = TInvParam::SampleLock();
};

// An inverter's monitor line view and the picture of its trend column.
struct TOnLineMonitorResource {
    TInverter* Inverter = nullptr;
    TVisualGroup* View = nullptr;
    QImage Image; // the thread's own
    int Id = 0;
    // What the last picture was drawn from (the thread's own): a picture
    // drawn again from the same rows and ranges, with no trend to scroll,
    // would come out the same.
    bool Drawn = false;
    RGridGeometry DrawnGeometry;
    QList<RTrendRange> DrawnRanges;
};

class TDrawHistory : public QThread {
    Q_OBJECT
public:
    // Starts the thread at once, paused; it draws under the monitor's
    // locks, which outlive it.
    explicit TDrawHistory(TMonitorLocks& locks, QObject* parent = nullptr);
    ~TDrawHistory() override;

    // Binds the window's grid (nullptr: none) under the monitor lock.
    void SetMonitorTarget(TVisualGroup* grid);
    // The size of the window's trend pane; the thread's picture follows it
    // before its next drawing.
    void RequestResize(QSize paneSize);
    // The line-view resource of an inverter, made under the monitor lock and
    // removed by itself when the inverter is freed; nullptr for an inverter
    // without a monitor line view. An inverter that has one already keeps it.
    TOnLineMonitorResource* AddOnLineMonitorResource(TInverter* inverter);
    void RemoveOnLineMonitorResource(TOnLineMonitorResource* resource);
    void RemoveInverter(const TInverter* inverter);
    int ResourceCount() const { return int(m_resources.size()); }

    // Milliseconds between redraws (the thread rounds up to 80 ms steps).
    void SetRedrawPeriod(int periodMs);
    int RedrawPeriod() const { return m_periodMs.load(); }
    // While paused the window's trend is not drawn.
    void SetPaused(bool paused);
    bool Paused() const { return m_paused.load(); }
    // Whether the monitor line views' trends are drawn ("Show On-line
    // monitor graph").
    void SetShowLineGraphs(bool on);
    // Something the pictures are drawn from may have changed (samples
    // stored, rows moved): a waiting thread looks again.
    void Wake();
    // Whether a drawing now could give a picture other than the last one.
    // Takes the monitor lock.
    bool HasWork();

    // One drawing cycle on the calling thread (the thread body runs it after
    // each period; benchmarks call it directly). Takes the monitor lock.
    void DrawCycle();
    // Asks the thread to end, serving the event loop until it has, and frees
    // it; the variable is cleared. Nothing escapes.
    static void StopDrawHistory(std::unique_ptr<TDrawHistory>& thread);
    bool Finished() const { return m_finished.load(); }
    int CycleCount() const { return m_cycles.load(); }

signals:
    // A finished picture of the window's trend pane (queued to the window).
    void WindowTrendReady(const QImage& image);
    // After each drawing of the window's trend: the window samples and logs.
    void Redrawn();

private:
    Q_SIGNAL void lineTrendReady(int resourceId, const QImage& image);
    void takeLineTrend(int resourceId, const QImage& image);
    void run() override;
    // Waits for the redraw period (rounded up to whole 80 ms steps), or
    // less when a resize is asked for or the thread is to end.
    void sleepPeriod();
    bool lineNeedsDrawing(const TOnLineMonitorResource& r);
    void forgetView(TOnLineMonitorResource& r);
    // Draws the rows of a grid's geometry into the picture; the ranges the
    // bands were drawn with go to `ranges` when given.
    void drawGrid(QImage& image, const RGridGeometry& g, bool windowMode,
                  QList<RTrendRange>* ranges = nullptr);

    TMonitorLocks& m_locks;
    TVisualGroup* m_target = nullptr;        // under the monitor lock
    QImage m_picture;                        // the window's, drawn by the thread
    std::vector<std::unique_ptr<TOnLineMonitorResource>> m_resources; // under the monitor lock
    int m_nextResourceId = 1;
    QMutex m_sizeLock;
    QSize m_paneSize;
    std::atomic<bool> m_resizeRequested{false};
    std::atomic<int> m_periodMs{45};
    std::atomic<bool> m_paused{true};
    std::atomic<bool> m_showLines{true};
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_cycles{0};
    QMutex m_sleepLock;
    QWaitCondition m_wake;
    bool m_woken = false; // under m_sleepLock
    // Colours taken on the main thread.
    QColor m_lineBackground;
    QColor m_highlight;
    TTrendSegments m_segments;
};
