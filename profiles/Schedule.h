#pragma once
// The run schedule of a profile: which step is due, as a pure function of the steps,
// the run's start and now, so that a write delayed by a lost connection or a restart of
// the program never shifts the steps after it. Times are seconds on one even scale
// (seconds since 1970 UTC in the program).
#include <string>
#include <vector>

#include "profiles/ProfileFile.h"

namespace tepora {

// A step that a run holds: active and with a duration.
bool StepRuns(const TProfileStep& step);

struct TRunPosition {
    enum class State {
        NoSteps,  // no step runs: nothing is ever due
        Running,  // step is due until stepEnd
        Finished, // after the last step: step is the last step that ran
    };
    State state = State::NoSteps;
    int step = -1;        // index into the steps (the file's step number - 1)
    double stepBegin = 0; // when the due step began (started at start when now < start)
    double stepEnd = 0;
    double runEnd = 0;    // start + the durations of every step that runs
};

// Steps that do not run are skipped. A now before the start (a clock set back) counts
// as the start. A step is due from its begin up to, not including, its end.
TRunPosition RunPosition(const std::vector<TProfileStep>& steps, double start, double now);

// Empty when the profile may run; otherwise why not, naming the step: a profile with no
// step that runs, or a step that runs with a temperature outside the set point range of
// the configuration dialog (TempSetPointLow .. TempSetPointHigh).
std::string CheckProfileRun(const TProfile& profile);

} // namespace tepora
