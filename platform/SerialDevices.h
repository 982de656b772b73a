#pragma once
// The serial devices present on this machine: the stable names in /dev/serial/by-id,
// the USB adapters (ttyUSB*, ttyACM*) and the built-in ports (ttyS*) whose driver
// reports a UART, with vendor and model where udev knows them.
#include <functional>
#include <string>
#include <vector>

namespace tepora {

struct TSerialDevice {
    std::string path;        // as listed: /dev/serial/by-id/usb-..., /dev/ttyUSB0
    std::string node;        // the device node it names (the path itself for a node)
    std::string description; // "vendor model" from udev; empty when unknown
};

// Where to look; tests give a tree of their own.
struct TDeviceRoots {
    std::string dev = "/dev";
    std::string sys = "/sys";
    // Vendor and model of a device node ("/dev/ttyUSB0"); default: asks udev.
    std::function<std::string(const std::string& node)> describe;
};

// The by-id names first, then ttyUSB*, ttyACM* and ttyS*, each in number order.
std::vector<TSerialDevice> PresentSerialDevices(const TDeviceRoots& roots = {});

// "vendor model" of a tty device node as udev gives them; empty when udev knows none.
std::string UdevDescription(const std::string& node);

} // namespace tepora
