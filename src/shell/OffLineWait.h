#pragma once

// Takes one inverter (or every inverter) off-line and waits until it is,
// without a nested event loop: the wait looks again every 50 ms from the
// program's own event loop, so the scheduler, the deferred calls and the
// other windows go on as usual, and the caller goes on in a continuation.
// The wait ends when every inverter it covers is off-line with no request
// batch left and no exchange under way, when the user cancelled going
// off-line, when the project went, or after 15 s (not counting the time the
// off-line store question is shown).
//
// Main thread only.

#include "common/Clock.h"

#include <QList>
#include <QString>
#include <QTimer>

#include <functional>

class TInverter;
class TInverterCollection;

enum class EOffLineWait : quint8 { Done, Cancelled, TimedOut, ProjectGone };

class TOffLineWait {
public:
    static constexpr qint64 TimeoutMs = 15000;
    static constexpr int PollMs = 50;

    struct THooks {
        std::function<bool()> ProjectOpen;
        // The user answered the off-line store question with Cancel (or
        // chose to stop and store first).
        std::function<bool()> Cancelled;
        // Whether the inverter's Off-line button is down already; by
        // default, whether it requests off-line.
        std::function<bool(TInverter*)> OffLineButtonDown;
        // Takes the inverter off-line through its control bar (with the
        // store question); by default it requests off-line.
        std::function<void(TInverter*)> GoOffLine;
        // The off-line store question is shown.
        std::function<bool()> StoreQuestionVisible;
        std::function<void(const QString&)> Trace;
    };

    TOffLineWait(TInverterCollection& inverters, TClock& clock, THooks hooks);
    TOffLineWait(const TOffLineWait&) = delete;
    TOffLineWait& operator=(const TOffLineWait&) = delete;

    // Takes the inverters of `only` (empty: every inverter of the project,
    // not the auxiliary detection probes) off-line and
    // calls `done` with the result once the wait ends (at once when nothing
    // needs waiting). The continuation may start another wait on this
    // object, but must not free it.
    void Start(const QList<TInverter*>& only, std::function<void(EOffLineWait)> done);
    bool Running() const { return m_running; }
    // Whether the inverter counts as off-line for the wait.
    static bool IsSettledOffLine(const TInverter* inverter);

private:
    void Poll();
    void Finish(EOffLineWait result, bool trace);
    void Trace(const QString& text) const;
    QList<TInverter*> Covered() const;

    TInverterCollection& m_inverters;
    TClock& m_clock;
    THooks m_hooks;
    QTimer m_timer;
    QList<TInverter*> m_only;
    bool m_running = false;
    qint64 m_startMs = 0;
    std::function<void(EOffLineWait)> m_done;
};
