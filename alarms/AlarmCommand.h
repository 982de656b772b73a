#pragma once
// The alarm command: a program of the lab's own that runs for every delivery and
// clearing of an alarm, again every CommandRepeat seconds while the alarm stays
// unacknowledged, and the escalation steps' programs. Each gets six arguments: "alarm",
// "clear" or "test", the message-log text of the change (after time stamp and user),
// the time (ISO 8601, local, with UTC offset), the device's name, the step (0 for
// Command and its repeats) and [Common] Label.
//
// Changes are queued by the alarms (any thread, never waiting) and run on a thread of
// the runner's own, at most maxRunning at a time, each killed after timeoutSeconds.
// The queue holds at most QueueLimit changes plus one clear per alarm: beyond the limit
// the oldest raise is dropped (and the clear of that alarm with it, since its raise never
// reached the program); a clear of an alarm whose raise did reach it is never dropped, so
// such clears may wait beyond the limit, one per alarm at most. Exit codes and output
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

struct TEscalationStep {
    int step = 0;    // 1..9
    int seconds = 0; // after the delivery
    std::string program;
};

struct TAlarmCommandSettings {
    std::string program;     // [Alarms] Command; empty: none
    int maxRunning = 4;      // [Alarms] MaxRunning
    int timeoutSeconds = 30; // [Alarms] Timeout
    std::string label;       // [Common] Label
    std::vector<TEscalationStep> escalation; // by step
};

// The [Alarms] keys and [Common] Label through the settings table: a value that is not
// a whole number in range keeps its default (the start-up's {Settings} lines name it).
// The escalation is read apart.
TAlarmCommandSettings ReadAlarmCommandSettings(const TIniFile& ini);

// [Alarms] Escalate1..Escalate9, each "<seconds>,<program>" split at the first comma.
// A line with a bad number or no program is left out (the settings table's row refuses
// it, and the start-up's {Settings} line names it, as it does any EscalateN beyond 9);
// the other steps stand.
std::vector<TEscalationStep> ReadEscalation(const TIniFile& ini);

// The six arguments for a change; kind: "alarm", "clear" or "test".
std::vector<std::string> AlarmCommandArguments(const TAlarmEvent& event, int step = 0,
                                               const std::string& label = "");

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
    // Command again (step 0) or the escalation step's program.
    void AlarmCommandDue(const TAlarmEvent& event, int step) override;
    // A test alarm: Command (route "command") and the first escalation step's program
    // (route "escalation") with the kind "test", queued ahead of the limit; each route
    // reports delivered on exit code 0, else failed with the exit status, the time-out
    // or why it did not start; one without a program is not available.
    void AlarmTest(const TAlarmEvent& event, const std::shared_ptr<ITestAlarmReports>& reports) override;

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
    struct Job {
        TAlarmEvent event;
        int step = 0;
        std::string program;
        std::shared_ptr<ITestAlarmReports> reports = nullptr; // a test alarm's: where its route reports
        std::string route{};
    };
    struct Running {
        std::unique_ptr<ChildProcess> child;
        Job job;
        double deadline = 0; // monotonic seconds
        bool killed = false;
        bool stopKilled = false; // killed by Stop, not by the time-out
    };
    static int Key(const TAlarmId& id) { return static_cast<int>(id.kind) * 10 + id.agitator; }
    void Loop();
    void StartOne(Job job);
    void Finish(Running& r, int status);
    static void ReportTest(const Job& job, TRouteReport::TResult result, const std::string& why);

    const TAlarmCommandSettings settings_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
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
