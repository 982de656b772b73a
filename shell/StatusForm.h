#pragma once
// What the status dialog shows, without widgets: its texts from the settings file and
// the program's values.
#include <array>
#include <string>

namespace tepora {

class TIniFile;

// The dialog's changing texts.
struct TStatusTexts {
    std::string caption;
    std::string titleVersion;
    std::string subTitle;
    std::array<std::string, 6> traderInfo;
    std::string connection;
    std::string device;
    std::string files; // the folder of the settings file and the logs
};

// The texts for the settings file ini (nullptr: every key missing) and the program's
// current values Connected, OpenComNo, DeviceName, DeviceVersion and IniFileName.
TStatusTexts BuildStatusTexts(const TIniFile* ini);

} // namespace tepora
