#include "incubator/ConfigForm.h"

#include <cmath>

#include "common/NumTools.h"
#include "incubator/ConfigTransfer.h"
#include "common/Msgs.h"
#include "platform/Dialogs.h"
#include "platform/StopSignal.h"
#include "serial/PortUse.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

enum class TEntryKind { Number, Whole, Radio };

// One entry of the dialog, in the order of the checks.
struct TFormEntry {
    const char* control;
    TEntryKind kind;
    char letter; // the parameter's query letter
    double low;
    double high;
    const char* message;
    std::string TConfigFormValues::*text; // Number and Whole
    int TConfigFormValues::*index;        // Radio
    const char* label;                    // as the dialog labels it (the change log)
};

using V = TConfigFormValues;

constexpr TFormEntry Number(const char* control, char letter, double low, double high,
                            const char* message, std::string V::*text, const char* label)
{
    return {control, TEntryKind::Number, letter, low, high, message, text, nullptr, label};
}
constexpr TFormEntry Whole(const char* control, char letter, int low, int high,
                           const char* message, std::string V::*text, const char* label)
{
    return {control, TEntryKind::Whole, letter, double(low), double(high), message, text,
            nullptr, label};
}
constexpr TFormEntry Radio(const char* control, char letter, const char* message,
                           int V::*index, const char* label)
{
    return {control, TEntryKind::Radio, letter, 0, 1, message, nullptr, index, label};
}

const TFormEntry FormEntries[20] = {
    Number("txtTempSetpoint", 'A', TempSetPointLow, TempSetPointHigh, "Temp Setpoint is not valid !", &V::txtTempSetpoint, "Setpoint (°C)"),
    Radio("rgTempAlarm", 'B', "Temp Alarm is not valid !", &V::rgTempAlarm, "Alarm"),
    Number("txtTempAlarm", 'C', 0.0, 10.0, "Temp Alarm is not valid !", &V::txtTempAlarm, "Alarm (+/- °C)"),
    Number("txtTempOffset", 'D', -10.0, 10.0, "Temp Offset is not valid !", &V::txtTempOffset, "Offset  (°C)"),
    Radio("rgDoorAlarm", 'E', "Door Alarm is not valid !", &V::rgDoorAlarm, "Door Alarm"),
    Radio("rgAgitAlarm", 'F', "Agitator Alarm is not valid !", &V::rgAgitAlarm, "Agitator Alarm"),
    Whole("txtUMin", 'P', 0, 100, "U/Minsetting is not valid !", &V::txtUMin, "U/Min Setpoint"),
    Whole("txtUMinDelta", 'Q', 0, 20, "U/Min range setting is not valid !", &V::txtUMinDelta, "U/Min range (+/-)"),
    Whole("txtSuppressAlarms", 'S', 0, 600, "Alarm Reset setting is not valid !",
          &V::txtSuppressAlarms, "Alarm Reset (sec)"),
    Whole("txtDelayDoorAlarm", 'T', 0, 600, "Door Alarm setting is not valid !",
          &V::txtDelayDoorAlarm, "Door Alarm (sec)"),
    Whole("txtCoolerOnAfterOff", 'R', 0, 600, "Cooler On after Off setting is not valid !",
          &V::txtCoolerOnAfterOff, "Cooler On after Off (sec)"),
    Whole("txtDelayExternalAlarm", 'G', 0, 600, "External Alarm Delay setting is not valid !",
          &V::txtDelayExternalAlarm, "External Alarm Delay (sec)"),
    Whole("txtIntervalExternalAlarm", 'V', 0, 600,
          "External Alarm Interval setting is not valid !", &V::txtIntervalExternalAlarm, "Ext.Alarm Interval (sec)"),
    Whole("txtTimerConstant", 'Y', 0, 32000, "TimerConstant setting is not valid !",
          &V::txtTimerConstant, "Timer Constant (def. 2076)"),
    Whole("txtPWMA_low", 'H', 0, 255, "PWM-A low is not valid !", &V::txtPWMA_low, "PWM-A low  (0..255)"),
    Whole("txtPWMA_medium", 'I', 0, 255, "PWM-A medium is not valid !", &V::txtPWMA_medium, "PWM-A medium  (0..255)"),
    Whole("txtPWMA_high", 'J', 0, 255, "PWM-A high is not valid !", &V::txtPWMA_high, "PWM-A high  (0..255)"),
    Whole("txtPWMB_low", 'K', 0, 255, "PWM-B low is not valid !", &V::txtPWMB_low, "PWM-B low  (0..255)"),
    Whole("txtPWMB_medium", 'L', 0, 255, "PWM-B medium is not valid !", &V::txtPWMB_medium, "PWM-B medium  (0..255)"),
    Whole("txtPWMB_high", 'M', 0, 255, "PWM-B high is not valid !", &V::txtPWMB_high, "PWM-B high  (0..255)"),
};

bool EntryPasses(const TFormEntry& e, const TConfigFormValues& values)
{
    switch (e.kind) {
    case TEntryKind::Number:
        return IsNumberInRange(values.*e.text, e.low, e.high);
    case TEntryKind::Whole:
        return IsIntInRange(values.*e.text, int(e.low), int(e.high));
    case TEntryKind::Radio:
        return values.*e.index >= 0;
    }
    return false;
}

// A text that passed its whole-number check: the number it denotes. TextToInt reads
// plain digits; a text such as 60.0, 60,0 or 6e1 also passes the check, and then the
// number the check accepted is the one kept.
int32_t WholeValue(const std::string& text)
{
    const int value = TextToInt(text);
    if (value != NoInt)
        return value;
    const double x = TextToNumber(text);
    if (IsNoNumber(x) || !(std::fabs(x) < 2147483647.0))
        return NoInt;
    return static_cast<int32_t>(std::trunc(x));
}

int RadioIndex(int32_t value)
{
    if (value < 0)
        return -1;
    return value > 1 ? 1 : value;
}

} // namespace

TConfigFormValues InitialConfigForm()
{
    TConfigFormValues v;
    v.txtDevice = "(none)";
    for (const TFormEntry& e : FormEntries) {
        if (e.kind == TEntryKind::Radio)
            v.*e.index = 0;
        else
            v.*e.text = e.control;
    }
    return v;
}

TConfigFormValues ConfigFormFromRecord(const TZEVO_Inc& rec)
{
    TConfigFormValues v;
    v.txtDevice = rec.IncName + " " + rec.IncVersion;
    for (const TFormEntry& e : FormEntries) {
        switch (e.kind) {
        case TEntryKind::Number:
            v.*e.text = NumberToText(-20, 1, *RealField(rec, e.letter));
            break;
        case TEntryKind::Whole:
            v.*e.text = IntToText(*IntField(rec, e.letter), -20);
            break;
        case TEntryKind::Radio:
            v.*e.index = RadioIndex(*IntField(rec, e.letter));
            break;
        }
    }
    return v;
}

TConfigCheck CheckConfigForm(const TConfigFormValues& values)
{
    for (const TFormEntry& e : FormEntries) {
        if (!EntryPasses(e, values))
            return {false, e.message, e.control};
    }
    return {};
}

void StoreConfigForm(const TConfigFormValues& values, TZEVO_Inc& rec)
{
    for (const TFormEntry& e : FormEntries) {
        switch (e.kind) {
        case TEntryKind::Number:
            *RealField(rec, e.letter) = TextToNumber(values.*e.text);
            break;
        case TEntryKind::Whole:
            *IntField(rec, e.letter) = WholeValue(values.*e.text);
            break;
        case TEntryKind::Radio:
            *IntField(rec, e.letter) = values.*e.index;
            break;
        }
    }
}

namespace {

const TFormEntry* EntryOfLetter(char letter)
{
    for (const TFormEntry& e : FormEntries)
        if (e.letter == letter)
            return &e;
    return nullptr;
}

// An entry's value as the dialog shows it: the box's text, or the selected item.
std::string ShownValue(const TFormEntry& e, const TConfigFormValues& v)
{
    if (e.kind != TEntryKind::Radio)
        return v.*e.text;
    switch (v.*e.index) {
    case 0: return "Off";
    case 1: return "On";
    default: return "(none)";
    }
}

} // namespace

std::string ConfigChangeText(const TZEVO_Inc& before, const TZEVO_Inc& after, const TSendReport& report)
{
    const TConfigFormValues old = ConfigFormFromRecord(before);
    const TConfigFormValues now = ConfigFormFromRecord(after);
    std::string text;
    for (int i = 0; SendLetters[i] != '\0'; ++i) {
        const TFormEntry* e = EntryOfLetter(static_cast<char>(SendLetters[i] - 'a' + 'A'));
        if (!e)
            continue;
        const std::string from = ShownValue(*e, old);
        const std::string to = ShownValue(*e, now);
        std::string item;
        switch (report.results[i]) {
        case TParamWrite::Written:
            if (from != to)
                item = std::string(e->label) + " " + from + " -> " + to;
            break;
        case TParamWrite::Failed:
            item = std::string(e->label) + " not written";
            break;
        case TParamWrite::Lost:
        case TParamWrite::NotReached:
            if (from != to)
                item = std::string(e->label) + " not written";
            break;
        }
        if (!item.empty())
            text += (text.empty() ? "" : ", ") + item;
    }
    return text.empty() ? "no change" : text;
}

bool EntriesDiffer(const TConfigFormValues& a, const TConfigFormValues& b)
{
    for (const TFormEntry& e : FormEntries) {
        if (e.kind == TEntryKind::Radio ? a.*e.index != b.*e.index : a.*e.text != b.*e.text)
            return true;
    }
    return false;
}

namespace {
std::function<void()> beforeSetConfig;
}

void SetBeforeSetConfigHook(std::function<void()> hook) { beforeSetConfig = std::move(hook); }

TConfigCheck SetConfigFromForm(const TConfigFormValues& values, bool save2EEPROM, const std::string& reasonSuffix)
{
    TConfigCheck check = CheckConfigForm(values);
    if (!check.ok) {
        Dialogs().ShowMessage(check.message);
        return check;
    }
    if (beforeSetConfig)
        beforeSetConfig();
    TZEVO_Inc before;
    TZEVO_Inc after;
    {
        // The monitors read the set points inside a polling step; holding the port
        // keeps them from seeing a half-stored record.
        PortUse port;
        before = ZEVO_Inc;
        StoreConfigForm(values, ZEVO_Inc);
        after = ZEVO_Inc;
    }
    TSendReport report;
    const auto logChanges = [&] {
        WriteMsg("{Information} Configuration written: " + ConfigChangeText(before, after, report) + reasonSuffix,
                 true);
    };
    try {
        SendConfig(&report);
        // A lost line takes no store command either.
        if (save2EEPROM && !report.lost)
            SaveConfigToEEPROM();
    } catch (const TWorkStopped&) {
        logChanges();
        throw;
    }
    logChanges();
    return check;
}

} // namespace tepora
