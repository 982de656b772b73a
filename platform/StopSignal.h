#pragma once
// Stopping the work of one thread at its next pause.
//
// A thread that runs stoppable work (the exchange worker) installs a TStopSignal for
// itself with a TStopScope. From then on every Clock().Sleep on that thread waits on
// the signal instead of sleeping blindly: a stop request ends the pause at once and the
// pause throws TWorkStopped, which unwinds the work up to the worker. Threads without a
// scope (the window thread, the polling thread) pause as before and never throw.
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tepora {

enum class TStopReason {
    None,
    Cancel, // the operator's Cancel: this piece of work ends, the program goes on
    Quit,   // the program ends: this and every later piece of work ends
};

// Thrown by a pause on a thread whose stop signal has been raised.
struct TWorkStopped {
    TStopReason reason;
};

class TStopSignal {
public:
    // Any thread. A Quit is never downgraded to a Cancel.
    void Request(TStopReason reason);
    // Back to None, keeping a Quit (the worker calls it before each piece of work).
    void ResetCancel();
    TStopReason Reason() const { return reason_.load(); }
    bool Raised() const { return Reason() != TStopReason::None; }
    // Wait up to ms milliseconds of real time; returns early when the signal is raised.
    void WaitFor(int ms);

private:
    std::atomic<TStopReason> reason_{TStopReason::None};
    std::mutex mutex_;
    std::condition_variable cv_;
};

// The calling thread's stop signal, or nullptr.
TStopSignal* ThreadStopSignal();
// Throws TWorkStopped when the calling thread's stop signal is raised.
void ThrowIfStopRequested();

// Installs a stop signal for the calling thread for the lifetime of the object.
class TStopScope {
public:
    explicit TStopScope(TStopSignal& signal);
    ~TStopScope();
    TStopScope(const TStopScope&) = delete;
    TStopScope& operator=(const TStopScope&) = delete;

private:
    TStopSignal* previous_;
};

} // namespace tepora
