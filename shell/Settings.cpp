#include "shell/Settings.h"

#include "common/NumTools.h"
#include "serial/Device.h"
#include "shell/PortDeviceForm.h"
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
}

} // namespace tepora
