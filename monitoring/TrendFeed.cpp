#include "monitoring/TrendFeed.h"

#include <atomic>
#include <cmath>
#include <string>

#include "common/NumTools.h"
#include "incubator/IncRecord.h"
#include "monitoring/StatusDecoder.h"
#include "trends/TrendStore.h"

namespace tepora {

namespace {

std::atomic<bool> feeding{true};

// The 1-based character of a field is "1".
bool CharIsOne(const std::string& field, size_t position)
{
    return position >= 1 && position <= field.size() && field[position - 1] == '1';
}

// The n-th (0-based) ";"-separated field of the status payload.
std::string Field(const std::string& payload, int n)
{
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        const size_t p = payload.find(';', start);
        if (p == std::string::npos)
            return std::string();
        start = p + 1;
    }
    const size_t end = payload.find(';', start);
    return payload.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

void SetTrendFeeding(bool on)
{
    feeding.store(on, std::memory_order_relaxed);
}

void FeedTrend(double tickTime)
{
    if (!feeding.load(std::memory_order_relaxed))
        return;
    const TZEVO_Inc& inc = ZEVO_Inc;
    const TrendTime t = TrendTimeOf(tickTime);
    TrendSample s;
    s.time = t;
    s.temperature = static_cast<float>(inc.currTemp);
    s.heating = static_cast<float>(TextToNumber(Field(StatusAnswer, 2)));
    if (!std::isfinite(s.temperature))
        s.temperature = 0;
    if (!std::isfinite(s.heating))
        s.heating = 0;
    if (CharIsOne(Field(StatusAnswer, 1), 2))
        s.flags |= trendflag::Door;
    for (int k = 1; k <= TrendAgitators; ++k) {
        if (inc.currOnline[k])
            s.flags |= trendflag::Online(k);
        if (inc.currDoorOpen[k])
            s.flags |= trendflag::AgDoor(k);
        s.speed[k - 1] = static_cast<float>(AgitatorSpeed[k]);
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
