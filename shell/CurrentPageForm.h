#pragma once
// Where the controls of the "Current" page go, without widgets: the page's size in,
// every control's rectangle and font size out. At the page's designed size (and below)
// everything stands where it always stood; a larger page scales the whole layout by
// the smaller of its two growth factors, and the temperature grows more than the rest
// so that it can be read from across the room (on a full-screen page of 1910 x 950,
// digits 80 pixels high: a twelfth of the height).
#include <string>
#include <vector>

namespace tepora {

// The largest page that keeps the designed places: a little more than the page at the
// window's size at start (the trend page's controls widen the window to about 925
// pixels and the page to about 910 x 460).
inline constexpr int CurrentPageBaseWidth = 960;
inline constexpr int CurrentPageBaseHeight = 480;

struct TRect {
    int left = 0, top = 0, width = 0, height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    bool Overlaps(const TRect& o) const
    {
        return left < o.Right() && o.left < Right() && top < o.Bottom() && o.top < Bottom();
    }
    bool Contains(const TRect& o) const
    {
        return o.left >= left && o.top >= top && o.Right() <= Right() && o.Bottom() <= Bottom();
    }
};

struct TPlacedControl {
    std::string name;  // object name
    std::string parent; // "" the page, else the object name of the panel holding it
    TRect rect;         // in the parent's coordinates
    double fontScale = 1; // of the window's font (the agitator numbers: of theirs)
    bool divider = false; // a panel separating the agitators: may cross another divider
};

struct TCurrentPageLayout {
    double scale = 1;             // of every length but the temperature's
    int temperatureFontPixels = 0; // 0: the window's font
    std::vector<TPlacedControl> controls;
    const TPlacedControl* Find(const std::string& name) const;
};

TCurrentPageLayout CurrentPageLayout(int pageWidth, int pageHeight);

} // namespace tepora
