#include "shell/app/StartupExchanges.h"

#include "common/Caption.h"
#include "common/Msgs.h"
#include "common/NumTools.h"
#include "incubator/ConfigTransfer.h"
#include "platform/Worker.h"
#include "serial/Device.h"
#include "values/ProgramValues.h"

namespace tepora {

bool StartUpSearch()
{
    return RunExchange("Searching for the incubator...", [] { FindDevice(); }) != TWorkEnd::Quit;
}

bool StartUpIdentify()
{
    std::string identity;
    const std::string text = "Identifying the incubator on COM" + IntToText(RS232Port.ComNo, 0) + "...";
    if (RunExchange(text, [&identity] { identity = IdentifyDevice(); }) == TWorkEnd::Quit)
        return false;
    WriteMsg("Device found: " + identity, false);
    UpdateTitle();
    if (DeviceMatchesTag)
        return RunExchange(ReadProgressText(0), [] { ReadConfig(); }) != TWorkEnd::Quit;
    return true;
}

} // namespace tepora
