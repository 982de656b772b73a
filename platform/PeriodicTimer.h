#pragma once
// A periodic call on a thread of its own, standing in for the system's multimedia
// timer: absolute deadlines, ticks never overlap, a long tick delays the next.
#include <chrono>
#include <cstdint>
#include <functional>

namespace tepora {

// Start calling tick every periodMs milliseconds on a new thread. A period below 1 or
// above 1,000,000 ms is refused. Returns the timer's identifier, 0 when refused.
uint32_t StartPeriodicTimer(int periodMs, std::function<void()> tick);
// Stop the timer; waits for a running tick to end. Unknown identifiers are ignored.
// Must not be called from inside the timer's own tick.
void StopPeriodicTimer(uint32_t id);

// How late a tick started against its deadline; called on the timer's thread just
// before each tick (for measurements).
using TimerLatenessProbe = std::function<void(std::chrono::steady_clock::duration late)>;
// As above, with a probe called before every tick.
uint32_t StartPeriodicTimer(int periodMs, std::function<void()> tick, TimerLatenessProbe probe);

// Called inside a tick: the ticks due before until would find nothing to do, so the
// timer sleeps through them and keeps its period's grid (the next tick is the first
// deadline at or after until). Each tick's call replaces the last; a tick that does not
// call it is followed by the next deadline as usual. Outside a timer's tick it does
// nothing.
void SkipPeriodicTicksBefore(std::chrono::steady_clock::time_point until);
// Ends a skip from any thread: the timer's next tick is the first deadline of its grid
// from now on. A wake while a tick runs ends the skip that tick asks for. Unknown
// identifiers are ignored.
void WakePeriodicTimer(uint32_t id);

// The deadline after a tick that was due at deadline and ended at now: one period
// later, but never in the past, so a late timer does not fire a burst of catch-up ticks.
std::chrono::steady_clock::time_point NextTimerDeadline(
    std::chrono::steady_clock::time_point deadline, std::chrono::steady_clock::duration period,
    std::chrono::steady_clock::time_point now);

} // namespace tepora
