#include "platform/CommandGuard.h"

namespace tepora {

namespace {

TCommandGuard& Guard()
{
    static TCommandGuard guard;
    return guard;
}

} // namespace

void SetCommandGuard(TCommandGuard guard)
{
    Guard() = std::move(guard);
}

bool CommandAllowed(const std::string& command)
{
    // A copy, so that a guard may be replaced while it runs (its dialog's event loop).
    const TCommandGuard guard = Guard();
    return !guard || guard(command);
}

} // namespace tepora
