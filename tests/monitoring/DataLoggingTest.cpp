// The sample-rate check, Start and Stop, and the sample lines.
#include <gtest/gtest.h>


#include <clocale>
#include <filesystem>

#include "tests/monitoring/MonitoringFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/SizeLimit.h"

namespace tepora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::string_literals;

// One row of the rate table: the four field texts as typed and what the check must give back.
// focus counts the fields in the order d, hh, mm, ss from 0 to 3, and -1 means that none is to get
// the focus. seconds is compared only when message is empty, so the 0 in the refused rows stands
// for nothing.
struct RateCase {
    const char* name;
    const char *d, *hh, *mm, *ss;
    const char* message; // "" when valid
    int focus;
    int seconds;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RateCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.name;
}


const char* const HoursRange = "Sample rate hh (hours) is not between 00 and 23";
const char* const MinutesRange = "Sample rate mm (minutes) is not between 00 and 59";
const char* const SecondsRange = "Sample rate ss (seconds) is not between 00 and 59";
const char* const DaysRange = "Sample rate d (days) is not between 00 and 99";

// The rows fix the finer rules too. With two wrong fields the later one is reported: "$1" days
// with "$2" minutes names the minutes. A number out of range or with a fraction leaves the focus
// at -1, while an empty field or plain text sets it. A blank before the digits is accepted, one
// after them is not. Zero passes here, since it is StartLogging that refuses it. The longest rate
// is 8553600 + 82800 + 3540 + 59 = 8639999 seconds.
const RateCase RateCases[] = {
    {"OneHour", "0", "01", "00", "00", "", -1, 3600},
    {"Longest", "99", "23", "59", "59", "", -1, 99 * 86400 + 23 * 3600 + 59 * 60 + 59},
    {"Zero", "0", "00", "00", "00", "", -1, 0},
    {"AllFieldsCount", "1", "1", "1", "1", "", -1, 86400 + 3600 + 60 + 1},
    {"Hours24", "0", "24", "00", "00", HoursRange, -1, 0},
    {"Minutes60", "0", "00", "60", "00", MinutesRange, -1, 0},
    {"MinutesEmptied", "0", "00", "", "00", MinutesRange, 2, 0},
    {"MinutesOneAndAHalf", "0", "00", "1.5", "00", MinutesRange, -1, 0},
    {"DaysAndSecondsInvalid", "100", "00", "00", "60", SecondsRange, -1, 0},
    {"DaysAndSecondsNotNumbers", "x", "00", "00", "y", SecondsRange, 3, 0},
    {"DaysNegative", "-1", "00", "00", "00", DaysRange, -1, 0},
    {"HexSeconds", "0", "00", "00", "$A", "Invalid value for sample rate ss (seconds)", 3, 0},
    {"HexDays", "$1", "00", "00", "00", "Invalid value for sample rate d (days)", 0, 0},
    {"BlankBefore", "0", "00", "00", " 5", "", -1, 5},
    {"BlankAfter", "0", "00", "00", "5 ", "Invalid value for sample rate ss (seconds)", 3, 0},
    {"BlankAfterHours", "0", "1 ", "00", "00", "Invalid value for sample rate hh (hours)", 1, 0},
    {"TwoNumberChecksFail", "$1", "00", "$2", "00", "Invalid value for sample rate mm (minutes)", 2, 0},
    {"RangeBeatsNumberCheck", "$1", "00", "00", "", SecondsRange, 3, 0},
    {"CommaDecimal", "0", "00", "1,0", "00", MinutesRange, -1, 0},
    {"LongDigits", "99999999999", "00", "00", "00", DaysRange, -1, 0},
};

class RateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateTest, ChecksTheFields)
{
    const RateCase& c = GetParam();
    const TSampleRateCheck r = CheckSampleRateFields(c.d, c.hh, c.mm, c.ss);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.focusField, c.focus);
    if (r.message.empty()) {
        EXPECT_EQ(r.seconds, c.seconds);
    }
}

// The row names become part of the test names, so each must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Fields, RateTest, ::testing::ValuesIn(RateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Adds a data file name in the temporary folder, a rate of 300 seconds and scripted dialogs to the
// monitoring fixture. Tests that need another start state change these values before they call
// StartLogging.
class DataLoggingTest : public MonitoringTest {
protected:
    void SetUp() override
    {
        // The base comes first: it stops logging and resets the program-wide state, and only then
        // are this fixture's own values set.
        MonitoringTest::SetUp();
        DataFileName = dir.File("data.csv");
        SampleRate = 300;
    }
    ScopedDialogs boxes;
};

// The file name is valid here, so only the rate can cause the refusal. That the file does not
// exist afterwards shows that the rate is checked before anything is created.
TEST_F(DataLoggingTest, StartRefusesAZeroRate)
{
    SampleRate = 0;
    EXPECT_FALSE(StartLogging());
    EXPECT_THAT(boxes.dialogs.Texts("warning"), ElementsAre("No valid sample rate defined !"));
    EXPECT_FALSE(Logging);
    EXPECT_FALSE(DataFileOpen());
    EXPECT_FALSE(std::filesystem::exists(DataFileName));
    EXPECT_THAT(MsgTexts(), IsEmpty());
}

TEST_F(DataLoggingTest, StartRefusesAMissingFileName)
{
    DataFileName.clear();
    EXPECT_FALSE(StartLogging());
    EXPECT_THAT(boxes.dialogs.Texts("warning"), ElementsAre("No data file defined !"));
    EXPECT_FALSE(Logging);
    EXPECT_THAT(MsgTexts(), IsEmpty());
}

TEST_F(DataLoggingTest, StartCreatesTheFileAndResetsTheSchedules)
{
    // Both schedules are put into the future, so finding them at the clock's time afterwards
    // proves that StartLogging moved them.
    SetNextPollTime(fake.clock.Now() + 1.0);
    NextSampleTime = fake.clock.Now() + 1.0;
    ASSERT_TRUE(StartLogging());
    EXPECT_TRUE(Logging);
    EXPECT_TRUE(DataFileOpen());
    EXPECT_TRUE(std::filesystem::exists(DataFileName));
    EXPECT_EQ(ReadFileBytes(DataFileName), ""); // no header
    EXPECT_DOUBLE_EQ(NextSampleTime.load(), fake.clock.Now());
    EXPECT_DOUBLE_EQ(NextPollTimeValue(), fake.clock.Now());
    EXPECT_THAT(MsgTexts(), ElementsAre("Starting data logging: " + DataFileName));
    EXPECT_THAT(boxes.dialogs.Calls(), IsEmpty());

    StopLogging();
    EXPECT_FALSE(Logging);
    EXPECT_FALSE(DataFileOpen());
    EXPECT_THAT(MsgTexts(), ElementsAre("Starting data logging: " + DataFileName,
                                        "Stopping data logging: " + DataFileName));
    StopLogging(); // when it is off, nothing more
    EXPECT_EQ(MsgTexts().size(), 2u);
}

const std::string Payload = "372;000011;35;110000;010000;150;148;0;0;0;0;2;";

// The values of the answer with that payload, read at t.
TStatusValues At(double t)
{
    TStatusValues values;
    values.time = t;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(ParseStatusAnswer("TZ=" + Payload + "#", values));
    return values;
}

TEST_F(DataLoggingTest, SampleLineOfTheTwelveFieldExample)
{
    const double t = fake.clock.Now();
    // The expected line is built with the same function, so an empty date-time would otherwise go
    // unnoticed.
    ASSERT_FALSE(DateTimeText(t).empty());
    EXPECT_EQ(SampleLine(t, Payload),
              DateTimeText(t) + ";37.2;0;0;0;1;1;35;1;1;0;0;0;0;0;1;0;0;0;0;150;148;0;0;0;0");
}

// payload is a std::string and not a char pointer because one row has a zero byte inside it.
struct LineCase {
    const char* name;
    std::string payload;
    std::string values; // the line after the date-time and its ";"
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}


// Missing fields and missing characters leave their places empty, so the columns never shift; only
// an empty temperature gives a number, -123450.0. In the last row the literal is split after \x7f
// because the 5 would otherwise be read as part of the hex escape, and the s suffix keeps the text
// after the \0.
const LineCase LineCases[] = {
    {"TrimmedFields", "372 ; 000011 ; 35 ;110000;010000; 150 ;148 ;0;0;0;0;2;",
     "37.2;0;0;0;1;1;35;1;1;0;0;0;0;0;1;0;0;0;0;150;148;0;0;0;0"},
    {"EmptyTemperature", ";000011;35;110000;010000;150;148;0;0;0;0;2;",
     "-123450.0;0;0;0;1;1;35;1;1;0;0;0;0;0;1;0;0;0;0;150;148;0;0;0;0"},
    {"CommaTemperature", "372,4;0;;;;;;;;;;;", "37.2;;;;;;;;;;;;;;;;;;;;;;;;"},
    {"OnlyTemperature", "365", "36.5;;;;;;;;;;;;;;;;;;;;;;;;"},
    {"Nothing", "", "-123450.0;;;;;;;;;;;;;;;;;;;;;;;;"},
    {"ShortCharacterFields", "372;01;7;1;;1;2;3;4;5;6;",
     "37.2;1;;;;;7;1;;;;;;;;;;;;1;2;3;4;5;6"},
    {"ControlCharactersEscaped", "372;0\r000\n1;3\x7f" "5;1\x01;\0;1\t2;;;;;;"s,
     "37.2;\\x0D;0;0;0;\\x0A;3\\x7F5;1;\\x01;;;;;\\x00;;;;;;1\\x092;;;;;"},
};

class LineTest : public MonitoringTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineTest, WritesTwentySixValues)
{
    const double t = fake.clock.Now();
    const std::string line = SampleLine(t, GetParam().payload);
    EXPECT_EQ(line, DateTimeText(t) + ";" + GetParam().values);
    int separators = 0;
    for (char c : line) {
        if (c == ';')
            ++separators;
        // The cast matters where char is signed: bytes from 128 up would be negative and count as
        // control characters.
        EXPECT_FALSE(static_cast<unsigned char>(c) < 32 || c == 127) << "control byte in line";
    }
    // 26 values with the date-time, hence 25 separators, however short the payload was.
    EXPECT_EQ(separators, 25);
}

INSTANTIATE_TEST_SUITE_P(Payloads, LineTest, ::testing::ValuesIn(LineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataLoggingTest, TemperatureUsesAPointWhateverTheLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // A copy, since a later setlocale call may overwrite the text the pointer refers to.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE"))
        GTEST_SKIP() << "no German locale installed";
    const std::string line = SampleLine(fake.clock.Now(), Payload);
    // The locale is process-wide, so it is put back before the check and cannot leak into later
    // tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_NE(line.find(";37.2;0;0;0;1;1;35;"), std::string::npos) << line;
}

TEST_F(DataLoggingTest, WritesWhenDueAndAdvancesTheSchedule)
{
    const double t0 = fake.clock.Now();
    WriteSampleRecord(At(t0)); // not logging: nothing
    ASSERT_TRUE(StartLogging());
    // Neither this sample nor the one before StartLogging may leave a trace; the empty file below
    // covers both.
    WriteSampleRecord(At(t0 - OneSecond)); // before Start's now: not due
    EXPECT_EQ(ReadFileBytes(DataFileName), "");

    // A sample exactly at the scheduled time counts as due.
    WriteSampleRecord(At(t0));
    EXPECT_DOUBLE_EQ(NextSampleTime.load(), t0 + 300 * OneSecond);
    WriteSampleRecord(At(t0 + 299 * OneSecond));
    const double late = t0 + 312 * OneSecond; // a sample that fell due while nothing came
    WriteSampleRecord(At(late));
    // The next time is counted from the sample written, not from the missed slot: 312 + 300 = 612
    // seconds after t0, not 600.
    EXPECT_DOUBLE_EQ(NextSampleTime.load(), late + 300 * OneSecond);
    EXPECT_EQ(ReadFileBytes(DataFileName),
              SampleLine(t0, Payload) + "\r\n" + SampleLine(late, Payload) + "\r\n");

    StopLogging();
    WriteSampleRecord(At(late + 1000 * OneSecond));
    EXPECT_EQ(LogTexts(DataFileName).size(), 2u);
}

TEST_F(DataLoggingTest, AppendsToAnExistingFile)
{
    WriteFileBytes(DataFileName, "earlier;line\r\n");
    ASSERT_TRUE(StartLogging());
    WriteSampleRecord(At(fake.clock.Now()));
    StopLogging();
    EXPECT_EQ(ReadFileBytes(DataFileName),
              "earlier;line\r\n" + SampleLine(fake.clock.Now(), Payload) + "\r\n");
}

// A full disk (a file-size limit) cuts no sample line: the lost lines are lost whole,
// the debug log notes the loss and the recovery once each, logging goes on.
TEST_F(DataLoggingTest, FullDiskLosesWholeLinesAndLoggingGoesOn)
{
    const std::string earlier = std::string(3000, '0') + "\r\n";
    WriteFileBytes(DataFileName, earlier);
    const double t = fake.clock.Now();
    ASSERT_TRUE(StartLogging());
    {
        // The limit leaves room for 30 bytes, less than one sample line, and holds for this block
        // only, so that the third sample can be written again.
        testing::SizeLimit limit(earlier.size() + 30); // a part of one line
        ASSERT_TRUE(limit.Ok());
        WriteSampleRecord(At(t));
        WriteSampleRecord(At(t + 300 * OneSecond));
    }
    // Not even the 30 bytes that would have fitted may remain.
    EXPECT_EQ(ReadFileBytes(DataFileName), earlier);
    WriteSampleRecord(At(t + 600 * OneSecond));
    StopLogging();
    EXPECT_EQ(ReadFileBytes(DataFileName), earlier + SampleLine(t + 600 * OneSecond, Payload) + "\r\n");
    EXPECT_THAT(DbgTexts(), ElementsAre("{App} Cannot write " + DataFileName +
                                            " (File too large): its lines are lost until it can be written again",
                                        "{App} " + DataFileName + " is written again; 2 lines were lost"));
}

// The data file removed by another program while logging runs: the next sample line
// begins a new file of that name instead of vanishing with the removed one, and the
// debug log says so.
TEST_F(DataLoggingTest, ARemovedDataFileIsBegunAgain)
{
    const double t = fake.clock.Now();
    ASSERT_TRUE(StartLogging());
    WriteSampleRecord(At(t));
    // Makes sure that the first line had reached the old file; it goes with that file, so the new
    // one holds just the two later lines.
    ASSERT_EQ(ReadFileBytes(DataFileName), SampleLine(t, Payload) + "\r\n");
    std::filesystem::remove(DataFileName);
    WriteSampleRecord(At(t + 300 * OneSecond));
    WriteSampleRecord(At(t + 600 * OneSecond));
    StopLogging();
    EXPECT_EQ(ReadFileBytes(DataFileName), SampleLine(t + 300 * OneSecond, Payload) + "\r\n" +
                                               SampleLine(t + 600 * OneSecond, Payload) + "\r\n");
    EXPECT_THAT(DbgTexts(), ElementsAre("{App} " + DataFileName +
                                        " was removed or replaced while logging: the lines go on in the file of that name"));
}

TEST_F(DataLoggingTest, UnwritableFileLosesLinesAndLoggingRunsOn)
{
    for (const std::string& name : {dir.File("no-such-folder/data.csv"), std::string("/dev/full")}) {
        SCOPED_TRACE(name);
        if (name == "/dev/full" && !std::filesystem::exists(name))
            continue;
        DataFileName = name;
            const double t = fake.clock.Now();
        ASSERT_TRUE(StartLogging());
        EXPECT_TRUE(Logging);
        WriteSampleRecord(At(t));
        // The schedule moves on although the line could not be written, so a lost line is not
        // retried with the next answer.
        EXPECT_DOUBLE_EQ(NextSampleTime.load(), t + 300 * OneSecond);
        StopLogging();
        EXPECT_FALSE(Logging);
    }
    // Starting must not create the missing folder on its own.
    EXPECT_FALSE(std::filesystem::exists(dir.File("no-such-folder")));
    ASSERT_EQ(MsgTexts().size(), 4u);
    EXPECT_EQ(MsgTexts()[0].substr(0, 23), "Starting data logging: ");
    EXPECT_EQ(MsgTexts()[1].substr(0, 23), "Stopping data logging: ");
}

} // namespace
} // namespace tepora::testing
