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

// What an off-line wait asks of whoever owns the project and the on-line
// transitions (the session).
class TOffLineWaitOwner {
public:
    virtual ~TOffLineWaitOwner() = default;
    virtual bool ProjectOpen() const = 0;
    // The user answered the off-line store question with Cancel (or chose
    // to stop and store first).
    virtual bool Cancelled() const = 0;
    // Whether the inverter's Off-line button is down already; by default,
    // whether it requests off-line.
    virtual bool OffLineButtonDown(TInverter* inverter) const;
    // Takes the inverter off-line through its control bar (with the store
    // question); by default it requests off-line.
    virtual void GoOffLine(TInverter* inverter);
    // The off-line store question is shown (by default it never is).
    virtual bool StoreQuestionVisible() const { return false; }
    virtual void Trace(const QString& /*line*/) {}
};

// The control bars' Off-line buttons and the off-line store question of a
// window: what the session's off-line waits use while the window has handed
// them in.
class TOffLineControls {
public:
    virtual ~TOffLineControls() = default;
    virtual bool OffLineButtonDown(TInverter* inverter) const = 0;
    virtual void GoOffLine(TInverter* inverter) = 0;
    virtual bool StoreQuestionVisible() const = 0;
};

class TOffLineWait {
public:
    static constexpr qint64 TimeoutMs = 15000;
    static constexpr int PollMs = 50;

    // The owner outlives the wait.
    TOffLineWait(TInverterCollection& inverters, TClock& clock, TOffLineWaitOwner& owner);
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
    TOffLineWaitOwner& m_owner;
    QTimer m_timer;
    QList<TInverter*> m_only;
    bool m_running = false;
    qint64 m_startMs = 0;
    std::function<void(EOffLineWait)> m_done;
};
