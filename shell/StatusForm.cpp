#include "shell/StatusForm.h"

#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "serial/PortUse.h"
#include "values/ProgramValues.h"

namespace tepora {

TStatusTexts BuildStatusTexts(const TIniFile* ini)
{
    auto general = [ini](const std::string& key) { return SettingText(ini, "General", key); };
    TStatusTexts t;
    t.caption = std::string(ProgramTitle) + " status information";
    t.titleVersion = general("Title") + " - " + general("Version");
    t.subTitle = general("SubTitle");
    for (int i = 0; i < 6; ++i)
        t.traderInfo[static_cast<size_t>(i)] = general("TraderInfo" + std::to_string(i + 1));
    t.connection = PortOpen() ? "connected on COM" + IntToText(RS232Port.InUseComNo(), 0)
                              : std::string("disconnected");
    t.device = DeviceName + " " + DeviceVersion;
    const std::string::size_type slash = IniFileName.rfind('/');
    if (slash != std::string::npos)
        t.files = "Files in " + (slash == 0 ? std::string("/") : IniFileName.substr(0, slash));
    return t;
}

} // namespace tepora
