#include "ui/process_memory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

// Any C library header says which C library this is; without one, __GLIBC__ is never defined
// here and the pool is left as it is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace edit_orvel::ui {

void share_one_allocator_pool()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

bool return_freed_memory()
{
#if defined(__GLIBC__)
    return malloc_trim(0) != 0;
#else
    return false;
#endif
}

void return_freed_memory_when_idle()
{
#if defined(__GLIBC__)
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setInterval(RETURN_FREED_MEMORY_AFTER_MS);
        QObject::connect(timer, &QTimer::timeout, [] { return_freed_memory(); });
    }
    timer->start();
#endif
}

} // namespace edit_orvel::ui
