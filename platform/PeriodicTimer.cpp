#include "platform/PeriodicTimer.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace tepora {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int MinPeriodMs = 1;
constexpr int MaxPeriodMs = 1000000;

struct Timer {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false; // guarded by mutex
    bool woken = false; // guarded by mutex: a wake arrived since the last wait began
    SteadyClock::time_point skipUntil{}; // guarded by mutex: no tick before it
    std::thread thread;
};

// The timer whose tick runs on this thread (null elsewhere).
thread_local Timer* CurrentTimer = nullptr;

// The first deadline of the grid deadline + k * period (k >= 0) that is not before t.
SteadyClock::time_point FirstDeadlineFrom(SteadyClock::time_point deadline, SteadyClock::duration period,
                                          SteadyClock::time_point t)
{
    if (t <= deadline)
        return deadline;
    const auto periods = (t - deadline + period - SteadyClock::duration(1)) / period;
    return deadline + periods * period;
}

std::mutex& RegistryMutex()
{
    static std::mutex m;
    return m;
}

std::map<uint32_t, std::shared_ptr<Timer>>& Registry()
{
    static std::map<uint32_t, std::shared_ptr<Timer>> timers;
    return timers;
}

uint32_t NextId = 1; // guarded by RegistryMutex

// The timer of id, taken out of the registry when remove is set; null when unknown.
std::shared_ptr<Timer> LookUp(uint32_t id, bool remove)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(id);
    if (it == Registry().end())
        return nullptr;
    std::shared_ptr<Timer> timer = it->second;
    if (remove)
        Registry().erase(it);
    return timer;
}

// Raise one of the timer's flags and wake its thread.
void Raise(Timer& timer, bool Timer::*flag)
{
    {
        std::lock_guard<std::mutex> lock(timer.mutex);
        timer.*flag = true;
    }
    timer.wake.notify_all();
}

void RunTimer(const std::shared_ptr<Timer>& timer, SteadyClock::duration period,
              const std::function<void()>& tick, const TimerLatenessProbe& probe)
{
    CurrentTimer = timer.get();
    SteadyClock::time_point deadline = SteadyClock::now() + period;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(timer->mutex);
            for (;;) {
                if (timer->woken) {
                    // A wake ends the skip. A deadline it passed over ticks at once:
                    // the grid's last one up to now, which was not run.
                    timer->woken = false;
                    timer->skipUntil = {};
                    const SteadyClock::time_point now = SteadyClock::now();
                    if (now > deadline)
                        deadline += ((now - deadline) / period) * period;
                }
                const SteadyClock::time_point due = FirstDeadlineFrom(deadline, period, timer->skipUntil);
                // wait_until sleeps to the absolute deadline; a stop request or a wake
                // ends it early.
                if (!timer->wake.wait_until(lock, due, [&] { return timer->stop || timer->woken; })) {
                    deadline = due;
                    break;
                }
                if (timer->stop)
                    return;
            }
            timer->skipUntil = {};
        }
        if (probe)
            probe(SteadyClock::now() - deadline);
        tick();
        deadline = NextTimerDeadline(deadline, period, SteadyClock::now());
    }
}

} // namespace

SteadyClock::time_point NextTimerDeadline(SteadyClock::time_point deadline,
                                          SteadyClock::duration period,
                                          SteadyClock::time_point now)
{
    SteadyClock::time_point next = deadline + period;
    return next < now ? now : next;
}

uint32_t StartPeriodicTimer(int periodMs, std::function<void()> tick)
{
    return StartPeriodicTimer(periodMs, std::move(tick), TimerLatenessProbe{});
}

uint32_t StartPeriodicTimer(int periodMs, std::function<void()> tick, TimerLatenessProbe probe)
{
    if (periodMs < MinPeriodMs || periodMs > MaxPeriodMs || !tick)
        return 0;
    auto timer = std::make_shared<Timer>();
    const SteadyClock::duration period = std::chrono::milliseconds(periodMs);

    std::lock_guard<std::mutex> lock(RegistryMutex());
    uint32_t id = NextId++;
    if (NextId == 0)
        NextId = 1; // 0 stays the "no timer" value after a wrap-around
    // The thread keeps its own reference, so the timer outlives a stop from any side.
    timer->thread = std::thread([timer, period, tick = std::move(tick), probe = std::move(probe)] {
        RunTimer(timer, period, tick, probe);
    });
    Registry()[id] = timer;
    return id;
}

void SkipPeriodicTicksBefore(SteadyClock::time_point until)
{
    Timer* timer = CurrentTimer;
    if (!timer)
        return;
    std::lock_guard<std::mutex> lock(timer->mutex);
    timer->skipUntil = until;
}

void WakePeriodicTimer(uint32_t id)
{
    if (const std::shared_ptr<Timer> timer = LookUp(id, false))
        Raise(*timer, &Timer::woken);
}

void StopPeriodicTimer(uint32_t id)
{
    const std::shared_ptr<Timer> timer = LookUp(id, true);
    if (!timer)
        return;
    Raise(*timer, &Timer::stop);
    if (timer->thread.get_id() == std::this_thread::get_id()) {
        // Stopped from inside its own tick: it cannot wait for itself. The loop ends
        // when the tick returns.
        timer->thread.detach();
        return;
    }
    // join waits for a tick in progress to end.
    timer->thread.join();
}

} // namespace tepora
