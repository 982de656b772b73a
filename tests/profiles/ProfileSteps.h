#pragma once
// A profile step from its four main values, for the profile tests.
#include <string>

#include "profiles/ProfileFile.h"

namespace tepora::testing {

inline TProfileStep Step(const std::string& name, bool active, int duration, double temperature)
{
    TProfileStep s;
    s.name = name;
    s.active = active;
    s.duration = duration;
    s.temperature = temperature;
    return s;
}

} // namespace tepora::testing
