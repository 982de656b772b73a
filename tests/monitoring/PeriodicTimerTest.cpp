// The periodic timer: refused periods, ticks that never overlap, a stop that waits for
// a running tick. No assertion depends on how fast the machine is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/PeriodicTimer.h"

namespace tepora {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Waits (without a time limit of its own; the test runner has one) until pred holds.
class Signal {
public:
    void Notify()
    {
        std::lock_guard<std::mutex> lock(m_);
        ++count_;
        cv_.notify_all();
    }
    void WaitFor(int count)
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return count_ >= count; });
    }
    int Count()
    {
        std::lock_guard<std::mutex> lock(m_);
        return count_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int count_ = 0;
};

TEST(PeriodicTimerTest, RefusesPeriodsOutsideOneToAMillionMs)
{
    std::atomic<int> ticks{0};
    for (int period : {0, -1, -32767, 1000001, std::numeric_limits<int>::min(),
                       std::numeric_limits<int>::max()}) {
        EXPECT_EQ(StartPeriodicTimer(period, [&] { ++ticks; }), 0u) << period;
    }
    EXPECT_EQ(StartPeriodicTimer(50, nullptr), 0u);
    EXPECT_EQ(ticks.load(), 0);
}

TEST(PeriodicTimerTest, LongestPeriodStartsAndStopsAtOnce)
{
    // Stop wakes the sleeping thread; it does not wait for the 1000 s deadline (were it
    // to wait, the test runner's time limit would end the test). No tick runs before.
    std::atomic<int> ticks{0};
    const uint32_t id = StartPeriodicTimer(1000000, [&] { ++ticks; });
    ASSERT_NE(id, 0u);
    StopPeriodicTimer(id);
    EXPECT_EQ(ticks.load(), 0);
}

TEST(PeriodicTimerTest, IdentifiersAreDistinctAndNotZero)
{
    std::set<uint32_t> ids;
    for (int i = 0; i < 5; ++i) {
        const uint32_t id = StartPeriodicTimer(1000, [] {});
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(ids.insert(id).second);
    }
    for (uint32_t id : ids)
        StopPeriodicTimer(id);
}

TEST(PeriodicTimerTest, UnknownAndRepeatedStopsAreIgnored)
{
    Signal ticked;
    std::atomic<int> ticks{0};
    const uint32_t id = StartPeriodicTimer(1, [&] {
        ++ticks;
        ticked.Notify();
    });
    ASSERT_NE(id, 0u);
    // Stops of identifiers that name no timer leave the running one alone: it goes on
    // ticking after them.
    StopPeriodicTimer(0);
    StopPeriodicTimer(0xFFFFFFFFu);
    StopPeriodicTimer(id + 1);
    const int before = ticked.Count();
    ticked.WaitFor(before + 2);
    // A repeated stop of a stopped timer is ignored, and nothing ticks any more.
    StopPeriodicTimer(id);
    const int atStop = ticks.load();
    StopPeriodicTimer(id);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks.load(), atStop);
    // A new timer still gets an identifier of its own.
    const uint32_t next = StartPeriodicTimer(1, [] {});
    EXPECT_NE(next, 0u);
    EXPECT_NE(next, id);
    StopPeriodicTimer(next);
}

TEST(PeriodicTimerTest, TicksNeverOverlapAndRunOnTheTimersThread)
{
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    std::atomic<bool> onCaller{false};
    const auto caller = std::this_thread::get_id();
    Signal ticked;
    const uint32_t id = StartPeriodicTimer(1, [&] {
        const int now = ++active;
        int seen = maxActive.load();
        while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
        }
        if (std::this_thread::get_id() == caller)
            onCaller = true;
        // A tick longer than the period.
        std::this_thread::sleep_for(3ms);
        --active;
        ticked.Notify();
    });
    ASSERT_NE(id, 0u);
    ticked.WaitFor(20);
    StopPeriodicTimer(id);
    EXPECT_EQ(maxActive.load(), 1);
    EXPECT_FALSE(onCaller.load());
    const int afterStop = ticked.Count();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ticked.Count(), afterStop); // no tick after Stop returned
}

TEST(PeriodicTimerTest, StopWaitsForARunningTick)
{
    Signal entered;
    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate); // keeps the first tick inside
    std::atomic<bool> tickEnded{false};
    std::atomic<int> ticks{0};
    const uint32_t id = StartPeriodicTimer(1, [&] {
        ++ticks;
        entered.Notify();
        { std::lock_guard<std::mutex> wait(gate); }
        tickEnded = true;
    });
    ASSERT_NE(id, 0u);
    entered.WaitFor(1);

    std::atomic<bool> endedWhenStopReturned{false};
    std::atomic<int> ticksWhenStopReturned{0};
    std::thread stopper([&] {
        StopPeriodicTimer(id);
        endedWhenStopReturned = tickEnded.load();
        ticksWhenStopReturned = ticks.load();
    });
    hold.unlock(); // let the tick finish, whenever the stopper got to its call
    stopper.join();
    EXPECT_TRUE(endedWhenStopReturned.load());
    // Further ticks may have run before the stopper reached its call (the period is
    // 1 ms), but none starts once the stop has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ticks.load(), ticksWhenStopReturned.load());
}

TEST(PeriodicTimerTest, StopFromInsideItsOwnTickDoesNotHang)
{
    // The timer's thread may still be finishing its tick after the test ends: all it
    // touches is shared with it.
    struct Shared {
        std::atomic<uint32_t> id{0};
        Signal ready, done;
        std::atomic<int> ticks{0};
    };
    auto shared = std::make_shared<Shared>();
    const uint32_t started = StartPeriodicTimer(1, [shared] {
        shared->ready.WaitFor(1);
        if (++shared->ticks == 1)
            StopPeriodicTimer(shared->id.load());
        shared->done.Notify();
    });
    ASSERT_NE(started, 0u);
    shared->id = started;
    shared->ready.Notify();
    shared->done.WaitFor(1);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(shared->ticks.load(), 1);
    StopPeriodicTimer(started); // already gone: ignored
}

TEST(PeriodicTimerTest, ProbeReportsEveryTickNeverEarly)
{
    std::mutex m;
    std::vector<SteadyClock::duration> late;
    Signal ticked;
    std::atomic<int> ticks{0};
    const uint32_t id = StartPeriodicTimer(
        1,
        [&] {
            ++ticks;
            ticked.Notify();
        },
        [&](SteadyClock::duration d) {
            std::lock_guard<std::mutex> lock(m);
            late.push_back(d);
        });
    ASSERT_NE(id, 0u);
    ticked.WaitFor(10);
    StopPeriodicTimer(id);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(static_cast<int>(late.size()), ticks.load());
    for (auto d : late)
        EXPECT_GE(d.count(), 0);
}

TEST(PeriodicTimerTest, SkippedTicksResumeOnTheGridNotBeforeTheSkipEnds)
{
    // The first tick asks to skip 3.5 periods: the next tick comes no earlier than that,
    // and the grid of deadlines is kept (every tick is still reported as no earlier than
    // its own deadline).
    const auto period = 20ms;
    std::mutex m;
    std::vector<SteadyClock::time_point> at;
    std::vector<SteadyClock::duration> late;
    Signal ticked;
    SteadyClock::time_point skipEnd{};
    const uint32_t id = StartPeriodicTimer(
        20,
        [&] {
            const auto now = SteadyClock::now();
            {
                std::lock_guard<std::mutex> lock(m);
                at.push_back(now);
                if (at.size() == 1) {
                    skipEnd = now + 3 * period + period / 2;
                    SkipPeriodicTicksBefore(skipEnd);
                }
            }
            ticked.Notify();
        },
        [&](SteadyClock::duration d) {
            std::lock_guard<std::mutex> lock(m);
            late.push_back(d);
        });
    ASSERT_NE(id, 0u);
    ticked.WaitFor(3);
    StopPeriodicTimer(id);
    std::lock_guard<std::mutex> lock(m);
    ASSERT_GE(at.size(), 3u);
    EXPECT_GE(at[1], skipEnd);
    for (auto d : late)
        EXPECT_GE(d.count(), 0);
}

TEST(PeriodicTimerTest, AWakeEndsASkipAlsoWhenItComesDuringTheTick)
{
    // A tick skips 1000 s. Without the wake the next tick would never come (the test
    // runner's time limit would end the test). The wake comes from another thread
    // while the timer sleeps, or from inside the tick before or after its skip.
    enum class When { WhileSleeping, InTickBeforeSkip, InTickAfterSkip };
    for (When when : {When::WhileSleeping, When::InTickBeforeSkip, When::InTickAfterSkip}) {
        SCOPED_TRACE(static_cast<int>(when));
        Signal ticked;
        std::atomic<int> ticks{0};
        std::atomic<uint32_t> self{0};
        Signal started;
        const uint32_t id = StartPeriodicTimer(5, [&] {
            started.WaitFor(1);
            if (++ticks == 1) {
                if (when == When::InTickBeforeSkip)
                    WakePeriodicTimer(self);
                SkipPeriodicTicksBefore(SteadyClock::now() + 1000s);
                if (when == When::InTickAfterSkip)
                    WakePeriodicTimer(self);
            }
            ticked.Notify();
        });
        ASSERT_NE(id, 0u);
        self = id;
        started.Notify();
        ticked.WaitFor(1);
        if (when == When::WhileSleeping) {
            std::this_thread::sleep_for(20ms); // the timer is asleep in its skip by now, or soon
            WakePeriodicTimer(id);
        }
        ticked.WaitFor(2);
        StopPeriodicTimer(id);
        EXPECT_GE(ticks.load(), 2);
    }
}

TEST(PeriodicTimerTest, SkipOutsideATickAndWakeOfAnUnknownTimerDoNothing)
{
    SkipPeriodicTicksBefore(SteadyClock::now() + 1000s); // not on a timer's thread
    WakePeriodicTimer(0);
    WakePeriodicTimer(987654);
    Signal ticked;
    const uint32_t id = StartPeriodicTimer(1, [&] { ticked.Notify(); });
    ASSERT_NE(id, 0u);
    ticked.WaitFor(3);
    StopPeriodicTimer(id);
    WakePeriodicTimer(id); // stopped: ignored
}

TEST(PeriodicTimerTest, NextDeadlineSkipsMissedTicks)
{
    const SteadyClock::time_point t0{std::chrono::seconds(1000)};
    const auto period = std::chrono::milliseconds(50);
    struct Case {
        std::chrono::milliseconds endedAfter; // tick end, after its deadline
        std::chrono::milliseconds next;       // next deadline, after the last one
    } cases[] = {
        {0ms, 50ms},   // quick tick: one period on
        {49ms, 50ms},
        {50ms, 50ms},  // ended exactly at the next deadline
        {51ms, 51ms},  // late: at once, no catch-up burst
        {500ms, 500ms},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextTimerDeadline(t0, period, t0 + c.endedAfter), t0 + c.next)
            << c.endedAfter.count();
}

} // namespace
} // namespace tepora
