/*
 * Keeps a list of chosen drive parameters as rows and collects their trend samples. Each redraw
 * notice from the drawing thread starts SampleAndLog, which queues reads to the drives. Their
 * answers come back through the inverter's notifier and become samples of the rows that asked.
 * Rows are added and removed under the monitor lock because the drawing thread walks them, and an
 * inverter's rows are taken out before the inverter ends. User edits of the rows are written back
 * into the per-class default layouts, from which Show later fills the rows of newly connected
 * inverters.
 */
#include "operation/ParamMonitor.h"

#include "common/Clock.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/DrawHistory.h"
#include "operation/MonitorLog.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Samples closer than this are dropped anyway.
constexpr qint64 MinSamplingGapMs = 50;

// Identifiers are runs of "-", digits, letters and "_"; anything else separates.
QStringList SplitIdentifiers(const QString& layout) {
    static const QRegularExpression separators(QStringLiteral("[^-0-9A-Z_a-z]+"));
    return layout.split(separators, Qt::SkipEmptyParts);
}

// Compares whole identifiers instead of searching the text, so "P10" is not found in a layout that
// holds "P100;".
bool LayoutHolds(const QString& layout, const QString& ident) {
    for (const QString& listed : SplitIdentifiers(layout))
        if (listed.compare(ident, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TInverter* InverterOf(const TInvParam* p) { return p ? dynamic_cast<TInverter*>(p->Inverter) : nullptr; }

} // namespace

// A null `inverters` is allowed: m_ownViews is then created and the grid uses it, so the
// collection is not dereferenced. The initialisers depend on the members' declaration order:
// m_ownViews before m_view, m_locks before m_thread.
TParamMonitor::TParamMonitor(TMainServices& services, TInverterCollection* inverters,
                             QStringList* defaultLayouts, TClock* clock, QObject* parent)
    : QObject(parent), m_services(services), m_inverters(inverters), m_layouts(defaultLayouts),
      m_clock(clock ? clock : &TClock::System()),
      m_ownViews(inverters && inverters->Context() ? nullptr : std::make_unique<TViewContext>(services)),
      m_view(std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier, ehiRange2, ehiActualValue}, nullptr,
                                            evgMonitor,
                                            m_ownViews ? *m_ownViews : inverters->Context()->Views())),
      m_thread(std::make_unique<TDrawHistory>(m_locks)), m_log(std::make_unique<TMonitorLog>(clock)) {
    // Sampling follows the redraw rhythm: the thread's notice of a redraw
    // reaches this thread and starts the next batch of reads.
    connect(m_thread.get(), &TDrawHistory::Redrawn, this, [this] { SampleAndLog(); }, Qt::QueuedConnection);
    if (m_inverters)
        for (TInverter* inv : m_inverters->Items())
            InverterAdded(inv);
    SetRatePosition(m_ratePosition);
}

TParamMonitor::~TParamMonitor() {
    // The thread uses the view and the locks, so it has to end before the members are destroyed.
    StopDrawHistory();
    for (const TParamOwner* owner : std::as_const(m_watched))
        if (TInverterNotifier* n = owner->Notifier())
            disconnect(n, nullptr, this, nullptr);
}

void TParamMonitor::StopDrawHistory() { TDrawHistory::StopDrawHistory(m_thread); }

void TParamMonitor::InverterAdded(TInverter* inverter) {
    if (!inverter || inverter->Auxiliary)
        return;
    if (m_thread)
        m_thread->AddOnLineMonitorResource(inverter);
    watchInverter(inverter);
}

void TParamMonitor::watchInverter(const TParamOwner* owner) {
    // InverterAdded and AddParams both come here, so an owner may arrive repeatedly. A second set
    // of connections would add each read value to the trend twice.
    if (!owner || m_watched.contains(owner))
        return;
    TInverterNotifier* notifier = owner->Notifier();
    if (!notifier)
        return;
    m_watched.insert(owner);
    // The rows belong to many inverters: each one's new values repaint the
    // rows that changed where they are shown.
    connect(notifier, &TInverterNotifier::ValuesChanged, this, &TParamMonitor::RowValuesChanged);
    // A value read for one of the rows is a sample of its trend.
    connect(notifier, &TInverterNotifier::ValueRead, this, [this](TInvParam* p, bool) {
        // The notifier reports every value read of this inverter; parameters without a row are
        // passed over.
        if (m_view->FindEntry(p))
            p->AddSample(p->GetAS().Value, 0);
    });
    // The inverter's end removes its rows before its parameters go.
    connect(notifier, &TInverterNotifier::Destroying, this, [this, owner] {
        // The addresses are forgotten in both sets, so a later inverter created at the same
        // address is watched and gets its default rows again. RowParams returns its own list,
        // which lets the loop remove rows while it runs.
        m_watched.remove(owner);
        m_defaultsDone.remove(dynamic_cast<const TInverter*>(owner));
        for (TInvParam* p : RowParams())
            if (p->Inverter == owner)
                RemoveParam(p);
    }, Qt::DirectConnection);
}

// --- Rows -----------------------------------------------------------------------------------

QList<TInvParam*> TParamMonitor::RowParams() const {
    QList<TInvParam*> params;
    for (TVGroupEntry* e = m_view->FirstEntry(); e; e = m_view->NextEntry(e))
        if (e->Param)
            params.append(e->Param);
    return params;
}

void TParamMonitor::AddParams(const QList<TInvParam*>& params) {
    {
        // The lock's scope closes before RowsChanged is emitted, so a directly connected slot does
        // not run with the monitor lock held.
        QMutexLocker lock(&m_locks.Monitor);
        for (TInvParam* p : params)
            m_view->AddParam(p);
    }
    // Parameters may be added for an owner that InverterAdded turned away or never saw; its values
    // and its end have to be followed too.
    for (TInvParam* p : params)
        watchInverter(p->Inverter);
    emit RowsChanged();
}

void TParamMonitor::RemoveParam(TInvParam* param) {
    bool removed = false;
    {
        QMutexLocker lock(&m_locks.Monitor);
        if (TVGroupEntry* e = m_view->FindEntry(param)) {
            m_view->RemoveEntry(e);
            removed = true;
        }
    }
    if (removed)
        emit RowsChanged();
}

bool TParamMonitor::AddRows(const QList<TInvParam*>& chosen) {
    if (!RowsEditable())
        return false;
    // An empty choice still rebuilds the layouts and returns true; false means that logging
    // blocked the change.
    if (!chosen.isEmpty())
        AddParams(chosen);
    RebuildDefaultLayouts();
    return true;
}

bool TParamMonitor::DeleteSelectedRows() {
    if (!RowsEditable())
        return false;
    {
        QMutexLocker lock(&m_locks.Monitor);
        m_view->RemoveSelected();
    }
    RebuildDefaultLayouts();
    emit RowsChanged();
    return true;
}

// --- Default layouts ------------------------------------------------------------------------

void TParamMonitor::ApplyDefaultLayouts() {
    if (!m_inverters || !m_layouts)
        return;
    for (TInverter* inv : m_inverters->Items()) {
        // m_defaultsDone keeps rows that the user deleted from returning at the next Show. An
        // inverter that is still off-line is not marked, so a later Show tries it again.
        if (inv->Auxiliary || !inv->TreeNode || m_defaultsDone.contains(inv))
            continue;
        if (inv->OnLineMode() != eolmDirect && inv->OnLineMode() != eolmOnLine)
            continue;
        m_defaultsDone.insert(inv);
        QList<TInvParam*> found;
        // A class beyond the stored list yields an empty string and so no rows. Identifiers that
        // this inverter does not have are left out.
        for (const QString& ident : SplitIdentifiers(m_layouts->value(int(inv->InvClass()))))
            if (TInvParam* p = inv->Params.FindByIdentifier(ident))
                found.append(p);
        // AddParams is used here rather than AddRows, since rows that come from the layouts must
        // not cause the layouts to be rebuilt.
        AddParams(found);
    }
}

void TParamMonitor::RebuildDefaultLayouts() {
    if (!m_layouts)
        return;
    // The result replaces the whole list, so a class without rows ends with an empty layout. Two
    // inverters of class 3 that both show A001, one of them also P100, give "A001;P100;" at index
    // 3.
    QStringList layouts;
    for (int c = 0; c < MonitorLayoutClasses; ++c)
        layouts << QString();
    for (const TInvParam* p : RowParams()) {
        const TInverter* inv = InverterOf(p);
        if (!inv)
            continue;
        const int c = int(inv->InvClass());
        if (c < 0 || c >= MonitorLayoutClasses || LayoutHolds(layouts[c], p->Desc().Ident))
            continue;
        layouts[c] += p->Desc().Ident + QLatin1Char(';');
    }
    *m_layouts = layouts;
    emit DefaultLayoutsRebuilt();
}

// --- Drawing and sampling -------------------------------------------------------------------

void TParamMonitor::SetRatePosition(int position) {
    // Out-of-range positions move to the nearest end: -1 becomes 0, and 9 becomes the last
    // position.
    m_ratePosition = std::clamp(position, 0, int(TrendRatePeriodsMs.size()) - 1);
    if (m_thread)
        m_thread->SetRedrawPeriod(TrendRatePeriodsMs[m_ratePosition]);
}

void TParamMonitor::Show() {
    SetRatePosition(m_ratePosition);
    m_samplingPaused = false;
    if (m_thread)
        m_thread->SetPaused(false);
    // Done at each Show because inverters may have gone on-line since the last one.
    ApplyDefaultLayouts();
}

// The thread goes on drawing and sending its notices, but SampleAndLog returns at once, so an
// active log stays on without receiving lines.
void TParamMonitor::Hide() { m_samplingPaused = true; }

void TParamMonitor::Close() {
    m_samplingPaused = true;
    if (m_thread)
        m_thread->SetPaused(true);
    SetLogActive(false);
}

void TParamMonitor::SetShowLineGraphs(bool on) {
    if (m_thread)
        m_thread->SetShowLineGraphs(on);
}

void TParamMonitor::SampleAndLog() {
    if (m_samplingPaused)
        return;
    // Redraws whose notices reached this thread together (it was busy) give
    // one sampling: samples and log lines stay at least 50 ms apart.
    const qint64 now = m_clock->MonotonicMs();
    // The start value -1 lets the first sampling through. After a sampling at 1000 ms, a notice
    // handled at 1030 is dropped and one at 1050 is taken.
    if (m_lastLineMs >= 0 && now - m_lastLineMs < MinSamplingGapMs)
        return;
    m_lastLineMs = now;
    const QList<TInvParam*> rows = RowParams();
    for (TInvParam* p : rows) {
        // The range and lock state the thread draws with.
        const RTrendRange range = p->TrendRange();
        {
            // The range is worked out before the sample lock is taken, which keeps the lock down
            // to one assignment.
            QMutexLocker samples(&m_locks.Sample);
            p->SampleBuffers(0).Range = range;
        }
        TInverter* inv = InverterOf(p);
        if (!inv)
            continue;
        // A monitor batch that is still there is reused, and a parameter already in it is not
        // queued again, so a slow drive does not collect repeated reads of the same row.
        TParamCollection* batch = inv->FindReceptOfKind(erkMonitorSample);
        if (!batch)
            batch = inv->NewRecept(erkMonitorSample);
        if (batch && batch->IndexOf(p) < 0)
            p->QueueRead(batch, 0);
    }
    if (m_logActive && !m_log->WriteLine(rows))
        logFailed();
}

// --- The log --------------------------------------------------------------------------------

QString TParamMonitor::LogFileName() const { return m_log->FileName; }

void TParamMonitor::SetLogFileName(const QString& name) { m_log->FileName = name; }

bool TParamMonitor::SetLogActive(bool on) {
    if (on == m_logActive)
        return m_logActive;
    if (on && m_log->FileName.isEmpty())
        return false;
    // The flag is set before the file is opened, so listeners hear "on" first and, if Activate
    // fails, "off" straight after. The return value is read from the flag again for the same
    // reason.
    m_logActive = on;
    emit LogActiveChanged(on);
    if (on && !m_log->Activate(RowParams()))
        logFailed();
    return m_logActive;
}

void TParamMonitor::logFailed() {
    // Cleared before the signal, so slots that ask LogActive or RowsEditable already see the log
    // off.
    m_logActive = false;
    emit LogActiveChanged(false);
    m_services.ShowStatusMsg(
        GetMLText(MLFileWriteFail).replace(QStringLiteral("%s"), m_log->FileName), 1, 4);
}
