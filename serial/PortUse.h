#pragma once
// The use rule of the serial port: one exchange at a time.
#include <mutex>

namespace tepora {

// The serial port carries one exchange at a time. A polling tick holds PortLock for
// its whole step (taking it only with try_lock and checking ConfigBusy again under it);
// the window thread takes it through PortUse.
std::recursive_mutex& PortLock();

// Window-thread use of the serial port: sets ConfigBusy, then waits for a running tick
// step to finish by taking PortLock. The destructor releases the lock and clears
// ConfigBusy.
class PortUse {
public:
    PortUse();
    ~PortUse();
    PortUse(const PortUse&) = delete;
    PortUse& operator=(const PortUse&) = delete;
};

} // namespace tepora
