#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <cstdint>

// The program's sources of time. Code that depends on time takes a TClock so
// that tests can drive it (TTestClock). Freshness, time-outs and completion use
// the monotonic milliseconds; the 32-bit tick is the wrapping millisecond count
// that some protocol timers compare; wall time is only for what the user reads
// (log lines, report dates).
class TClock {
public:
    virtual ~TClock() = default;
    // Milliseconds since an arbitrary fixed point; never goes back.
    virtual qint64 MonotonicMs() const = 0;
    // The monotonic milliseconds cut to 32 bits; wraps after 49.7 days.
    quint32 TickCount() const { return static_cast<quint32>(MonotonicMs()); }
    virtual QDateTime WallTime() const = 0;

    // The clock of the running program.
    static TClock& System();
};

class TSystemClock final : public TClock {
public:
    TSystemClock() { m_timer.start(); }
    qint64 MonotonicMs() const override { return m_timer.elapsed(); }
    QDateTime WallTime() const override { return QDateTime::currentDateTime(); }

private:
    QElapsedTimer m_timer;
};

inline TClock& TClock::System() {
    static TSystemClock clock;
    return clock;
}

// A clock that only moves when told to.
class TTestClock final : public TClock {
public:
    explicit TTestClock(qint64 startMs = 0,
                        QDateTime wall = QDateTime(QDate(2026, 1, 1), QTime(12, 0)))
        : m_ms(startMs), m_wall(std::move(wall)) {}
    qint64 MonotonicMs() const override { return m_ms; }
    QDateTime WallTime() const override { return m_wall.addMSecs(m_ms); }
    void Advance(qint64 ms) { m_ms += ms; }
    void Set(qint64 ms) { m_ms = ms; }

private:
    qint64 m_ms;
    QDateTime m_wall;
};
