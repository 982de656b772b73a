// The device command's search and identification against a silent port, run on the
// exchange worker on the injected clock: twenty seconds of the device's time pass while
// the window thread goes on handling its events, in order.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Worker.h"
#include "serial/Device.h"
#include "serial/Exchange.h"
#include "serial/PortUse.h"
#include "values/ProgramValues.h"
#include "tests/serial/SerialFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedSerialIo.h"
#include "tests/support/TestWindowThread.h"

namespace tepora::testing {
namespace {

class DeviceWorkerTest : public SerialFixture {
protected:
    ScopedFakeClock fake;
    ScopedSerialIo line; // open, and silent
    TestWindowThread window;
    RecordingProgressView view;

    // Each request the worker sends ("#" written) posts an event to the window thread
    // and waits until the window thread has handled it (and so everything posted
    // before it): a window thread busy with the exchange itself would never handle it,
    // and the wait would run out (ranOut).
    void HoldEachRequestUntilTheWindowThreadCaughtUp(std::function<void(int)> onEvent)
    {
        line.io.SetWriteHook([this, onEvent](char c) {
            if (c != '#')
                return;
            std::unique_lock<std::mutex> lock(mutex_);
            const int n = ++posted_;
            window.Post([this, onEvent, n] {
                onEvent(n);
                std::lock_guard<std::mutex> l(mutex_);
                handled_ = n;
                cv_.notify_all();
            });
            if (!cv_.wait_for(lock, std::chrono::seconds(60), [&] { return handled_ >= n; }))
                ranOut = true;
        });
    }
    bool ranOut = false;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int posted_ = 0;
    int handled_ = 0;
};

TEST_F(DeviceWorkerTest, SilentSearchKeepsTheWindowThreadHandlingEventsInOrder)
{
    UseSettings("[RS232]\r\nPort=1, 9600,n,8,1\r\n");
    TExchangeWorker worker(window, boxes.dialogs, &view);
    std::vector<std::string> seen; // window thread only
    view.onText = [&](const std::string& text, const std::function<void()>&) { seen.push_back("progress: " + text); };

    int requests = 0;
    HoldEachRequestUntilTheWindowThreadCaughtUp([&](int n) {
        requests = n;
        seen.push_back("request " + std::to_string(n));
    });

    const double start = Clock().Now();
    std::string identity;
    bool busyDuringSearch = false;
    const TWorkEnd end = worker.Run("Searching for the incubator...", [&] {
        PortUse port;
        FindDevice();
        busyDuringSearch = ConfigBusy.load();
        identity = IdentifyDevice();
    });

    EXPECT_EQ(end, TWorkEnd::Done);
    EXPECT_FALSE(ranOut) << "the window thread stopped handling events during the search";
    EXPECT_EQ(requests, 2 + QueryTries);
    std::vector<std::string> expected = {
        "progress: Searching for the incubator...",
        "progress: Searching for the incubator on COM1 (" + ports.Path(1) + ")...",
        "request 1", // the two probes
        "request 2",
        "progress: Identifying the incubator on COM1...",
    };
    for (int n = 3; n <= 2 + QueryTries; ++n) // the ten identity queries
        expected.push_back("request " + std::to_string(n));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(view.calls.back(), "hide");

    // The device's time: 1.5 s of probing and ten tries of two seconds.
    EXPECT_GE(Clock().Now() - start, 21.5 * OneSecond);
    EXPECT_TRUE(busyDuringSearch);
    EXPECT_FALSE(ConfigBusy.load());
    EXPECT_EQ(identity, "(unknown) ");
    // The box came through the window thread's dialogs, its log lines as before.
    const std::string report = "No response from serial device COM1 !";
    EXPECT_EQ(boxes.dialogs.Texts("message"),
              std::vector<std::string>{report + "\n\n" + NoAnswerLine(ports.Path(1)).substr(8)});
    EXPECT_EQ(MsgTexts(), (std::vector<std::string>{report, NoAnswerLine(ports.Path(1))}));
}

// A Cancel during the probe ends it early and reports what arrived; during the
// identification it counts as no answer. A quit ends both without a report.
TEST_F(DeviceWorkerTest, CancelAndQuitDuringTheSearch)
{
    UseSettings("");
    TExchangeWorker worker(window, boxes.dialogs, &view);
    std::function<void()> cancel;
    view.onText = [&](const std::string&, const std::function<void()>& c) { cancel = c; };
    // The operator presses Cancel once the first probe has gone out.
    HoldEachRequestUntilTheWindowThreadCaughtUp([&](int n) {
        if (n == 1 && cancel)
            cancel();
    });
    std::string identity;
    EXPECT_EQ(worker.Run("Searching for the incubator...", [&] {
        FindDevice();
        identity = IdentifyDevice();
    }),
              TWorkEnd::Done);
    EXPECT_FALSE(ranOut);
    EXPECT_EQ(identity, "(unknown) ");
    EXPECT_EQ(boxes.dialogs.Texts("message"), std::vector<std::string>{"No response from serial device COM1 !"});
    // The probe ended after its first request, the identification at its first pause.
    EXPECT_EQ(line.io.Written(), "Z#Z");

    boxes.dialogs.Clear();
    view.onText = nullptr;
    hWinSIO = -1;
    bool identified = false;
    line.io.SetWriteHook([&](char) { worker.Quit(); });
    EXPECT_EQ(worker.Run("Searching for the incubator...", [&] {
        FindDevice();
        identified = true;
    }),
              TWorkEnd::Quit);
    EXPECT_FALSE(identified);
    EXPECT_TRUE(boxes.dialogs.Texts("message").empty());
}

} // namespace
} // namespace tepora::testing
