#pragma once
// One decoded answer as the trend store keeps it, and the values the plot draws.
#include <cstdint>

namespace tepora {

// The plotted quantities, in this order everywhere (store, query, export).
enum TrendSeries : int {
    ts_Temperature = 0,
    ts_Heating = 1,
    ts_Speed1 = 2, // agitator k (1..6) is ts_Speed1 + k - 1
    ts_Count = 8,
};
inline constexpr int TrendAgitators = 6;

// Times are milliseconds on the program's local date-time scale (days since
// 30 December 1899 times 86 400 000), so that they convert without time zones.
using TrendTime = int64_t;
inline constexpr TrendTime TrendSecond = 1000;
inline constexpr TrendTime TrendMinute = 60 * TrendSecond;
inline constexpr TrendTime TrendHour = 60 * TrendMinute;
inline constexpr TrendTime TrendDay = 24 * TrendHour;

TrendTime TrendTimeOf(double dateTime);
double DateTimeOfTrend(TrendTime t);

// Bits of TrendSample::flags.
namespace trendflag {
inline constexpr uint16_t OnlineMask = 0x003F;   // bit k-1: agitator k online
inline constexpr uint16_t AgDoorShift = 6;       // bit 6+k-1: agitator k's door open
inline constexpr uint16_t Door = 1u << 12;       // the chamber door is open
inline constexpr uint16_t NoAnswer = 1u << 13;   // the poll got no valid answer
inline constexpr uint16_t Online(int k) { return static_cast<uint16_t>(1u << (k - 1)); }
inline constexpr uint16_t AgDoor(int k) { return static_cast<uint16_t>(1u << (AgDoorShift + k - 1)); }
} // namespace trendflag

struct TrendSample {
    TrendTime time = 0;
    float temperature = 0; // deg C
    float heating = 0;
    float speed[TrendAgitators] = {}; // U/min; meaningful only where SpeedValid
    uint16_t flags = 0;

    bool Answered() const { return !(flags & trendflag::NoAnswer); }
    // A speed was measured: an answer, the agitator online and its door closed.
    bool SpeedValid(int k) const
    {
        return Answered() && (flags & trendflag::Online(k)) && !(flags & trendflag::AgDoor(k));
    }
    bool Valid(int series) const
    {
        return series < ts_Speed1 ? Answered() : SpeedValid(series - ts_Speed1 + 1);
    }
    float Value(int series) const
    {
        if (series == ts_Temperature)
            return temperature;
        if (series == ts_Heating)
            return heating;
        return speed[series - ts_Speed1];
    }
};

} // namespace tepora
