#pragma once
// Where the controls of the "Current" page go, without widgets: the page's size in,
// every control's rectangle and font size out. At the page's designed size (and below)
// everything stands where it always stood. A larger page stretches the layout in each
// direction on its own until it fills the page (every control keeps its share of the
// width and of the height, so nothing comes to overlap), and the texts grow by the
// smaller of the two stretches, so that what fitted still fits. The temperature takes
// all the height of its share: on a filled page at least 1.2 times as wide as high,
// digits of at least a twelfth of the height (80 pixels and more at full screen), to be
// read from across the room.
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
    double scaleX = 1, scaleY = 1; // of the places, across and down
    double scale = 1;              // of the texts: the smaller of the two
    int temperatureFontPixels = 0; // 0: the window's font
    std::vector<TPlacedControl> controls;
    const TPlacedControl* Find(const std::string& name) const;
};

TCurrentPageLayout CurrentPageLayout(int pageWidth, int pageHeight);

} // namespace tepora
