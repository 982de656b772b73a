// The settings table: each key's default, its range and what a bad value does, the
// {Settings} lines, and the README's copy of the table.
#include "common/SettingsTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "platform/IniFile.h"
#include "tests/support/ProgramState.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

class SettingsTableTest : public ::testing::Test {
protected:
    // A settings file that holds one key.
    const TIniFile& With(const std::string& section, const std::string& key, const std::string& value)
    {
        WriteFileBytes(path, "[" + section + "]\r\n" + key + "=" + value + "\r\n");
        return ini;
    }
    std::vector<std::string> MsgLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : GetMsgListState().list)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }

    ScopedProgramState state;
    TempDir dir;
    std::string path = dir.File("t.Ini");
    TIniFile ini{path};
};

TEST_F(SettingsTableTest, BadValuesAreNamedAndGiveTheRowsValue)
{
    struct Case {
        const char* section;
        const char* key;
        const char* text;
        double number;       // the value in force (Whole, Number, Flag)
        const char* problem; // the message text; "" when the value is taken
    };
    const Case cases[] = {
        // A watcher that never polls: refused, the default is used.
        {"RS232", "mmTimerInt", "0", 50, "[RS232] mmTimerInt=0 is not a whole number from 10 to 10000; 50 is used"},
        {"RS232", "mmTimerInt", "-50", 50, "[RS232] mmTimerInt=-50 is not a whole number from 10 to 10000; 50 is used"},
        {"RS232", "mmTimerInt", "2000000", 50,
         "[RS232] mmTimerInt=2000000 is not a whole number from 10 to 10000; 50 is used"},
        {"RS232", "mmTimerInt", "fast", 50, "[RS232] mmTimerInt=fast is not a whole number from 10 to 10000; 50 is used"},
        {"RS232", "mmTimerInt", "9", 50, "[RS232] mmTimerInt=9 is not a whole number from 10 to 10000; 50 is used"},
        {"RS232", "mmTimerInt", "10", 10, ""},
        {"RS232", "mmTimerInt", "10000", 10000, ""},
        {"RS232", "mmTimerInt", "$20", 32, ""}, // the settings file's hex form
        {"RS232", "mmTimerInt", "", 50, ""},    // empty is absent
        {"RS232", "NoAnswerTimeout", "ten", 10,
         "[RS232] NoAnswerTimeout=ten is not a whole number from 0 to 86400; 10 is used"},
        {"RS232", "NoAnswerTimeout", "-1", 10,
         "[RS232] NoAnswerTimeout=-1 is not a whole number from 0 to 86400; 10 is used"},
        {"RS232", "NoAnswerTimeout", "86401", 10,
         "[RS232] NoAnswerTimeout=86401 is not a whole number from 0 to 86400; 10 is used"},
        {"RS232", "NoAnswerTimeout", "0", 0, ""},
        {"RS232", "ReconnectInterval", "-3", 5,
         "[RS232] ReconnectInterval=-3 is not a whole number from 0 to 86400; 5 is used"},
        {"RS232", "ReconnectInterval", "2.5", 5,
         "[RS232] ReconnectInterval=2.5 is not a whole number from 0 to 86400; 5 is used"},
        {"RS232", "ReconnectInterval", "86400", 86400, ""},
        // Clamped keys keep their clamping, now with a line.
        {"Common", "RefreshInterval", "5000", 1000,
         "[Common] RefreshInterval=5000 is not a whole number from 0 to 1000; 1000 is used"},
        {"Common", "RefreshInterval", "-7", 0,
         "[Common] RefreshInterval=-7 is not a whole number from 0 to 1000; 0 is used"},
        {"Common", "RefreshInterval", "soon", 250,
         "[Common] RefreshInterval=soon is not a whole number from 0 to 1000; 250 is used"},
        {"RS232", "mmTimerSampleDelay", "-20", 0,
         "[RS232] mmTimerSampleDelay=-20 is not a whole number of 0 or more; 0 is used"},
        {"RS232", "mmTimerReadDelay", "x", 100,
         "[RS232] mmTimerReadDelay=x is not a whole number of 0 or more; 100 is used"},
        // Flags are on exactly at 1.
        {"Common", "Debug", "2", 0, "[Common] Debug=2 is neither 0 nor 1; 0 is used"},
        {"RS232", "Debug", "on", 0, "[RS232] Debug=on is neither 0 nor 1; 0 is used"},
        {"Common", "Debug_Display", "1", 1, ""},
        // Numbers without a default.
        {"Common", "def_Temp", "warm", NoNumber, "[Common] def_Temp=warm is not a number; none is used"},
        {"Common", "def_Temp", "37,5", 37.5, ""},
        {"Common", "def_UMin", "fast", 60, "[Common] def_UMin=fast is not a whole number; 60 is used"},
        {"Common", "def_UMin", "-20", -20, ""}, // no range: kept as before
        // Keys whose feature stays off.
        {"Common", "def_TempAlarm", "150", NoNumber,
         "[Common] def_TempAlarm=150 is not a number from 0 to 100; no default band is used"},
        {"Common", "def_TempAlarm", "0.5", 0.5, ""},
        {"Logging", "SampleRate", "0", 300,
         "[Logging] SampleRate=0 is not a whole number from 1 to 8639999; data logging stays off"},
        {"Logging", "AutoStart", "yes", 0, "[Logging] AutoStart=yes is neither 0 nor 1; data logging stays off"},
        {"Alarms", "Repeat", "-1", 600, "[Alarms] Repeat=-1 is not a whole number from 0 to 86400; 600 is used"},
        {"Alarms", "MaxRunning", "65", 4, "[Alarms] MaxRunning=65 is not a whole number from 1 to 64; 4 is used"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("[") + c.section + "] " + c.key + "=" + c.text;
        const TSettingValue v = ReadSetting(&With(c.section, c.key, c.text), c.section, c.key);
        EXPECT_EQ(v.number, c.number) << name;
        EXPECT_EQ(v.bad, *c.problem != '\0') << name;
        EXPECT_EQ(SettingsProblems(ini), *c.problem ? std::vector<std::string>{c.problem} : std::vector<std::string>{})
            << name;
    }
}

TEST_F(SettingsTableTest, TextsAreTakenAsTheyAreAndAbsentKeysGiveTheirDefaults)
{
    WriteFileBytes(path, "[General]\r\nTitle= Lab 2 | north \r\n[Ports]\r\nCOM=/dev/odd\r\nLPT1=/dev/lp0\r\n");
    EXPECT_EQ(SettingText(&ini, "General", "Title"), "Lab 2 | north");
    EXPECT_EQ(SettingText(&ini, "Ports", "COM"), "/dev/odd"); // [Ports] takes any port name
    EXPECT_EQ(SettingText(&ini, "ports", "lpt1"), "/dev/lp0");
    EXPECT_EQ(SettingText(&ini, "RS232", "Port"), "1, 9600,n,8,1");
    EXPECT_EQ(SettingWhole(nullptr, "RS232", "mmTimerInt"), 50);
    EXPECT_TRUE(IsNoNumber(SettingNumber(nullptr, "Common", "def_Temp")));
    EXPECT_FALSE(SettingFlag(nullptr, "Logging", "AutoStart"));
    EXPECT_TRUE(SettingsProblems(ini).empty());
}

TEST_F(SettingsTableTest, KeysAreFoundWithoutRegardToCaseAndOnlyWhenDeclared)
{
    EXPECT_NE(FindSetting("rs232", "MMTIMERINT"), nullptr);
    EXPECT_NE(FindSetting("General", "TraderInfo1"), nullptr);
    EXPECT_NE(FindSetting("General", "traderinfo6"), nullptr);
    EXPECT_EQ(FindSetting("General", "TraderInfo7"), nullptr);
    EXPECT_EQ(FindSetting("General", "TraderInfo0"), nullptr);
    EXPECT_EQ(FindSetting("General", "TraderInfo"), nullptr);
    EXPECT_EQ(FindSetting("General", "TraderInfo1x"), nullptr);
    EXPECT_EQ(FindSetting("RS232", "mmTimer"), nullptr);
    EXPECT_THROW(ReadSetting(&ini, "RS232", "NoSuchKey"), std::logic_error);
    EXPECT_TRUE(FindSetting("ProfileRun", "File")->state);
    EXPECT_FALSE(FindSetting("RS232", "Port")->state);
}

TEST_F(SettingsTableTest, EveryRowIsWholeAndItsDefaultPassesItsOwnCheck)
{
    for (const TSettingRow& row : SettingsTable()) {
        const std::string name = std::string("[") + row.section + "] " + row.key;
        EXPECT_TRUE(*row.what) << name;
        EXPECT_LE(row.low, row.high) << name;
        EXPECT_EQ(row.bad == TSettingBad::Off, *row.offText != '\0') << name;
        if (row.keys == TSettingKeys::Any) {
            EXPECT_TRUE(row.type == TSettingType::Text && !row.check)
                << name << ": only unchecked text rows may stand for every key";
        }
        const TSettingValue v = CheckSetting(row, row.defaultText);
        EXPECT_FALSE(v.bad) << name;
        if (*row.defaultText && row.type != TSettingType::Text) {
            EXPECT_GE(v.number, row.low) << name;
            EXPECT_LE(v.number, row.high) << name;
        }
        // Declared once: no other row answers for the same key.
        const std::string key = row.keys == TSettingKeys::Numbered ? row.key + std::to_string(row.firstNo) : row.key;
        EXPECT_EQ(FindSetting(row.section, key), &row) << name;
    }
}

// The kinds of row that later keys use: a word from a list, a text with a check of its own.
TEST(SettingsRowTest, ChoicesAndTextsWithChecksOfTheirOwn)
{
    const TSettingRow choice{.section = "Alarms", .key = "AckComment", .type = TSettingType::Choice,
                             .defaultText = "optional", .what = "-", .choices = "required, optional, off"};
    EXPECT_EQ(CheckSetting(choice, "Required").used, "required");
    EXPECT_EQ(CheckSetting(choice, "off").used, "off");
    EXPECT_EQ(CheckSetting(choice, "").used, "optional");
    const TSettingValue bad = CheckSetting(choice, "of");
    EXPECT_TRUE(bad.bad);
    EXPECT_EQ(SettingProblemText("Alarms", "AckComment", bad),
              "[Alarms] AckComment=of is not one of required, optional, off; optional is used");

    const TSettingRow listen{.section = "Metrics", .key = "Listen", .bad = TSettingBad::Off,
                             .offText = "the exporter stays off", .what = "-",
                             .check = [](const std::string& t) {
                                 return t.find(':') == std::string::npos ? std::string("is not an address:port")
                                                                         : std::string();
                             }};
    EXPECT_FALSE(CheckSetting(listen, "127.0.0.1:9464").bad);
    const TSettingValue off = CheckSetting(listen, "9464");
    EXPECT_TRUE(off.off);
    EXPECT_EQ(SettingProblemText("Metrics", "Listen", off),
              "[Metrics] Listen=9464 is not an address:port; the exporter stays off");
}

TEST_F(SettingsTableTest, OneSettingsLinePerBadValueInTheMessageLog)
{
    WriteFileBytes(path, "[RS232]\r\nmmTimerInt=0\r\nNoAnswerTimeout=-5\r\nReconnectInterval=3\r\n"
                         "[General]\r\nTraderInfo4=x\r\n[Alarms]\r\nTimeout=ten\r\n");
    ReportSettings(ini);
    EXPECT_EQ(MsgLines().size(), 3u);
    EXPECT_EQ(MsgLinesWith("{Settings} [RS232] mmTimerInt=0 is not a whole number from 10 to 10000; 50 is used"), 1);
    EXPECT_EQ(MsgLinesWith("{Settings} [RS232] NoAnswerTimeout=-5 is not a whole number from 0 to 86400; 10 is used"),
              1);
    EXPECT_EQ(MsgLinesWith("{Settings} [Alarms] Timeout=ten is not a whole number from 1 to 86400; 30 is used"), 1);

    // The keys a dialog saved: only theirs.
    ResetMsgs();
    ReportSettings(ini, {{"RS232", "Port"}, {"RS232", "mmTimerInt"}});
    EXPECT_EQ(MsgLines().size(), 1u);
    EXPECT_EQ(MsgLinesWith("{Settings} [RS232] mmTimerInt=0"), 1);
}

// The first settings file: every setting commented out with its default, so that each
// reads as absent (its default in force) and a later default change still applies.
TEST(SettingsDefaultsTest, FirstSettingsFileListsTheDefaultsCommentedOut)
{
    const std::string text = SettingsFileDefaults();
    TIniText ini(text);
    EXPECT_TRUE(ini.ReadSections().size() >= 5u);
    for (const TSettingRow& row : SettingsTable()) {
        const std::string name = std::string(row.section) + "/" + row.key;
        std::string value;
        const std::string key = row.keys == TSettingKeys::Numbered ? row.key + std::to_string(row.lastNo) : row.key;
        EXPECT_FALSE(ini.Find(row.section, key, value)) << name; // nothing set
        const bool listed = text.find("\r\n;" + key + "=" + row.defaultText + "\r\n") != std::string::npos;
        const bool secret = name == "General/Password" || name == "Password/Hash" || name == "Common/DeviceTag";
        EXPECT_EQ(listed, !row.state && row.keys != TSettingKeys::Any && !secret) << name;
    }
    // (a PasswordFile key names a file, not a password)
    EXPECT_EQ(text.find(";Password="), std::string::npos);
    EXPECT_EQ(text.find("[Password]"), std::string::npos);
    EXPECT_EQ(text.find("DeviceTag"), std::string::npos);
    EXPECT_EQ(text.find("[LoggingRun]"), std::string::npos);
    EXPECT_EQ(text.find("[Window]"), std::string::npos);
    // Sections in the table's order, each once, CR LF lines.
    EXPECT_EQ(text.rfind("[General]\r\n;Title=\r\n", 0), 0u);
    EXPECT_LT(text.find("[RS232]"), text.find("[Logging]"));
    EXPECT_EQ(text.find("[RS232]"), text.rfind("[RS232]"));
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// The README lists every key from the table: its settings table is the table's text.
TEST(SettingsReadmeTest, TheReadmeHoldsTheSettingsTable)
{
    std::ifstream in(TEPORA_README);
    ASSERT_TRUE(in) << TEPORA_README;
    const std::vector<std::string> want = SettingsTableMarkdown();
    std::vector<std::string> found;
    std::string line;
    while (std::getline(in, line)) {
        if (found.empty() && line != want.front())
            continue;
        if (line.empty() || line[0] != '|')
            break;
        found.push_back(line);
    }
    std::ostringstream text;
    for (const std::string& l : want)
        text << l << "\n";
    EXPECT_EQ(found, want) << "The README's settings table should read:\n" << text.str();
}

} // namespace
} // namespace tepora::testing

namespace tepora::testing {
namespace {

// The example settings file shows every setting of the table (set, or commented out
// with its default) and holds no value the table refuses.
TEST(SettingsExampleTest, TheExampleFileHoldsEveryKeyAndNoBadValue)
{
    std::ifstream in(TEPORA_EXAMPLE_INI);
    ASSERT_TRUE(in) << TEPORA_EXAMPLE_INI;
    std::string section;
    std::set<std::string> shown; // "Section/Key", set or commented out
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const std::string body = !line.empty() && line[0] == ';' ? line.substr(1) : line;
        const size_t eq = body.find('=');
        if (eq != std::string::npos && eq > 0 && body.find(' ') > eq)
            shown.insert(section + "/" + body.substr(0, eq));
    }
    for (const TSettingRow& row : SettingsTable()) {
        if (row.state || (std::string(row.section) == "General" && std::string(row.key) == "Password"))
            continue;
        std::string key = row.key;
        if (row.keys == TSettingKeys::Numbered) {
            if (row.firstNo > 9)
                continue; // the numbers beyond the last step: refused, never set
            key += std::to_string(row.firstNo);
        } else if (row.keys != TSettingKeys::One) {
            continue; // every key of a section, such as [Ports] COMn
        }
        EXPECT_TRUE(shown.count(std::string(row.section) + "/" + key))
            << "[" << row.section << "] " << key << " is not in the example settings file";
    }
    TIniFile ini(TEPORA_EXAMPLE_INI);
    EXPECT_EQ(SettingsProblems(ini), std::vector<std::string>());
}

} // namespace
} // namespace tepora::testing
