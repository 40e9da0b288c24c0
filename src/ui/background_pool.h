// The threads the editor's own background jobs run on.
#pragma once

#include <QThreadPool>

#include <utility>

namespace edit_orvel::ui {

// The pool for the editor's background jobs: reading and analysing a text, letting go of a
// large one, writing settings. Never Qt's global pool: Qt paints a large area in pieces that
// it runs on the global pool and waits for, so a frame painted while that pool's threads
// were busy with a long job of the editor's would wait for the job to end.
QThreadPool* background_pool();

// Lowers the calling thread's scheduling priority `steps` below its own (never past the
// lowest), and nothing else's: on Linux a nice value is a thread's own.
void lower_own_priority(int steps);

// How far a background job's thread stands below the editor: on a machine whose cores are all
// busy, the interface thread gets the larger share of a core it shares with a job, while the
// job still gets a fair share of a core other programs want.
inline constexpr int BACKGROUND_NICENESS = 5;

// Once for each thread of the pool, before its first job.
void give_way_as_a_background_thread();

// Starts `job` on the background pool, on a thread that gives way to the interface thread.
template <typename Job>
void run_in_background(Job&& job)
{
    background_pool()->start([job = std::forward<Job>(job)]() mutable {
        give_way_as_a_background_thread();
        job();
    });
}

} // namespace edit_orvel::ui
