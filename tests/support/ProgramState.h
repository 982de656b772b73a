#pragma once
// A test's program-wide state: the values of values/ProgramValues.h, the settings file
// of common/SettingsTable.h and the message logs and list of common/Msgs.h are reset when the guard is made and again when it goes,
// so that a test starts from the start values and leaves nothing to the next one.
// Declare it as a fixture's first member: it is then made before everything else of the
// fixture and goes last.
#include <string>

#include "common/Msgs.h"
#include "common/SettingsTable.h"
#include "values/ProgramValues.h"

namespace tepora::testing {

class ScopedProgramState {
public:
    ScopedProgramState() { Reset(); }
    ~ScopedProgramState() { Reset(); }
    ScopedProgramState(const ScopedProgramState&) = delete;
    ScopedProgramState& operator=(const ScopedProgramState&) = delete;

private:
    static void Reset()
    {
        ResetMsgs();
        ResetProgramValues();
        IniFile.reset();
    }
};

// How many lines of the message list contain text.
inline int MsgLinesWith(const std::string& text)
{
    int n = 0;
    for (const std::string& line : GetMsgListState().list)
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

} // namespace tepora::testing
