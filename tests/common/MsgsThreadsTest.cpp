// Both threads write the logs: lines never mix, and the list and the file agree.
#include "common/Msgs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/MsgChain.h"
#include "common/NumTools.h"
#include "platform/Clock.h"
#include "platform/Regional.h"
#include "values/ProgramValues.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

using testing::ReadFileBytes;
using testing::ScopedFakeClock;
using testing::TempDir;

std::vector<std::string> SplitCrLf(const std::string& content, bool& endsWithCrLf)
{
    std::vector<std::string> lines;
    std::string::size_type pos = 0;
    endsWithCrLf = content.empty();
    while (pos < content.size()) {
        std::string::size_type end = content.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(content.substr(pos));
            return lines;
        }
        lines.push_back(content.substr(pos, end - pos));
        pos = end + 2;
    }
    endsWithCrLf = true;
    return lines;
}

TEST(MsgsThreads, TwoWritersNeverMixLines)
{
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    ReloadRegionalSettings();
    ResetMsgs();
    ResetProgramValues();
    ScopedFakeClock clock(EncodeDateTime(2026, 12, 21, 14, 5, 9));
    TempDir dir;
    MsgFileName = dir.File("T.Msg");
    OpenMsgFile(MsgFileName);
    OpenDbgFile(dir.File("T.Dbg"));
    const std::string savedUser = UserName;
    UserName = "lab";
    DebugDisplay = true; // every debug line also goes to the message log

    // The hook refreshes the grid on the writing thread, as a direct refresh would.
    std::atomic<int> refreshes{0};
    std::vector<std::string> rows;
    std::mutex rowsMutex;
    SetMsgRefreshHook([&] {
        std::lock_guard<std::mutex> lock(rowsMutex);
        TakeMsgGridRows(rows);
        ++refreshes;
    });

    constexpr int PerThread = 1500;
    const std::string padA(300, 'a'), padB(300, 'b');
    auto writer = [&](const std::string& name, const std::string& pad) {
        for (int i = 0; i < PerThread; ++i) {
            const std::string text = name + IntToText(i, 0) + " " + pad;
            if (i % 3 == 0)
                WriteDbg(text);
            else
                WriteMsg(text, i % 2 == 0);
        }
    };
    std::thread a(writer, "A", padA);
    std::thread b(writer, "B", padB);
    a.join();
    b.join();

    bool endsWell = false;
    std::vector<std::string> msg = SplitCrLf(ReadFileBytes(MsgFileName), endsWell);
    EXPECT_TRUE(endsWell);
    ASSERT_EQ(msg.size(), 2u * PerThread);
    std::set<std::string> seen;
    const std::string prefix = "21.12.2026 14:05:09  [lab]  ";
    int lastA = -1, lastB = -1;
    for (const std::string& line : msg) {
        ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        std::string text = line.substr(prefix.size());
        ASSERT_TRUE(text[0] == 'A' || text[0] == 'B') << line;
        std::string::size_type blank = text.find(' ');
        int number = TextToInt(text.substr(1, blank - 1));
        ASSERT_EQ(text.substr(blank + 1), text[0] == 'A' ? padA : padB) << line;
        int& last = text[0] == 'A' ? lastA : lastB;
        ASSERT_EQ(number, last + 1) << "lines of one thread keep their order";
        last = number;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 2u * PerThread);
    // The chain follows the file's order, whichever thread wrote a line.
    EXPECT_EQ(CheckLog(MsgFileName).text, "OK: " + std::to_string(2 * PerThread) + " lines\n");

    std::vector<std::string> dbg = SplitCrLf(ReadFileBytes(dir.File("T.Dbg")), endsWell);
    EXPECT_TRUE(endsWell);
    EXPECT_EQ(dbg.size(), 2u * ((PerThread + 2) / 3));
    for (const std::string& line : dbg)
        ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;

    // The list holds the last 500 lines of the file, in the file's order.
    MsgListState s = GetMsgListState();
    ASSERT_EQ(s.count, 2 * PerThread);
    for (int k = s.count - 499; k <= s.count; ++k)
        ASSERT_EQ(s.list[static_cast<size_t>((k - 1) % 500 + 1)], msg[static_cast<size_t>(k - 1)]) << k;
    EXPECT_GT(refreshes.load(), 0);

    DebugDisplay = false;
    UserName = savedUser;
    ResetMsgs();
    ResetProgramValues();
}

TEST(MsgsThreads, CloseWhileTheOtherThreadWrites)
{
    ResetMsgs();
    TempDir dir;
    OpenMsgFile(dir.File("C.Msg"));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop)
            WriteMsg("tick", false);
    });
    for (int i = 0; i < 200; ++i) {
        CloseMsgFile();
        OpenMsgFile(dir.File("C.Msg"));
    }
    stop = true;
    writer.join();
    bool endsWell = false;
    std::vector<std::string> lines = SplitCrLf(ReadFileBytes(dir.File("C.Msg")), endsWell);
    EXPECT_TRUE(endsWell);
    for (const std::string& line : lines)
        ASSERT_EQ(line.substr(line.size() - 4), "tick");
    ResetMsgs();
}

} // namespace
} // namespace tepora
