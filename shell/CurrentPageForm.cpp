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

// The designed layout's extent: the agitators end at 410 and the lowest row at 177, with
// the left and top margins (10 and 3) again to the right and below.
constexpr int ContentWidth = 420;
constexpr int ContentHeight = 180;
// Beyond the designed page size the layout grows this many pixels per pixel of page
// until it fills the page (from about 1140 x 580 on): a page a little larger than
// designed gets a layout a little larger, so that resizing never makes it jump.
constexpr double Growth = 4;
// The temperature's box widens by this much (in designed pixels) over the first step of
// horizontal scale, up to the end of the band and time below it.
constexpr int TemperatureExtraWidth = 35;
// The widest temperature text ("-10.0", "100.0") is less than this many times its
// font's pixel size (digits of the usual sans-serif faces are 0.55 to 0.64 of it).
constexpr double TemperatureTextEms = 2.9;
// A divider grows no thicker than twice its designed 9 pixels.
constexpr double DividerMaxScale = 2;
// The value box's frame and padding on each side.
constexpr int BoxInset = 4;

int Scaled(int v, double s)
{
    return static_cast<int>(std::lround(v * s));
}

// The factor of one direction: 1 up to the designed page size, then growing by Growth
// pixels per pixel of page until the layout's extent fills the page.
double AxisScale(int page, int basePage, int content)
{
    if (page <= basePage)
        return 1;
    const double grown = (content + Growth * (page - basePage)) / content;
    return std::max(1.0, std::min(grown, static_cast<double>(page) / content));
}

// The rectangle r with its edges scaled by sx and sy: controls that touch keep touching
// without overlapping.
TRect ScaledEdges(const TRect& r, double sx, double sy)
{
    const int left = Scaled(r.left, sx), top = Scaled(r.top, sy);
    return {left, top, Scaled(r.Right(), sx) - left, Scaled(r.Bottom(), sy) - top};
}

// A rectangle of the given height, centred vertically in slot.
TRect CentredIn(const TRect& slot, int height)
{
    height = std::clamp(height, 1, slot.height);
    return {slot.left, slot.top + (slot.height - height) / 2, slot.width, height};
}

// A rectangle of the given thickness across its longer side, centred in slot.
TRect ThinnedTo(const TRect& slot, int thickness)
{
    if (slot.width >= slot.height)
        return CentredIn(slot, thickness);
    thickness = std::clamp(thickness, 1, slot.width);
    return {slot.left + (slot.width - thickness) / 2, slot.top, thickness, slot.height};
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
    const double sx = AxisScale(pageWidth, CurrentPageBaseWidth, ContentWidth);
    const double sy = AxisScale(pageHeight, CurrentPageBaseHeight, ContentHeight);
    const double s = std::min(sx, sy);
    layout.scaleX = sx;
    layout.scaleY = sy;
    layout.scale = s;
    const bool grown = sx > 1 || sy > 1;
    for (const BaseControl& b : Base) {
        TPlacedControl c;
        c.name = b.name;
        c.parent = b.parent;
        c.divider = b.divider;
        c.fontScale = s;
        TRect designed = b.rect;
        const bool temperature = c.name == "currTemp";
        if (temperature && grown)
            designed.width += static_cast<int>(std::lround(TemperatureExtraWidth * std::min(1.0, sx - 1)));
        // Each control's share of the page: its designed place stretched to the page.
        const TRect slot = ScaledEdges(designed, sx, sy);
        if (c.name == "Panel2") {
            c.rect = slot;
        } else if (c.divider) {
            c.rect = ThinnedTo(slot, Scaled(9, std::min(s, DividerMaxScale)));
        } else if (temperature && grown) {
            // As large as its share allows, the digits filling four fifths of the box.
            const int byHeight = slot.height * 4 / 5;
            const int byWidth = static_cast<int>((slot.width - 2 * BoxInset) / TemperatureTextEms);
            layout.temperatureFontPixels = std::max(1, std::min(byHeight, byWidth));
            const int height = std::max(Scaled(b.rect.height, s), (layout.temperatureFontPixels * 5 + 3) / 4);
            c.rect = CentredIn(slot, height);
        } else {
            // Text and values as tall as their font needs, in the middle of their share.
            c.rect = CentredIn(slot, Scaled(b.rect.height, s));
        }
        layout.controls.push_back(c);
    }
    return layout;
}

} // namespace tepora
