/*
 * Lays the steps that run end to end from the start time to find the one due now, and checks
 * before a run that at least one step runs and that the temperatures are in range, keeping no
 * state between calls.
 */
#include "profiles/Schedule.h"

#include "incubator/ConfigForm.h"

namespace tepora {

bool StepRuns(const TProfileStep& step) { return step.active && step.duration > 0; }

TRunPosition RunPosition(const std::vector<TProfileStep>& steps, double start, double now)
{
    TRunPosition p;
    double begin = start;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!StepRuns(steps[i]))
            continue;
        const double end = begin + steps[i].duration;
        // The NoSteps test admits the first running step even when now lies before start. With
        // start 0 and durations 60 and 30, now 60 gives the second step, from 60 to 90.
        if (p.state == TRunPosition::State::NoSteps || now >= begin) {
            // The latest step that has begun (the first one at the latest).
            p.step = static_cast<int>(i);
            p.stepBegin = begin;
            p.stepEnd = end;
            p.state = TRunPosition::State::Running;
        }
        begin = end;
    }
    p.runEnd = begin;
    if (p.state == TRunPosition::State::Running && now >= p.runEnd)
        p.state = TRunPosition::State::Finished;
    return p;
}

std::string CheckProfileRun(const TProfile& profile)
{
    bool any = false;
    for (std::size_t i = 0; i < profile.steps.size(); ++i) {
        const TProfileStep& s = profile.steps[i];
        if (!StepRuns(s))
            continue;
        any = true;
        // Written as a negated range so that a NaN temperature, which fails both comparisons, is
        // refused too.
        if (!(s.temperature >= TempSetPointLow && s.temperature <= TempSetPointHigh))
            return "Step " + std::to_string(i + 1) + " '" + s.name + "': the temperature " +
                   NumberText(s.temperature) + " \u00B0C is outside the set point range " +
                   TenthsText(TempSetPointLow) + " to " + TenthsText(TempSetPointHigh) + " \u00B0C";
    }
    if (!any)
        return "The profile '" + profile.name + "' has no active step with a duration";
    return std::string();
}

} // namespace tepora
