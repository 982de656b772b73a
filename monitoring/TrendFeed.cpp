#include "monitoring/TrendFeed.h"

#include <bitset>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/NumTools.h"
#include "incubator/IncRecord.h"
#include "monitoring/StatusDecoder.h"
#include "trends/TrendStore.h"

namespace tepora {

namespace {

// The warnings that the monitors report, one bit each: the temperature band, then
// per agitator (1..6) offline, door open and speed out of band.
constexpr int WarnTemp = 0;
int WarnOffline(int k) { return k; }
int WarnDoor(int k) { return 6 + k; }
int WarnSpeed(int k) { return 12 + k; }
using Warnings = std::bitset<19>;

struct FeedState {
    Warnings warnings;
    bool started = false;
};

// Polling thread only.
FeedState& State()
{
    static FeedState state;
    return state;
}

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

std::string WarningText(int bit, bool raised)
{
    if (bit == WarnTemp)
        return raised ? "Temperature is OUT OF VALID RANGE" : "Temperature is OK";
    const int k = (bit - 1) % 6 + 1;
    const std::string name = "Agitator " + PositionName(k);
    if (bit == WarnOffline(k))
        return name + (raised ? " is OFFLINE" : " is ONLINE");
    if (bit == WarnDoor(k))
        return name + (raised ? " door is OPEN" : " door is CLOSED");
    return name + (raised ? " U/min is OUT OF RANGE" : " U/min is OK");
}

} // namespace

void FeedTrend(double tickTime)
{
    const TZEVO_Inc& inc = ZEVO_Inc;
    const TrendTime t = TrendTimeOf(tickTime);
    TrendSample s;
    s.time = t;
    s.temperature = static_cast<float>(inc.currTemp);
    const std::string status = Field(StatusAnswer, 1);
    s.heating = static_cast<float>(TextToNumber(Field(StatusAnswer, 2)));
    if (!std::isfinite(s.heating))
        s.heating = 0;
    if (CharIsOne(status, 2))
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

    // The warnings of the same answer: the temperature monitor's latch, the online and
    // door flags, and each measured speed against its band.
    FeedState& state = State();
    Warnings now;
    now[WarnTemp] = inc.TempOutOfRange;
    for (int k = 1; k <= TrendAgitators; ++k) {
        const size_t offline = static_cast<size_t>(WarnOffline(k));
        const size_t door = static_cast<size_t>(WarnDoor(k));
        const size_t speed = static_cast<size_t>(WarnSpeed(k));
        now[offline] = !inc.currOnline[k];
        if (!inc.currOnline[k]) {
            // Door and speed of an offline agitator are not seen: they stay as they were.
            now[door] = state.warnings[door];
            now[speed] = state.warnings[speed];
            continue;
        }
        now[door] = inc.currDoorOpen[k];
        if (inc.currDoorOpen[k]) {
            now[speed] = state.warnings[speed]; // no speed read behind an open door
            continue;
        }
        // The speed just read against the band, as the "Current" page colours it.
        const long long diff = static_cast<long long>(AgitatorSpeed[k]) - inc.UMin;
        now[speed] = std::llabs(diff) > static_cast<long long>(inc.UMinDelta);
    }
    // The first answer sets the scene; only changes are alarms raised or cleared.
    if (state.started) {
        const Warnings changed = now ^ state.warnings;
        for (size_t bit = 0; bit < changed.size(); ++bit)
            if (changed[bit])
                store.AddMarker(t, now[bit], WarningText(static_cast<int>(bit), now[bit]));
    } else if (now[WarnTemp]) {
        store.AddMarker(t, true, WarningText(WarnTemp, true));
    }
    state.warnings = now;
    state.started = true;
}

void FeedTrendNoAnswer(double tickTime)
{
    LiveTrend().AppendNoAnswer(TrendTimeOf(tickTime));
}

void ResetTrendFeed()
{
    State() = FeedState();
}

} // namespace tepora
