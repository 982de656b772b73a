#pragma once
// What the profile entry dialog decides, without widgets: the check of the boxes'
// contents when the operator confirms the entry.
#include <string>

namespace tepora {

struct TProfileEntryTexts {
    std::string name;
    std::string temp;
    std::string dur_d, dur_hh, dur_mm, dur_ss;
    std::string co2;
    bool uvLamp = false;
    std::string uvLamp_hh, uvLamp_mm;
};

// The boxes a failing check may move the focus to.
enum class TProfileEntryBox { None, Name, Temp, Dur_d, Dur_hh, Dur_mm, Dur_ss, CO2 };

struct TProfileEntryVerdict {
    std::string message;                        // that of the last failing check; empty: passed
    TProfileEntryBox focus = TProfileEntryBox::None; // box of the last failing check that moves it
};

// Runs every check in order. deviceName decides (case-sensitively, anywhere in the
// name) whether the CO2 and UV lamp boxes are checked.
TProfileEntryVerdict CheckProfileEntry(const TProfileEntryTexts& texts, const std::string& deviceName);

// Whether the window may close: always when OK was not the last button pressed (Cancel,
// the title bar before any OK); otherwise the verdict of CheckProfileEntry. An empty
// message lets it close.
TProfileEntryVerdict ProfileEntryCloseVerdict(bool okClicked, const TProfileEntryTexts& texts,
                                              const std::string& deviceName);

} // namespace tepora
