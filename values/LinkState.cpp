#include "values/LinkState.h"

namespace tepora {

std::atomic<TLinkState> LinkState{TLinkState::Connected};
std::atomic<bool> ExchangesHalted{false};

const char* LinkStateName(TLinkState state)
{
    switch (state) {
    case TLinkState::Connected: return "connected";
    case TLinkState::NoAnswer: return "no answer";
    case TLinkState::Disconnected: return "disconnected";
    }
    return "?";
}

} // namespace tepora
