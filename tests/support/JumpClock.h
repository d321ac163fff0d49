#pragma once

// A clock that runs in real time and jumps ahead when a test asks, so that
// a wait the code under test times by its clock (a reconnect pause, a
// display watch, a drive's pause) goes by without being slept.

#include "common/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace qvtest {

class TJumpClock final : public TClock {
public:
    TJumpClock() { m_timer.start(); }
    qint64 MonotonicMs() const override { return m_timer.elapsed() + m_offset; }
    QDateTime WallTime() const override { return QDateTime::currentDateTime(); }
    void Jump(qint64 ms) { m_offset += ms; }

private:
    QElapsedTimer m_timer;
    qint64 m_offset = 0;
};

} // namespace qvtest
