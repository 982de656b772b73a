// The status decoder: what one answer shows, and what sequences of answers report.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>

#include "tests/monitoring/MonitoringFixture.h"

namespace tepora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The empty class gives these tests their own suite name and is the base ShownTest joins with the
// parameter interface, so both kinds of test start from the same MonitoringTest set-up.
class StatusDecoderTest : public MonitoringTest {};

TEST_F(StatusDecoderTest, PositionNames)
{
    // Indexed by agitator number, so slots 0 and 7 hold what the numbers just outside 1..6 must
    // give.
    const char* names[] = {"??", "TL", "TR", "ML", "MR", "BL", "BR", "??"};
    for (int k = 0; k <= 7; ++k)
        EXPECT_EQ(PositionName(k), names[k]) << k;
    EXPECT_EQ(PositionName(-1), "??");
    EXPECT_EQ(PositionName(NoInt), "??");
}

// One answer on a fresh record (set point 37.0 +- 0.5, speed 150 +- 5).
struct ShownCase {
    // Becomes the last part of the generated test name, so it must be unique and made only of
    // letters, digits and underscores.
    const char* name;
    std::string answer;
    // The first field counts tenths: 372 is shown as 37.2. A field that does not parse is shown as
    // -123450.0 in red.
    std::string temp, tempColor;
    // All three come from field 2. Its second character is the door, so even the short "01" opens
    // it, while "000011" turns on both the cooler and the alarm tune.
    bool door, cooler, alarmTune;
    // The heating field exactly as received, blanks and non-numeric text included.
    std::string heating;
    // True only for a number above zero: 35, 1 and " 12 " switch it on; 0, -3, "x" and an empty
    // field do not.
    bool heatingOn;
    const char* online; // a1..a6 as "1"/"0"
    // Index 0 here is agitator 1, whereas the view's arrays use the agitator number itself. An
    // offline agitator has empty text in black; an online one with its door open shows "Door" in
    // red instead of its speed. The current agitator's marker and trailing "..." appear only while
    // it is online.
    std::array<const char*, 6> speedText, speedColor, marker;
    // What lies between "TZ=" and the first "#", with the semicolons kept; anything before or
    // after that is dropped.
    std::string statusAnswer;
};

// GoogleTest finds this through the argument's namespace and prints the short name for a failing
// row instead of the object's raw bytes.
void PrintTo(const ShownCase& c, std::ostream* os)
{
    *os << c.name;
}

// Reads as 37.2 degrees, agitators 1 and 2 online, door 2 open, speeds 150 and 148, current
// agitator 2. It must stay above ShownCases, which copies it during initialisation; objects in one
// source file are initialised from top to bottom.
const std::string Twelve = "TZ=372;000011;35;110000;010000;150;148;0;0;0;0;2;#";

// Both bands include their edges: 36.5 and 37.5 are white but 37.6 is red; 145 and 155 are green
// but 144 and 156 are yellow. Blanks count differently by field: "372 " is no temperature, yet "
// 150 " is a valid speed and is shown with its blanks.
const ShownCase ShownCases[] = {
    {"TwelveFieldExample", Twelve, "37.2", "white", false, true, true, "35", true, "110000",
     {"150 U/min", "Door", "", "", "", ""},
     {"green", "red", "black", "black", "black", "black"},
     {"", "*", "", "", "", ""},
     "372;000011;35;110000;010000;150;148;0;0;0;0;2;"},
    {"SpeedBandEdgesAndMarker", "TZ=375;010000;0;111100;000000;145;155;144;156;0;0;1;#", "37.5",
     "white", true, false, false, "0", false, "111100",
     {"145 U/min...", "155 U/min", "144 U/min", "156 U/min", "", ""},
     {"green", "green", "yellow", "yellow", "black", "black"},
     {"*", "", "", "", "", ""},
     "375;010000;0;111100;000000;145;155;144;156;0;0;1;"},
    {"Field12EndedByHash", "TZ=365;0;-3;100000;000000;150;0;0;0;0;0;2#", "36.5", "white", false,
     false, false, "-3", false, "100000",
     {"150 U/min", "", "", "", "", ""},
     {"green", "black", "black", "black", "black", "black"},
     {"", "", "", "", "", ""},
     "365;0;-3;100000;000000;150;0;0;0;0;0;2"},
    {"ShortStatusField", "TZ=376;01;1;000000;000000;0;0;0;0;0;0;0;#", "37.6", "red", true, false,
     false, "1", true, "000000",
     {"", "", "", "", "", ""},
     {"black", "black", "black", "black", "black", "black"},
     {"", "", "", "", "", ""},
     "376;01;1;000000;000000;0;0;0;0;0;0;0;"},
    {"EmptyTemperatureAndHeating", "TZ=;000000;;000001;000001;0;0;0;0;0;0;6;#", "-123450.0", "red",
     false, false, false, "", false, "000001",
     {"", "", "", "", "", "Door"},
     {"black", "black", "black", "black", "black", "red"},
     {"", "", "", "", "", "*"},
     ";000000;;000001;000001;0;0;0;0;0;0;6;"},
    {"TemperatureWithTrailingBlankAndFieldsAsReceived",
     "TZ=372 ;000100; 12 ;010000;000000;0; 150 ;0;0;0;0; 2;#", "-123450.0", "red", false, false,
     false, " 12 ", true, "010000",
     {"", " 150  U/min...", "", "", "", ""},
     {"black", "green", "black", "black", "black", "black"},
     {"", "*", "", "", "", ""},
     "372 ;000100; 12 ;010000;000000;0; 150 ;0;0;0;0; 2;"},
    {"CommaDecimalTemperatureNonNumericSpeed", "TZ=372,0;000000;x;100000;000000;abc;0;0;0;0;0;9;#",
     "37.2", "white", false, false, false, "x", false, "100000",
     {"abc U/min", "", "", "", "", ""},
     {"yellow", "black", "black", "black", "black", "black"},
     {"", "", "", "", "", ""},
     "372,0;000000;x;100000;000000;abc;0;0;0;0;0;9;"},
    {"OnlyTheTemperature", "TZ=372;#", "37.2", "white", false, false, false, "", false, "000000",
     {"", "", "", "", "", ""},
     {"black", "black", "black", "black", "black", "black"},
     {"", "", "", "", "", ""},
     "372;"},
    {"NoFieldEnded", "TZ=372#", "-123450.0", "red", false, false, false, "", false, "000000",
     {"", "", "", "", "", ""},
     {"black", "black", "black", "black", "black", "black"},
     {"", "", "", "", "", ""},
     "372"},
    {"MoreThanTwelveFieldsAndASecondAnswer",
     "junk;TZ=370;000000;0;001000;000000;0;0;151;0;0;0;3;77;88;#TZ=999;111111;#", "37.0", "white",
     false, false, false, "0", false, "001000",
     {"", "", "151 U/min...", "", "", ""},
     {"black", "black", "green", "black", "black", "black"},
     {"", "", "*", "", "", ""},
     "370;000000;0;001000;000000;0;0;151;0;0;0;3;77;88;"},
};

class ShownTest : public StatusDecoderTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShownTest, ShowsTheAnswer)
{
    const ShownCase& c = GetParam();
    // The colours are chosen while the answer is decoded, so the bands have to be in place first.
    SetBands(37.0, 0.5, 150, 5);
    DecodeStatusAnswer(c.answer);
    const auto s = view.Get();
    EXPECT_EQ(s.currTemp, c.temp);
    EXPECT_EQ(s.currTempColor, c.tempColor);
    EXPECT_EQ(s.doorOpen, c.door);
    EXPECT_EQ(s.cooler, c.cooler);
    EXPECT_EQ(s.alarmTune, c.alarmTune);
    EXPECT_EQ(s.heatingValue, c.heating);
    EXPECT_EQ(s.heatingState, c.heatingOn);
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE("agitator " + std::to_string(k));
        EXPECT_EQ(s.online[k], c.online[k - 1] == '1');
        // The record must agree with the screen, because later answers are compared with it to
        // find agitators that went on or off.
        EXPECT_EQ(ZEVO_Inc.currOnline[k], c.online[k - 1] == '1');
        EXPECT_EQ(s.speedText[k], c.speedText[k - 1]);
        EXPECT_EQ(s.speedColor[k], c.speedColor[k - 1]);
        EXPECT_EQ(s.marker[k], c.marker[k - 1]);
        EXPECT_EQ(s.agitatorText[k], "");
    }
    EXPECT_EQ(StatusAnswer, c.statusAnswer);
}

// The lambda replaces the default numbering, so a failure names its row, as in
// Answers/ShownTest.ShowsTheAnswer/NoFieldEnded.
INSTANTIATE_TEST_SUITE_P(Answers, ShownTest, ::testing::ValuesIn(ShownCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Messages come in a fixed order: temperature first, then the agitators that came online, then the
// open door.
TEST_F(StatusDecoderTest, TwelveFieldExampleStoresValuesAndReportsInOrder)
{
    SetBands(37.0, 0.5, 150, 5);
    DecodeStatusAnswer(Twelve);
    EXPECT_DOUBLE_EQ(ZEVO_Inc.currTemp, 37.2);
    // The first answer has no earlier temperature, so the old value stays at the "no number" mark.
    EXPECT_EQ(ZEVO_Inc.oldTemp, NoNumber);
    EXPECT_EQ(OnlineCount, 2);
    EXPECT_EQ(ActiveAgitator, 2);
    EXPECT_EQ(LastActiveAgitator, 2); // taken over on the first answer
    EXPECT_EQ(AgitatorSpeed[1], 150);
    EXPECT_EQ(AgitatorSpeed[2], 0); // door open: not taken
    EXPECT_TRUE(ZEVO_Inc.currDoorOpen[2]);
    EXPECT_FALSE(ZEVO_Inc.currDoorOpen[1]);
    // "def_Temp" empty: the first temperature within the band is reported as OK; no
    // U/min message on the first answer.
    EXPECT_THAT(MsgTexts(), ElementsAre("{Information} Temperature is OK (37.2)",
                                        "{Information} Agitator TL is ONLINE",
                                        "{Information} Agitator TR is ONLINE",
                                        "{Warning} Agitator TR door is OPEN"));
}

TEST_F(StatusDecoderTest, TwelveFieldExampleLeavesEveryControlAndResetsBeforeItSets)
{
    SetBands(37.0, 0.5, 150, 5);
    DecodeStatusAnswer(Twelve);
    const RecordingStatusView::State shown = view.Get();
    EXPECT_EQ(shown.currTemp, "37.2");
    EXPECT_EQ(shown.currTempColor, "white");
    EXPECT_FALSE(shown.doorOpen);
    EXPECT_TRUE(shown.cooler);
    EXPECT_TRUE(shown.alarmTune);
    EXPECT_EQ(shown.heatingValue, "35");
    EXPECT_TRUE(shown.heatingState);
    // Slot 0 belongs to no agitator and must stay untouched, here and in the three text arrays.
    const std::array<bool, 7> online = {false, true, true, false, false, false, false};
    EXPECT_EQ(shown.online, online);
    const std::array<std::string, 7> speedText = {"", "150 U/min", "Door", "", "", "", ""};
    const std::array<std::string, 7> speedColor = {"", "green", "red", "black", "black", "black", "black"};
    const std::array<std::string, 7> marker = {"", "", "*", "", "", "", ""};
    EXPECT_EQ(shown.speedText, speedText);
    EXPECT_EQ(shown.speedColor, speedColor);
    EXPECT_EQ(shown.marker, marker);
    EXPECT_EQ(shown.agitatorText, (std::array<std::string, 7>{}));

    // The writes whose order the final state cannot show: each control is first put
    // back to its plain form and only then given this answer's state, so that nothing
    // of the previous answer stays on screen; the temperature's colour follows its text.
    const std::vector<std::string> calls = view.Calls();
    // Gives the position of the first call that matches the whole text, or -1 if there was none.
    auto at = [&calls](const std::string& call) {
        const auto it = std::find(calls.begin(), calls.end(), call);
        return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
    };
    // Agitator 3 is offline and still goes through the window colour before black, so the reset
    // does not depend on being online.
    const std::pair<const char*, const char*> before[] = {
        {"currTemp=37.2", "currTempColor=white"},
        {"a1u color=window", "a1u color=green"},
        {"a2u color=window", "a2u color=red"},
        {"a3u color=window", "a3u color=black"},
        {"a2u=", "a2u=Door"},
        {"a2c=", "a2c=*"},
    };
    for (const auto& [first, then] : before) {
        // Without these two checks a missing reset would pass unnoticed, since its -1 is less than
        // any real position.
        ASSERT_GE(at(first), 0) << first;
        ASSERT_GE(at(then), 0) << then;
        EXPECT_LT(at(first), at(then)) << first << " before " << then;
    }
}

TEST_F(StatusDecoderTest, OfflineAndBackOnline)
{
    SetBands(37.0, 0.5, 150, 5);
    DecodeStatusAnswer("TZ=370;000000;0;110000;000000;150;148;0;0;0;0;1;#");
    // MsgsSince moves this mark past what it returns: the second call below, with the same
    // variable, yields only the ONLINE message.
    std::size_t mark = MsgTexts().size();

    DecodeStatusAnswer("TZ=370;000000;0;100000;000000;150;0;0;0;0;0;1;#");
    EXPECT_THAT(MsgsSince(mark), ElementsAre("{Warning} Agitator TR is OFFLINE"));
    auto s = view.Get();
    EXPECT_EQ(s.speedColor[2], "black");
    EXPECT_EQ(s.speedText[2], "");
    EXPECT_EQ(AgitatorSpeed[2], 148); // the last speed stays
    EXPECT_EQ(OnlineCount, 1);

    DecodeStatusAnswer("TZ=370;000000;0;110000;000000;150;151;0;0;0;0;1;#");
    EXPECT_THAT(MsgsSince(mark), ElementsAre("{Information} Agitator TR is ONLINE"));
    // An agitator that returns starts afresh: the monitor will drop its next value, and its
    // monitored speed is the default 60. AgitatorSpeed already holds 151 because it is taken
    // straight from the answer.
    EXPECT_TRUE(ZEVO_Inc.firstRun[2]);
    EXPECT_EQ(ZEVO_Inc.currUMin[2], 60); // def_UMin
    EXPECT_EQ(AgitatorSpeed[2], 151);
}

TEST_F(StatusDecoderTest, FirstAnswerReportsEveryOnlineAgitatorInOrder)
{
    SetBands(37.0, 0.5, 150, 5);
    // With the default equal to the first reading there is no change to report, so only the ONLINE
    // messages remain. It is set before InitIncRecord so that the fresh record starts from it.
    def_Temp = 37.0;
    InitIncRecord();
    DecodeStatusAnswer("TZ=370;000000;0;101011;000000;150;0;150;0;150;150;1;#");
    EXPECT_THAT(MsgTexts(), ElementsAre("{Information} Agitator TL is ONLINE",
                                        "{Information} Agitator ML is ONLINE",
                                        "{Information} Agitator BL is ONLINE",
                                        "{Information} Agitator BR is ONLINE"));
}

TEST_F(StatusDecoderTest, SpeedMonitorRunsWhenTheCurrentAgitatorMovesOn)
{
    SetBands(37.0, 0.5, 150, 5);
    // Everything but field 12, so the steps below differ only in the current agitator. With two
    // online, the monitor runs only when that number changes, and it checks the agitator being
    // left.
    const std::string base = "TZ=370;000000;0;001100;000000;0;0;160;152;0;0;";
    DecodeStatusAnswer(base + "3;#"); // first answer: no monitor call
    EXPECT_TRUE(ZEVO_Inc.firstRun[3]);
    DecodeStatusAnswer(base + "3;#"); // unchanged, two online: no call
    EXPECT_TRUE(ZEVO_Inc.firstRun[3]);
    EXPECT_TRUE(ZEVO_Inc.firstRun[4]);

    DecodeStatusAnswer(base + "4;#"); // 3 -> 4: agitator 3 checked once (value dropped)
    EXPECT_FALSE(ZEVO_Inc.firstRun[3]);
    EXPECT_TRUE(ZEVO_Inc.firstRun[4]);
    EXPECT_EQ(ZEVO_Inc.currUMin[3], 60);
    EXPECT_EQ(LastActiveAgitator, 4);

    DecodeStatusAnswer(base + "3;#"); // 4 -> 3: agitator 4's first value dropped
    EXPECT_FALSE(ZEVO_Inc.firstRun[4]);
    DecodeStatusAnswer(base + "4;#"); // 3 -> 4: agitator 3 now takes 160
    EXPECT_EQ(ZEVO_Inc.oldUMin[3], 60);
    EXPECT_EQ(ZEVO_Inc.currUMin[3], 160);
    // Agitator 4 has been left only once, and that value was dropped, so it still has the default.
    EXPECT_EQ(ZEVO_Inc.currUMin[4], 60);
    // 60 and 160 both lie outside 150 +- 5: no U/min message at all.
    for (const auto& m : MsgTexts())
        EXPECT_EQ(m.find("U/min"), std::string::npos) << m;
}

// With one agitator online the current number never changes, so waiting for a change would leave
// it unmonitored; it is checked on each answer after the first.
TEST_F(StatusDecoderTest, SingleOnlineAgitatorIsCheckedOnEveryAnswer)
{
    SetBands(37.0, 0.5, 150, 5);
    const std::string answer = "TZ=370;000000;0;000100;000000;0;0;0;150;0;0;4;#";
    DecodeStatusAnswer(answer); // first of the run
    DecodeStatusAnswer(answer); // 150 dropped (firstRun)
    EXPECT_THAT(MsgTexts(), ::testing::Not(::testing::Contains(::testing::HasSubstr("U/min"))));
    DecodeStatusAnswer(answer); // 150 against def_UMin 60
    // The step from 60, outside 145..155, to 150, inside it, is what raises the message.
    EXPECT_EQ(MsgTexts().back(), "{Information} Agitator MR U/min is OK (150)");
    const auto before = MsgTexts().size();
    DecodeStatusAnswer(answer); // steady within: nothing new
    EXPECT_EQ(MsgTexts().size(), before);
}

TEST_F(StatusDecoderTest, CurrentAgitatorOutsideOneToSixSkipsTheMonitor)
{
    SetBands(37.0, 0.5, 150, 5);
    // 9 is remembered as it stands. The next answer moves from 9 to 1, and the agitator to check
    // would be 9, so the check is skipped.
    DecodeStatusAnswer("TZ=370;000000;0;100000;000000;150;0;0;0;0;0;9;#");
    EXPECT_EQ(LastActiveAgitator, 9);
    DecodeStatusAnswer("TZ=370;000000;0;100000;000000;150;0;0;0;0;0;1;#");
    EXPECT_EQ(LastActiveAgitator, 1);
    // Moving on from 1 gives agitator 1 its single check, although the new current number is
    // missing.
    DecodeStatusAnswer("TZ=370;000000;0;100000;000000;150;0;0;0;0;0;#");
    EXPECT_EQ(ActiveAgitator, NoInt); // field 12 missing
    EXPECT_EQ(LastActiveAgitator, NoInt);
    // The smallest 32-bit number must be remembered too, without ever serving as an index.
    DecodeStatusAnswer("TZ=370;000000;0;100000;000000;150;0;0;0;0;0;-2147483648;#");
    EXPECT_EQ(LastActiveAgitator, std::numeric_limits<int32_t>::min());
    for (int k = 2; k <= 6; ++k)
        EXPECT_TRUE(ZEVO_Inc.firstRun[k]) << k;
    // Agitator 1 was checked once, when it was the previous current agitator.
    EXPECT_FALSE(ZEVO_Inc.firstRun[1]);
}

TEST_F(StatusDecoderTest, ExtremeBandsDoNotOverflow)
{
    // The band runs from 0 to 4294967294. In 32 bits the upper limit would wrap to -2 and put
    // 2147483647 outside.
    SetBands(37.0, 0.5, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max());
    DecodeStatusAnswer("TZ=370;0;0;110000;000000;-2147483648;2147483647;0;0;0;0;1;#");
    auto s = view.Get();
    EXPECT_EQ(s.speedColor[1], "yellow");
    EXPECT_EQ(s.speedColor[2], "green");
    // The mirror case: the band runs from -4294967295 to -1, so the lowest speed is now inside and
    // the highest outside.
    SetBands(37.0, 0.5, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    DecodeStatusAnswer("TZ=370;0;0;110000;000000;-2147483648;2147483647;0;0;0;0;2;#");
    s = view.Get();
    EXPECT_EQ(s.speedColor[1], "green");
    EXPECT_EQ(s.speedColor[2], "yellow");
}

// "~" stands for a zero byte.
std::string Z(std::string text)
{
    // Swapped in after the string is built, because a real zero byte in a literal passed as a C
    // string would cut the text short there.
    for (char& c : text)
        if (c == '~')
            c = '\0';
    return text;
}

TEST_F(StatusDecoderTest, AnyBytesAreSafe)
{
    SetBands(37.0, 0.5, 150, 5);
    // A zero byte does not end a field: in "1~1" the third character still puts agitator 3 online.
    // It does spoil a number, so "1~50" is shown in full but stored as NoInt.
    DecodeStatusAnswer(Z("TZ=3~72;~~~~~~;3~5;1~1;~;1~50;;;;;;~;#"));
    auto s = view.Get();
    EXPECT_EQ(s.currTemp, "-123450.0");
    EXPECT_FALSE(s.doorOpen);
    EXPECT_EQ(s.heatingValue, Z("3~5")); // shown as received
    EXPECT_FALSE(s.heatingState);
    EXPECT_TRUE(s.online[1]);
    EXPECT_FALSE(s.online[2]);
    EXPECT_TRUE(s.online[3]);
    EXPECT_EQ(s.speedText[1], Z("1~50 U/min"));
    EXPECT_EQ(s.speedColor[1], "yellow");
    // Online with an empty speed field: the unit is still written after the empty text.
    EXPECT_EQ(s.speedText[3], " U/min");
    EXPECT_EQ(AgitatorSpeed[1], NoInt);
    EXPECT_EQ(StatusAnswer, Z("3~72;~~~~~~;3~5;1~1;~;1~50;;;;;;~;"));

    // Fields far longer than any box, and an answer of many fields.
    const std::string longField(5000, '7');
    // Characters past the sixth in field 2 do not disturb the flags, and the long run of
    // semicolons leaves field 12 empty.
    DecodeStatusAnswer("TZ=" + longField + ";000011" + longField + ";" + longField +
                       ";111111;000000;" + longField + ";" + std::string(20000, ';') + "#");
    s = view.Get();
    EXPECT_TRUE(s.cooler);
    EXPECT_EQ(s.heatingValue, longField);
    EXPECT_EQ(s.speedText[1], longField + " U/min");
    EXPECT_EQ(s.speedColor[1], "yellow");
    EXPECT_EQ(ActiveAgitator, NoInt);

    // Bytes of every value, and texts without the answer's marker.
    std::string all;
    // The counter is an int because a char could never reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    // The first "#" inside these bytes comes before any ";", so no field is ended. Nothing is
    // compared here; the call only has to return.
    DecodeStatusAnswer("TZ=" + all + ";" + all + ";" + all + "#");
    // Forgets the writes made so far, so that the final check sees only what the four texts below
    // cause.
    view.ClearCalls();
    // The bytes in "all" ascend, so "=" comes before "T" and "Z" and the marker never appears in
    // it.
    for (const std::string& text : {std::string(), std::string("#;"), std::string("TZ"), all})
        DecodeStatusAnswer(text);
    EXPECT_THAT(view.Calls(), IsEmpty()); // no "TZ=": nothing decoded
}

} // namespace
} // namespace tepora::testing
