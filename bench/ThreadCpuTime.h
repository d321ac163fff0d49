#pragma once

// Wall-clock and CPU time of a stretch of work on the calling thread. The
// CPU time (CLOCK_THREAD_CPUTIME_ID) counts only what this thread ran, so a
// figure taken from it holds on a machine busy with other work, where the
// wall-clock time grows with the load; goals are taken on it.

#include <QElapsedTimer>

#include <time.h>

// The calling thread's CPU time so far, in milliseconds.
inline double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

class TThreadStopwatch {
public:
    TThreadStopwatch() { Restart(); }
    void Restart() {
        m_wall.start();
        m_cpu = ThreadCpuMs();
    }
    double WallMs() const { return double(m_wall.nsecsElapsed()) / 1e6; }
    double CpuMs() const { return ThreadCpuMs() - m_cpu; }

private:
    QElapsedTimer m_wall;
    double m_cpu = 0;
};
