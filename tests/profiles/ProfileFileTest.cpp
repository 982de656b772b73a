// Profile files: the safe file name, the duration texts, writing and reading back,
// files written by hand, broken files and the folder listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/ProfileFile.h"
#include "values/ProgramValues.h"
#include "tests/profiles/ProfileSteps.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(ProfileFileName, KeepsLettersDigitsBlankDashUnderscoreAndNothingElse)
{
    const struct {
        std::string name;
        std::string file;
    } cases[] = {
        {"Expression 25-C_night", "Expression 25-C_night.Ini"},
        {"  padded  ", "padded.Ini"},
        {"../../etc/passwd", "______etc_passwd.Ini"},
        {"..", "__.Ini"},
        {".hidden", "_hidden.Ini"},
        {"a/b\\c:d*e?f", "a_b_c_d_e_f.Ini"},
        {"K\xC3\xB6ln 37\xC2\xB0" "C", "K_ln 37_C.Ini"}, // a UTF-8 character is one "_"
        {"bad \xFF byte", "bad _ byte.Ini"},
        {"tab\there", "tab_here.Ini"},
        {std::string(150, 'x'), std::string(100, 'x') + ".Ini"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeProfileFileName(c.name), c.file);
    }
}

TEST(ProfileFileDurations, ReadWithOrWithoutPaddingWrittenWithUnpaddedDays)
{
    const struct {
        const char* text;
        bool ok;
        int seconds;
    } cases[] = {
        {"0 04:00:00", true, 4 * 3600},
        {"00 04:00:00", true, 4 * 3600},
        {"1 2:3:4", true, 86400 + 2 * 3600 + 3 * 60 + 4},
        {"99 23:59:59", true, MaxStepDuration},
        {"  2   00:00:01 ", true, 2 * 86400 + 1},
        {"0 00:00:00", true, 0},
        {"100 00:00:00", false, 0},
        {"0 24:00:00", false, 0},
        {"0 00:60:00", false, 0},
        {"0 00:00:60", false, 0},
        {"04:00:00", false, 0},    // no days
        {"0 04:00", false, 0},     // no seconds
        {"0 -1:00:00", false, 0},
        {"0 001:00:00", false, 0},
        {"x 01:00:00", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int seconds = -1;
        EXPECT_EQ(ParseDuration(c.text, seconds), c.ok);
        EXPECT_EQ(seconds, c.ok ? c.seconds : -1);
    }
    EXPECT_EQ(DurationText(4 * 3600), "0 04:00:00");
    EXPECT_EQ(DurationText(MaxStepDuration), "99 23:59:59");
    EXPECT_EQ(DurationText(12 * 86400 + 61), "12 00:01:01");

    int minutes = -1;
    EXPECT_TRUE(ParseUVLampDuration("01:30", minutes));
    EXPECT_EQ(minutes, 90);
    EXPECT_FALSE(ParseUVLampDuration("24:00", minutes));
    EXPECT_FALSE(ParseUVLampDuration("01:30:00", minutes));
    EXPECT_EQ(UVLampDurationText(MaxUVLampMinutes), "23:59");
}

using testing::Step;

TEST(ProfileFileText, IsTheDocumentedFormat)
{
    TProfile p;
    p.name = "Expression";
    p.steps = {Step("Growth", true, 4 * 3600, 37), Step("Overnight", false, 16 * 3600, 25.25)};
    EXPECT_EQ(ProfileFileText(p, false),
              "[Profile]\r\nName=Expression\r\n"
              "[Step1]\r\nName=Growth\r\nActive=1\r\nDuration=0 04:00:00\r\nTemperature=37.0\r\n"
              "[Step2]\r\nName=Overnight\r\nActive=0\r\nDuration=0 16:00:00\r\nTemperature=25.25\r\n");
    p.steps.resize(1);
    p.steps[0].co2 = 5;
    p.steps[0].uvLamp = true;
    p.steps[0].uvLampMinutes = 90;
    EXPECT_EQ(ProfileFileText(p, true),
              "[Profile]\r\nName=Expression\r\n"
              "[Step1]\r\nName=Growth\r\nActive=1\r\nDuration=0 04:00:00\r\nTemperature=37.0\r\n"
              "CO2=5.0\r\nUVLamp=1\r\nUVLampDuration=01:30\r\n");
}

TEST(ProfileFileRoundTrip, WhatIsWrittenReadsBackTheSame)
{
    TempDir dir;
    TProfile plain;
    plain.name = "Expression";
    plain.steps = {Step("Growth", true, 4 * 3600, 37), Step("Hold", false, 0, 20),
                   Step("Overnight", true, MaxStepDuration, 25.26)};

    TProfile co2 = plain;
    co2.name = "K\xC3\xB6ln 37\xC2\xB0";
    co2.hasCO2Keys = true;
    co2.steps[0].co2 = 5.5;
    co2.steps[0].uvLamp = true;
    co2.steps[0].uvLampMinutes = MaxUVLampMinutes;

    TProfile empty;
    empty.name = "Nothing yet";

    for (const TProfile* p : {&plain, &co2, &empty}) {
        SCOPED_TRACE(p->name);
        const std::string path = dir.File(SafeProfileFileName(p->name));
        std::string error;
        ASSERT_TRUE(WriteProfileFile(path, *p, p->hasCO2Keys, error)) << error;
        const TProfileRead r = ReadProfileFile(path);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.profile, *p);
        EXPECT_EQ(r.content, ReadFileBytes(path));
    }

    // A profile that came with CO2 keys keeps them when a device without CO2 writes it.
    const std::string path = dir.File("co2.Ini");
    std::string error;
    ASSERT_TRUE(WriteProfileFile(path, co2, false, error));
    EXPECT_EQ(ReadProfileFile(path).profile.steps[0].uvLampMinutes, MaxUVLampMinutes);
}

TEST(ProfileFileRead, AFileWrittenByHandLoads)
{
    TempDir dir;
    const std::string path = dir.File("hand.ini");
    WriteFileBytes(path,
                   "; a profile typed in an editor\n"
                   "[profile]\n"
                   "name = Night shift \n"
                   "\n"
                   "[Notes]\n"
                   "Who=somebody\n"
                   "[STEP2]\n"
                   "temperature=25,5\n"
                   "duration=12 8:00:00\n"
                   "active=0\n"
                   "name=Cool\n"
                   "[Step1]\n"
                   "Name=Warm\n"
                   "Active=1\n"
                   "Duration=00 04:00:00\n"
                   "Temperature=37\n"
                   "CO2=5\n");
    const TProfileRead r = ReadProfileFile(path);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.profile.name, "Night shift");
    ASSERT_EQ(r.profile.steps.size(), 2u);
    EXPECT_EQ(r.profile.steps[0], (TProfileStep{"Warm", true, 4 * 3600, 37.0, 5.0, false, 0}));
    EXPECT_EQ(r.profile.steps[1], (TProfileStep{"Cool", false, 12 * 86400 + 8 * 3600, 25.5, 0, false, 0}));
    EXPECT_TRUE(r.profile.hasCO2Keys);
}

TEST(ProfileFileRead, ABrokenFileGivesItsErrorAndNoProfile)
{
    const std::string head = "[Profile]\r\nName=P\r\n";
    const std::string good = "Name=S\r\nActive=1\r\nDuration=0 01:00:00\r\nTemperature=37\r\n";
    const struct {
        std::string content;
        std::string error;
    } cases[] = {
        {"", "[Profile] Name is missing"},
        {"[Step1]\r\n" + good, "[Profile] Name is missing"},
        {"[Profile]\r\nName=   \r\n", "[Profile] Name is missing"},
        {std::string("\x00\xFF\x01garbage\n[\n=\n", 14), "[Profile] Name is missing"},
        {head + "[Step1]\r\n" + good + "[Step3]\r\n" + good, "[Step3] follows no [Step2]"},
        {head + "[Step2]\r\n" + good, "[Step2] follows no [Step1]"},
        {head + "[Step01]\r\n" + good, "[Step01]: steps are named Step1, Step2, ..."},
        {head + "[Stepx]\r\n" + good, "[Stepx]: steps are named"},
        {head + "[Step1]\r\nActive=1\r\nDuration=0 01:00:00\r\nTemperature=37\r\n",
         "[Step1] Name is missing"},
        {head + "[Step1]\r\nName=S\r\nActive=2\r\nDuration=0 01:00:00\r\nTemperature=37\r\n",
         "[Step1] Active must be 0 or 1, not '2'"},
        {head + "[Step1]\r\nName=S\r\nDuration=0 01:00:00\r\nTemperature=37\r\n",
         "[Step1] Active must be 0 or 1"},
        {head + "[Step1]\r\nName=S\r\nActive=1\r\nDuration=0 24:00:00\r\nTemperature=37\r\n",
         "[Step1] Duration must be d hh:mm:ss, not '0 24:00:00'"},
        {head + "[Step1]\r\nName=S\r\nActive=1\r\nDuration=0 01:00:00\r\nTemperature=warm\r\n",
         "[Step1] Temperature must be a number of degrees Celsius, not 'warm'"},
        {head + "[Step1]\r\nName=S\r\nActive=1\r\nDuration=0 01:00:00\r\n",
         "[Step1] Temperature must be a number"},
        {head + "[Step1]\r\n" + good + "CO2=lots\r\n", "[Step1] CO2 must be a number (vol%), not 'lots'"},
        {head + "[Step1]\r\n" + good + "UVLamp=on\r\n", "[Step1] UVLamp must be 0 or 1, not 'on'"},
        {head + "[Step1]\r\n" + good + "UVLampDuration=24:00\r\n",
         "[Step1] UVLampDuration must be hh:mm, not '24:00'"},
        {head + std::string(MaxProfileFileBytes, ';'), "larger than a profile file can be"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string path = dir.File("broken.Ini");
        WriteFileBytes(path, c.content);
        const TProfileRead r = ReadProfileFile(path);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    const TProfileRead missing = ReadProfileFile(dir.File("none.Ini"));
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("cannot be read"), std::string::npos);
}

// A profile of 10,000 steps (about 730 KB, under the size bound) reads whole and in
// order; the time it takes is bench_profiles' figure.
TEST(ProfileFileRead, TenThousandStepsReadInOrder)
{
    TempDir dir;
    TProfile p;
    p.name = "Long";
    for (int i = 0; i < 10000; ++i)
        p.steps.push_back(testing::Step("Step number " + std::to_string(i + 1), i % 7 != 0, 60 + i % 3600,
                                        20.0 + (i % 200) / 10.0));
    const std::string path = dir.File("Long.Ini");
    std::string error;
    ASSERT_TRUE(WriteProfileFile(path, p, false, error)) << error;
    ASSERT_LT(ReadFileBytes(path).size(), MaxProfileFileBytes);
    const TProfileRead r = ReadProfileFile(path);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.profile, p);
    // A gap in the numbering far down is still found (a second [Step9990] counts
    // once: the first of a name).
    std::string text = ReadFileBytes(path);
    const std::string::size_type at = text.find("[Step9999]");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 10, "[Step9990]");
    WriteFileBytes(path, text);
    const TProfileRead broken = ReadProfileFile(path);
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(broken.error, "[Step10000] follows no [Step9999]");
}

TEST(ProfileFileList, ListsEveryIniFileGoodOrBroken)
{
    TempDir dir;
    WriteFileBytes(dir.File("b.Ini"), "[Profile]\r\nName=B\r\n");
    WriteFileBytes(dir.File("a.INI"), "not a profile");
    WriteFileBytes(dir.File("notes.txt"), "[Profile]\r\nName=T\r\n");
    WriteFileBytes(dir.File(".b.Ini.123-1.tmp"), "[Profile]\r\nName=B\r\n");
    WriteFileBytes(dir.File(".hidden.Ini"), "[Profile]\r\nName=H\r\n");
    std::filesystem::create_directory(dir.Path() / "sub.Ini");

    const std::vector<TProfileListEntry> list = ListProfiles(dir.Path().string());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].fileName, "a.INI");
    EXPECT_FALSE(list[0].read.ok);
    EXPECT_EQ(list[0].read.error, "[Profile] Name is missing");
    EXPECT_EQ(list[1].fileName, "b.Ini");
    EXPECT_EQ(list[1].path, dir.File("b.Ini"));
    EXPECT_TRUE(list[1].read.ok);
    EXPECT_EQ(list[1].read.profile.name, "B");

    EXPECT_TRUE(ListProfiles(dir.File("missing")).empty());
}

TEST(ProfileFileList, TheFolderLiesBesideTheSettingsFile)
{
    ResetProgramValues();
    IniFileName = "/opt/lab/tepora.Ini";
    EXPECT_EQ(ProfilesFolder(), "/opt/lab/Profiles");
    IniFileName = "tepora.Ini";
    EXPECT_EQ(ProfilesFolder(), "Profiles");
    ResetProgramValues();
}

TEST(ProfileFileChecksum, TellsContentsApart)
{
    EXPECT_EQ(ContentChecksum(""), "cbf29ce484222325");
    EXPECT_EQ(ContentChecksum("[Profile]"), ContentChecksum("[Profile]"));
    EXPECT_NE(ContentChecksum("Temperature=37"), ContentChecksum("Temperature=36"));
}

} // namespace
} // namespace tepora
