#pragma once
// A periodic call on a thread of its own, standing in for the system's multimedia
// timer: absolute deadlines, ticks never overlap, a long tick delays the next.
#include <cstdint>
#include <functional>

namespace tepora {

// Start calling tick every periodMs milliseconds on a new thread. A period below 1 or
// above 1,000,000 ms is refused. Returns the timer's identifier, 0 when refused.
uint32_t StartPeriodicTimer(int periodMs, std::function<void()> tick);
// Stop the timer; waits for a running tick to end. Unknown identifiers are ignored.
// Must not be called from inside the timer's own tick.
void StopPeriodicTimer(uint32_t id);

} // namespace tepora
