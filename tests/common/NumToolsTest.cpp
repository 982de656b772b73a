/*
 * Checks the number and date helpers: parsing text to integers and doubles, range checks on text,
 * formatting numbers, splitting seconds and writing a date. Two marker values run through these
 * tests: NoInt and NoNumber are the result for a text that does not parse, the missing value when
 * formatting, and the open side of a range check. The table-driven tests print the failing input
 * with the result. The last two tests depend on a German locale, one through LC_ALL in the
 * environment and the other through setlocale, which is process-wide and is put back at the end.
 */
#include "common/NumTools.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Regional.h"

namespace tepora {
namespace {

// Blanks around the number are skipped, a blank inside it refuses the text. Decimal input must fit
// a signed 32-bit integer; after "$" up to eight hex digits are taken as a bit pattern, so
// $FFFFFFFF is -1 and no overflow.
TEST(NumTools, TextToInt)
{
    struct Case {
        std::string text;
        int expected;
    };
    const std::vector<Case> cases = {
        {"42", 42},
        {"  42  ", 42},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"-32767", -32767},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", NoInt},
        {"-2147483649", NoInt},
        {"99999999999999999999", NoInt},
        {"$1F", 31},
        {"$1f", 31},
        {"$FFFFFFFF", -1},
        {"$7FFFFFFF", 2147483647},
        {"$100000000", NoInt}, // nine digits
        {"$", NoInt},
        {"-$10", NoInt},
        {"$G", NoInt},
        {"4 2", NoInt},
        {"42.0", NoInt},
        {"", NoInt},
        {"   ", NoInt},
        {"+", NoInt},
        {"-", NoInt},
        {"0x10", NoInt},
        {"\t42", NoInt}, // a tab is no blank
        {"1e3", NoInt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToInt(c.text), c.expected) << "'" << c.text << "'";
}

// Either "." or "," is the decimal mark, but a second mark refuses the text, so thousands
// separators do not pass. Leading blanks are skipped while a trailing one is refused, unlike in
// TextToInt. A lone sign or an exponent without digits gives NoNumber.
TEST(NumTools, TextToNumber)
{
    struct Case {
        std::string text;
        double expected;
    };
    const std::vector<Case> cases = {
        {"37.5", 37.5},
        {"37,5", 37.5},
        {" 12,5", 12.5},
        {"   12.5", 12.5},
        {"-.5", -0.5},
        {"+.5", 0.5},
        {"1e3", 1000},
        {"1E+3", 1000},
        {"2.5e-2", 0.025},
        {"5.", 5},
        {".", 0},
        {",", 0},
        {"e5", 0},  // digits may be missing before the exponent, too
        {"-.", 0},
        {"-0", 0},
        {"0.1", 0.1},
        {"123456789012", 123456789012.0},
        {"1e-400", 0},                       // too small: zero
        {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000001",
         0},
        {"1e400", NoNumber},                 // too large
        {"", NoNumber},
        {"   ", NoNumber},
        {"abc", NoNumber},
        {"12.5 ", NoNumber},                 // nothing may follow
        {"1,000,5", NoNumber},
        {"1.000,5", NoNumber},
        {"+", NoNumber},
        {"-", NoNumber},
        {" -", NoNumber},
        {"1e", NoNumber},
        {"1e+", NoNumber},
        {"--1", NoNumber},
        {"1..2", NoNumber},
        {"\t1", NoNumber},
        {"0x10", NoNumber},
        {"inf", NoNumber},
        {"nan", NoNumber},
    };
    // The doubles are compared exactly: "0.1" must give the same double as the literal 0.1.
    for (const auto& c : cases)
        EXPECT_EQ(TextToNumber(c.text), c.expected) << "'" << c.text << "'";
}

// The band is centred on -1234500 and open at both ends: a distance of 999.99 still means no
// number, a distance of 1000 does not. NaN is not taken for a missing number.
TEST(NumTools, IsNoNumberBand)
{
    EXPECT_TRUE(IsNoNumber(NoNumber));
    EXPECT_TRUE(IsNoNumber(-1234500 + 999.99));
    EXPECT_TRUE(IsNoNumber(-1234500 - 999.99));
    EXPECT_FALSE(IsNoNumber(-1234500 + 1000));
    EXPECT_FALSE(IsNoNumber(-1234500 - 1000));
    EXPECT_FALSE(IsNoNumber(0));
    EXPECT_FALSE(IsNoNumber(std::nan("")));
}

// A text that parses is still refused when its value lies in the band: "-1233500,5" is 999.5 away
// from -1234500 and fails, "-1233000" is 1500 away and passes.
TEST(NumTools, IsNumberText)
{
    EXPECT_FALSE(IsNumberText("-1234500"));
    EXPECT_FALSE(IsNumberText("-1233500,5"));
    EXPECT_TRUE(IsNumberText("-1233000"));
    EXPECT_TRUE(IsNumberText("0"));
    EXPECT_FALSE(IsNumberText("x"));
    EXPECT_FALSE(IsNumberText(""));
}

// The value counts, not the spelling: "12.0" and "1.2e1" pass as 12. NoInt leaves its side of the
// range open, yet a value in the no-number band is refused even when both sides are open.
TEST(NumTools, IsIntInRange)
{
    struct Case {
        std::string text;
        int low, high;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"100", 0, 100, true},
        {"0", 0, 100, true},
        {"100.5", 0, 100, false},
        {"-1", 0, 100, false},
        {"101", 0, 100, false},
        {"7", NoInt, NoInt, true},
        {"-99999", NoInt, 0, true},
        {"99999", 0, NoInt, true},
        {"", 0, 100, false},
        {"abc", NoInt, NoInt, false},
        {"12", 0, 100, true},
        {"12.0", 0, 100, true},
        {"1.2e1", 0, 100, true},
        {"12,5", 0, 100, false},
        {"-2.5", -3, 0, true},   // a negative fraction passes, judged by the bounds
        {"-2.5", -2, 0, false},
        {"-1234500", NoInt, NoInt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsIntInRange(c.text, c.low, c.high), c.expected)
            << "'" << c.text << "' " << c.low << ".." << c.high;
}

// Both bounds belong to the range, and either decimal mark may be used: "99,9" equals the upper
// bound 99.9 and passes.
TEST(NumTools, IsNumberInRange)
{
    struct Case {
        std::string text;
        double low, high;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"-10", -10, 10, true},
        {"10", -10, 10, true},
        {"10,01", -10, 10, false},
        {"-10.01", -10, 10, false},
        {"20", 20, 99.9, true},
        {"99,9", 20, 99.9, true},
        {"1e9", 0, NoNumber, true},
        {"-1e9", NoNumber, 0, true},
        {"5", -1234499.5, NoNumber, true}, // only exactly NoNumber means no bound
        {"-1234499", -1234499.5, NoNumber, false}, // within the no-number band
        {"", NoNumber, NoNumber, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNumberInRange(c.text, c.low, c.high), c.expected)
            << "'" << c.text << "' " << c.low << ".." << c.high;
}

// A positive width pads with blanks on the left and never cuts; zero or a negative width adds
// nothing. NoInt becomes blanks of the given width, so width 3 gives three of them and width -5 an
// empty text.
TEST(NumTools, IntToText)
{
    struct Case {
        int value, width;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {NoInt, 3, "   "},
        {NoInt, -5, ""},
        {NoInt, 0, ""},
        {7, 3, "  7"},
        {-12345, 3, "-12345"},
        {0, -20, "0"},
        {-7, 4, "  -7"},
        {2147483647, 0, "2147483647"},
        {-2147483647 - 1, 2, "-2147483648"},
        {-32768, -2, "-32768"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntToText(c.value, c.width), c.expected) << c.value << " w" << c.width;
}

// A negative width means no padding. With decimals of 0 or more the number of places is fixed;
// with -2, 12.0 becomes "12" and 12.5 stays "12.5". Rounding goes by the exact binary value, which
// is why 37.25 goes up while 1.005 does not.
TEST(NumTools, NumberToText)
{
    struct Case {
        int width, decimals;
        double x;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {-20, 1, 37.25, "37.3"}, // exactly half-way: away from zero
        {6, 1, 37.25, "  37.3"},
        {-20, -2, 12.5, "12.5"},
        {-20, -2, 12.0, "12"},
        {-20, -2, 100.0, "100"},
        {-20, -2, 0.0, "0"},
        {6, -2, 12.5, "  12.5"},
        {-20, 1, NoNumber, ""},
        {4, 1, NoNumber, "    "},
        {4, 1, -1234000.0, "    "}, // inside the no-number band
        {-20, 2, 0.125, "0.13"},
        {-20, 0, -2.5, "-3"},
        {-20, 0, 2.5, "3"},
        {-20, 0, 0.4, "0"},
        {-20, 2, 1.005, "1.00"},   // the double lies below 1.005
        {-20, 2, 2.675, "2.67"},   // likewise
        {-20, 1, 0.05, "0.1"},     // above half-way in binary
        {-20, 2, -0.001, "0.00"},  // rounds to zero: no sign
        {-20, 1, -0.0, "0.0"},
        {-20, 3, 9.9996, "10.000"}, // carry into a new digit
        {-20, 3, 9.9995, "9.999"},  // the double lies below 9.9995
        {-20, 1, 99.96, "100.0"},
        {-20, 0, 999999.5, "1000000"},
        {-20, 2, -37.456, "-37.46"},
        {-20, 3, 1e15 + 0.5, "1000000000000000.500"},
        {-20, 1, 1e20, "100000000000000000000.0"},
        {-20, 2, 5e-324, "0.00"},
        {3, 2, 123.456, "123.46"}, // longer than the width: whole
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberToText(c.width, c.decimals, c.x), c.expected)
            << c.x << " w" << c.width << " d" << c.decimals;
}

// Six decimals round by at most half a unit of the sixth place, hence the tolerance of 5e-7.
TEST(NumTools, NumberToTextRoundTripsThroughTextToNumber)
{
    for (double x : {0.1, 37.5, -12.25, 1234.5678, 1e-5, 99.9}) {
        std::string t = NumberToText(-20, 6, x);
        EXPECT_NEAR(TextToNumber(t), x, 5e-7) << t;
    }
}

TEST(NumTools, SplitSeconds)
{
    struct Case {
        int seconds, d, h, m, s;
    };
    const std::vector<Case> cases = {
        {86400 + 3600 + 60 + 1, 1, 1, 1, 1},
        {0, 0, 0, 0, 0},
        {59, 0, 0, 0, 59},
        {86399, 0, 23, 59, 59},
        {99 * 86400 + 86399, 99, 23, 59, 59},
        {-3661, 0, -1, -1, -1}, // truncating toward zero
    };
    for (const auto& c : cases) {
        // -9 occurs in no expected result, so an output that SplitSeconds leaves unset is noticed.
        int d = -9, h = -9, m = -9, s = -9;
        SplitSeconds(c.seconds, d, h, m, s);
        EXPECT_EQ(d, c.d) << c.seconds;
        EXPECT_EQ(h, c.h) << c.seconds;
        EXPECT_EQ(m, c.m) << c.seconds;
        EXPECT_EQ(s, c.s) << c.seconds;
    }
}

// The value counts days from 30.12.1899 with the time of day as the fraction, so 0.5 is noon on
// day zero.
TEST(NumTools, DateTimeText)
{
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    ReloadRegionalSettings();
    EXPECT_EQ(DateTimeText(0), "");
    EXPECT_EQ(DateTimeText(EncodeDateTime(2026, 12, 21, 14, 5, 9)), "21.12.2026 14:05:09");
    EXPECT_EQ(DateTimeText(EncodeDateTime(2026, 12, 21, 0, 0, 0)), "21.12.2026 00:00:00");
    EXPECT_EQ(DateTimeText(0.5), "30.12.1899 12:00:00"); // only exactly 0 is empty
}

// Under a German locale (decimal comma) every number text still uses "." and input
// with either mark reads alike. Fails when the locale is not installed.
TEST(NumTools, GermanLocaleChangesNoNumberText)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The name is copied because a later setlocale call may overwrite the text behind the pointer.
    std::string saved = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is missing";
    // Proves that the C library really uses the comma now; otherwise the checks below would pass
    // without testing anything.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");

    EXPECT_EQ(NumberToText(-20, 2, 37.5), "37.50");
    EXPECT_EQ(NumberToText(-20, -2, 1234.5), "1234.5");
    EXPECT_EQ(IntToText(-1234567, 0), "-1234567");
    EXPECT_EQ(TextToNumber("37,5"), 37.5);
    EXPECT_EQ(TextToNumber("37.5"), 37.5);
    EXPECT_EQ(TextToNumber("1.000,5"), NoNumber);
    EXPECT_TRUE(IsNumberInRange("99,9", 20, 99.9));
    EXPECT_EQ(TextToInt("1.000"), NoInt);

    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
} // namespace tepora
