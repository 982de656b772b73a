#pragma once
// Finding the incubator on the configured port and asking for its identity.
#include <string>

namespace tepora {

// Read the port settings and debug flags from the settings file, open and set up the
// port, probe it and report the outcome (message log, debug log, message box). On the
// exchange worker a Cancel cuts the probe short (the reply is what arrived so far).
void FindDevice();
// Ask the incubator for its name and version; returns DeviceName + " " + DeviceVersion.
// A Cancel on the exchange worker counts as no answer.
std::string IdentifyDevice();

// "Searching for the incubator on COM1 (/dev/ttyS0)...": the progress text of a search
// (without the path when the name stands for no device).
std::string SearchProgressText(const std::string& portName);

// Parse a port-settings value ("1, 9600,n,8,1") into RS232Port; the parity of an
// unknown letter is left as it was.
void ParsePortSettings(const std::string& value);
// The port-settings value built from RS232Port ("1, 9600, n, 8, 1").
std::string PortSettingsText();

} // namespace tepora
