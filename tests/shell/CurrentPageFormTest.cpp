// The "Current" page's layout at several sizes: the designed size keeps every designed
// place; larger pages make every value larger and, once the page is large enough, spread
// the layout to its right and bottom edges; nothing overlaps and everything stays on the
// page; the temperature reaches a twelfth of a filled page's height.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "monitoring/Bands.h"
#include "shell/CurrentPageForm.h"

namespace tepora {
namespace {

TEST(CurrentPageFormTest, GrowsWithThePageWithoutOverlaps)
{
    struct Case {
        int width, height;
        bool fillsWidth, fillsHeight; // the used area reaches near that edge
        bool twelfth;                 // the temperature's digits a twelfth of the height
    };
    const Case cases[] = {
        {CurrentPageBaseWidth, CurrentPageBaseHeight, false, false, false}, // the designed size
        {1000, 520, false, false, false},  // a little larger: growing, not yet filling
        {1254, 850, true, true, true},     // a 1270 x 990 window
        {1910, 950, true, true, true},     // full screen 1920 x 1080
        {1910, 600, true, true, true},     // wide and low
        {1000, 900, false, true, false},   // narrow and high: the width decides the texts
        {1273, 611, true, true, true},     // odd sizes round each edge on its own
    };
    const TCurrentPageLayout base = CurrentPageLayout(CurrentPageBaseWidth, CurrentPageBaseHeight);
    // Smaller than designed: the designed places, the page scrolls or clips.
    const TCurrentPageLayout small = CurrentPageLayout(700, 300);
    ASSERT_EQ(small.controls.size(), base.controls.size());
    for (size_t i = 0; i < base.controls.size(); ++i) {
        EXPECT_EQ(small.controls[i].rect.top, base.controls[i].rect.top) << base.controls[i].name;
        EXPECT_EQ(small.controls[i].rect.width, base.controls[i].rect.width) << base.controls[i].name;
    }
    EXPECT_EQ(base.temperatureFontPixels, 0);
    EXPECT_EQ(base.scale, 1.0);
    // The designed places of the controls that were always there.
    EXPECT_EQ(base.Find("currTemp")->rect.left, 108);
    EXPECT_EQ(base.Find("currTemp")->rect.width, 53);
    EXPECT_EQ(base.Find("currTemp")->rect.height, 21);
    EXPECT_EQ(base.Find("Panel2")->rect.left, 200);
    EXPECT_EQ(base.Find("Panel2")->rect.Bottom(), 177);
    EXPECT_EQ(base.Find("DoorOpen")->rect.top, 48);
    EXPECT_EQ(base.Find("a4u")->rect.left, 120);
    EXPECT_EQ(base.Find("Panel5")->rect.width, 9);

    const TCurrentPageLayout* previous = nullptr;
    TCurrentPageLayout layouts[std::size(cases)];
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        layouts[n] = CurrentPageLayout(c.width, c.height);
        const TCurrentPageLayout& l = layouts[n];
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const TRect page{0, 0, c.width, c.height};
        int usedRight = 0, usedBottom = 0;
        for (const TPlacedControl& a : l.controls) {
            ASSERT_GT(a.rect.width, 0) << size << " " << a.name;
            ASSERT_GT(a.rect.height, 0) << size << " " << a.name;
            const TRect parent = a.parent.empty() ? page : TRect{0, 0, l.Find(a.parent)->rect.width,
                                                                l.Find(a.parent)->rect.height};
            // The dividers reach the panel's edges by design.
            if (!a.divider) {
                EXPECT_TRUE(parent.Contains(a.rect)) << size << " " << a.name << " outside " << a.parent;
            }
            for (const TPlacedControl& b : l.controls) {
                if (&a == &b || a.parent != b.parent || (a.divider && b.divider))
                    continue;
                EXPECT_FALSE(a.rect.Overlaps(b.rect)) << size << ": " << a.name << " overlaps " << b.name;
            }
            if (a.parent.empty()) {
                usedRight = std::max(usedRight, a.rect.Right());
                usedBottom = std::max(usedBottom, a.rect.Bottom());
            }
        }
        // The used area ends within a thirtieth of the page from a filled edge; else
        // it ends short of the page by at least its designed margin.
        if (c.fillsWidth)
            EXPECT_GE(usedRight * 30, c.width * 29) << size;
        else
            EXPECT_LE(usedRight, c.width - 10) << size;
        if (c.fillsHeight)
            EXPECT_GE(usedBottom * 30, c.height * 29) << size;
        else
            EXPECT_LE(usedBottom, c.height - 3) << size;
        if (c.width > CurrentPageBaseWidth) {
            // Values grow against the designed size.
            for (const char* name : {"currTemp", "valHeating", "a1u", "a6u", "TempBand", "LastAnswer", "Label2"})
                EXPECT_GT(l.Find(name)->rect.height, base.Find(name)->rect.height) << size << " " << name;
            EXPECT_GT(l.scale, 1.0) << size;
            EXPECT_GT(l.temperatureFontPixels, 0) << size;
            // The digits fit their box, in height and for a five-character value in width.
            const TRect& t = l.Find("currTemp")->rect;
            EXPECT_LE(l.temperatureFontPixels, t.height) << size;
            EXPECT_LE(l.temperatureFontPixels * 29 / 10, t.width - 8) << size;
        }
        if (c.twelfth) {
            EXPECT_GE(l.temperatureFontPixels * 12, c.height) << size;
        }
        if (previous && l.scale > previous->scale) {
            EXPECT_GT(l.Find("currTemp")->rect.height, previous->Find("currTemp")->rect.height) << size;
            EXPECT_GT(l.Find("a1u")->rect.height, previous->Find("a1u")->rect.height) << size;
        }
        previous = &l;
    }
    // Full screen: the digits reach 80 pixels.
    EXPECT_GE(layouts[3].temperatureFontPixels, 80);

    // One pixel past the designed size: the layout starts to grow, it does not jump
    // (no edge moves by more than a few pixels).
    const TCurrentPageLayout next = CurrentPageLayout(CurrentPageBaseWidth + 1, CurrentPageBaseHeight + 1);
    for (size_t i = 0; i < base.controls.size(); ++i) {
        const TRect& a = base.controls[i].rect;
        const TRect& b = next.controls[i].rect;
        const int moved = std::max({std::abs(a.left - b.left), std::abs(a.top - b.top),
                                    std::abs(a.Right() - b.Right()), std::abs(a.Bottom() - b.Bottom())});
        EXPECT_LE(moved, 5) << base.controls[i].name;
    }
}

TEST(CurrentPageFormTest, TemperatureBandText)
{
    EXPECT_EQ(TemperatureBandText(37, 0.5), "37.0 \u00B1 0.5 \u00B0C");
    EXPECT_EQ(TemperatureBandText(4.26, 1), "4.3 \u00B1 1.0 \u00B0C");
    EXPECT_EQ(TemperatureBandText(37, 0), "37.0 \u00B0C");
    EXPECT_EQ(TemperatureBandText(-5, -1), "-5.0 \u00B0C");
}

} // namespace
} // namespace tepora
