// The d hh mm ss duration check shared by the sample rate and the profile entry.
#include <gtest/gtest.h>

#include "common/DurationFields.h"

namespace tepora {
namespace {

TEST(DurationFields, ValidFieldsGiveTheWholeDuration)
{
    const TDurationCheck c = CheckDurationFields("sample rate", "99", "23", "59", "59");
    EXPECT_EQ(c.message, "");
    EXPECT_EQ(c.focusPart, -1);
    EXPECT_EQ(c.seconds, 99 * 86400 + 23 * 3600 + 59 * 60 + 59);
    EXPECT_EQ(CheckDurationFields("Duration", "00", "00", "00", "00").seconds, 0);
}

TEST(DurationFields, TheLastFailingCheckNamesTheMessageAndNumberChecksTheFocus)
{
    const struct {
        const char* d;
        const char* hh;
        const char* mm;
        const char* ss;
        const char* message;
        int focus;
    } cases[] = {
        // A range check follows every number check, so its message wins.
        {"1", "24", "0", "x", "Duration ss (seconds) is not between 00 and 59", 3},
        {"1", "x", "60", "0", "Duration mm (minutes) is not between 00 and 59", 1},
        // A text that is no number is also out of range.
        {"x", "0", "0", "0", "Duration d (days) is not between 00 and 99", 0},
        {"100", "0", "0", "0", "Duration d (days) is not between 00 and 99", -1},
        {"-1", "0", "0", "0", "Duration d (days) is not between 00 and 99", -1},
        {"0", "0", "0", "60", "Duration ss (seconds) is not between 00 and 59", -1},
        {"0", "0", "0", "", "Duration ss (seconds) is not between 00 and 59", 3},
    };
    for (const auto& c : cases) {
        const TDurationCheck r = CheckDurationFields("Duration", c.d, c.hh, c.mm, c.ss);
        EXPECT_EQ(r.message, c.message) << c.d << " " << c.hh << " " << c.mm << " " << c.ss;
        EXPECT_EQ(r.focusPart, c.focus) << c.d << " " << c.hh << " " << c.mm << " " << c.ss;
        EXPECT_EQ(r.seconds, 0);
    }
}

TEST(DurationFields, TheNameBeginsARangeMessageWithACapital)
{
    EXPECT_EQ(DurationNumberMessage("sample rate", DurHours), "Invalid value for sample rate hh (hours)");
    EXPECT_EQ(DurationRangeMessage("sample rate", DurHours), "Sample rate hh (hours) is not between 00 and 23");
    EXPECT_EQ(DurationRangeMessage("UV lamp duration", DurMinutes),
              "UV lamp duration mm (minutes) is not between 00 and 59");
}

} // namespace
} // namespace tepora
