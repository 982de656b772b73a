// The plot's arithmetic: the shown range under window buttons, zoom, pan and a dragged
// range; time-axis ticks; lines split at their gaps into a bounded number of pieces;
// the CSV export's header and number texts.
#include <algorithm>
#include <clocale>
#include <limits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Regional.h"
#include "trends/TrendView.h"

namespace tepora::testing {
namespace {

constexpr TrendTime Now = 46377 * TrendDay + 12 * TrendHour; // 2026-12-21 12:00
constexpr TrendTime Oldest = Now - 3 * TrendDay;

TEST(TrendViewport, WindowsZoomPanAndSelect)
{
    TrendViewport v;
    EXPECT_TRUE(v.Live());
    TrendRange r = v.Range(Oldest, Now);
    EXPECT_EQ(r.to, Now);
    EXPECT_EQ(r.to - r.from, TrendHour); // the default window

    v.SetWindow(10 * TrendMinute);
    r = v.Range(Oldest, Now + 5000); // following: moves with the newest value
    EXPECT_EQ(r.to, Now + 5000);
    EXPECT_EQ(r.from, Now + 5000 - 10 * TrendMinute);

    // Zooming in around a time keeps that time at its place on screen and stops following.
    v.Zoom(0.5, Now - 2 * TrendMinute, Oldest, Now);
    EXPECT_FALSE(v.Live());
    r = v.Range(Oldest, Now + TrendHour);
    EXPECT_EQ(r.to - r.from, 5 * TrendMinute);
    EXPECT_EQ(r.from, Now - 2 * TrendMinute - 4 * TrendMinute); // anchor at 80 % of the range
    // Zoom limits.
    for (int i = 0; i < 40; ++i)
        v.Zoom(0.5, r.from, Oldest, Now);
    EXPECT_EQ(v.Span(), TrendViewport::MinSpan);

    // Panning back and forth; reaching the newest value follows it again.
    v.SetWindow(TrendHour);
    v.Pan(-TrendDay, Oldest, Now);
    EXPECT_FALSE(v.Live());
    v.Pan(2 * TrendDay, Oldest, Now);
    EXPECT_TRUE(v.Live());
    EXPECT_EQ(v.Range(Oldest, Now).to, Now);

    // A dragged range; a click (too short) changes nothing.
    v.Select(Now - 2 * TrendHour, Now - 3 * TrendHour);
    r = v.Range(Oldest, Now);
    EXPECT_EQ(r.from, Now - 3 * TrendHour);
    EXPECT_EQ(r.to, Now - 2 * TrendHour);
    v.Select(Now, Now + 10);
    EXPECT_EQ(v.Range(Oldest, Now).from, Now - 3 * TrendHour);

    // All: from the oldest to the newest, following.
    v.ShowAll();
    r = v.Range(Oldest, Now + 1000);
    EXPECT_EQ(r.from, Oldest);
    EXPECT_EQ(r.to, Now + 1000);
    // Back to live from a zoomed range keeps the window's length.
    v.SetWindow(8 * TrendHour);
    v.Pan(-TrendHour, Oldest, Now);
    v.GoLive();
    r = v.Range(Oldest, Now);
    EXPECT_EQ(r.to, Now);
    EXPECT_EQ(r.to - r.from, 8 * TrendHour);
}

TEST(TrendTicks, RoundTimesAndLabels)
{
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    ReloadRegionalSettings();
    struct Case {
        TrendTime from, to;
        int maxTicks;
        TrendTime step;
        std::string firstLabel;
    } cases[] = {
        {Now + 1500, Now + 61 * TrendSecond, 10, 10 * TrendSecond, "12:00:10"},
        {Now - 5 * TrendMinute, Now + 55 * TrendMinute, 8, 10 * TrendMinute, "12:00"},
        // Midnight is labelled with the date.
        {Now - 13 * TrendHour, Now + 11 * TrendHour, 8, 3 * TrendHour, "21.12.2026"},
        {Now - 7 * TrendDay, Now, 8, TrendDay, "15.12.2026"},
    };
    for (const Case& c : cases) {
        const std::vector<TrendTick> t = TimeTicks(c.from, c.to, c.maxTicks);
        ASSERT_GE(t.size(), 2u) << c.firstLabel;
        EXPECT_LE(static_cast<int>(t.size()), c.maxTicks + 1);
        EXPECT_EQ(t[1].time - t[0].time, c.step) << c.firstLabel;
        EXPECT_GE(t[0].time, c.from);
        EXPECT_EQ(t[0].time % c.step, 0);
        EXPECT_EQ(t[0].label, c.firstLabel);
    }
    unsetenv("LC_ALL");
    ReloadRegionalSettings();
}

// A store whose times are an hour later than the writer's clock from the repeated hour
// on (a file across the change to winter time): the ticks are at round times of that
// clock, and the repeated hour's labels come again, in the store's order.
TEST(TrendTicks, RepeatedHourIsLabelledAsTheClockRead)
{
    const TrendTime day = Now - 12 * TrendHour; // midnight
    TrendStore store;
    store.AddClockShift(day + 3 * TrendHour, TrendHour); // the clock read 02:00 again
    EXPECT_EQ(store.ClockTime(day + 2 * TrendHour + 59 * TrendMinute), day + 2 * TrendHour + 59 * TrendMinute);
    EXPECT_EQ(store.ClockTime(day + 3 * TrendHour), day + 2 * TrendHour);
    const TrendTime from = day + TrendHour + 30 * TrendMinute, to = day + 4 * TrendHour + 30 * TrendMinute;
    std::vector<std::string> labels;
    std::vector<TrendTime> times;
    for (const TrendTick& t : TimeTicks(from, to, 6, store.ClockShifts(from, to))) {
        labels.push_back(t.label);
        times.push_back(t.time);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"01:30", "02:00", "02:30", "02:00", "02:30", "03:00", "03:30"}));
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(times[3], day + 3 * TrendHour);
    // Without shifts: as before.
    EXPECT_EQ(TimeTicks(from, to, 6, TrendStore().ClockShifts(from, to)).size(), TimeTicks(from, to, 6).size());
}

TEST(TrendSplit, PiecesAtBreaksBoundedByJoiningTheNarrowest)
{
    const double gap = std::numeric_limits<double>::quiet_NaN();
    // Pieces: [0,1] break(wide) [10,11] break(narrow) [12] break(middle) [20]
    const std::vector<TrendPoint> pts = {{0, 1}, {1, 1}, {5, gap}, {10, 2}, {11, 2}, {11, gap},
                                         {12, 3}, {15, gap}, {20, 4}};
    auto sizes = [](const std::vector<std::vector<TrendPoint>>& p) {
        std::vector<size_t> s;
        for (const auto& x : p)
            s.push_back(x.size());
        return s;
    };
    EXPECT_EQ(sizes(SplitAtBreaks(pts, 8)), (std::vector<size_t>{2, 2, 1, 1}));
    EXPECT_EQ(sizes(SplitAtBreaks(pts, 3)), (std::vector<size_t>{2, 3, 1})); // 11..12 joined
    EXPECT_EQ(sizes(SplitAtBreaks(pts, 2)), (std::vector<size_t>{2, 4}));    // then 12..20
    EXPECT_EQ(sizes(SplitAtBreaks(pts, 1)), (std::vector<size_t>{6}));
    EXPECT_TRUE(SplitAtBreaks({}, 4).empty());
    EXPECT_TRUE(SplitAtBreaks({{3, gap}}, 4).empty());
}

TEST(TrendLiveRedraw, DueOnceTheNewestTimeMovedByAStep)
{
    // A step is a 60th of the span, or a pixel column where that is longer.
    struct Case {
        TrendTime moved; // newest minus the newest shown
        TrendTime span;
        int columns;
        bool due;
    } cases[] = {
        {0, TrendHour, 720, false},
        {5000, TrendHour, 720, false},  // a column (5 s) is not yet a step
        {59999, TrendHour, 720, false}, // a step of an hour is a minute
        {60000, TrendHour, 720, true},
        {9999, 10 * TrendMinute, 1000, false}, // 10 min: steps of 10 s
        {10000, 10 * TrendMinute, 1000, true},
        {119999, TrendHour, 30, false}, // a column (2 min) longer than a step
        {120000, TrendHour, 30, true},
        {-TrendSecond, TrendHour, 720, true}, // clock set back
        {0, TrendHour, 0, true},              // no columns known
        {TrendHour, 7 * TrendDay, 1000, false}, // a week: steps of 168 min
        {168 * TrendMinute, 7 * TrendDay, 1000, true},
    };
    for (const Case& c : cases) {
        const TrendTime shown = 1000 * TrendDay;
        EXPECT_EQ(LiveRedrawDue(shown, shown + c.moved, c.span, c.columns), c.due)
            << c.moved << " over " << c.span << " in " << c.columns;
    }
}

TEST(TrendStretchColumns, AtLeastOneColumnWideMergedAndClipped)
{
    // 100 columns over 0..1000 ms: 10 ms per column.
    using C = std::vector<TrendColumns>;
    struct Case {
        const char* what;
        std::vector<TrendStretch> stretches;
        C columns;
    };
    const Case cases[] = {
        {"whole columns", {{100, 200}}, C{{10, 20}}},
        {"partly covered columns count", {{105, 195}}, C{{10, 20}}},
        {"shorter than a column", {{503, 504}}, C{{50, 51}}},
        {"an instant", {{500, 500}}, C{{50, 51}}},
        {"touching after widening: one", {{100, 101}, {111, 112}}, C{{10, 12}}},
        {"a column apart: two", {{100, 101}, {121, 122}}, C{{10, 11}, {12, 13}}},
        {"clipped at the left", {{-300, 50}}, C{{0, 5}}},
        {"clipped at the right", {{950, 4000}}, C{{95, 100}}},
        {"at the right end", {{1000, 1000}}, C{{99, 100}}},
        {"outside", {{-300, -1}, {1001, 2000}}, C{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StretchColumns(c.stretches, 0, 1000, 100), c.columns) << c.what;
    EXPECT_TRUE(StretchColumns({{100, 200}}, 0, 1000, 0).empty());
    EXPECT_TRUE(StretchColumns({{100, 200}}, 1000, 1000, 100).empty());
}

TEST(TrendCsv, HeaderIsoTimesAndPointNumbersWhateverTheLocale)
{
    const char* saved = std::setlocale(LC_ALL, nullptr);
    const std::string previous = saved ? saved : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);

    TrendConfig c;
    c.rawSpan = 10 * TrendSecond;
    c.bucketSpan = TrendSecond;
    TrendStore store(c);
    const TrendTime t0 = TrendTimeOf(EncodeDateTime(2026, 12, 21, 14, 5, 9, 150));
    for (int i = 0; i < 60; ++i) {
        TrendSample s;
        s.time = t0 + i * 250;
        s.temperature = 37.25f;
        s.heating = 35;
        s.speed[0] = 150;
        s.flags = trendflag::Online(1) | (i == 59 ? trendflag::Door : 0);
        store.Append(s);
    }
    store.SetBand(t0, 37, 0.5);
    const std::string csv = TrendCsv(store, t0, t0 + TrendMinute, true);
    std::setlocale(LC_ALL, previous.c_str());

    std::vector<std::string> lines;
    for (size_t start = 0; start < csv.size();) {
        const size_t end = csv.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(csv.substr(start, end - start));
        start = end + 2;
    }
    const std::vector<std::string> columns = TrendCsvColumns();
    std::string header;
    for (const std::string& col : columns)
        header += (header.empty() ? "" : ",") + col;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], header);
    EXPECT_EQ(columns.front(), "time");
    ASSERT_EQ(lines.size(), 1 + store.BucketCount() + store.RawCount());
    // An interval first (min and max), an answer last; commas only between values.
    EXPECT_EQ(lines[1].substr(0, 29), "2026-12-21T14:05:09.000,1,37.");
    const std::string last = lines.back();
    EXPECT_EQ(last, "2026-12-21T14:05:23.900,0,37.25,37.25,35,35,150,150,,,,,,,,,,,1,1,0,0,0,0,0,0,0,0,0,0,0,0,37,0.5");
    for (const std::string& line : lines)
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), static_cast<long>(columns.size()) - 1) << line;
}

// What an export names about itself: the parts known, "live" or the file, the range
// with its date (the end's only when it differs); the proposed file name from the
// label or else the device, with times that sort and characters a name can hold.
TEST(TrendExport, TitleAndProposedFileName)
{
    struct Case {
        const char* name;
        TrendExportSource source;
        const char* toDate;
        std::string title;
        std::string file;
    };
    const std::string dash = "\xE2\x80\x93";
    const Case cases[] = {
        {"live, device known", {"", "INC-6", ""}, "21.12.2026", "INC-6 | live | 21.12.2026 14:05:09 " + dash + " 15:05:09",
         "INC-6-20261221T140509-20261221T150509.csv"},
        {"label and device, a file over midnight", {"Lab 3", "INC-6", "/data/run.CSV"}, "22.12.2026",
         "Lab 3 | INC-6 | /data/run.CSV | 21.12.2026 14:05:09 " + dash + " 22.12.2026 15:05:09",
         "Lab_3-20261221T140509-20261221T150509.csv"},
        {"nothing known", {"", "", ""}, "21.12.2026", "live | 21.12.2026 14:05:09 " + dash + " 15:05:09",
         "trend-20261221T140509-20261221T150509.csv"},
        {"a label no file name can hold as it is", {"../a/b:c*?\"<>|\\\t", "", ""}, "21.12.2026",
         "../a/b:c*?\"<>|\\\t | live | 21.12.2026 14:05:09 " + dash + " 15:05:09",
         "_._a_b_c________-20261221T140509-20261221T150509.csv"},
    };
    const TrendTime from = TrendTimeOf(EncodeDateTime(2026, 12, 21, 14, 5, 9, 150));
    const TrendTime to = from + TrendHour;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrendExportTitle(c.source, "21.12.2026", "14:05:09", c.toDate, "15:05:09"), c.title);
        EXPECT_EQ(TrendExportFileName(c.source, from, to, "csv"), c.file);
    }
    EXPECT_EQ(TrendExportFileName({"", "INC-6", ""}, from, to, "png"), "INC-6-20261221T140509-20261221T150509.png");
}

} // namespace
} // namespace tepora::testing
