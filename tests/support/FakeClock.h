#pragma once
// A clock for tests: Now() stands still until the test or a Sleep moves it, so
// waiting for seconds takes no time.
#include <atomic>
#include <vector>
#include <mutex>

#include "platform/Clock.h"

namespace tepora::testing {

class FakeClock final : public IClock {
public:
    explicit FakeClock(double start = 46377.5 /* 2026-12-21 12:00 */) : now_(start) {}
    double Now() override { return now_.load(); }
    void Sleep(int ms) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sleeps_.push_back(ms);
        }
        Advance(ms / 1000.0);
    }
    void Advance(double seconds)
    {
        double cur = now_.load();
        while (!now_.compare_exchange_weak(cur, cur + seconds * OneSecond)) {
        }
    }
    void Set(double dt) { now_ = dt; }
    void ClearSleeps()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sleeps_.clear();
    }
    std::vector<int> Sleeps()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sleeps_;
    }

private:
    std::atomic<double> now_;
    std::mutex mutex_;
    std::vector<int> sleeps_;
};

// Installs a FakeClock for the lifetime of the object.
class ScopedFakeClock {
public:
    explicit ScopedFakeClock(double start = 46377.5) : clock(start) { SetClock(&clock); }
    ~ScopedFakeClock() { SetClock(nullptr); }
    FakeClock clock;
};

} // namespace tepora::testing
