#include "monitoring/TrendFeed.h"

#include <atomic>
#include <cmath>

#include "common/NumTools.h"
#include "incubator/IncRecord.h"
#include "trends/TrendStore.h"

namespace tepora {

namespace {

std::atomic<bool> feeding{true};

} // namespace

void SetTrendFeeding(bool on)
{
    feeding.store(on, std::memory_order_relaxed);
}

void FeedTrend(const TStatusValues& values)
{
    if (!feeding.load(std::memory_order_relaxed))
        return;
    const TZEVO_Inc& inc = ZEVO_Inc;
    const TrendTime t = TrendTimeOf(values.time);
    TrendSample s;
    s.time = t;
    // Fields that are no number keep their no-value markers, as the record holds them.
    s.temperature = static_cast<float>(values.temperature ? *values.temperature : NoNumber * 0.1);
    s.heating = static_cast<float>(values.heating.value_or(NoNumber));
    if (!std::isfinite(s.temperature))
        s.temperature = 0;
    if (!std::isfinite(s.heating))
        s.heating = 0;
    if (values.chamberDoorOpen)
        s.flags |= trendflag::Door;
    for (int k = 1; k <= TrendAgitators; ++k) {
        if (values.online[k - 1])
            s.flags |= trendflag::Online(k);
        if (values.doorOpen[k - 1])
            s.flags |= trendflag::AgDoor(k);
        // Meaningful only for an agitator online with its door closed (SpeedValid).
        s.speed[k - 1] = static_cast<float>(values.speed[k - 1].value_or(NoInt));
    }
    TrendStore& store = LiveTrend();
    store.Append(s);
    store.SetBand(t, inc.TempSetPoint, inc.TempAlarm);
}

void FeedTrendNoAnswer(double tickTime)
{
    if (!feeding.load(std::memory_order_relaxed))
        return;
    LiveTrend().AppendNoAnswer(TrendTimeOf(tickTime));
}

} // namespace tepora
