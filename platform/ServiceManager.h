#pragma once
// Telling a service manager (systemd, Type=notify) how the program is doing: ready once
// the start-up is over, a status text, and a watchdog ping while the program is sound.
// Outside a service manager (no NOTIFY_SOCKET in the environment) every call does
// nothing.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tepora {

// READY=1: the start-up is over.
void NotifyServiceReady();
// STATUS=<text> (one line; line ends are sent as blanks).
void NotifyServiceStatus(const std::string& text);
// STOPPING=1: the program ends.
void NotifyServiceStopping();
// The watchdog period that the service manager asks of this process (WATCHDOG_USEC,
// WATCHDOG_PID), in seconds; 0 when none is asked.
double ServiceWatchdogPeriod();

// The watchdog's rule. The program is sound while the polling timer's callback has
// been entered within PollingHeartbeatLimit (min(10 s, max(2 s, 3 x the timer's
// period))) and the main loop has handled an event within LoopHeartbeatLimit (5 s).
inline constexpr double LoopHeartbeatLimit = 5.0;
double PollingHeartbeatLimit(int timerIntervalMs);
bool ProgramSound(double now, double lastPolling, double lastLoop, double pollingLimit);

// The heartbeats, in seconds of Clock().UtcNow(). Any thread.
void NotePollingHeartbeat();
void NoteLoopHeartbeat();
double LastPollingHeartbeat();
double LastLoopHeartbeat();

// The watchdog thread: every half period it looks at the heartbeats and pings the
// service manager (WATCHDOG=1) only when the program is sound. Start does nothing when
// the period is 0.
class TServiceWatchdog {
public:
    ~TServiceWatchdog() { Stop(); }
    void Start(double periodSeconds, int timerIntervalMs);
    void Stop();
    // How many times the thread has looked (for tests that wait for a decision).
    long Looks() const { return looks_.load(); }

private:
    void Run(double periodSeconds, double pollingLimit);

    std::thread thread_;
    std::mutex mutex_; // the watchdog lock: stop_ with cv_
    std::condition_variable cv_;
    bool stop_ = false;
    std::atomic<long> looks_{0};
};

} // namespace tepora
