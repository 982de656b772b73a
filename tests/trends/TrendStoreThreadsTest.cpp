// The trend store with its writer and a reader on two threads: the reader sees a
// consistent history (times in order, values as written) while answers are appended,
// folded and dropped.
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "trends/TrendStore.h"

namespace tepora::testing {
namespace {

TEST(TrendStoreThreads, ReaderSeesAConsistentHistoryWhileWriting)
{
    TrendConfig c;
    c.rawSpan = 20 * TrendSecond;
    c.bucketSpan = TrendSecond;
    c.maxAge = 120 * TrendSecond;
    TrendStore store(c);
    constexpr int Answers = 60000; // 10 per second: 100 minutes, so blocks are dropped and reused
    std::atomic<bool> done{false};

    std::thread writer([&] {
        for (int i = 0; i < Answers; ++i) {
            TrendSample s;
            s.time = static_cast<TrendTime>(i) * 100;
            s.temperature = static_cast<float>(i % 1000); // the value tells the time
            s.flags = trendflag::OnlineMask;
            store.Append(s);
            if (i % 997 == 0)
                store.AddMarker(s.time, true, "alarm");
        }
        done = true;
    });

    int queries = 0;
    bool ordered = true, consistent = true;
    while (!done || queries < 5) {
        const TrendTime last = store.LastTime();
        const TrendPlotData d = store.Query(last - 200 * TrendSecond, last, 300);
        TrendTime prev = -1;
        for (const TrendPoint& p : d.series[ts_Temperature]) {
            if (p.time < prev)
                ordered = false;
            prev = p.time;
        }
        store.ForEach(last - 5 * TrendSecond, last, [&](const TrendStore::Row& r) {
            if (r.sample && r.sample->temperature != static_cast<float>((r.sample->time / 100) % 1000))
                consistent = false;
        });
        ++queries;
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(consistent);
    EXPECT_EQ(store.LastTime(), (Answers - 1) * 100);
    EXPECT_GE(store.FirstTime(), store.LastTime() - 121 * TrendSecond);
}

// The history of an earlier run put in front while the writer appends and a reader
// queries: the writer never meets the merge, the reader sees times in order, and the
// older entries end up before the live ones.
TEST(TrendStoreThreads, OlderHistoryGoesInFrontWhileWriting)
{
    TrendConfig c;
    c.rawSpan = 20 * TrendSecond;
    c.bucketSpan = TrendSecond;
    c.coarseSpan = 5 * TrendSecond;
    c.maxAge = 1000 * TrendSecond;
    constexpr TrendTime LiveFrom = 400 * TrendSecond;
    TrendStore earlier(c);
    for (TrendTime t = 0; t < LiveFrom - 10 * TrendSecond; t += 100) {
        TrendSample s;
        s.time = t;
        s.temperature = 1;
        s.flags = trendflag::OnlineMask;
        earlier.Append(s);
    }
    std::unique_ptr<TrendStore> older = TrendStore::Rebuilt(c, earlier.Contents(), LiveFrom);

    TrendStore store(c);
    std::atomic<bool> started{false}, done{false};
    std::thread writer([&] {
        for (int i = 0; i < 3000; ++i) {
            TrendSample s;
            s.time = LiveFrom + static_cast<TrendTime>(i) * 100;
            s.temperature = 2;
            s.flags = trendflag::OnlineMask;
            store.Append(s);
            store.SetBand(s.time, 37, 0.5);
            started = true;
        }
        done = true;
    });
    std::thread merger([&] {
        while (!started)
            std::this_thread::yield();
        store.AddOlder(std::move(older));
    });
    bool ordered = true;
    int queries = 0;
    while (!done || queries < 5) {
        TrendTime prev = -1;
        store.ForEach(0, LiveFrom + 1000 * TrendSecond, [&](const TrendStore::Row& r) {
            const TrendTime t = r.sample ? r.sample->time : r.bucket->start + r.bucket->first;
            if (t < prev)
                ordered = false;
            prev = t;
        });
        ++queries;
    }
    writer.join();
    merger.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(store.FirstTime(), 0);
    EXPECT_EQ(store.LastTime(), LiveFrom + 2999 * 100);
    bool olderFirst = true;
    store.ForEach(0, LiveFrom + 1000 * TrendSecond, [&](const TrendStore::Row& r) {
        const TrendTime t = r.sample ? r.sample->time : r.bucket->start + r.bucket->first;
        const float v = r.sample ? r.sample->temperature : r.bucket->min[ts_Temperature];
        if ((t < LiveFrom) != (v == 1))
            olderFirst = false;
    });
    EXPECT_TRUE(olderFirst);
}

} // namespace
} // namespace tepora::testing
