#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

#include "tests/support/FakeClock.h"

namespace tepora {
namespace {

struct Parts {
    int year, month, day, hour, minute, second, ms;
    bool operator==(const Parts&) const = default;
};

Parts Decode(double dt)
{
    Parts p{};
    DecodeDateTime(dt, p.year, p.month, p.day, p.hour, p.minute, p.second, p.ms);
    return p;
}

std::ostream& operator<<(std::ostream& os, const Parts& p)
{
    return os << p.year << "-" << p.month << "-" << p.day << " " << p.hour << ":" << p.minute
              << ":" << p.second << "." << p.ms;
}

TEST(Clock, KnownDates)
{
    struct Case {
        Parts parts;
        double dt;
    };
    const std::vector<Case> cases = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1899, 12, 31, 0, 0, 0, 0}, 1.0},
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{1900, 3, 1, 0, 0, 0, 0}, 61.0}, // 1900 is no leap year
        {{2000, 1, 1, 0, 0, 0, 0}, 36526.0},
        {{2000, 2, 29, 0, 0, 0, 0}, 36585.0}, // 2000 is one
        {{2026, 12, 21, 12, 0, 0, 0}, 46377.5},
        {{2026, 12, 21, 6, 0, 0, 0}, 46377.25},
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25}, // before the epoch: day back, time forward
        {{1899, 12, 30, 12, 0, 0, 0}, 0.5},
        {{1, 1, 1, 0, 0, 0, 0}, -693593.0},
        {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
    };
    for (const auto& c : cases) {
        const Parts& p = c.parts;
        EXPECT_EQ(EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.ms), c.dt) << p;
        EXPECT_EQ(Decode(c.dt), p) << c.dt;
    }
}

TEST(Clock, TimeOfDayRoundsToWholeMilliseconds)
{
    struct Case {
        double dt;
        Parts expected;
    };
    const std::vector<Case> cases = {
        {0.99999999, {1899, 12, 30, 23, 59, 59, 999}},  // 0.864 ms before midnight
        {0.999999999, {1899, 12, 31, 0, 0, 0, 0}},      // 0.0864 ms: the next midnight
        {0.9999999, {1899, 12, 30, 23, 59, 59, 991}},
        {46377.0 - 1e-10, {2026, 12, 21, 0, 0, 0, 0}},
        {46377.0 + 1.0 / 86400000 * 0.4, {2026, 12, 21, 0, 0, 0, 0}},
        {46377.0 + 1.0 / 86400000 * 0.6, {2026, 12, 21, 0, 0, 0, 1}},
        {EncodeDateTime(2026, 12, 21, 14, 5, 9, 999), {2026, 12, 21, 14, 5, 9, 999}},
        {-0.999999999, {1899, 12, 29, 0, 0, 0, 0}},
        {std::nan(""), {1899, 12, 30, 0, 0, 0, 0}},   // defined result for junk
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.dt), c.expected) << std::hexfloat << c.dt;
}

TEST(Clock, EveryMillisecondOfADayRoundTrips)
{
    const double day = EncodeDateTime(2026, 3, 29, 0, 0, 0);
    for (int ms = 0; ms < 86400000; ms += 997) {
        const Parts p{2026, 3, 29, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
        const double dt = EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.ms);
        ASSERT_EQ(Decode(dt), p) << ms;
        ASSERT_GE(dt, day);
        ASSERT_LT(dt, day + 1);
    }
}

TEST(Clock, SecondsAddUpAcrossMidnightAndMonths)
{
    double dt = EncodeDateTime(2026, 12, 31, 23, 59, 58);
    dt += 3 * OneSecond;
    EXPECT_EQ(Decode(dt), (Parts{2027, 1, 1, 0, 0, 1, 0}));
    // parts beyond their range carry over
    EXPECT_EQ(EncodeDateTime(2026, 13, 1, 0, 0, 0), EncodeDateTime(2027, 1, 1, 0, 0, 0));
    EXPECT_EQ(EncodeDateTime(2026, 1, 32, 0, 0, 0), EncodeDateTime(2026, 2, 1, 0, 0, 0));
    EXPECT_EQ(EncodeDateTime(2026, 1, 1, 25, 0, 0), EncodeDateTime(2026, 1, 2, 1, 0, 0));
    EXPECT_EQ(EncodeDateTime(2026, 0, 1, 0, 0, 0), EncodeDateTime(2025, 12, 1, 0, 0, 0));
}

TEST(Clock, SystemClockGivesLocalTime)
{
    // Calls within one second and across its end: every one gives the local time of
    // its moment (the local time of a second is looked up once and reused).
    // The bounds come from the same clock as Now (time() may lag behind it by a tick).
    auto seconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    };
    SystemClock clock;
    double previous = 0;
    for (int i = 0; i < 30; ++i) {
        time_t before = seconds();
        double now = clock.Now();
        time_t after = seconds();
        tm lo{}, hi{};
        localtime_r(&before, &lo);
        localtime_r(&after, &hi);
        double low = EncodeDateTime(lo.tm_year + 1900, lo.tm_mon + 1, lo.tm_mday, lo.tm_hour, lo.tm_min, lo.tm_sec);
        double high =
            EncodeDateTime(hi.tm_year + 1900, hi.tm_mon + 1, hi.tm_mday, hi.tm_hour, hi.tm_min, hi.tm_sec);
        EXPECT_GE(now, low) << i;
        EXPECT_LT(now, high + OneSecond) << i;
        EXPECT_GE(now, previous) << i;
        previous = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(Clock, InstalledClockReplacesTheSystemClock)
{
    {
        testing::ScopedFakeClock fake(1000.25);
        EXPECT_EQ(Clock().Now(), 1000.25);
        Clock().Sleep(1500);
        EXPECT_DOUBLE_EQ(Clock().Now(), 1000.25 + 1.5 * OneSecond);
    }
    // Back on the system clock: today, not the fake's date.
    SystemClock system;
    EXPECT_NEAR(Clock().Now(), system.Now(), 60 * OneSecond);
}

TEST(Clock, UtcNowIsTheInstalledClocksOwn)
{
    // A clock's own UtcNow runs on evenly where local time repeats an hour (the end of
    // summer time): the clock handed out must give it, not one derived from Now().
    class OwnUtcClock final : public IClock {
    public:
        double Now() override { return 46377.5; }
        void Sleep(int) override {}
        double UtcNow() override { return 1234.5; }
    } own;
    SetClock(&own);
    const double utc = Clock().UtcNow();
    SetClock(nullptr);
    EXPECT_EQ(utc, 1234.5);
    // The system clock's: the seconds since 1970 now.
    const double now = static_cast<double>(std::time(nullptr));
    EXPECT_NEAR(Clock().UtcNow(), now, 5.0);
}

} // namespace
} // namespace tepora
