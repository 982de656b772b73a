// The one reading of a status answer: the values on the real answer shapes (complete,
// short fields, missing fields, blanks, garbage), and the sample line's raw pieces.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "monitoring/StatusAnswer.h"

namespace tepora {

void PrintTo(const TStatusValues& v, std::ostream* os)
{
    *os << "payload \"" << v.payload << "\"";
}

namespace testing {
namespace {

using namespace std::string_literals;

struct AnswerCase {
    const char* name;
    std::string answer;
    std::optional<double> temperature;
    const char* status; // door, cooler, tune as "1"/"0"
    std::string heatingText;
    std::optional<double> heating;
    bool heatingOn;
    const char* online;
    const char* doors;
    std::array<std::optional<int32_t>, 6> speed;
    std::optional<int32_t> current;
    std::string payload;
    // The sample line's pieces: temperature, status characters 2..6, heating, online,
    // doors, speeds, each joined by "|".
    std::string logged;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr auto No = std::nullopt;

const AnswerCase Cases[] = {
    {"TwelveFields", "TZ=372;000011;35;110000;010000;150;148;0;0;0;0;2;#", 37.2, "011", "35", 35, true, "110000",
     "010000", {150, 148, 0, 0, 0, 0}, 2, "372;000011;35;110000;010000;150;148;0;0;0;0;2;",
     "372|0|0|0|1|1|35|1|1|0|0|0|0|0|1|0|0|0|0|150|148|0|0|0|0"},
    {"ChamberDoorOpenAndEveryAgitator", "TZ=375;010000;0;111111;000001;145;155;144;156;1;2;6;#", 37.5, "100", "0",
     0, false, "111111", "000001", {145, 155, 144, 156, 1, 2}, 6, "375;010000;0;111111;000001;145;155;144;156;1;2;6;",
     "375|1|0|0|0|0|0|1|1|1|1|1|1|0|0|0|0|0|1|145|155|144|156|1|2"},
    {"ShortStatusAndOnlineFields", "TZ=376;01;1;11;0;0;0;0;0;0;0;0;#", 37.6, "100", "1", 1, true, "110000", "000000",
     {0, 0, 0, 0, 0, 0}, 0, "376;01;1;11;0;0;0;0;0;0;0;0;",
     "376|1|||||1|1|1|||||0||||||0|0|0|0|0|0"},
    // The last field without ";" is missing for the values; the sample line takes it.
    {"Field12EndedByHash", "TZ=365;0;-3;100000;000000;150;0;0;0;0;0;2#", 36.5, "000", "-3", -3, false, "100000",
     "000000", {150, 0, 0, 0, 0, 0}, No, "365;0;-3;100000;000000;150;0;0;0;0;0;2",
     "365||||||-3|1|0|0|0|0|0|0|0|0|0|0|0|150|0|0|0|0|0"},
    {"OnlyTheTemperature", "TZ=372;#", 37.2, "000", "", No, false, "000000", "000000", {No, No, No, No, No, No}, No,
     "372;", "372||||||||||||||||||||||||"},
    {"NoFieldEnded", "TZ=372#", No, "000", "", No, false, "000000", "000000", {No, No, No, No, No, No}, No, "372",
     "372||||||||||||||||||||||||"},
    {"StatusFieldUnended", "TZ=372;010000#", 37.2, "000", "", No, false, "000000", "000000",
     {No, No, No, No, No, No}, No, "372;010000", "372|1|0|0|0|0|||||||||||||||||||"},
    {"EmptyTemperatureAndHeating", "TZ=;000000;;000001;000001;0;0;0;0;0;0;6;#", No, "000", "", No, false, "000001",
     "000001", {0, 0, 0, 0, 0, 0}, 6, ";000000;;000001;000001;0;0;0;0;0;0;6;",
     "|0|0|0|0|0||0|0|0|0|0|1|0|0|0|0|0|1|0|0|0|0|0|0"},
    // As received for the values (a blank after a number makes it none), trimmed for
    // the sample line.
    {"Blanks", "TZ=372 ; 010000; 12 ;010000;000000;0; 150 ;0;0;0;0; 2;#", No, "000", " 12 ", No, true, "010000",
     "000000", {0, 150, 0, 0, 0, 0}, 2, "372 ; 010000; 12 ;010000;000000;0; 150 ;0;0;0;0; 2;",
     "372|1|0|0|0|0|12|0|1|0|0|0|0|0|0|0|0|0|0|0|150|0|0|0|0"},
    {"CommaDecimalAndWords", "TZ=372,5;000000;x;100000;000000;abc;1.5;$1F;0;0;0;9;#", 37.25, "000", "x", No, false,
     "100000", "000000", {No, No, 31, 0, 0, 0}, 9, "372,5;000000;x;100000;000000;abc;1.5;$1F;0;0;0;9;",
     "372,5|0|0|0|0|0|x|1|0|0|0|0|0|0|0|0|0|0|0|abc|1.5|$1F|0|0|0"},
    {"HeatingANumberButNoWholeNumber", "TZ=372;000000;35.5;000000;000000;0;0;0;0;0;0;0;#", 37.2, "000", "35.5", 35.5,
     false, "000000", "000000", {0, 0, 0, 0, 0, 0}, 0, "372;000000;35.5;000000;000000;0;0;0;0;0;0;0;",
     "372|0|0|0|0|0|35.5|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"},
    {"ZeroBytesAndControlCharacters", "TZ=3\0" "72;0\x01" "1\r01;3\0" "5;1\0" "1;\n;1\0" "50;;;;;;\0;#"s, No, "001",
     "3\0" "5"s, No, false, "101000", "000000", {No, No, No, No, No, No}, No,
     "3\0" "72;0\x01" "1\r01;3\0" "5;1\0" "1;\n;1\0" "50;;;;;;\0;"s,
     "3\0" "72|\x01|1|\r|0|1|3\0" "5|1|\0|1||||\n||||||1\0" "50|||||"s},
    {"MoreThanTwelveFieldsAndASecondAnswer",
     "junk;TZ=370;000000;0;001000;000000;0;0;151;0;0;0;3;77;88;#TZ=999;111111;#", 37.0, "000", "0", 0, false,
     "001000", "000000", {0, 0, 151, 0, 0, 0}, 3, "370;000000;0;001000;000000;0;0;151;0;0;0;3;77;88;",
     "370|0|0|0|0|0|0|0|0|1|0|0|0|0|0|0|0|0|0|0|0|151|0|0|0"},
    // The values' fields run on past a "#" up to their ";"; the payload stops there.
    {"FieldsPastTheHash", "TZ=372;01#0;35;", 37.2, "100", "35", 35, true, "000000", "000000",
     {No, No, No, No, No, No}, No, "372;01", "372|1|||||||||||||||||||||||"},
};

std::string Logged(const TStatusValues& v)
{
    const TStatusValues::TLogged& l = v.logged;
    std::string out = l.temperature;
    for (const auto& s : l.status)
        out += "|" + s;
    out += "|" + l.heating;
    for (const auto& s : l.online)
        out += "|" + s;
    for (const auto& s : l.doors)
        out += "|" + s;
    for (const auto& s : l.speeds)
        out += "|" + s;
    return out;
}

std::string Flags(const std::array<bool, 6>& a)
{
    std::string out;
    for (bool b : a)
        out += b ? '1' : '0';
    return out;
}

class ParseTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ParseTest, ReadsTheAnswer)
{
    const AnswerCase& c = GetParam();
    TStatusValues v;
    v.time = 46377.5;
    ASSERT_TRUE(ParseStatusAnswer(c.answer, v));
    EXPECT_EQ(v.time, 46377.5); // the caller's
    ASSERT_EQ(v.temperature.has_value(), c.temperature.has_value());
    if (c.temperature) {
        EXPECT_DOUBLE_EQ(*v.temperature, *c.temperature);
    }
    EXPECT_EQ(std::string() + (v.chamberDoorOpen ? '1' : '0') + (v.coolerOn ? '1' : '0') + (v.alarmTune ? '1' : '0'),
              c.status);
    EXPECT_EQ(v.IncubatorAlarm(), v.alarmTune);
    EXPECT_EQ(v.heatingText, c.heatingText);
    EXPECT_EQ(v.heating, c.heating);
    EXPECT_EQ(v.heatingOn, c.heatingOn);
    EXPECT_EQ(Flags(v.online), c.online);
    EXPECT_EQ(Flags(v.doorOpen), c.doors);
    EXPECT_EQ(v.speed, c.speed);
    EXPECT_EQ(v.currentAgitator, c.current);
    EXPECT_EQ(v.payload, c.payload);
    EXPECT_EQ(Logged(v), c.logged);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ParseTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StatusAnswerTest, SpeedTextsAreTheFieldsAsReceived)
{
    TStatusValues v;
    ASSERT_TRUE(ParseStatusAnswer("TZ=370;0;0;111111;0; 150 ;abc;;-2147483648;2147483647;7;1;#", v));
    EXPECT_EQ(v.speedText, (std::array<std::string, 6>{" 150 ", "abc", "", "-2147483648", "2147483647", "7"}));
    EXPECT_EQ(v.speed[0], 150); // a whole number may have blanks around it
    EXPECT_EQ(v.speed[1], std::nullopt);
    EXPECT_EQ(v.speed[2], std::nullopt);
    EXPECT_EQ(v.speed[3], std::numeric_limits<int32_t>::min());
    EXPECT_EQ(v.speed[4], std::numeric_limits<int32_t>::max());
}

TEST(StatusAnswerTest, ATextWithoutTheMarkerLeavesTheValuesAlone)
{
    TStatusValues v;
    ASSERT_TRUE(ParseStatusAnswer("TZ=372;010000;35;100000;000000;150;0;0;0;0;0;1;#", v));
    const TStatusValues before = v;
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    for (const std::string& text : {std::string(), "#;"s, "TZ"s, "tz=372;"s, all})
        EXPECT_FALSE(ParseStatusAnswer(text, v)) << text;
    EXPECT_EQ(v.payload, before.payload);
    EXPECT_EQ(v.temperature, before.temperature);
    EXPECT_TRUE(v.chamberDoorOpen);

    // A new answer replaces every value, none is left over from the one before.
    ASSERT_TRUE(ParseStatusAnswer("TZ=#", v));
    EXPECT_FALSE(v.chamberDoorOpen);
    EXPECT_FALSE(v.online[0]);
    EXPECT_EQ(v.speed[0], std::nullopt);
    EXPECT_EQ(v.payload, "");
}

TEST(StatusAnswerTest, FieldsFarLongerThanAnyBox)
{
    const std::string longField(5000, '7');
    TStatusValues v;
    ASSERT_TRUE(ParseStatusAnswer("TZ=" + longField + ";000011" + longField + ";" + longField + ";111111;000000;" +
                                      longField + ";" + std::string(20000, ';') + "#",
                                  v));
    EXPECT_TRUE(v.coolerOn);
    EXPECT_EQ(v.heatingText, longField);
    EXPECT_EQ(v.speedText[0], longField);
    EXPECT_EQ(v.speed[0], std::nullopt); // beyond 32 bits
    EXPECT_EQ(v.currentAgitator, std::nullopt);
    EXPECT_EQ(v.logged.speeds[0], longField);
}

} // namespace
} // namespace testing
} // namespace tepora
