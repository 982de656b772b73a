#include "shell/CurrentPageForm.h"

#include <algorithm>
#include <cmath>


namespace tepora {

namespace {

struct BaseControl {
    const char* name;
    const char* parent;
    TRect rect;
    bool divider;
};

// The designed places. The number labels name each agitator with its position
// ("1 TL"), as the messages and the trend do; the text beside a speed box makes room.
// The door and heating check boxes end before the heating value (their texts are
// shorter still).
const BaseControl Base[] = {
    {"Label1", "", {10, 7, 95, 14}, false},
    {"currTemp", "", {108, 3, 53, 21}, false},
    {"TempBand", "", {10, 27, 95, 15}, false},
    {"LastAnswer", "", {108, 27, 88, 15}, false},
    {"DoorOpen", "", {10, 48, 88, 17}, false},
    {"HeatingState", "", {10, 65, 88, 17}, false},
    {"valHeating", "", {100, 61, 53, 21}, false},
    {"Cooler", "", {10, 82, 97, 17}, false},
    {"AlarmTune", "", {10, 100, 97, 17}, false},
    {"StaleNote", "", {10, 130, 185, 30}, false},
    {"Label8", "", {202, 7, 60, 14}, false},
    {"Panel2", "", {200, 24, 210, 153}, false},
    {"Panel4", "Panel2", {0, 45, 217, 9}, true},
    {"Panel3", "Panel2", {0, 96, 217, 9}, true},
    {"Panel5", "Panel2", {101, 0, 9, 153}, true},
    {"a1", "Panel2", {5, 8, 17, 17}, false},
    {"a1u", "Panel2", {25, 8, 65, 21}, false},
    {"a1c", "Panel2", {93, 13, 5, 13}, false},
    {"a1t", "Panel2", {44, 31, 46, 13}, false},
    {"Label2", "Panel2", {3, 30, 40, 15}, false},
    {"a2", "Panel2", {192, 8, 17, 17}, false},
    {"a2u", "Panel2", {120, 8, 65, 21}, false},
    {"a2c", "Panel2", {113, 13, 5, 13}, false},
    {"a2t", "Panel2", {119, 31, 48, 13}, false},
    {"Label10", "Panel2", {169, 30, 40, 15}, false},
    {"a3", "Panel2", {5, 58, 17, 17}, false},
    {"a3u", "Panel2", {25, 58, 65, 21}, false},
    {"a3c", "Panel2", {93, 62, 5, 13}, false},
    {"a3t", "Panel2", {44, 80, 46, 13}, false},
    {"Label3", "Panel2", {3, 80, 40, 15}, false},
    {"a4", "Panel2", {192, 58, 17, 17}, false},
    {"a4u", "Panel2", {120, 58, 65, 21}, false},
    {"a4c", "Panel2", {113, 62, 5, 13}, false},
    {"a4t", "Panel2", {119, 81, 48, 13}, false},
    {"Label11", "Panel2", {169, 80, 40, 15}, false},
    {"a5", "Panel2", {5, 109, 17, 17}, false},
    {"a5u", "Panel2", {25, 109, 65, 21}, false},
    {"a5c", "Panel2", {93, 113, 5, 13}, false},
    {"a5t", "Panel2", {44, 131, 46, 13}, false},
    {"Label9", "Panel2", {3, 130, 40, 16}, false},
    {"a6", "Panel2", {192, 109, 17, 17}, false},
    {"a6u", "Panel2", {120, 109, 65, 21}, false},
    {"a6c", "Panel2", {113, 113, 5, 13}, false},
    {"a6t", "Panel2", {119, 131, 48, 13}, false},
    {"Label12", "Panel2", {169, 130, 40, 16}, false},
};

int Scaled(int v, double s)
{
    return static_cast<int>(std::lround(v * s));
}

} // namespace

const TPlacedControl* TCurrentPageLayout::Find(const std::string& name) const
{
    for (const TPlacedControl& c : controls)
        if (c.name == name)
            return &c;
    return nullptr;
}

TCurrentPageLayout CurrentPageLayout(int pageWidth, int pageHeight)
{
    TCurrentPageLayout layout;
    const double s = std::max(1.0, std::min(static_cast<double>(pageWidth) / CurrentPageBaseWidth,
                                            static_cast<double>(pageHeight) / CurrentPageBaseHeight));
    layout.scale = s;
    for (const BaseControl& b : Base) {
        TPlacedControl c;
        c.name = b.name;
        c.parent = b.parent;
        c.divider = b.divider;
        c.fontScale = s;
        // Edges scaled, not sizes: controls that touch keep touching without overlapping.
        const int left = Scaled(b.rect.left, s), top = Scaled(b.rect.top, s);
        c.rect = {left, top, Scaled(b.rect.Right(), s) - left, Scaled(b.rect.Bottom(), s) - top};
        layout.controls.push_back(c);
    }
    if (s > 1) {
        // The temperature grows faster than the rest, per step of scale 60 pixels higher
        // and 90 wider than the scale alone makes it; the band and time below it and the
        // left column's check boxes move down by the extra height, the agitators right
        // by the extra width. The page has room for that: the scale is at most a 480th
        // of its height and a 960th of its width, the left column ends at 160 times the
        // scale and the agitators at 410 times.
        const int tempHeight = Scaled(21, s) + Scaled(60, s - 1);
        const int tempWidth = Scaled(53, s) + Scaled(90, s - 1);
        const int extraHeight = tempHeight - Scaled(21, s);
        const int extraWidth = tempWidth - Scaled(53, s);
        layout.temperatureFontPixels = tempHeight * 4 / 5;
        for (TPlacedControl& c : layout.controls) {
            if (!c.parent.empty())
                continue;
            if (c.name == "Panel2" || c.name == "Label8") {
                c.rect.left += extraWidth;
            } else if (c.name == "currTemp") {
                c.rect.height = tempHeight;
                c.rect.width = tempWidth;
            } else if (c.name == "Label1") {
                c.rect.top = Scaled(3, s) + (tempHeight - c.rect.height) / 2;
            } else {
                c.rect.top += extraHeight;
            }
        }
    }
    return layout;
}

} // namespace tepora
