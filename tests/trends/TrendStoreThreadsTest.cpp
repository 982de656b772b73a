// The trend store with its writer and a reader on two threads: the reader sees a
// consistent history (times in order, values as written) while answers are appended,
// folded and dropped.
#include <atomic>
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

} // namespace
} // namespace tepora::testing
