#include "platform/LineFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <sys/resource.h>

#include <atomic>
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
