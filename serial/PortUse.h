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

// The serial port carries one exchange at a time. A polling tick and the reconnect
// worker hold PortLock through PortTry (never waiting for it); every other user takes
// it through PortUse or PortHold.
std::mutex& PortLock();

// The open port as the program outside serial/ sees it; serial/ (the start-up's search,
// the reconnect attempt's PublishPort, the health monitor's close of a lost line) sets
// it. PortOpen: a port is open (RS232Port.Connected is 1). PortHandle: its descriptor,
// -1 while none. A lost line's descriptor is taken away just before PortOpen turns
// false, so a use of the descriptor that must not fall into that moment asks both.
bool PortOpen();
int PortHandle();
// A port that a reconnect attempt opened, published for the rest of the program (as
// the start-up's search does), and taken back when the attempt fails after all: the
// descriptor is closed, unless the health monitor took it away already (false then).
// Both under the port lock.
void PublishPort(int handle, int comNo);
bool WithdrawPort(int handle);

// True while the calling thread holds the port through PortUse or PortHold.
bool PortHeldByThisThread();

// The port for a user that never waits for it (a polling step, the reconnect worker):
// held (true) only when PortLock was free and no other use is announced (ConfigBusy,
// checked again under the lock); otherwise the caller stands aside and tries later. On
// a thread that holds the port already it is never held. Released by the destructor.
class PortTry {
public:
    PortTry();
    ~PortTry();
    PortTry(const PortTry&) = delete;
    PortTry& operator=(const PortTry&) = delete;
    explicit operator bool() const { return held_; }

private:
    bool held_ = false;
};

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
