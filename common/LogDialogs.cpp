#include "common/LogDialogs.h"

#include "common/Msgs.h"

namespace tepora {

namespace {

void Note(const std::string& text)
{
    WriteMsg(text, true);
    WriteDbg("{App} " + text);
}

} // namespace

void TMessageLogDialogs::ShowMessage(const std::string& text)
{
    Note(text);
}

void TMessageLogDialogs::WarningOk(const std::string& text)
{
    Note("{Warning} " + text);
}

bool TMessageLogDialogs::WarningYesNo(const std::string& text)
{
    Note("{Warning} " + text + " (answered No)");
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
