// The built program on a port that opens but does not serve: a pseudo-terminal that
// nobody answers, one that refuses the line settings. Each cause reaches the box and
// both logs on the line after the report.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "platform/PortFailure.h"
#include "tests/app/Process.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

std::vector<std::string> LogTexts(const std::string& file)
{
    std::vector<std::string> texts;
    for (const auto& line : Lines(ReadFileBytes(file))) {
        const auto p = line.find("]  ");
        texts.push_back(p == std::string::npos ? line : line.substr(p + 3));
    }
    return texts;
}

bool FileHas(const std::string& file, const std::string& text)
{
    return ReadFileBytes(file).find(text) != std::string::npos;
}

class PortCausesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.Ok()); }
    std::string Msg() { return exe + ".Msg"; }
    std::string Dbg() { return exe + ".Dbg"; }
    // Runs the program with the settings until its message log holds until, then
    // ends it with SIGTERM.
    void Run(const std::string& settings, const std::string& until)
    {
        WriteFileBytes(exe + ".Ini", settings);
        Process host(BinDir() + "/tepora-testhost",
                     {"--exe", exe, "--boxes", dir.File("boxes"), "--title", dir.File("title"), "--port-folder",
                      dir.File("no-such-folder")});
        ASSERT_TRUE(WaitUntil([&] { return FileHas(Msg(), until); }, 90)) << ReadFileBytes(Msg());
        host.Signal(SIGTERM);
        const int status = host.Wait(60);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // The report and its cause line, in this order, in both logs, and the cause in the
    // box below the report.
    void ExpectCause(const std::string& cause)
    {
        const std::string report = "No response from serial device COM1 !";
        const auto msgs = LogTexts(Msg());
        ASSERT_GE(msgs.size(), 2u) << ReadFileBytes(Msg());
        EXPECT_EQ(msgs[0], report);
        EXPECT_EQ(msgs[1], cause);
        const auto dbg = LogTexts(Dbg());
        bool found = false;
        for (size_t i = 0; i + 1 < dbg.size(); ++i)
            found = found || (dbg[i] == "{RS232} " + report && dbg[i + 1] == cause);
        EXPECT_TRUE(found) << ReadFileBytes(Dbg());
        EXPECT_TRUE(FileHas(dir.File("boxes"), "message: " + report + "\n\n" + cause.substr(cause.find("} ") + 2)))
            << ReadFileBytes(dir.File("boxes"));
    }

    TempDir dir;
    std::string exe = dir.File("tepora");
    PtyPair pty;
};

// The port opens and takes its settings, and nothing comes back: the advice names the
// device and the line as set.
TEST_F(PortCausesTest, APortNobodyAnswersGetsTheNoAnswerAdvice)
{
    Run("[RS232]\r\nPort=1, 4800,n,8,2\r\n[Ports]\r\nCOM1=" + pty.SlavePath() + "\r\n", "{RS232} No answer on ");
    ExpectCause("{RS232} No answer on " + pty.SlavePath() +
                " at 4800,n,8,2: check that the incubator is on, the cable (null-modem or straight as its manual "
                "says), and the line settings in the settings dialog.");
    // The probes went out at the settings asked for.
    EXPECT_EQ(pty.Received().substr(0, 4), "Z#Z#");
}

// Settings the line does not keep (a pseudo-terminal keeps no parity): named with the
// reason, and the port closed without a probe.
TEST_F(PortCausesTest, RefusedLineSettingsCloseThePortUnprobed)
{
    Run("[RS232]\r\nPort=1,19200,e,7,1\r\n[Ports]\r\nCOM1=" + pty.SlavePath() + "\r\n", "Device found: ");
    ExpectCause("{RS232} Line settings refused on " + pty.SlavePath() + ": parity=E: Invalid argument");
    EXPECT_EQ(pty.Received(), "");
    EXPECT_EQ(ReadFileBytes(dir.File("title")), "Tepora/Win   [disconnected]   [(unknown) ]");
}

// A program that holds the device open without a lock (a shell's redirection) is named,
// and the port is neither opened nor probed; this test, which holds both ends of the
// pseudo-terminal, is the device's other end and no holder. With ShareWithOthers=1 the
// port is probed all the same.
TEST_F(PortCausesTest, AProgramHoldingThePortIsNamedAndThePortNotProbed)
{
    const std::string path = pty.SlavePath();
    ASSERT_TRUE(OtherHolders(path).empty());
    Process holder("/bin/sh", {"-c", "exec sleep 1000 < " + path});
    ASSERT_TRUE(WaitUntil([&] { return !OtherHolders(path).empty(); }, 30));
    const std::string held =
        "{Warning} COM1 (" + path + ") is also open in sleep (process " + std::to_string(holder.Pid()) + ")";
    Run("[Ports]\r\nCOM1=" + path + "\r\n", "Device found: ");
    ExpectCause(held + "; not opened, since that program would take the answers (or set [RS232] ShareWithOthers=1)");
    EXPECT_EQ(pty.Received(), "");

    Run("[RS232]\r\nShareWithOthers=1\r\n[Ports]\r\nCOM1=" + path + "\r\n", "{RS232} No answer on ");
    EXPECT_NE(ReadFileBytes(Msg()).find(held + "; probed all the same ([RS232] ShareWithOthers=1)\r\n"),
              std::string::npos)
        << ReadFileBytes(Msg());
    EXPECT_EQ(pty.Received().substr(0, 4), "Z#Z#");
}

} // namespace
} // namespace tepora::testing
