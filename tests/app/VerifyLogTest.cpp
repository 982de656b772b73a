// The message log's chain against the built program's --verify-log: a log written by
// the program's own log code, then changed in the ways a record can be tampered with.
// And --set-password, which keeps only the password's hash in the settings file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include <functional>
#include <string>
#include <vector>

#include "common/MsgChain.h"
#include "common/Msgs.h"
#include "common/PasswordHash.h"
#include "platform/IniFile.h"
#include "platform/Clock.h"
#include "tests/app/Process.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"
#include "values/ProgramValues.h"

namespace tepora::testing {
namespace {

using LinesEdit = std::function<void(std::vector<std::string>& log, std::vector<std::string>& chain)>;

std::string Join(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

struct Verified {
    int exitCode = -1;
    std::string out;
};

Verified VerifyLog(const TempDir& dir, const std::vector<std::string>& args)
{
    const std::string outFile = dir.File("verify.out");
    // No display of any kind: the check needs none.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        ::unsetenv(variable);
    Process p(BinDir() + "/tepora", args, outFile);
    const int status = p.Wait(60);
    Verified v;
    if (status >= 0 && WIFEXITED(status))
        v.exitCode = WEXITSTATUS(status);
    v.out = ReadFileBytes(outFile);
    return v;
}

class VerifyLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetMsgs();
        UserName = "lab";
        log_ = dir_.File("tepora.Msg");
    }
    void TearDown() override { ResetMsgs(); }
    // Six lines written as the program writes them.
    void WriteLog(int lines = 6)
    {
        OpenMsgFile(log_);
        for (int i = 1; i <= lines; ++i) {
            WriteMsg("{Information} line " + std::to_string(i), false);
            clock_.clock.Advance(1);
        }
        CloseMsgFile();
    }
    std::vector<std::string> Lines(const std::string& path) { return testing::Lines(ReadFileBytes(path)); }

    ScopedFakeClock clock_{EncodeDateTime(2026, 12, 21, 14, 5, 9)};
    TempDir dir_;
    std::string log_;
};

TEST_F(VerifyLogTest, FindsTheFirstChangedRemovedOrInsertedLine)
{
    struct Case {
        const char* what;
        LinesEdit edit;
        int exitCode;
        std::string out; // the start of what it prints
    };
    const std::vector<Case> cases = {
        {"untouched", [](auto&, auto&) {}, 0, "OK: 6 lines\n"},
        {"a byte changed", [](auto& log, auto&) { log[2].back() = '9'; }, 1, "Line 3 was changed: "},
        {"a line removed", [](auto& log, auto&) { log.erase(log.begin() + 3); }, 1,
         "Line 4 was removed; the log's line 4 now is: "},
        {"a line inserted", [](auto& log, auto&) { log.insert(log.begin() + 1, log[0]); }, 1,
         "Line 2 was inserted: "},
        {"two lines swapped", [](auto& log, auto&) { std::swap(log[1], log[2]); }, 1,
         "Line 2 was changed (swapped with line 3): "},
        {"the last line removed", [](auto& log, auto&) { log.pop_back(); }, 1,
         "Line 6 was removed: the log ends at line 5, its chain goes on to line 6\n"},
        {"a line added at the end", [](auto& log, auto&) { log.push_back(log.back()); }, 1,
         "Line 7 has no link: the chain ends at line 6: "},
        {"the chain truncated", [](auto&, auto& chain) { chain.resize(4); }, 1,
         "Line 5 has no link: the chain ends at line 4: "},
        {"the chain emptied", [](auto&, auto& chain) { chain.clear(); }, 1,
         "Line 1 has no link: the chain ends before it: "},
        {"a link changed", [](auto&, auto& chain) { chain[4][0] = chain[4][0] == 'a' ? 'b' : 'a'; }, 1,
         "Line 5 was changed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetMsgs();
        std::remove(log_.c_str());
        std::remove(ChainFileName(log_).c_str());
        WriteLog();
        std::vector<std::string> log = Lines(log_), chain = Lines(ChainFileName(log_));
        ASSERT_EQ(log.size(), 6u);
        ASSERT_EQ(chain.size(), 6u);
        c.edit(log, chain);
        WriteFileBytes(log_, Join(log));
        WriteFileBytes(ChainFileName(log_), Join(chain));
        const Verified v = VerifyLog(dir_, {"--verify-log", log_});
        EXPECT_EQ(v.exitCode, c.exitCode);
        EXPECT_EQ(v.out.substr(0, c.out.size()), c.out) << v.out;
    }
}

// Each link is the SHA-256 of the previous link's hex text and the line, so that it can
// be checked without the program.
TEST_F(VerifyLogTest, LinksAreTheHashOfThePreviousLinkAndTheLine)
{
    EXPECT_EQ(ChainLink("", "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    WriteLog(2);
    const std::vector<std::string> log = Lines(log_), chain = Lines(ChainFileName(log_));
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], ChainLink(std::string(64, '0'), log[0]));
    EXPECT_EQ(chain[1], ChainLink(chain[0], log[1]));
    EXPECT_NE(ReadFileBytes(ChainFileName(log_)).find("\r\n"), std::string::npos);
}

TEST_F(VerifyLogTest, ALogWithoutChainIsNamedAndGetsOneFromItsNextLine)
{
    WriteFileBytes(log_, "12/01/26  [lab]  old 1\r\n12/01/26  [lab]  old 2\r\n12/01/26  [lab]  old 3\r\n");
    Verified v = VerifyLog(dir_, {"--verify-log", log_});
    EXPECT_EQ(v.exitCode, 1);
    EXPECT_EQ(v.out, "Line 1 has no link: there is no chain " + ChainFileName(log_) +
                         " (the log was written by an older version, or its chain was removed)\n");

    OpenMsgFile(log_);
    WriteMsg("{Information} new", false);
    CloseMsgFile();
    const std::vector<std::string> log = Lines(log_);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_NE(log[3].find("]  {Information} Links of the message log start with this line; the 3 lines before "
                          "it were written without them"),
              std::string::npos)
        << log[3];
    v = VerifyLog(dir_, {"--verify-log=" + log_});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, "Lines 1 to 3 were written by an older version without links and are not checked\n"
                     "OK: 2 lines\n");

    // The lines after the chain's start are checked as any others.
    std::vector<std::string> changed = log;
    changed[4] += "!";
    WriteFileBytes(log_, Join(changed));
    v = VerifyLog(dir_, {"--verify-log", log_});
    EXPECT_EQ(v.exitCode, 1);
    EXPECT_EQ(v.out.substr(v.out.find('\n') + 1, 19), "Line 5 was changed:") << v.out;
}

// Without FILE the program's own message log is checked (here in --dir); an empty log
// passes; a missing file is said to be unreadable.
TEST_F(VerifyLogTest, ChecksTheProgramsLogByDefault)
{
    WriteLog(3);
    Verified v = VerifyLog(dir_, {"--dir", dir_.Path().string(), "--verify-log"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, "OK: 3 lines\n");
    v = VerifyLog(dir_, {"--verify-log", dir_.File("none.Msg")});
    EXPECT_EQ(v.exitCode, 1);
    EXPECT_EQ(v.out, "Cannot read " + dir_.File("none.Msg") + "\n");
    WriteFileBytes(dir_.File("empty.Msg"), "");
    v = VerifyLog(dir_, {"--verify-log", dir_.File("empty.Msg")});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, "OK: 0 lines\n");
}

// Standard input gives the two answers (no terminal here); only a hash is kept.
TEST_F(VerifyLogTest, SetPasswordAsksTwiceAndKeepsOnlyTheHash)
{
    const std::string ini = dir_.File("tepora.Ini");
    auto run = [&](const std::string& input) {
        const std::string command = "printf '" + input + "' | " + BinDir() + "/tepora --dir " + dir_.Path().string() +
                                    " --set-password >" + dir_.File("out") + " 2>" + dir_.File("err");
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("lab 7\\nlab 8\\n"), 1);
    EXPECT_NE(ReadFileBytes(dir_.File("err")).find("The two passwords differ: nothing is changed"), std::string::npos);
    EXPECT_EQ(run("\\n\\n"), 1);
    EXPECT_NE(ReadFileBytes(dir_.File("err")).find("The password is empty"), std::string::npos);
    EXPECT_EQ(run("lab 7\\n"), 1);
    EXPECT_FALSE(std::filesystem::exists(ini) && TIniFile(ini).ReadString("Password", "Hash", "") != "");

    EXPECT_EQ(run("lab 7\\nlab 7\\n"), 0);
    EXPECT_EQ(ReadFileBytes(dir_.File("out")), "Password set: [Password] Hash in " + ini + "\n");
    const std::string hash = TIniFile(ini).ReadString("Password", "Hash", "");
    EXPECT_TRUE(IsPasswordHash(hash)) << hash;
    EXPECT_TRUE(PasswordMatches("lab 7", hash));
    EXPECT_EQ(ReadFileBytes(ini).find("lab 7"), std::string::npos);
}

} // namespace
} // namespace tepora::testing
