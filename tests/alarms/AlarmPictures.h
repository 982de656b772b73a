#pragma once
// What the alarm-condition tables share: the picture of a configured device and the
// short text of a list of changes.
#include <string>
#include <vector>

#include "alarms/AlarmState.h"

namespace tepora::testing {

inline constexpr double AlarmStart = 46377.5;
inline constexpr double AlarmSecond = 1.0 / 86400.0;

// A device whose alarms are all switched on, with a set point and a band, two
// agitators online with closed doors and good speeds.
inline TAlarmInputs Configured()
{
    TAlarmInputs in;
    in.temperature = 37.0;
    in.tempAlarmOn = true;
    in.tempSetPoint = 37.0;
    in.tempBand = 0.5;
    in.doorAlarmOn = true;
    in.doorAlarmDelay = 30;
    in.agitatorAlarmOn = true;
    in.online[1] = in.online[2] = true;
    return in;
}

// "+<name>" for a raise, "-<name>" for a clear, "; "-separated.
inline std::string Describe(const std::vector<TAlarmEvent>& events)
{
    std::string s;
    for (const auto& e : events)
        s += (s.empty() ? "" : "; ") + std::string(e.type == TAlarmEvent::Raise ? "+" : "-") + AlarmName(e.id);
    return s;
}

} // namespace tepora::testing
