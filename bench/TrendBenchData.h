#pragma once
// A week of answers at the default poll rate for the trend benchmarks: the temperature
// wanders around 37 C, agitators go offline and doors open now and then.
#include <cmath>

#include "platform/Clock.h"
#include "trends/TrendStore.h"

namespace tepora::bench {

inline constexpr TrendTime PollStep = 150; // ms: mmTimerSampleDelay 100 at a 50 ms timer
inline constexpr TrendTime BenchStart = 46377 * TrendDay; // the time of the first answer

// The program's clock, set by the benchmark: the trend page follows it.
class BenchClock final : public IClock {
public:
    double now = 0;
    double Now() override { return now; }
    void Sleep(int) override {}
};

inline TrendSample BenchAnswer(TrendTime t, long i)
{
    TrendSample s;
    s.time = t;
    s.temperature = static_cast<float>(37.0 + 0.3 * std::sin(static_cast<double>(i) * 1e-4) + 0.05 * ((i * 7919) % 11) / 10.0);
    s.heating = static_cast<float>(30 + (i / 50) % 20);
    s.flags = trendflag::OnlineMask;
    for (int k = 0; k < TrendAgitators; ++k)
        s.speed[k] = static_cast<float>(150 + 20 * k + (i * (k + 3)) % 7);
    // Agitator ML offline for 10 minutes every 5 hours, the door open for a minute every hour.
    if ((i % 120000) < 4000)
        s.flags &= static_cast<uint16_t>(~trendflag::Online(3));
    if ((i % 24000) < 400)
        s.flags |= trendflag::Door;
    return s;
}

} // namespace tepora::bench
