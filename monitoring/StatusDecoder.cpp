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

namespace {

// The text before the next ";", taken off the working text with its ";". Without a
// ";" left, the field is empty and the working text stays as it is. Fields are used
// as received, blanks included.
std::string TakeField(std::string& work)
{
    const std::string::size_type pos = work.find(';');
    if (pos == std::string::npos)
        return std::string();
    std::string field = work.substr(0, pos);
    work.erase(0, pos + 1);
    return field;
}

// Character at a 1-based position is "1"; a position beyond the end is not.
bool CharIsOne(const std::string& field, int position)
{
    return position >= 1 && static_cast<std::string::size_type>(position) <= field.size() &&
           field[static_cast<std::string::size_type>(position) - 1] == '1';
}

} // namespace

void DecodeStatusAnswer(const std::string& answer)
{
    // Only a text holding "TZ=" is an answer; the polling cycle never passes another.
    const std::string::size_type start = answer.find("TZ=");
    if (start == std::string::npos)
        return;

    IStatusView& view = StatusView();
    TZEVO_Inc& inc = ZEVO_Inc;

    // 1. Working text and the payload for the sample writer.
    std::string work = answer.substr(start + 3);
    StatusAnswer = work.substr(0, work.find('#'));

    // 2. Temperature in tenths of a degree.
    {
        const std::string field = TakeField(work);
        const double temp = TextToNumber(field) * 0.1;
        view.SetCurrTemp(NumberToText(0, 1, temp));
        inc.oldTemp = inc.currTemp;
        inc.currTemp = temp;
        TemperatureMonitor();
        view.SetCurrTempColor(TempWithinBand(inc.currTemp, inc.TempSetPoint, inc.TempAlarm)
                                  ? TColor::White
                                  : TColor::Red);
    }

    // 3. Status characters.
    {
        const std::string field = TakeField(work);
        view.SetDoorOpen(CharIsOne(field, 2));
        view.SetCooler(CharIsOne(field, 5));
        view.SetAlarmTune(CharIsOne(field, 6));
    }

    // 4. Heating.
    {
        const std::string field = TakeField(work);
        view.SetHeatingValue(field);
        view.SetHeatingState(TextToInt(field) > 0);
    }

    // 5. Agitators online.
    {
        const std::string field = TakeField(work);
        int count = 0;
        for (int k = 1; k <= 6; ++k) {
            const bool online = CharIsOne(field, k);
            view.SetAgitatorOnline(k, online);
            if (online)
                ++count;
        }
        OnlineCount = count;
        for (int k = 1; k <= 6; ++k)
            inc.oldOnline[k] = inc.currOnline[k];
        for (int k = 1; k <= 6; ++k)
            inc.currOnline[k] = CharIsOne(field, k);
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
        const std::string field = TakeField(work);
        for (int k = 1; k <= 6; ++k) {
            inc.oldDoorOpen[k] = inc.currDoorOpen[k];
            inc.currDoorOpen[k] = CharIsOne(field, k);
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
        const std::string field = TakeField(work);
        if (!inc.currOnline[k] || inc.currDoorOpen[k])
            continue;
        view.SetSpeedColor(k, TColor::Green);
        AgitatorSpeed[k] = TextToInt(field);
        if (!SpeedWithinBand(AgitatorSpeed[k], inc.UMin, inc.UMinDelta))
            view.SetSpeedColor(k, TColor::Yellow);
        speedText[k] = field + " U/min";
        view.SetSpeedText(k, speedText[k]);
    }

    // 8. Current agitator: its predecessor's speed goes to the speed monitor when the
    // device moves on, and on every answer while a single agitator is online.
    ActiveAgitator = TextToInt(TakeField(work));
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
    CommitStatusAnswer(view, Clock().Now());
}

} // namespace tepora
