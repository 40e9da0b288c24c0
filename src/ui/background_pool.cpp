#include "ui/background_pool.h"

#include <QCoreApplication>
#include <QThreadPool>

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

} // namespace edit_orvel::ui
