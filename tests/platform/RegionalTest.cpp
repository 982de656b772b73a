/*
 * Checks the date and time texts made for the locale named in the environment. The fixture clears
 * LC_ALL, LC_TIME, LC_NUMERIC and LANG before each test and restores them after it. In between, a
 * test sets the variables it needs and calls ReloadRegionalSettings before it asks for
 * ShortDateText or LongTimeText.
 */
#include "platform/Regional.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/Clock.h"

namespace tepora {
namespace {

class RegionalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"}) {
            const char* v = std::getenv(name);
            // The value is copied before unsetenv can invalidate the pointer; present keeps unset
            // apart from empty.
            saved_.push_back({name, v ? std::string(v) : std::string(), v != nullptr});
            unsetenv(name);
        }
    }
    void TearDown() override
    {
        for (const auto& s : saved_) {
            if (s.present)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        // Comes last, when the variables are restored, so that this test's locale does not carry
        // over into later ones.
        ReloadRegionalSettings();
    }
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    };
    std::vector<Saved> saved_;
    // Day 21 cannot pass for a month, and hour 14 shows a 24-hour clock.
    const double when_ = EncodeDateTime(2026, 12, 21, 14, 5, 9);
};

TEST_F(RegionalTest, GermanDateAndTime)
{
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    ReloadRegionalSettings();
    EXPECT_EQ(ShortDateText(when_), "21.12.2026");
    EXPECT_EQ(LongTimeText(when_), "14:05:09");
    EXPECT_EQ(ShortDateText(EncodeDateTime(2027, 1, 2, 3, 4, 5)), "02.01.2027");
    EXPECT_EQ(LongTimeText(EncodeDateTime(2027, 1, 2, 3, 4, 5)), "03:04:05");
}

TEST_F(RegionalTest, OnlyLcTimeCounts)
{
    // German dates with the numbers of another locale, and the other way round
    setenv("LC_TIME", "de_DE.UTF-8", 1);
    setenv("LC_NUMERIC", "C", 1);
    ReloadRegionalSettings();
    EXPECT_EQ(ShortDateText(when_), "21.12.2026");

    // With LC_TIME gone, LANG decides the date format; the German LC_NUMERIC must not.
    unsetenv("LC_TIME");
    setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    setenv("LANG", "C", 1);
    ReloadRegionalSettings();
    EXPECT_EQ(ShortDateText(when_), "12/21/26");
    EXPECT_EQ(LongTimeText(when_), "14:05:09");
}

TEST_F(RegionalTest, ProcessLocaleDoesNotMatter)
{
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    ReloadRegionalSettings();
    const char* before = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the returned string, hence the copy.
    std::string saved = before ? before : "C";
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(ShortDateText(when_), "21.12.2026");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(RegionalTest, UnknownLocaleFallsBackToPosixFormats)
{
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    ReloadRegionalSettings();
    EXPECT_EQ(ShortDateText(when_), "12/21/26");
    EXPECT_EQ(LongTimeText(when_), "14:05:09");
}

} // namespace
} // namespace tepora
