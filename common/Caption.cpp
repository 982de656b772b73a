#include "common/Caption.h"

#include "common/NumTools.h"
#include "values/LinkState.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {
std::function<void(const std::string&)>& TitleHook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}
} // namespace

std::string BuildTitle()
{
    std::string title = ProgramTitle;
    // common/ lies below serial/: the caption reads the published port value itself
    // (serial/PortUse.h's PortOpen is the same test).
    if (RS232Port.Connected == 1 && LinkState == TLinkState::NoAnswer)
        title += "   [no answer on COM" + IntToText(RS232Port.InUseComNo(), 0) + "]";
    else if (RS232Port.Connected == 1)
        title += "   [connected on COM" + IntToText(RS232Port.InUseComNo(), 0) + "]";
    else
        title += "   [disconnected]";
    title += "   [" + DeviceName + " " + DeviceVersion + "]";
    return title;
}

void UpdateTitle() { ShowTitle(BuildTitle()); }

void ShowTitle(const std::string& title)
{
    if (TitleHook())
        TitleHook()(title);
}

void SetTitleHook(std::function<void(const std::string&)> hook) { TitleHook() = std::move(hook); }

} // namespace tepora
