// The alarm monitors: each compares the previous with the newest value and reports
// transitions only.
#include <cstdint>

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "incubator/IncRecord.h"
#include "monitoring/Bands.h"
#include "monitoring/StatusDecoder.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

std::string T1(double x)
{
    return NumberToText(0, 1, x);
}

std::string T2(double x)
{
    return NumberToText(0, 2, x);
}

std::string I(int32_t value, int width = 0)
{
    return IntToText(value, width);
}

std::string Flag(bool value)
{
    return value ? "1" : "0";
}

bool TempWithinSetBand(double temp)
{
    return TempWithinBand(temp, ZEVO_Inc.TempSetPoint, ZEVO_Inc.TempAlarm);
}

bool SpeedWithinSetBand(int32_t speed)
{
    return SpeedWithinBand(speed, ZEVO_Inc.UMin, ZEVO_Inc.UMinDelta);
}

} // namespace

void TemperatureMonitor()
{
    TZEVO_Inc& inc = ZEVO_Inc;
    if (DebugCommon)
        WriteDbg("Temp: , oldTemp=" + T2(inc.oldTemp) + ", currTemp=" + T2(inc.currTemp) +
                 ", TempSetPoint=" + T2(inc.TempSetPoint) + ", TempAlarm=" + T2(inc.TempAlarm));

    const bool oldWithin = TempWithinSetBand(inc.oldTemp);
    const bool currWithin = TempWithinSetBand(inc.currTemp);
    const std::string shown = " (" + T1(inc.currTemp) + ")";

    if (!oldWithin && currWithin) {
        WriteMsg("{Information} Temperature is OK" + shown, true);
    } else if (oldWithin && !currWithin) {
        WriteMsg("{Warning} Temperature is OUT OF VALID RANGE" + shown, true);
    } else if (currWithin) {
        // Both within: reported only when the latch still says outside (set point or
        // band changed since the previous answer).
        if (inc.TempOutOfRange)
            WriteMsg("{Warning} Temperature is OK" + shown, true);
    } else if (!inc.TempOutOfRange) {
        // Both outside, latch says within.
        WriteMsg("{Warning} Temperature is OUT OF VALID RANGE" + shown, true);
    }
    inc.TempOutOfRange = !currWithin;
}

void AgitatorDoorMonitor()
{
    TZEVO_Inc& inc = ZEVO_Inc;
    for (int k = 1; k <= 6; ++k) {
        if (DebugCommon)
            WriteDbg("Agitator/Door: " + I(k, 2) + ", oldDoorOpen=" + Flag(inc.oldDoorOpen[k]) +
                     ", currDoorOpen=" + Flag(inc.currDoorOpen[k]));
        if (!inc.currOnline[k])
            continue;
        if (inc.oldDoorOpen[k] && !inc.currDoorOpen[k])
            WriteMsg("{Information} Agitator " + PositionName(k) + " door is CLOSED", true);
        if (!inc.oldDoorOpen[k] && inc.currDoorOpen[k])
            WriteMsg("{Warning} Agitator " + PositionName(k) + " door is OPEN", true);
    }
}

void AgitatorSpeedMonitor(int agitator, int32_t speed)
{
    if (agitator < 1 || agitator > 6)
        return; // no such agitator: nothing to compare
    TZEVO_Inc& inc = ZEVO_Inc;
    const int a = agitator;

    if (!inc.firstRun[a]) {
        inc.oldUMin[a] = inc.currUMin[a];
        inc.currUMin[a] = speed;
        SpeedChecked[a] = true;
    }
    if (DebugCommon)
        WriteDbg("Agitator: " + I(a, 2) + ", firstRun=" + I(inc.firstRun[a] ? 1 : 0, 3) +
                 ", oldUMin=" + I(inc.oldUMin[a], 3) + ", currUMin=" + I(inc.currUMin[a], 3) +
                 ", UMin=" + I(inc.UMin, 3) + ", UMinDelta=" + I(inc.UMinDelta, 3));

    if (inc.currOnline[a] && !inc.firstRun[a]) {
        const bool oldWithin = SpeedWithinSetBand(inc.oldUMin[a]);
        const bool currWithin = SpeedWithinSetBand(inc.currUMin[a]);
        if (!oldWithin && currWithin)
            WriteMsg("{Information} Agitator " + PositionName(a) + " U/min is OK (" +
                         I(inc.currUMin[a]) + ")",
                     true);
        else if (oldWithin && !currWithin)
            WriteMsg("{Warning} Agitator " + PositionName(a) + " U/min is OUT OF RANGE (" +
                         I(inc.currUMin[a]) + ")",
                     true);
    }
    inc.firstRun[a] = false;
}

} // namespace tepora
