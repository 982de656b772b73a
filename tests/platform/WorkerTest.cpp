// The exchange worker's hand-over on the injected clock: progress, Cancel, a box in the
// middle of a job, and a quit in the middle, with the test's thread as the window thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Worker.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestWindowThread.h"

namespace tepora {
namespace {

using testing::RecordingProgressView;
using testing::ScopedFakeClock;
using testing::TestWindowThread;

// The window thread's boxes: each call is recorded with whether it ran on the window
// thread; onBox (when set) runs inside the box, as the operator or a signal would.
class WindowDialogs final : public IDialogs {
public:
    explicit WindowDialogs(TestWindowThread& window) : window_(window) {}
    void ShowMessage(const std::string& text) override { Box("message", text); }
    void WarningOk(const std::string& text) override { Box("warning", text); }
    bool WarningYesNo(const std::string& text) override
    {
        Box("yesno", text);
        return yes;
    }
    std::string InputBox(const std::string&, const std::string& prompt, const std::string&) override
    {
        Box("input", prompt);
        return "typed";
    }
    bool SaveFile(const SaveDialogOptions& options, std::string& fileName) override
    {
        Box("save", options.title);
        fileName = "chosen.csv";
        return true;
    }
    void SetBusyCursor(bool busy) override { Box("cursor", busy ? "busy" : "normal"); }

    std::vector<std::string> calls;
    bool allOnWindowThread = true;
    bool yes = true;
    std::function<void()> onBox;

private:
    void Box(const std::string& kind, const std::string& text)
    {
        allOnWindowThread = allOnWindowThread && window_.OnWindowThread();
        calls.push_back(kind + ": " + text);
        if (onBox && kind != "cursor")
            onBox();
    }
    TestWindowThread& window_;
};

class WorkerTest : public ::testing::Test {
protected:
    ScopedFakeClock fake;
    TestWindowThread window;
    WindowDialogs boxes{window};
    RecordingProgressView view;
    TExchangeWorker worker{window, boxes, &view};
    std::vector<std::string> events; // window-thread events in the order handled
};

TEST_F(WorkerTest, ProgressAndHandedOverCallsArriveInOrderBeforeRunReturns)
{
    std::atomic<bool> ranOnWindowThread{true};
    const TWorkEnd end = worker.Run("Reading the configuration: 0 of 20", [&] {
        ranOnWindowThread = !window.OnWindowThread();
        for (int i = 1; i <= 3; ++i) {
            Clock().Sleep(2000);
            ReportProgress("Reading the configuration: " + std::to_string(i) + " of 20");
            OnWindowThread([this, i] { events.push_back("step " + std::to_string(i)); });
        }
    });
    EXPECT_EQ(end, TWorkEnd::Done);
    EXPECT_TRUE(ranOnWindowThread) << "the job ran on the window thread";
    EXPECT_EQ(view.calls, (std::vector<std::string>{
                              "show: Reading the configuration: 0 of 20",
                              "text: Reading the configuration: 1 of 20",
                              "text: Reading the configuration: 2 of 20",
                              "text: Reading the configuration: 3 of 20",
                              "hide",
                          }));
    EXPECT_EQ(events, (std::vector<std::string>{"step 1", "step 2", "step 3"}));
    EXPECT_EQ(fake.clock.Sleeps(), (std::vector<int>{2000, 2000, 2000}));
}

// A count handed over with its text reaches the view after the text; one without a
// total leaves the count alone.
TEST_F(WorkerTest, ProgressCountFollowsItsText)
{
    const TWorkEnd end = worker.Run("Writing the configuration: 0 of 2", [] {
        ReportProgress("Writing the configuration: 1 of 2", 1, 2);
        ReportProgress("Searching...", 0, 0);
        ReportProgress("Writing the configuration: 2 of 2", 2, 2);
    });
    EXPECT_EQ(end, TWorkEnd::Done);
    EXPECT_EQ(view.calls, (std::vector<std::string>{
                              "show: Writing the configuration: 0 of 2",
                              "text: Writing the configuration: 1 of 2",
                              "count: 1 of 2",
                              "text: Searching...",
                              "text: Writing the configuration: 2 of 2",
                              "count: 2 of 2",
                              "hide",
                          }));
}

TEST_F(WorkerTest, BoxesInTheMiddleAreShownByTheWindowThreadWhileTheJobWaits)
{
    std::vector<std::string> seen;
    boxes.yes = false;
    const TWorkEnd end = worker.Run("Writing", [&] {
        Dialogs().SetBusyCursor(true);
        Dialogs().WarningOk("Error writing p=60#, value reread: >55<");
        seen.push_back("after warning");
        seen.push_back(Dialogs().WarningYesNo("Go on?") ? "yes" : "no");
        seen.push_back(Dialogs().InputBox("c", "prompt", "default"));
        std::string name = "initial.csv";
        seen.push_back(Dialogs().SaveFile({"Save", "csv", "", ""}, name) ? name : "cancelled");
        Dialogs().SetBusyCursor(false);
    });
    EXPECT_EQ(end, TWorkEnd::Done);
    EXPECT_TRUE(boxes.allOnWindowThread);
    EXPECT_EQ(boxes.calls, (std::vector<std::string>{
                               "cursor: busy",
                               "warning: Error writing p=60#, value reread: >55<",
                               "yesno: Go on?",
                               "input: prompt",
                               "save: Save",
                               "cursor: normal",
                           }));
    // Each answer reached the job, and the job went on only after the box had closed.
    EXPECT_EQ(seen, (std::vector<std::string>{"after warning", "no", "typed", "chosen.csv"}));
}

TEST_F(WorkerTest, CancelEndsTheJobAtItsNextPauseAndTheNextJobRuns)
{
    int pauses = 0;
    view.onText = [](const std::string& text, const std::function<void()>& cancel) {
        if (text == "7 of 20" && cancel)
            cancel(); // the operator's Cancel while the seventh step is shown
    };
    const TWorkEnd end = worker.Run("0 of 20", [&] {
        for (int i = 1; i <= 20; ++i) {
            ReportProgress(std::to_string(i) + " of 20");
            // The job waits for the window thread here once, so that the Cancel
            // (handed over before the box) has surely been pressed when it goes on.
            if (i == 7)
                Dialogs().ShowMessage("step 7");
            Clock().Sleep(100);
            ++pauses;
        }
    });
    EXPECT_EQ(end, TWorkEnd::Cancelled);
    EXPECT_EQ(pauses, 6) << "the job did not end at its next pause";
    EXPECT_EQ(boxes.calls, std::vector<std::string>{"message: step 7"});
    EXPECT_EQ(view.calls.back(), "hide");

    // A Cancel ends one job only.
    bool ran = false;
    view.onText = nullptr;
    EXPECT_EQ(worker.Run("next", [&] {
        Clock().Sleep(100);
        ran = true;
    }),
              TWorkEnd::Done);
    EXPECT_TRUE(ran);
}

TEST_F(WorkerTest, QuitInsideABoxEndsTheJobAndRefusesLaterJobs)
{
    boxes.onBox = [this] { worker.Quit(); }; // a quit signal while the box is open
    const TWorkEnd end = worker.Run("Writing", [&] {
        Dialogs().WarningOk("first");
        Clock().Sleep(5);
        Dialogs().WarningOk("second");
    });
    // The job gave up waiting (or took the answer and its next pause ended it): no
    // second box either way.
    EXPECT_EQ(end, TWorkEnd::Quit);
    EXPECT_EQ(boxes.calls, std::vector<std::string>{"warning: first"});

    bool ran = false;
    EXPECT_EQ(worker.Run("later", [&] { ran = true; }), TWorkEnd::Quit);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(worker.Quitting());
}

TEST_F(WorkerTest, AQuitBeforeTheBoxIsShownAnswersItWithoutShowingIt)
{
    // The quit comes from another event handled before the box's hand-over. That event
    // waits until the box has been handed over too: the worker has then asked for the
    // box before the quit, and only the window thread's side can keep it from showing.
    const TWorkEnd end = worker.Run("Writing", [&] {
        const int posted = window.Posts();
        OnWindowThread([this, posted] {
            window.WaitForPosts(posted + 2);
            worker.Quit();
        });
        Dialogs().WarningYesNo("shown?");
    });
    EXPECT_EQ(end, TWorkEnd::Quit);
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(WorkerTest, AnErrorLeavingTheJobReachesTheWindowThreadAndTheWorkerGoesOn)
{
    EXPECT_THROW(worker.Run("x", [] { throw std::runtime_error("broken"); }), std::runtime_error);
    EXPECT_EQ(worker.Run("y", [] {}), TWorkEnd::Done);
}

// On the real clock a quit cuts a long pause short instead of waiting for its end.
TEST(WorkerRealClock, QuitCutsARealPauseShort)
{
    TestWindowThread window;
    WindowDialogs boxes{window};
    TExchangeWorker worker(window, boxes, nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const TWorkEnd end = worker.Run("long", [&] {
        OnWindowThread([&] { worker.Quit(); });
        Clock().Sleep(600000); // ten minutes
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(end, TWorkEnd::Quit);
    EXPECT_LT(seconds, 120.0); // a safety net far above any machine's time, far below the pause
}

// Off the worker, pauses neither end early nor throw; RunExchange without a worker
// runs the job on the calling thread.
TEST(WorkerRealClock, WithoutAWorkerJobsRunOnTheCallingThread)
{
    ScopedFakeClock fake;
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    EXPECT_EQ(RunExchange("x", [&] {
        ranOn = std::this_thread::get_id();
        Clock().Sleep(3000);
        ReportProgress("nothing to show");
    }),
              TWorkEnd::Done);
    EXPECT_EQ(ranOn, caller);
    EXPECT_EQ(fake.clock.Sleeps(), std::vector<int>{3000});
}

} // namespace
} // namespace tepora
