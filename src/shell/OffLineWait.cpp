/*
 * Requests off-line mode for a set of inverters and then polls until they have settled. Start
 * sends the requests, records the start time and calls Poll once itself; from then on the timer
 * calls Poll, which checks for a closed project, a cancel, settlement and the timeout, in that
 * order. The endings go through Finish, which stops the timer and passes the result to the
 * continuation. The covered inverters are looked up again on each poll, since the collection may
 * change between two polls.
 */
#include "shell/OffLineWait.h"

#include "comm/InvCommDriver.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"

namespace {

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

bool TOffLineWaitOwner::OffLineButtonDown(TInverter* inverter) const {
    return inverter->ReqOnLineMode() == eolmOffLine;
}

void TOffLineWaitOwner::GoOffLine(TInverter* inverter) { inverter->RequestOnLineMode(eolmOffLine); }

TOffLineWait::TOffLineWait(TInverterCollection& inverters, TClock& clock, TOffLineWaitOwner& owner)
    : m_inverters(inverters), m_clock(clock), m_owner(owner) {
    m_timer.setInterval(PollMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Poll(); });
}

bool TOffLineWait::IsSettledOffLine(const TInverter* inv) {
    if (inv->OnLineModeValue() != eolmOffLine || inv->ReqOnLineMode() != eolmOffLine || !inv->Recepts.empty())
        return false;
    // A driver's wait counts only while this inverter is its current one; an exchange with another
    // inverter does not hold this one up.
    const TInvCommDriver* driver = inv->BoundCommDriver;
    return !(driver && driver->CurrentInverter() == inv && driver->WaitMs() > 0);
}

QList<TInverter*> TOffLineWait::Covered() const {
    // The project's inverters: detection probes never go on-line.
    if (m_only.isEmpty())
        return m_inverters.UserInverters();
    // Those freed meanwhile by another command are no longer waited for.
    QList<TInverter*> list;
    for (TInverter* inv : m_only)
        if (m_inverters.Contains(inv))
            list.append(inv);
    return list;
}

void TOffLineWait::Trace(const QString& text) const {
    m_owner.Trace(text);
}

void TOffLineWait::Start(const QList<TInverter*>& only, std::function<void(EOffLineWait)> done) {
    m_only = only;
    m_done = std::move(done);
    m_running = true;
    if (!m_owner.ProjectOpen()) {
        Finish(EOffLineWait::Done, false);
        return;
    }
    Trace(QStringLiteral("WaitUntilAllInvertersAreOffLine entered"));
    for (TInverter* inv : Covered()) {
        // An inverter without a control bar gets no request here, but Poll still covers it: if it
        // is on-line, the wait lasts until it goes off-line by other means or the time is up.
        if (inv->OnLineModeValue() == eolmOffLine || !inv->HasControlBar())
            continue;
        if (m_owner.OffLineButtonDown(inv)) {
            Trace(QStringLiteral("WaitUntilAllInvertersAreOffLine - inverter ") + Quoted(inv->GetDisplayName()) +
                  QStringLiteral(" already offline"));
            continue;
        }
        Trace(QStringLiteral("WaitUntilAllInvertersAreOffLine - setting ") + Quoted(inv->GetDisplayName()) +
              QStringLiteral(" to offline"));
        m_owner.GoOffLine(inv);
    }
    Trace(QStringLiteral("WaitUntilAllInvertersAreOffLine start waiting"));
    m_startMs = m_clock.MonotonicMs();
    m_timer.start();
    // The first look does not wait for the timer, so the continuation can run before Start
    // returns.
    Poll();
}

void TOffLineWait::Poll() {
    if (!m_running)
        return;
    if (!m_owner.ProjectOpen()) {
        Finish(EOffLineWait::ProjectGone, false);
        return;
    }
    if (m_owner.Cancelled()) {
        Finish(EOffLineWait::Cancelled, true);
        return;
    }
    const qint64 now = m_clock.MonotonicMs();
    // Restarts the time limit on each poll that sees the question: if it was last seen 20 s into
    // the wait, the timeout comes at about 35 s.
    if (m_owner.StoreQuestionVisible())
        m_startMs = now;
    // With no inverter left to cover this stays true, and the wait ends as Done.
    bool settled = true;
    for (const TInverter* inv : Covered())
        settled = settled && IsSettledOffLine(inv);
    if (settled)
        Finish(EOffLineWait::Done, true);
    else if (now - m_startMs >= TimeoutMs)
        Finish(EOffLineWait::TimedOut, true);
}

void TOffLineWait::Finish(EOffLineWait result, bool trace) {
    m_timer.stop();
    m_running = false;
    if (trace)
        Trace(QStringLiteral("WaitUntilAllInvertersAreOffLine start done"));
    // The continuation may start another wait on this object.
    auto done = std::move(m_done);
    // Cleared before the call, because a Start made from the continuation sets m_done anew and
    // clearing it afterwards would lose that one.
    m_done = nullptr;
    if (done)
        done(result);
}
