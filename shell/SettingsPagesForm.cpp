#include "shell/SettingsPagesForm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/ChildProcess.h"
#include "platform/IniFile.h"
#include "platform/LocalTime.h"

namespace tepora {

namespace {

TSettingsField Field(const char* section, const char* key)
{
    return {section, key, FindSetting(section, key)};
}

std::vector<TSettingsPage> MakePages()
{
    std::vector<TSettingsPage> pages;
    TSettingsPage alarms{"Alarms", {}};
    for (const TSettingRow& row : SettingsTable())
        if (std::string(row.section) == "Alarms" && !row.state && row.keys == TSettingKeys::One)
            alarms.fields.push_back({row.section, row.key, &row});
    pages.push_back(alarms);
    pages.push_back({"Logging",
                     {Field("Logging", "AutoStart"), Field("Logging", "Resume"), Field("Logging", "SampleRate"),
                      Field("Logging", "DataFile")}});
    pages.push_back({"Connection",
                     {Field("RS232", "NoAnswerTimeout"), Field("RS232", "ReconnectInterval"),
                      Field("Common", "RefreshInterval")}});
    pages.push_back({"Identity", {Field("Common", "Label")}});
    // The read-only outputs: every key of [Metrics] and [MQTT].
    TSettingsPage network{"Network", {}};
    for (const TSettingRow& row : SettingsTable()) {
        const std::string section = row.section;
        if ((section == "Metrics" || section == "MQTT") && !row.state && row.keys == TSettingKeys::One)
            network.fields.push_back({row.section, row.key, &row});
    }
    pages.push_back(network);
    return pages;
}

std::vector<std::pair<TSettingsField, std::string>>& Pending()
{
    static std::vector<std::pair<TSettingsField, std::string>> pending;
    return pending;
}

} // namespace

const std::vector<TSettingsPage>& SettingsPages()
{
    static const std::vector<TSettingsPage> pages = MakePages();
    return pages;
}

std::string FieldLabel(const TSettingsField& field)
{
    const TSettingRow& row = *field.row;
    if (row.type == TSettingType::Flag)
        return field.key + " (0 or 1)";
    if (*row.unit)
        return field.key + " (" + row.unit + ")";
    return field.key;
}

std::string FieldHint(const TSettingsField& field)
{
    const TSettingRow& row = *field.row;
    std::string hint = "[" + field.section + "] " + field.key + ": " + row.what;
    hint += *row.defaultText ? "; default " + std::string(row.defaultText) : std::string("; default empty");
    // The range as the table's check words it ("is not a whole number from 1 to 64").
    const std::string problem = CheckSetting(row, "x").problem;
    const std::string::size_type from = problem.find(" from ");
    const std::string::size_type of = problem.find(" of ");
    if (from != std::string::npos)
        hint += ";" + problem.substr(from);
    else if (of != std::string::npos)
        hint += "; a value" + problem.substr(of);
    return hint;
}

TFieldTexts FieldTextsFromFile(const TIniFile* ini, const TSettingsPage& page)
{
    TFieldTexts texts;
    for (const TSettingsField& f : page.fields)
        texts.push_back(ReadSetting(ini, f.section, f.key).text);
    return texts;
}

std::vector<std::string> CheckFieldTexts(const TSettingsPage& page, const TFieldTexts& texts)
{
    std::vector<std::string> problems;
    for (size_t i = 0; i < page.fields.size() && i < texts.size(); ++i) {
        const TSettingsField& f = page.fields[i];
        const TSettingValue v = CheckSetting(*f.row, texts[i]);
        if (v.bad)
            problems.push_back(SettingProblemText(f.section, f.key, v));
    }
    return problems;
}

void SetPendingSettingsFields(std::vector<std::pair<TSettingsField, std::string>> fields)
{
    Pending() = std::move(fields);
}

void SavePendingSettingsFields(TIniFile& ini)
{
    std::vector<std::pair<TSettingsField, std::string>> fields = std::move(Pending());
    Pending().clear();
    TSettingKeyList keys;
    for (const auto& [field, text] : fields) {
        ini.WriteString(field.section, field.key, text);
        keys.emplace_back(field.section, field.key);
    }
    ReportSettings(ini, keys);
}

std::vector<std::string> CommandTestArguments(double nowUtc, const std::string& device)
{
    return {"test", "Test of the alarm command", Iso8601Text(nowUtc), device};
}

TCommandTest RunCommandTest(const std::string& program, const std::vector<std::string>& args, int timeoutSeconds)
{
    TCommandTest t;
    if (program.empty()) {
        t.result = "no command is given";
        return t;
    }
    ChildProcess child;
    const int error = child.Start(program, args);
    if (error != 0) {
        t.result = "it does not start: " + std::string(std::strerror(error));
        return t;
    }
    t.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    constexpr size_t Kept = 4096;
    int status = 0;
    bool killed = false;
    for (;;) {
        child.ReadOutput(Kept);
        if (child.OutputFd() < 0 && child.TryReap(status))
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0 && !killed) {
            child.Kill();
            killed = true;
        }
        if (child.OutputFd() >= 0)
            WaitReadable({child.OutputFd()}, killed ? 100 : static_cast<int>(std::min<long long>(left.count(), 1000)));
        else if (child.TryReap(status))
            break;
        else
            WaitReadable({}, 50); // the output ended before the process: wait for its end
    }
    t.result = ExitStatusText(status) + (killed ? " (killed after " + std::to_string(timeoutSeconds) + " s)" : "");
    t.output = child.Output();
    return t;
}

} // namespace tepora
