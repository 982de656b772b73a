#pragma once
// The alarm bands: one rule for the colours of the "Current" page and for the messages
// of the alarm monitors, so that a value shown in the alarm colour is always a value
// the monitors call out of range.
#include <cstdint>
#include <string>

namespace tepora {

// |temp - setPoint| <= halfWidth. A value that is not a number is outside.
bool TempWithinBand(double temp, double setPoint, double halfWidth);

// |speed - setPoint| <= halfWidth, in 64 bits: set point and half-width come from the
// device and may be anything a 32-bit integer holds. A negative half-width is a band
// that holds no speed.
bool SpeedWithinBand(int32_t speed, int32_t setPoint, int32_t halfWidth);

// "37.0 ± 0.5 °C": the set point with the band's half-width, as the "Current" page
// shows it; the set point alone when the band is 0 or less.
std::string TemperatureBandText(double setPoint, double halfWidth);

} // namespace tepora
