#pragma once
// The alarm command: a program of the lab's own that runs for every raise and clear of
// an alarm with four arguments: "alarm" or "clear", the message-log text of the change
// (after time stamp and user), the time (ISO 8601, local, with UTC offset) and the
// device's name.
//
// Changes are queued by the alarms (any thread, never waiting) and run on a thread of
// the runner's own, at most maxRunning at a time, each killed after timeoutSeconds.
// The queue holds at most QueueLimit changes: beyond that the oldest raise is dropped
// (and the clear of that alarm with it, since its raise never reached the program);
// a clear of an alarm whose raise did reach it is never dropped. Exit codes and output
// go to the debug log, a failure to start to the message log.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alarms/Alarms.h"
#include "platform/ChildProcess.h"

namespace tepora {

class TIniFile;

struct TAlarmCommandSettings {
    std::string program;     // [Alarms] Command; empty: none
    int maxRunning = 4;      // [Alarms] MaxRunning
    int timeoutSeconds = 30; // [Alarms] Timeout
};

// The [Alarms] keys through the settings table: a value that is not a whole number in
// range keeps its default (the start-up's {Settings} lines name it).
TAlarmCommandSettings ReadAlarmCommandSettings(const TIniFile& ini);

// The four arguments for a change.
std::vector<std::string> AlarmCommandArguments(const TAlarmEvent& event);

class AlarmCommandRunner final : public IAlarmListener {
public:
    static constexpr size_t QueueLimit = 100;
    static constexpr size_t OutputKept = 4096; // bytes of output that reach the debug log

    explicit AlarmCommandRunner(TAlarmCommandSettings settings);
    // Stop(0) unless stopped before.
    ~AlarmCommandRunner() override;
    AlarmCommandRunner(const AlarmCommandRunner&) = delete;
    AlarmCommandRunner& operator=(const AlarmCommandRunner&) = delete;

    void AlarmChanged(const TAlarmEvent& event) override;

    // Ends the runner: waits up to graceMs for the queue and the running commands,
    // then kills what still runs. Further changes are ignored.
    void Stop(int graceMs);

    struct Counts {
        size_t queued = 0;       // waiting now
        size_t running = 0;      // running now
        size_t maxRunningSeen = 0;
        size_t started = 0;
        size_t finished = 0;     // ended (exited, killed) after a start
        size_t failedToStart = 0;
        size_t droppedAlarms = 0; // raises dropped because the queue was full
        size_t droppedClears = 0; // clears of those alarms
    };
    Counts GetCounts();
    // Holds back starting commands (tests fill the queue first).
    void Pause(bool paused);

private:
    struct Running {
        std::unique_ptr<ChildProcess> child;
        TAlarmEvent event;
        double deadline = 0; // monotonic seconds
        bool killed = false;
    };
    static int Key(const TAlarmId& id) { return static_cast<int>(id.kind) * 10 + id.agitator; }
    void Loop();
    void StartOne(TAlarmEvent event);
    void Finish(Running& r, int status);

    const TAlarmCommandSettings settings_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<TAlarmEvent> queue_;
    std::map<int, bool> raiseDropped_; // the alarm's newest raise was dropped
    bool stopping_ = false;
    bool killAll_ = false;
    bool paused_ = false;
    Counts counts_;
    size_t dropsNotLogged_ = 0;
    size_t pendingStart_ = 0; // taken from the queue, not yet started
    int lastStartError_ = 0;
    std::vector<Running> running_; // the runner thread's alone
    WakePipe wake_;
    std::thread thread_;
};

} // namespace tepora
