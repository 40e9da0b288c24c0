#include "ui/background_pool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdint>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace edit_orvel::ui {

QThreadPool* background_pool()
{
    // Made on first use. Its jobs read tables the program makes on first use too, which go
    // as the process ends, in the order they were made: the ending application waits for
    // the jobs first (a tree still being read when the window is closed, say), while those
    // tables and the application the jobs report back to are all still there.
    static QThreadPool pool;
    static const bool waited_for_at_the_end = [] {
        // Its threads go by this name in a debugger or a profiler, apart from the toolkit's own.
        pool.setObjectName(QStringLiteral("background"));
        qAddPostRoutine([] { pool.waitForDone(); });
        return true;
    }();
    Q_UNUSED(waited_for_at_the_end);
    return &pool;
}

void lower_own_priority(int steps)
{
#ifdef Q_OS_LINUX
    // QThread's priorities do nothing under Linux's default policy; a thread's nice value is
    // its own there. Counted from the thread's own value, whatever that is: a thread of an
    // editor started with a nice value of its own is never raised above the editor.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, thread);
    if (errno == 0)
        setpriority(PRIO_PROCESS, thread, std::min(own + steps, 19));
#else
    Q_UNUSED(steps);
    QThread::currentThread()->setPriority(QThread::LowPriority);
#endif
}

bool take_short_turns()
{
#ifdef Q_OS_LINUX
    // The system's own record of a thread's scheduling, as its call takes it.
    struct SchedulingAttributes {
        std::uint32_t size = sizeof(SchedulingAttributes);
        std::uint32_t policy = SCHED_OTHER;
        std::uint64_t flags = 0;
        std::int32_t nice = 0;
        std::uint32_t priority = 0;
        std::uint64_t runtime = 0;
        std::uint64_t deadline = 0;
        std::uint64_t period = 0;
    };
    // Whatever threads and processes the caller starts go back to the usual turns.
    constexpr std::uint64_t RESET_ON_FORK = 0x01;
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, thread);
    if (errno != 0 || (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER)
        return false;
    SchedulingAttributes attributes;
    attributes.flags = RESET_ON_FORK;
    attributes.nice = own;
    attributes.runtime = SHORT_TURN_NS;
    if (syscall(SYS_sched_setattr, 0, &attributes, 0) != 0)
        return false;
    // Systems before 6.12 take the call and leave the turn as it was.
    SchedulingAttributes now;
    return syscall(SYS_sched_getattr, 0, &now, sizeof now, 0) == 0 && now.runtime == SHORT_TURN_NS;
#else
    return false;
#endif
}

void give_way_as_a_background_thread()
{
    thread_local bool given_way = false;
    if (given_way)
        return;
    given_way = true;
    lower_own_priority(BACKGROUND_NICENESS);
}

} // namespace edit_orvel::ui
