#include "ui/background_pool.h"

#include <QThreadPool>

namespace edit_orvel::ui {

QThreadPool* background_pool()
{
    // Made on first use and left to the end of the process, which waits for its jobs.
    static QThreadPool pool;
    return &pool;
}

} // namespace edit_orvel::ui
