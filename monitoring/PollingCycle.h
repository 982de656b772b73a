#pragma once
// The polling cycle: every timer tick either sends the status request "TZ#" or, at a
// later tick, reads what has arrived, parses a recognised answer once and hands the
// values to the status listeners in their order (monitoring/StatusListeners.h: the
// decoder and its monitors, the sample writer, the trend, the alarms, the display, ...);
// a read without an answer is handed to them too. A tick never waits for the device.
#include <atomic>
#include <chrono>
#include <string>

namespace tepora {

enum TPollState { recst_InActive = 0, recst_SendCommand = 1, recst_ReadData = 2 };

std::string PollStateName(int state);

// Set by the quit command; ticks do nothing once it is set.
extern std::atomic<bool> Closing;

// A schedule (NextPollTime, NextSampleTime) is due when it is not later than now.
// Date-times of the same millisecond can differ in their last bits (a schedule is a
// sum of days and seconds, the clock encodes its own parts), so "not later" allows
// 10 microseconds, far below the clock's millisecond.
bool IsDue(double schedule, double now);

// The timer routine.
void mmTimerCallback_RS232();

// The quit command's end of polling: Closing is set and the polling timer stopped (a
// running tick has ended when it returns). Called on the window thread.
void StopPolling();

// How long after a tick's start at now the timer may sleep through ticks, the cycle
// being due at nextPollTime: a tick that is not due does nothing else while the debug
// line is off, so the ticks before the due time can be left out (after a send, the
// tick between it and the read at the default settings). The tick within 2 ms before
// the due time still runs, as it may find the cycle due; no skip reaches more than a
// second ahead, so a clock set forward is noticed at most that late. Zero: no skip.
std::chrono::steady_clock::duration SkippableTime(double nextPollTime, double now, bool debugLine);

// The polling timer's next tick comes on time even where the timer was sleeping through
// ticks that would have found the cycle not due: called when something makes an
// earlier tick act (DebugCommon turned on; a new schedule does it by itself). Called on
// the window thread, which starts and stops the timer.
void WakePolling();

// Start of data logging: the next tick acts at once.
void SetNextPollTime(double dateTime);

// Cycle state for tests and the start-up: state, NextPollTime := now.
void ResetPollingCycle(double startTime);
int CurrentPollState();
double NextPollTimeValue();
double TickTimeValue();

} // namespace tepora
