#include "serial/PortUse.h"

#include "values/ProgramValues.h"

namespace tepora {

std::recursive_mutex& PortLock()
{
    static std::recursive_mutex lock;
    return lock;
}

PortUse::PortUse()
{
    ConfigBusy = true;
    PortLock().lock();
}

PortUse::~PortUse()
{
    PortLock().unlock();
    ConfigBusy = false;
}

} // namespace tepora
