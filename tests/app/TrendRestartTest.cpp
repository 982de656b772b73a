// The program run twice against the simulated incubator: the trend history of the first
// run is in the second one's store (its file at the end holds both runs in time order),
// and a damaged history file is set aside without harm to the start.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "tests/app/Process.h"
#include "tests/support/TempDir.h"
#include "trends/TrendFile.h"

namespace tepora::testing {
namespace {

class TrendRestart : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(files);
        sim = std::make_unique<Process>(BinDir() + "/tepora-sim", std::vector<std::string>{"--link", link},
                                        dir.File("sim.out"));
        ASSERT_TRUE(WaitUntil([&] { return !ReadFileBytes(dir.File("sim.out")).empty(); }, 30));
        WriteFileBytes(files + "/tepora.Ini", "[Ports]\r\nCOM1=" + link + "\r\n");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
    }

    // One run until it has shown count status lines with the incubator connected, then
    // ended as a service manager ends it.
    void Run(const std::string& name, int count)
    {
        const std::string out = dir.File(name + ".out");
        Process program(BinDir() + "/tepora", {"--headless", "--dir", files, "--status-every", "1"}, out);
        auto connected = [&] {
            int n = 0;
            for (const std::string& line : Lines(ReadFileBytes(out)))
                n += line.find(" connected T=") != std::string::npos ? 1 : 0;
            return n;
        };
        ASSERT_TRUE(WaitUntil([&] { return connected() >= count; }, 120))
            << ReadFileBytes(out) << ReadFileBytes(files + "/tepora.Msg");
        program.Signal(SIGTERM);
        const int status = program.Wait(30);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }

    TrendContents History()
    {
        TrendContents c;
        std::string why;
        EXPECT_EQ(DecodeTrendFile(ReadFileBytes(trend), TrendConfig(), c, why), TrendFileResult::Read) << why;
        return c;
    }

    TempDir dir;
    const std::string files = dir.File("files");
    const std::string link = dir.File("ttyINC");
    const std::string trend = files + "/tepora.Trend";
    std::unique_ptr<Process> sim;
};

TEST_F(TrendRestart, SecondRunHoldsTheFirstRunsAnswers)
{
    Run("first", 3);
    struct stat st{};
    ASSERT_EQ(::stat(trend.c_str(), &st), 0) << "no trend history written at the end";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const TrendContents first = History();
    ASSERT_GE(first.raw.size(), 2u);
    const TrendTime firstStart = first.raw.front().time, firstEnd = first.raw.back().time;

    Run("second", 3);
    const TrendContents second = History();
    ASSERT_GT(second.raw.size(), first.raw.size());
    EXPECT_EQ(second.raw.front().time, firstStart) << "the first run's answers were not read back";
    EXPECT_GT(second.raw.back().time, firstEnd);
    size_t before = 0;
    for (size_t i = 0; i < second.raw.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(second.raw[i - 1].time, second.raw[i].time);
        }
        before += second.raw[i].time <= firstEnd ? 1 : 0;
    }
    EXPECT_EQ(before, first.raw.size());
    EXPECT_EQ(ReadFileBytes(files + "/tepora.Dbg").find("{Trend}"), std::string::npos);
}

TEST_F(TrendRestart, DamagedFileIsSetAsideAndTheStartGoesOn)
{
    WriteFileBytes(trend, "TPRTREND but cut short");
    Run("damaged", 2);
    EXPECT_EQ(ReadFileBytes(trend + ".bad"), "TPRTREND but cut short");
    const std::vector<std::string> dbg = Lines(ReadFileBytes(files + "/tepora.Dbg"));
    size_t notes = 0;
    for (const std::string& line : dbg)
        notes += line.find("{Trend} The trend history " + trend + " was set aside as " + trend + ".bad") !=
                         std::string::npos
                     ? 1
                     : 0;
    EXPECT_EQ(notes, 1u) << ReadFileBytes(files + "/tepora.Dbg");
    EXPECT_FALSE(History().raw.empty()) << "a new history written at the end";
}

} // namespace
} // namespace tepora::testing
