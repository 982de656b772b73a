#include "profiles/ProfileRunner.h"

#include "common/Msgs.h"
#include "common/SettingsTable.h"
#include "platform/LocalTime.h"
#include "platform/StopSignal.h"

namespace tepora {

namespace {

const char* const RunSection = "ProfileRun";

std::string StepLabel(const TProfile& profile, int index)
{
    return "step " + std::to_string(index + 1) + " '" + profile.steps[index].name + "'";
}

} // namespace

TProfileRunner::TProfileRunner(TRunnerPorts ports) : ports_(std::move(ports)) {}

void TProfileRunner::Log(const std::string& text) const { WriteMsg("{Profile} " + text, true); }

void TProfileRunner::Keep(const std::string& file, const std::string& start, const std::string& checksum)
{
    TIniFile* ini = ports_.settings ? ports_.settings() : nullptr;
    if (!ini)
        return;
    // File is the switch: written last when a run is kept and first when it is let go,
    // so that a crash in between never leaves a file with another run's start.
    try {
        if (file.empty())
            ini->WriteString(RunSection, "File", file);
        ini->WriteString(RunSection, "Start", start);
        ini->WriteString(RunSection, "Checksum", checksum);
        if (!file.empty())
            ini->WriteString(RunSection, "File", file);
    } catch (const EIniFileException& e) {
        Log(std::string("the run cannot be kept in the settings file: ") + e.what());
    }
}

void TProfileRunner::Begin(const std::string& file, const TProfileRead& read, double startUtc)
{
    active_ = true;
    ++generation_;
    file_ = file;
    profile_ = read.profile;
    start_ = startUtc;
    written_ = -1;
    waiting_ = false;
    position_ = RunPosition(profile_.steps, start_, start_);
}

void TProfileRunner::EndLocked(const std::string& how)
{
    Log(profile_.name + " " + how);
    active_ = false;
    ++generation_;
    waiting_ = false;
    Keep("", "", "");
}

std::string TProfileRunner::Start(const std::string& file, double nowUtc, const std::string& by)
{
    return Start(file, [nowUtc] { return nowUtc; }, by);
}

std::string TProfileRunner::Start(const std::string& file, const std::function<double()>& now, const std::string& by)
{
    const TProfileRead read = ReadProfileFile(file);
    if (!read.ok)
        return "The profile file " + file + " cannot be run: " + read.error;
    const std::string refusal = CheckProfileRun(read.profile);
    if (!refusal.empty())
        return refusal;

    const double nowUtc = now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_)
        EndLocked("stopped" + by);
    Begin(file, read, nowUtc);
    Log(profile_.name + " started" + by);
    Keep(file, Iso8601Text(nowUtc), ContentChecksum(read.content));
    return std::string();
}

void TProfileRunner::Resume()
{
    TIniFile* ini = ports_.settings ? ports_.settings() : nullptr;
    if (!ini)
        return;
    const std::string file = SettingText(ini, RunSection, "File");
    if (file.empty())
        return;
    const std::string startText = SettingText(ini, RunSection, "Start");
    const std::string checksum = SettingText(ini, RunSection, "Checksum");

    std::lock_guard<std::mutex> lock(mutex_);
    if (active_)
        return;
    auto forget = [&](const std::string& why) {
        Log("the run of " + file + " cannot continue: " + why);
        Keep("", "", "");
    };
    double start = 0;
    if (!ParseIso8601(startText, start))
        return forget("[ProfileRun] Start '" + startText + "' is no ISO 8601 time with UTC offset");
    const TProfileRead read = ReadProfileFile(file);
    if (!read.ok)
        return forget(read.error);
    const std::string refusal = CheckProfileRun(read.profile);
    if (!refusal.empty())
        return forget(refusal);
    Begin(file, read, start);
    Log(profile_.name + " continues after a restart (started " + startText + ")");
    if (ContentChecksum(read.content) != checksum)
        Log("the profile file " + file + " has changed since the run started");
}

void TProfileRunner::Stop(const std::string& by)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_)
        EndLocked("stopped" + by);
}

bool TProfileRunner::Active() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

TRunStatus TProfileRunner::Status() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    TRunStatus s;
    s.active = active_;
    if (!active_)
        return s;
    s.profileName = profile_.name;
    s.file = file_;
    s.position = position_;
    if (position_.step >= 0) {
        s.stepName = profile_.steps[position_.step].name;
        s.stepTemperature = profile_.steps[position_.step].temperature;
    }
    s.waitingForConnection = waiting_;
    return s;
}

void TProfileRunner::Tick(double nowUtc)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!active_)
        return;
    const TRunPosition position = RunPosition(profile_.steps, start_, nowUtc);
    // A clock set back never brings an earlier step back: the run stays where it is.
    if (position.step < written_)
        return;
    position_ = position;
    const int due = position_.step;
    if (due < 0)
        return; // cannot happen: a run always has a step that runs
    if (due != written_) {
        const TProfileStep step = profile_.steps[due];
        const std::string label = StepLabel(profile_, due);
        if (!ports_.connected()) {
            if (!waiting_)
                Log("connection lost: " + label + " waits for the connection");
            waiting_ = true;
            return;
        }
        if (waiting_)
            Log("connection restored: " + label + " is set now");
        waiting_ = false;
        Log(label + ": set point " + TenthsText(step.temperature) + " \u00B0C for " +
            DurationText(step.duration));

        const unsigned generation = generation_;
        lock.unlock();
        try {
            ports_.writeSetPoint(step.temperature);
        } catch (const TWorkStopped&) {
            // The thread is told to end (the program quits): the step counts as not
            // written and the run stays kept, so the next start writes it again.
            lock.lock();
            if (generation == generation_)
                Log(label + ": the set point write was stopped; the run goes on at the next start");
            throw;
        }
        lock.lock();
        if (generation != generation_)
            return; // stopped or started anew meanwhile
        if (!ports_.connected()) {
            Log("connection lost: " + label + " waits for the connection");
            waiting_ = true;
            return;
        }
        written_ = due;
    }
    if (position_.state == TRunPosition::State::Finished)
        EndLocked("finished");
}

} // namespace tepora
