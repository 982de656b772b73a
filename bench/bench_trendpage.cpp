// Redrawing the "Trend" page's 7-day window with a week of live data.
//
// Usage: bench_trendpage [days]   (default 7)
// Fills the live history with the given number of days of answers at the default poll
// rate (about 4 million for a week), shows the page offscreen at 1000 x 500 pixels with
// the 7-day window, and times twenty redraws as while following the newest value (each
// a second after the one before, with that second's answers added): the query, handing
// the points to the charts, and painting the plot.
#include <QApplication>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/TrendBenchData.h"
#include "common/NumTools.h"
#include "platform/Clock.h"
#include "trends/ui/uTrendPage.h"

using namespace tepora;
using namespace tepora::bench;
using SteadyClock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    const int days = CountArgument(argc, argv, 7, "bench_trendpage");
    if (days < 0)
        return 2;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const TrendTime t0 = BenchStart;
    const long answers = static_cast<long>(days) * TrendDay / PollStep;
    TrendStore& store = LiveTrend();
    for (long i = 0; i < answers; ++i)
        store.Append(BenchAnswer(t0 + i * PollStep, i));
    store.SetBand(t0, 37.0, 0.5);
    for (long i = 0; i < answers; i += 24000)
        store.AddMarker(t0 + i * PollStep, (i / 24000) % 2 == 0, "Agitator TL door is OPEN");
    BenchClock clock;
    clock.now = DateTimeOfTrend(store.LastTime());
    SetClock(&clock);

    TTrendPage page;
    page.resize(1000, 500);
    page.show();
    QApplication::processEvents();
    page.WindowButtons[4]->click(); // 7 d
    QApplication::processEvents();

    std::vector<double> redraw, paint, total;
    long next = answers;
    for (int run = 0; run < 20; ++run) {
        // As while following the newest value: a second later, with its answers.
        for (const long end = next + TrendSecond / PollStep; next < end; ++next)
            store.Append(BenchAnswer(t0 + next * PollStep, next));
        clock.now = DateTimeOfTrend(t0 + next * PollStep);
        const auto a = SteadyClock::now();
        page.Redraw();
        const auto b = SteadyClock::now();
        const QPixmap shot = page.PlotArea->grab();
        const auto c = SteadyClock::now();
        if (shot.isNull())
            return 1;
        redraw.push_back(std::chrono::duration<double, std::milli>(b - a).count());
        paint.push_back(std::chrono::duration<double, std::milli>(c - b).count());
        total.push_back(std::chrono::duration<double, std::milli>(c - a).count());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    int points = 0;
    for (int s = 0; s < ts_Count; ++s)
        points += page.PointCount(s);
    Print("history: " + std::to_string(static_cast<int32_t>(answers)) + " answers (" + std::to_string(days) +
          " days at 150 ms); plot " + std::to_string(page.PlotArea->width()) + " x " + std::to_string(page.PlotArea->height()) +
          " px, " + std::to_string(points) + " points in the line series");
    Print("redraw of the 7-day window: median " + Fixed(median(total), 1) + " ms, worst " +
          Fixed(*std::max_element(total.begin(), total.end()), 1) + " ms (target < 50 ms); query and series " +
          Fixed(median(redraw), 1) + " ms, painting " + Fixed(median(paint), 1) + " ms");
    SetClock(nullptr);
    return 0;
}
