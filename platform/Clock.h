#pragma once
// The local clock and the pauses, behind one small interface so that tests can run
// a 20-second exchange in milliseconds.
//
// A date-time is a double count of days since 30 December 1899 in local time; the
// fraction is the time of day. Seconds are added as s * OneSecond.

namespace tepora {

inline constexpr double OneSecond = 1.0 / 86400.0;

class IClock {
public:
    virtual ~IClock() = default;
    // Current local date-time.
    virtual double Now() = 0;
    // Pause the calling thread for the given number of milliseconds (0 or less: none).
    virtual void Sleep(int ms) = 0;
    // Now as seconds since 1970-01-01 00:00 UTC, which runs on evenly through a change
    // of summer time. By default derived from Now() under the system's time zone; the
    // system clock reads it directly.
    virtual double UtcNow();
};

// The clock in force; the system clock unless a test installed another. On a thread
// with a stop signal (platform/StopSignal.h) its Sleep ends early on a stop request and
// throws TWorkStopped.
IClock& Clock();
// Install a clock (nullptr restores the system clock). Not thread-safe: call it
// while no other thread uses the clock.
void SetClock(IClock* clock);

// The real local clock and real pauses.
class SystemClock final : public IClock {
public:
    double Now() override;
    void Sleep(int ms) override;
    double UtcNow() override;
};

// Conversions between a date-time and its calendar parts (local time, no time zone
// arithmetic). Milliseconds are rounded to the nearest whole.
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms = 0);
void DecodeDateTime(double dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& ms);

} // namespace tepora
