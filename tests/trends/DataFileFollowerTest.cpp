// Following a data file: what one look after the first read finds for each way the file
// may change (grown, untouched, cut short, cut short and written past its old size, a
// file renamed over it, removed), and the worker that runs the looks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Regional.h"
#include "trends/DataFileFollower.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

const std::string Values = ";37.2;0;0;0;1;1;35;1;1;0;0;0;0;0;0;0;0;0;0;150;148;0;0;0;0\r\n";

// count lines a minute apart from 2026-12-21 10:00 plus first minutes.
std::string Lines(int first, int count)
{
    std::string text;
    for (int m = first; m < first + count; ++m) {
        char date[32];
        std::snprintf(date, sizeof date, "2026-12-21 %02d:%02d:00", 10 + m / 60, m % 60);
        text += date + Values;
    }
    return text;
}

TrendTime Minute(int m)
{
    return TrendTimeOf(EncodeDateTime(2026, 12, 21, 10 + m / 60, m % 60, 0));
}

// The store's samples' times, in minutes from 10:00.
std::vector<int> Minutes(const TrendStore& store)
{
    std::vector<int> out;
    store.ForEach(0, TrendTimeOf(200000), [&](const TrendStore::Row& r) {
        if (r.sample)
            out.push_back(static_cast<int>((r.sample->time - Minute(0)) / TrendMinute));
    });
    return out;
}

std::vector<int> Range(int first, int count)
{
    std::vector<int> out;
    for (int m = first; m < first + count; ++m)
        out.push_back(m);
    return out;
}

class DataFileFollowerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "C", 1);
        ReloadRegionalSettings();
    }
    TempDir dir;
    std::string path = dir.File("run.CSV");
    TrendStore store{TrendConfig{6 * TrendHour, 5 * TrendSecond, 0, TrendHour}};
};

// Ten lines read, then one change, then one look. A file that is no longer the one
// read is read again from its start into the cleared store, whatever its size now.
TEST_F(DataFileFollowerTest, EachWayAFileChangesBetweenTwoLooks)
{
    const struct {
        const char* name;
        std::function<void(const std::string& path, const TempDir& dir)> change;
        TFileRestart restart;
        bool changed;
        std::vector<int> minutes; // in the store after the look
        const char* status;       // the end of the status text
    } cases[] = {
        {"grown", [](const std::string& p, const TempDir&) { WriteFileBytes(p, Lines(0, 10) + Lines(10, 5)); },
         TFileRestart::None, true, Range(0, 15), "15 lines (dates: ISO 8601)"},
        {"untouched", [](const std::string&, const TempDir&) {}, TFileRestart::None, false, Range(0, 10),
         "10 lines (dates: ISO 8601)"},
        {"cut short", [](const std::string& p, const TempDir&) { WriteFileBytes(p, Lines(100, 3)); },
         TFileRestart::Truncated, true, Range(100, 3),
         "3 lines (dates: ISO 8601), read again from its start (the file was cut short)"},
        {"emptied", [](const std::string& p, const TempDir&) { WriteFileBytes(p, ""); }, TFileRestart::Truncated,
         true, {}, "0 lines, read again from its start (the file was cut short)"},
        // Logging restarted into the same file and written past the old size before the
        // look: the size alone shows nothing.
        {"cut short and regrown", [](const std::string& p, const TempDir&) { WriteFileBytes(p, Lines(100, 12)); },
         TFileRestart::Rewritten, true, Range(100, 12),
         "12 lines (dates: ISO 8601), read again from its start (the file was cut short and written anew)"},
        // ... even when it begins as before: its bytes before the old end differ.
        {"regrown with the old head",
         [](const std::string& p, const TempDir&) { WriteFileBytes(p, Lines(0, 5) + Lines(200, 8)); },
         TFileRestart::Rewritten, true,
         [] {
             std::vector<int> m = Range(0, 5);
             for (int k : Range(200, 8))
                 m.push_back(k);
             return m;
         }(),
         "13 lines (dates: ISO 8601), read again from its start (the file was cut short and written anew)"},
        // A new file renamed over the old one, longer and shorter: the old descriptor
        // would show neither.
        {"replaced by rename, longer",
         [](const std::string& p, const TempDir& d) {
             WriteFileBytes(d.File("new.CSV"), Lines(0, 10) + Lines(10, 4));
             std::filesystem::rename(d.File("new.CSV"), p);
         },
         TFileRestart::Replaced, true, Range(0, 14),
         "14 lines (dates: ISO 8601), read again from its start (the file was replaced)"},
        {"replaced by rename, shorter",
         [](const std::string& p, const TempDir& d) {
             WriteFileBytes(d.File("new.CSV"), Lines(300, 2));
             std::filesystem::rename(d.File("new.CSV"), p);
         },
         TFileRestart::Replaced, true, Range(300, 2),
         "2 lines (dates: ISO 8601), read again from its start (the file was replaced)"},
        // Removed: nothing to follow for now; what was read stays.
        {"removed", [](const std::string& p, const TempDir&) { std::filesystem::remove(p); }, TFileRestart::None,
         false, Range(0, 10), "10 lines (dates: ISO 8601)"},
        // Something else under the name is never opened for reading.
        {"replaced by a FIFO",
         [](const std::string& p, const TempDir&) {
             std::filesystem::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         },
         TFileRestart::None, false, Range(0, 10), "10 lines (dates: ISO 8601)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        store.Clear();
        WriteFileBytes(path, Lines(0, 10));
        TFileFollowing following(path, store);
        ASSERT_EQ(following.Begin(), DataFileReader::Result::Ok);
        ASSERT_EQ(Minutes(store), Range(0, 10));

        c.change(path, dir);
        const TFileFollowing::TLook look = following.Look();
        EXPECT_EQ(look.result, DataFileReader::Result::Ok);
        EXPECT_EQ(look.restart, c.restart);
        EXPECT_EQ(look.changed, c.changed);
        EXPECT_EQ(Minutes(store), c.minutes);
        EXPECT_EQ(following.StatusText(), path + ": " + c.status);

        // The next look finds the file as it was left: nothing new, no second restart.
        const TFileFollowing::TLook again = following.Look();
        EXPECT_EQ(again.restart, TFileRestart::None);
        EXPECT_FALSE(again.changed);
        EXPECT_EQ(Minutes(store), c.minutes);
    }
}

// A file that keeps growing by parts of lines is read on at each look, never again
// from its start: the bytes already read do not change.
TEST_F(DataFileFollowerTest, GrowthByPartsOfLinesIsReadOn)
{
    const std::string text = Lines(0, 20);
    WriteFileBytes(path, text.substr(0, 700));
    TFileFollowing following(path, store);
    ASSERT_EQ(following.Begin(), DataFileReader::Result::Ok);
    for (size_t end = 700;; end += 333) {
        end = std::min(end, text.size());
        WriteFileBytes(path, text.substr(0, end));
        const TFileFollowing::TLook look = following.Look();
        EXPECT_EQ(look.restart, TFileRestart::None) << end;
        if (end == text.size())
            break;
    }
    EXPECT_EQ(Minutes(store), Range(0, 20));
    EXPECT_EQ(following.LastRestart(), TFileRestart::None);
}

// The worker: the first read and each look it is woken for reach the callbacks with
// the status text; Stop ends it while it waits for the next look.
TEST_F(DataFileFollowerTest, TheWorkerReportsTheReadAndEachChange)
{
    WriteFileBytes(path, Lines(0, 10));
    auto fileStore = std::make_shared<TrendStore>(TrendConfig{6 * TrendHour, 5 * TrendSecond, 0, TrendHour});
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> seen;
    auto note = [&](const std::string& kind) {
        return [&, kind](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(kind + " " + text);
            cv.notify_all();
        };
    };
    // The next report, or "" after the safety net's time.
    auto next = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return !seen.empty(); }))
            return std::string();
        std::string s = seen.front();
        seen.pop_front();
        return s;
    };
    TDataFileFollower follower(path);
    (void)follower.StoreConfig();
    TFollowerEvents events;
    events.read = note("read");
    events.changed = note("changed");
    events.failed = note("failed");
    // Looks only when woken, so the test decides when they happen.
    follower.Start(fileStore, events, TWorkerThread::UntilWoken);
    EXPECT_EQ(next(), "read " + path + ": 10 lines (dates: ISO 8601)");

    WriteFileBytes(dir.File("new.CSV"), Lines(50, 4));
    std::filesystem::rename(dir.File("new.CSV"), path);
    follower.Wake();
    EXPECT_EQ(next(), "changed " + path + ": 4 lines (dates: ISO 8601), read again from its start (the file was replaced)");
    EXPECT_EQ(Minutes(*fileStore), Range(50, 4));
    follower.Stop();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(seen.empty());
}

TEST_F(DataFileFollowerTest, AFileThatCannotBeReadIsReported)
{
    auto fileStore = std::make_shared<TrendStore>();
    std::mutex mutex;
    std::condition_variable cv;
    std::string failed;
    TDataFileFollower follower(dir.File("none.CSV"));
    TFollowerEvents events;
    events.failed = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        failed = text;
        cv.notify_all();
    };
    follower.Start(fileStore, events);
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !failed.empty(); }));
    EXPECT_EQ(failed, dir.File("none.CSV") + ": No such file or directory");
}

} // namespace
} // namespace tepora::testing
