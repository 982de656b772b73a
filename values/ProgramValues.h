#pragma once
// The program-wide values: one instance each, alive for the whole run.
//
// Values read by the polling thread while the window thread may change them are
// atomics; the rest are set on the window thread before the timer starts or are used
// by the window thread alone.
#include <atomic>
#include <cstdint>
#include <string>

namespace tepora {

inline const char* const ProgramTitle = "Tepora/Win";
inline const char* const ProgramVersion = "V1.4.0";

// Port settings and the connection flag.
struct TRS232Port {
    std::atomic<int32_t> Connected{0}; // 1 while the port is open
    int32_t ComNo = 0;     // the port's number as chosen (the next search opens it)
    // The number of the port that is open, set when the search opens it (0: not
    // recorded); the caption names it.
    std::atomic<int32_t> OpenComNo{0};
    // The port in use: OpenComNo, or ComNo where no open recorded its number.
    int32_t InUseComNo() const { return OpenComNo != 0 ? OpenComNo.load() : ComNo; }
    // Set when a search or a reconnect attempt opens the port, cleared once the
    // identification on it has ended: the caption says "identifying" meanwhile.
    std::atomic<bool> Identifying{false};
    int32_t BaudRate = 0;
    int32_t DataBits = 0;
    int32_t StopBits = 0;
    int32_t Parity = 0; // 0 none, 1 odd, 2 even
};

// Files beside the executable.
extern std::string DbgFileName;
extern std::string MsgFileName;
extern std::string IniFileName;

extern std::atomic<bool> DebugCommon;
extern std::atomic<bool> DebugRS232;
extern std::atomic<bool> DebugDisplay;

extern TRS232Port RS232Port;
// Handle of the open serial port; negative when none is open.
extern std::atomic<int32_t> hWinSIO;

extern int32_t mmTimerInt;   // timer period, ms
extern uint32_t mmTimerID;   // running timer, 0 for none
extern double SampleDelay;   // s, from one status request to the next
extern double ReadDelay;     // s, from a status request to reading its answer

extern std::atomic<int32_t> def_UMin;
extern std::atomic<double> def_Temp;

extern std::string DeviceTag;
// [Common] Label: the incubator's name for people (caption, bubbles, tray); read at
// start-up before any thread runs, read-only after.
extern std::string IncubatorLabel;
extern std::string DeviceName;    // "(unknown)" at start
extern std::string DeviceVersion; // empty at start
extern bool DeviceMatchesTag;

extern std::atomic<int32_t> SampleRate; // s between sample lines; 300 at start-up
extern std::string DataFileName;

// Set while the window thread uses the serial port; ticks of the polling cycle do
// nothing while it is set.
extern std::atomic<bool> ConfigBusy;

// Give every value its start value (tests call it between cases).
void ResetProgramValues();

} // namespace tepora
