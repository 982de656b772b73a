#pragma once
// Common ground of the incubator tests: the device's configuration as the tests'
// incubator holds it, a record that passes every check, the dialog entries that pass
// every check (tests/incubator/ValidConfigForm.h), and a guard that starts and ends a
// test with the start values, empty logs and an empty record.
#include <utility>

#include "incubator/IncRecord.h"
#include "tests/incubator/FakeIncubatorIo.h"
#include "tests/incubator/ValidConfigForm.h"
#include "tests/support/ProgramState.h"

namespace tepora::testing {

// The device side of a configuration, in wire units.
inline constexpr std::pair<char, const char*> DeviceTable[] = {
    {'A', "253"}, {'B', "1"},   {'C', "15"},  {'D', "-15"}, {'E', "1"},
    {'F', "0"},   {'G', "30"},  {'H', "10"},  {'I', "128"}, {'J', "255"},
    {'K', "0"},   {'L', "100"}, {'M', "200"}, {'V', "120"}, {'P', "60"},
    {'Q', "5"},   {'R', "90"},  {'S', "300"}, {'T', "45"},  {'Y', "2076"},
};

inline void LoadDevice(FakeIncubatorIo& io)
{
    for (auto [letter, text] : DeviceTable)
        io.SetValue(letter, text);
}

// A record that passes every check of the dialog.
inline void LoadValidRecord(TZEVO_Inc& r)
{
    r.TempSetPoint = 37.0;
    r.TempAlarmOn = 1;
    r.TempAlarm = 1.5;
    r.TempOffset = -2.0;
    r.DoorAlarmOn = 0;
    r.AgitAlarmOn = 1;
    r.DelayExternalAlarm = 10;
    r.PWMA_low = 11;
    r.PWMA_medium = 12;
    r.PWMA_high = 13;
    r.PWMB_low = 21;
    r.PWMB_medium = 22;
    r.PWMB_high = 23;
    r.UMin = 60;
    r.UMinDelta = 5;
    r.CoolerOnAfterOff = 90;
    r.SuppressAlarms = 300;
    r.DelayDoorAlarm = 30;
    r.IntervalExternalAlarm = 120;
    r.TimerConstant = 2076;
}

// The program-wide state and the incubator record, reset at both ends of a test.
class ScopedIncubatorState {
public:
    ScopedIncubatorState() { ZEVO_Inc = TZEVO_Inc{}; }
    ~ScopedIncubatorState() { ZEVO_Inc = TZEVO_Inc{}; }
    ScopedIncubatorState(const ScopedIncubatorState&) = delete;
    ScopedIncubatorState& operator=(const ScopedIncubatorState&) = delete;

private:
    ScopedProgramState program_;
};

} // namespace tepora::testing
