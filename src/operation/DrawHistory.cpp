#include "operation/DrawHistory.h"

#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "views/VisualGroup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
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
    start();
}

TDrawHistory::~TDrawHistory() {
    requestInterruption();
    m_wake.wakeAll();
    wait();
    // The thread's last store, read here, orders all it did before what
    // follows (the Qt library's own join is invisible to race checkers).
    (void)m_finished.load(std::memory_order_acquire);
    QMutexLocker lock(&m_locks.Monitor);
    for (auto& r : m_resources)
        if (r->Inverter && r->Inverter->Notifier())
            disconnect(r->Inverter->Notifier(), nullptr, this, nullptr);
    m_resources.clear();
}

void TDrawHistory::SetMonitorTarget(TVisualGroup* grid) {
    QMutexLocker lock(&m_locks.Monitor);
    m_target = grid;
    m_picture = QImage();
    m_resizeRequested.store(true);
}

void TDrawHistory::RequestResize(QSize paneSize) {
    {
        QMutexLocker lock(&m_sizeLock);
        m_paneSize = paneSize;
    }
    m_resizeRequested.store(true);
    m_wake.wakeAll();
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
    resource->Id = m_nextResourceId++;
    m_resources.push_back(std::move(resource));
    // The inverter's destructor announces its end before its views and
    // parameters go: the resource goes first.
    if (TInverterNotifier* notifier = inverter->Notifier())
        connect(notifier, &TInverterNotifier::Destroying, this,
                [this, inverter] { RemoveInverter(inverter); }, Qt::DirectConnection);
    return m_resources.back().get();
}

void TDrawHistory::RemoveOnLineMonitorResource(TOnLineMonitorResource* resource) {
    if (!resource)
        return;
    QMutexLocker lock(&m_locks.Monitor);
    if (resource->Inverter && resource->Inverter->Notifier())
        disconnect(resource->Inverter->Notifier(), nullptr, this, nullptr);
    std::erase_if(m_resources, [resource](const auto& r) { return r.get() == resource; });
}

void TDrawHistory::RemoveInverter(const TInverter* inverter) {
    TOnLineMonitorResource* found = nullptr;
    for (const auto& r : m_resources)
        if (r->Inverter == inverter)
            found = r.get();
    RemoveOnLineMonitorResource(found);
}

void TDrawHistory::SetRedrawPeriod(int periodMs) {
    m_periodMs.store(std::max(1, periodMs));
}

void TDrawHistory::SetPaused(bool paused) {
    m_paused.store(paused);
    m_wake.wakeAll();
}

void TDrawHistory::run() {
    m_finished.store(false);
    while (!isInterruptionRequested()) {
        // Sleep in steps while below the period, unless a resize is asked
        // for: the period is in effect rounded up to a multiple of a step.
        int slept = 0;
        {
            QMutexLocker lock(&m_sleepLock);
            while (slept < m_periodMs.load() && !isInterruptionRequested()
                   && !m_resizeRequested.load()) {
                m_wake.wait(&m_sleepLock, QDeadlineTimer(TrendSleepStepMs));
                slept += TrendSleepStepMs;
            }
        }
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
            drawGrid(m_picture, m_target, true);
            windowPicture = m_picture; // shared until the next drawing detaches it
            windowDrawn = true;
        }
        if (m_showLines.load()) {
            for (const auto& r : m_resources) {
                const RGridGeometry g = r->View->GeometrySnapshot();
                const QSize size(std::max(1, g.TrendColumnWidth), TrendLineImageHeight);
                if (r->Image.size() != size)
                    r->Image = QImage(size, QImage::Format_RGB32);
                drawGrid(r->Image, r->View, false);
                emit lineTrendReady(r->Id, r->Image);
            }
        }
    }
    ++m_cycles;
    if (windowDrawn) {
        emit WindowTrendReady(windowPicture);
        emit Redrawn();
    }
}

void TDrawHistory::drawGrid(QImage& image, TVisualGroup* grid, bool windowMode) {
    const RGridGeometry g = grid->GeometrySnapshot();
    const int width = image.width();
    QPainter painter(&image);
    painter.fillRect(image.rect(), windowMode ? QColor(Qt::black) : m_lineBackground);
    const int buffer = windowMode ? 0 : 1;
    const qsizetype rows = std::min(g.Params.size(), g.RowRects.size());
    for (qsizetype i = 0; i < rows; ++i) {
        TInvParam* param = g.Params[i];
        if (!param)
            continue;
        const QRect row = g.RowRects[i];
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
            if (top + h <= 0 || top >= image.height()) {
                ++b.Marker;
                continue;
            }
            gridLines = windowMode;
            range = BandTrendRange(b);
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
        if (r->Id == resourceId) {
            // The ranges and lock states the next drawing uses.
            for (TVGroupEntry* e = r->View->FirstEntry(); e; e = r->View->NextEntry(e)) {
                if (!e->Param)
                    continue;
                const RTrendRange range = e->Param->TrendRange();
                QMutexLocker samples(&m_locks.Sample);
                e->Param->SampleBuffers(1).Range = range;
            }
            r->View->SetTrendImage(image);
            r->View->InvalidateView();
            return;
        }
    }
}

void TDrawHistory::StopDrawHistory(std::unique_ptr<TDrawHistory>& thread) {
    if (!thread)
        return;
    try {
        thread->requestInterruption();
        thread->m_wake.wakeAll();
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
