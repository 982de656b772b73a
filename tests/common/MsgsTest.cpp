#include "common/Msgs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/MsgChain.h"
#include "common/NumTools.h"
#include "platform/Clock.h"
#include "platform/Regional.h"
#include "platform/SystemInfo.h"
#include "values/ProgramValues.h"
#include "tests/support/FakeClock.h"
#include "tests/support/SizeLimit.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace tepora {
namespace {

using testing::ReadFileBytes;
using testing::ScopedFakeClock;
using testing::TempDir;
using testing::WriteFileBytes;

std::vector<std::string> SplitCrLf(const std::string& content)
{
    std::vector<std::string> lines;
    std::string::size_type pos = 0;
    while (pos < content.size()) {
        std::string::size_type end = content.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(content.substr(pos));
            break;
        }
        lines.push_back(content.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

class MsgsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "de_DE.UTF-8", 1);
        ReloadRegionalSettings();
        ResetMsgs();
        ResetProgramValues();
        savedUser_ = UserName;
        UserName = "lab";
        MsgFileName = dir_.File("Prog.Msg");
        DbgFileName = dir_.File("Prog.Dbg");
    }
    void TearDown() override
    {
        ResetMsgs();
        ResetProgramValues();
        UserName = savedUser_;
    }
    void OpenLogs()
    {
        OpenMsgFile(MsgFileName);
        OpenDbgFile(DbgFileName);
    }
    std::vector<std::string> MsgLines() { return SplitCrLf(ReadFileBytes(MsgFileName)); }
    std::vector<std::string> DbgLines() { return SplitCrLf(ReadFileBytes(DbgFileName)); }

    ScopedFakeClock clock_{EncodeDateTime(2026, 12, 21, 14, 5, 9)};
    TempDir dir_;
    std::string savedUser_;
};

TEST_F(MsgsTest, LineLayoutOfBothLogs)
{
    OpenLogs();
    WriteMsg("{Information} Temp ok", false);
    WriteDbg("{RS232} comRead");
    EXPECT_EQ(ReadFileBytes(MsgFileName), "21.12.2026 14:05:09  [lab]  {Information} Temp ok\r\n");
    EXPECT_EQ(ReadFileBytes(DbgFileName), "21.12.2026 14:05:09  [lab]  {RS232} comRead\r\n");
    MsgListState state = GetMsgListState();
    EXPECT_EQ(state.count, 1);
    EXPECT_EQ(state.index, 1);
    EXPECT_TRUE(state.changed);
    EXPECT_EQ(state.list[1], "21.12.2026 14:05:09  [lab]  {Information} Temp ok");
}

TEST_F(MsgsTest, MidnightStampShowsOnlyTheDateInTheMessageLog)
{
    OpenLogs();
    struct Case {
        double when;
        std::string msgStamp;
        std::string dbgStamp;
    };
    const Case cases[] = {
        {EncodeDateTime(2026, 12, 21, 0, 0, 0), "21.12.2026", "21.12.2026 00:00:00"},
        {EncodeDateTime(2026, 12, 21, 0, 0, 0, 999), "21.12.2026", "21.12.2026 00:00:00"},
        {EncodeDateTime(2026, 12, 21, 0, 0, 1), "21.12.2026 00:00:01", "21.12.2026 00:00:01"},
        {EncodeDateTime(2026, 12, 20, 23, 59, 59), "20.12.2026 23:59:59", "20.12.2026 23:59:59"},
        // a hair before midnight rounds to midnight of the next day, date and time alike
        {EncodeDateTime(2026, 12, 21, 0, 0, 0) - 1e-10, "21.12.2026", "21.12.2026 00:00:00"},
    };
    for (const auto& c : cases) {
        clock_.clock.Set(c.when);
        WriteMsg("X", false);
        WriteDbg("X");
    }
    std::vector<std::string> msg = MsgLines(), dbg = DbgLines();
    ASSERT_EQ(msg.size(), std::size(cases));
    ASSERT_EQ(dbg.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(msg[i], cases[i].msgStamp + "  [lab]  X") << i;
        EXPECT_EQ(dbg[i], cases[i].dbgStamp + "  [lab]  X") << i;
    }
}

TEST_F(MsgsTest, ControlCharactersAreWrittenAsHexSoOneCallIsOneLine)
{
    OpenLogs();
    const std::string text = std::string("a\r\nb\x01\x1f\x7f\tc") + '\0' + "d \xc3\xa4~";
    const std::string escaped = "a\\x0D\\x0Ab\\x01\\x1F\\x7F\\x09c\\x00d \xc3\xa4~";
    WriteMsg(text, false);
    WriteDbg(text);
    EXPECT_EQ(ReadFileBytes(MsgFileName), "21.12.2026 14:05:09  [lab]  " + escaped + "\r\n");
    EXPECT_EQ(ReadFileBytes(DbgFileName), "21.12.2026 14:05:09  [lab]  " + escaped + "\r\n");
    EXPECT_EQ(GetMsgListState().list[1], "21.12.2026 14:05:09  [lab]  " + escaped);
}

TEST_F(MsgsTest, PrefixesAreNotInterpreted)
{
    OpenLogs();
    WriteMsg("{Warning} typed by hand %s %d \\x41", true);
    EXPECT_EQ(MsgLines().at(0), "21.12.2026 14:05:09  [lab]  {Warning} typed by hand %s %d \\x41");
}

TEST_F(MsgsTest, DebugDisplayCopiesTheTextToTheMessageLog)
{
    OpenLogs();
    int refreshes = 0;
    SetMsgRefreshHook([&] { ++refreshes; });

    WriteDbg("{Timer} quiet");
    EXPECT_EQ(DbgLines().size(), 1u);
    EXPECT_TRUE(MsgLines().empty());
    EXPECT_EQ(refreshes, 0);

    DebugDisplay = true;
    clock_.clock.Advance(1);
    WriteDbg("{Timer} shown\n");
    EXPECT_EQ(DbgLines().back(), "21.12.2026 14:05:10  [lab]  {Timer} shown\\x0A");
    ASSERT_EQ(MsgLines().size(), 1u);
    EXPECT_EQ(MsgLines()[0], "21.12.2026 14:05:10  [lab]  {Timer} shown\\x0A");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(GetMsgListState().count, 1);
}

TEST_F(MsgsTest, RefreshHookRunsOnlyWhenAskedAndMayTakeTheRows)
{
    OpenLogs();
    std::vector<std::string> rows;
    int refreshes = 0;
    // The hook may refresh the grid directly: no lock may be held while it runs.
    SetMsgRefreshHook([&] {
        ++refreshes;
        EXPECT_TRUE(TakeMsgGridRows(rows));
    });
    WriteMsg("one", false);
    EXPECT_EQ(refreshes, 0);
    WriteMsg("two", true);
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(rows.size(), 500u);
    EXPECT_EQ(rows[0], "21.12.2026 14:05:09  [lab]  two");
    EXPECT_EQ(rows[1], "21.12.2026 14:05:09  [lab]  one");
    EXPECT_FALSE(GetMsgListState().changed);
}

TEST_F(MsgsTest, LinesGoToTheListEvenWhenTheLogCannotBeOpened)
{
    OpenMsgFile(dir_.File("missing/folder/Prog.Msg"));
    OpenDbgFile(dir_.File("missing/folder/Prog.Dbg"));
    WriteMsg("kept in memory", false);
    WriteDbg("lost");
    EXPECT_EQ(GetMsgListState().count, 1);
    EXPECT_EQ(GetMsgListState().list[1], "21.12.2026 14:05:09  [lab]  kept in memory");
    EXPECT_FALSE(FileExists(dir_.File("missing/folder/Prog.Msg")));
}

TEST_F(MsgsTest, ClosedLogsDropLines)
{
    OpenLogs();
    WriteMsg("first", false);
    CloseMsgFile();
    CloseDbgFile();
    WriteMsg("after close", false);
    WriteDbg("after close");
    EXPECT_EQ(MsgLines().size(), 1u);
    EXPECT_TRUE(DbgLines().empty());
    EXPECT_EQ(GetMsgListState().count, 2);
}

TEST_F(MsgsTest, RingWrapsAfter500)
{
    for (int i = 1; i <= 1001; ++i)
        WriteMsg("m" + IntToText(i, 0), false);
    MsgListState s = GetMsgListState();
    EXPECT_EQ(s.count, 1001);
    EXPECT_EQ(s.index, 1);
    EXPECT_EQ(s.list[1], "21.12.2026 14:05:09  [lab]  m1001");
    EXPECT_EQ(s.list[2], "21.12.2026 14:05:09  [lab]  m502");
    EXPECT_EQ(s.list[500], "21.12.2026 14:05:09  [lab]  m1000");
}

// ---- LoadMsgs

std::string NumberedLines(int first, int last, const std::string& ending)
{
    std::string out;
    for (int i = first; i <= last; ++i)
        out += "line " + IntToText(i, 0) + ending;
    return out;
}

TEST_F(MsgsTest, Load501Lines)
{
    WriteFileBytes(MsgFileName, NumberedLines(1, 501, "\r\n"));
    LoadMsgs();
    MsgListState s = GetMsgListState();
    EXPECT_EQ(s.count, 501);
    EXPECT_EQ(s.index, 1);
    EXPECT_TRUE(s.changed);
    EXPECT_EQ(s.list[1], "line 501");
    for (int p = 2; p <= 500; ++p)
        ASSERT_EQ(s.list[static_cast<size_t>(p)], "line " + IntToText(p, 0)) << p;
    // the file is read, not changed
    EXPECT_EQ(ReadFileBytes(MsgFileName), NumberedLines(1, 501, "\r\n"));

    // the next line goes after the loaded ones
    WriteMsg("new", false);
    s = GetMsgListState();
    EXPECT_EQ(s.count, 502);
    EXPECT_EQ(s.index, 2);
    EXPECT_EQ(s.list[2], "21.12.2026 14:05:09  [lab]  new");
}

TEST_F(MsgsTest, LoadKeepsTheLast500OfAnyCount)
{
    for (int total : {499, 500, 1000, 1234, 25000}) {
        WriteFileBytes(MsgFileName, NumberedLines(1, total, "\r\n"));
        LoadMsgs();
        MsgListState s = GetMsgListState();
        ASSERT_EQ(s.count, total);
        ASSERT_EQ(s.index, (total - 1) % 500 + 1);
        int kept = total < 500 ? total : 500;
        for (int k = total - kept + 1; k <= total; ++k)
            ASSERT_EQ(s.list[static_cast<size_t>((k - 1) % 500 + 1)], "line " + IntToText(k, 0))
                << total << " line " << k;
    }
}

TEST_F(MsgsTest, LoadLineEndings)
{
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"lf only", "a\nb\n", {"a", "b"}},
        {"mixed", "a\r\nb\nc\r\n", {"a", "b", "c"}},
        {"no final line end", "a\r\nb", {"a", "b"}},
        {"final cr without lf", "a\r\nb\r", {"a", "b\r"}},
        {"lone cr inside", "a\rb\r\n", {"a\rb"}},
        {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
        {"only a line end", "\n", {""}},
        {"double cr", "a\r\r\n", {"a\r"}},
        {"nul bytes", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
    };
    for (const auto& c : cases) {
        WriteFileBytes(MsgFileName, c.content);
        LoadMsgs();
        MsgListState s = GetMsgListState();
        ASSERT_EQ(s.count, static_cast<int>(c.lines.size())) << c.name;
        EXPECT_EQ(s.index, static_cast<int>(c.lines.size())) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(s.list[i + 1], c.lines[i]) << c.name << " line " << i + 1;
    }
}

TEST_F(MsgsTest, LoadTailAcrossBufferBoundaries)
{
    // Long lines, so that the kept tail spans several read buffers and lines straddle
    // buffer ends, with a last line without line end.
    std::string content;
    std::vector<std::string> expected;
    for (int i = 1; i <= 700; ++i) {
        std::string line = "L" + IntToText(i, 0) + std::string(static_cast<size_t>(3000 + i * 7), 'x');
        expected.push_back(line);
        content += line;
        if (i < 700)
            content += (i % 3 == 0) ? "\n" : "\r\n";
    }
    WriteFileBytes(MsgFileName, content);
    LoadMsgs();
    MsgListState s = GetMsgListState();
    ASSERT_EQ(s.count, 700);
    ASSERT_EQ(s.index, 200);
    for (int k = 201; k <= 700; ++k)
        ASSERT_EQ(s.list[static_cast<size_t>((k - 1) % 500 + 1)], expected[static_cast<size_t>(k - 1)]) << k;
}

TEST_F(MsgsTest, LoadEmptyMissingOrUnreadable)
{
    // earlier content must go
    WriteMsg("old", false);
    WriteFileBytes(MsgFileName, "");
    LoadMsgs();
    MsgListState s = GetMsgListState();
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.index, 0);
    EXPECT_TRUE(s.changed);

    std::remove(MsgFileName.c_str());
    WriteMsg("old", false);
    LoadMsgs();
    s = GetMsgListState();
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.index, 0);

    // a folder of that name cannot be read as a log
    MsgFileName = dir_.Path().string();
    LoadMsgs();
    EXPECT_EQ(GetMsgListState().count, 0);

    // the first line after an empty load goes to position 1
    WriteMsg("first", false);
    s = GetMsgListState();
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(s.index, 1);
}

// ---- grid rows

std::vector<std::string> WrittenLines(int n)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) {
        WriteMsg("msg " + IntToText(i, 0), false);
        lines.push_back("21.12.2026 14:05:09  [lab]  msg " + IntToText(i, 0));
    }
    return lines;
}

TEST_F(MsgsTest, GridRowsWithThreeLines)
{
    std::vector<std::string> lines = WrittenLines(3);
    std::vector<std::string> rows;
    ASSERT_TRUE(TakeMsgGridRows(rows));
    ASSERT_EQ(rows.size(), 500u);
    EXPECT_EQ(rows[0], lines[2]);
    EXPECT_EQ(rows[1], lines[1]);
    EXPECT_EQ(rows[2], lines[0]);
    for (size_t r = 3; r < rows.size(); ++r)
        ASSERT_EQ(rows[r], "") << r;
    // unchanged since: nothing to take, rows left alone
    rows[0] = "kept";
    EXPECT_FALSE(TakeMsgGridRows(rows));
    EXPECT_EQ(rows[0], "kept");
}

TEST_F(MsgsTest, GridRowsWith502Lines)
{
    std::vector<std::string> lines = WrittenLines(502);
    ASSERT_EQ(GetMsgListState().index, 2);
    std::vector<std::string> rows;
    ASSERT_TRUE(TakeMsgGridRows(rows));
    ASSERT_EQ(rows.size(), 500u);
    for (size_t r = 0; r < 500; ++r)
        ASSERT_EQ(rows[r], lines[501 - r]) << "row " << r; // 502, 501, ..., 3
}

TEST_F(MsgsTest, GridRowsLeaveRowsBeyondTheListAlone)
{
    std::vector<std::string> rows(500, "stale");
    WrittenLines(2);
    ASSERT_TRUE(TakeMsgGridRows(rows));
    EXPECT_EQ(rows[0], "21.12.2026 14:05:09  [lab]  msg 2");
    EXPECT_EQ(rows[1], "21.12.2026 14:05:09  [lab]  msg 1");
    EXPECT_EQ(rows[2], "stale");
    EXPECT_EQ(rows[499], "stale");
}

// ---- save and delete

TEST_F(MsgsTest, SaveCopiesTheLogWithoutItsOwnNotice)
{
    OpenLogs();
    WriteMsg("one", false);
    WriteMsg("two", false);
    const std::string target = dir_.File("copy.Msg");
    WriteFileBytes(target, "old content that must go\r\n");
    int refreshes = 0;
    SetMsgRefreshHook([&] { ++refreshes; });

    SaveMsgs(target);
    EXPECT_EQ(ReadFileBytes(target), "21.12.2026 14:05:09  [lab]  one\r\n"
                                     "21.12.2026 14:05:09  [lab]  two\r\n");
    std::vector<std::string> log = MsgLines();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "21.12.2026 14:05:09  [lab]  Messages saved to " + target);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(GetMsgListState().count, 3);
}

TEST_F(MsgsTest, SaveFailureStillWritesTheNotice)
{
    OpenLogs();
    WriteMsg("one", false);
    const std::string target = dir_.File("gone/copy.Msg");
    SaveMsgs(target);
    EXPECT_FALSE(FileExists(target));
    EXPECT_EQ(MsgLines().back(), "21.12.2026 14:05:09  [lab]  Messages saved to " + target);
}

TEST_F(MsgsTest, SaveOntoTheLogItselfKeepsIt)
{
    OpenLogs();
    WriteMsg("one", false);
    WriteMsg("two", false);
    SaveMsgs(MsgFileName);
    std::vector<std::string> log = MsgLines();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "21.12.2026 14:05:09  [lab]  one");
    EXPECT_EQ(log[1], "21.12.2026 14:05:09  [lab]  two");
}

// Nothing is lost by "delete": the log goes to the archive with its chain, both still
// check, and the new log's chain checks too.
TEST_F(MsgsTest, DeleteArchivesTheLogWithItsChain)
{
    OpenLogs();
    WrittenLines(510);
    int refreshes = 0;
    SetMsgRefreshHook([&] { ++refreshes; });

    EXPECT_TRUE(DeleteMsgs());
    const std::string archive = dir_.File("Archive/Prog-2026-12-21T14-05-09.Msg");
    EXPECT_EQ(MsgLines(), (std::vector<std::string>{
                              "21.12.2026 14:05:09  [lab]  Messages deleted",
                              "21.12.2026 14:05:09  [lab]  {Information} Messages archived to " + archive,
                          }));
    EXPECT_EQ(SplitCrLf(ReadFileBytes(archive)).size(), 510u);
    EXPECT_EQ(CheckLog(archive).text, "OK: 510 lines\n");
    EXPECT_EQ(CheckLog(MsgFileName).text, "OK: 2 lines\n");
    MsgListState s = GetMsgListState();
    EXPECT_EQ(s.count, 2);
    EXPECT_TRUE(s.changed);
    EXPECT_EQ(refreshes, 1);

    std::vector<std::string> rows(500, ""); // the page empties its rows itself
    ASSERT_TRUE(TakeMsgGridRows(rows));
    EXPECT_EQ(rows[0], "21.12.2026 14:05:09  [lab]  {Information} Messages archived to " + archive);
    EXPECT_EQ(rows[1], "21.12.2026 14:05:09  [lab]  Messages deleted");
    for (size_t r = 2; r < rows.size(); ++r)
        ASSERT_EQ(rows[r], "") << r;

    // the log stays open on the new file, its chain goes on
    WriteMsg("after", false);
    EXPECT_EQ(MsgLines().size(), 3u);
    EXPECT_EQ(MsgLines()[2], "21.12.2026 14:05:09  [lab]  after");
    EXPECT_EQ(CheckLog(MsgFileName).text, "OK: 3 lines\n");

    // a second delete in the same second takes the next free name
    EXPECT_TRUE(DeleteMsgs());
    const std::string second = dir_.File("Archive/Prog-2026-12-21T14-05-09-2.Msg");
    EXPECT_EQ(MsgLines().back(), "21.12.2026 14:05:09  [lab]  {Information} Messages archived to " + second);
    EXPECT_EQ(CheckLog(second).text, "OK: 3 lines\n");
    EXPECT_EQ(CheckLog(archive).text, "OK: 510 lines\n");
}

// Both logs go to the archive once they reach the size, and at the first line of a new
// month; every archive is kept, and each message-log archive checks against its chain.
TEST_F(MsgsTest, LogsAreArchivedBySizeAndAtANewMonth)
{
    OpenLogs();
    SetLogArchiveBytes(8 * 36); // an 8-line message log (36 bytes a line)
    for (int i = 1; i <= 9; ++i)
        WriteMsg("line " + std::to_string(i), false);
    const std::string bySize = dir_.File("Archive/Prog-2026-12-21T14-05-09.Msg");
    EXPECT_EQ(MsgLines(), (std::vector<std::string>{
                              "21.12.2026 14:05:09  [lab]  {Information} Messages archived to " + bySize,
                              "21.12.2026 14:05:09  [lab]  line 9",
                          }));
    EXPECT_EQ(CheckLog(bySize).text, "OK: 8 lines\n");
    EXPECT_EQ(GetMsgListState().count, 10) << "the list keeps the lines before the archive";

    SetLogArchiveBytes(64LL * 1024 * 1024);
    WriteDbg("before the month ends");
    clock_.clock.Set(EncodeDateTime(2027, 1, 1, 0, 0, 1));
    WriteMsg("new month", false);
    WriteDbg("new month");
    const std::string byMonth = dir_.File("Archive/Prog-2027-01-01T00-00-01.Msg");
    EXPECT_EQ(MsgLines(), (std::vector<std::string>{
                              "01.01.2027 00:00:01  [lab]  {Information} Messages archived to " + byMonth,
                              "01.01.2027 00:00:01  [lab]  new month",
                          }));
    EXPECT_EQ(CheckLog(byMonth).text, "OK: 2 lines\n");
    EXPECT_EQ(CheckLog(MsgFileName).text, "OK: 2 lines\n");
    const std::string dbgArchive = dir_.File("Archive/Prog-2027-01-01T00-00-01.Dbg");
    EXPECT_EQ(SplitCrLf(ReadFileBytes(dbgArchive)),
              std::vector<std::string>{"21.12.2026 14:05:09  [lab]  before the month ends"});
    EXPECT_EQ(DbgLines(), (std::vector<std::string>{
                              "01.01.2027 00:00:01  [lab]  {App} Debug log archived to " + dbgArchive,
                              "01.01.2027 00:00:01  [lab]  new month",
                          }));
    EXPECT_TRUE(FileExists(bySize));
    EXPECT_TRUE(FileExists(ChainFileName(bySize)));
}

TEST_F(MsgsTest, DeleteWithoutAFileCreatesNone)
{
    WriteMsg("only in memory", false);
    DeleteMsgs();
    EXPECT_FALSE(FileExists(MsgFileName));
    MsgListState s = GetMsgListState();
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(s.list[1], "21.12.2026 14:05:09  [lab]  Messages deleted");
}

// The message log at a file-size limit (a full disk): its lines are lost whole, the
// debug log notes the loss once and the recovery once, the list keeps every line.
TEST_F(MsgsTest, LinesLostToAFullDiskAreNotedOnceAndLoggingGoesOn)
{
    WriteFileBytes(MsgFileName, std::string(2000, 'x') + "\r\n");
    OpenLogs();
    {
        testing::SizeLimit limit(2020); // less than one more message line; the debug log is small
        ASSERT_TRUE(limit.Ok());
        for (int i = 0; i < 5; ++i)
            WriteMsg("lost " + std::to_string(i), false);
    }
    EXPECT_EQ(ReadFileBytes(MsgFileName), std::string(2000, 'x') + "\r\n") << "no part of a lost line";
    WriteMsg("back", false);
    // The log had no chain: the line that starts it goes with the first line written.
    EXPECT_EQ(MsgLines(), (std::vector<std::string>{std::string(2000, 'x'),
                                                     "21.12.2026 14:05:09  [lab]  " + ChainStartText(1),
                                                     "21.12.2026 14:05:09  [lab]  back"}));
    EXPECT_EQ(CheckLog(MsgFileName).ok, true);
    EXPECT_EQ(GetMsgListState().count, 7);
    EXPECT_EQ(DbgLines(), (std::vector<std::string>{
                              "21.12.2026 14:05:09  [lab]  {App} Cannot write " + MsgFileName +
                                  " (File too large): its lines are lost until it can be written again",
                              "21.12.2026 14:05:09  [lab]  {App} " + MsgFileName +
                                  " is written again; 5 lines were lost",
                          }));
}

// Where the log cannot be moved to the archive (its folder may not be written), nothing
// is deleted: the old lines stay, and the log says why.
TEST_F(MsgsTest, DeleteKeepsALogThatCannotBeArchived)
{
    WriteFileBytes(MsgFileName, "old 1\r\nold 2\r\n");
    ASSERT_EQ(::chown(MsgFileName.c_str(), testing::UnprivilegedUid(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(MsgFileName.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
    const std::string path = MsgFileName;
    const int rc = testing::RunUnprivileged([&path] {
        OpenMsgFile(path);
        const bool deleted = DeleteMsgs();
        CloseMsgFile();
        return !deleted && FileExists(path) ? 0 : 1;
    });
    ::chmod(dir_.Path().c_str(), 0755);
    EXPECT_EQ(rc, 0);
    const std::vector<std::string> lines = MsgLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "old 1");
    EXPECT_EQ(lines[1], "old 2");
    EXPECT_EQ(lines[3], "21.12.2026 14:05:09  [lab]  {Warning} Messages not deleted: cannot create " +
                            dir_.File("Archive") + ": Permission denied");
    EXPECT_FALSE(FileExists(dir_.File("Archive")));
}

TEST(MsgsUser, ReadUserNameGivesTheEffectiveUsersLoginName)
{
    std::string expected;
    ASSERT_TRUE(SystemUserName(expected));
    EXPECT_EQ(ReadUserName(), expected);
    EXPECT_FALSE(ReadUserName().empty());
}

} // namespace
} // namespace tepora
