#pragma once
// The serial port layer: open a COM port by name, set its line parameters, read what
// has arrived without waiting, write one character at a time with a 10 ms pause after
// each, flush and close. With DebugRS232 on, each call leaves its debug lines.
#include <string>

namespace tepora {

inline constexpr int ComReadMax = 490;

// Open "COMn": the device is looked up in the settings file's section [Ports]
// (COMn=/dev/...); without such a key COMn means /dev/ttyS(n-1). Returns the handle
// (0 or more) or -1.
int com_Open(const std::string& name);
void com_Set(int handle, int baud, int dataBits, int stopBits, int parity);
std::string com_Read(int handle);
void com_Write(int handle, const std::string& text);
void com_Flush(int handle);
void com_Close(int handle);
std::string OkText(bool success);

// The device path that com_Open uses for a port name.
std::string ComPortPath(const std::string& name);

} // namespace tepora
