/*
 * Holds the shared link state and names it with static strings.
 */
#include "values/LinkState.h"

namespace tepora {

std::atomic<TLinkState> LinkState{TLinkState::Connected};

const char* LinkStateName(TLinkState state)
{
    switch (state) {
    case TLinkState::Connected: return "connected";
    case TLinkState::NoAnswer: return "no answer";
    case TLinkState::Disconnected: return "disconnected";
    }
    // Reached only by values outside the enumerators.
    return "?";
}

} // namespace tepora
