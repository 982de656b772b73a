#include "serial/PortUse.h"

#include <cstdio>
#include <cstdlib>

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
