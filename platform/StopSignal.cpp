#include "platform/StopSignal.h"

#include <chrono>

namespace tepora {

namespace {
thread_local TStopSignal* threadSignal = nullptr;
}

void TStopSignal::Request(TStopReason reason)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reason_.load() != TStopReason::Quit)
            reason_.store(reason);
    }
    cv_.notify_all();
}

void TStopSignal::ResetCancel()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (reason_.load() == TStopReason::Cancel)
        reason_.store(TStopReason::None);
}

void TStopSignal::WaitFor(int ms)
{
    if (ms <= 0)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return reason_.load() != TStopReason::None; });
}

TStopSignal* ThreadStopSignal() { return threadSignal; }

void ThrowIfStopRequested()
{
    if (threadSignal && threadSignal->Raised())
        throw TWorkStopped{threadSignal->Reason()};
}

TStopScope::TStopScope(TStopSignal& signal) : previous_(threadSignal) { threadSignal = &signal; }

TStopScope::~TStopScope() { threadSignal = previous_; }

} // namespace tepora
