#pragma once
// Temperature profiles and their files: one file per profile, "<safe name>.Ini" in the
// profiles folder, in the settings file's INI dialect (CR LF lines, names without
// regard to letter case) and character set (UTF-8):
//
//   [Profile]
//   Name=Expression
//   [Step1]
//   Name=Growth
//   Active=1
//   Duration=0 04:00:00        d hh:mm:ss, days with or without padding
//   Temperature=37.0           °C, "." or ","
//   CO2=5.0                    vol%       } CO2 devices; kept and shown,
//   UVLamp=0                   0 or 1     } never sent to the incubator
//   UVLampDuration=00:00       hh:mm      }
//
// Steps are numbered from 1 without a gap. A file that does not follow this is listed
// with its error and cannot be run or edited; reading one never fails otherwise.
#include <string>
#include <vector>

namespace tepora {

inline constexpr int MaxStepDuration = 99 * 86400 + 23 * 3600 + 59 * 60 + 59; // 99 23:59:59
inline constexpr int MaxUVLampMinutes = 23 * 60 + 59;
// Profile files are small; anything larger is not one.
inline constexpr std::size_t MaxProfileFileBytes = 1 << 20;

struct TProfileStep {
    std::string name;
    bool active = true;
    int duration = 3600;       // seconds, 0 .. MaxStepDuration
    double temperature = 37.0; // °C
    double co2 = 0;            // vol%
    bool uvLamp = false;
    int uvLampMinutes = 0;     // 0 .. MaxUVLampMinutes

    bool operator==(const TProfileStep&) const = default;
};

struct TProfile {
    std::string name; // [Profile] Name
    std::vector<TProfileStep> steps;
    // The file held CO2 or UV lamp keys: they are written again even for a device
    // without CO2, so that nothing is lost.
    bool hasCO2Keys = false;

    bool operator==(const TProfile&) const = default;
};

// The file name for a profile name: blanks at both ends dropped; letters and digits
// (ASCII), blank, "-" and "_" kept; every other character (a multi-byte UTF-8
// character counts as one) becomes "_"; at most 100 characters; then ".Ini". Empty when
// the name has nothing but blanks. The result never holds a "/" and never starts with a
// dot, so it always names a file inside the profiles folder.
std::string SafeProfileFileName(const std::string& profileName);

// "d hh:mm:ss" with the days unpadded ("0 04:00:00").
std::string DurationText(int seconds);
// Reads "d hh:mm:ss" (days 0..99 with one or two digits, the others with one or two
// digits in their ranges, blanks around and between days and time). False otherwise.
bool ParseDuration(const std::string& text, int& seconds);
std::string UVLampDurationText(int minutes); // "hh:mm"
bool ParseUVLampDuration(const std::string& text, int& minutes);

// Temperature and CO2 as written and shown: "." as decimal point (never the locale's),
// at least one decimal, and as many as the value needs to read back exactly
// ("37.0", "37.25").
std::string NumberText(double value);
// One decimal ("37.0"), for a short display.
std::string TenthsText(double value);

// The file's content. withCO2: write the CO2 and UV lamp keys (also written whenever
// the profile came with them).
std::string ProfileFileText(const TProfile& profile, bool withCO2);

struct TProfileRead {
    bool ok = false;
    std::string error;   // when not ok: what is wrong, naming section and key
    TProfile profile;
    std::string content; // the bytes read (for telling a changed file)
};

// Read and check one profile file.
TProfileRead ReadProfileFile(const std::string& path);
// Write the profile to path in one step (a crash leaves the old file or the new).
// False with a message in error.
bool WriteProfileFile(const std::string& path, const TProfile& profile, bool withCO2,
                      std::string& error);

// One file of the profiles folder with what reading it gave.
struct TProfileListEntry {
    std::string path;
    std::string fileName;
    TProfileRead read;
};
// Every "*.Ini" file of the folder (letter case of ".Ini" ignored), sorted by file name.
std::vector<TProfileListEntry> ListProfiles(const std::string& folder);

// "<folder of the settings file>/Profiles" (IniFileName); "Profiles" when that has no
// folder part.
std::string ProfilesFolder();

// A short check value of a file's content (64-bit FNV-1a as 16 hex digits), kept with a
// running profile so that a restart can tell whether its file changed.
std::string ContentChecksum(const std::string& content);

} // namespace tepora
