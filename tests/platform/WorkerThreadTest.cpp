// The worker primitive: a wake is never lost, a stop ends every kind of wait on the
// worker's thread and joins it, and a restarted worker runs with a fresh stop signal.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/Clock.h"
#include "platform/StopSignal.h"
#include "platform/WorkerThread.h"

namespace tepora::testing {
namespace {

// A safety net only: what the tests wait for comes at once when the code is right.
constexpr auto Net = std::chrono::seconds(30);

// A wake that comes before the worker pauses still ends that pause (the profile worker
// relies on it: a run started during a tick is ticked at once); so does one that comes
// during the pause. Without it the pause would go on until Stop ends it (false).
TEST(WorkerThread, AWakeBeforeOrDuringThePauseEndsIt)
{
    for (const bool early : {true, false}) {
        SCOPED_TRACE(early ? "before" : "during");
        TWorkerThread worker;
        std::promise<void> go;
        std::promise<void> pausing;
        std::promise<bool> woke;
        ASSERT_TRUE(worker.Start([&, early] {
            go.get_future().wait();
            if (!early)
                pausing.set_value();
            woke.set_value(worker.Pause(TWorkerThread::UntilWoken));
        }));
        if (early) {
            worker.Wake();
            go.set_value();
        } else {
            go.set_value();
            pausing.get_future().wait(); // the wake may still come just before the wait
            worker.Wake();
        }
        std::future<bool> result = woke.get_future();
        const bool ended = result.wait_for(Net) == std::future_status::ready;
        worker.Stop();
        ASSERT_TRUE(ended) << "the wake was lost";
        EXPECT_TRUE(result.get()) << "the pause ended as a stop";
        EXPECT_FALSE(worker.Running());
    }
}

// Stop ends whatever the worker waits in: a pause without limit, a long sleep, and the
// thread's Clock().Sleep (through its stop signal: TWorkStopped ends the body).
TEST(WorkerThread, StopEndsEveryWaitOfTheWorkerAndJoinsIt)
{
    enum class Wait { Pause, Sleep, ClockSleep };
    const struct {
        Wait wait;
        const char* name;
        std::string expected; // what the body records after its wait
    } cases[] = {
        {Wait::Pause, "Pause", "pause false, stopping"},
        {Wait::Sleep, "Sleep", "sleep false, stopping"},
        {Wait::ClockSleep, "Clock().Sleep", ""}, // thrown, nothing after it runs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TWorkerThread worker;
        std::promise<void> waiting;
        std::string after;
        ASSERT_TRUE(worker.Start([&] {
            waiting.set_value();
            switch (c.wait) {
            case Wait::Pause:
                after = std::string("pause ") + (worker.Pause(TWorkerThread::UntilWoken) ? "true" : "false");
                break;
            case Wait::Sleep:
                after = std::string("sleep ") + (worker.Sleep(24 * 3600 * 1000) ? "true" : "false");
                break;
            case Wait::ClockSleep:
                Clock().Sleep(24 * 3600 * 1000);
                after = "slept";
                break;
            }
            after += worker.Stopping() ? ", stopping" : ", going";
        }));
        waiting.get_future().wait();
        worker.Stop(); // returns once the thread has ended
        EXPECT_FALSE(worker.Running());
        EXPECT_EQ(after, c.expected);
    }
}

// A worker stopped and started again gets a fresh stop signal: its pauses wait again
// and its Clock().Sleep no longer throws. A second Start while it runs is refused.
TEST(WorkerThread, ARestartedWorkerIsNotStoppedAnyMore)
{
    TWorkerThread worker;
    ASSERT_TRUE(worker.Start([] {}));
    worker.Stop();
    ASSERT_FALSE(worker.Running());

    std::promise<std::string> seen;
    std::promise<void> release;
    ASSERT_TRUE(worker.Start([&] {
        std::string s = worker.Stopping() ? "stopping" : "going";
        Clock().Sleep(1);
        s += worker.Pause(0) ? ", pause true" : ", pause false";
        seen.set_value(s);
        release.get_future().wait();
    }));
    EXPECT_FALSE(worker.Start([] {}));
    std::future<std::string> result = seen.get_future();
    ASSERT_EQ(result.wait_for(Net), std::future_status::ready);
    EXPECT_EQ(result.get(), "going, pause true");
    release.set_value();
    worker.Stop();
}

} // namespace
} // namespace tepora::testing
