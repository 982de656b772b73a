#include "shell/WindowStateForm.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "common/SettingsTable.h"
#include "platform/IniFile.h"

namespace tepora {

std::optional<TRect> ParseGeometry(const std::string& text)
{
    std::vector<int> numbers;
    size_t i = 0;
    while (i <= text.size()) {
        size_t comma = text.find(',', i);
        if (comma == std::string::npos)
            comma = text.size();
        std::string part = text.substr(i, comma - i);
        const size_t first = part.find_first_not_of(' ');
        const size_t last = part.find_last_not_of(' ');
        part = first == std::string::npos ? std::string() : part.substr(first, last - first + 1);
        int n = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
        if (part.empty() || ec != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        numbers.push_back(n);
        i = comma + 1;
    }
    if (numbers.size() != 4 || numbers[2] < 1 || numbers[3] < 1)
        return std::nullopt;
    return TRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::string GeometryText(const TRect& r)
{
    return std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.width) + ", " +
           std::to_string(r.height);
}

TWindowState ReadWindowState(const TIniFile* ini)
{
    TWindowState state;
    state.geometry = ParseGeometry(SettingText(ini, "Window", "Geometry"));
    state.maximized = SettingFlag(ini, "Window", "Maximized");
    state.page = SettingText(ini, "Window", "Page");
    state.trendWindow = SettingText(ini, "Window", "TrendWindow");
    return state;
}

bool WriteWindowState(TIniFile& ini, const TWindowState& state)
{
    try {
        if (state.geometry)
            ini.WriteString("Window", "Geometry", GeometryText(*state.geometry));
        ini.WriteString("Window", "Maximized", state.maximized ? "1" : "0");
        ini.WriteString("Window", "Page", state.page);
        if (!state.trendWindow.empty())
            ini.WriteString("Window", "TrendWindow", state.trendWindow);
    } catch (const EIniFileException&) {
        return false;
    }
    return true;
}

std::optional<TRect> FitGeometry(const std::optional<TRect>& kept, const TRect& screen, int minWidth, int minHeight)
{
    if (!kept || screen.width < 1 || screen.height < 1)
        return std::nullopt;
    TRect r = *kept;
    r.width = std::max(std::min(r.width, screen.width), std::min(minWidth, screen.width));
    r.height = std::max(std::min(r.height, screen.height), std::min(minHeight, screen.height));
    r.left = std::clamp(r.left, screen.left, screen.Right() - r.width);
    r.top = std::clamp(r.top, screen.top, screen.Bottom() - r.height);
    return r;
}

} // namespace tepora
