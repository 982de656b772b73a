#include "platform/Clock.h"

#include "platform/LocalTime.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <thread>

#include "platform/StopSignal.h"

namespace tepora {

namespace {

constexpr int64_t MsPerDay = 86400000;

// Days from 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// 1899-12-30 counted from 1970-01-01.
const int64_t EpochOffset = DaysFromCivil(1899, 12, 30);

SystemClock& TheSystemClock()
{
    static SystemClock clock;
    return clock;
}

std::atomic<IClock*> installedClock{nullptr};

} // namespace

double SystemClock::Now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The local time of one second is the same for every call within it: the zone's
    // rules are looked up once a second per thread, not on every call (the polling
    // thread asks several times per tick).
    struct LocalSecond {
        time_t secs = -1;
        tm local{};
        bool valid = false;
    };
    thread_local LocalSecond last;
    if (ts.tv_sec != last.secs) {
        last.secs = ts.tv_sec;
        last.valid = localtime_r(&last.secs, &last.local) != nullptr;
    }
    if (!last.valid)
        return 0;
    const tm& local = last.local;
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

double IClock::UtcNow() { return LocalToUtcSeconds(Now()); }

double SystemClock::UtcNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void SystemClock::Sleep(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

IClock& InstalledClock()
{
    IClock* c = installedClock.load(std::memory_order_acquire);
    return c ? *c : TheSystemClock();
}

// What Clock() hands out: the installed clock, with pauses that a stop request on the
// calling thread cuts short (see StopSignal.h).
class StoppableClock final : public IClock {
public:
    double Now() override { return InstalledClock().Now(); }
    // The installed clock's own reading: the system clock's runs on evenly, which one
    // derived from the local time cannot do through the hour a change of summer time
    // repeats (and costs a look-up of the zone's rules each time).
    double UtcNow() override { return InstalledClock().UtcNow(); }
    void Sleep(int ms) override
    {
        TStopSignal* signal = ThreadStopSignal();
        if (!signal) {
            InstalledClock().Sleep(ms);
            return;
        }
        ThrowIfStopRequested();
        if (installedClock.load(std::memory_order_acquire))
            InstalledClock().Sleep(ms); // an injected clock: its pause, then the check
        else
            signal->WaitFor(ms);
        ThrowIfStopRequested();
    }
};

} // namespace

IClock& Clock()
{
    static StoppableClock clock;
    return clock;
}

void SetClock(IClock* clock)
{
    installedClock.store(clock, std::memory_order_release);
}

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms)
{
    // Months outside 1..12 and days or time parts beyond their range carry over.
    int64_t y = year;
    int64_t m = static_cast<int64_t>(month) - 1;
    y += m >= 0 ? m / 12 : (m - 11) / 12;
    m = ((m % 12) + 12) % 12 + 1;
    const int64_t timeMs = ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + ms;
    int64_t days = DaysFromCivil(y, m, 1) + (static_cast<int64_t>(day) - 1) - EpochOffset;
    int64_t dayMs = timeMs % MsPerDay;
    days += timeMs / MsPerDay;
    if (dayMs < 0) {
        dayMs += MsPerDay;
        --days;
    }
    const double fraction = static_cast<double>(dayMs) / MsPerDay;
    // Before 1899-12-30 the whole part counts the day backwards and the fraction is
    // still the time of that day: -1.25 is 1899-12-29 06:00.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

void DecodeDateTime(double dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& ms)
{
    // Junk (not finite, or millions of years away) decodes as 1899-12-30 00:00.
    if (!std::isfinite(dt) || std::fabs(dt) > 1e9)
        dt = 0;
    double whole = std::trunc(dt);
    int64_t days = static_cast<int64_t>(whole);
    // Round the time of day to whole milliseconds first, so 0.99999999 is midnight of
    // the next day rather than 23:59:59 with 999.9 ms.
    int64_t dayMs = std::llround(std::fabs(dt - whole) * MsPerDay);
    if (dayMs >= MsPerDay) {
        dayMs -= MsPerDay;
        days += dt < 0 ? -1 : 1;
    }
    int64_t y = 0;
    CivilFromDays(days + EpochOffset, y, month, day);
    year = static_cast<int>(y);
    hour = static_cast<int>(dayMs / 3600000);
    minute = static_cast<int>(dayMs / 60000 % 60);
    second = static_cast<int>(dayMs / 1000 % 60);
    ms = static_cast<int>(dayMs % 1000);
}

} // namespace tepora
