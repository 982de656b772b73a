// Absolute time beside the local date-times and the ISO 8601 texts with UTC offset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/Clock.h"
#include "platform/LocalTime.h"

namespace tepora {
namespace {

// Runs the test body under a time zone and restores the one before.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        // setenv may invalidate the string getenv points to, so the old value is copied before TZ
        // changes.
        const char* old = std::getenv("TZ");
        // Keeps an unset TZ apart from an empty one, so that the destructor knows whether to
        // remove it or set it back.
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

TEST(LocalTime, IsoTextCarriesTheOffsetAndReadsBack)
{
    // The rule is written out in full and needs no zone database: one hour ahead of UTC (TZ
    // reverses the sign), two hours from the last Sunday of March to the last Sunday of October.
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const double winter = LocalToUtcSeconds(EncodeDateTime(2026, 12, 21, 12, 0, 0));
    EXPECT_EQ(winter, 1797850800.0); // 11:00 UTC
    EXPECT_EQ(Iso8601Text(winter), "2026-12-21T12:00:00+01:00");
    const double summer = LocalToUtcSeconds(EncodeDateTime(2026, 7, 1, 8, 30, 15));
    EXPECT_EQ(Iso8601Text(summer), "2026-07-01T08:30:15+02:00");
    for (double t : {winter, summer}) {
        double back = 0;
        ASSERT_TRUE(ParseIso8601(Iso8601Text(t), back));
        // Whole seconds fit a double exactly, so both round trips are compared without a
        // tolerance.
        EXPECT_EQ(back, t);
        EXPECT_EQ(LocalToUtcSeconds(UtcSecondsToLocal(t)), t);
    }
    // Four hours of local clock across the change to summer time are three real hours.
    const double before = LocalToUtcSeconds(EncodeDateTime(2026, 3, 29, 0, 30, 0));
    // 00:30 at +01:00 is 23:30 UTC the day before, and 04:30 at +02:00 is 02:30 UTC, 3 hours
    // later.
    const double after = LocalToUtcSeconds(EncodeDateTime(2026, 3, 29, 4, 30, 0));
    EXPECT_EQ(after - before, 3 * 3600.0);
}

TEST(LocalTime, TheSystemClockTellsUtcDirectlyAndInStepWithItsLocalTime)
{
    SystemClock clock;
    const double utc = clock.UtcNow();
    EXPECT_NEAR(utc, static_cast<double>(std::time(nullptr)), 5.0);
    EXPECT_NEAR(LocalToUtcSeconds(clock.Now()), utc, 5.0);
}

TEST(LocalTime, ParsesTheOffsetFormsAndRefusesTheRest)
{
    // The first four texts name one instant: 12:00 less 1:00 and 06:30 plus 4:30 both give 11:00
    // UTC. Spaces are accepted around the whole text but not before the offset.
    const struct {
        const char* text;
        bool ok;
        double seconds;
    } cases[] = {
        {"2026-12-21T11:00:00Z", true, 1797850800},
        {"2026-12-21T12:00:00+01:00", true, 1797850800},
        {" 2026-12-21 12:00:00+0100 ", true, 1797850800},
        {"2026-12-21T06:30:00-04:30", true, 1797850800},
        {"1970-01-01T00:00:00Z", true, 0},
        {"2028-02-29T00:00:00Z", true, 1835395200},
        {"2026-12-21T12:00:00", false, 0}, // no offset
        {"2026-02-29T00:00:00Z", false, 0},
        {"2026-13-01T00:00:00Z", false, 0},
        {"2026-12-21T24:00:00Z", false, 0},
        {"2026-12-21T12:00:00+25:00", false, 0},
        {"2026-12-21T12:00:00 +01:00", false, 0},
        {"21.12.2026 12:00:00", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A refused text must leave the result untouched; -7 shows this, while 0 would look like
        // the valid 1970 case.
        double t = -7;
        EXPECT_EQ(ParseIso8601(c.text, t), c.ok);
        EXPECT_EQ(t, c.ok ? c.seconds : -7);
    }
}

} // namespace
} // namespace tepora
