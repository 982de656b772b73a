// The polling thread against the window thread: one exchange on the port at a time,
// Stop of data logging against a line in progress, and the whole cycle on the real
// timer while the window thread starts and stops logging and uses the port.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/PeriodicTimer.h"
#include "serial/PortUse.h"
#include "tests/monitoring/MonitoringFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ScriptedSerialIo.h"

namespace tepora::testing {
namespace {

const std::string Answer = "TZ=372;000011;35;110000;010000;150;148;0;0;0;0;2;#";

class Latch {
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

class MonitoringThreadsTest : public MonitoringTest {
protected:
    void SetUp() override
    {
        MonitoringTest::SetUp();
        RS232Port.Connected = 1;
        hWinSIO = 5;
        ReadDelay = 0.1;
        SampleDelay = 0.1;
        ResetPollingCycle(fake.clock.Now());
        SetBands(37.0, 0.5, 150, 5);
    }
    ScopedSerialIo port;
};

TEST_F(MonitoringThreadsTest, WithThePortClosedTheTimerSleepsThroughAQuarterSecondOfTicks)
{
    // A gone device costs the polling thread a wake-up every quarter second, not one at
    // every tick: the ticks that come are at least that far apart (a slow machine only
    // spaces them further). Each still enters the callback, the watchdog's heartbeat.
    RS232Port.Connected = 0;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::chrono::steady_clock::time_point> at;
    const uint32_t id = StartPeriodicTimer(5, [&] {
        {
            std::lock_guard<std::mutex> lock(m);
            at.push_back(std::chrono::steady_clock::now());
        }
        cv.notify_all();
        mmTimerCallback_RS232();
    });
    ASSERT_NE(id, 0u);
    {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return at.size() >= 4; }));
    }
    StopPeriodicTimer(id);
    std::lock_guard<std::mutex> lock(m);
    ASSERT_GE(at.size(), 4u);
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], std::chrono::milliseconds(250)) << "tick " << i;
}

TEST_F(MonitoringThreadsTest, PortUseWaitsForATickInsideItsSendStep)
{
    Latch inside, release;
    std::atomic<bool> first{true};
    port.io.SetWriteHook([&](char) {
        if (first.exchange(false)) {
            inside.Open();
            release.Wait(); // the tick stays inside com_Write, holding the port
        }
    });
    std::thread ticker([] { mmTimerCallback_RS232(); });
    inside.Wait();

    std::string writtenWhenTaken;
    int stateWhenTaken = -1;
    std::atomic<bool> userDone{false};
    std::thread user([&] {
        {
            PortUse use;
            writtenWhenTaken = port.io.Written();
            stateWhenTaken = CurrentPollState();
        }
        userDone = true;
    });
    // Wait until the user has announced itself and now waits for the port (or, were
    // the port not held by the tick, has already been through).
    while (!ConfigBusy && !userDone)
        std::this_thread::yield();
    release.Open();
    ticker.join();
    user.join();
    EXPECT_EQ(writtenWhenTaken, "TZ#"); // the whole send step ran before
    EXPECT_EQ(stateWhenTaken, recst_ReadData);
    EXPECT_FALSE(ConfigBusy);
}

TEST_F(MonitoringThreadsTest, TickStandsAsideWhileTheWindowThreadHoldsThePort)
{
    {
        PortUse use; // ConfigBusy and the lock
        std::thread([] { mmTimerCallback_RS232(); }).join();
    }
    {
        // The lock alone, taken by another thread before it set ConfigBusy: the tick's
        // try_lock fails and the tick ends.
        std::lock_guard<std::mutex> held(PortLock());
        std::thread([] { mmTimerCallback_RS232(); }).join();
    }
    EXPECT_EQ(port.io.Written(), "");
    EXPECT_EQ(TickTimeValue(), 0.0);
    std::thread([] { mmTimerCallback_RS232(); }).join();
    EXPECT_EQ(port.io.Written(), "TZ#");
}

TEST_F(MonitoringThreadsTest, StopDuringWritesLeavesWholeLinesAndNoLaterLine)
{
    DataFileName = dir.File("data.csv");
    SampleRate = 1;
    // Long lines, so that a write takes a while.
    const std::string speed(1000, '9');
    TStatusValues values;
    ASSERT_TRUE(ParseStatusAnswer("TZ=372;000011;35;110000;010000;" + speed + ";" + speed + ";" + speed + ";" +
                                      speed + ";" + speed + ";" + speed + ";2;#",
                                  values));
    ScopedDialogs boxes;
    ASSERT_TRUE(StartLogging());

    std::atomic<int> written{0};
    std::atomic<bool> stopSeen{false};
    std::thread writer([&] {
        double t = fake.clock.Now();
        int afterStop = 0;
        // Like the polling thread, the writer pauses between lines (a mutex is not
        // fair: a tight loop could keep Stop out for long). No result depends on it.
        while (afterStop < 200) {
            values.time = t;
            WriteSampleRecord(values);
            t += OneSecond;
            ++written;
            if (!Logging)
                ++afterStop;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        stopSeen = true;
    });
    while (written < 50)
        std::this_thread::yield();
    StopLogging();
    const std::string atStop = ReadFileBytes(DataFileName);
    writer.join();
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(ReadFileBytes(DataFileName), atStop); // nothing after Stop returned

    const auto lines = LogTexts(DataFileName);
    ASSERT_GE(lines.size(), 1u);
    ASSERT_EQ(atStop.substr(atStop.size() - 2), "\r\n");
    for (const auto& line : lines) {
        EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 25);
        EXPECT_EQ(line.substr(line.size() - speed.size()), speed);
    }
}

TEST_F(MonitoringThreadsTest, CycleOnTheRealTimerAgainstTheWindowThread)
{
    DataFileName = dir.File("data.csv");
    SampleRate = 1;
    ScopedDialogs boxes;
    port.io.SetResponder([](const std::string& request) { return request == "TZ#" ? Answer : ""; });
    std::atomic<int> decoded{0};
    SetMsgRefreshHook([] {});

    const uint32_t id = StartPeriodicTimer(1, [&] {
        mmTimerCallback_RS232();
        if (!StatusAnswer.empty()) { // polling thread only: the decoder's own value
            ++decoded;
            StatusAnswer.clear();
        }
    });
    ASSERT_NE(id, 0u);
    int round = 0;
    while (decoded < 30) {
        fake.clock.Advance(0.05);
        switch (++round % 4) {
        case 0: StartLogging(); break;
        case 1: StopLogging(); break;
        case 2: { PortUse use; } break;
        default: SetNextPollTime(fake.clock.Now()); break;
        }
        std::this_thread::yield();
    }
    Closing = true;
    StopPeriodicTimer(id);
    StopLogging();
    Closing = false;

    for (const auto& line : LogTexts(DataFileName))
        EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 25) << line;
    EXPECT_EQ(view.Get().currTemp, "37.2");
}

} // namespace
} // namespace tepora::testing
