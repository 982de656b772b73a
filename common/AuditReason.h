#pragma once
// The reason of a command that changes the record or the incubator (a configuration
// write, a profile's start or stop, stopping data logging). With [Audit] AskReason=1 the
// operator is asked for it in the input box before the command is done; the command's
// message-log line then ends with " (reason: <text>)". Without the setting nothing is
// asked and the lines stay as they are.
#include <string>

namespace tepora {

struct TReasonAnswer {
    bool go = true;     // false: the operator cancelled, the command is not done
    std::string suffix; // " (reason: <text>)", or empty when no reason was asked
};

// [Audit] AskReason is on in the settings file in force.
bool ReasonWanted();
// Asks for the reason of command ("Set configuration") when ReasonWanted(). The input
// box cannot tell Cancel from OK on an empty box, and a blank reason says nothing: both
// leave the command undone. The reason is kept on one line (EscapeControlChars).
TReasonAnswer AskReason(const std::string& command);
// " (reason: <text>)" with text trimmed and escaped; empty for a blank text.
std::string ReasonSuffix(const std::string& reason);

} // namespace tepora
