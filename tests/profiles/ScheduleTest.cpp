// The run schedule as a function of the steps, the start and now, and the check that a
// profile may run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/Schedule.h"

namespace tepora {
namespace {

using State = TRunPosition::State;

// The fixed name "s" is what the refusal texts below quote. The default of 37 lies within the set
// point range, so only tests about temperature need to pass one.
TProfileStep Step(bool active, int duration, double temperature = 37)
{
    TProfileStep s;
    s.name = "s";
    s.active = active;
    s.duration = duration;
    s.temperature = temperature;
    return s;
}

TEST(RunSchedule, DueStepIsAFunctionOfStartAndNow)
{
    const double start = 1'000'000;
    // Step 1: 4 h; step 2 inactive; step 3 of no duration; step 4: 1 h; step 5: 30 min.
    const std::vector<TProfileStep> steps = {Step(true, 4 * 3600), Step(false, 3600), Step(true, 0),
                                             Step(true, 3600), Step(true, 1800)};
    // Only active steps with a duration count: 14400 + 3600 + 1800 = 19800 s after the start. The
    // hour of the inactive step 2 adds nothing.
    const double end = start + 4 * 3600 + 3600 + 1800;
    const struct {
        const char* what;
        double now;
        State state;
        int step;
        double begin, stepEnd;
    } cases[] = {
        {"at the start", start, State::Running, 0, start, start + 4 * 3600},
        {"clock set back before the start", start - 600, State::Running, 0, start, start + 4 * 3600},
        {"restart in the middle of the first step", start + 3600, State::Running, 0, start,
         start + 4 * 3600},
        {"last second of the first step", start + 4 * 3600 - 1, State::Running, 0, start,
         start + 4 * 3600},
        {"inactive and zero-length steps are skipped", start + 4 * 3600, State::Running, 3,
         start + 4 * 3600, start + 5 * 3600},
        {"restart in the middle of the last step", start + 5 * 3600 + 900, State::Running, 4,
         start + 5 * 3600, end},
        {"the end: the last step stays", end, State::Finished, 4, start + 5 * 3600, end},
        {"restart long after the end", end + 30 * 86400, State::Finished, 4, start + 5 * 3600, end},
    };
    // A step includes its begin but not its end: at start + 14400 - 1 step 0 is due, one second
    // later it is step 3. At the very end there is no step to follow, so the last one stays with
    // the state Finished. A clock before the start is treated as the start.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TRunPosition p = RunPosition(steps, start, c.now);
        EXPECT_EQ(p.state, c.state);
        EXPECT_EQ(p.step, c.step);
        EXPECT_EQ(p.stepBegin, c.begin);
        EXPECT_EQ(p.stepEnd, c.stepEnd);
        // The end of the run is the same for each value of now.
        EXPECT_EQ(p.runEnd, end);
    }
}

TEST(RunSchedule, LeadingSkippedStepsAndProfilesWithoutARunningStep)
{
    const std::vector<TProfileStep> leading = {Step(false, 60), Step(true, 0), Step(true, 60)};
    const TRunPosition p = RunPosition(leading, 100, 100);
    EXPECT_EQ(p.state, State::Running);
    // The position is an index into the full list, skipped steps included. They take no time
    // either, so the run ends at 100 + 60 = 160.
    EXPECT_EQ(p.step, 2);
    EXPECT_EQ(p.runEnd, 160);

    // An empty list and a list with nothing but skipped steps give the same answer, and -1 must
    // not be used as an index.
    for (const std::vector<TProfileStep>& none :
         {std::vector<TProfileStep>{}, std::vector<TProfileStep>{Step(false, 60), Step(true, 0)}}) {
        const TRunPosition q = RunPosition(none, 100, 500);
        EXPECT_EQ(q.state, State::NoSteps);
        EXPECT_EQ(q.step, -1);
    }
}

TEST(RunCheck, RefusesOutOfRangeTemperaturesNamingTheStep)
{
    // Both limits are allowed values. 19.95 and 99.95 lie just outside and would look like limits
    // if rounded to one decimal, so the comparison uses the exact value and the text shows the
    // second decimal.
    const struct {
        std::vector<TProfileStep> steps;
        std::string refusal;
    } cases[] = {
        {{Step(true, 60, 20.0), Step(true, 60, 99.9)}, ""},
        {{Step(true, 60, 37), Step(false, 60, 5), Step(true, 0, 120)}, ""}, // never sent
        {{Step(true, 60, 37), Step(true, 60, 19.95)},
         "Step 2 's': the temperature 19.95 \u00B0C is outside the set point range 20.0 to 99.9 \u00B0C"},
        {{Step(true, 60, 99.95)}, "Step 1 's': the temperature 99.95 \u00B0C is outside"},
        {{Step(true, 60, -5)}, "Step 1 's': the temperature -5.0 \u00B0C"},
        {{}, "The profile 'P' has no active step with a duration"},
        {{Step(false, 60), Step(true, 0)}, "The profile 'P' has no active step with a duration"},
    };
    for (const auto& c : cases) {
        TProfile p;
        p.name = "P";
        p.steps = c.steps;
        const std::string refusal = CheckProfileRun(p);
        SCOPED_TRACE(refusal);
        // An empty prefix would match any refusal, so the cases that may run need their own check.
        if (c.refusal.empty())
            EXPECT_TRUE(refusal.empty());
        else
            EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal);
    }
}

} // namespace
} // namespace tepora
