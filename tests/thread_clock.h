// The processor time of the calling thread, for the bounds that tell a stall (work that grows
// out of proportion) from a slow or busy machine: a machine whose cores are shared by many
// processes stretches the wall time of the same work many times over, not this.
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <time.h>
#endif

namespace thread_clock {

class ThreadClock {
public:
    ThreadClock() { start(); }
    void start()
    {
        wall_.start();
        start_ns_ = now_ns();
    }
    // Milliseconds of this thread's processor time since start(); the wall time where the
    // system gives no clock of the thread's own.
    qint64 elapsed() const
    {
        const qint64 now = now_ns();
        return now < 0 ? wall_.elapsed() : (now - start_ns_) / 1000000;
    }

private:
    static qint64 now_ns()
    {
#ifdef Q_OS_LINUX
        timespec t{};
        if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0)
            return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
#endif
        return -1;
    }

    QElapsedTimer wall_;
    qint64 start_ns_ = -1;
};

} // namespace thread_clock
