// The "Trend" page following live data for hours, with its window full and the history
// at the most it keeps.
//
// Usage: bench_trendfollow [hours]   (default 24)
// Fills the live history with 7 days of answers at the default poll rate (the history
// keeps no more, so it stays one size from then on), shows the page offscreen at
// 1000 x 500 pixels with its default window (1 h), then follows the live data for the
// given hours on a simulated clock: an answer every 150 ms and, every second, the
// page's own look, which redraws when the plot is due to move on, and the window's
// repaint after it. Prints how often the page redrew, what its looks, redraws and paints cost,
// the share of one core that is at the real pace, and the highest memory in use in
// the first and the second half of the run (target: no growth). The history's blocks,
// each a few hours of entries, are counted apart: they are taken and given back whole.
#include <QApplication>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/TrendBenchData.h"
#include "platform/Clock.h"
#include "trends/ui/uTrendPage.h"

using namespace tepora;
using namespace tepora::bench;
using SteadyClock = std::chrono::steady_clock;

namespace {

const char* const Usage =
    "usage: bench_trendfollow [hours]\n"
    "  hours  simulated time the page follows the live data (default 24)\n";

long long HeapInUseBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

} // namespace

int main(int argc, char** argv)
{
    if (HelpAsked(argc, argv, Usage))
        return 0;
    const int hours = CountArgument(argc, argv, 24, "bench_trendfollow");
    if (hours < 0)
        return 2;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const TrendTime t0 = BenchStart;
    long next = 0;
    TrendStore& store = LiveTrend();
    auto append = [&](TrendTime until) {
        for (; t0 + next * PollStep <= until; ++next)
            store.Append(BenchAnswer(t0 + next * PollStep, next));
    };
    append(t0 + 7 * TrendDay);
    store.SetBand(t0, 37.0, 0.5);
    BenchClock clock;
    TrendTime now = t0 + next * PollStep;
    clock.now = DateTimeOfTrend(now);
    SetClock(&clock);

    TTrendPage page;
    page.resize(1000, 500);
    page.show();
    QApplication::processEvents();
    page.Redraw();
    QApplication::processEvents();

    // Follow: a second at a time, its answers, then the page's look.
    const long seconds = static_cast<long>(hours) * 3600;
    const int redrawsBefore = page.RedrawCount();
    double workMs = 0, worstMs = 0;
    std::vector<double> redrawMs;
    // The highest of each measure in the first and the second half of the run.
    struct Highest {
        long long rssKiB = 0, heapBytes = 0, storeBytes = 0;
    } half[2];
    for (long s = 1; s <= seconds; ++s) {
        now += TrendSecond;
        append(now);
        clock.now = DateTimeOfTrend(now);
        // The look, and the repaint a redraw asks for, as the window's event loop runs them.
        const int before = page.RedrawCount();
        const auto a = SteadyClock::now();
        page.Look();
        QApplication::processEvents();
        const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - a).count();
        workMs += ms;
        if (page.RedrawCount() != before) {
            redrawMs.push_back(ms);
            worstMs = std::max(worstMs, ms);
        }
        Highest& h = half[s > seconds / 2 ? 1 : 0];
        h.rssKiB = std::max(h.rssKiB, StatusKiB("VmRSS"));
        h.heapBytes = std::max(h.heapBytes, HeapInUseBytes());
        h.storeBytes = std::max(h.storeBytes, static_cast<long long>(store.MemoryBytes()));
    }
    const int redraws = page.RedrawCount() - redrawsBefore;
    std::sort(redrawMs.begin(), redrawMs.end());
    const double median = redrawMs.empty() ? 0 : redrawMs[redrawMs.size() / 2];
    const double share = workMs / (static_cast<double>(seconds) * 1000.0) * 100.0;

    Print("history: 7 days at 150 ms (the most it keeps); plot " + std::to_string(page.PlotArea->width()) + " x " +
          std::to_string(page.PlotArea->height()) + " px, " + std::to_string(page.PlotColumns()) +
          " columns, window 1 h; followed " + std::to_string(hours) + " h on a simulated clock");
    int points = 0;
    for (int i = 0; i < ts_Count; ++i)
        points += page.PointCount(i);
    Print("points in the line series at the end: " + std::to_string(points));
    Print("redraws: " + std::to_string(redraws) + " in " + std::to_string(seconds) + " looks (one every " +
          Fixed(redraws > 0 ? static_cast<double>(seconds) / redraws : 0, 1) + " s); a redraw with its painting: median " +
          Fixed(median, 1) + " ms, worst " + Fixed(worstMs, 1) + " ms");
    Print("the page's looks, redraws and painting at the real pace: " + Fixed(share, 3) +
          " % of one core (its part of the whole program's target of under 0.300 %)");
    auto kib = [](long long bytes) { return std::to_string(bytes / 1024); };
    Print("memory, highest in the first half and in the second: resident " + std::to_string(half[0].rssKiB) + " and " +
          std::to_string(half[1].rssKiB) + " KiB; in use on the heap " + kib(half[0].heapBytes) + " and " +
          kib(half[1].heapBytes) + " KiB, of it the history's blocks " + kib(half[0].storeBytes) + " and " +
          kib(half[1].storeBytes) + " KiB");
    const long long growth = (half[1].heapBytes - half[1].storeBytes) - (half[0].heapBytes - half[0].storeBytes);
    Print("growth of the heap besides the history's blocks: " + std::to_string(growth / 1024) +
          " KiB (target: none; the points in view vary with the data, by a few hundred KiB)");
    SetClock(nullptr);
    return 0;
}
