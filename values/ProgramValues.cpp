#include "values/ProgramValues.h"
#include "values/LinkState.h"

namespace tepora {

std::string DbgFileName;
std::string MsgFileName;
std::string IniFileName;

std::atomic<bool> DebugCommon{false};
std::atomic<bool> DebugRS232{false};
std::atomic<bool> DebugDisplay{false};

TRS232Port RS232Port;
std::atomic<int32_t> hWinSIO{-1};

int32_t mmTimerInt = 0;
uint32_t mmTimerID = 0;
double SampleDelay = 0;
double ReadDelay = 0;

std::atomic<int32_t> def_UMin{0};
std::atomic<double> def_Temp{0};

std::string DeviceTag;
std::string IncubatorLabel;
std::string DeviceName = "(unknown)";
std::string DeviceVersion;
bool DeviceMatchesTag = false;

std::atomic<int32_t> SampleRate{0};
std::string DataFileName;

std::atomic<bool> ConfigBusy{false};

void ResetProgramValues()
{
    DbgFileName.clear();
    MsgFileName.clear();
    IniFileName.clear();
    DebugCommon = false;
    DebugRS232 = false;
    DebugDisplay = false;
    RS232Port.Connected = 0;
    RS232Port.OpenComNo = 0;
    RS232Port.Identifying = false;
    RS232Port.ComNo = RS232Port.BaudRate = RS232Port.DataBits = 0;
    RS232Port.StopBits = RS232Port.Parity = 0;
    hWinSIO = -1;
    mmTimerInt = 0;
    mmTimerID = 0;
    SampleDelay = ReadDelay = 0;
    def_UMin = 0;
    def_Temp = 0;
    DeviceTag.clear();
    IncubatorLabel.clear();
    DeviceName = "(unknown)";
    DeviceVersion.clear();
    DeviceMatchesTag = false;
    SampleRate = 0;
    DataFileName.clear();
    ConfigBusy = false;
    LinkState = TLinkState::Connected;
}

} // namespace tepora
