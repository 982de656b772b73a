#include "serial/PortUse.h"

#include <cstdio>
#include <cstdlib>

#include "serial/ComPort.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

thread_local bool heldHere = false;

void Take()
{
    if (heldHere) {
        std::fputs("Tepora: the serial port was taken twice by one thread\n", stderr);
        std::abort();
    }
    PortLock().lock();
    heldHere = true;
}

void Release()
{
    heldHere = false;
    PortLock().unlock();
}

} // namespace

std::mutex& PortLock()
{
    static std::mutex lock;
    return lock;
}

bool PortHeldByThisThread()
{
    return heldHere;
}

bool PortOpen()
{
    return RS232Port.Connected == 1;
}

int PortHandle()
{
    return hWinSIO;
}

void PublishPort(int handle, int comNo)
{
    hWinSIO = handle;
    RS232Port.OpenComNo = comNo;
    RS232Port.Connected = 1;
}

bool WithdrawPort(int handle)
{
    int expected = handle;
    if (!hWinSIO.compare_exchange_strong(expected, -1))
        return false;
    RS232Port.Connected = 0;
    com_Close(handle);
    return true;
}

PortTry::PortTry()
{
    if (heldHere || ConfigBusy || !PortLock().try_lock())
        return;
    if (ConfigBusy) { // announced while the lock was taken: that use goes first
        PortLock().unlock();
        return;
    }
    heldHere = true;
    held_ = true;
}

PortTry::~PortTry()
{
    if (held_)
        Release();
}

PortHold::PortHold() { Take(); }

PortHold::~PortHold() { Release(); }

PortUse::PortUse()
{
    // A nested use would stop in Take() before it could touch the outer use's flag.
    if (!heldHere)
        ConfigBusy = true;
    Take();
}

PortUse::~PortUse()
{
    Release();
    ConfigBusy = false;
}

} // namespace tepora
