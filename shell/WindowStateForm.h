#pragma once
// What the main window keeps of itself across a restart ([Window] in the settings
// file): its place and size, whether it was maximised, the page shown and the trend
// page's time window. Plain values in, plain values out; the window applies them.
#include <optional>
#include <string>

#include "shell/CurrentPageForm.h"

namespace tepora {

class TIniFile;

struct TWindowState {
    std::optional<TRect> geometry; // the window's client area on the desktop
    bool maximized = false;
    std::string page;        // the tab's text; empty: the first page
    std::string trendWindow; // "10 min" .. "All"
};

// "left, top, width, height" (blanks optional); nullopt when it is not four whole
// numbers with a width and height of at least 1.
std::optional<TRect> ParseGeometry(const std::string& text);
std::string GeometryText(const TRect& rect);

// [Window] as read; a key that is absent or bad leaves its default.
TWindowState ReadWindowState(const TIniFile* ini);
// Writes the four keys (an absent geometry or empty window: that key untouched).
// False when the settings file cannot be written.
bool WriteWindowState(TIniFile& ini, const TWindowState& state);

// Where a kept window goes on a desktop whose free area is screen: its size at most the
// area's, at least minWidth x minHeight, moved inside the area as far as needed to be
// whole on it (a screen that went away or shrank since). nullopt: no kept place.
std::optional<TRect> FitGeometry(const std::optional<TRect>& kept, const TRect& screen, int minWidth, int minHeight);

} // namespace tepora
