#include "common/AuditReason.h"

#include "common/SettingsTable.h"
#include "common/StringTools.h"
#include "platform/Dialogs.h"

namespace tepora {

bool ReasonWanted() { return SettingFlag(IniFile.get(), "Audit", "AskReason"); }

std::string ReasonSuffix(const std::string& reason)
{
    // Blanks, tabs and line ends around the reason say nothing.
    const char* const space = " \t\r\n\v\f";
    const size_t first = reason.find_first_not_of(space);
    const std::string text =
        first == std::string::npos ? std::string() : reason.substr(first, reason.find_last_not_of(space) - first + 1);
    return text.empty() ? std::string() : " (reason: " + EscapeControlChars(text) + ")";
}

TReasonAnswer AskReason(const std::string& command)
{
    TReasonAnswer answer;
    if (!ReasonWanted())
        return answer;
    answer.suffix = ReasonSuffix(Dialogs().InputBox(command, "Reason for \"" + command + "\":", ""));
    answer.go = !answer.suffix.empty();
    return answer;
}

} // namespace tepora
