/*
 * Checks the small string helpers for trimming, upper-casing, filling, padding, splitting and
 * showing control characters. The expected results treat text as bytes: just code 32 is a blank,
 * and bytes above 127 pass unchanged. NextField consumes the string it is given, so repeated calls
 * walk through the fields of a line.
 */
#include "common/StringTools.h"

#include <gtest/gtest.h>

#include <vector>

namespace tepora {
namespace {

TEST(StringTools, TrimBlanksRemovesOnlyCode32)
{
    EXPECT_EQ(TrimBlanks("  a b  "), "a b");
    EXPECT_EQ(TrimBlanks("     "), "");
    EXPECT_EQ(TrimBlanks(""), "");
    EXPECT_EQ(TrimBlanks("\ta\r "), "\ta\r"); // tabs and CR are no blanks
}

TEST(StringTools, UpCaseStrChangesAsciiLettersOnly)
{
    EXPECT_EQ(UpCaseStr("abz AZ 09_{}"), "ABZ AZ 09_{}");
    EXPECT_EQ(UpCaseStr("\xe4\xf6"), "\xe4\xf6"); // accented letters (8-bit) stay
    EXPECT_EQ(UpCaseStr("gr\xc3\xbc\xc3\x9f"), "GR\xc3\xbc\xc3\x9f");
}

// A count of zero or below gives an empty text rather than an error.
TEST(StringTools, RepeatChar)
{
    EXPECT_EQ(RepeatChar('-', 3), "---");
    EXPECT_EQ(RepeatChar('-', 0), "");
    EXPECT_EQ(RepeatChar('-', -4), "");
}

// The text is trimmed before it is padded: " 7 " turns into "007", and blanks alone turn into fill
// characters.
TEST(StringTools, PadLeft)
{
    struct Case {
        std::string text;
        int width;
        char ch;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"7", 2, '0', "07"},
        {" 7 ", 3, '0', "007"},
        {"123", 2, '0', "123"}, // never cut
        {"5", 0, '0', "5"},
        {"5", -3, '0', "5"},
        {"   ", 2, '*', "**"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PadLeft(c.text, c.width, c.ch), c.expected) << "'" << c.text << "' " << c.width;
}

// Takes n fields from its own copy of the line, since NextField shortens the string it reads.
// Asking for more fields than there are shows that the surplus ones come back empty.
std::vector<std::string> Fields(std::string rest, const std::string& sep, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(NextField(rest, sep));
    return out;
}

TEST(StringTools, NextFieldSplitsAndTrims)
{
    EXPECT_EQ(Fields("1, 9600,n,8,1", ",", 7),
              (std::vector<std::string>{"1", "9600", "n", "8", "1", "", ""}));
    EXPECT_EQ(Fields("a,,b", ",", 3), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Fields(" a ; b ", ";", 3), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(Fields("x=>y=>z", "=>", 3), (std::vector<std::string>{"x", "y", "z"}));
}

TEST(StringTools, NextFieldLeavesRestAsDescribed)
{
    std::string rest = "    ";
    EXPECT_EQ(NextField(rest, ","), "");
    EXPECT_EQ(rest, "");

    rest = "whole text";
    EXPECT_EQ(NextField(rest, ","), "whole text");
    EXPECT_EQ(rest, "");

    rest = "a b,c";
    EXPECT_EQ(NextField(rest, ""), "a b,c"); // empty separator: all of it
    EXPECT_EQ(rest, "");

    rest = " a ,  b , c ";
    EXPECT_EQ(NextField(rest, ","), "a");
    // The rest is trimmed at its ends but keeps the blanks around the next separator.
    EXPECT_EQ(rest, "b , c");
    // trailing separator: an empty last field, then empty for ever
    rest = "a,";
    EXPECT_EQ(NextField(rest, ","), "a");
    EXPECT_EQ(rest, "");
}

// Codes below 32 and code 127 become \x and two upper-case hex digits. A backslash is left single,
// so the result is for reading and not for converting back.
TEST(StringTools, EscapeControlCharsKeepsATextOnOneLine)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain text ;=#", "plain text ;=#"},
        {"a\r\nb", "a\\x0D\\x0Ab"},
        {std::string("x\0y", 3), "x\\x00y"},
        {"\x1f\x7f", "\\x1F\\x7F"},
        {"\t", "\\x09"},
        {"\xb0" "C \x80\xff", "\xb0" "C \x80\xff"}, // 8-bit characters stay
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeControlChars(c.in), c.out);
}

} // namespace
} // namespace tepora
