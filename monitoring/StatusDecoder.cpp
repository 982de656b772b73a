#include "monitoring/StatusDecoder.h"

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "incubator/IncRecord.h"
#include "monitoring/Bands.h"
#include "monitoring/StatusView.h"
#include "platform/Clock.h"
#include "values/ProgramValues.h"

namespace tepora {

std::string StatusAnswer;
int32_t AgitatorSpeed[7] = {0, 0, 0, 0, 0, 0, 0};
int32_t OnlineCount = 0;
int32_t ActiveAgitator = 0;
int32_t LastActiveAgitator = -1;
bool SpeedChecked[7] = {};

void ResetStatusDecoder()
{
    StatusAnswer.clear();
    for (int32_t& speed : AgitatorSpeed)
        speed = 0;
    OnlineCount = 0;
    ActiveAgitator = 0;
    LastActiveAgitator = -1;
    for (bool& checked : SpeedChecked)
        checked = false;
}

std::string PositionName(int agitator)
{
    switch (agitator) {
    case 1: return "TL";
    case 2: return "TR";
    case 3: return "ML";
    case 4: return "MR";
    case 5: return "BL";
    case 6: return "BR";
    default: return "??";
    }
}

TStatusValues DecodeStatusAnswer(const std::string& answer)
{
    TStatusValues values;
    values.time = Clock().Now();
    // Only a text holding "TZ=" is an answer; the polling cycle never passes another.
    if (!ParseStatusAnswer(answer, values))
        return values;
    DecodeStatusValues(values);
    CommitStatusAnswer(StatusView(), Clock().Now());
    return values;
}

void DecodeStatusValues(const TStatusValues& v)
{
    IStatusView& view = StatusView();
    TZEVO_Inc& inc = ZEVO_Inc;

    // 1. The payload, as the decoder's record of the newest answer.
    StatusAnswer = v.payload;

    // 2. Temperature in tenths of a degree.
    {
        // A field that is no number keeps the no-value marker's tenth, as shown.
        const double temp = v.temperature ? *v.temperature : NoNumber * 0.1;
        view.SetCurrTemp(NumberToText(0, 1, temp));
        inc.oldTemp = inc.currTemp;
        inc.currTemp = temp;
        TemperatureMonitor();
        view.SetCurrTempColor(TempWithinBand(inc.currTemp, inc.TempSetPoint, inc.TempAlarm)
                                  ? TColor::White
                                  : TColor::Red);
        view.SetTempBand(TemperatureBandText(inc.TempSetPoint, inc.TempAlarm));
    }

    // 3. Status characters.
    {
        view.SetDoorOpen(v.chamberDoorOpen);
        view.SetCooler(v.coolerOn);
        view.SetAlarmTune(v.alarmTune);
    }

    // 4. Heating.
    {
        view.SetHeatingValue(v.heatingText);
        view.SetHeatingState(v.heatingOn);
    }

    // 5. Agitators online.
    {
        int count = 0;
        for (int k = 1; k <= 6; ++k) {
            const bool online = v.online[k - 1];
            view.SetAgitatorOnline(k, online);
            if (online)
                ++count;
        }
        OnlineCount = count;
        for (int k = 1; k <= 6; ++k)
            inc.oldOnline[k] = inc.currOnline[k];
        for (int k = 1; k <= 6; ++k)
            inc.currOnline[k] = v.online[k - 1];
        for (int k = 1; k <= 6; ++k) {
            if (inc.currOnline[k] == inc.oldOnline[k])
                continue;
            if (!inc.currOnline[k]) {
                WriteMsg("{Warning} Agitator " + PositionName(k) + " is OFFLINE", true);
            } else {
                WriteMsg("{Information} Agitator " + PositionName(k) + " is ONLINE", true);
                inc.firstRun[k] = true;
                inc.currUMin[k] = def_UMin.load();
                SpeedChecked[k] = false;
            }
        }
        for (int k = 1; k <= 6; ++k)
            view.SetSpeedColor(k, TColor::WindowBackground);
        for (int k = 1; k <= 6; ++k)
            if (!inc.currOnline[k])
                view.SetSpeedColor(k, TColor::Black);
    }

    // The text of each speed box as this decode leaves it, so that the marker step
    // can append to it without reading the window back.
    std::string speedText[7];

    // 6. Agitator doors.
    {
        for (int k = 1; k <= 6; ++k) {
            inc.oldDoorOpen[k] = inc.currDoorOpen[k];
            inc.currDoorOpen[k] = v.doorOpen[k - 1];
        }
        AgitatorDoorMonitor();
        for (int k = 1; k <= 6; ++k) {
            view.SetSpeedText(k, std::string());
            if (inc.currDoorOpen[k]) {
                speedText[k] = "Door";
                view.SetSpeedText(k, speedText[k]);
                view.SetSpeedColor(k, TColor::Red);
            }
        }
    }

    // 7. Speeds of the agitators that are online with their door closed.
    for (int k = 1; k <= 6; ++k) {
        if (!inc.currOnline[k] || inc.currDoorOpen[k])
            continue;
        view.SetSpeedColor(k, TColor::Green);
        AgitatorSpeed[k] = v.speed[k - 1].value_or(NoInt);
        if (!SpeedWithinBand(AgitatorSpeed[k], inc.UMin, inc.UMinDelta))
            view.SetSpeedColor(k, TColor::Yellow);
        speedText[k] = v.speedText[k - 1] + " U/min";
        view.SetSpeedText(k, speedText[k]);
    }

    // 8. Current agitator: its predecessor's speed goes to the speed monitor when the
    // device moves on, and on every answer while a single agitator is online.
    ActiveAgitator = v.currentAgitator.value_or(NoInt);
    if (LastActiveAgitator == -1) {
        LastActiveAgitator = ActiveAgitator;
    } else if (ActiveAgitator != LastActiveAgitator || OnlineCount == 1) {
        // A field 12 that is no agitator number names no speed to check.
        if (LastActiveAgitator >= 1 && LastActiveAgitator <= 6)
            AgitatorSpeedMonitor(LastActiveAgitator, AgitatorSpeed[LastActiveAgitator]);
        LastActiveAgitator = ActiveAgitator;
    }

    // 9. Markers.
    for (int k = 1; k <= 6; ++k)
        view.SetMarker(k, std::string());
    if (ActiveAgitator >= 1 && ActiveAgitator <= 6) {
        const int k = ActiveAgitator;
        view.SetMarker(k, "*");
        if (!inc.currDoorOpen[k]) {
            speedText[k] += "...";
            view.SetSpeedText(k, speedText[k]);
        }
    }

    // 10. Agitator labels.
    for (int k = 1; k <= 6; ++k)
        view.SetAgitatorText(k, std::string());
}

} // namespace tepora
