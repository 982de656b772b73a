#pragma once
// A background thread that works in rounds and pauses in between: the profile worker,
// the reconnect worker, the data-file follower.
//
// Start runs the body on a new thread with a fresh stop signal installed as that
// thread's own (TStopScope, platform/StopSignal.h): from then on the thread's
// Clock().Sleep, and so every exchange it makes, ends early on Stop and throws
// TWorkStopped, which ends the body (the thread catches it). Between its rounds the body
// waits with Pause, which Wake ends early and Stop ends at once; Stop raises the signal
// (Quit) and joins the thread.
//
// Start, Stop and Running belong to one thread (the one that owns the worker, usually
// the window thread); Wake may come from any thread; Pause, Sleep and Stopping are for
// the body.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/StopSignal.h"

namespace tepora {

class TWorkerThread {
public:
    // Pause(UntilWoken): no time limit.
    static constexpr int UntilWoken = -1;

    TWorkerThread() = default;
    // Stops the thread.
    ~TWorkerThread();
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    // Run body on a new thread; false (nothing started) while one still runs. A Wake
    // that came before the start is forgotten: the body's first round runs at once
    // anyway.
    bool Start(std::function<void()> body);
    // Raise the stop signal (Quit), end a pause at once and wait for the thread to end.
    // Any number of times; never from the body.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // End the body's current or next Pause (one wake for any number of calls).
    void Wake();

    // The body, between its rounds: wait up to ms milliseconds (UntilWoken: without
    // limit), or until woken, or until stopped. True to go on, false once stopped.
    bool Pause(int ms);
    // The body, inside a round: wait ms milliseconds; only a stop ends it early (a
    // Wake stays for the next Pause). True to go on, false once stopped.
    bool Sleep(int ms);
    // The body: whether Stop was called.
    bool Stopping() const;

private:
    std::thread thread_;
    std::unique_ptr<TStopSignal> signal_; // a fresh one for every start: a Quit stays raised
    // The worker-thread lock: the wake flag, with the pause's wait.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};

} // namespace tepora
