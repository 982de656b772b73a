#include "platform/LineFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SizeLimit.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(LineFile, AppendsLinesWithCrLf)
{
    TempDir dir;
    const std::string path = dir.File("log");
    WriteFileBytes(path, "existing\n");
    LineFile f;
    ASSERT_TRUE(f.OpenAppend(path));
    EXPECT_TRUE(f.IsOpen());
    EXPECT_TRUE(f.WriteLine("one"));
    EXPECT_TRUE(f.WriteLine(""));
    // the line is in the file before WriteLine returns
    EXPECT_EQ(ReadFileBytes(path), "existing\none\r\n\r\n");
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.WriteLine("lost"));
    EXPECT_EQ(ReadFileBytes(path), "existing\none\r\n\r\n");
}

TEST(LineFile, CreatesAMissingFileAndReopens)
{
    TempDir dir;
    LineFile f;
    ASSERT_TRUE(f.OpenAppend(dir.File("a")));
    f.WriteLine("in a");
    ASSERT_TRUE(f.OpenAppend(dir.File("b"))); // closes a
    f.WriteLine("in b");
    EXPECT_EQ(ReadFileBytes(dir.File("a")), "in a\r\n");
    EXPECT_EQ(ReadFileBytes(dir.File("b")), "in b\r\n");
}

TEST(LineFile, FailuresDropLinesQuietly)
{
    TempDir dir;
    LineFile f;
    EXPECT_FALSE(f.WriteLine("never opened"));
    EXPECT_FALSE(f.OpenAppend(dir.File("no/such/folder/log")));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.WriteLine("lost"));
}

// Another program removes, moves away or replaces the file while it is written: the
// next line goes to the file that has the name now, not into a removed file where it
// would vanish; a moved file keeps what it had. A file left alone stays open, and a
// path that could not be opened is opened once it can be.
TEST(LineFile, FollowPathTakesTheFileThatHasTheNameNow)
{
    struct Case {
        const char* name;
        void (*change)(const std::string& path, const std::string& other);
        LineFile::Follow follow;
        const char* nowAtPath; // after "first" and the change, then "second"
        const char* nowAtOther;
    };
    const Case cases[] = {
        {"left alone", [](const std::string&, const std::string&) {}, LineFile::Follow::Same,
         "first\r\nsecond\r\n", nullptr},
        {"removed", [](const std::string& path, const std::string&) { ::unlink(path.c_str()); },
         LineFile::Follow::Replaced, "second\r\n", nullptr},
        {"moved away", [](const std::string& path, const std::string& other) { ::rename(path.c_str(), other.c_str()); },
         LineFile::Follow::Replaced, "second\r\n", "first\r\n"},
        {"replaced by another file",
         [](const std::string& path, const std::string& other) {
             WriteFileBytes(other, "theirs\r\n");
             ::rename(other.c_str(), path.c_str());
         },
         LineFile::Follow::Replaced, "theirs\r\nsecond\r\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("data.csv"), other = dir.File("other.csv");
        LineFile f;
        ASSERT_TRUE(f.OpenAppend(path));
        ASSERT_TRUE(f.WriteLine("first"));
        c.change(path, other);
        EXPECT_EQ(f.FollowPath(), c.follow);
        EXPECT_TRUE(f.WriteLine("second"));
        EXPECT_EQ(f.FollowPath(), LineFile::Follow::Same);
        EXPECT_EQ(ReadFileBytes(path), c.nowAtPath);
        if (c.nowAtOther) {
            EXPECT_EQ(ReadFileBytes(other), c.nowAtOther);
        }
    }

    TempDir dir;
    const std::string path = dir.File("later/data.csv");
    LineFile f;
    EXPECT_FALSE(f.OpenAppend(path));
    EXPECT_EQ(f.FollowPath(), LineFile::Follow::Failed);
    LineWriteReport lost;
    EXPECT_FALSE(f.WriteLine("lost", &lost));
    std::filesystem::create_directory(dir.File("later"));
    EXPECT_EQ(f.FollowPath(), LineFile::Follow::Opened);
    LineWriteReport report;
    EXPECT_TRUE(f.WriteLine("kept", &report));
    EXPECT_EQ(report.lostBefore, 1);
    EXPECT_EQ(ReadFileBytes(path), "kept\r\n");
}

// A write cut short leaves no fragment: the file goes back to where the line began,
// the loss is reported once, and writing goes on when there is room again.
TEST(LineFile, CutLineIsLostWholeAndWritingGoesOnWhenThereIsRoom)
{
    TempDir dir;
    const std::string path = dir.File("log");
    LineFile f;
    ASSERT_TRUE(f.OpenAppend(path));
    ASSERT_TRUE(f.WriteLine("0123456789"));

    LineWriteReport first, second;
    {
        testing::SizeLimit limit(17); // room for 5 of the next line's 12 bytes
        ASSERT_TRUE(limit.Ok());
        EXPECT_FALSE(f.WriteLine("abcdefghij", &first));
        EXPECT_FALSE(f.WriteLine("klmnopqrst", &second));
    }
    EXPECT_EQ(ReadFileBytes(path), "0123456789\r\n");
    EXPECT_TRUE(first.lossBegins);
    EXPECT_EQ(first.error, EFBIG);
    EXPECT_FALSE(second.lossBegins) << "a loss is reported once, not once per line";

    LineWriteReport after;
    ASSERT_TRUE(f.WriteLine("next", &after));
    EXPECT_TRUE(after.written);
    EXPECT_EQ(after.lostBefore, 2);
    EXPECT_EQ(ReadFileBytes(path), "0123456789\r\nnext\r\n");
}

TEST(LineFile, PathThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::string link = dir.File("link");
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    for (const std::string& path : {fifo, link, std::string("/dev/full"), std::string("/dev/null"), dir.Path().string()}) {
        LineFile f;
        EXPECT_FALSE(f.OpenAppend(path)) << path;
        LineWriteReport r;
        EXPECT_FALSE(f.WriteLine("lost", &r)) << path;
        EXPECT_TRUE(r.lossBegins) << path;
        EXPECT_TRUE(IsNonRegularFile(path)) << path;
        EXPECT_EQ(RegularFileSize(path), -1) << path;
    }
    EXPECT_FALSE(IsNonRegularFile(dir.File("missing")));
}

TEST(LineFile, TwoThreadsNeverMixLines)
{
    TempDir dir;
    const std::string path = dir.File("log");
    LineFile f;
    ASSERT_TRUE(f.OpenAppend(path));
    constexpr int PerThread = 3000;
    auto writer = [&](char c) {
        const std::string line(200 + (c - 'a') * 50, c);
        for (int i = 0; i < PerThread; ++i)
            f.WriteLine(line);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    const std::string content = ReadFileBytes(path);
    size_t pos = 0;
    int as = 0, bs = 0;
    while (pos < content.size()) {
        size_t end = content.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = content.substr(pos, end - pos);
        ASSERT_FALSE(line.empty());
        const char c = line[0];
        ASSERT_EQ(line, std::string(200 + (c - 'a') * 50, c));
        (c == 'a' ? as : bs)++;
        pos = end + 2;
    }
    EXPECT_EQ(as, PerThread);
    EXPECT_EQ(bs, PerThread);
}

TEST(LineFile, CloseWaitsForTheLineInProgress)
{
    TempDir dir;
    const std::string path = dir.File("log");
    LineFile f;
    ASSERT_TRUE(f.OpenAppend(path));
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    const std::string line(4000, 'x');
    std::thread writer([&] {
        while (!stop)
            if (f.WriteLine(line))
                ++written;
    });
    for (int i = 0; i < 300; ++i) {
        f.Close();
        f.OpenAppend(path);
    }
    stop = true;
    writer.join();
    f.Close();
    const std::string content = ReadFileBytes(path);
    EXPECT_EQ(content.size(), static_cast<size_t>(written.load()) * (line.size() + 2));
    for (size_t pos = 0; pos < content.size(); pos += line.size() + 2)
        ASSERT_EQ(content.compare(pos, line.size() + 2, line + "\r\n"), 0) << pos;
}

} // namespace
} // namespace tepora
