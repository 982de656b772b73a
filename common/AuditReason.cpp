#include "common/AuditReason.h"

#include "common/SettingsTable.h"
#include "common/StringTools.h"
#include "platform/Dialogs.h"

namespace tepora {

bool ReasonWanted() { return SettingFlag(IniFile.get(), "Audit", "AskReason"); }

std::string ReasonSuffix(const std::string& reason)
{
    const std::string text = TrimBlanks(reason);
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
