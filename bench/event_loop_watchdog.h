// The longest time the interface thread went without turning its event loop, as a person
// at the window would feel it, whatever events made it up.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>

// The interface thread stamps the time on a 1 ms timer. The longest time between two stamps,
// or since the last one when asked (a block still going on), less the timer's own period, is
// the longest block. The watch takes no thread of its own: one that woke every tenth of a
// millisecond to look at the stamp put ten thousand wake-ups a second on the two cores the
// program is measured on, beside the program's own threads.
class EventLoopWatchdog {
public:
    EventLoopWatchdog()
    {
        beat_.setTimerType(Qt::PreciseTimer);
        beat_.setInterval(1);
        QObject::connect(&beat_, &QTimer::timeout, [this] { beat(); });
        reset();
        beat_.start();
    }
    EventLoopWatchdog(const EventLoopWatchdog&) = delete;
    EventLoopWatchdog& operator=(const EventLoopWatchdog&) = delete;

    void reset()
    {
        last_beat_ = now_ns();
        longest_ = 0;
        longest_from_ = last_beat_;
    }
    // Stops and restarts the beat: an idle window is measured without a thousand wake-ups a
    // second of the watch's own.
    void pause() { beat_.stop(); }
    void resume()
    {
        reset();
        beat_.start();
    }
    double longest_ms() const { return std::max(0.0, double(std::max(longest_, now_ns() - last_beat_)) / 1e6 - 1.0); }
    // The steady clock's nanoseconds at the last beat before the longest gap.
    long long longest_from_ns() const { return now_ns() - last_beat_ > longest_ ? last_beat_ : longest_from_; }

    static long long now_ns()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

private:
    void beat()
    {
        const long long now = now_ns();
        if (now - last_beat_ > longest_) {
            longest_ = now - last_beat_;
            longest_from_ = last_beat_;
        }
        last_beat_ = now;
    }

    QTimer beat_;
    long long last_beat_ = 0;
    long long longest_ = 0;
    long long longest_from_ = 0;
};

// Turns the event loop until `done` holds or `bound_ms` (when not negative) has passed;
// answers whether `done` held. By default the loop is polled, never waiting: the figures then
// hold the program's own work, not how long the machine takes to hand an idle core back.
// BENCH_EVENT_LOOP=wait has it wait for its next event instead, as the editor's own loop does;
// on a virtual machine that also measures how soon a core that went idle is given back.
inline bool event_loop_waits()
{
    static const bool waits = qgetenv("BENCH_EVENT_LOOP") == "wait";
    return waits;
}

template <typename Done>
bool turn_event_loop_until(Done done, qint64 bound_ms = -1)
{
    // A waiting loop is woken now and then, so that a condition of time alone is seen.
    QTimer wake;
    wake.setInterval(5);
    QObject::connect(&wake, &QTimer::timeout, [] {});
    if (event_loop_waits())
        wake.start();
    const QEventLoop::ProcessEventsFlags flags =
        event_loop_waits() ? QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents;
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (bound_ms >= 0 && clock.elapsed() > bound_ms)
            return false;
        if (event_loop_waits())
            QCoreApplication::processEvents(flags);
        else
            QCoreApplication::processEvents(flags, 5);
    }
    return true;
}

// Turns the event loop, as above, for `ms` milliseconds.
inline void turn_event_loop_for(qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    turn_event_loop_until([&] { return clock.elapsed() >= ms; });
}
