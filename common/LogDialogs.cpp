#include "common/LogDialogs.h"

#include "common/Msgs.h"

namespace tepora {

void NoteInBothLogs(const std::string& text)
{
    WriteMsg(text, true);
    WriteDbg("{App} " + text);
}


void TMessageLogDialogs::ShowMessage(const std::string& text)
{
    NoteInBothLogs(text);
}

void TMessageLogDialogs::WarningOk(const std::string& text)
{
    NoteInBothLogs("{Warning} " + text);
}

bool TMessageLogDialogs::WarningYesNo(const std::string& text)
{
    NoteInBothLogs("{Warning} " + text + " (answered No)");
    return false;
}

std::string TMessageLogDialogs::InputBox(const std::string& caption, const std::string&,
                                         const std::string& defaultText)
{
    WriteDbg("{App} " + caption + ": no one to ask, \"" + defaultText + "\" taken");
    return defaultText;
}

bool TMessageLogDialogs::SaveFile(const SaveDialogOptions& options, std::string&)
{
    WriteDbg("{App} " + options.title + ": no one to ask, cancelled");
    return false;
}

void TMessageLogDialogs::SetBusyCursor(bool busy)
{
    if (cursor_)
        cursor_->SetBusyCursor(busy);
}

} // namespace tepora
