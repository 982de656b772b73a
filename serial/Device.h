#pragma once
// Finding the incubator on the configured port and asking for its identity.
#include <functional>
#include <string>

namespace tepora {

struct ComStatus;

// Read the port settings and debug flags from the settings file, open and set up the
// port, probe it and report the outcome (message log, debug log, message box). On the
// exchange worker a Cancel cuts the probe short (the reply is what arrived so far).
void FindDevice();
// Ask the incubator for its name and version; returns DeviceName + " " + DeviceVersion.
// A Cancel on the exchange worker counts as no answer.
std::string IdentifyDevice();

// The line parameters of a port-settings value.
struct TPortParams {
    int ComNo = 0;
    int BaudRate = 0;
    int DataBits = 0;
    int StopBits = 0;
    int Parity = 0; // 0 none, 1 odd, 2 even
};
// Parse a port-settings value ("1, 9600,n,8,1") over base: the parity of an unknown
// letter stays base's.
TPortParams ParsePortParams(const std::string& value, TPortParams base);
// [RS232] Port from the settings file (the default "1, 9600,n,8,1" when absent).
std::string ReadPortSettingsValue();

// The search's probe of an open port: "Z#" twice, half a second apart, and what has
// arrived half a second after the second one. pause(ms) makes each pause; when it
// returns false the probe ends at once with nothing. status collects what the line
// reported.
std::string ProbePort(int handle, const std::function<bool(int ms)>& pause, ComStatus* status = nullptr);

// The identification's exchange alone: the device's answer to "Z#" (empty when none).
std::string QueryIdentity(ComStatus* status = nullptr);
// Take an identity answer into DeviceName, DeviceVersion and DeviceMatchesTag, as
// IdentifyDevice does; returns DeviceName + " " + DeviceVersion.
std::string ApplyIdentity(const std::string& reply);

// "Searching for the incubator on COM1 (/dev/ttyS0)...": the progress text of a search
// (without the path when the name stands for no device).
std::string SearchProgressText(const std::string& portName);

// RS232Port's line settings as "9600,n,8,1" (baud, parity letter, data bits, stop bits).
std::string LineSettingsText();
// "{RS232} No answer on <path> at <settings>: check ...": the cause line of a port that
// opened and took its settings, but where nothing answered the probe.
std::string NoAnswerLine(const std::string& path);
// "{Warning} COM1 (/dev/ttyUSB0) is also open in <program> (process <pid>)": the other
// processes that hold the port's device open, found in /proc before it is opened (the
// other end of a pseudo-terminal is none); empty when there are none.
std::string HeldLine(const std::string& portName);

// Parse a port-settings value ("1, 9600,n,8,1") into RS232Port; the parity of an
// unknown letter is left as it was.
void ParsePortSettings(const std::string& value);
// The port-settings value built from RS232Port ("1, 9600, n, 8, 1").
std::string PortSettingsText();

} // namespace tepora
