#include "platform/WorkerThread.h"

#include <chrono>
#include <utility>

namespace tepora {

TWorkerThread::~TWorkerThread() { Stop(); }

bool TWorkerThread::Start(std::function<void()> body)
{
    if (thread_.joinable())
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = false;
    }
    signal_ = std::make_unique<TStopSignal>();
    TStopSignal* signal = signal_.get();
    thread_ = std::thread([signal, body = std::move(body)] {
        TStopScope scope(*signal);
        try {
            body();
        } catch (const TWorkStopped&) {
            // Stopped inside a round: the body's work unwound to here.
        }
    });
    return true;
}

void TWorkerThread::Stop()
{
    if (!thread_.joinable())
        return;
    signal_->Request(TStopReason::Quit);
    // Taken once, so that a pause that checked the signal just before is waiting by now
    // and gets the notification.
    { std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
    thread_.join();
}

void TWorkerThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

bool TWorkerThread::Pause(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto done = [this] { return woken_ || signal_->Raised(); };
    if (ms < 0)
        wake_.wait(lock, done);
    else
        wake_.wait_for(lock, std::chrono::milliseconds(ms), done);
    woken_ = false;
    return !signal_->Raised();
}

bool TWorkerThread::Sleep(int ms)
{
    signal_->WaitFor(ms);
    return !signal_->Raised();
}

bool TWorkerThread::Stopping() const { return signal_ && signal_->Raised(); }

} // namespace tepora
