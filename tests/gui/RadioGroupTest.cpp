// The widget kit's radio group: what an index marks under each out-of-range rule.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QRadioButton>

#include <climits>

#include "platform/qt/RadioGroup.h"

namespace tepora {
namespace {

TEST(KitRadioGroup, EachRuleMarksWhatItSaysAndLetsGoOfTheMark)
{
    const struct {
        int index;
        int nearest; // marked under NearestChoice
        int none;    // marked under NoChoice
    } cases[] = {
        {0, 0, 0}, {2, 2, 2}, {3, 2, -1}, {INT_MAX, 2, -1}, {-1, -1, -1}, {-2, -1, -1}, {INT_MIN, -1, -1},
    };
    TRadioGroupBox nearest("Parity", {"None", "Odd", "Even"}, TRadioGroupBox::OutOfRange::NearestChoice,
                           {}, nullptr);
    TRadioGroupBox none("Alarm", {"Off", "On", "Auto"}, TRadioGroupBox::OutOfRange::NoChoice,
                        {80, 13, 16}, nullptr);
    for (const auto& c : cases) {
        // From a marked item, so that "none" must really take the mark away.
        nearest.SetItemIndex(1);
        none.SetItemIndex(1);
        nearest.SetItemIndex(c.index);
        none.SetItemIndex(c.index);
        EXPECT_EQ(nearest.ItemIndex(), c.nearest) << c.index;
        EXPECT_EQ(none.ItemIndex(), c.none) << c.index;
    }
    // Rows 16 pixels apart, 80 wide, the first clear of the title.
    EXPECT_EQ(none.Item(1)->geometry().topLeft() - none.Item(0)->geometry().topLeft(), QPoint(0, 16));
    EXPECT_EQ(none.Item(0)->width(), 80);
    EXPECT_GE(none.Item(0)->y(), 13);
    EXPECT_GE(none.Item(0)->y(), QFontMetrics(none.font()).height());
    EXPECT_EQ(none.FocusItem(), none.Item(0)); // nothing marked: the first item
    EXPECT_EQ(nearest.ItemText(2), "Even");
    EXPECT_EQ(nearest.Item(3), nullptr);
}

} // namespace
} // namespace tepora
