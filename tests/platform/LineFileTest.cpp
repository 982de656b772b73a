#include "platform/LineFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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
    // a device that is always full
    if (f.OpenAppend("/dev/full")) {
        EXPECT_FALSE(f.WriteLine("disk full"));
    }
}

// A write cut short (file size limit standing in for a full disk) leaves a fragment;
// the next line starts on a line of its own instead of running on from it.
TEST(LineFile, LineAfterACutLineStartsOnItsOwn)
{
    TempDir dir;
    const std::string path = dir.File("log");
    LineFile f;
    ASSERT_TRUE(f.OpenAppend(path));
    ASSERT_TRUE(f.WriteLine("0123456789"));

    struct sigaction ignore{}, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 17;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool cut = f.WriteLine("abcdefghij");
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(cut);
    EXPECT_EQ(ReadFileBytes(path), "0123456789\r\nabcde");
    ASSERT_TRUE(f.WriteLine("next"));
    EXPECT_EQ(ReadFileBytes(path), "0123456789\r\nabcde\r\nnext\r\n");
    ASSERT_TRUE(f.WriteLine("after"));
    EXPECT_EQ(ReadFileBytes(path), "0123456789\r\nabcde\r\nnext\r\nafter\r\n");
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
