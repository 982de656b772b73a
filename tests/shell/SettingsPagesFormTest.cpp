// The settings dialog's pages of settings-file keys: what each page holds, the check of
// typed values by the settings table, writing them, and the alarm command's test.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/Msgs.h"
#include "common/SettingsTable.h"
#include "platform/IniFile.h"
#include "shell/SettingsPagesForm.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

const TSettingsPage& Page(const std::string& title)
{
    for (const TSettingsPage& p : SettingsPages())
        if (p.title == title)
            return p;
    throw std::runtime_error("no page " + title);
}

std::vector<std::string> Keys(const TSettingsPage& page)
{
    std::vector<std::string> keys;
    for (const TSettingsField& f : page.fields) {
        EXPECT_NE(f.row, nullptr) << f.section << " " << f.key;
        keys.push_back(f.section + "/" + f.key);
    }
    return keys;
}

TEST(SettingsPagesFormTest, PagesHoldTheirKeysFromTheTable)
{
    std::vector<std::string> alarms;
    for (const TSettingRow& row : SettingsTable())
        // Numbered keys (the escalation steps) stay in the file: one field per key of its own.
        if (std::string(row.section) == "Alarms" && !row.state && row.keys == TSettingKeys::One)
            alarms.push_back(std::string("Alarms/") + row.key);
    EXPECT_FALSE(alarms.empty());
    EXPECT_EQ(Keys(Page("Alarms")), alarms);
    EXPECT_EQ(Keys(Page("Logging")), (std::vector<std::string>{"Logging/AutoStart", "Logging/Resume",
                                                                "Logging/SampleRate", "Logging/DataFile"}));
    EXPECT_EQ(Keys(Page("Connection")), (std::vector<std::string>{"RS232/NoAnswerTimeout", "RS232/ReconnectInterval",
                                                                   "Common/RefreshInterval"}));
    EXPECT_EQ(Keys(Page("Identity")), std::vector<std::string>{"Common/Label"});
    std::vector<std::string> network;
    for (const TSettingRow& row : SettingsTable())
        if (std::string(row.section) == "Metrics" || std::string(row.section) == "MQTT")
            network.push_back(std::string(row.section) + "/" + row.key);
    EXPECT_EQ(network.size(), 13u);
    EXPECT_EQ(Keys(Page("Network")), network);

    const TSettingsField& timeout = Page("Alarms").fields[2];
    ASSERT_EQ(timeout.key, "Timeout");
    EXPECT_EQ(FieldLabel(timeout), "Timeout (s)");
    EXPECT_EQ(FieldHint(timeout), "[Alarms] Timeout: an alarm command still running then is killed; default 30; "
                                  "from 1 to 86400");
    EXPECT_EQ(FieldLabel(Page("Logging").fields[1]), "Resume (0 or 1)");
    EXPECT_EQ(FieldHint(Page("Identity").fields[0]).find("; default empty"), FieldHint(Page("Identity").fields[0]).size() - 15);
}

TEST(SettingsPagesFormTest, TypedValuesAreCheckedByTheTable)
{
    const TSettingsPage& alarms = Page("Alarms");
    ASSERT_EQ(Keys(alarms), (std::vector<std::string>{"Alarms/Command", "Alarms/MaxRunning", "Alarms/Timeout",
                                                       "Alarms/Repeat", "Alarms/Delay", "Alarms/TempHysteresis",
                                                       "Alarms/SpeedHysteresis", "Alarms/CommandRepeat",
                                                       "Alarms/AckComment"}));
    EXPECT_TRUE(CheckFieldTexts(alarms, {"/usr/local/bin/page-me", "8", "", "0", "", "", "", "", ""}).empty());
    EXPECT_EQ(CheckFieldTexts(alarms, {"", "65", "0", "x", "", "", "", "", ""}),
              (std::vector<std::string>{"[Alarms] MaxRunning=65 is not a whole number from 1 to 64; 4 is used",
                                        "[Alarms] Timeout=0 is not a whole number from 1 to 86400; 30 is used",
                                        "[Alarms] Repeat=x is not a whole number from 0 to 86400; 600 is used"}));
    EXPECT_EQ(CheckFieldTexts(Page("Logging"), {"2", "", "0", ""}),
              (std::vector<std::string>{"[Logging] AutoStart=2 is neither 0 nor 1; data logging stays off",
                                        "[Logging] SampleRate=0 is not a whole number from 1 to 8639999; data "
                                        "logging stays off"}));
}

TEST(SettingsPagesFormTest, PendingFieldsAreWrittenOnce)
{
    testing::TempDir dir;
    TIniFile ini(dir.File("t.Ini"));
    ini.WriteString("Alarms", "Repeat", "60");
    const TSettingsPage& alarms = Page("Alarms");
    EXPECT_EQ(FieldTextsFromFile(&ini, alarms), (TFieldTexts{"", "", "", "60", "", "", "", "", ""}));
    SetPendingSettingsFields({{alarms.fields[0], "/bin/true"}, {alarms.fields[3], ""}});
    SavePendingSettingsFields(ini);
    EXPECT_EQ(ini.ReadString("Alarms", "Command", "?"), "/bin/true");
    EXPECT_EQ(ini.ReadString("Alarms", "Repeat", "?"), ""); // emptied: the default applies
    EXPECT_EQ(SettingWhole(&ini, "Alarms", "Repeat"), 600);
    ini.WriteString("Alarms", "Command", "/bin/false");
    SavePendingSettingsFields(ini); // nothing pending any more
    EXPECT_EQ(ini.ReadString("Alarms", "Command", "?"), "/bin/false");
}

TEST(SettingsPagesFormTest, CommandTestRunsAsTypedWithKindTest)
{
    testing::TempDir dir;
    const std::string script = dir.File("alarm.sh");
    testing::WriteFileBytes(script, "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"$2\" \"$4\"\necho oops >&2\nexit 3\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::vector<std::string> args = CommandTestArguments(0, "INC-6");
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], "test");
    EXPECT_EQ(args[2].size(), 25u) << args[2]; // ISO 8601 with offset
    const TCommandTest t = RunCommandTest(script, args, 30);
    EXPECT_TRUE(t.started);
    EXPECT_EQ(t.result, "exit code 3");
    EXPECT_EQ(t.output, "test|Test of the alarm command|INC-6\noops\n");

    const TCommandTest missing = RunCommandTest(dir.File("no-such"), args, 30);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.result, "it does not start: No such file or directory");
    EXPECT_EQ(RunCommandTest("", args, 30).result, "no command is given");

    // One that does not end is killed at its time-out (one second here).
    const std::string sleeper = dir.File("sleeper.sh");
    testing::WriteFileBytes(sleeper, "#!/bin/sh\necho started\nexec sleep 600\n");
    std::filesystem::permissions(sleeper, std::filesystem::perms::owner_all);
    const TCommandTest slow = RunCommandTest(sleeper, args, 1);
    EXPECT_EQ(slow.result, "killed by signal 9 (killed after 1 s)");
    EXPECT_EQ(slow.output, "started\n");
}

} // namespace
} // namespace tepora
