// Work the operator did not start never waits for a click. In the window, the
// configuration read that follows a reconnect runs on the exchange worker, whose boxes
// go to the window thread and wait there: a box from it would hold the port, the
// polling and the next reconnect until someone clicked OK. It reports to the message
// log instead, and the next reconnect comes. The reconnect worker, its hand-over to the
// window thread and the exchange worker are the program's own; the devices are
// pseudo-terminals; the waits are safety nets only.
#include <QCoreApplication>
#include <QTest>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/LogDialogs.h"
#include "connection/Reconnect.h"
#include "incubator/IncRecord.h"
#include "platform/Worker.h"
#include "platform/qt/QtWorker.h"
#include "serial/ComPort.h"
#include "serial/LinkHealth.h"
#include "sim/Simulator.h"
#include "tests/serial/SerialFixture.h"
#include "tests/support/PtyPair.h"
#include "values/ProgramValues.h"

namespace tepora::testing {
namespace {

constexpr int SafetyMs = 60000;

// A device that tells its identity and hangs up when the configuration read asks for
// its first parameter.
class HangsUpAtTheFirstParameter {
public:
    explicit HangsUpAtTheFirstParameter(PtyPair& pty) : pty_(pty), thread_([this] { Run(); }) {}
    ~HangsUpAtTheFirstParameter()
    {
        stop_ = true;
        thread_.join();
    }
    bool HungUp() const { return hungUp_; }

private:
    void Run()
    {
        std::string pending;
        while (!stop_) {
            pollfd p{pty_.MasterFd(), POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = read(pty_.MasterFd(), buffer, sizeof buffer);
            if (n <= 0)
                continue;
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('#')) != std::string::npos;) {
                const std::string command = pending.substr(0, end + 1);
                pending.erase(0, end + 1);
                if (command == "A#") {
                    pty_.CloseMaster();
                    hungUp_ = true;
                    return;
                }
                if (command == "Z#")
                    pty_.Write("Z=INC-6 V2.10#");
            }
        }
    }
    PtyPair& pty_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hungUp_{false};
    std::thread thread_;
};

int Count(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

class BackgroundBoxesTest : public SerialFixture {
protected:
    void SetUp() override
    {
        SerialFixture::SetUp();
        ResetLinkHealth();
        link = dir.File("ttyINC0");
        UseSettings("[RS232]\r\nReconnectInterval=1\r\n[Ports]\r\nCOM1=" + link + "\r\n");
        DeviceTag = "INC-6"; // the configuration is read after each reconnect
        SetExchangeWorker(&worker);
        StartLinkHealth(); // the start-up found no device
        SetReconnectHandOver([](std::function<void()> fn) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
        });
    }
    void TearDown() override
    {
        StopReconnect();
        SetReconnectHandOver(nullptr);
        SetExchangeWorker(nullptr);
        if (hWinSIO >= 0)
            com_Close(hWinSIO);
        hWinSIO = -1;
        ResetLinkHealth();
        SerialFixture::TearDown();
    }
    void LinkTo(const std::string& target)
    {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
    }

    std::string link;
    QtWindowThread windowThread;
    TExchangeWorker worker{windowThread, boxes.dialogs, nullptr};
};

TEST_F(BackgroundBoxesTest, AReconnectsFailedConfigurationReadPutsUpNoBoxAndTheNextReconnectComes)
{
    const std::string lost = "Connection lost: configuration read stopped after 0 of 20 parameters";
    const std::string restored = "{Information} Serial connection restored on COM1 (INC-6 V2.10)";

    PtyPair first;
    ASSERT_TRUE(first.Ok());
    HangsUpAtTheFirstParameter device(first);
    LinkTo(first.SlavePath());
    StartReconnect();

    // Reached, identified, its configuration read cut off by the hang-up: the report
    // is in the message log, with the box's text, and no box is up.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Count(MsgTexts(), "{Warning} " + lost) == 1 || !boxes.dialogs.Texts("warning").empty(); },
        SafetyMs))
        << ::testing::PrintToString(MsgTexts());
    EXPECT_TRUE(boxes.dialogs.Texts("warning").empty());
    EXPECT_EQ(Count(MsgTexts(), "{Warning} " + lost), 1);
    EXPECT_TRUE(device.HungUp());
    EXPECT_EQ(Count(MsgTexts(), "{Incubator Config} " + lost), 1);
    EXPECT_EQ(Count(MsgTexts(), restored), 1);

    // The next reconnect reaches the device that is there now and reads its whole
    // configuration.
    sim::Simulator second{sim::Options{}};
    const std::string slave = second.Start();
    ASSERT_FALSE(slave.empty()) << second.Error();
    LinkTo(slave);
    // The read is over when its last parameter was asked and the port is let go.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Count(MsgTexts(), restored) == 2 && second.Count("Y") == 1 && !ConfigBusy; }, SafetyMs))
        << ::testing::PrintToString(MsgTexts());
    EXPECT_EQ(ZEVO_Inc.TempSetPoint, second.State().parameters['A'] * 0.1);

    // No box at any time, on either read.
    EXPECT_TRUE(boxes.dialogs.Texts("warning").empty());
    EXPECT_TRUE(boxes.dialogs.Texts("message").empty());
    EXPECT_TRUE(boxes.dialogs.Texts("yesno").empty());
}

// The scope covers its own thread for its own lifetime: a box before or after it, or
// on another thread, is a box again; the busy cursor still reaches the dialogs.
TEST_F(BackgroundBoxesTest, OnlyBoxesInsideTheScopeGoToTheMessageLog)
{
    {
        TBackgroundBoxes background;
        Dialogs().WarningOk("in the scope");
        Dialogs().ShowMessage("a note in the scope");
        EXPECT_FALSE(Dialogs().WarningYesNo("asked in the scope"));
        Dialogs().SetBusyCursor(true);
        std::thread other([] { Dialogs().WarningOk("on another thread"); });
        other.join();
    }
    Dialogs().WarningOk("after the scope");

    EXPECT_EQ(boxes.dialogs.Texts("warning"), (std::vector<std::string>{"on another thread", "after the scope"}));
    EXPECT_EQ(boxes.dialogs.Texts("cursor"), std::vector<std::string>{"busy"});
    EXPECT_EQ(MsgTexts(), (std::vector<std::string>{"{Warning} in the scope", "a note in the scope",
                                                    "{Warning} asked in the scope (answered No)"}));
}

} // namespace
} // namespace tepora::testing
