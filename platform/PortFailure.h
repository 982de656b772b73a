#pragma once
// Why a serial device did not open, and what to do about it: the cause finder looks at
// the device (its group, the programs that hold it, the devices that do exist) and
// names the cause and the remedy in one line for the logs.
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/SerialDevices.h"

namespace tepora {

struct TPortFailure {
    std::string cause;  // "Permission denied", "Device busy", "No such device", "Not a terminal", ...
    std::string path;   // the device path that was opened
    std::string detail; // what was found
    std::string remedy; // what the user can do, one or more sentences
};

// The failure of opening path with the system error code error; portName ("COM1") is
// the name the settings give the port, for the remedy.
TPortFailure DescribeOpenFailure(const std::string& path, int error, const std::string& portName,
                                 const TDeviceRoots& roots = {});

// "{RS232} <cause> on <path>: <detail>. <remedy>"
std::string PortFailureLine(const TPortFailure& failure);

// A process that has a device open.
struct TDeviceHolder {
    pid_t pid = 0;
    std::string program; // its command name (/proc/<pid>/comm)
};

// The processes that have the device at path open, as far as /proc shows them, in the
// order of their numbers: those whose descriptors may be looked at (another user's
// process stays hidden to a normal user) and those holding a lock on the device
// (/proc/locks, which every user may read).
std::vector<TDeviceHolder> DeviceHolders(const std::string& path);

} // namespace tepora
