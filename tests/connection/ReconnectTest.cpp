// The reconnect worker on its own thread against real pseudo-terminals behind a link,
// on the real clock (attempts one second apart); the waits are safety nets only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/Msgs.h"
#include "connection/Reconnect.h"
#include "serial/ComPort.h"
#include "serial/LinkHealth.h"
#include "sim/Simulator.h"
#include "tests/serial/SerialFixture.h"
#include "tests/support/PtyPair.h"
#include "values/ProgramValues.h"

namespace tepora::testing {
namespace {

bool WaitUntil(const std::function<bool()>& done, double seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool Has(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

class ReconnectTest : public SerialFixture {
protected:
    void SetUp() override
    {
        SerialFixture::SetUp();
        ResetLinkHealth();
        link = dir.File("ttyINC0");
        UseSettings("[RS232]\r\nReconnectInterval=1\r\nDebug=1\r\n[Ports]\r\nCOM1=" + link + "\r\n");
        DebugRS232 = true;
        // The start-up could not open the port.
        StartLinkHealth();
        ASSERT_EQ(LinkHealthState(), TLinkState::Disconnected);
    }
    void TearDown() override
    {
        StopReconnect();
        if (hWinSIO >= 0)
            com_Close(hWinSIO);
        hWinSIO = -1;
        ResetLinkHealth();
        SerialFixture::TearDown();
    }
    // The debug log, for a wait that ran out: what the attempts did meanwhile.
    std::string DbgLog() const
    {
        std::string text;
        for (const std::string& line : DbgTexts())
            text += line + "\n";
        return text;
    }
    void LinkTo(const std::string& target)
    {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
    }
    std::string link;
};

TEST_F(ReconnectTest, ADeviceThatAppearsAtTheLinkIsOpenedIdentifiedAndLogged)
{
    StartReconnect();
    ASSERT_TRUE(ReconnectRunning());
    // Nothing at the link yet: attempts fail quietly.
    ASSERT_TRUE(WaitUntil([&] { return Has(DbgTexts(), "{RS232} Reconnect: COM1 (" + link + ") does not open: "); }))
        << DbgLog();

    sim::Simulator device{sim::Options{}};
    const std::string slave = device.Start();
    ASSERT_FALSE(slave.empty()) << device.Error();
    LinkTo(slave);
    // The state is Connected once the port opens; the identification and its message
    // follow: the attempt is over when the message is there.
    ASSERT_TRUE(WaitUntil([&] { return !MsgTexts().empty(); })) << DbgLog();
    EXPECT_EQ(LinkHealthState(), TLinkState::Connected);
    EXPECT_GE(hWinSIO, 0);
    EXPECT_EQ(RS232Port.Connected, 1);
    EXPECT_EQ(RS232Port.OpenComNo, 1);
    EXPECT_EQ(DeviceName, "INC-6");
    EXPECT_EQ(MsgTexts(), std::vector<std::string>{"{Information} Serial connection restored on COM1 (INC-6 V2.10)"});
    StopReconnect();
    EXPECT_FALSE(ReconnectRunning());
}

TEST_F(ReconnectTest, StopEndsAnAttemptUnderWayAndLeavesNoPortOpen)
{
    PtyPair pty; // a device that never answers
    ASSERT_TRUE(pty.Ok());
    LinkTo(pty.SlavePath());
    StartReconnect();
    // One attempt fails on the probe, the next one is stopped inside its probe.
    ASSERT_TRUE(WaitUntil([&] { return Has(DbgTexts(), "{RS232} Reconnect: COM1: no response to the probe"); }));
    (void)pty.Received(); // what the failed attempt wrote
    ASSERT_TRUE(WaitUntil([&] { return !pty.Received().empty(); }));
    StopReconnect();
    EXPECT_FALSE(ReconnectRunning());
    EXPECT_EQ(hWinSIO, -1);
    EXPECT_EQ(RS232Port.Connected, 0);
    EXPECT_EQ(LinkHealthState(), TLinkState::Disconnected);
    // Failed attempts leave no message-log line and no box.
    EXPECT_TRUE(MsgTexts().empty());
    EXPECT_TRUE(boxes.dialogs.Calls().empty());
    // The port is free again: the stopped attempt closed it.
    const int fd = TermiosSerialIo().Open(pty.SlavePath());
    EXPECT_GE(fd, 0);
    TermiosSerialIo().Close(fd);
}

// A device that answers the probe but never identifies itself: the stop comes while the
// attempt waits for the identity, with the port already published; the attempt's
// exchange ends at its next pause and the port it opened is closed again.
TEST_F(ReconnectTest, StopDuringTheIdentificationClosesThePortTheAttemptOpened)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    LinkTo(pty.SlavePath());
    StartReconnect();
    std::string written;
    ASSERT_TRUE(WaitUntil([&] { return (written += pty.Received()).find("Z#") != std::string::npos; }));
    ASSERT_TRUE(pty.Write("?")); // something answers the probe
    ASSERT_TRUE(WaitUntil([&] { return hWinSIO >= 0; }));
    StopReconnect();
    EXPECT_FALSE(ReconnectRunning());
    EXPECT_EQ(hWinSIO, -1);
    EXPECT_EQ(RS232Port.Connected, 0);
    EXPECT_EQ(LinkHealthState(), TLinkState::Disconnected);
    EXPECT_TRUE(MsgTexts().empty());
    const int fd = TermiosSerialIo().Open(pty.SlavePath());
    EXPECT_GE(fd, 0);
    TermiosSerialIo().Close(fd);
}

} // namespace
} // namespace tepora::testing
