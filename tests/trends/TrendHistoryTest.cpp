// The trend history file: what a store keeps comes back whole, a file that is not
// right is set aside without harm, a failed write is told once per outage, and the
// history read back goes before the live answers in time order.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "trends/TrendFile.h"
#include "trends/TrendHistory.h"
#include "trends/TrendStore.h"

namespace tepora::testing {
namespace {

constexpr TrendTime T0 = 46000 * TrendDay;

TrendConfig Small()
{
    TrendConfig c;
    c.rawSpan = 20 * TrendSecond;
    c.bucketSpan = TrendSecond;
    c.coarseSpan = 5 * TrendSecond;
    c.maxAge = 300 * TrendSecond;
    c.gapAfter = 2 * TrendSecond;
    return c;
}

TrendSample Answer(TrendTime t, int i)
{
    TrendSample s;
    s.time = t;
    s.temperature = 37.0f + 0.1f * static_cast<float>(i % 7);
    s.heating = static_cast<float>(i % 13);
    for (int k = 0; k < TrendAgitators; ++k)
        s.speed[k] = 100.0f + static_cast<float>(k);
    s.flags = trendflag::OnlineMask;
    if (i % 50 == 7)
        s.flags = trendflag::NoAnswer;
    if (i % 40 == 3)
        s.flags |= trendflag::Door | trendflag::AgDoor(2);
    return s;
}

// count answers every 250 ms from from on, with the band and an alarm now and then.
void Feed(TrendStore& store, TrendTime from, int count, int seed = 0)
{
    for (int i = 0; i < count; ++i) {
        const TrendTime t = from + static_cast<TrendTime>(i) * 250;
        store.Append(Answer(t, i + seed));
        store.SetBand(t, i < count / 2 ? 37.0 : 37.5, 0.5);
        if (i % 97 == 5)
            store.AddMarker(t, (i / 97) % 2 == 0, "Temperature high");
    }
}

std::vector<TrendTime> EntryTimes(const TrendStore& store)
{
    std::vector<TrendTime> times;
    store.ForEach(0, T0 + 100 * TrendDay, [&](const TrendStore::Row& r) {
        times.push_back(r.sample ? r.sample->time : r.bucket->start + r.bucket->first);
    });
    return times;
}

bool InOrder(const std::vector<TrendTime>& times)
{
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] < times[i - 1])
            return false;
    return true;
}

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameBucket(const TrendBucket& a, const TrendBucket& b)
{
    bool same = a.start == b.start && a.first == b.first && a.last == b.last && a.flags == b.flags;
    for (int k = 0; k < ts_Count; ++k)
        same = same && SameBits(a.min[k], b.min[k]) && SameBits(a.max[k], b.max[k]);
    return same;
}

bool SameSample(const TrendSample& a, const TrendSample& b)
{
    bool same = a.time == b.time && a.flags == b.flags;
    for (int k = 0; k < ts_Count; ++k)
        same = same && SameBits(a.Value(k), b.Value(k));
    return same;
}

void ExpectSameContents(const TrendContents& a, const TrendContents& b)
{
    ASSERT_EQ(a.buckets.size(), b.buckets.size());
    ASSERT_EQ(a.coarse.size(), b.coarse.size());
    ASSERT_EQ(a.raw.size(), b.raw.size());
    ASSERT_EQ(a.markers.size(), b.markers.size());
    ASSERT_EQ(a.bands.size(), b.bands.size());
    for (size_t i = 0; i < a.buckets.size(); ++i)
        EXPECT_TRUE(SameBucket(a.buckets[i], b.buckets[i])) << "interval " << i;
    for (size_t i = 0; i < a.coarse.size(); ++i)
        EXPECT_TRUE(SameBucket(a.coarse[i], b.coarse[i])) << "coarse interval " << i;
    for (size_t i = 0; i < a.raw.size(); ++i)
        EXPECT_TRUE(SameSample(a.raw[i], b.raw[i])) << "answer " << i;
    for (size_t i = 0; i < a.markers.size(); ++i) {
        EXPECT_EQ(a.markers[i].time, b.markers[i].time);
        EXPECT_EQ(a.markers[i].raised, b.markers[i].raised);
        EXPECT_EQ(a.markers[i].text, b.markers[i].text);
    }
    for (size_t i = 0; i < a.bands.size(); ++i) {
        EXPECT_EQ(a.bands[i].time, b.bands[i].time);
        EXPECT_EQ(a.bands[i].setPoint, b.bands[i].setPoint);
        EXPECT_EQ(a.bands[i].halfWidth, b.bands[i].halfWidth);
    }
}

void ExpectSamePlot(const TrendStore& a, const TrendStore& b, TrendTime from, TrendTime to, int columns)
{
    const TrendPlotData x = a.Query(from, to, columns), y = b.Query(from, to, columns);
    for (int s = 0; s < ts_Count; ++s) {
        ASSERT_EQ(x.series[s].size(), y.series[s].size()) << "series " << s << " at " << columns << " columns";
        for (size_t i = 0; i < x.series[s].size(); ++i) {
            EXPECT_EQ(x.series[s][i].time, y.series[s][i].time);
            EXPECT_TRUE(x.series[s][i].IsBreak() == y.series[s][i].IsBreak() &&
                        (x.series[s][i].IsBreak() || x.series[s][i].value == y.series[s][i].value));
        }
    }
    ASSERT_EQ(x.noAnswer.size(), y.noAnswer.size());
    ASSERT_EQ(x.door.size(), y.door.size());
    EXPECT_EQ(x.markers.size(), y.markers.size());
    EXPECT_EQ(x.band.size(), y.band.size());
}

// Four minutes at 4 answers a second: intervals (fine and coarse), answers, markers
// and bands, NaN-free and NaN values, gaps. Through the file and back into a new store,
// everything is as it was, and the plot at fine and at coarse widths is the same.
TEST(TrendHistory, RoundTripKeepsEveryEntryAndThePlot)
{
    TrendStore store(Small());
    Feed(store, T0, 960);
    // As of the last answer, the fold limit is the store's own.
    const TrendTime now = store.LastTime();
    const TrendContents before = store.Contents();
    ASSERT_GT(before.buckets.size(), 100u);
    ASSERT_GT(before.coarse.size(), 20u);
    ASSERT_GT(before.raw.size(), 50u);
    ASSERT_GT(before.markers.size(), 5u);
    ASSERT_EQ(before.bands.size(), 2u);

    const std::string bytes = EncodeTrendFile(before, store.Config());
    TrendContents after;
    std::string why;
    ASSERT_EQ(DecodeTrendFile(bytes, store.Config(), after, why), TrendFileResult::Read) << why;
    ExpectSameContents(before, after);

    TrendStore restored(Small());
    restored.AddOlder(TrendStore::Rebuilt(Small(), after, now));
    EXPECT_EQ(EntryTimes(restored), EntryTimes(store));
    EXPECT_EQ(restored.FirstTime(), store.FirstTime());
    EXPECT_EQ(restored.LastTime(), store.LastTime());
    EXPECT_EQ(restored.MarkerCount(), store.MarkerCount());
    ExpectSamePlot(store, restored, T0, now, 1000); // the fine history
    // The coarse one, up to the interval that was still open: the restored store has
    // it as an interval, the written one still as its answers.
    ExpectSamePlot(store, restored, T0, before.coarse.back().start - 1, 20);
    EXPECT_EQ(restored.Contents().coarse.size(), before.coarse.size() + 1);

    // The file is compact: less than the entries' own size in memory.
    const size_t memory = before.buckets.size() * sizeof(TrendBucket) + before.coarse.size() * sizeof(TrendBucket) +
                          before.raw.size() * sizeof(TrendSample);
    EXPECT_LT(bytes.size(), memory / 2);
}

// Time moved on while the program did not run: the answers older than rawSpan are
// folded at once, and what is older than maxAge is left out.
TEST(TrendHistory, ReadBackLaterFoldsAndDropsByAge)
{
    const TrendConfig c = Small();
    TrendStore store(c);
    Feed(store, T0, 960);
    const TrendContents contents = store.Contents();
    ASSERT_GT(contents.raw.size(), 0u);

    const TrendTime later = store.LastTime() + c.rawSpan + TrendMinute;
    std::unique_ptr<TrendStore> folded = TrendStore::Rebuilt(c, contents, later);
    // Only the answers of the last interval, which stays open for the next ones.
    EXPECT_LE(folded->RawCount(), static_cast<size_t>(c.bucketSpan / 250));
    EXPECT_LT(folded->RawCount(), contents.raw.size());
    EXPECT_EQ(folded->LastTime(), store.LastTime());
    EXPECT_TRUE(InOrder(EntryTimes(*folded)));

    const TrendTime muchLater = store.LastTime() + c.maxAge - 30 * TrendSecond;
    std::unique_ptr<TrendStore> aged = TrendStore::Rebuilt(c, contents, muchLater);
    EXPECT_GE(aged->FirstTime(), muchLater - c.maxAge - c.bucketSpan);
    EXPECT_LT(aged->BucketCount(), store.BucketCount());

    // Read back before the file's own end (a clock set back): what lies after now is left out.
    const TrendTime early = T0 + 60 * TrendSecond;
    std::unique_ptr<TrendStore> cut = TrendStore::Rebuilt(c, contents, early);
    EXPECT_LE(cut->LastTime(), early);
    EXPECT_FALSE(cut->Empty());
}

class HistoryFile : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.File("tepora.Trend");
    std::vector<std::string> notes;
    TTrendHistory::Note note = [this](const std::string& line) { notes.push_back(line); };

    std::string GoodFile()
    {
        TrendStore store(Small());
        Feed(store, T0, 400);
        return EncodeTrendFile(store.Contents(), store.Config());
    }
};

std::string WithCheck(std::string bytes)
{
    // A header changed on purpose, with a check that fits it again: only the field
    // itself is wrong. (The CRC-32 is computed here independently.)
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        c ^= static_cast<uint8_t>(bytes[i]);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    c ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i)
        bytes[bytes.size() - 4 + static_cast<size_t>(i)] = static_cast<char>((c >> (8 * i)) & 0xFF);
    return bytes;
}

// Every file that cannot be used is set aside as tepora.Trend.bad (an older one
// replaced) with one line, the store stays as it was, and the next write makes a
// good file in its place.
TEST_F(HistoryFile, UnusableFileIsSetAsideOnce)
{
    const std::string good = GoodFile();
    TrendConfig otherIntervals = Small();
    otherIntervals.bucketSpan = 2 * TrendSecond;
    std::string otherVersion = good;
    otherVersion[8] = 2;
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"empty", "", "too short"},
        {"header only", good.substr(0, 20), "too short"},
        {"cut short", good.substr(0, good.size() / 2), "too short"},
        {"one bit changed", flipped, "check does not match"},
        {"bytes appended", good + "xyz", "longer than its header"},
        {"another version", otherVersion, "version 2"},
        {"another version, check fitted", WithCheck(otherVersion), "version 2"},
        {"no trend history", "[General]\r\nVersion=V1.4.0\r\n", "no trend history"},
        {"other intervals", [&] {
             TrendStore s(otherIntervals);
             Feed(s, T0, 100);
             return EncodeTrendFile(s.Contents(), otherIntervals);
         }(),
         "intervals"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes.clear();
        WriteFileBytes(path, c.bytes);
        WriteFileBytes(TTrendHistory::SetAsideName(path), "an older file set aside");
        TrendStore store(Small());
        TTrendHistory history(store, path, note);
        EXPECT_FALSE(history.ReadBack(T0 + TrendDay));
        EXPECT_TRUE(history.ReadDone());
        EXPECT_TRUE(store.Empty());
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(ReadFileBytes(TTrendHistory::SetAsideName(path)), c.bytes);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find("set aside as " + TTrendHistory::SetAsideName(path)), std::string::npos) << notes[0];
        EXPECT_NE(notes[0].find(c.why), std::string::npos) << notes[0];

        store.Append(Answer(T0 + TrendDay, 0));
        EXPECT_TRUE(history.Write());
        TrendContents back;
        std::string why;
        EXPECT_EQ(DecodeTrendFile(ReadFileBytes(path), Small(), back, why), TrendFileResult::Read) << why;
        EXPECT_EQ(back.raw.size(), 1u);
        EXPECT_EQ(notes.size(), 1u);
    }
}

// A folder where the file should be cannot be read: set aside too. No file at all is
// the first start: nothing said.
TEST_F(HistoryFile, UnreadableFileIsSetAsideAndAMissingOneIsNoNews)
{
    {
        TrendStore store(Small());
        TTrendHistory history(store, path, note);
        EXPECT_FALSE(history.ReadBack(T0));
        EXPECT_TRUE(history.ReadDone());
        EXPECT_TRUE(notes.empty());
    }
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    TrendStore store(Small());
    TTrendHistory history(store, path, note);
    EXPECT_FALSE(history.ReadBack(T0));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("cannot be read"), std::string::npos) << notes[0];
    EXPECT_TRUE(std::filesystem::is_directory(TTrendHistory::SetAsideName(path)));
}

// A good file is read into the store; the file written is the user's alone.
TEST_F(HistoryFile, WrittenFileIsReadBackAndPrivate)
{
    TrendStore store(Small());
    Feed(store, T0, 400);
    {
        TTrendHistory history(store, path, note);
        ASSERT_FALSE(history.ReadBack(T0)); // no file yet
        ASSERT_TRUE(history.Write());
    }
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TrendStore next(Small());
    TTrendHistory history(next, path, note);
    EXPECT_TRUE(history.ReadBack(store.LastTime()));
    EXPECT_EQ(EntryTimes(next), EntryTimes(store));
    EXPECT_TRUE(notes.empty());
}

// Before the file was read back nothing is written: an end that came early must not
// replace the history with the seconds since the start.
TEST_F(HistoryFile, NothingIsWrittenBeforeTheReadBack)
{
    const std::string good = GoodFile();
    WriteFileBytes(path, good);
    TrendStore store(Small());
    store.Append(Answer(T0 + TrendDay, 0));
    {
        TTrendHistory history(store, path, note);
        EXPECT_FALSE(history.Write());
    } // the destructor's write too
    EXPECT_EQ(ReadFileBytes(path), good);
}

// The folder goes away and comes back twice: one line for each outage, none while it
// lasts, none once it is over.
TEST_F(HistoryFile, FailedWriteIsToldOncePerOutage)
{
    const std::string folder = dir.File("files");
    const std::string file = folder + "/tepora.Trend";
    TrendStore store(Small());
    TTrendHistory history(store, file, note);
    ASSERT_FALSE(history.ReadBack(T0));
    int t = 0;
    auto changeAndWrite = [&] {
        store.Append(Answer(T0 + t * 250, t));
        ++t;
        return history.Write();
    };
    for (int outage = 0; outage < 2; ++outage) {
        EXPECT_FALSE(changeAndWrite());
        EXPECT_FALSE(changeAndWrite());
        EXPECT_FALSE(changeAndWrite());
        ASSERT_EQ(notes.size(), static_cast<size_t>(outage + 1));
        EXPECT_NE(notes.back().find("cannot be written to " + file), std::string::npos) << notes.back();
        EXPECT_NE(notes.back().find(std::strerror(ENOENT)), std::string::npos) << notes.back();
        std::filesystem::create_directory(folder);
        EXPECT_TRUE(changeAndWrite());
        EXPECT_TRUE(changeAndWrite());
        EXPECT_EQ(notes.size(), static_cast<size_t>(outage + 1));
        std::filesystem::remove_all(folder);
    }
}

// The live store got answers before the file was read: the older history goes in
// front in time order, whatever the live store had done by then, and the age limit
// holds for the whole.
TEST(TrendHistory, ReadBackGoesBeforeTheLiveAnswers)
{
    const TrendConfig c = Small();
    struct Case {
        const char* name;
        int liveAnswers;    // answers of the live store before the history comes
        TrendTime liveFrom; // their start, after the file's end
    };
    TrendStore file(c);
    Feed(file, T0, 960, 3); // 240 s
    const TrendTime fileEnd = file.LastTime();
    const TrendContents contents = file.Contents();
    const std::vector<Case> cases = {
        {"no live answer yet", 0, fileEnd + 10 * TrendSecond},
        {"a few live answers", 8, fileEnd + 10 * TrendSecond},
        {"live answers in the file's last interval", 3, fileEnd + 100},
        {"live answers already folded", 200, fileEnd + 10 * TrendSecond},
        {"live answers older than the file's end (clock set back)", 40, fileEnd - 30 * TrendSecond},
        {"the file mostly beyond the age limit", 40, fileEnd + c.maxAge - 60 * TrendSecond},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TrendStore live(c);
        live.AddMarker(k.liveFrom, true, "Agitator TR OFFLINE");
        Feed(live, k.liveFrom, k.liveAnswers);
        const std::vector<TrendTime> liveTimes = EntryTimes(live);
        const uint64_t version = live.Version();

        live.AddOlder(TrendStore::Rebuilt(c, contents, k.liveFrom));

        const std::vector<TrendTime> times = EntryTimes(live);
        EXPECT_TRUE(InOrder(times));
        EXPECT_NE(live.Version(), version);
        if (k.liveAnswers > 0) {
            EXPECT_EQ(live.LastTime(), liveTimes.back());
            // The live answers are all there, at the end.
            ASSERT_GE(times.size(), liveTimes.size());
            if (k.liveAnswers < 100) {
                EXPECT_TRUE(std::equal(liveTimes.begin(), liveTimes.end(), times.end() - static_cast<long>(liveTimes.size())));
            }
        }
        EXPECT_LT(live.FirstTime(), k.liveFrom);
        EXPECT_GE(live.FirstTime(), live.LastTime() - c.maxAge - c.bucketSpan);
        const std::vector<TrendMarker> markers = live.Markers(0, T0 + TrendDay);
        for (size_t i = 1; i < markers.size(); ++i)
            EXPECT_LE(markers[i - 1].time, markers[i].time);
        EXPECT_GT(markers.size(), 1u);

        // The store goes on as any other: appends after the merge fold and age as usual,
        // and an interval that both runs had a part of is one.
        Feed(live, live.LastTime() + 250, 400, 1);
        EXPECT_TRUE(InOrder(EntryTimes(live)));
        const TrendContents after = live.Contents();
        for (const std::vector<TrendBucket>* list : {&after.buckets, &after.coarse})
            for (size_t i = 1; i < list->size(); ++i)
                EXPECT_LT((*list)[i - 1].start, (*list)[i].start) << i;
        EXPECT_GE(live.FirstTime(), live.LastTime() - c.maxAge - c.bucketSpan);
        EXPECT_LE(live.RawCount(), static_cast<size_t>(c.rawSpan / 250 + 2 * 8 + 8));
    }
}

// The worker reads the file back while the writer appends, and the end writes both.
TEST_F(HistoryFile, WorkerReadsBackAndTheEndWritesEverything)
{
    TrendStore before(Small());
    Feed(before, T0, 400);
    WriteFileBytes(path, EncodeTrendFile(before.Contents(), before.Config()));

    TrendStore store(Small());
    const TrendTime start = before.LastTime() + TrendSecond;
    TTrendHistory history(store, path, note);
    history.Start(start, TWorkerThread::UntilWoken);
    Feed(store, start + TrendSecond, 20); // before, during or after the worker's read
    history.Stop(); // the read has ended once the worker has
    EXPECT_TRUE(history.ReadDone());

    TrendContents back;
    std::string why;
    ASSERT_EQ(DecodeTrendFile(ReadFileBytes(path), Small(), back, why), TrendFileResult::Read) << why;
    ExpectSameContents(back, store.Contents());
    EXPECT_EQ(store.FirstTime(), before.FirstTime());
    EXPECT_EQ(store.LastTime(), start + TrendSecond + 19 * 250);
    EXPECT_TRUE(notes.empty());
}

} // namespace
} // namespace tepora::testing
