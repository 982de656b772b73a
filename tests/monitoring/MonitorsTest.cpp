// The alarm monitors on sequences of values.
#include <gtest/gtest.h>

#include <limits>

#include "monitoring/Bands.h"
#include "tests/monitoring/MonitoringFixture.h"

namespace tepora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Feeds the temperature, door and speed monitors one value after another and compares the messages
// that each step adds to the log. The monitors work on previous and current values in the shared
// ZEVO_Inc record, so a test prepares the bands and that record before its first step. Some tests
// call a monitor directly, through the two feed helpers or on flags set by hand; others pass a
// whole status answer to DecodeStatusAnswer, so that decoding and monitoring are checked together.
// Further tests put edge and extreme values to the band functions and compare the view's colour
// with the monitor's verdict.
class MonitorsTest : public MonitoringTest {
protected:
    // What the decoder does with a new temperature before the monitor runs.
    std::vector<std::string> FeedTemp(double temp)
    {
        // The log keeps growing during a test, so its length is taken first and only messages
        // added after this point are returned.
        std::size_t mark = MsgTexts().size();
        // The old value has to be saved before the new one overwrites it; in the other order both
        // would be equal and no change would be visible.
        ZEVO_Inc.oldTemp = ZEVO_Inc.currTemp;
        ZEVO_Inc.currTemp = temp;
        TemperatureMonitor();
        return MsgsSince(mark);
    }
    // Unlike FeedTemp this moves no values itself: SpeedMonitor's counterpart AgitatorSpeedMonitor
    // shifts currUMin to oldUMin and stores the new speed.
    std::vector<std::string> FeedSpeed(int agitator, int32_t speed)
    {
        std::size_t mark = MsgTexts().size();
        AgitatorSpeedMonitor(agitator, speed);
        return MsgsSince(mark);
    }
};

// One temperature answer: the band in force, the temperature, the message expected.
struct TempStep {
    // The band runs from setPoint - alarm to setPoint + alarm, so 37.0 and 0.5 cover 36.5 to 37.5.
    // Each step carries its own band, which lets a sequence move the band while the temperature
    // stands still.
    double setPoint, alarm, temp;
    const char* message; // "" for none
};

struct TempSequence {
    const char* name;
    double defTemp; // start value of currTemp (NoNumber: setting empty)
    std::vector<TempStep> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TempSequence. Failures then show the sequence name instead of raw bytes.
void PrintTo(const TempSequence& c, std::ostream* os)
{
    *os << c.name;
}


// With a start value of 37.0 a first answer inside the band is silent; with NoNumber the first
// answer is reported whichever side it falls on. In the narrowed band 37.3 is 0.3 away from 37.0,
// inside 0.5 but outside 0.2. With set point and alarm both 0.0 the band is the single value 0.0,
// so 37.0 is outside.
const TempSequence TempSequences[] = {
    {"LeavesAndReentersTheBand", 37.0,
     {{37.0, 0.5, 37.4, ""},
      {37.0, 0.5, 37.6, "{Warning} Temperature is OUT OF VALID RANGE (37.6)"},
      {37.0, 0.5, 37.6, ""},
      {37.0, 0.5, 37.4, "{Information} Temperature is OK (37.4)"},
      {37.0, 0.5, 37.4, ""}}},
    {"BandEdgesBelongToTheBand", 37.0,
     {{37.0, 0.5, 37.5, ""}, {37.0, 0.5, 36.5, ""}, {37.0, 0.5, 37.0, ""}}},
    {"FirstAnswerWithinWithoutDefault", NoNumber,
     {{37.0, 0.5, 37.2, "{Information} Temperature is OK (37.2)"}, {37.0, 0.5, 37.2, ""}}},
    {"FirstAnswerOutsideWithoutDefault", NoNumber,
     {{37.0, 0.5, 38.0, "{Warning} Temperature is OUT OF VALID RANGE (38.0)"},
      {37.0, 0.5, 38.0, ""}}},
    {"SetPointMovedUnderASteadyTemperature", 37.0,
     {{37.0, 0.5, 37.2, ""},
      {38.0, 0.5, 37.2, "{Warning} Temperature is OUT OF VALID RANGE (37.2)"},
      {38.0, 0.5, 37.2, ""},
      {37.0, 0.5, 37.2, "{Warning} Temperature is OK (37.2)"},
      {37.0, 0.5, 37.2, ""}}},
    {"BandNarrowedUnderASteadyTemperature", 37.0,
     {{37.0, 0.5, 37.3, ""},
      {37.0, 0.2, 37.3, "{Warning} Temperature is OUT OF VALID RANGE (37.3)"},
      {37.0, 0.2, 37.1, "{Information} Temperature is OK (37.1)"}}},
    {"NoNumberTemperatureIsOutside", 37.0,
     {{37.0, 0.5, -123450.0, "{Warning} Temperature is OUT OF VALID RANGE (-123450.0)"},
      {37.0, 0.5, 37.0, "{Information} Temperature is OK (37.0)"}}},
    {"ConfigurationNotYetRead", 37.0,
     {{0.0, 0.0, 37.0, "{Warning} Temperature is OUT OF VALID RANGE (37.0)"},
      {0.0, 0.0, 0.0, "{Information} Temperature is OK (0.0)"}}},
};

// MonitorsTest already derives from the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class TempSequenceTest : public MonitorsTest, public ::testing::WithParamInterface<TempSequence> {};

TEST_P(TempSequenceTest, ReportsEachConditionOnce)
{
    const TempSequence& seq = GetParam();
    // InitIncRecord takes the starting currTemp from def_Temp, so the default must be set before
    // the call.
    def_Temp = seq.defTemp;
    InitIncRecord();
    int i = 0;
    for (const TempStep& step : seq.steps) {
        SCOPED_TRACE("step " + std::to_string(++i));
        // The band is written before the temperature is fed, because the monitor judges the new
        // value against the band in force at that moment.
        ZEVO_Inc.TempSetPoint = step.setPoint;
        ZEVO_Inc.TempAlarm = step.alarm;
        const auto msgs = FeedTemp(step.temp);
        // An empty text means that no message at all may appear. Otherwise ElementsAre demands
        // exactly one, so a repeated report fails too.
        if (std::string(step.message).empty())
            EXPECT_THAT(msgs, IsEmpty());
        else
            EXPECT_THAT(msgs, ElementsAre(step.message));
        // The latch always follows the newest verdict.
        EXPECT_EQ(ZEVO_Inc.TempOutOfRange,
                  std::fabs(step.temp - step.setPoint) > step.alarm);
    }
}

// The sequence names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Sequences, TempSequenceTest, ::testing::ValuesIn(TempSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorsTest, TemperatureSequenceThroughTheDecoder)
{
    SetBands(37.0, 0.5, 150, 5);
    def_Temp = 37.0;
    InitIncRecord();
    std::vector<std::vector<std::string>> got;
    // The answer carries tenths of a degree: "374" is decoded as 37.4. The repeated "376" shows
    // that staying outside the band is not reported again.
    for (const char* t : {"374", "376", "376", "374"}) {
        std::size_t mark = MsgTexts().size();
        DecodeStatusAnswer(std::string("TZ=") + t + ";000000;0;000000;000000;0;0;0;0;0;0;0;#");
        got.push_back(MsgsSince(mark));
    }
    EXPECT_THAT(got[0], IsEmpty());
    EXPECT_THAT(got[1], ElementsAre("{Warning} Temperature is OUT OF VALID RANGE (37.6)"));
    EXPECT_THAT(got[2], IsEmpty());
    EXPECT_THAT(got[3], ElementsAre("{Information} Temperature is OK (37.4)"));
    EXPECT_EQ(view.Get().currTempColor, "white");
}

TEST_F(MonitorsTest, TemperatureDebugLine)
{
    SetBands(37.0, 0.5, 150, 5);
    def_Temp = 37.0;
    InitIncRecord();
    // This call writes no line but still leaves 37.4 in currTemp, which the next call moves to
    // oldTemp; hence oldTemp=37.40 in the expected line.
    FeedTemp(37.4); // debug off: no line
    DebugCommon = true;
    FeedTemp(37.6);
    DebugCommon = false;
    EXPECT_THAT(DbgTexts(),
                ElementsAre("Temp: , oldTemp=37.40, currTemp=37.60, TempSetPoint=37.00, TempAlarm=0.50"));

    // A no-number value prints as an empty number.
    ZEVO_Inc.currTemp = NoNumber;
    DebugCommon = true;
    // FeedTemp copies the NoNumber just stored in currTemp to oldTemp, so both fields of the line
    // come out empty.
    FeedTemp(NoNumber);
    DebugCommon = false;
    EXPECT_EQ(DbgTexts().back(), "Temp: , oldTemp=, currTemp=, TempSetPoint=37.00, TempAlarm=0.50");
}

struct DoorCase {
    bool online, oldOpen, currOpen;
    const char* message;
};

TEST_F(MonitorsTest, DoorMessagesOnlyWhileOnline)
{
    // The first four rows cover every pair of old and new door state while online; the last two
    // repeat both changes offline, where they must stay silent.
    const DoorCase cases[] = {
        {true, false, true, "{Warning} Agitator ML door is OPEN"},
        {true, true, false, "{Information} Agitator ML door is CLOSED"},
        {true, true, true, ""},
        {true, false, false, ""},
        {false, false, true, ""},
        {false, true, false, ""},
    };
    for (const DoorCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.online) + std::to_string(c.oldOpen) + std::to_string(c.currOpen));
        // A fresh record for each case keeps flags of the previous row from leaking into this one.
        ZEVO_Inc = TZEVO_Inc{};
        // The arrays are indexed by agitator number, starting at 1; number 3 is the one reported
        // as ML.
        ZEVO_Inc.currOnline[3] = c.online;
        ZEVO_Inc.oldDoorOpen[3] = c.oldOpen;
        ZEVO_Inc.currDoorOpen[3] = c.currOpen;
        std::size_t mark = MsgTexts().size();
        AgitatorDoorMonitor();
        const auto msgs = MsgsSince(mark);
        if (std::string(c.message).empty())
            EXPECT_THAT(msgs, IsEmpty());
        else
            EXPECT_THAT(msgs, ElementsAre(c.message));
    }
}

TEST_F(MonitorsTest, DoorOpenAndCloseThroughTheDecoder)
{
    SetBands(37.0, 0.5, 150, 5);
    def_Temp = 37.0;
    InitIncRecord();
    // Builds an answer that differs only in the online and door fields. Their digits run from
    // agitator 1 on the left to 6 on the right, so "000001" means BR.
    auto answer = [](const char* online, const char* doors) {
        return std::string("TZ=370;000000;0;") + online + ";" + doors + ";0;0;0;0;0;0;0;#";
    };
    // Brings BR online with its door closed before the mark is taken, so messages about coming
    // online are not counted among the door messages.
    DecodeStatusAnswer(answer("000001", "000000"));
    std::size_t mark = MsgTexts().size();
    DecodeStatusAnswer(answer("000001", "000001"));
    DecodeStatusAnswer(answer("000001", "000000"));
    EXPECT_THAT(MsgsSince(mark), ElementsAre("{Warning} Agitator BR door is OPEN",
                                             "{Information} Agitator BR door is CLOSED"));
    // Offline: the flags rotate, nothing is reported.
    DecodeStatusAnswer(answer("000000", "000000"));
    // Taken after the answer that switches BR offline, so that only the door changes that follow
    // are examined.
    mark = MsgTexts().size();
    DecodeStatusAnswer(answer("000000", "000001"));
    EXPECT_TRUE(ZEVO_Inc.currDoorOpen[6]);
    DecodeStatusAnswer(answer("000000", "000000"));
    // The next answer has moved the open flag from current to old, which proves that the rotation
    // goes on while offline.
    EXPECT_TRUE(ZEVO_Inc.oldDoorOpen[6]);
    EXPECT_THAT(MsgsSince(mark), IsEmpty());
}

TEST_F(MonitorsTest, DoorDebugLines)
{
    // No agitator is set online here, yet a line is expected for all six: the debug output does
    // not depend on the online flag.
    ZEVO_Inc.oldDoorOpen[2] = true;
    ZEVO_Inc.currDoorOpen[5] = true;
    DebugCommon = true;
    AgitatorDoorMonitor();
    DebugCommon = false;
    EXPECT_THAT(DbgTexts(), ElementsAre("Agitator/Door:  1, oldDoorOpen=0, currDoorOpen=0",
                                        "Agitator/Door:  2, oldDoorOpen=1, currDoorOpen=0",
                                        "Agitator/Door:  3, oldDoorOpen=0, currDoorOpen=0",
                                        "Agitator/Door:  4, oldDoorOpen=0, currDoorOpen=0",
                                        "Agitator/Door:  5, oldDoorOpen=0, currDoorOpen=1",
                                        "Agitator/Door:  6, oldDoorOpen=0, currDoorOpen=0"));
}

struct SpeedStep {
    int32_t speed;
    const char* message;
};

TEST_F(MonitorsTest, SpeedLeavesAndReentersTheBand)
{
    SetBands(37.0, 0.5, 150, 5);
    ZEVO_Inc.currOnline[1] = true;
    // With firstRun still set, the monitor would drop the first speed of the table instead of
    // judging it.
    ZEVO_Inc.firstRun[1] = false;
    ZEVO_Inc.currUMin[1] = 150; // previous speed within the band
    // The band is 145 to 155 with both edges inside. NoInt counts as outside and prints as an
    // empty number.
    const SpeedStep steps[] = {
        {160, "{Warning} Agitator TL U/min is OUT OF RANGE (160)"},
        {162, ""},
        {150, "{Information} Agitator TL U/min is OK (150)"},
        {145, ""},
        {155, ""},
        {156, "{Warning} Agitator TL U/min is OUT OF RANGE (156)"},
        {144, ""}, // outside to outside: no latch, no message
        {145, "{Information} Agitator TL U/min is OK (145)"},
        {NoInt, "{Warning} Agitator TL U/min is OUT OF RANGE ()"},
    };
    int i = 0;
    for (const SpeedStep& step : steps) {
        SCOPED_TRACE("step " + std::to_string(++i));
        const auto msgs = FeedSpeed(1, step.speed);
        if (std::string(step.message).empty())
            EXPECT_THAT(msgs, IsEmpty());
        else
            EXPECT_THAT(msgs, ElementsAre(step.message));
        // The speed is stored even when nothing is reported, so each step is judged against the
        // one before it.
        EXPECT_EQ(ZEVO_Inc.currUMin[1], step.speed);
    }
}

TEST_F(MonitorsTest, FirstSpeedAfterComingOnlineIsDropped)
{
    SetBands(37.0, 0.5, 150, 5); // def_UMin 60 from the fixture
    DecodeStatusAnswer("TZ=370;000000;0;010000;000000;0;150;0;0;0;0;2;#"); // agitator 2 online
    EXPECT_TRUE(ZEVO_Inc.firstRun[2]);
    EXPECT_THAT(FeedSpeed(2, 150), IsEmpty());
    // The 150 was discarded and both values hold the default of 60. As 60 lies outside 145 to 155,
    // the second 150 counts as a return to the band and is reported as OK.
    EXPECT_EQ(ZEVO_Inc.currUMin[2], 60);
    EXPECT_EQ(ZEVO_Inc.oldUMin[2], 60);
    EXPECT_FALSE(ZEVO_Inc.firstRun[2]);
    EXPECT_THAT(FeedSpeed(2, 150), ElementsAre("{Information} Agitator TR U/min is OK (150)"));
}

TEST_F(MonitorsTest, OfflineAgitatorTakesSpeedsSilently)
{
    SetBands(37.0, 0.5, 150, 5);
    ZEVO_Inc.firstRun[4] = false;
    ZEVO_Inc.currUMin[4] = 150;
    // 200 is beyond the upper edge of 155, so an online agitator would cause a warning here;
    // offline, the values merely move on.
    EXPECT_THAT(FeedSpeed(4, 200), IsEmpty());
    EXPECT_EQ(ZEVO_Inc.oldUMin[4], 150);
    EXPECT_EQ(ZEVO_Inc.currUMin[4], 200);
}

TEST_F(MonitorsTest, SpeedMonitorIgnoresAgitatorNumbersOutsideOneToSix)
{
    SetBands(37.0, 0.5, 150, 5);
    const TZEVO_Inc before = ZEVO_Inc;
    // These numbers would index outside the per-agitator arrays, so the monitor must reject them
    // before it touches the record.
    for (int a : {0, 7, -1, NoInt, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
        EXPECT_THAT(FeedSpeed(a, 150), IsEmpty()) << a;
    EXPECT_EQ(ZEVO_Inc.currUMin, before.currUMin);
    EXPECT_EQ(ZEVO_Inc.firstRun, before.firstRun);
}

TEST_F(MonitorsTest, SpeedBandDoesNotOverflow)
{
    // Set point minus half-width does not fit into 32 bits here, so edges computed in int32_t
    // would overflow.
    SetBands(37.0, 0.5, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    ZEVO_Inc.currOnline[1] = true;
    ZEVO_Inc.firstRun[1] = false;
    ZEVO_Inc.currUMin[1] = std::numeric_limits<int32_t>::min(); // within
    EXPECT_THAT(FeedSpeed(1, std::numeric_limits<int32_t>::max()),
                ElementsAre("{Warning} Agitator TL U/min is OUT OF RANGE (2147483647)"));
}

// The one band rule: edges belong to the band, a negative half-width holds nothing,
// no device value overflows.
TEST(BandRule, EdgesAndExtremes)
{
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    // The distance decides: from 0 to Max it equals the half-width Max and is within, from -1 it
    // is one more and outside. A half-width of -1 excludes even the set point itself.
    struct SpeedCase {
        int32_t speed, setPoint, halfWidth;
        bool within;
    } speeds[] = {
        {145, 150, 5, true},  {155, 150, 5, true},   {144, 150, 5, false}, {156, 150, 5, false},
        {150, 150, 0, true},  {150, 150, -1, false}, {Max, Min, Max, false}, {Min, Min, Max, true},
        {0, Max, Max, true}, {-1, Max, Max, false}, {Min, Max, Max, false},
    };
    for (const SpeedCase& c : speeds)
        EXPECT_EQ(SpeedWithinBand(c.speed, c.setPoint, c.halfWidth), c.within)
            << c.speed << " around " << c.setPoint << " +/- " << c.halfWidth;

    // Every comparison with NaN is false, so NaN must come out as not within. The distance between
    // 1e308 and -1e308 overflows to infinity, which exceeds any finite half-width.
    struct TempCase {
        double temp, setPoint, halfWidth;
        bool within;
    } temps[] = {
        {37.5, 37.0, 0.5, true}, {36.5, 37.0, 0.5, true},  {37.51, 37.0, 0.5, false},
        {37.0, 37.0, 0.0, true}, {37.0, 37.0, -0.1, false},
        {std::numeric_limits<double>::quiet_NaN(), 37.0, 0.5, false},
        {1e308, -1e308, 1e308, false},
    };
    for (const TempCase& c : temps)
        EXPECT_EQ(TempWithinBand(c.temp, c.setPoint, c.halfWidth), c.within)
            << c.temp << " around " << c.setPoint << " +/- " << c.halfWidth;
}

// The colour of the temperature box and the monitor's verdict come from the same rule:
// red exactly when the monitor holds the temperature out of range.
TEST_F(MonitorsTest, TemperatureColourAgreesWithTheMonitor)
{
    SetBands(37.0, 0.5, 150, 5);
    def_Temp = 37.0;
    InitIncRecord();
    // 37.5 and 36.5 are the edges, 37.6 and 36.4 lie just beyond them, and the last two values are
    // far outside.
    for (const char* t : {"375", "376", "365", "364", "370", "-5", "999999"}) {
        DecodeStatusAnswer(std::string("TZ=") + t + ";000000;0;000000;000000;0;0;0;0;0;0;0;#");
        EXPECT_EQ(view.Get().currTempColor, ZEVO_Inc.TempOutOfRange ? "red" : "white") << t;
    }
}

TEST_F(MonitorsTest, SpeedDebugLine)
{
    SetBands(37.0, 0.5, 150, 5);
    ZEVO_Inc.currOnline[1] = true;
    DebugCommon = true;
    FeedSpeed(1, 150); // first run: dropped, the line shows the values after the drop
    // The dropped 150 was never stored, so oldUMin is still 60. Speeds are padded to three places,
    // but a longer one such as 1500 is printed in full.
    FeedSpeed(1, 1500);
    DebugCommon = false;
    EXPECT_THAT(DbgTexts(),
                ElementsAre("Agitator:  1, firstRun=  1, oldUMin= 60, currUMin= 60, UMin=150, UMinDelta=  5",
                            "Agitator:  1, firstRun=  0, oldUMin= 60, currUMin=1500, UMin=150, UMinDelta=  5"));
}

} // namespace
} // namespace tepora::testing
