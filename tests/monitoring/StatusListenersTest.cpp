// The listeners of the polling cycle: their order, the three events and their threads,
// Remove against a call in progress, and a stuck consumer that must not hold up the
// polling steps.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitoring/LatestMailbox.h"
#include "monitoring/StatusListeners.h"
#include "trends/TrendStore.h"
#include "tests/monitoring/MonitoringFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ScriptedSerialIo.h"

namespace tepora::testing {
namespace {

using ::testing::ElementsAre;

const std::string Answer = "TZ=372;000011;35;110000;010000;150;148;0;0;0;0;2;#";

// A gate that a thread waits at until the test opens it.
class Gate {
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

// Writes "<name> <event>" to a shared journal, and runs a check on each answer.
class Journal final : public IStatusListener {
public:
    Journal(std::vector<std::string>& out, std::string name) : out_(out), name_(std::move(name)) {}
    void OnAnswer(const TStatusValues& v) override
    {
        out_.push_back(name_ + " answer " + v.payload.substr(0, 3));
        if (onAnswer)
            onAnswer(v);
    }
    void OnNoAnswer(double) override { out_.push_back(name_ + " no answer"); }
    void OnLinkState(TLinkState s, double) override { out_.push_back(name_ + " link " + LinkStateName(s)); }
    std::function<void(const TStatusValues&)> onAnswer;

private:
    std::vector<std::string>& out_;
    std::string name_;
};

TStatusValues Values(const std::string& answer, double time = 0)
{
    TStatusValues v;
    v.time = time;
    EXPECT_TRUE(ParseStatusAnswer(answer, v));
    return v;
}

TEST(StatusListenerListTest, CallsBySlotThenInTheOrderAdded)
{
    std::vector<std::string> journal;
    Journal alarms(journal, "alarms"), first(journal, "first"), second(journal, "second"),
        exporter(journal, "exporter"), late(journal, "late");
    TStatusListeners list;
    list.Add(&exporter, statusslot::Exporters);
    list.Add(&alarms, statusslot::Alarms);
    list.Add(&first, statusslot::Monitors);
    list.Add(&late, statusslot::Exporters + 5);
    list.Add(&second, statusslot::Monitors);
    list.Add(nullptr, statusslot::Trend); // ignored
    EXPECT_EQ(list.Size(), 5u);

    list.Answer(Values(Answer));
    list.NoAnswer(1.0);
    list.LinkState(TLinkState::NoAnswer, 2.0);
    EXPECT_THAT(journal, ElementsAre("first answer 372", "second answer 372", "alarms answer 372",
                                     "exporter answer 372", "late answer 372", "first no answer", "second no answer",
                                     "alarms no answer", "exporter no answer", "late no answer",
                                     "first link no answer", "second link no answer", "alarms link no answer",
                                     "exporter link no answer", "late link no answer"));

    journal.clear();
    list.Remove(&second);
    list.Remove(&second); // not in the list any more: nothing
    list.Answer(Values("TZ=365;#"));
    EXPECT_THAT(journal, ElementsAre("first answer 365", "alarms answer 365", "exporter answer 365", "late answer 365"));
}

// A listener may leave the list from its own call; the call goes on, the next event
// does not reach it.
TEST(StatusListenerListTest, AListenerRemovesItselfFromItsOwnCall)
{
    std::vector<std::string> journal;
    Journal once(journal, "once"), after(journal, "after");
    TStatusListeners list;
    list.Add(&once, statusslot::Monitors);
    list.Add(&after, statusslot::Trend);
    once.onAnswer = [&](const TStatusValues&) { list.Remove(&once); };
    list.Answer(Values(Answer));
    list.Answer(Values(Answer));
    EXPECT_THAT(journal, ElementsAre("once answer 372", "after answer 372", "after answer 372"));
}

TEST(LatestMailboxTest, KeepsOnlyTheNewestAndWakesItsTaker)
{
    TLatestMailbox<std::string> box;
    std::string out;
    EXPECT_FALSE(box.Take(out));
    box.Put("one");
    box.Put("two");
    box.Put("three");
    ASSERT_TRUE(box.Take(out));
    EXPECT_EQ(out, "three");
    EXPECT_FALSE(box.Take(out)); // taken: nothing new

    // A taker on its own thread sleeps until a put, then until the close.
    std::vector<std::string> taken;
    std::thread taker([&] {
        while (box.Wait()) {
            std::string v;
            if (box.Take(v))
                taken.push_back(v);
        }
    });
    box.Put("four");
    box.Close();
    taker.join();
    // Put before the close, so still taken: a close ends the waiting, not the values.
    EXPECT_THAT(taken, ElementsAre("four"));
    EXPECT_TRUE(box.IsClosed());
    EXPECT_FALSE(box.Wait()); // closed and empty: returns at once
}

// The program's list: the cycle parses once and every stage runs in its place.
class ProgramListenersTest : public MonitoringTest {
protected:
    void SetUp() override
    {
        MonitoringTest::SetUp();
        RS232Port.Connected = 1;
        hWinSIO = 5;
        ReadDelay = 0.1;
        SampleDelay = 0.1;
        start = fake.clock.Now();
        ResetPollingCycle(start);
        SetBands(37.0, 0.5, 150, 5);
        LiveTrend().Clear();
    }
    void TearDown() override
    {
        LiveTrend().Clear();
        MonitoringTest::TearDown();
    }
    void TickAt(double ms)
    {
        fake.clock.Set(start + ms / 1000.0 * OneSecond);
        mmTimerCallback_RS232();
    }
    // One request and its read; the read step's length on the fake clock.
    double Poll(double ms)
    {
        TickAt(ms);
        fake.clock.Set(start + (ms + 100) / 1000.0 * OneSecond);
        const double before = fake.clock.Now();
        mmTimerCallback_RS232();
        return fake.clock.Now() - before;
    }
    size_t TrendSamples()
    {
        size_t n = 0;
        LiveTrend().ForEach(0, TrendTimeOf(100000), [&](const TrendStore::Row& r) { n += r.sample ? 1 : 0; });
        return n;
    }

    ScopedSerialIo port;
    double start = 0;
};

TEST_F(ProgramListenersTest, EachStageRunsInItsPlace)
{
    ScopedDialogs boxes;
    DataFileName = dir.File("data.csv");
    SampleRate = 1;
    ASSERT_TRUE(StartLogging());
    ResetPollingCycle(start);

    std::vector<std::string> journal;
    Journal afterMonitors(journal, "after monitors"), afterTrend(journal, "after trend"),
        afterView(journal, "after view");
    // What each one finds done when its turn comes.
    afterMonitors.onAnswer = [&](const TStatusValues& v) {
        EXPECT_DOUBLE_EQ(v.time, start + 0.1 * OneSecond); // the tick's time
        EXPECT_DOUBLE_EQ(ZEVO_Inc.currTemp, 37.2);          // the record is up to date
        EXPECT_EQ(ReadFileBytes(DataFileName), "");         // no sample line yet
        EXPECT_EQ(TrendSamples(), 0u);
        EXPECT_EQ(view.Commits(), 0);
    };
    afterTrend.onAnswer = [&](const TStatusValues&) {
        EXPECT_EQ(LogTexts(DataFileName).size(), 1u);
        EXPECT_EQ(TrendSamples(), 1u);
        EXPECT_EQ(view.Commits(), 0); // the view's hand-over comes later
    };
    afterView.onAnswer = [&](const TStatusValues&) { EXPECT_EQ(view.Commits(), 1); };
    TStatusListenerScope s1(afterMonitors, statusslot::Monitors + 1);
    TStatusListenerScope s2(afterTrend, statusslot::Trend + 1);
    TStatusListenerScope s3(afterView, statusslot::Exporters);

    port.io.SetResponder([](const std::string& request) { return request == "TZ#" ? Answer : ""; });
    Poll(0);
    port.io.SetResponder([](const std::string&) { return std::string(); });
    Poll(100);
    StopLogging();
    EXPECT_THAT(journal, ElementsAre("after monitors answer 372", "after trend answer 372", "after view answer 372",
                                     "after monitors no answer", "after trend no answer", "after view no answer"));
    EXPECT_EQ(view.Get().currTemp, "37.2");
}

TEST_F(ProgramListenersTest, LinkChangesComeOnTheThreadThatMadeThem)
{
    struct Seen {
        TLinkState state;
        std::thread::id thread;
    };
    struct Recorder final : IStatusListener {
        std::mutex m;
        std::vector<Seen> seen;
        void OnLinkState(TLinkState s, double) override
        {
            std::lock_guard<std::mutex> lock(m);
            seen.push_back({s, std::this_thread::get_id()});
        }
    } recorder;
    TStatusListenerScope scope(recorder, statusslot::Exporters);

    LinkPortOpened("COM1", "/nonexistent/ttyUSB0");
    LinkIdentified(true, "INC-6 V2.10");
    StartLinkHealth(); // connected: news for whoever listens
    port.io.SetWriteFails(true, EIO);
    TickAt(0); // the polling step finds the line gone
    std::thread::id worker;
    std::thread restore([&] {
        worker = std::this_thread::get_id();
        LinkPortOpened("COM1", "/nonexistent/ttyUSB0"); // as the reconnect worker does
        RS232Port.Connected = 1;
        LinkIdentified(true, "INC-6 V2.10");
    });
    restore.join();

    std::lock_guard<std::mutex> lock(recorder.m);
    ASSERT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(recorder.seen[0].state, TLinkState::Connected);
    EXPECT_EQ(recorder.seen[1].state, TLinkState::Disconnected);
    EXPECT_EQ(recorder.seen[1].thread, std::this_thread::get_id());
    EXPECT_EQ(recorder.seen[2].state, TLinkState::Connected);
    EXPECT_EQ(recorder.seen[2].thread, worker);
}

// Once Remove has returned, the listener is not inside a call any more and may go.
TEST_F(ProgramListenersTest, RemoveWaitsForTheCallInProgress)
{
    struct Slow final : IStatusListener {
        Gate entered, release;
        std::atomic<bool> inCall{false};
        void OnAnswer(const TStatusValues&) override
        {
            inCall = true;
            entered.Open();
            release.Wait();
            inCall = false;
        }
    };
    auto slow = std::make_unique<Slow>();
    AddStatusListener(slow.get(), statusslot::Exporters);
    const size_t listed = StatusListeners().Size();

    port.io.SetResponder([](const std::string& request) { return request == "TZ#" ? Answer : ""; });
    std::thread polling([&] { Poll(0); });
    slow->entered.Wait();
    std::atomic<bool> callEndedFirst{false};
    std::thread remover([&] {
        RemoveStatusListener(slow.get());
        callEndedFirst = !slow->inCall;
    });
    // The listener is out of the list (Remove is now waiting for the call) before the
    // call may end.
    while (StatusListeners().Size() == listed)
        std::this_thread::yield();
    slow->release.Open();
    remover.join();
    polling.join();
    EXPECT_TRUE(callEndedFirst);
    slow.reset();
    Poll(200); // nothing reaches the listener that is gone
}

// A consumer's thread that got stuck (here: on a gate, right after taking a value)
// holds up nothing: every polling step takes the same time on the fake clock as
// without it, the mailbox keeps only the newest answer, and the consumer gets that one
// once it goes on. Were the hand-over to wait for the consumer, the steps would never
// end: the steps run on a thread of their own, so the test can tell.
TEST_F(ProgramListenersTest, AStuckConsumerDoesNotLengthenAPollingStep)
{
    int answer = 0;
    port.io.SetResponder([&](const std::string& request) {
        return request == "TZ#" ? "TZ=" + std::to_string(360 + answer++) + ";000000;0;100000;000000;150;0;0;0;0;0;1;#"
                                : std::string();
    });
    // Without the consumer: the length of each read step.
    std::vector<double> plain;
    for (int i = 0; i < 5; ++i)
        plain.push_back(Poll(200.0 * i));

    TStatusMailbox mailbox;
    TStatusListenerScope scope(mailbox, statusslot::Exporters);
    Gate stuck, tookFirst;
    std::vector<std::optional<double>> taken;
    std::thread consumer([&] {
        while (mailbox.Wait()) {
            TStatusValues v;
            if (!mailbox.Take(v))
                continue;
            taken.push_back(v.temperature);
            if (taken.size() == 1) {
                tookFirst.Open();
                stuck.Wait();
            }
        }
    });

    std::vector<double> withStuckConsumer;
    auto steps = std::async(std::launch::async, [&] {
        withStuckConsumer.push_back(Poll(1000));
        tookFirst.Wait(); // the consumer is stuck from here on
        for (int i = 1; i < 5; ++i)
            withStuckConsumer.push_back(Poll(1000 + 200.0 * i));
    });
    // A guard against a hang only; no result depends on how long the steps take.
    const bool ended = steps.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "a polling step waited for the stuck consumer";
    stuck.Open();
    steps.wait();
    mailbox.Close();
    consumer.join();

    EXPECT_EQ(withStuckConsumer, plain);
    EXPECT_EQ(answer, 10);
    // The first answer, then only the newest of the four that came while it was stuck
    // (the close lets it take what is left first).
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_DOUBLE_EQ(taken[0].value_or(0), 36.5);
    EXPECT_DOUBLE_EQ(taken[1].value_or(0), 36.9);
}

} // namespace
} // namespace tepora::testing
