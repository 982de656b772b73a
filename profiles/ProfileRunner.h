#pragma once
// Running a temperature profile: each step that runs writes its temperature as the
// incubator's set point and holds it for its duration; after the last step the last
// set point stays. What is due comes from the schedule (steps, start, now) alone, so a
// write held back by a lost connection or a restart of the program shifts nothing.
//
// Tick does the work that is due and is called by the profile worker (ProfileRun.h),
// never by the window thread; the other calls are quick and may come from any thread.
// One mutex guards the run's state; it is never held while the set point is written,
// so Stop and Status never wait for the device.
#include <functional>
#include <mutex>
#include <string>

#include "profiles/ProfileFile.h"
#include "profiles/Schedule.h"

namespace tepora {

class TIniFile;

// What a run uses of the rest of the program.
struct TRunnerPorts {
    // The link to the incubator is up.
    std::function<bool()> connected;
    // Write the set point (blocks until done, its six attempts and warning included;
    // throws TWorkStopped when the calling thread is stopped meanwhile).
    std::function<void(double temperature)> writeSetPoint;
    // Where the run is kept across a restart ([ProfileRun]); nullptr: nowhere.
    std::function<TIniFile*()> settings;
};

// What the page shows of a run.
struct TRunStatus {
    bool active = false;
    std::string profileName;
    std::string file;
    TRunPosition position;       // at the last Tick
    std::string stepName;        // the due step
    double stepTemperature = 0;
    bool waitingForConnection = false;
};

class TProfileRunner {
public:
    explicit TProfileRunner(TRunnerPorts ports);

    // Start a run of the profile in file at nowUtc (seconds since 1970 UTC): reads the
    // file, refuses it (returning why) when it does not read or CheckProfileRun refuses
    // it. Otherwise a run in progress is stopped, the run is logged and kept in the
    // settings, and the first step is due at once. Empty on success. by ends the start
    // line and the stop line of a run it replaces (" by <user> (reason: ...)"; empty
    // for a start nobody asked for in the window, as from the command line).
    std::string Start(const std::string& file, double nowUtc, const std::string& by = "");
    // The same with the start time taken from now() once the file has been read and
    // checked, so that reading a large file does not make its first steps past.
    std::string Start(const std::string& file, const std::function<double()>& now, const std::string& by = "");
    // Continue the run kept in the settings, if any: read its file again, tell in the
    // message log when the file changed since the start, and go on at the due step
    // (whose set point is written again). A run that cannot continue is logged and
    // forgotten.
    void Resume();
    // End the run; the set point stays as it is. by ends the stop line, as for Start.
    void Stop(const std::string& by = "");
    bool Active() const;
    TRunStatus Status() const;

    // Write the set point of the step that is due when it has not been written in this
    // run yet, and end the run when its last step is over. Waits while the connection
    // is lost and writes the then due step when it returns. A stop of the calling
    // thread during the write (TWorkStopped) is logged and goes on to the caller; the
    // run stays as it was, kept for the next start.
    void Tick(double nowUtc);

private:
    void Log(const std::string& text) const;
    void Keep(const std::string& file, const std::string& start, const std::string& checksum);
    // Begin the run (under the lock).
    void Begin(const std::string& file, const TProfileRead& read, double startUtc);
    void EndLocked(const std::string& how);

    TRunnerPorts ports_;
    mutable std::mutex mutex_;
    bool active_ = false;
    unsigned generation_ = 0; // changes with every start and end
    std::string file_;
    TProfile profile_;
    double start_ = 0;
    int written_ = -1;       // index of the step whose set point this run has written
    bool waiting_ = false;   // a due step waits for the connection (noted in the log)
    TRunPosition position_;
};

} // namespace tepora
