#pragma once
// The use rule of the serial port: one exchange at a time.
//
// The port lock is a plain mutex. No path takes it twice on one thread: the device
// button lets go of it before the incubator configuration dialog opens, that dialog's
// reading (ReadConfig), storing of the form and writing (SendConfig) each take it in
// turn, and the store command (SaveConfigToEEPROM) takes it after the write has let go.
// A message box shown while the port is held (a write that was not read back, no
// answer from the device) runs a nested event loop, but nothing that loop can reach
// uses the port: the box is modal and the quit signal only stops the timer. Taking the
// lock again on the thread that holds it is a programming error: it would wait for
// itself for ever, so PortHold and PortUse stop the program with a message instead.
#include <mutex>

namespace tepora {

// The serial port carries one exchange at a time. A polling tick holds PortLock for
// its whole step (taking it only with try_lock and checking ConfigBusy again under it);
// every other user takes it through PortUse or PortHold.
std::mutex& PortLock();

// True while the calling thread holds the port through PortUse or PortHold.
bool PortHeldByThisThread();

// The port lock alone, without ConfigBusy: a polling step that finds the lock taken
// stands aside for this one step only.
class PortHold {
public:
    PortHold();
    ~PortHold();
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;
};

// Use of the serial port by anyone but the polling cycle: sets ConfigBusy, so that
// ticks leave the port alone, then waits for a running tick step to finish by taking
// PortLock. The destructor releases the lock and then clears ConfigBusy.
class PortUse {
public:
    PortUse();
    ~PortUse();
    PortUse(const PortUse&) = delete;
    PortUse& operator=(const PortUse&) = delete;
};

} // namespace tepora
