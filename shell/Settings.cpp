#include "shell/Settings.h"

#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "serial/Device.h"
#include "shell/PortDeviceForm.h"
#include "shell/SettingsPagesForm.h"
#include "values/ProgramValues.h"

namespace tepora {

void SaveSettings()
{
    if (!IniFile)
        return;
    IniFile->WriteString("RS232", "Port", PortSettingsText());
    IniFile->WriteInteger("RS232", "mmTimerInt", mmTimerInt);
    IniFile->WriteInteger("Common", "Debug", DebugCommon ? 1 : 0);
    IniFile->WriteInteger("RS232", "Debug", DebugRS232 ? 1 : 0);
    IniFile->WriteInteger("Common", "Debug_Display", DebugDisplay ? 1 : 0);
    SavePortDeviceChoice(*IniFile);
    // The saved values as the next start reads them: one {Settings} line for each it refuses.
    ReportSettings(*IniFile, {{"RS232", "Port"},
                              {"RS232", "mmTimerInt"},
                              {"Common", "Debug"},
                              {"RS232", "Debug"},
                              {"Common", "Debug_Display"}});
    SavePendingSettingsFields(*IniFile);
}

} // namespace tepora
