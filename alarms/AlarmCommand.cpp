#include "alarms/AlarmCommand.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <sys/wait.h>

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "common/StringTools.h"
#include "platform/LocalTime.h"

namespace tepora {

namespace {

double MonotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TAlarmCommandSettings ReadAlarmCommandSettings(const TIniFile& ini)
{
    TAlarmCommandSettings s;
    s.program = SettingText(&ini, "Alarms", "Command");
    s.maxRunning = SettingWhole(&ini, "Alarms", "MaxRunning");
    s.timeoutSeconds = SettingWhole(&ini, "Alarms", "Timeout");
    s.label = SettingText(&ini, "Common", "Label");
    return s;
}

std::vector<TEscalationStep> ReadEscalation(const TIniFile& ini)
{
    std::vector<TEscalationStep> steps;
    for (int n = 1; n <= 9; ++n) {
        // The table's row has checked the line: a refused one is left out.
        const TSettingValue line = ReadSetting(&ini, "Alarms", "Escalate" + std::to_string(n));
        if (line.bad || line.used.empty())
            continue;
        const auto comma = line.used.find(',');
        steps.push_back({n, TextToInt(TrimBlanks(line.used.substr(0, comma))),
                         TrimBlanks(line.used.substr(comma + 1))});
    }
    return steps;
}

std::vector<std::string> AlarmCommandArguments(const TAlarmEvent& event, int step, const std::string& label)
{
    const char* kind = event.type == TAlarmEvent::Raise ? "alarm" : event.type == TAlarmEvent::Test ? "test" : "clear";
    return {kind, event.message,
            Iso8601Text(LocalToUtcSeconds(event.time)), event.device, std::to_string(step), label};
}

AlarmCommandRunner::AlarmCommandRunner(TAlarmCommandSettings settings)
    : settings_(std::move(settings))
{
    thread_ = std::thread([this] { Loop(); });
}

AlarmCommandRunner::~AlarmCommandRunner()
{
    Stop(0);
}

void AlarmCommandRunner::AlarmChanged(const TAlarmEvent& event)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || settings_.program.empty())
            return;
        const int key = Key(event.id);
        if (event.type == TAlarmEvent::Clear) {
            if (raiseDropped_[key]) {
                // Its raise never reached the program: nothing to clear there.
                raiseDropped_[key] = false;
                ++counts_.droppedClears;
                return;
            }
            queue_.push_back({event, 0, settings_.program});
        } else {
            if (queue_.size() >= QueueLimit) {
                auto oldest = std::find_if(queue_.begin(), queue_.end(), [](const Job& j) {
                    return j.event.type == TAlarmEvent::Raise && j.step == 0;
                });
                ++counts_.droppedAlarms;
                ++dropsNotLogged_;
                if (oldest == queue_.end()) {
                    raiseDropped_[key] = true;
                    wake_.Wake();
                    return;
                }
                const int oldKey = Key(oldest->event.id);
                const auto oldestAt = oldest - queue_.begin();
                auto clear = std::find_if(oldest + 1, queue_.end(), [&](const Job& j) {
                    return Key(j.event.id) == oldKey && j.event.type == TAlarmEvent::Clear;
                });
                if (clear != queue_.end()) {
                    queue_.erase(clear); // the later one first: erasing moves the others
                    ++counts_.droppedClears;
                } else {
                    raiseDropped_[oldKey] = true;
                }
                queue_.erase(queue_.begin() + oldestAt);
            }
            raiseDropped_[key] = false;
            queue_.push_back({event, 0, settings_.program});
        }
        counts_.queued = queue_.size();
    }
    wake_.Wake();
}

void AlarmCommandRunner::AlarmCommandDue(const TAlarmEvent& event, int step)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        std::string program = settings_.program;
        if (step > 0) {
            const auto it = std::find_if(settings_.escalation.begin(), settings_.escalation.end(),
                                         [&](const TEscalationStep& s) { return s.step == step; });
            program = it == settings_.escalation.end() ? std::string() : it->program;
        }
        if (program.empty())
            return;
        // A repeat or a step beyond the queue's limit is dropped itself: the delivery
        // and the clearing that frame it keep their places.
        if (queue_.size() >= QueueLimit) {
            ++counts_.droppedAlarms;
            ++dropsNotLogged_;
            return;
        }
        queue_.push_back({event, step, std::move(program)});
        counts_.queued = queue_.size();
    }
    wake_.Wake();
}

void AlarmCommandRunner::AlarmTest(const TAlarmEvent& event, const std::shared_ptr<ITestAlarmReports>& reports)
{
    const auto first = std::min_element(settings_.escalation.begin(), settings_.escalation.end(),
                                        [](const TEscalationStep& a, const TEscalationStep& b) { return a.step < b.step; });
    std::vector<Job> jobs;
    if (settings_.program.empty())
        reports->Report(TestRouteCommand, TRouteReport::TResult::NotAvailable, "no [Alarms] Command is set");
    else
        jobs.push_back({event, 0, settings_.program, reports, TestRouteCommand});
    if (first == settings_.escalation.end())
        reports->Report(TestRouteEscalation, TRouteReport::TResult::NotAvailable, "no [Alarms] Escalate step is set");
    else
        jobs.push_back({event, first->step, first->program, reports, TestRouteEscalation});
    std::vector<std::string> routes;
    for (const Job& j : jobs)
        routes.push_back(j.route);
    bool stopping = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping = stopping_;
        for (auto it = jobs.rbegin(); !stopping && it != jobs.rend(); ++it)
            queue_.push_front(std::move(*it));
        counts_.queued = queue_.size();
    }
    wake_.Wake();
    // Outside the queue's lock: the reports' lock comes after it. A job that reported
    // already keeps its report.
    for (const std::string& route : routes) {
        if (stopping)
            reports->Report(route, TRouteReport::TResult::Failed, "the program is stopping");
        else // its time-out, and as long again for the queue ahead of it
            reports->Claim(route, settings_.timeoutSeconds * 2 + 5);
    }
}

void AlarmCommandRunner::ReportTest(const Job& job, TRouteReport::TResult result, const std::string& why)
{
    if (job.reports)
        job.reports->Report(job.route, result,
                            (job.step > 0 ? "step " + std::to_string(job.step) + ", " : std::string()) + why);
}

void AlarmCommandRunner::Pause(bool paused)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = paused;
    }
    wake_.Wake();
}

AlarmCommandRunner::Counts AlarmCommandRunner::GetCounts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

void AlarmCommandRunner::Stop(int graceMs)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!thread_.joinable())
            return;
        stopping_ = true;
        paused_ = false;
        wake_.Wake();
        idle_.wait_for(lock, std::chrono::milliseconds(std::max(graceMs, 0)),
                       [this] { return queue_.empty() && pendingStart_ == 0 && counts_.running == 0; });
        killAll_ = true;
    }
    wake_.Wake();
    thread_.join();
}

void AlarmCommandRunner::StartOne(Job job)
{
    auto child = std::make_unique<ChildProcess>();
    const int error = child->Start(job.program, AlarmCommandArguments(job.event, job.step, settings_.label));
    std::unique_lock<std::mutex> lock(mutex_);
    --pendingStart_;
    if (error != 0) {
        ++counts_.failedToStart;
        const bool sameAsBefore = error == lastStartError_;
        lastStartError_ = error;
        lock.unlock();
        ReportTest(job, TRouteReport::TResult::Failed, job.program + " cannot be started: " + std::strerror(error));
        const std::string why = "Alarm command cannot be started: " + job.program + ": " +
                                std::strerror(error);
        // One message-log line per cause; repeats of the same cause go to the debug log.
        if (sameAsBefore)
            WriteDbg("{Alarms} " + why);
        else
            WriteMsg("{Warning} " + why, true);
        return;
    }
    lastStartError_ = 0;
    ++counts_.started;
    Running r;
    r.child = std::move(child);
    r.job = std::move(job);
    r.deadline = MonotonicSeconds() + settings_.timeoutSeconds;
    running_.push_back(std::move(r));
    counts_.running = running_.size();
    counts_.maxRunningSeen = std::max(counts_.maxRunningSeen, counts_.running);
}

void AlarmCommandRunner::Finish(Running& r, int status)
{
    r.child->ReadOutput(OutputKept);
    std::string text = "{Alarms} Command " + AlarmCommandArguments(r.job.event)[0] +
                       (r.job.step > 0 ? " step " + std::to_string(r.job.step) : std::string()) + " \"" +
                       r.job.event.message + "\": " + (r.killed ? "timed out after " + std::to_string(settings_.timeoutSeconds) + " s, " : "") +
                       ExitStatusText(status);
    const std::string& out = r.child->Output();
    if (!out.empty())
        text += ", output: " + out;
    if (r.child->DroppedBytes() > 0)
        text += " (" + std::to_string(r.child->DroppedBytes()) + " more bytes not kept)";
    WriteDbg(text);
    if (r.stopKilled)
        ReportTest(r.job, TRouteReport::TResult::Failed, "ended by the program's stop");
    else if (r.killed)
        ReportTest(r.job, TRouteReport::TResult::Failed, "timed out after " + std::to_string(settings_.timeoutSeconds) + " s");
    else
        ReportTest(r.job, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? TRouteReport::TResult::Delivered
                                                                         : TRouteReport::TResult::Failed,
                   ExitStatusText(status));
}

void AlarmCommandRunner::Loop()
{
    for (;;) {
        std::vector<Job> toStart;
        size_t dropsToLog = 0;
        bool kill = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            kill = killAll_;
            if (kill && running_.empty())
                break;
            if (!paused_ && !kill) {
                while (!queue_.empty() &&
                       running_.size() + toStart.size() < static_cast<size_t>(settings_.maxRunning)) {
                    toStart.push_back(std::move(queue_.front()));
                    queue_.pop_front();
                }
            }
            pendingStart_ = toStart.size();
            counts_.queued = queue_.size();
            // Drops are noted when commands run again: one line for a whole burst.
            if (!toStart.empty()) {
                dropsToLog = dropsNotLogged_;
                dropsNotLogged_ = 0;
            }
        }
        if (dropsToLog > 0)
            WriteMsg("{Warning} Alarm command: " + std::to_string(dropsToLog) +
                         " alarm(s) dropped, too many waiting",
                     true);
        for (Job& j : toStart)
            StartOne(std::move(j));

        std::vector<int> fds{wake_.Fd()};
        double nearest = -1;
        const double now = MonotonicSeconds();
        for (Running& r : running_) {
            if (kill && !r.killed) {
                r.child->Kill();
                r.killed = true;
                r.stopKilled = true;
            }
            fds.push_back(r.child->OutputFd());
            if (!r.killed)
                nearest = nearest < 0 ? r.deadline - now : std::min(nearest, r.deadline - now);
        }
        // With children running, look at least every 100 ms whether one has ended
        // (its output may stay open in a process it left behind).
        int timeoutMs = -1;
        if (!running_.empty())
            timeoutMs = static_cast<int>(std::clamp(nearest < 0 ? 0.1 : nearest, 0.0, 0.1) * 1000.0) + 1;
        WaitReadable(fds, timeoutMs);
        wake_.Drain();

        const double after = MonotonicSeconds();
        for (size_t i = 0; i < running_.size();) {
            Running& r = running_[i];
            r.child->ReadOutput(OutputKept);
            int status = 0;
            if (r.child->TryReap(status)) {
                Finish(r, status);
                running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
                std::lock_guard<std::mutex> lock(mutex_);
                counts_.running = running_.size();
                ++counts_.finished;
                continue;
            }
            if (!r.killed && after >= r.deadline) {
                r.child->Kill();
                r.killed = true;
            }
            ++i;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            counts_.running = running_.size();
            if (queue_.empty() && running_.empty() && pendingStart_ == 0)
                idle_.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.running = 0;
    idle_.notify_all();
}

} // namespace tepora
