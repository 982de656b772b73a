// The radio groups' out-of-range rule.
#include <gtest/gtest.h>

#include <climits>

#include "platform/RadioGroupIndex.h"

namespace tepora {
namespace {

// NoInt of common/NumTools.h: the value a settings key that is no number gives.
constexpr int NoInt = -32767;

TEST(RadioGroupIndexTest, BelowMinusOneMarksNoneBeyondTheLastMarksTheLast)
{
    struct Case {
        int index;
        int expected;
    };
    const Case cases[] = {
        {INT_MIN, -1}, {NoInt - 1, -1}, {-2, -1}, {-1, -1}, {0, 0},
        {5, 5},        {8, 8},          {9, 8},   {11, 8},  {INT_MAX, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RadioGroupIndex(c.index, 9), c.expected) << "index " << c.index;
}

} // namespace
} // namespace tepora
