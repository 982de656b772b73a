#pragma once
// The serial port layer: open a COM port by name, set its line parameters, read what
// has arrived without waiting, write one character at a time with a 10 ms pause after
// each, flush and close. With DebugRS232 on, each call leaves its debug lines.
#include <string>

#include "platform/SerialIo.h"

namespace tepora {

inline constexpr int ComReadMax = 490;  // characters returned by one com_Read at most
inline constexpr int ComWriteMax = 490; // characters com_Write sends at most

// What an open did: the device path it tried and, when it failed, the system's error.
struct TComOpenResult {
    std::string path; // empty when the name stands for no device
    int error = 0;    // 0 when the port opened
};

// What the com_ routines met on the line. A routine given a ComStatus adds to it: the
// first failure stays recorded with its errno, and a failure that means the device is
// gone (DeviceGone: hang-up, EIO, ENXIO, ENODEV) makes it Gone for good, so one status
// can follow a whole exchange. Nothing waiting is no failure: com_Read then returns
// an empty text and leaves the status Ok.
enum class ComOutcome { Ok, Failed, Gone };
struct ComStatus {
    ComOutcome outcome = ComOutcome::Ok;
    int error = 0; // errno of the failure recorded (0 while Ok)
    bool Ok() const { return outcome == ComOutcome::Ok; }
    bool Gone() const { return outcome == ComOutcome::Gone; }
    // Record a failure with its errno.
    void Fail(int err);
};

// Open "COMn": the device is looked up in the settings file's section [Ports]
// (COMn=/dev/...); without such a key COMn means /dev/ttyS(n-1). Returns the handle
// (0 or more) or -1 with errno set; result, when given, receives the path and the
// open's own error.
int com_Open(const std::string& name, TComOpenResult* result = nullptr);
void com_Set(int handle, int baud, int dataBits, int stopBits, int parity, ComStatus* status = nullptr);
std::string com_Read(int handle, ComStatus* status = nullptr);
// How a write ends. Wait: with the pause after its last character, like every other.
// Owe: without it; the pause is owed to the port and taken before the next character
// written to it, as far as it has not passed by then. The device never receives two
// characters closer than 10 ms either way; a caller that does nothing else on the port
// for longer (the polling cycle) is spared the wait.
enum class ComLastPause { Wait, Owe };
// Writes stop at the first byte that finds the device gone; other failures do not
// stop them.
void com_Write(int handle, const std::string& text, ComStatus* status = nullptr,
               ComLastPause last = ComLastPause::Wait);
void com_Flush(int handle, ComStatus* status = nullptr);
void com_Close(int handle);
// Forget a pause that a write owes (tests: each starts with a port that owes none).
void ResetComPort();
std::string OkText(bool success);

// The device path that com_Open uses for a port name; empty when the name stands for
// no device.
std::string ComPortPath(const std::string& name);
// The folder of the ports without a [Ports] line: COMn is <folder>/ttyS(n-1), /dev in
// the program. The test host sets a folder that does not exist, so that a run without
// a settings file reaches no real device. Call before the start-up.
void SetDefaultPortFolder(const std::string& folder);

// The settings text that com_Set builds ("baud=9600 parity=N data=8 stop=1"). Parity
// codes other than 0, 1 and 2 give nothing after "parity=".
std::string ComSettingsText(int baud, int dataBits, int stopBits, int parity);

// Apply a settings text of blank-separated keys "baud=<n> parity=<N|E|O|M|S>
// data=<5..8> stop=<1|1.5|2>" (keys and letters in either case) to settings. A text
// that does not parse (an unknown key, an empty or non-numeric value, a letter that is
// no parity, data bits outside 5..8, other stop bits) returns false and leaves settings
// as they were.
bool ParseComSettings(const std::string& text, LineSettings& settings);

} // namespace tepora
