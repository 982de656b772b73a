#pragma once
// Decoding a recognised status answer into current values, the display and the
// online/offline messages; runs the alarm monitors at fixed points.
#include <cstdint>
#include <string>

#include "monitoring/StatusAnswer.h"

namespace tepora {

std::string PositionName(int agitator);

// The monitors' stage of the polling cycle (monitoring/StatusListeners.h): the incubator
// record, the online/offline messages, the monitors, and the display's values recorded
// in the status view (handed over by the view's own stage, later in the order).
void DecodeStatusValues(const TStatusValues& values);

// Parse, decode and hand the display over in one call, the answer's time being the
// clock's now; the parsed values (nothing decoded when the text holds no "TZ=").
TStatusValues DecodeStatusAnswer(const std::string& answer);

// Module values kept between answers (polling thread).
extern std::string StatusAnswer; // the payload of the newest answer
extern int32_t AgitatorSpeed[7]; // 1..6
extern int32_t OnlineCount;
extern int32_t ActiveAgitator;
extern int32_t LastActiveAgitator;
// Agitator k (1..6): the speed monitor has taken a measured speed since the agitator
// came online, so currUMin[k] is no longer the start value.
extern bool SpeedChecked[7];
void ResetStatusDecoder();

// The alarm monitors.
void TemperatureMonitor();
void AgitatorDoorMonitor();
void AgitatorSpeedMonitor(int agitator, int32_t speed);

} // namespace tepora
