// The report's figures: the day table from small data files, the period's checks and
// the message log's episodes, configuration writes and profile runs.
#include "reports/Report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tepora {
namespace {

TrendTime At(const std::string& text)
{
    TrendTime t = 0;
    std::string error;
    EXPECT_TRUE(ParseReportTime(text, t, error)) << error;
    return t;
}

// A data-file line: ISO date, temperature, the chamber door, agitators online at 60 U/min.
std::string Line(const std::string& time, const std::string& temperature, bool door = false)
{
    return time + ";" + temperature + ";" + (door ? "1" : "0") + ";0;0;0;0;45;1;1;1;1;1;1;0;0;0;0;0;0;60;60;60;60;60;60\r\n";
}

struct DayFigures {
    uint64_t samples;
    double min, max, mean;
    long long outside, unknown, door, gaps, gapTime; // seconds
};

struct DayCase {
    const char* name;
    std::vector<std::string> lines;
    const char* from;
    const char* to;
    bool band; // 37.0 +- 0.5 in force from before the period
    std::vector<DayFigures> days;
};

TEST(ReportDayTable, Figures)
{
    const std::vector<DayCase> cases = {
        {"a day with a gap, a door, outside the band and the step before the period",
         {Line("2027-01-04 23:59:50", "37.0"), Line("2027-01-05 00:00:00", "37.0"),
          Line("2027-01-05 00:00:10", "37.8"), Line("2027-01-05 00:00:20", "37.0", true),
          Line("2027-01-05 00:00:30", "37.0"), Line("2027-01-05 00:05:00", "36.0"),
          Line("2027-01-05 00:05:10", "37.2"), Line("2027-01-05 23:59:50", "37.1"),
          Line("2027-01-06 00:00:00", "37.1"), Line("2027-01-06 00:00:10", "38.0"),
          Line("2027-01-07 00:00:00", "30.0")},
         "2027-01-05", "2027-01-07", true,
         {{7, 36.0, 37.8, 259.1 / 7, 20, 0, 10, 2, 86350}, {2, 37.1, 38.0, 37.55, 0, 0, 0, 1, 86390}}},
        {"a gap across midnight is split, counted on the day it starts",
         {Line("2027-01-05 23:59:00", "37.0"), Line("2027-01-05 23:59:10", "37.0"),
          Line("2027-01-05 23:59:20", "37.0"), Line("2027-01-06 00:01:00", "37.0"),
          Line("2027-01-06 00:01:10", "37.0")},
         "2027-01-05", "2027-01-07", true,
         {{3, 37.0, 37.0, 37.0, 0, 0, 0, 1, 40}, {2, 37.0, 37.0, 37.0, 0, 0, 0, 0, 60}}},
        {"no set point known: the time is unknown, not inside",
         {Line("2027-01-05 10:00:00", "37.0"), Line("2027-01-05 10:00:10", "39.0"),
          Line("2027-01-05 10:00:20", "37.0")},
         "2027-01-05", "2027-01-06", false, {{3, 37.0, 39.0, 113.0 / 3, 0, 20, 0, 0, 0}}},
        {"the period's end cuts the last step; junk and out-of-order lines are not samples",
         {Line("2027-01-05 11:59:40", "37.0"), "junk\r\n", Line("2027-01-05 11:59:50", "38.0"),
          Line("2027-01-05 11:59:45", "20.0"), Line("2027-01-05 12:00:00", "37.0")},
         "2027-01-05T11:59:45", "2027-01-05T11:59:55", true, {{1, 38.0, 38.0, 38.0, 5, 0, 0, 0, 0}}},
        {"a period without data has its days, empty", {Line("2027-02-01 10:00:00", "37.0")}, "2027-01-05",
         "2027-01-06", true, {{0, 0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const DayCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (const std::string& l : c.lines)
            text += l;
        std::vector<SetPointChange> sp;
        if (c.band)
            sp.push_back({At("2027-01-01"), 37.0, 0.5});
        const DataReport r = AnalyseDataText(text, At(c.from), At(c.to), sp);
        ASSERT_EQ(r.days.size(), c.days.size());
        for (size_t i = 0; i < c.days.size(); ++i) {
            SCOPED_TRACE("day " + std::to_string(i));
            const ReportDay& d = r.days[i];
            const DayFigures& x = c.days[i];
            EXPECT_EQ(d.samples, x.samples);
            if (x.samples) {
                EXPECT_NEAR(d.minTemp, x.min, 1e-4);
                EXPECT_NEAR(d.maxTemp, x.max, 1e-4);
                EXPECT_NEAR(d.MeanTemp(), x.mean, 1e-4);
            }
            EXPECT_EQ(d.outsideBand / TrendSecond, x.outside);
            EXPECT_EQ(d.bandUnknown / TrendSecond, x.unknown);
            EXPECT_EQ(d.doorOpen / TrendSecond, x.door);
            EXPECT_EQ(d.gaps, x.gaps);
            EXPECT_EQ(d.gapTime / TrendSecond, x.gapTime);
        }
    }
}

TEST(ReportDayTable, CsvAndDateFormats)
{
    // German dates read as well; the CSV has "." decimals and empty cells for a day without data.
    const std::string text = "05.01.2027 10:00:00;37.0;0;0;0;0;0;45;1;1;1;1;1;1;0;0;0;0;0;0;60;60;60;60;60;60\r\n"
                             "05.01.2027 10:00:10;37.5;1;0;0;0;0;45;1;1;1;1;1;1;0;0;0;0;0;0;60;60;60;60;60;60\r\n"
                             "05.01.2027 10:00:20;37.0;0;0;0;0;0;45;1;1;1;1;1;1;0;0;0;0;0;0;60;60;60;60;60;60\r\n";
    const DataReport r = AnalyseDataText(text, At("2027-01-05"), At("2027-01-07"), {{At("2027-01-01"), 37.0, 0.5}});
    EXPECT_EQ(r.samples, 3u);
    EXPECT_EQ(r.usualStep, 10 * TrendSecond);
    EXPECT_EQ(DayTableCsv(r), "date,samples,temperature_min_C,temperature_max_C,temperature_mean_C,outside_band_s,"
                              "band_unknown_s,door_open_s,gaps,gap_s\r\n"
                              "2027-01-05,3,37.0,37.5,37.17,0,0,10,0,0\r\n"
                              "2027-01-06,0,,,,0,0,0,0,0\r\n");
}

TEST(ReportPeriod, TimesAndLimits)
{
    struct TimeCase {
        const char* text;
        bool ok;
        const char* shown;
    };
    for (const TimeCase& c : std::vector<TimeCase>{
             {"2027-01-05", true, "2027-01-05"},
             {"2027-01-05T14:05", true, "2027-01-05 14:05:00"},
             {"2027-01-05 14:05:09", true, "2027-01-05 14:05:09"},
             {"2024-02-29", true, "2024-02-29"},
             {"2027-02-29", false, ""},
             {"2027-13-01", false, ""},
             {"2027-01-05T24:00", false, ""},
             {"05.01.2027", false, ""},
             {"2027-1-5", false, ""},
             {"2027-01-05T14", false, ""},
             {"2027-01-05T14:05:09Z", false, ""},
             {"", false, ""},
         }) {
        SCOPED_TRACE(c.text);
        TrendTime t = 0;
        std::string error;
        EXPECT_EQ(ParseReportTime(c.text, t, error), c.ok);
        if (c.ok)
            EXPECT_EQ(ReportTimeText(t, true), c.shown);
        else
            EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
    }
    struct PeriodCase {
        const char* from;
        const char* to;
        bool ok;
    };
    for (const PeriodCase& c : std::vector<PeriodCase>{
             {"2027-01-05", "2027-01-06", true},
             {"2027-01-05", "2027-01-05", false},
             {"2027-01-06", "2027-01-05", false},
             {"2027-01-01", "2028-01-01", true},
             {"2027-01-01", "2028-01-01T00:00:01", false},
             {"2024-02-29", "2025-02-28", true},
             {"2024-02-29", "2025-03-01", false},
         }) {
        SCOPED_TRACE(std::string(c.from) + " " + c.to);
        EXPECT_EQ(CheckReportPeriod(At(c.from), At(c.to)).empty(), c.ok);
    }
    EXPECT_EQ(ReportFileStamp(At("2027-01-05T14:05")), "2027-01-05T14-05-00");
    EXPECT_EQ(DurationText(3725 * TrendSecond), "1 h 02 min 05 s");
}

// The alarms' own lines: the delivery after the delay, and one acknowledgement line per
// alarm with the user and the comment.
TEST(ReportMsgs, TheAlarmsOwnDeliveryAndAcknowledgementLines)
{
    const std::string log =
        "2027-01-05 08:00:00  [lab]  {Warning} Temperature is OUT OF VALID RANGE (38.1)\r\n"
        "2027-01-05 08:01:00  [lab]  {Alarm} Temperature out of range delivered\r\n"
        "2027-01-05 08:01:00  [lab]  {Alarm} Temperature out of range escalation step 1\r\n"
        "2027-01-05 08:02:00  [ann]  {Alarm} Temperature out of range acknowledged by ann: door: left open\r\n"
        "2027-01-05 08:05:00  [lab]  {Information} Temperature is OK (37.2)\r\n"
        "2027-01-05 09:00:00  [lab]  {Warning} Agitator TL is OFFLINE\r\n"
        "2027-01-05 09:01:00  [lab]  {Alarm} Agitator TL offline delivered\r\n"
        "2027-01-05 09:02:00  [ann]  {Alarm} Agitator TL offline acknowledged by ann\r\n";
    const MsgReport r = AnalyseMsgs(ParseMsgLog(log, nullptr), At("2027-01-05"), At("2027-01-06"));
    ASSERT_EQ(r.alarms.size(), 2u);
    const AlarmEpisode& temp = r.alarms[0];
    EXPECT_EQ(temp.subject, "Temperature out of range");
    EXPECT_EQ(temp.raised, At("2027-01-05T08:00"));
    EXPECT_EQ(temp.delivered, At("2027-01-05T08:01"));
    EXPECT_EQ(temp.acknowledged, At("2027-01-05T08:02"));
    EXPECT_EQ(temp.comment, "door: left open");
    EXPECT_EQ(temp.cleared, At("2027-01-05T08:05"));
    const AlarmEpisode& ag = r.alarms[1];
    EXPECT_EQ(ag.delivered, At("2027-01-05T09:01"));
    EXPECT_EQ(ag.acknowledgedBy, "ann");
    EXPECT_EQ(ag.comment, "");
}

TEST(ReportMsgs, EpisodesChangesAndRuns)
{
    const std::string log =
        "2027-01-04 22:00:00  [lab]  Device found: INC-7 V2.10\r\n"
        "2027-01-04 22:00:01  [lab]  {Information} Set point in force: 37.0 \u00B1 0.5 \u00B0C\r\n"
        "2027-01-04 23:00:00  [lab]  {Warning} Agitator TL is OFFLINE\r\n"
        "2027-01-04 23:30:00  [lab]  {Profile} warm-up started\r\n"
        "2027-01-05  [lab]  {Warning} ALARM: Agitator TL offline\r\n"
        "2027-01-05 08:00:00  [lab]  {Warning} Temperature is OUT OF VALID RANGE (38.1)\r\n"
        "2027-01-05 08:00:30  [lab]  {Warning} ALARM: Temperature out of range\r\n"
        "2027-01-05 08:02:00  [ann]  {Information} Alarms acknowledged (comment: door left open)\r\n"
        "2027-01-05 08:05:00  [lab]  {Information} Temperature is OK (37.2)\r\n"
        "2027-01-05 09:00:00  [lab]  {Information} Agitator TL is ONLINE\r\n"
        "not a line of the log\r\n"
        "2027-01-05 10:00:00  [ann]  {Information} Configuration written: Set point 37.0 -> 30.0 (reason: test)\r\n"
        "2027-01-05 10:00:01  [ann]  {Information} Set point in force: 30.0 \u00B1 1.5 \u00B0C\r\n"
        "2027-01-05 11:00:00  [lab]  {Profile} warm-up finished\r\n"
        "2027-01-05 12:00:00  [ann]  {Profile} hold started by ann (reason: lot 7 started by hand)\r\n"
        "2027-01-05 13:00:00  [ann]  {Profile} night started by ann\r\n"
        "2027-01-05 14:00:00  [bob]  {Profile} night stopped by bob (reason: power cut)\r\n"
        "2027-01-06 01:00:00  [lab]  {Warning} Agitator BR door is OPEN\r\n";
    uint64_t bad = 0;
    const std::vector<MsgLine> lines = ParseMsgLog(log, &bad);
    EXPECT_EQ(bad, 1u);
    const MsgReport r = AnalyseMsgs(lines, At("2027-01-05"), At("2027-01-06"));
    EXPECT_EQ(r.deviceIdentity, "INC-7 V2.10");
    EXPECT_EQ(r.lines, 12u);
    ASSERT_EQ(r.setPoints.size(), 2u);
    EXPECT_EQ(r.setPoints[0].from, At("2027-01-04T22:00:01"));
    EXPECT_EQ(*r.setPoints[0].band, 0.5);
    EXPECT_EQ(*r.setPoints[1].setPoint, 30.0);
    EXPECT_EQ(*r.setPoints[1].band, 1.5);

    ASSERT_EQ(r.alarms.size(), 2u);
    const AlarmEpisode& ag = r.alarms[0]; // open at the period's start, delivered at midnight
    EXPECT_EQ(ag.subject, "Agitator TL offline");
    EXPECT_EQ(ag.raised, At("2027-01-04T23:00"));
    EXPECT_EQ(ag.delivered, At("2027-01-05"));
    EXPECT_EQ(ag.cleared, At("2027-01-05T09:00"));
    const AlarmEpisode& temp = r.alarms[1];
    EXPECT_EQ(temp.subject, "Temperature out of range");
    EXPECT_EQ(temp.raiseText, "Temperature is OUT OF VALID RANGE (38.1)");
    EXPECT_EQ(temp.delivered, At("2027-01-05T08:00:30"));
    EXPECT_EQ(temp.acknowledged, At("2027-01-05T08:02"));
    EXPECT_EQ(temp.acknowledgedBy, "ann");
    EXPECT_EQ(temp.comment, "door left open");
    EXPECT_EQ(temp.cleared, At("2027-01-05T08:05"));
    EXPECT_EQ(ag.acknowledgedBy, "ann"); // one acknowledgement takes every open alarm

    ASSERT_EQ(r.configChanges.size(), 1u);
    EXPECT_EQ(r.configChanges[0].text, "Set point 37.0 -> 30.0 (reason: test)");
    EXPECT_EQ(r.configChanges[0].user, "ann");

    // Plain lines and those naming the operator (and a reason) read alike.
    ASSERT_EQ(r.profiles.size(), 3u);
    EXPECT_EQ(r.profiles[0].name, "warm-up");
    EXPECT_EQ(r.profiles[0].started, At("2027-01-04T23:30"));
    EXPECT_EQ(r.profiles[0].how, "finished");
    EXPECT_EQ(r.profiles[1].name, "hold");
    EXPECT_EQ(r.profiles[1].started, At("2027-01-05T12:00"));
    EXPECT_FALSE(r.profiles[1].ended.has_value());
    EXPECT_EQ(r.profiles[2].name, "night");
    EXPECT_EQ(r.profiles[2].ended, At("2027-01-05T14:00"));
    EXPECT_EQ(r.profiles[2].how, "stopped");
}

} // namespace
} // namespace tepora
