#pragma once
// Decoding a recognised status answer into current values, the display and the
// online/offline messages; runs the alarm monitors at fixed points.
#include <cstdint>
#include <string>

namespace tepora {

std::string PositionName(int agitator);

void DecodeStatusAnswer(const std::string& answer);

// Module values kept between answers.
extern std::string StatusAnswer;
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
