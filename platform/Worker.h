#pragma once
// The exchange worker: one thread, neither the window thread nor the polling thread,
// that runs the long exchanges with the device (search, identification, reading and
// writing the configuration) while the window thread goes on handling its events.
//
// The window thread calls Run: it hands the job over, shows the progress view and
// handles its own events until the job has ended, so its caller still reads as one
// step after another. During the job, on the worker thread:
//   - Clock().Sleep ends early on Cancel or Quit and throws TWorkStopped (StopSignal.h),
//     which Run reports as Cancelled or Quit;
//   - Dialogs() hands each box over to the window thread and waits for its answer
//     (the cursor switch is handed over without waiting);
//   - ReportProgress and OnWindowThread reach the window thread.
// Everything the job hands over runs on the window thread in the order it was handed
// over, and all of it before Run returns.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/Dialogs.h"
#include "platform/StopSignal.h"

namespace tepora {

// The window thread as the worker reaches it.
class IWindowThread {
public:
    virtual ~IWindowThread() = default;
    // Any thread: run fn on the window thread after everything posted before it.
    virtual void Post(std::function<void()> fn) = 0;
    // Window thread: handle the window thread's events, posted functions included,
    // until done() is true; done() is checked again after each event.
    virtual void RunUntil(const std::function<bool()>& done) = 0;
};

// A window thread without a window framework: posted functions wait in a queue that
// RunUntil handles on the calling thread (a program or test without an event loop).
class TQueueWindowThread : public IWindowThread {
public:
    void Post(std::function<void()> fn) override;
    void RunUntil(const std::function<bool()>& done) override;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
};

// What shows a running job to the operator. Window thread only.
class IProgressView {
public:
    virtual ~IProgressView() = default;
    // Show text; the view calls cancel when the operator asks to stop (Cancel button,
    // Escape, the window's close box). The view stays modal until HideProgress.
    virtual void ShowProgress(const std::string& text, std::function<void()> cancel) = 0;
    virtual void SetProgressText(const std::string& text) = 0;
    // How far the job is: done of total steps (total 0: not counted). Each showing
    // starts not counted.
    virtual void SetProgressCount(int done, int total) { (void)done, (void)total; }
    virtual void HideProgress() = 0;
};

enum class TWorkEnd {
    Done,      // the job ran to its end
    Cancelled, // ended by Cancel at one of its pauses
    Quit,      // ended by Quit, or not started because the program is ending
};

class TExchangeWorker {
public:
    // windowDialogs: the boxes as the window thread shows them; view may be nullptr
    // (no progress is shown).
    TExchangeWorker(IWindowThread& window, IDialogs& windowDialogs, IProgressView* view);
    // Quits a running job and ends the thread.
    ~TExchangeWorker();
    TExchangeWorker(const TExchangeWorker&) = delete;
    TExchangeWorker& operator=(const TExchangeWorker&) = delete;

    // Window thread: run job on the worker thread (see above) and return how it ended.
    // Once Quit has been called, returns Quit without running job; a call while a job
    // is running (from an event handled meanwhile) returns Cancelled without running
    // it. An exception other than TWorkStopped leaving job is thrown again here.
    TWorkEnd Run(const std::string& text, const std::function<void()>& job);

    // Any thread: end the running job at its next pause.
    void Cancel();
    // Any thread: end the running job at its next pause (also while it waits for a
    // box) and refuse every later one.
    void Quit();
    bool Quitting() const;

private:
    class HandOverDialogs;
    void Loop();
    // Worker thread: ask the window thread and wait for the answer (or Quit).
    template <typename R> R Ask(std::function<R(IDialogs&)> ask, R whenQuitting);
    void PostProgress(const std::string& text, int done, int total);
    friend void ReportProgress(const std::string& text, int done, int total);
    friend void OnWindowThread(std::function<void()> fn);

    IWindowThread& window_;
    IDialogs& windowDialogs_;
    IProgressView* view_;
    TStopSignal signal_;

    std::mutex mutex_; // guards job_, ending_ and the answers of handed-over boxes
    std::condition_variable cv_;
    std::optional<std::function<void()>> job_;
    bool ending_ = false;

    // Window thread only.
    bool running_ = false;
    bool finished_ = false;
    TWorkEnd end_ = TWorkEnd::Done;
    std::exception_ptr error_;

    std::unique_ptr<HandOverDialogs> handOver_;
    std::thread thread_;
};

// During a job, on the worker thread: show a new progress text. Elsewhere: nothing.
void ReportProgress(const std::string& text);
// The same with the count the text names: done of total steps.
void ReportProgress(const std::string& text, int done, int total);
// During a job, on the worker thread: run fn on the window thread, in order with the
// boxes and progress texts, without waiting for it. Elsewhere: run fn at once.
void OnWindowThread(std::function<void()> fn);

// The program's worker; nullptr while none is installed.
TExchangeWorker* ExchangeWorker();
void SetExchangeWorker(TExchangeWorker* worker);

// Run job on the installed worker; without one, run it on the calling thread (a stop
// of the calling thread's own signal is still reported).
TWorkEnd RunExchange(const std::string& text, const std::function<void()>& job);
// True once the installed worker has been told to quit.
bool ExchangesQuitting();

} // namespace tepora
