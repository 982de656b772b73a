#pragma once
// The settings dialog's device chooser, without widgets: the serial devices present as
// list entries, which entry is the device a port maps to now, the text that says so,
// and the [Ports] key that a choice writes when the settings are saved.
#include <functional>
#include <string>
#include <vector>

#include "platform/SerialDevices.h"

namespace tepora {

class TIniFile;

// "path" or "path  (vendor model)", one per device, in the order given.
std::vector<std::string> DeviceEntries(const std::vector<TSerialDevice>& devices);

// The entry for the device that path names (the same path, or a path of the same
// device node, such as a by-id link and its ttyUSB node: the first such entry); -1
// when none is.
int EntryForPath(const std::vector<TSerialDevice>& devices, const std::string& path);

// "COM2 is /dev/ttyS1"; with a choice that differs: "COM2 is /dev/ttyS1; saving makes
// it /dev/ttyUSB0". present(path) tells whether a device path exists; one that does
// not is followed by " (not present)".
std::string MappingText(int comNo, const std::string& mapped, const std::string& chosen,
                        const std::function<bool(const std::string&)>& present = nullptr);
// Whether something exists at path (a device node, or a link that leads to one).
bool DevicePathExists(const std::string& path);
// A path typed into the dialog, blanks around it removed.
std::string TypedDevicePath(const std::string& text);

// The device chosen for a port in the dialog (OK), written by SavePortDeviceChoice.
struct TPortDeviceChoice {
    int comNo = 0;    // 0: nothing chosen
    std::string path;
};
void SetPortDeviceChoice(const TPortDeviceChoice& choice);
TPortDeviceChoice PortDeviceChoice();

// Writes [Ports] COMn=path for a pending choice and forgets it; nothing without one.
// Throws EIniFileException when the key cannot be written (the choice stays pending).
void SavePortDeviceChoice(TIniFile& ini);

} // namespace tepora
