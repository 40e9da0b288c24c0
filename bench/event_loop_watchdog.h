// The longest time the interface thread went without turning its event loop, as a person
// at the window would feel it, whatever events made it up.
#pragma once

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>

// The interface thread stamps the time on a 1 ms timer; a thread of its own looks at the
// stamp every 100 µs, so it sees a block while it lasts, however it ends. The longest gap
// since the last reset, less the timer's own period, is the longest block.
class EventLoopWatchdog {
public:
    EventLoopWatchdog()
    {
        beat_.setTimerType(Qt::PreciseTimer);
        beat_.setInterval(1);
        QObject::connect(&beat_, &QTimer::timeout, [this] { last_beat_.store(now_ns()); });
        last_beat_.store(now_ns());
        beat_.start();
        watcher_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "watchdog");
            while (!stop_.load()) {
                const long long beat = last_beat_.load();
                const long long gap = now_ns() - beat;
                long long seen = longest_.load();
                while (gap > seen && !longest_.compare_exchange_weak(seen, gap)) {
                }
                if (gap > seen)
                    longest_from_.store(beat);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    ~EventLoopWatchdog()
    {
        stop_.store(true);
        watcher_.join();
    }
    EventLoopWatchdog(const EventLoopWatchdog&) = delete;
    EventLoopWatchdog& operator=(const EventLoopWatchdog&) = delete;

    void reset()
    {
        last_beat_.store(now_ns());
        longest_.store(0);
    }
    double longest_ms() const { return std::max(0.0, double(longest_.load()) / 1e6 - 1.0); }
    // The steady clock's nanoseconds at the last beat before the longest gap.
    long long longest_from_ns() const { return longest_from_.load(); }

    static long long now_ns()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

private:
    QTimer beat_;
    std::atomic<long long> last_beat_{0};
    std::atomic<long long> longest_{0};
    std::atomic<long long> longest_from_{0};
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};
