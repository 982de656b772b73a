#pragma once
// The state of the connection to the incubator, as the connection-health monitor
// (serial/LinkHealth.h) decides it. Any thread may read it; only the monitor writes it.
#include <atomic>

namespace tepora {

enum class TLinkState {
    Connected,    // the port is open and the device answers (or has not been silent long)
    NoAnswer,     // the port is open, but nothing was recognised for NoAnswerTimeout
    Disconnected, // no port is open: the line was lost, or the start-up could not open it
};

extern std::atomic<TLinkState> LinkState;

// "connected", "no answer", "disconnected".
const char* LinkStateName(TLinkState state);

} // namespace tepora
