// Reading data files: each regional date format the program may have written, the
// choice between formats that both read, a torn last line, junk lines, a file that
// grows while it is read and one that is replaced.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/NumTools.h"
#include "monitoring/DataLogging.h"
#include "platform/Clock.h"
#include "platform/Regional.h"
#include "trends/DataFileReader.h"
#include "trends/TrendView.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

// The 25 values after the date: temperature 37.2, door open, heating 35, TL and TR
// online, TR's door open, speeds 150 and 148.
const std::string Values = ";37.2;1;0;0;1;1;35;1;1;0;0;0;0;0;1;0;0;0;0;150;148;0;0;0;0";

TrendTime At(int y, int mo, int d, int h, int mi, int s)
{
    return TrendTimeOf(EncodeDateTime(y, mo, d, h, mi, s));
}

std::string Lines(const std::vector<std::string>& dates, const std::string& end = "\r\n")
{
    std::string text;
    for (const std::string& d : dates)
        text += d + Values + end;
    return text;
}

struct ReadAll {
    TrendStore store{TrendConfig{6 * TrendHour, 5 * TrendSecond, 0, TrendHour}};
    std::vector<TrendSample> Samples() const
    {
        std::vector<TrendSample> out;
        store.ForEach(0, TrendTimeOf(200000), [&](const TrendStore::Row& r) {
            if (r.sample)
                out.push_back(*r.sample);
        });
        return out;
    }
};

class DataFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "C", 1);
        ReloadRegionalSettings();
    }
    void TearDown() override
    {
        unsetenv("LC_ALL");
        ReloadRegionalSettings();
    }
    TempDir dir;
};

struct FormatCase {
    const char* name;
    std::vector<std::string> dates;
    std::string format;          // the name of the format that must be chosen
    std::vector<TrendTime> times;
};

class DataFileFormats : public DataFileReaderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DataFileFormats, ReadInTheFormatTheyWereWritten)
{
    const FormatCase& c = GetParam();
    const std::string path = dir.File("data.CSV");
    WriteFileBytes(path, Lines(c.dates));
    DataFileReader reader(path);
    ReadAll r;
    ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Ok);
    EXPECT_EQ(reader.FormatName(), c.format);
    EXPECT_EQ(reader.BadLines(), 0u);
    const std::vector<TrendSample> s = r.Samples();
    ASSERT_EQ(s.size(), c.times.size());
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_EQ(s[i].time, c.times[i]) << i;
    EXPECT_FLOAT_EQ(s[0].temperature, 37.2f);
    EXPECT_FLOAT_EQ(s[0].heating, 35);
    EXPECT_TRUE(s[0].flags & trendflag::Door);
    EXPECT_TRUE(s[0].SpeedValid(1));
    EXPECT_FLOAT_EQ(s[0].speed[0], 150);
    EXPECT_FALSE(s[0].SpeedValid(2)); // door open
    EXPECT_FALSE(s[0].SpeedValid(3)); // offline
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFileFormats,
    ::testing::Values(
        FormatCase{"Iso", {"2026-12-21 14:05:09", "2026-12-21 14:10:09"}, "ISO 8601",
                   {At(2026, 12, 21, 14, 5, 9), At(2026, 12, 21, 14, 10, 9)}},
        FormatCase{"German", {"21.12.2026 14:05:09", "22.12.2026 00:00:00"}, "German",
                   {At(2026, 12, 21, 14, 5, 9), At(2026, 12, 22, 0, 0, 0)}},
        // Midnight and noon on a 12-hour clock.
        FormatCase{"UsTwelveHour", {"12/21/2026 12:30:00 AM", "12/21/2026 11:59:59 AM", "12/21/2026 12:00:00 PM", "12/21/2026 02:05:09 PM"},
                   "US English",
                   {At(2026, 12, 21, 0, 30, 0), At(2026, 12, 21, 11, 59, 59), At(2026, 12, 21, 12, 0, 0), At(2026, 12, 21, 14, 5, 9)}},
        FormatCase{"British", {"21/12/26 14:05:09", "22/12/26 09:00:00"}, "British English",
                   {At(2026, 12, 21, 14, 5, 9), At(2026, 12, 22, 9, 0, 0)}},
        // The C locale's format is also the running one here (LC_ALL=C).
        FormatCase{"C", {"12/21/26 14:05:09", "12/22/26 09:00:00"}, "running locale",
                   {At(2026, 12, 21, 14, 5, 9), At(2026, 12, 22, 9, 0, 0)}},
        // Both day-first and month-first read these; only one keeps the times in order.
        FormatCase{"DayFirstByOrder", {"02/01/26 10:00:00", "01/02/26 09:00:00"}, "British English",
                   {At(2026, 1, 2, 10, 0, 0), At(2026, 2, 1, 9, 0, 0)}},
        FormatCase{"MonthFirstByOrder", {"01/02/26 10:00:00", "02/01/26 09:00:00"}, "running locale",
                   {At(2026, 1, 2, 10, 0, 0), At(2026, 2, 1, 9, 0, 0)}}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST_F(DataFileReaderTest, RunningLocaleComesFirst)
{
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    ReloadRegionalSettings();
    const std::vector<DateFormatCandidate> list = DataFileDateFormats();
    ASSERT_GE(list.size(), 5u);
    EXPECT_EQ(list[0].name, "running locale");
    EXPECT_EQ(list[0].format, "%d.%m.%Y %T"); // the locale's own spelling
    for (const DateFormatCandidate& c : list)
        EXPECT_NE(c.name, "German"); // the same format is listed once
}

// What the sample writer writes, the reader reads back, under the running locale.
TEST_F(DataFileReaderTest, ReadsWhatTheSampleWriterWrites)
{
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        setenv("LC_ALL", locale, 1);
        ReloadRegionalSettings();
        const double t = EncodeDateTime(2026, 12, 21, 14, 5, 9);
        const std::string line = SampleLine(t, "372;010011;35;110000;010000;150;148;0;0;0;0;2;");
        const std::string path = dir.File(std::string("written-") + locale);
        WriteFileBytes(path, line + "\r\n" + SampleLine(t + OneSecond, "373;0;36;1;0;151") + "\r\n");
        DataFileReader reader(path);
        ReadAll r;
        ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Ok) << locale;
        EXPECT_EQ(reader.BadLines(), 0u) << locale << ": " << line;
        const std::vector<TrendSample> s = r.Samples();
        ASSERT_EQ(s.size(), 2u) << locale;
        EXPECT_EQ(s[0].time, TrendTimeOf(t));
        EXPECT_FLOAT_EQ(s[0].temperature, 37.2f);
        EXPECT_TRUE(s[0].flags & trendflag::Door);
        EXPECT_FLOAT_EQ(s[0].speed[1], 148);
        // A short answer leaves empty fields: zero, offline, no door.
        EXPECT_FLOAT_EQ(s[1].heating, 36);
        EXPECT_TRUE(s[1].SpeedValid(1));
        EXPECT_FALSE(s[1].SpeedValid(2));
    }
}

TEST_F(DataFileReaderTest, JunkLinesAreCountedAndSkipped)
{
    const std::string path = dir.File("junk.CSV");
    std::string text = Lines({"21.12.2026 14:00:00"});
    text += "not a data line\r\n";
    text += "21.12.2026 14:00:01;37.2;1;0\r\n";                       // too few values
    text += "21.12.2026 14:00:02" + Values + ";1\r\n";                // too many
    text += "32.12.2026 14:00:03" + Values + "\r\n";                  // no such day
    text += "21.12.2026 14:00:04;warm" + Values.substr(5) + "\r\n";   // temperature no number
    text += "21.12.2026 14:00:05;37.2;1;0;0;1;1;35;1;1;0;0;0;0;0;1;0;0;0;0;\\x01;148;0;0;0;0\r\n";
    text += "\r\n";                                                   // empty: neither data nor fault
    text += std::string("\0\0\xff", 3) + "\r\n";
    text += Lines({"21.12.2026 14:00:06"});
    WriteFileBytes(path, text);
    DataFileReader reader(path);
    ReadAll r;
    ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Ok);
    EXPECT_EQ(reader.FormatName(), "German");
    EXPECT_EQ(reader.Lines(), 2u);
    EXPECT_EQ(reader.BadLines(), 7u);
    EXPECT_FALSE(reader.TornTail());
}

TEST_F(DataFileReaderTest, TornLastLineWaitsForItsEnd)
{
    const std::string path = dir.File("torn.CSV");
    const std::string full = Lines({"21.12.2026 14:00:00", "21.12.2026 14:00:01", "21.12.2026 14:00:02"});
    WriteFileBytes(path, full.substr(0, full.size() - 30));
    DataFileReader reader(path);
    ReadAll r;
    ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Ok);
    EXPECT_EQ(reader.Lines(), 2u);
    EXPECT_EQ(reader.BadLines(), 0u);
    EXPECT_TRUE(reader.TornTail());
    WriteFileBytes(path, full); // the writer finishes the line
    ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Ok);
    EXPECT_EQ(reader.Lines(), 3u);
    EXPECT_FALSE(reader.TornTail());
    EXPECT_EQ(r.store.LastTime(), At(2026, 12, 21, 14, 0, 2));
}

TEST_F(DataFileReaderTest, GrowingFileIsFollowedAndAReplacedOneReadAgain)
{
    const std::string path = dir.File("growing.CSV");
    std::vector<std::string> dates;
    auto date = [](int i) {
        const double t = EncodeDateTime(2026, 12, 21, 10, 0, 0) + i * OneSecond;
        int y, mo, d, h, mi, s, ms;
        DecodeDateTime(t, y, mo, d, h, mi, s, ms);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
        return std::string(buf);
    };
    for (int i = 0; i < 40; ++i)
        dates.push_back(date(i));
    WriteFileBytes(path, Lines(dates));
    DataFileReader reader(path);
    ReadAll r;
    // Fewer lines than the format choice looks at: chosen from what there is.
    ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Ok);
    EXPECT_EQ(reader.FormatName(), "ISO 8601");
    EXPECT_EQ(reader.Lines(), 40u);
    {
        std::ofstream out(path, std::ios::app | std::ios::binary);
        std::vector<std::string> more;
        for (int i = 40; i < 300; ++i)
            more.push_back(date(i));
        out << Lines(more);
    }
    uint64_t lastDone = 0;
    ASSERT_EQ(reader.ReadMore(r.store, [&](uint64_t done, uint64_t) { lastDone = done; return true; }),
              DataFileReader::Result::Ok);
    EXPECT_EQ(reader.Lines(), 300u);
    EXPECT_EQ(lastDone, reader.BytesRead());
    EXPECT_EQ(r.store.RawCount(), 300u);
    EXPECT_EQ(r.store.LastTime(), At(2026, 12, 21, 10, 4, 59));
    // Nothing new: nothing read.
    ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Ok);
    EXPECT_EQ(reader.Lines(), 300u);
    // A new, shorter file under the name: read from its start into a cleared store.
    WriteFileBytes(path, Lines({"21.12.2026 14:00:00"}));
    ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Restarted);
    EXPECT_EQ(reader.Lines(), 1u);
    EXPECT_EQ(r.store.RawCount(), 1u);
    EXPECT_EQ(reader.FormatName(), "German");
}

TEST_F(DataFileReaderTest, MissingFileAndCancel)
{
    DataFileReader missing(dir.File("absent.CSV"));
    ReadAll r;
    EXPECT_EQ(missing.ReadMore(r.store), DataFileReader::Result::Failed);
    EXPECT_FALSE(missing.Error().empty());

    // A FIFO in place of the file (replaced after the page looked at it): refused,
    // not waited on.
    const std::string fifo = dir.File("pipe.CSV");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    DataFileReader pipe(fifo);
    (void)pipe.StoreConfig();
    EXPECT_EQ(pipe.ReadMore(r.store), DataFileReader::Result::Failed);
    EXPECT_EQ(pipe.Error(), "it is a FIFO (named pipe), not a regular file");

    const std::string path = dir.File("big.CSV");
    std::string text;
    for (int i = 0; i < 300000; ++i)
        text += "2026-12-21 10:00:00" + Values + "\r\n";
    WriteFileBytes(path, text);
    DataFileReader reader(path);
    EXPECT_EQ(reader.ReadMore(r.store, [](uint64_t, uint64_t) { return false; }), DataFileReader::Result::Cancelled);
    EXPECT_LT(reader.Lines(), 300000u);
}

// Lines every ten seconds from a wall time on, ISO dates.
std::vector<std::string> Every10s(int y, int mo, int d, int h, int mi, int s, int count)
{
    std::vector<std::string> dates;
    for (int i = 0; i < count; ++i) {
        int yy, mm, dd, hh, nn, ss, ms;
        DecodeDateTime(EncodeDateTime(y, mo, d, h, mi, s) + i * 10 * OneSecond, yy, mm, dd, hh, nn, ss, ms);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", yy, mm, dd, hh, nn, ss);
        dates.emplace_back(buf);
    }
    return dates;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What a file's odd lines and times give: lines read, lines that do not read, lines out
// of order, and the times in the store (the store's times always run on, nothing
// clamped onto the last time).
struct OddCase {
    const char* name;
    std::string text;
    uint64_t lines, bad, outOfOrder;
    size_t repeatedHours;
    TrendTime first, last; // the store's first and last times
    bool tornTail = false;
};

class DataFileOddLines : public DataFileReaderTest, public ::testing::WithParamInterface<OddCase> {};

TEST_P(DataFileOddLines, AreCountedNotClampedNorFatal)
{
    const OddCase& c = GetParam();
    const std::string path = dir.File("odd.CSV");
    WriteFileBytes(path, c.text);
    DataFileReader reader(path);
    reader.SetNow([] { return At(2027, 6, 1, 12, 0, 0); });
    ReadAll r{TrendStore{TrendConfig{1000 * TrendDay, 5 * TrendSecond, 0, TrendHour}}}; // every line kept
    ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Ok);
    EXPECT_EQ(reader.Lines(), c.lines);
    EXPECT_EQ(reader.BadLines(), c.bad);
    EXPECT_EQ(reader.OutOfOrder(), c.outOfOrder);
    EXPECT_EQ(reader.RepeatedHours().size(), c.repeatedHours);
    EXPECT_EQ(reader.TornTail(), c.tornTail);
    EXPECT_EQ(r.store.ClampedTimes(), 0u);
    EXPECT_EQ(r.store.RawCount(), c.lines);
    EXPECT_EQ(r.store.FirstTime(), c.first);
    EXPECT_EQ(r.store.LastTime(), c.last);
    const std::vector<TrendSample> s = r.Samples();
    for (size_t i = 1; i < s.size(); ++i)
        ASSERT_LE(s[i - 1].time, s[i].time) << i;
    for (const TrendSample& x : s) {
        EXPECT_TRUE(std::isfinite(x.temperature));
        EXPECT_FLOAT_EQ(x.temperature, 37.2f);
    }
}

const std::string Good1 = "2026-10-25 01:00:00" + Values + "\r\n";
const std::string Good2 = "2026-10-25 01:00:10" + Values + "\r\n";
std::string WithTemperature(const std::string& t)
{
    return "2026-10-25 01:00:05;" + t + Values.substr(5) + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFileOddLines,
    ::testing::Values(
        // A line of 70 KiB between two good ones; a long one just under the bound reads
        // no better (it is no data line) but is no long line either.
        OddCase{"LongLine", Good1 + std::string(70 << 10, 'x') + "\r\n" + Good2, 2, 1, 0, 0,
                At(2026, 10, 25, 1, 0, 0), At(2026, 10, 25, 1, 0, 10)},
        OddCase{"LongLineAtTheEndWithoutLineEnd", Good1 + Good2 + std::string(100 << 10, ';'), 2, 1, 0, 0,
                At(2026, 10, 25, 1, 0, 0), At(2026, 10, 25, 1, 0, 10), true},
        OddCase{"NulBytes", Good1 + std::string("2026-10-25 01:00:05;37\0.2", 25) + Values.substr(5) + "\r\n" +
                                std::string(300, '\0') + "\r\n" + Good2,
                2, 2, 0, 0, At(2026, 10, 25, 1, 0, 0), At(2026, 10, 25, 1, 0, 10)},
        OddCase{"ValuesThatAreNoMeasurement",
                Good1 + WithTemperature("inf") + WithTemperature("-INFINITY") + WithTemperature("nan") +
                    WithTemperature("1e39") + WithTemperature("-1e39") + WithTemperature("1e400") +
                    WithTemperature("1000000.5") + WithTemperature("12345678901234") + Good2,
                2, 8, 0, 0, At(2026, 10, 25, 1, 0, 0), At(2026, 10, 25, 1, 0, 10)},
        OddCase{"SpeedBeyondTheBound", Good1 + "2026-10-25 01:00:05" + Values.substr(0, Values.size() - 8) + ";1e7;0;0;0\r\n" + Good2,
                2, 1, 0, 0, At(2026, 10, 25, 1, 0, 0), At(2026, 10, 25, 1, 0, 10)},
        // Back to winter time at 03:00: 02:00 .. 02:59:50 twice, in order, then 03:00
        // (an hour later in the store than written).
        OddCase{"ClockBackToWinterTime",
                Lines(Every10s(2026, 10, 25, 1, 59, 50, 361) + Every10s(2026, 10, 25, 2, 0, 0, 361)), 722, 0, 0, 1,
                At(2026, 10, 25, 1, 59, 50), At(2026, 10, 25, 4, 0, 0)},
        // Forward to summer time: a gap of an hour, the times as written.
        OddCase{"ClockForwardToSummerTime",
                Lines(Every10s(2026, 3, 29, 1, 50, 0, 60) + Every10s(2026, 3, 29, 3, 0, 0, 10)), 70, 0, 0, 0,
                At(2026, 3, 29, 1, 50, 0), At(2026, 3, 29, 3, 1, 30)},
        // Winter time and back to summer time in one file: the store's times run on
        // evenly and end where the file's do.
        OddCase{"WinterAndSummerAgain",
                Lines(Every10s(2026, 10, 25, 2, 59, 30, 3) + Every10s(2026, 10, 25, 2, 0, 0, 3) +
                      Every10s(2027, 3, 28, 1, 59, 40, 2) + Every10s(2027, 3, 28, 3, 0, 0, 2)),
                10, 0, 0, 1, At(2026, 10, 25, 2, 59, 30), At(2027, 3, 28, 3, 0, 10)},
        // The clock set back by ten minutes is no clock change: the lines before the
        // file's last time are out of order, the one at that time and later ones count.
        OddCase{"ClockSetBackTenMinutes",
                Lines(Every10s(2026, 10, 20, 10, 0, 0, 60) + Every10s(2026, 10, 20, 10, 0, 0, 70)), 71, 0, 59, 0,
                At(2026, 10, 20, 10, 0, 0), At(2026, 10, 20, 10, 11, 30)},
        // A line dated 2068 (beyond the present) is skipped, the ones after it count.
        OddCase{"FarFutureLine",
                Lines(Every10s(2026, 12, 31, 23, 0, 0, 3) + std::vector<std::string>{"2068-01-01 00:00:00"} +
                      Every10s(2026, 12, 31, 23, 0, 30, 3)),
                6, 0, 1, 0, At(2026, 12, 31, 23, 0, 0), At(2026, 12, 31, 23, 0, 50)},
        // Logging started again days later into the same file: a gap, the times kept.
        OddCase{"JumpForwardDaysLater",
                Lines(Every10s(2026, 12, 1, 8, 0, 0, 3) + Every10s(2026, 12, 5, 9, 0, 0, 3)), 6, 0, 0, 0,
                At(2026, 12, 1, 8, 0, 0), At(2026, 12, 5, 9, 0, 20)}),
    [](const ::testing::TestParamInfo<OddCase>& info) { return std::string(info.param.name); });

TEST_F(DataFileReaderTest, RepeatedHourFollowsTheFirst)
{
    const std::string path = dir.File("autumn.CSV");
    WriteFileBytes(path, Lines(Every10s(2026, 10, 25, 2, 59, 40, 2) + Every10s(2026, 10, 25, 2, 0, 0, 2)));
    DataFileReader reader(path);
    ReadAll r;
    ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Ok);
    ASSERT_EQ(reader.RepeatedHours().size(), 1u);
    EXPECT_EQ(reader.RepeatedHours()[0], At(2026, 10, 25, 2, 0, 0));
    EXPECT_EQ(reader.TimeShift(), TrendHour);
    const std::vector<TrendSample> s = r.Samples();
    ASSERT_EQ(s.size(), 4u);
    // 02:59:40, 02:59:50, then 02:00:00 and 02:00:10 of winter time, ten seconds on each.
    EXPECT_EQ(s[2].time - s[1].time, 10 * TrendSecond);
    EXPECT_EQ(s[3].time, At(2026, 10, 25, 3, 0, 10));
    // Texts show the times as the file has them.
    EXPECT_EQ(r.store.ClockTime(s[2].time), At(2026, 10, 25, 2, 0, 0));
    const std::string csv = TrendCsv(r.store, s[0].time, s[3].time, false);
    std::vector<std::string> times;
    for (size_t at = csv.find("\r\n"); at + 2 < csv.size(); at = csv.find("\r\n", at + 2))
        times.push_back(csv.substr(at + 2, csv.find(',', at) - at - 2));
    EXPECT_EQ(times, (std::vector<std::string>{"2026-10-25T02:59:40.000", "2026-10-25T02:59:50.000",
                                               "2026-10-25T02:00:00.000", "2026-10-25T02:00:10.000"}));
}

// What the reader holds beyond the store stays bounded whatever the file: a file of 40
// MiB without a line end (a sparse file of NUL bytes), one of the shortest data lines
// the format allows, and one of lines just under the length bound.
TEST_F(DataFileReaderTest, MemoryBeyondTheStoreIsBounded)
{
    constexpr size_t Bound = 16 << 20;
    {
        const std::string path = dir.File("sparse.CSV");
        { std::ofstream create(path, std::ios::binary); }
        ASSERT_EQ(::truncate(path.c_str(), 40 << 20), 0);
        DataFileReader reader(path);
        ReadAll r;
        ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Ok);
        EXPECT_EQ(reader.Lines(), 0u);
        EXPECT_EQ(reader.BadLines(), 1u);
        EXPECT_TRUE(reader.TornTail());
        EXPECT_GT(reader.PeakMemoryBytes(), 0u);
        EXPECT_LT(reader.PeakMemoryBytes(), Bound);
        // The line goes on: still one line, still bounded.
        {
            std::ofstream out(path, std::ios::app | std::ios::binary);
            // In the running locale's format: a head without a line that reads chose it.
            out << std::string(1 << 20, 'x') << "\r\n" << "12/21/26 10:00:00" << Values << "\r\n";
        }
        ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Ok);
        EXPECT_EQ(reader.Lines(), 1u);
        EXPECT_EQ(reader.BadLines(), 1u);
        EXPECT_FALSE(reader.TornTail());
        EXPECT_LT(reader.PeakMemoryBytes(), Bound);
    }
    {
        const std::string path = dir.File("dense.CSV");
        std::string text;
        const std::string line = "2026-12-21 10:00:00;1" + std::string(24, ';') + "\n";
        while (text.size() < (24u << 20))
            text += line;
        WriteFileBytes(path, text);
        DataFileReader reader(path);
        ReadAll r;
        ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Ok);
        EXPECT_EQ(reader.Lines(), text.size() / line.size());
        EXPECT_EQ(reader.BadLines(), 0u);
        EXPECT_LT(reader.PeakMemoryBytes(), Bound);
    }
    {
        const std::string path = dir.File("wide.CSV");
        std::string text;
        while (text.size() < (8u << 20))
            text += "2026-12-21 10:00:00;" + std::string(MaxDataLineBytes - 200, ' ') + "1" + Values.substr(5) + "\n";
        WriteFileBytes(path, text);
        DataFileReader reader(path);
        ReadAll r;
        ASSERT_EQ(reader.ReadMore(r.store), DataFileReader::Result::Ok);
        EXPECT_EQ(reader.BadLines(), 0u);
        EXPECT_GT(reader.Lines(), 100u);
        EXPECT_LT(reader.PeakMemoryBytes(), Bound);
    }
}

// The date part kept from the line before reads as the line itself would: same day,
// next day, a date that does not exist, padding, a shorter or longer text, and formats
// that do not start with a date.
TEST(DateTimePatternCache, ReadsAsWithout)
{
    struct Case {
        const char* format;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"%d.%m.%Y %H:%M:%S",
         {"21.12.2026 14:05:09", "21.12.2026 14:05:10", "21.12.2026  14:05:11", "22.12.2026 00:00:00",
          "22.12.2026 25:00:00", "22.12.2026 01:00:00", "31.02.2026 10:00:00", "31.02.2026 10:00:01",
          "22.12.20261 10:00:00", "22.12.2026", "22.12.2026 ", "22.12.202 10:00:00", "22.12.2026 10:00:00"}},
        {"%e.%m.%Y %T", {" 1.12.2026 14:05:09", " 1.12.2026 14:05:10", "1.12.2026 14:05:11", " 2.12.2026 09:00:00"}},
        {"%m/%d/%Y %I:%M:%S %p",
         {"12/21/2026 12:30:00 AM", "12/21/2026 12:30:00 PM", "12/21/2026 13:30:00 PM", "12/21/2026 01:00:00"}},
        {"%d/%m/%y %H:%M:%S", {"21/12/26 14:05:09", "21/12/26 14:05:10", "21/12/69 14:05:10", "21/12/68 14:05:10"}},
        {"%H:%M:%S %d.%m.%Y", {"14:05:09 21.12.2026", "14:05:09 22.12.2026", "14:05:10 22.12.2026"}},
        {"%Y-%m-%dT%H:%M:%S", {"2026-12-21T14:05:09", "2026-12-21T14:05:10", "2026-12-22T00:00:00"}},
    };
    for (const Case& c : cases) {
        DateTimePattern pattern;
        ASSERT_TRUE(pattern.Compile(c.format)) << c.format;
        DateTimeCache cache;
        for (const std::string& text : c.texts) {
            TrendTime plain = 0, cached = 0;
            const bool a = pattern.Parse(text.data(), text.data() + text.size(), plain);
            const bool b = pattern.Parse(text.data(), text.data() + text.size(), cached, &cache);
            EXPECT_EQ(a, b) << c.format << " " << text;
            if (a && b) {
                EXPECT_EQ(plain, cached) << c.format << " " << text;
            }
        }
    }
}

// A file large enough to be read in parts side by side gives what reading it line by
// line gives: the same samples in the same order and the same count of junk lines.
TEST_F(DataFileReaderTest, LargeFileReadInPartsGivesTheLineByLineResult)
{
    DateTimePattern iso;
    ASSERT_TRUE(iso.Compile("%Y-%m-%d %H:%M:%S"));
    std::string text;
    std::vector<TrendSample> expected;
    uint64_t junk = 0;
    const double start = EncodeDateTime(2026, 12, 21, 0, 0, 0);
    for (int i = 0; i < 40000; ++i) {
        int y, mo, d, h, mi, sec, ms;
        DecodeDateTime(start + i * OneSecond, y, mo, d, h, mi, sec, ms);
        char line[200];
        std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d;%d.%d;%d;0;0;1;1;%d;1;%d;0;0;0;0;0;0;0;0;0;0;%d;%d;0;0;0;0",
                      y, mo, d, h, mi, sec, 30 + i % 10, i % 10, i % 2, i % 100, (i / 7) % 2, 100 + i % 200, i % 3);
        std::string l = line;
        if (i % 997 == 0)
            l = "junk " + std::to_string(i);
        else if (i % 1201 == 0)
            l.replace(0, 4, "2026x");
        TrendSample s;
        if (ParseDataLine(l.data(), l.data() + l.size(), iso, s))
            expected.push_back(s);
        else
            ++junk;
        text += l + (i % 2 ? "\r\n" : "\n");
        if (i % 1009 == 0)
            text += "\r\n"; // empty
    }
    text += "2026-12-22 23:00:00;37"; // torn: held back
    ASSERT_GT(text.size(), 2u << 20);
    const std::string path = dir.File("large.CSV");
    WriteFileBytes(path, text);

    DataFileReader reader(path);
    TrendStore store(TrendConfig{2 * TrendDay, 5 * TrendSecond, 0, TrendHour});
    ASSERT_EQ(reader.ReadMore(store), DataFileReader::Result::Ok);
    EXPECT_EQ(reader.FormatName(), "ISO 8601");
    EXPECT_EQ(reader.Lines(), expected.size());
    EXPECT_EQ(reader.BadLines(), junk);
    EXPECT_TRUE(reader.TornTail());
    std::vector<TrendSample> got;
    store.ForEach(0, TrendTimeOf(200000), [&](const TrendStore::Row& r) {
        if (r.sample)
            got.push_back(*r.sample);
    });
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].time, expected[i].time) << i;
        ASSERT_EQ(got[i].temperature, expected[i].temperature) << i;
        ASSERT_EQ(got[i].flags, expected[i].flags) << i;
        ASSERT_EQ(got[i].speed[1], expected[i].speed[1]) << i;
    }
}

// A long file at one line per second: intervals sized so that the whole span fits in
// bounded memory, gaps after a silence of a few sample intervals.
TEST_F(DataFileReaderTest, StoreConfigFitsTheFile)
{
    const std::string path = dir.File("span.CSV");
    WriteFileBytes(path, Lines({"2026-01-01 00:00:00", "2026-01-01 00:00:01", "2026-01-01 00:00:02"}) +
                             Lines({"2026-12-31 00:00:00"}));
    DataFileReader reader(path);
    const TrendConfig c = reader.StoreConfig();
    EXPECT_EQ(c.maxAge, 0);
    EXPECT_EQ(c.gapAfter, 3 * TrendSecond); // three sample intervals
    EXPECT_GE(c.bucketSpan, (364 * TrendDay) / 300000);
    EXPECT_LE(c.bucketSpan, (364 * TrendDay) / 300000 + 2);
}

} // namespace
} // namespace tepora::testing
