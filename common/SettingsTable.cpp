#include "common/SettingsTable.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/StringTools.h"

namespace tepora {

std::unique_ptr<TIniFile> IniFile;

namespace {

using T = TSettingType;
using B = TSettingBad;

// Seconds in a day: the longest time-out and interval a key takes.
constexpr double Day = 86400;
// The longest sample rate the four fields of the main window can hold: 99 d 23:59:59.
constexpr double MaxSampleRate = 99 * 86400 + 23 * 3600 + 59 * 60 + 59;

const char* const LoggingOff = "data logging stays off";

// [Alarms] EscalateN: "<seconds>,<program>", split at the first comma.
constexpr int MaxEscalationSeconds = 31 * 86400;

std::string CheckEscalation(const std::string& text)
{
    const auto comma = text.find(',');
    const std::string seconds = TrimBlanks(text.substr(0, comma));
    if (!IsIntInRange(seconds, 0, MaxEscalationSeconds))
        return "has \"" + seconds + "\" for its seconds, not a whole number from 0 to " +
               std::to_string(MaxEscalationSeconds);
    if (comma == std::string::npos || TrimBlanks(text.substr(comma + 1)).empty())
        return "has no program after the seconds and a comma";
    return "";
}

std::string BeyondEscalation(const std::string&)
{
    return "is beyond the 9 escalation steps";
}

// Later features add their keys here, each with its row; the README's table follows
// (SettingsReadmeTest prints the table's new text when the two differ).
const std::vector<TSettingRow> Rows = {
    // [General]
    {.section = "General", .key = "Title", .what = "first line of the status dialog, before the version"},
    {.section = "General", .key = "SubTitle", .what = "second line of the status dialog"},
    {.section = "General", .key = "TraderInfo", .keys = TSettingKeys::Numbered, .firstNo = 1, .lastNo = 6,
     .what = "further lines of the status dialog"},
    {.section = "General", .key = "Password",
     .what = "no longer read: a file that still has it gets one {Settings} line; see [Password] Hash"},
    {.section = "General", .key = "Version", .state = true, .what = "the program's version, written at each start"},
    // [Common]
    {.section = "Common", .key = "DeviceTag", .what = "the expected device name"},
    {.section = "Common", .key = "Label",
     .what = "the incubator's name for people: caption, notifications, tray, reports, exports, metrics, MQTT "
             "topic, the alarm commands' sixth argument; empty: none"},
    {.section = "Common", .key = "def_UMin", .type = T::Whole, .defaultText = "60", .unit = "U/min",
     .what = "speed the speed monitors start from"},
    {.section = "Common", .key = "def_Temp", .type = T::Number, .unit = "°C",
     .what = "temperature the temperature monitor starts from"},
    {.section = "Common", .key = "def_TempAlarm", .type = T::Number, .low = 0, .high = 100, .bad = B::Off,
     .offText = "no default band is used", .unit = "°C",
     .what = "temperature band (±) where the device's configuration gives none"},
    {.section = "Common", .key = "RefreshInterval", .type = T::Whole, .defaultText = "250", .low = 0, .high = 1000,
     .bad = B::Clamp, .unit = "ms", .what = "shortest time between two showings of the current values"},
    {.section = "Common", .key = "Debug", .type = T::Flag, .defaultText = "0", .what = "debug lines of the program"},
    {.section = "Common", .key = "Debug_Display", .type = T::Flag, .defaultText = "0",
     .what = "debug lines of the display"},
    {.section = "Common", .key = "def_tSample", .type = T::Whole, .defaultText = "1",
     .what = "read at start-up, not used"},
    {.section = "Common", .key = "def_DataFN", .what = "read at start-up, not used"},
    // [RS232]
    {.section = "RS232", .key = "Port", .defaultText = "1, 9600,n,8,1",
     .what = "COM number, baud rate, parity (n, e, o), data bits, stop bits"},
    {.section = "RS232", .key = "Debug", .type = T::Flag, .defaultText = "0", .what = "debug lines of the serial line"},
    {.section = "RS232", .key = "mmTimerInt", .type = T::Whole, .defaultText = "50", .low = 10, .high = 10000,
     .unit = "ms", .what = "period of the polling timer"},
    {.section = "RS232", .key = "mmTimerSampleDelay", .type = T::Whole, .defaultText = "100", .low = 0,
     .bad = B::Clamp, .unit = "ms", .what = "from one status request to the next"},
    {.section = "RS232", .key = "mmTimerReadDelay", .type = T::Whole, .defaultText = "100", .low = 0,
     .bad = B::Clamp, .unit = "ms", .what = "from a status request to reading its answer"},
    {.section = "RS232", .key = "NoAnswerTimeout", .type = T::Whole, .defaultText = "10", .low = 0, .high = Day,
     .unit = "s", .what = "silence until \"no answer\"; 0: never"},
    {.section = "RS232", .key = "ReconnectInterval", .type = T::Whole, .defaultText = "5", .low = 0, .high = Day,
     .unit = "s", .what = "between two tries to find a lost device; 0: no tries"},
    {.section = "RS232", .key = "ShareWithOthers", .type = T::Flag, .defaultText = "0",
     .what = "probe a port that another program also holds open"},
    // [Ports]
    {.section = "Ports", .key = "COMn", .keys = TSettingKeys::Any,
     .what = "the device of port COMn; absent: /dev/ttyS followed by n-1"},
    // [Alarms]
    {.section = "Alarms", .key = "Command", .what = "program run for each new alarm and each clearing; empty: none"},
    {.section = "Alarms", .key = "MaxRunning", .type = T::Whole, .defaultText = "4", .low = 1, .high = 64,
     .what = "alarm commands running at the same time"},
    {.section = "Alarms", .key = "Timeout", .type = T::Whole, .defaultText = "30", .low = 1, .high = Day,
     .unit = "s", .what = "an alarm command still running then is killed"},
    {.section = "Alarms", .key = "Repeat", .type = T::Whole, .defaultText = "600", .low = 0, .high = Day,
     .unit = "s", .what = "desktop reminders of an unacknowledged alarm; 0: none"},
    {.section = "Alarms", .key = "Delay", .type = T::Whole, .defaultText = "60", .low = 0, .high = Day,
     .unit = "s", .what = "how long a condition holds before its alarm is delivered; 0: at once"},
    {.section = "Alarms", .key = "TempHysteresis", .type = T::Number, .defaultText = "0.2", .low = 0, .high = 10,
     .unit = "°C", .what = "a temperature alarm clears this far inside its band (at most half the band)"},
    {.section = "Alarms", .key = "SpeedHysteresis", .type = T::Number, .defaultText = "5", .low = 0, .high = 1000,
     .unit = "U/min", .what = "a speed alarm clears this far inside its band (at most half the band)"},
    {.section = "Alarms", .key = "CommandRepeat", .type = T::Whole, .defaultText = "0", .low = 0, .high = Day,
     .unit = "s", .what = "Command runs again for an alarm still unacknowledged; 0: never"},
    {.section = "Alarms", .key = "Escalate", .bad = B::Off, .offText = "the step is ignored",
     .keys = TSettingKeys::Numbered, .firstNo = 1, .lastNo = 9,
     .what = "`<seconds>,<program>`: the program runs once an alarm is that long delivered and unacknowledged",
     .check = CheckEscalation},
    {.section = "Alarms", .key = "Escalate", .bad = B::Off, .offText = "the line is ignored",
     .keys = TSettingKeys::Numbered, .firstNo = 10, .lastNo = 99, .what = "not read: there are 9 steps at most",
     .check = BeyondEscalation},
    {.section = "Alarms", .key = "AckComment", .type = T::Choice, .defaultText = "optional",
     .what = "whether Acknowledge asks for a comment", .choices = "required, optional, off"},
    // [Logging]
    {.section = "Logging", .key = "AutoStart", .type = T::Flag, .defaultText = "0", .bad = B::Off,
     .offText = LoggingOff, .what = "1: data logging starts with the program"},
    {.section = "Logging", .key = "SampleRate", .type = T::Whole, .defaultText = "300", .low = 1,
     .high = MaxSampleRate, .bad = B::Off, .offText = LoggingOff, .unit = "s",
     .what = "between two samples of a logging started by AutoStart"},
    {.section = "Logging", .key = "DataFile",
     .what = "data file of a logging started by AutoStart; relative: in the files' folder; empty: the default"},
    {.section = "Logging", .key = "Resume", .type = T::Flag, .defaultText = "1",
     .what = "1: a data logging that a crash or power cut ended goes on at the next start (before AutoStart)"},
    // [LoggingRun]
    {.section = "LoggingRun", .key = "File", .state = true,
     .what = "the running data logging's file, written at Start, emptied at Stop; empty: none"},
    {.section = "LoggingRun", .key = "SampleRate", .type = T::Whole, .low = 1, .high = MaxSampleRate, .state = true,
     .unit = "s", .what = "that logging's sample rate"},
    {.section = "Logging", .key = "RotateMiB", .type = T::Whole, .defaultText = "64", .low = 1, .high = 1048576,
     .unit = "MiB", .what = "size at which the message log and the debug log move to Archive/"},
    // [Password]
    {.section = "Password", .key = "Hash",
     .what = "hash of the password that guards the commands (set with tepora --set-password); empty: none"},
    // [Audit]
    {.section = "Audit", .key = "AskReason", .type = T::Flag, .defaultText = "0",
     .what = "ask for a reason before a configuration write, a profile's start or stop and stopping data logging"},
    // [Metrics]
    {.section = "Metrics", .key = "Listen",
     .what = "Prometheus exporter at 127.0.0.1:PORT, [::1]:PORT or ADDRESS:PORT; empty: off"},
    {.section = "Metrics", .key = "BasicAuthUser", .what = "user name a scrape must give; empty: none"},
    {.section = "Metrics", .key = "PasswordFile", .what = "file with that user's password (mode 600)"},
    {.section = "Metrics", .key = "CertFile", .what = "TLS certificate (PEM) of the exporter; empty: plain HTTP"},
    {.section = "Metrics", .key = "KeyFile", .what = "the certificate's private key (PEM)"},
    // [MQTT]
    {.section = "MQTT", .key = "Host", .what = "MQTT broker the state and events go to; empty: off"},
    {.section = "MQTT", .key = "Port", .type = T::Whole, .defaultText = "1883", .low = 1, .high = 65535,
     .what = "the broker's port"},
    {.section = "MQTT", .key = "TLS", .type = T::Flag, .defaultText = "0", .what = "1: TLS to the broker"},
    {.section = "MQTT", .key = "CAFile", .what = "CA certificate for TLS; empty: the system's"},
    {.section = "MQTT", .key = "User", .what = "user name at the broker; empty: none"},
    {.section = "MQTT", .key = "PasswordFile", .what = "file with that user's password (mode 600)"},
    {.section = "MQTT", .key = "Topic",
     .what = "base topic; empty: tepora/ and Label, else DeviceTag, else the host name"},
    {.section = "MQTT", .key = "KeepAlive", .type = T::Whole, .defaultText = "30", .low = 5, .high = 3600,
     .bad = B::Clamp, .unit = "s", .what = "MQTT keep-alive; the broker's last will comes 1.5 times later"},
    // [ProfileRun]
    {.section = "ProfileRun", .key = "File", .state = true, .what = "the running profile's file; empty: none"},
    {.section = "ProfileRun", .key = "Start", .state = true, .what = "when that run started (ISO 8601)"},
    {.section = "ProfileRun", .key = "Checksum", .state = true, .what = "check value of the file at that start"},
    // [AlarmRun]
    {.section = "AlarmRun", .key = "(alarm)", .state = true, .keys = TSettingKeys::Any,
     .what = "one key per delivered alarm not acknowledged (Temperature, AgitatorDoor3, ...): "
             "`<delivery time, ISO 8601>,<last escalation step>`; "
             "while the alarms are muted, `Mute`: `<start>,<end>,<user>,<reason>`"},
    // [Window]
    {.section = "Window", .key = "Geometry", .state = true,
     .what = "the main window's place and size at the last quit: left, top, width, height"},
    {.section = "Window", .key = "Maximized", .type = T::Flag, .defaultText = "0", .state = true,
     .what = "1: the main window was maximised at the last quit"},
    {.section = "Window", .key = "Page", .state = true, .what = "the page shown at the last quit (its tab's text)"},
    {.section = "Window", .key = "TrendWindow", .type = T::Choice, .defaultText = "1 h", .state = true,
     .what = "the trend page's time window at the last quit", .choices = "10 min, 1 h, 8 h, 24 h, 7 d, All"},
};

bool Matches(const TSettingRow& row, std::string_view key)
{
    const std::string_view name = row.key;
    switch (row.keys) {
    case TSettingKeys::One:
        return SameIniName(name, key);
    case TSettingKeys::Any:
        return true;
    case TSettingKeys::Numbered: {
        if (key.size() <= name.size() || !SameIniName(name, key.substr(0, name.size())))
            return false;
        const std::string_view digits = key.substr(name.size());
        int n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        return ec == std::errc() && end == digits.data() + digits.size() && digits[0] != '+' && n >= row.firstNo &&
               n <= row.lastNo;
    }
    }
    return false;
}

// Shortest text that reads back as x, never in the user's locale.
std::string NumberText(double x)
{
    if (std::isinf(x))
        return x > 0 ? "∞" : "-∞";
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string RangeText(const TSettingRow& row)
{
    const bool low = std::isfinite(row.low);
    const bool high = std::isfinite(row.high);
    if (low && high)
        return "from " + NumberText(row.low) + " to " + NumberText(row.high);
    if (low)
        return "of " + NumberText(row.low) + " or more";
    if (high)
        return "of " + NumberText(row.high) + " or less";
    return "";
}

std::string ProblemText(const TSettingRow& row)
{
    const std::string range = RangeText(row);
    switch (row.type) {
    case T::Flag:
        return "is neither 0 nor 1";
    case T::Whole:
        return "is not a whole number" + (range.empty() ? std::string() : " " + range);
    case T::Number:
        return "is not a number" + (range.empty() ? std::string() : " " + range);
    case T::Choice:
        return std::string("is not one of ") + row.choices;
    case T::Text:
        break;
    }
    return "";
}

// The word of choices that text names (letter case aside); empty when none.
std::string ChoiceOf(const TSettingRow& row, const std::string& text)
{
    std::string_view rest = row.choices;
    while (!rest.empty()) {
        const size_t comma = rest.find(", ");
        const std::string_view word = rest.substr(0, comma);
        if (SameIniName(word, text))
            return std::string(word);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
    }
    return "";
}

// The number a text stands for under the row's type; false when it is none.
bool ParseValue(const TSettingRow& row, const std::string& text, double& x)
{
    if (row.type == T::Number) {
        x = TextToNumber(text);
        return !IsNoNumber(x);
    }
    int v = 0;
    if (!ParseIniInteger(text, v))
        return false;
    x = v;
    return true;
}

void UseDefault(const TSettingRow& row, TSettingValue& v)
{
    v.used = row.defaultText;
    if (row.type == T::Text || row.type == T::Choice)
        return;
    v.number = NoNumber;
    double x = 0;
    if (ParseValue(row, v.used, x))
        v.number = x;
}

std::string UsedText(const TSettingValue& v)
{
    return (v.used.empty() ? std::string("none") : v.used) + " is used";
}

const TSettingRow& RowOf(std::string_view section, std::string_view key)
{
    const TSettingRow* row = FindSetting(section, key);
    if (!row)
        throw std::logic_error("the settings table has no row for [" + std::string(section) + "] " +
                               std::string(key));
    return *row;
}

std::string KeyColumn(const TSettingRow& row)
{
    if (row.keys == TSettingKeys::Numbered)
        return std::string(row.key) + std::to_string(row.firstNo) + ".." + std::to_string(row.lastNo);
    return row.key;
}

std::string TypeColumn(const TSettingRow& row)
{
    std::string t;
    switch (row.type) {
    case T::Text:
        t = "text";
        break;
    case T::Whole:
        t = "whole number";
        break;
    case T::Number:
        t = "number";
        break;
    case T::Flag:
        t = "0 or 1";
        break;
    case T::Choice:
        t = "word";
        break;
    }
    if (*row.unit)
        t += std::string(", ") + row.unit;
    if (row.state)
        t += " (state)";
    return t;
}

std::string BadColumn(const TSettingRow& row)
{
    if (row.type == T::Text && !row.check)
        return "";
    switch (row.bad) {
    case B::Default:
        return "default";
    case B::Clamp:
        return "the nearer end; not a number: default";
    case B::Off:
        return row.offText;
    }
    return "";
}

} // namespace

const std::vector<TSettingRow>& SettingsTable()
{
    return Rows;
}

const TSettingRow* FindSetting(std::string_view section, std::string_view key)
{
    for (const TSettingRow& row : Rows)
        if (SameIniName(row.section, section) && Matches(row, key))
            return &row;
    return nullptr;
}

TSettingValue CheckSetting(const TSettingRow& row, const std::string& text)
{
    TSettingValue v;
    v.text = text;
    UseDefault(row, v);
    if (text.empty())
        return v;
    double x = 0;
    bool isNumber = false;
    if (row.type == T::Text) {
        v.problem = row.check ? row.check(text) : std::string();
        if (v.problem.empty()) {
            v.used = text;
            return v;
        }
    } else if (row.type == T::Choice) {
        const std::string word = ChoiceOf(row, text);
        if (!word.empty()) {
            v.used = word;
            return v;
        }
        v.problem = ProblemText(row);
    } else {
        isNumber = ParseValue(row, text, x);
        if (isNumber && (row.type == T::Flag ? x == 0 || x == 1 : x >= row.low && x <= row.high)) {
            v.number = x;
            v.used = NumberText(x);
            return v;
        }
        v.problem = ProblemText(row);
    }
    v.bad = true;
    switch (row.bad) {
    case B::Default:
        v.outcome = UsedText(v);
        break;
    case B::Clamp:
        if (isNumber) {
            v.number = x < row.low ? row.low : row.high;
            v.used = NumberText(v.number);
        }
        v.outcome = UsedText(v);
        break;
    case B::Off:
        v.off = true;
        v.outcome = row.offText;
        break;
    }
    return v;
}

TSettingValue ReadSetting(const TIniFile* ini, std::string_view section, std::string_view key)
{
    const TSettingRow& row = RowOf(section, key);
    return CheckSetting(row, ini ? ini->ReadString(std::string(section), std::string(key), "") : std::string());
}

std::string SettingText(const TIniFile* ini, std::string_view section, std::string_view key)
{
    return ReadSetting(ini, section, key).used;
}

int SettingWhole(const TIniFile* ini, std::string_view section, std::string_view key)
{
    return ReadSetting(ini, section, key).Whole();
}

double SettingNumber(const TIniFile* ini, std::string_view section, std::string_view key)
{
    return ReadSetting(ini, section, key).number;
}

bool SettingFlag(const TIniFile* ini, std::string_view section, std::string_view key)
{
    return ReadSetting(ini, section, key).Flag();
}

std::string SettingProblemText(std::string_view section, std::string_view key, const TSettingValue& value)
{
    return "[" + std::string(section) + "] " + std::string(key) + "=" + value.text + " " + value.problem + "; " +
           value.outcome;
}

std::vector<std::string> SettingsProblems(const TIniFile& ini, const TSettingKeyList& keys)
{
    std::vector<std::string> problems;
    for (const auto& [section, key] : keys) {
        const TSettingValue v = ReadSetting(&ini, section, key);
        if (v.bad)
            problems.push_back(SettingProblemText(section, key, v));
    }
    return problems;
}

std::vector<std::string> SettingsProblems(const TIniFile& ini)
{
    TSettingKeyList keys;
    for (const TSettingRow& row : Rows) {
        if (row.type == T::Text && !row.check)
            continue; // a text without a check of its own is never refused
        if (row.keys == TSettingKeys::One)
            keys.emplace_back(row.section, row.key);
        else if (row.keys == TSettingKeys::Numbered)
            for (int n = row.firstNo; n <= row.lastNo; ++n)
                keys.emplace_back(row.section, row.key + std::to_string(n));
        else
            throw std::logic_error(std::string("an Any row cannot be checked: [") + row.section + "]");
    }
    return SettingsProblems(ini, keys);
}

void ReportSettings(const TIniFile& ini)
{
    for (const std::string& p : SettingsProblems(ini))
        WriteMsg("{Settings} " + p, true);
}

void ReportSettings(const TIniFile& ini, const TSettingKeyList& keys)
{
    for (const std::string& p : SettingsProblems(ini, keys))
        WriteMsg("{Settings} " + p, true);
}

std::string SettingsFileDefaults()
{
    std::string text;
    std::string section;
    for (const TSettingRow& row : Rows) {
        if (row.state || row.keys == TSettingKeys::Any)
            continue;
        if ((SameIniName(row.section, "General") && SameIniName(row.key, "Password")) ||
            SameIniName(row.section, "Password") ||
            (SameIniName(row.section, "Common") && SameIniName(row.key, "DeviceTag")))
            continue;
        if (section != row.section) {
            section = row.section;
            text += "[" + section + "]\r\n";
        }
        if (row.keys == TSettingKeys::Numbered)
            for (int n = row.firstNo; n <= row.lastNo; ++n)
                text += ";" + std::string(row.key) + std::to_string(n) + "=" + row.defaultText + "\r\n";
        else
            text += ";" + std::string(row.key) + "=" + row.defaultText + "\r\n";
    }
    return text;
}

std::vector<std::string> SettingsTableMarkdown()
{
    std::vector<std::string> lines = {"| Section | Key | Type | Default | Range | A bad value | Use |",
                                      "|---|---|---|---|---|---|---|"};
    for (const TSettingRow& row : Rows) {
        std::string range = RangeText(row);
        if (range.rfind("from ", 0) == 0)
            range = range.substr(5);
        else if (range.rfind("of ", 0) == 0)
            range = range.substr(3);
        if (row.type == T::Flag)
            range = "0, 1";
        if (row.type == T::Choice)
            range = row.choices;
        const std::string def = *row.defaultText ? "`" + std::string(row.defaultText) + "`" : std::string();
        lines.push_back("| [" + std::string(row.section) + "] | " + KeyColumn(row) + " | " + TypeColumn(row) +
                        " | " + def + " | " + range + " | " + BadColumn(row) + " | " + row.what + " |");
    }
    return lines;
}

} // namespace tepora
