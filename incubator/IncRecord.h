#pragma once
// The incubator record: the device identity, the twenty configuration parameters and
// the run-time values that the polling cycle and the monitors carry from poll to poll.
//
// The configuration part is written on the window thread only while it holds the
// port (PortUse) and read by the monitors inside a polling step, which holds the port
// too, so the two never meet. The run-time part belongs to the polling thread.
#include <array>
#include <cstdint>
#include <string>

namespace tepora {

struct TZEVO_Inc {
    std::string IncName;
    std::string IncVersion;
    double TempSetPoint = 0;
    int32_t TempAlarmOn = 0;
    double TempAlarm = 0;
    double TempOffset = 0;
    int32_t DoorAlarmOn = 0;
    int32_t AgitAlarmOn = 0;
    int32_t SuppressAlarms = 0;
    int32_t DelayDoorAlarm = 0;
    int32_t CoolerOnAfterOff = 0;
    int32_t DelayExternalAlarm = 0;
    int32_t IntervalExternalAlarm = 0;
    int32_t TimerConstant = 0;
    int32_t UMin = 0;
    int32_t UMinDelta = 0;
    int32_t PWMA_low = 0;
    int32_t PWMA_medium = 0;
    int32_t PWMA_high = 0;
    int32_t PWMB_low = 0;
    int32_t PWMB_medium = 0;
    int32_t PWMB_high = 0;

    double currTemp = 0;
    double oldTemp = 0;
    bool TempOutOfRange = false;
    // Index 1..6 is the agitator; element 0 is unused.
    std::array<bool, 7> currDoorOpen{};
    std::array<bool, 7> oldDoorOpen{};
    std::array<bool, 7> currOnline{};
    std::array<bool, 7> oldOnline{};
    std::array<int32_t, 7> currUMin{};
    std::array<int32_t, 7> oldUMin{};
    std::array<bool, 7> firstRun{};
};

extern TZEVO_Inc ZEVO_Inc; // the one record

// Start values of the run-time fields (uses def_Temp and def_UMin).
void InitIncRecord();

// How a configuration parameter travels on the wire.
enum class TWireUnit { Tenths, Whole };
enum class TFieldKind { Real, Integer };

struct TParamLetter {
    char query;          // upper-case letter, e.g. 'A'
    char set;            // lower-case letter, e.g. 'a'
    const char* field;   // field name in TZEVO_Inc
    TWireUnit unit;
    TFieldKind kind;
};

// The twenty parameters in the order the configuration read queries them
// (A..M, V, P..T, Y).
extern const TParamLetter ParamLetters[20];

// Access a parameter's field by its set or query letter (either case); nullptr when
// the letter is not a parameter or the field is of the other kind.
double* RealField(TZEVO_Inc& rec, char letter);
int32_t* IntField(TZEVO_Inc& rec, char letter);
const double* RealField(const TZEVO_Inc& rec, char letter);
const int32_t* IntField(const TZEVO_Inc& rec, char letter);

} // namespace tepora
