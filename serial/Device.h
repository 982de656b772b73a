#pragma once
// Finding the incubator on the configured port and asking for its identity.
#include <string>

namespace tepora {

// Read the port settings and debug flags from the settings file, open and set up the
// port, probe it and report the outcome (message log, debug log, message box).
void FindDevice();
// Ask the incubator for its name and version; returns DeviceName + " " + DeviceVersion.
std::string IdentifyDevice();

// Parse a port-settings value ("1, 9600,n,8,1") into RS232Port; the parity of an
// unknown letter is left as it was.
void ParsePortSettings(const std::string& value);
// The port-settings value built from RS232Port ("1, 9600, n, 8, 1").
std::string PortSettingsText();

} // namespace tepora
