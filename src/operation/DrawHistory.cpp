/*
 * Draws sample trends on a background thread and hands the finished pictures to the main thread.
 * The thread body loops: it asks whether a new picture could differ from the last, waits on a
 * condition variable if not, and otherwise sleeps the redraw period and runs one drawing cycle.
 * Setters change atomics or lock-guarded fields and then wake the thread, so a change must be
 * stored before the wake. Line pictures return through a queued signal, and the slot that takes
 * them writes the current ranges back into the sample buffers, which may cause one more drawing.
 * The monitor lock may be held while the sleep lock is taken, but not the other way round.
 */
#include "operation/DrawHistory.h"

#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "views/VisualGroup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>

TDrawHistory::TDrawHistory(TMonitorLocks& locks, QObject* parent) : QThread(parent), m_locks(locks) {
    const QPalette palette = QGuiApplication::palette();
    m_lineBackground = palette.color(QPalette::Base);
    m_highlight = palette.color(QPalette::Active, QPalette::Highlight);
    connect(this, &TDrawHistory::lineTrendReady, this, &TDrawHistory::takeLineTrend,
            Qt::QueuedConnection);
    // Starting comes last because the new thread reads the colours set above. With the window
    // paused and no resources yet, it finds no work and waits.
    start();
}

TDrawHistory::~TDrawHistory() {
    // The interruption must be requested before the wake. A thread woken first could find nothing
    // to do and wait again, and wait() below would then not return.
    requestInterruption();
    Wake();
    wait();
    // The thread's last store, read here, orders all it did before what
    // follows (the Qt library's own join is invisible to race checkers).
    (void)m_finished.load(std::memory_order_acquire);
    QMutexLocker lock(&m_locks.Monitor);
    for (auto& r : m_resources)
        forgetView(*r);
    m_resources.clear();
}

// Cuts both ways the inverter can call back into this object, the notifier's signals and the
// grid's listener, so neither reaches a resource that is about to go. Callers hold the monitor
// lock.
void TDrawHistory::forgetView(TOnLineMonitorResource& r) {
    if (r.Inverter && r.Inverter->Notifier())
        disconnect(r.Inverter->Notifier(), nullptr, this, nullptr);
    if (r.View)
        r.View->SetGeometryListener({});
}

void TDrawHistory::SetMonitorTarget(TVisualGroup* grid) {
    {
        // The thread holds this lock for a whole cycle, so once it is obtained here no drawing
        // still uses the old grid. Dropping the picture and requesting a resize makes the next
        // cycle build a fresh one.
        QMutexLocker lock(&m_locks.Monitor);
        m_target = grid;
        m_picture = QImage();
        m_resizeRequested.store(true);
    }
    Wake();
}

void TDrawHistory::RequestResize(QSize paneSize) {
    {
        QMutexLocker lock(&m_sizeLock);
        m_paneSize = paneSize;
    }
    // The flag is raised after the size is stored, so a cycle that sees the flag also finds the
    // new size.
    m_resizeRequested.store(true);
    Wake();
}

TOnLineMonitorResource* TDrawHistory::AddOnLineMonitorResource(TInverter* inverter) {
    if (!inverter || !inverter->MonitorLineGroup)
        return nullptr;
    QMutexLocker lock(&m_locks.Monitor);
    for (const auto& r : m_resources)
        if (r->Inverter == inverter)
            return r.get();
    auto resource = std::make_unique<TOnLineMonitorResource>();
    resource->Inverter = inverter;
    resource->View = inverter->MonitorLineGroup.get();
    // Ids count up and are not reused here, so a picture still queued for a removed resource can't
    // land on a later one.
    resource->Id = m_nextResourceId++;
    m_resources.push_back(std::move(resource));
    // The inverter's destructor announces its end before its views and
    // parameters go: the resource goes first.
    if (TInverterNotifier* notifier = inverter->Notifier()) {
        // The direct connection makes the removal finish inside the signal, before the inverter's
        // destructor goes on. It waits for a running drawing cycle, which holds the monitor lock.
        connect(notifier, &TInverterNotifier::Destroying, this,
                [this, inverter] { RemoveInverter(inverter); }, Qt::DirectConnection);
        // A dispatched batch has stored its samples: a trend may move.
        connect(notifier, &TInverterNotifier::ReceptAccomplished, this, [this] { Wake(); },
                Qt::DirectConnection);
    }
    // Rows moved, selected or resized: the picture follows.
    inverter->MonitorLineGroup->SetGeometryListener([this] { Wake(); });
    Wake();
    return m_resources.back().get();
}

// Erasing the entry frees the resource, so the caller's pointer is dead afterwards.
void TDrawHistory::RemoveOnLineMonitorResource(TOnLineMonitorResource* resource) {
    if (!resource)
        return;
    QMutexLocker lock(&m_locks.Monitor);
    forgetView(*resource);
    std::erase_if(m_resources, [resource](const auto& r) { return r.get() == resource; });
}

// The search takes no lock because the removal it ends in takes the monitor lock itself, and a
// QMutex can't be locked twice by one thread. An unknown inverter gives nullptr, which the removal
// ignores.
void TDrawHistory::RemoveInverter(const TInverter* inverter) {
    TOnLineMonitorResource* found = nullptr;
    for (const auto& r : m_resources)
        if (r->Inverter == inverter)
            found = r.get();
    RemoveOnLineMonitorResource(found);
}

void TDrawHistory::SetRedrawPeriod(int periodMs) {
    m_periodMs.store(std::max(1, periodMs));
    // A sleep under the old period ends by the new one.
    QMutexLocker lock(&m_sleepLock);
    m_wake.wakeAll();
}

void TDrawHistory::SetPaused(bool paused) {
    m_paused.store(paused);
    Wake();
}

void TDrawHistory::SetShowLineGraphs(bool on) {
    m_showLines.store(on);
    Wake();
}

// The flag remembers a wake that comes while the thread is not waiting, for instance between its
// check for work and its wait. Without it that change would go unnoticed until the next one.
void TDrawHistory::Wake() {
    {
        QMutexLocker lock(&m_sleepLock);
        m_woken = true;
    }
    m_wake.wakeAll();
}

// Runs the cheap checks first and takes the sample lock only when geometry and size still match.
// The caller holds the monitor lock. A row with one sample and an unchanged range needs no
// drawing; a second sample makes it need one in every cycle.
bool TDrawHistory::lineNeedsDrawing(const TOnLineMonitorResource& r) {
    if (!r.Drawn)
        return true;
    const RGridGeometry g = r.View->GeometrySnapshot();
    // The width is raised to at least 1 just as in the drawing cycle. A column of width 0 is drawn
    // 1 wide, and comparing it with 0 would ask for a redraw without end.
    if (!(g == r.DrawnGeometry) || r.Image.size() != QSize(std::max(1, g.TrendColumnWidth), TrendLineImageHeight))
        return true;
    QMutexLocker samples(&m_locks.Sample);
    const qsizetype rows = std::min(g.Params.size(), g.RowRects.size());
    for (qsizetype i = 0; i < rows; ++i) {
        TInvParam* param = g.Params[i];
        if (!param)
            continue;
        const TParamGraphData& b = param->SampleBuffers(1);
        // Two samples make a segment, which scrolls on every redraw.
        if (b.Count >= 2 || i >= r.DrawnRanges.size() || !(BandTrendRange(b) == r.DrawnRanges[i]))
            return true;
    }
    return false;
}

// A resize request counts as work even while paused, since the drawing cycle is what clears it.
bool TDrawHistory::HasWork() {
    if (m_resizeRequested.load())
        return true;
    QMutexLocker monitor(&m_locks.Monitor);
    if (!m_paused.load() && m_target)
        return true;
    if (!m_showLines.load())
        return false;
    for (const auto& r : m_resources)
        if (lineNeedsDrawing(*r))
            return true;
    return false;
}

void TDrawHistory::sleepPeriod() {
    QElapsedTimer slept;
    slept.start();
    QMutexLocker lock(&m_sleepLock);
    while (!isInterruptionRequested() && !m_resizeRequested.load()) {
        // The period in effect is rounded up to whole steps: 50 ms gives
        // 80 ms, 250 ms gives 320 ms. A new period counts from the start.
        const qint64 steps = std::max<qint64>(1, (m_periodMs.load() + TrendSleepStepMs - 1) / TrendSleepStepMs);
        const qint64 left = steps * TrendSleepStepMs - slept.elapsed();
        if (left <= 0)
            break;
        // A wake for new samples ends this wait early, but the loop works out the time left and
        // waits again, so frequent samples don't shorten the period. With the initial 45 ms, a
        // wake after 30 ms leaves 50 of the 80 ms.
        m_wake.wait(&m_sleepLock, QDeadlineTimer(left, Qt::PreciseTimer));
    }
}

void TDrawHistory::run() {
    m_finished.store(false);
    while (!isInterruptionRequested()) {
        if (!HasWork()) {
            // Nothing would look different: wait until something changes.
            QMutexLocker lock(&m_sleepLock);
            // Interruption is tested under the sleep lock together with the flag, so a wake can't
            // slip in between the test and the wait.
            while (!m_woken && !isInterruptionRequested())
                m_wake.wait(&m_sleepLock);
            m_woken = false;
            continue;
        }
        sleepPeriod();
        if (isInterruptionRequested())
            break;
        DrawCycle();
    }
    m_finished.store(true, std::memory_order_release);
}

void TDrawHistory::DrawCycle() {
    bool windowDrawn = false;
    QImage windowPicture;
    {
        QMutexLocker monitor(&m_locks.Monitor);
        // The request is cleared before the size is read, so a resize arriving meanwhile is kept
        // for the next cycle. While the pane size is empty the picture stays null and the window's
        // trend is skipped.
        if (m_resizeRequested.exchange(false) || m_picture.isNull()) {
            QSize size;
            {
                QMutexLocker lock(&m_sizeLock);
                size = m_paneSize;
            }
            if (!size.isEmpty() && size != m_picture.size()) {
                m_picture = QImage(size, QImage::Format_RGB32);
                m_picture.fill(Qt::black);
            }
        }
        if (!m_paused.load() && m_target && !m_picture.isNull()) {
            drawGrid(m_picture, m_target->GeometrySnapshot(), true);
            windowPicture = m_picture; // shared until the next drawing detaches it
            windowDrawn = true;
        }
        if (m_showLines.load()) {
            for (const auto& r : m_resources) {
                const RGridGeometry g = r->View->GeometrySnapshot();
                const QSize size(std::max(1, g.TrendColumnWidth), TrendLineImageHeight);
                if (r->Image.size() != size)
                    r->Image = QImage(size, QImage::Format_RGB32);
                r->DrawnRanges.clear();
                drawGrid(r->Image, g, false, &r->DrawnRanges);
                r->DrawnGeometry = g;
                r->Drawn = true;
                // The connection is queued, so the slot doesn't run here under the monitor lock.
                // The signal carries a shared copy of the image, which the next drawing detaches
                // from.
                emit lineTrendReady(r->Id, r->Image);
            }
        }
    }
    ++m_cycles;
    // The window's signals go out after the monitor lock is released, so a directly connected slot
    // may take that lock itself.
    if (windowDrawn) {
        emit WindowTrendReady(windowPicture);
        emit Redrawn();
    }
}

void TDrawHistory::drawGrid(QImage& image, const RGridGeometry& g, bool windowMode,
                            QList<RTrendRange>* ranges) {
    const int width = image.width();
    QPainter painter(&image);
    painter.fillRect(image.rect(), windowMode ? QColor(Qt::black) : m_lineBackground);
    const int buffer = windowMode ? 0 : 1;
    const qsizetype rows = std::min(g.Params.size(), g.RowRects.size());
    if (ranges)
        ranges->resize(rows);
    for (qsizetype i = 0; i < rows; ++i) {
        TInvParam* param = g.Params[i];
        if (!param)
            continue;
        const QRect row = g.RowRects[i];
        // Row rectangles start below the header. With a header of 20 and a row top of 40, the band
        // starts at 61.
        const int top = g.HeaderHeight + row.top() + 1;
        const int h = row.height();
        RTrendColours colours = WindowTrendColours();
        if (!windowMode) {
            const bool selected =
                g.ActiveControl && i < g.Rows.size() && g.Selected.contains(g.Rows[i]);
            colours = LineTrendColours(selected);
            if (selected)
                painter.fillRect(QRect(0, top, width, h), m_highlight);
        }
        m_segments.clear();
        bool gridLines = false;
        RTrendRange range;
        {
            QMutexLocker samples(&m_locks.Sample);
            TParamGraphData& b = param->SampleBuffers(buffer);
            range = BandTrendRange(b);
            if (ranges)
                (*ranges)[i] = range;
            // A band wholly outside the picture collects no segments, but its marker still
            // advances by one and its range is already recorded. With a height of 16, a top of -16
            // is skipped and -15 is drawn.
            if (top + h <= 0 || top >= image.height()) {
                ++b.Marker;
                continue;
            }
            gridLines = windowMode;
            // Only the collecting needs the sample lock. The painting below works from the
            // collected segments, so storing samples doesn't wait for it.
            CollectTrendBand(b, range, width, top, h, m_segments);
        }
        if (gridLines) {
            painter.setPen(colours.Grid);
            painter.drawLine(0, top, width - 1, top);
            painter.drawLine(0, top + h - 1, width - 1, top + h - 1);
        }
        PaintTrendScale(painter, range, top, h, colours.Grid);
        PaintTrendSegments(painter, m_segments, colours);
    }
}

void TDrawHistory::takeLineTrend(int resourceId, const QImage& image) {
    // Main thread: the list changes only here, so it is read without the lock.
    for (const auto& r : m_resources) {
        // The resource is looked up by id because it may have been removed while the picture was
        // queued; the picture is then dropped.
        if (r->Id == resourceId) {
            // The ranges and lock states the next drawing uses; a changed
            // one is drawn again.
            bool rangeChanged = false;
            for (TVGroupEntry* e = r->View->FirstEntry(); e; e = r->View->NextEntry(e)) {
                if (!e->Param)
                    continue;
                const RTrendRange range = e->Param->TrendRange();
                QMutexLocker samples(&m_locks.Sample);
                RTrendRange& kept = e->Param->SampleBuffers(1).Range;
                rangeChanged = rangeChanged || !(kept == range);
                kept = range;
            }
            if (rangeChanged)
                Wake();
            r->View->SetTrendImage(image);
            r->View->InvalidateView();
            return;
        }
    }
}

// Leaves the variable null on either path. The reset runs the destructor, which asks and waits
// again, but by then the thread has ended and the wait returns at once.
void TDrawHistory::StopDrawHistory(std::unique_ptr<TDrawHistory>& thread) {
    if (!thread)
        return;
    try {
        thread->requestInterruption();
        thread->Wake();
        // The thread needs nothing of the main thread to end (its pictures go
        // out as queued signals), so this waits without running the event
        // loop: a stop often comes from a destructor, where other windows'
        // events must not run.
        thread->wait();
        (void)thread->m_finished.load(std::memory_order_acquire);
        // Pictures still queued for the main thread are dropped with it.
        thread.reset();
    } catch (...) {
        thread.reset();
    }
}
