#include "ui/background_pool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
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

void give_way_as_a_background_thread()
{
    thread_local bool given_way = false;
    if (given_way)
        return;
    given_way = true;
    lower_own_priority(BACKGROUND_NICENESS);
}

} // namespace edit_orvel::ui
