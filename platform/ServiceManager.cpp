#include "platform/ServiceManager.h"

#include <algorithm>
#include <chrono>
#include <systemd/sd-daemon.h>

#include "platform/Clock.h"

namespace tepora {

namespace {

std::atomic<double> pollingHeartbeat{0};
std::atomic<double> loopHeartbeat{0};

void Notify(const std::string& state)
{
    // sd_notify does nothing (and returns 0) without NOTIFY_SOCKET; a failed send is not
    // worth more than the service manager's own time-out.
    sd_notify(0, state.c_str());
}

} // namespace

void NotifyServiceReady()
{
    Notify("READY=1");
}

void NotifyServiceStatus(const std::string& text)
{
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    Notify("STATUS=" + line);
}

void NotifyServiceStopping()
{
    Notify("STOPPING=1");
}

double ServiceWatchdogPeriod()
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return 0;
    return static_cast<double>(usec) / 1e6;
}

double PollingHeartbeatLimit(int timerIntervalMs)
{
    return std::min(10.0, std::max(2.0, 3.0 * timerIntervalMs / 1000.0));
}

bool ProgramSound(double now, double lastPolling, double lastLoop, double pollingLimit)
{
    return now - lastPolling <= pollingLimit && now - lastLoop <= LoopHeartbeatLimit;
}

void NotePollingHeartbeat()
{
    pollingHeartbeat.store(Clock().UtcNow(), std::memory_order_relaxed);
}

void NoteLoopHeartbeat()
{
    loopHeartbeat.store(Clock().UtcNow(), std::memory_order_relaxed);
}

double LastPollingHeartbeat()
{
    return pollingHeartbeat.load(std::memory_order_relaxed);
}

double LastLoopHeartbeat()
{
    return loopHeartbeat.load(std::memory_order_relaxed);
}

void TServiceWatchdog::Start(double periodSeconds, int timerIntervalMs)
{
    Stop();
    if (periodSeconds <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
    }
    const double limit = PollingHeartbeatLimit(timerIntervalMs);
    thread_ = std::thread([this, periodSeconds, limit] { Run(periodSeconds, limit); });
}

void TServiceWatchdog::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void TServiceWatchdog::Run(double periodSeconds, double pollingLimit)
{
    const auto half = std::chrono::microseconds(static_cast<long long>(periodSeconds * 1e6 / 2));
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        lock.unlock();
        if (ProgramSound(Clock().UtcNow(), LastPollingHeartbeat(), LastLoopHeartbeat(), pollingLimit))
            Notify("WATCHDOG=1");
        looks_.fetch_add(1);
        lock.lock();
        cv_.wait_for(lock, half, [this] { return stop_; });
    }
}

} // namespace tepora
