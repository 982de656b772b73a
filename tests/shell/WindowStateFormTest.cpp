// [Window]: the kept geometry's text, the four keys through a settings file, and the
// kept place fitted to the desktop it comes back on.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/SettingsTable.h"
#include "platform/IniFile.h"
#include "shell/WindowStateForm.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

bool Same(const std::optional<TRect>& a, const std::optional<TRect>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->left == b->left && a->top == b->top && a->width == b->width && a->height == b->height;
}

std::string Show(const std::optional<TRect>& r)
{
    return r ? GeometryText(*r) : std::string("none");
}

TEST(WindowStateFormTest, GeometryText)
{
    const struct {
        const char* text;
        std::optional<TRect> want;
    } cases[] = {
        {"10, 20, 754, 458", TRect{10, 20, 754, 458}},
        {"-1920,0,1920,1080", TRect{-1920, 0, 1920, 1080}},
        {" 5 , 6 , 7 , 8 ", TRect{5, 6, 7, 8}},
        {"", std::nullopt},
        {"10, 20, 754", std::nullopt},
        {"10, 20, 754, 458, 1", std::nullopt},
        {"10, 20, 0, 458", std::nullopt},
        {"10, 20, 754, -1", std::nullopt},
        {"10, 20, 75x, 458", std::nullopt},
        {"10,, 754, 458", std::nullopt},
        {"10, 20, 754, 99999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Same(ParseGeometry(c.text), c.want)) << c.text << " -> " << Show(ParseGeometry(c.text));
    EXPECT_TRUE(Same(ParseGeometry(GeometryText(TRect{-3, 4, 500, 600})), TRect{-3, 4, 500, 600}));
}

TEST(WindowStateFormTest, ThroughTheSettingsFile)
{
    testing::TempDir dir;
    TIniFile ini(dir.File("t.Ini"));
    const TWindowState none = ReadWindowState(&ini);
    EXPECT_FALSE(none.geometry);
    EXPECT_FALSE(none.maximized);
    EXPECT_EQ(none.page, "");
    EXPECT_EQ(none.trendWindow, "1 h");

    TWindowState kept;
    kept.geometry = TRect{40, 50, 1270, 990};
    kept.maximized = true;
    kept.page = "Trend";
    kept.trendWindow = "24 h";
    ASSERT_TRUE(WriteWindowState(ini, kept));
    const TWindowState back = ReadWindowState(&ini);
    EXPECT_TRUE(Same(back.geometry, kept.geometry));
    EXPECT_TRUE(back.maximized);
    EXPECT_EQ(back.page, "Trend");
    EXPECT_EQ(back.trendWindow, "24 h");

    // Edited by hand: a window that is no choice gives the default; letter case aside.
    ini.WriteString("Window", "TrendWindow", "3 d");
    EXPECT_EQ(ReadWindowState(&ini).trendWindow, "1 h");
    ini.WriteString("Window", "TrendWindow", "all");
    EXPECT_EQ(ReadWindowState(&ini).trendWindow, "All");
    ini.WriteString("Window", "Maximized", "yes");
    EXPECT_FALSE(ReadWindowState(&ini).maximized);
}

TEST(WindowStateFormTest, FitsTheKeptPlaceToTheDesktop)
{
    const TRect screen{0, 0, 1920, 1050};
    const struct {
        const char* what;
        std::optional<TRect> kept;
        std::optional<TRect> want;
    } cases[] = {
        {"none kept", std::nullopt, std::nullopt},
        {"whole on screen", TRect{100, 80, 754, 458}, TRect{100, 80, 754, 458}},
        {"on a second screen that went away", TRect{2500, 100, 754, 458}, TRect{1166, 100, 754, 458}},
        {"above and left", TRect{-900, -300, 754, 458}, TRect{0, 0, 754, 458}},
        {"larger than the screen", TRect{-10, -10, 2600, 1400}, TRect{0, 0, 1920, 1050}},
        {"too small", TRect{10, 10, 50, 20}, TRect{10, 10, 400, 300}},
    };
    for (const auto& c : cases) {
        const std::optional<TRect> got = FitGeometry(c.kept, screen, 400, 300);
        EXPECT_TRUE(Same(got, c.want)) << c.what << ": " << Show(got);
    }
    // A screen smaller than the least size: the screen's size.
    EXPECT_TRUE(Same(FitGeometry(TRect{0, 0, 50, 50}, TRect{0, 0, 320, 240}, 400, 300), TRect{0, 0, 320, 240}));
}

} // namespace
} // namespace tepora
