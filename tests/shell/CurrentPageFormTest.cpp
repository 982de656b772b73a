// The "Current" page's layout at three sizes: the designed size keeps every designed
// place, larger pages make every value larger, nothing overlaps and everything stays
// on the page; the temperature reaches a twelfth of a full-screen page's height.
#include <gtest/gtest.h>

#include <string>

#include "monitoring/Bands.h"
#include "shell/CurrentPageForm.h"

namespace tepora {
namespace {

TEST(CurrentPageFormTest, GrowsWithThePageWithoutOverlaps)
{
    struct Case {
        int width, height;
        double scale;
    };
    const Case cases[] = {
        {CurrentPageBaseWidth, CurrentPageBaseHeight, 1.0}, // the designed size
        {1254, 850, 1254.0 / CurrentPageBaseWidth},        // a 1270 x 990 window: width decides
        {1910, 950, 950.0 / CurrentPageBaseHeight},        // full screen 1920 x 1080
        {1910, 600, 600.0 / CurrentPageBaseHeight},        // wide and low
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
    // The designed places of the controls that were always there.
    EXPECT_EQ(base.Find("currTemp")->rect.left, 108);
    EXPECT_EQ(base.Find("currTemp")->rect.height, 21);
    EXPECT_EQ(base.Find("Panel2")->rect.left, 200);
    EXPECT_EQ(base.Find("DoorOpen")->rect.top, 48);
    EXPECT_EQ(base.Find("a4u")->rect.left, 120);

    const TCurrentPageLayout* previous = nullptr;
    TCurrentPageLayout layouts[std::size(cases)];
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        layouts[n] = CurrentPageLayout(c.width, c.height);
        const TCurrentPageLayout& l = layouts[n];
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_NEAR(l.scale, c.scale, 1e-9) << size;
        const TRect page{0, 0, c.width, c.height};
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
        }
        if (c.scale > 1) {
            // Values grow against the designed size.
            for (const char* name : {"currTemp", "valHeating", "a1u", "a6u", "TempBand", "LastAnswer", "Label2"})
                EXPECT_GT(l.Find(name)->rect.height, base.Find(name)->rect.height) << size << " " << name;
            EXPECT_GT(l.temperatureFontPixels, 0) << size;
        }
        if (previous && l.scale > previous->scale) {
            EXPECT_GT(l.Find("currTemp")->rect.height, previous->Find("currTemp")->rect.height) << size;
        }
        previous = &l;
    }
    // Full screen: the temperature's digits are at least a twelfth of the page high.
    EXPECT_GE(layouts[2].temperatureFontPixels * 12, 950);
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
