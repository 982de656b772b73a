// The [Logging] keys of an unattended start, and the headless status line.
#include <gtest/gtest.h>

#include <memory>

#include "common/Msgs.h"
#include "monitoring/DataLogging.h"
#include "common/SettingsTable.h"
#include "shell/app/Unattended.h"
#include "values/ProgramValues.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

TEST(UnattendedTest, LoggingKeys)
{
    struct Case {
        const char* autoStart;
        const char* rate;
        const char* file;
        bool on;
        int wantRate;
        std::string wantFile;
        std::string why;
    };
    const Case cases[] = {
        {nullptr, "5", "x.csv", false, 300, "", ""}, // read only with AutoStart=1
        {"0", "abc", "x.csv", false, 300, "", ""},
        {"2", nullptr, nullptr, false, 300, "", "[Logging] AutoStart=2 is neither 0 nor 1"},
        {"yes", nullptr, nullptr, false, 300, "", "[Logging] AutoStart=yes is neither 0 nor 1"},
        {"1", nullptr, nullptr, true, 300, "/data/tepora.CSV", ""},
        {"1", "1", "", true, 1, "/data/tepora.CSV", ""},
        {"1", "8639999", "runs/a.csv", true, 8639999, "/files/runs/a.csv", ""},
        {"1", "60", "/mnt/lab/b.csv", true, 60, "/mnt/lab/b.csv", ""},
        {"1", "0", nullptr, true, 300, "", "[Logging] SampleRate=0 is not a whole number from 1 to 8639999"},
        {"1", "8640000", nullptr, true, 300, "", "[Logging] SampleRate=8640000 is not a whole number from 1 to 8639999"},
        {"1", "1.5", nullptr, true, 300, "", "[Logging] SampleRate=1.5 is not a whole number from 1 to 8639999"},
        {"1", "60", "runs/", true, 60, "/files/runs/", "[Logging] DataFile=runs/ is not a file name"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TIniFile ini(dir.File("t.Ini"));
        if (c.autoStart)
            ini.WriteString("Logging", "AutoStart", c.autoStart);
        if (c.rate)
            ini.WriteString("Logging", "SampleRate", c.rate);
        if (c.file)
            ini.WriteString("Logging", "DataFile", c.file);
        const TAutoStart a = ReadAutoStart(ini, "/files", "/data/tepora.CSV");
        const std::string name = std::string(c.autoStart ? c.autoStart : "-") + "/" + (c.rate ? c.rate : "-") +
                                 "/" + (c.file ? c.file : "-");
        EXPECT_EQ(a.on, c.on) << name;
        EXPECT_EQ(a.why, c.why) << name;
        if (c.why.empty() && c.on) {
            EXPECT_EQ(a.sampleRate, c.wantRate) << name;
            EXPECT_EQ(a.dataFile, c.wantFile) << name;
        }
    }
}

class AutoStartLoggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramValues();
        ResetMsgs();
        OpenMsgFile(dir.File("t.Msg"));
        DataFileName = dir.File("default.CSV");
        SampleRate = 300;
    }
    void TearDown() override
    {
        StopLogging();
        CloseMsgFile();
        ResetMsgs();
        ResetProgramValues();
    }
    TempDir dir;
};

TEST_F(AutoStartLoggingTest, StartsWithTheValuesInForce)
{
    TIniFile ini(dir.File("t.Ini"));
    ini.WriteString("Logging", "AutoStart", "1");
    ini.WriteString("Logging", "SampleRate", "2");
    ini.WriteString("Logging", "DataFile", "s.csv");
    EXPECT_TRUE(AutoStartLogging(ini, dir.Path().string(), [] { return StartLogging(); }));
    EXPECT_TRUE(Logging);
    EXPECT_EQ(SampleRate.load(), 2);
    EXPECT_EQ(DataFileName, dir.File("s.csv"));
    EXPECT_TRUE(DataFileOpen());
}

TEST_F(AutoStartLoggingTest, RefusedValueOrUnopenableFileLeavesLoggingOff)
{
    TIniFile ini(dir.File("t.Ini"));
    ini.WriteString("Logging", "AutoStart", "1");
    ini.WriteString("Logging", "SampleRate", "-5");
    EXPECT_FALSE(AutoStartLogging(ini, dir.Path().string(), [] { return StartLogging(); }));
    EXPECT_FALSE(Logging);
    EXPECT_EQ(SettingsProblems(ini, {{"Logging", "SampleRate"}}),
              std::vector<std::string>{
                  "[Logging] SampleRate=-5 is not a whole number from 1 to 8639999; data logging stays off"});
    ini.WriteString("Logging", "SampleRate", "5");
    ini.WriteString("Logging", "DataFile", "no/such/folder/s.csv");
    EXPECT_FALSE(AutoStartLogging(ini, dir.Path().string(), [] { return StartLogging(); }));
    EXPECT_FALSE(Logging);
    EXPECT_EQ(SampleRate.load(), 300);
    EXPECT_EQ(DataFileName, dir.File("default.CSV"));
    const std::string msg = ReadFileBytes(dir.File("t.Msg"));
    // The refused rate has its {Settings} line from the start-up's check, not a second one here.
    EXPECT_EQ(msg.find("SampleRate=-5"), std::string::npos) << msg;
    EXPECT_NE(msg.find("{Warning} [Logging] DataFile " + dir.File("no/such/folder/s.csv") +
                       " cannot be opened; data logging stays off"),
              std::string::npos)
        << msg;
    EXPECT_EQ(msg.find("Starting data logging"), std::string::npos) << msg;
}

TEST(UnattendedTest, LoggingRunKeys)
{
    struct Case {
        const char* resume;
        const char* file;
        const char* rate;
        bool on;
    };
    const Case cases[] = {
        {nullptr, "/d/a.csv", "5", true}, // Resume is 1 by default
        {"1", "/d/a.csv", "8639999", true},
        {"0", "/d/a.csv", "5", false},
        {"x", "/d/a.csv", "5", true},  // a Resume that is neither 0 nor 1 is taken as its default
        {"1", "", "5", false},         // no run kept
        {"1", "/d/a.csv", "", false},
        {"1", "/d/a.csv", "0", false},
        {"1", "/d/a.csv", "abc", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TIniFile ini(dir.File("t.Ini"));
        if (c.resume)
            ini.WriteString("Logging", "Resume", c.resume);
        ini.WriteString("LoggingRun", "File", c.file);
        ini.WriteString("LoggingRun", "SampleRate", c.rate);
        const TLoggingRun run = ReadLoggingRun(ini);
        const std::string name = std::string(c.resume ? c.resume : "-") + "/" + c.file + "/" + c.rate;
        EXPECT_EQ(run.on, c.on) << name;
        if (c.on) {
            EXPECT_EQ(run.dataFile, c.file) << name;
            EXPECT_EQ(run.sampleRate, std::stoi(c.rate)) << name;
        }
    }
}

// Start keeps the run in [LoggingRun], Stop empties it; a kept run goes on at the next
// start before AutoStart, and one whose file cannot be opened gives way to AutoStart.
class LoggingRunTest : public AutoStartLoggingTest {
protected:
    void SetUp() override
    {
        AutoStartLoggingTest::SetUp();
        IniFile = std::make_unique<TIniFile>(dir.File("t.Ini"));
    }
    void TearDown() override
    {
        AutoStartLoggingTest::TearDown();
        IniFile.reset();
    }
};

TEST_F(LoggingRunTest, StartKeepsTheRunAndStopForgetsIt)
{
    SampleRate = 7;
    DataFileName = dir.File("run.csv");
    ASSERT_TRUE(StartLogging());
    EXPECT_EQ(SettingText(IniFile.get(), "LoggingRun", "File"), dir.File("run.csv"));
    EXPECT_EQ(SettingWhole(IniFile.get(), "LoggingRun", "SampleRate"), 7);
    StopLogging();
    EXPECT_EQ(SettingText(IniFile.get(), "LoggingRun", "File"), "");
    EXPECT_EQ(ReadSetting(IniFile.get(), "LoggingRun", "SampleRate").text, "");
    EXPECT_FALSE(ReadLoggingRun(*IniFile).on);
}

TEST_F(LoggingRunTest, AKeptRunGoesOnBeforeAutoStart)
{
    TIniFile& ini = *IniFile;
    ini.WriteString("Logging", "AutoStart", "1");
    ini.WriteString("Logging", "SampleRate", "2");
    ini.WriteString("Logging", "DataFile", "auto.csv");
    ini.WriteString("LoggingRun", "SampleRate", "9");
    ini.WriteString("LoggingRun", "File", dir.File("kept.csv"));
    EXPECT_TRUE(StartUpLogging(ini, dir.Path().string(), [] { return StartLogging(); }));
    EXPECT_EQ(SampleRate.load(), 9);
    EXPECT_EQ(DataFileName, dir.File("kept.csv"));
    EXPECT_TRUE(DataFileOpen());
    const std::string msg = ReadFileBytes(dir.File("t.Msg"));
    EXPECT_NE(msg.find("]  Data logging resumed after an interrupted run\r\n"), std::string::npos) << msg;
    StopLogging();

    // The kept file's folder went away: told, forgotten, and AutoStart applies.
    ini.WriteString("LoggingRun", "SampleRate", "9");
    ini.WriteString("LoggingRun", "File", dir.File("gone/kept.csv"));
    EXPECT_TRUE(StartUpLogging(ini, dir.Path().string(), [] { return StartLogging(); }));
    EXPECT_EQ(SampleRate.load(), 2);
    EXPECT_EQ(DataFileName, dir.File("auto.csv"));
    EXPECT_EQ(SettingText(&ini, "LoggingRun", "File"), dir.File("auto.csv")); // the new run is kept
    const std::string msg2 = ReadFileBytes(dir.File("t.Msg"));
    EXPECT_NE(msg2.find("{Warning} [LoggingRun] File " + dir.File("gone/kept.csv") +
                        " cannot be opened; the interrupted data logging does not go on"),
              std::string::npos)
        << msg2;
}

TEST(StatusLineTest, NamesTheLinkTemperatureAndAlarms)
{
    const double t = 46378.25; // 2026-12-22 06:00
    TAlarmStatus s;
    s.link = TLinkState::NoAnswer;
    const std::string none = StatusLine(t, s);
    EXPECT_EQ(none.substr(0, 19), "2026-12-22T06:00:00");
    EXPECT_EQ(none.substr(25), " no answer T= alarms=0");
    s.link = TLinkState::Connected;
    s.temperature = 37.25;
    s.active = {{{TAlarmKind::AgitatorOffline, 3}, t, false}, {{TAlarmKind::Temperature, 0}, t, true}};
    EXPECT_EQ(StatusLine(t, s).substr(25),
              " connected T=37.3 alarms=2: Agitator ML offline, Temperature out of range");
    s.mutedUntil = t + 0.5 / 24; // half an hour later
    const std::string muted = StatusLine(t, s);
    EXPECT_EQ(muted.substr(25, 73), " connected T=37.3 alarms=2: Agitator ML offline, Temperature out of range");
    EXPECT_EQ(muted.substr(98, 40), "; alarms muted until 2026-12-22T06:30:00") << muted;
}

// The line's temperature comes from its own listener of the polling cycle, newest
// answer first; without a feed in the list nothing reaches it.
TEST(StatusLineTest, TheFeedShowsTheNewestAnswer)
{
    const double t = 46378.25;
    auto answer = [](const std::string& text) {
        TStatusValues v;
        EXPECT_TRUE(ParseStatusAnswer(text, v));
        StatusListeners().Answer(v);
    };
    {
        TStatusLineFeed feed;
        EXPECT_NE(feed.Line(t).find(" T= alarms="), std::string::npos) << feed.Line(t);
        answer("TZ=371;000000;0;000000;000000;0;0;0;0;0;0;0;#");
        answer("TZ=372;000000;0;000000;000000;0;0;0;0;0;0;0;#");
        EXPECT_NE(feed.Line(t).find(" T=37.2 alarms="), std::string::npos) << feed.Line(t);
        EXPECT_NE(feed.Line(t).find(" T=37.2 alarms="), std::string::npos); // kept between answers
        answer("TZ=x;000000;0;000000;000000;0;0;0;0;0;0;0;#"); // shown as the record holds it
        EXPECT_NE(feed.Line(t).find(" T=-123450.0 alarms="), std::string::npos) << feed.Line(t);
    }
    const size_t listed = StatusListeners().Size();
    {
        TStatusLineFeed feed;
        EXPECT_EQ(StatusListeners().Size(), listed + 1);
    }
    EXPECT_EQ(StatusListeners().Size(), listed);
}

} // namespace
} // namespace tepora::testing
