// The trend store: appending, folding old answers into min/max intervals at their
// boundaries, dropping what is older than the kept age, gaps, and the plot query.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trends/TrendStore.h"
#include "trends/TrendView.h"

namespace tepora::testing {
namespace {

constexpr TrendTime T0 = 46000 * TrendDay; // a day in 2025; any fixed origin will do

TrendSample Answer(TrendTime t, float temp, float speed = 100, uint16_t extra = 0)
{
    TrendSample s;
    s.time = t;
    s.temperature = temp;
    s.heating = temp * 2;
    for (int k = 0; k < TrendAgitators; ++k)
        s.speed[k] = speed + static_cast<float>(k);
    s.flags = static_cast<uint16_t>(trendflag::OnlineMask | extra);
    return s;
}

TrendConfig Small()
{
    TrendConfig c;
    c.rawSpan = 10 * TrendSecond;
    c.bucketSpan = TrendSecond;
    c.maxAge = 60 * TrendSecond;
    c.gapAfter = 2 * TrendSecond;
    return c;
}

int Breaks(const std::vector<TrendPoint>& points)
{
    int n = 0;
    for (const TrendPoint& p : points)
        n += p.IsBreak() ? 1 : 0;
    return n;
}

std::vector<double> Values(const std::vector<TrendPoint>& points)
{
    std::vector<double> v;
    for (const TrendPoint& p : points)
        if (!p.IsBreak())
            v.push_back(p.value);
    return v;
}

TEST(TrendStore, EmptyStoreAnswersEveryQuery)
{
    TrendStore store(Small());
    EXPECT_TRUE(store.Empty());
    EXPECT_EQ(store.FirstTime(), 0);
    const TrendPlotData d = store.Query(T0, T0 + TrendHour, 500);
    for (const auto& s : d.series)
        EXPECT_TRUE(s.empty());
    TrendSample s;
    EXPECT_FALSE(store.SampleNear(T0, TrendHour, s));
    // Degenerate ranges and widths give nothing rather than a division by zero.
    EXPECT_TRUE(store.Query(T0, T0, 100).series[0].empty());
    EXPECT_TRUE(store.Query(T0, T0 + 1, 0).series[0].empty());
}

TEST(TrendStore, RecentAnswersKeptAtFullResolution)
{
    TrendStore store(Small());
    for (int i = 0; i < 8; ++i)
        store.Append(Answer(T0 + i * 500, 37.0f + 0.1f * static_cast<float>(i)));
    EXPECT_EQ(store.RawCount(), 8u);
    EXPECT_EQ(store.BucketCount(), 0u);
    EXPECT_EQ(store.FirstTime(), T0);
    EXPECT_EQ(store.LastTime(), T0 + 3500);

    // One column per 100 ms: every answer is its own point.
    const TrendPlotData d = store.Query(T0, T0 + 4000, 40);
    ASSERT_EQ(d.series[ts_Temperature].size(), 8u);
    EXPECT_NEAR(d.series[ts_Temperature][3].value, 37.3, 1e-5);
    EXPECT_EQ(d.series[ts_Temperature][3].time, T0 + 1500);
    EXPECT_NEAR(d.series[ts_Speed1 + 5][0].value, 105, 1e-9);

    TrendSample near;
    ASSERT_TRUE(store.SampleNear(T0 + 1600, 1000, near));
    EXPECT_EQ(near.time, T0 + 1500);
    EXPECT_FALSE(store.SampleNear(T0 + 9000, 1000, near));
}

// Many answers per column: each column gives its minimum and maximum in the order
// they happened, so a spike between two pixels is not lost.
TEST(TrendStore, QueryGivesAtMostTwoPointsPerColumn)
{
    TrendStore store(Small());
    const float temps[] = {37, 39, 36, 37, 38, 37.5f, 35, 37};
    for (int i = 0; i < 8; ++i)
        store.Append(Answer(T0 + i * 100, temps[i]));
    const TrendPlotData d = store.Query(T0, T0 + 800, 2); // columns of 4 answers
    const std::vector<double> v = Values(d.series[ts_Temperature]);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v, (std::vector<double>{39, 36, 38, 35}));
    // A flat column gives one point.
    TrendStore flat(Small());
    for (int i = 0; i < 8; ++i)
        flat.Append(Answer(T0 + i * 100, 37));
    EXPECT_EQ(flat.Query(T0, T0 + 800, 2).series[ts_Temperature].size(), 2u);
}

// A break that starts inside a column comes after the column's points from before it:
// the line ends where the values end, with no lone point on the far side of the break.
// Both ways a line breaks: an agitator going offline, and a silence in one column.
TEST(TrendStore, BreakInsideAColumnFollowsThePointsBeforeIt)
{
    struct Case {
        const char* name;
        int series;
        std::vector<TrendSample> answers;
        int columns;
    };
    std::vector<TrendSample> offline, silent;
    for (int i = 0; i < 24; ++i) {
        TrendSample s = Answer(T0 + i * 100, 37.0f + 0.01f * static_cast<float>(i), 100);
        if (i >= 5 && i < 15)
            s.flags = static_cast<uint16_t>(s.flags & ~trendflag::Online(2));
        offline.push_back(s);
    }
    for (int i = 0; i < 6; ++i)
        silent.push_back(Answer(T0 + i * 100, 37.0f + 0.01f * static_cast<float>(i)));
    for (int i = 0; i < 6; ++i)
        silent.push_back(Answer(T0 + 3000 + i * 100, 38.0f + 0.01f * static_cast<float>(i)));
    const Case cases[] = {
        {"agitator 2 offline from the second answer of a column", ts_Speed1 + 1, offline, 6}, // 4 answers a column
        {"a silence inside one column", ts_Temperature, silent, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrendStore store(Small());
        for (const TrendSample& s : c.answers)
            store.Append(s);
        const TrendTime to = c.answers.back().time + 100;
        const std::vector<TrendPoint> pts = store.Query(T0, to, c.columns).series[c.series];
        EXPECT_EQ(Breaks(pts), 1);
        EXPECT_EQ(SplitAtBreaks(pts, 8).size(), 2u);
        // Times never go back across the break.
        for (size_t i = 1; i < pts.size(); ++i)
            EXPECT_GE(pts[i].time, pts[i - 1].time) << i;
    }
}

TEST(TrendStore, LinesReachBothEdgesOfTheRange)
{
    TrendStore store(Small());
    for (int i = 0; i < 10; ++i)
        store.Append(Answer(T0 + i * 1000, static_cast<float>(i)));
    const TrendPlotData d = store.Query(T0 + 3500, T0 + 5500, 100);
    const std::vector<double> v = Values(d.series[ts_Temperature]);
    EXPECT_EQ(v, (std::vector<double>{3, 4, 5, 6}));
}

// Answers older than rawSpan are folded into intervals of bucketSpan, each holding the
// minimum and maximum of its answers; the interval boundaries are multiples of
// bucketSpan and an answer exactly on one starts the next interval.
TEST(TrendStore, OldAnswersFoldIntoMinMaxIntervals)
{
    TrendStore store(Small());
    // 4 answers per second for 30 s; temperature rises by 1 per answer.
    for (int i = 0; i < 120; ++i)
        store.Append(Answer(T0 + i * 250, static_cast<float>(i), static_cast<float>(1000 - i)));
    const TrendTime newest = T0 + 119 * 250;
    EXPECT_EQ(store.LastTime(), newest);
    // Everything older than newest - 10 s is in intervals; the interval being filled
    // keeps its answers too.
    EXPECT_GE(store.RawCount(), 40u);
    EXPECT_LE(store.RawCount(), 44u);
    EXPECT_EQ(store.BucketCount(), 19u);

    std::vector<TrendStore::Row> rows;
    store.ForEach(T0, newest, [&](const TrendStore::Row& r) { rows.push_back(r); });
    ASSERT_EQ(rows.size(), store.RawCount() + store.BucketCount());
    for (size_t i = 0; i < 19; ++i) {
        const TrendStore::Row& r = rows[i];
        ASSERT_NE(r.bucket, nullptr);
        EXPECT_EQ(r.time, T0 + static_cast<TrendTime>(i) * 1000);
        EXPECT_EQ(r.span, TrendSecond);
        // Answers 4i .. 4i+3 fall into interval i.
        EXPECT_FLOAT_EQ(r.bucket->min[ts_Temperature], static_cast<float>(4 * i));
        EXPECT_FLOAT_EQ(r.bucket->max[ts_Temperature], static_cast<float>(4 * i + 3));
        EXPECT_FLOAT_EQ(r.bucket->max[ts_Speed1], static_cast<float>(1000 - 4 * i));
        EXPECT_EQ(r.bucket->first, 0u);
        EXPECT_EQ(r.bucket->last, 750u);
    }
    // The answers after the intervals follow without overlap or hole.
    ASSERT_NE(rows[19].sample, nullptr);
    EXPECT_EQ(rows[19].time, T0 + 19 * 1000);
    for (size_t i = 19; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].sample->time, T0 + 19 * 1000 + static_cast<TrendTime>(i - 19) * 250);

    // Across the boundary the plot is one unbroken line.
    const TrendPlotData d = store.Query(T0, newest, 30);
    EXPECT_EQ(Breaks(d.series[ts_Temperature]), 0);
    const std::vector<double> v = Values(d.series[ts_Temperature]);
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front(), 0);
    EXPECT_EQ(v.back(), 119);
    for (size_t i = 1; i < v.size(); ++i)
        EXPECT_GE(v[i], v[i - 1]);
}

TEST(TrendStore, NothingOlderThanMaxAgeIsKept)
{
    TrendStore store(Small());
    size_t memoryAfterOneAge = 0;
    for (int i = 0; i < 4 * 180; ++i) { // 180 s at 4 answers per second
        store.Append(Answer(T0 + i * 250, 37));
        if (i == 4 * 60)
            memoryAfterOneAge = store.MemoryBytes();
    }
    const TrendTime newest = T0 + (4 * 180 - 1) * 250;
    EXPECT_GE(store.FirstTime(), newest - 60 * TrendSecond - TrendSecond);
    EXPECT_LE(store.FirstTime(), newest - 59 * TrendSecond);
    EXPECT_LE(store.BucketCount(), 51u);
    // The blocks are reused: memory does not grow with the run's length.
    EXPECT_EQ(store.MemoryBytes(), memoryAfterOneAge);
    store.Clear();
    EXPECT_TRUE(store.Empty());
}

// Gaps: where a value was not measured the line breaks, for that series only when an
// agitator was offline or had its door open, for all after a missing answer or a
// silence; the stretches come with the plot.
struct GapCase {
    const char* name;
    bool old;         // the gap lies in the folded history
    int agitator;     // 1..6: this one offline; 0: none
    bool agDoor;      // the agitator's door open instead of offline
    bool noAnswer;    // answers missing
    bool silence;     // nothing at all for 4 s
};

class TrendGaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(TrendGaps, BreakTheRightLines)
{
    const GapCase& c = GetParam();
    TrendStore store(Small());
    // 40 s at 4 per second; the gap from 10 s to 14 s (folded when old, else near the end).
    const TrendTime gapFrom = c.old ? T0 + 10 * TrendSecond : T0 + 34 * TrendSecond;
    const TrendTime gapTo = gapFrom + 4 * TrendSecond;
    for (int i = 0; i < 160; ++i) {
        const TrendTime t = T0 + i * 250;
        const bool inGap = t >= gapFrom && t < gapTo;
        if (inGap && c.silence)
            continue;
        if (inGap && c.noAnswer) {
            store.AppendNoAnswer(t);
            continue;
        }
        TrendSample s = Answer(t, 37);
        if (inGap && c.agitator) {
            if (c.agDoor)
                s.flags |= trendflag::AgDoor(c.agitator);
            else
                s.flags &= static_cast<uint16_t>(~trendflag::Online(c.agitator));
        }
        store.Append(s);
    }
    const TrendPlotData d = store.Query(T0, T0 + 40 * TrendSecond, 80);
    for (int s = 0; s < ts_Count; ++s) {
        const bool agitatorSeries = s >= ts_Speed1;
        const int k = s - ts_Speed1 + 1;
        const bool broken = c.noAnswer || c.silence || (agitatorSeries && k == c.agitator);
        EXPECT_EQ(Breaks(d.series[s]), broken ? 1 : 0) << c.name << " series " << s;
        // No point inside the gap on a broken line.
        if (broken)
            for (const TrendPoint& p : d.series[s])
                if (!p.IsBreak()) {
                    EXPECT_FALSE(p.time > gapFrom + TrendSecond && p.time < gapTo - TrendSecond)
                        << c.name << " series " << s << " at " << (p.time - T0);
                }
    }
    auto covers = [&](const std::vector<TrendStretch>& list) {
        for (const TrendStretch& st : list)
            if (st.from <= gapFrom + TrendSecond && st.to >= gapTo - TrendSecond)
                return true;
        return false;
    };
    for (int k = 1; k <= TrendAgitators; ++k) {
        const bool expectOffline = (k == c.agitator) || c.noAnswer;
        EXPECT_EQ(covers(d.offline[k - 1]), expectOffline) << c.name << " agitator " << k;
    }
    EXPECT_EQ(covers(d.noAnswer), c.noAnswer || c.silence) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrendGaps,
    ::testing::Values(GapCase{"RecentOffline", false, 3, false, false, false},
                      GapCase{"OldOffline", true, 3, false, false, false},
                      GapCase{"RecentAgitatorDoor", false, 6, true, false, false},
                      GapCase{"OldAgitatorDoor", true, 6, true, false, false},
                      GapCase{"RecentNoAnswer", false, 0, false, true, false},
                      GapCase{"OldNoAnswer", true, 0, false, true, false},
                      GapCase{"RecentSilence", false, 0, false, false, true},
                      GapCase{"OldSilence", true, 0, false, false, true}),
    [](const ::testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

TEST(TrendStore, DoorOpenStretchesRecentAndOld)
{
    TrendStore store(Small());
    for (int i = 0; i < 160; ++i) {
        const TrendTime t = T0 + i * 250;
        const bool open = (t >= T0 + 5 * TrendSecond && t < T0 + 8 * TrendSecond) ||
                          (t >= T0 + 35 * TrendSecond && t < T0 + 36 * TrendSecond);
        store.Append(Answer(t, 37, 100, open ? trendflag::Door : 0));
    }
    const TrendPlotData d = store.Query(T0, T0 + 40 * TrendSecond, 40);
    ASSERT_EQ(d.door.size(), 2u);
    EXPECT_EQ(d.door[0].from, T0 + 5 * TrendSecond);
    EXPECT_EQ(d.door[0].to, T0 + 8 * TrendSecond);
    EXPECT_EQ(d.door[1].from, T0 + 35 * TrendSecond);
    EXPECT_EQ(d.door[1].to, T0 + 36 * TrendSecond);
    // The door does not break the lines: values were measured.
    EXPECT_EQ(Breaks(d.series[ts_Temperature]), 0);
}

TEST(TrendStore, ClockSetBackKeepsTheOrder)
{
    TrendStore store(Small());
    store.Append(Answer(T0 + 5000, 1));
    store.Append(Answer(T0 + 1000, 2)); // the clock went back
    store.Append(Answer(T0 + 6000, 3));
    EXPECT_EQ(store.ClampedTimes(), 1u);
    std::vector<TrendTime> times;
    store.ForEach(T0, T0 + TrendMinute, [&](const TrendStore::Row& r) { times.push_back(r.time); });
    EXPECT_EQ(times, (std::vector<TrendTime>{T0 + 5000, T0 + 5000, T0 + 6000}));
}

TEST(TrendStore, MarkersOnePerKindAndColumn)
{
    TrendStore store(Small());
    store.Append(Answer(T0, 37));
    store.AddMarker(T0 + 100, true, "Temperature is OUT OF VALID RANGE");
    store.AddMarker(T0 + 200, true, "Agitator TL is OFFLINE");
    store.AddMarker(T0 + 300, false, "Temperature is OK");
    store.AddMarker(T0 + 5000, true, "Agitator TL is OFFLINE");
    const TrendPlotData wide = store.Query(T0, T0 + 10000, 10); // 1 s per column
    ASSERT_EQ(wide.markers.size(), 3u);
    EXPECT_EQ(wide.markers[0].text, "Temperature is OUT OF VALID RANGE");
    EXPECT_FALSE(wide.markers[1].raised);
    EXPECT_EQ(wide.markers[2].time, T0 + 5000);
    EXPECT_EQ(store.Query(T0, T0 + 10000, 1000).markers.size(), 4u);
    EXPECT_EQ(store.Query(T0 + 1000, T0 + 4000, 100).markers.size(), 0u);
}

TEST(TrendStore, BandChangesAreSteps)
{
    TrendStore store(Small());
    store.SetBand(T0, 37, 0.5);
    store.SetBand(T0 + 1000, 37, 0.5); // unchanged: not kept
    store.SetBand(T0 + 5000, 30, 1);
    TrendBand b;
    EXPECT_FALSE(store.BandAt(T0 - 1, b));
    ASSERT_TRUE(store.BandAt(T0 + 4999, b));
    EXPECT_EQ(b.setPoint, 37);
    ASSERT_TRUE(store.BandAt(T0 + 5000, b));
    EXPECT_EQ(b.halfWidth, 1);
    const TrendPlotData d = store.Query(T0 + 2000, T0 + 9000, 10);
    ASSERT_EQ(d.band.size(), 2u); // the one in force at the start, then the change
    EXPECT_EQ(d.band[0].setPoint, 37);
    EXPECT_EQ(d.band[1].time, T0 + 5000);
}

// Columns at least as wide as a coarse interval read the coarse history: the same
// minimum and maximum per column, the same gaps.
TEST(TrendStore, WideColumnsReadTheCoarseHistory)
{
    TrendConfig c = Small();
    c.coarseSpan = 4 * TrendSecond;
    TrendStore store(c);
    for (int i = 0; i < 160; ++i) {
        TrendSample s = Answer(T0 + i * 250, static_cast<float>(i));
        const TrendTime t = T0 + i * 250;
        if (t >= T0 + 12 * TrendSecond && t < T0 + 20 * TrendSecond)
            s.flags &= static_cast<uint16_t>(~trendflag::Online(3));
        store.Append(s);
    }
    const TrendPlotData d = store.Query(T0, T0 + 40 * TrendSecond, 10); // 4 s per column
    std::vector<double> expected;
    for (int col = 0; col < 10; ++col) {
        expected.push_back(16 * col);
        expected.push_back(16 * col + 15);
    }
    EXPECT_EQ(Values(d.series[ts_Temperature]), expected);
    EXPECT_EQ(Breaks(d.series[ts_Temperature]), 0);
    EXPECT_EQ(Breaks(d.series[ts_Speed1 + 2]), 1);
    EXPECT_EQ(Values(d.series[ts_Speed1 + 2]).size(), 8u); // a flat line: one point per column
    ASSERT_EQ(d.offline[2].size(), 1u);
    EXPECT_EQ(d.offline[2][0].from, T0 + 12 * TrendSecond);
}

// The defaults hold a week at the default poll rate (an answer every 150 ms) in the
// memory the window can afford.
TEST(TrendStore, WeekAtDefaultRateStaysUnderThirtyMegabytes)
{
    TrendStore store;
    const TrendTime step = 150;
    const TrendTime week = 7 * TrendDay + TrendHour;
    for (TrendTime t = 0; t < week; t += step)
        store.Append(Answer(T0 + t, 37));
    EXPECT_LT(store.MemoryBytes(), 30u * 1024 * 1024);
    EXPECT_GE(store.FirstTime(), T0 + week - step - 7 * TrendDay - 5 * TrendSecond);
    const TrendPlotData d = store.Query(T0 + week - 7 * TrendDay, T0 + week, 1000);
    EXPECT_LE(d.series[ts_Temperature].size(), 2u * 1000 + 2);
    EXPECT_GE(d.series[ts_Temperature].size(), 1000u);
}

} // namespace
} // namespace tepora::testing
