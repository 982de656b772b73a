#pragma once
// The settings file and every key the program reads from it, declared once.
//
// Each key has one row in the table (common/SettingsTable.cpp): section, key, type,
// default, range and what a value does that is not a number or lies outside the range.
// The program reads every key through ReadSetting and its short forms, which apply the
// row: an absent or empty key gives the default; a bad value gives what the row says
// (the default, the nearer end of the range, or the feature stays off). ReportSettings
// writes one "{Settings}" message-log line for each bad value, naming section, key,
// value and the value used; the start-up calls it for the whole file, the settings
// dialog for the keys it saved. Reading a key that has no row is a fault of the
// program (std::logic_error), so a new key gets its row before its first read.
//
// The README's settings table is made from the rows (SettingsTableMarkdown); a test
// holds the two together. The profile files' keys are not settings: the profile reader
// keeps them.
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/IniFile.h"

namespace tepora {

// The settings file; made at start-up beside the program's other files, none before.
// Set on the window thread before any other thread starts; reading it from any thread
// is safe (each call reads the file afresh).
extern std::unique_ptr<TIniFile> IniFile;

enum class TSettingType {
    Text,   // any text, taken as it is
    Whole,  // whole number: decimal with optional sign, "$" hex or "0x" hex
    Number, // decimal number, "," or "." as decimal point
    Flag,   // 0 or 1
    Choice, // one of the words of choices (letter case aside)
};

// What a value does that is not of its type or lies outside its range.
enum class TSettingBad {
    Default, // the default is used
    Clamp,   // out of range: the nearer end; not a number: the default
    Off,     // the feature stays off (offText says what happens)
};

// Which keys a row stands for.
enum class TSettingKeys {
    One,      // the key named
    Numbered, // the name followed by a number from firstNo to lastNo ("TraderInfo1".."TraderInfo6")
    Any,      // every key of the section (shown as key, for example "COMn")
};

inline constexpr double NoLimit = std::numeric_limits<double>::infinity();

struct TSettingRow {
    const char* section;
    const char* key;
    TSettingType type = TSettingType::Text;
    const char* defaultText = ""; // the value of an absent or empty key; "" none
    double low = -NoLimit;        // range of Whole and Number; inclusive
    double high = NoLimit;
    TSettingBad bad = TSettingBad::Default;
    const char* offText = ""; // Off: what happens instead, as the message line says it
    bool state = false;       // written by the program to keep its state, not a setting
    TSettingKeys keys = TSettingKeys::One;
    int firstNo = 0; // Numbered: the numbers
    int lastNo = 0;
    const char* unit = ""; // unit of a number ("ms", "s", "°C", "U/min")
    const char* what = ""; // one line for the README's table
    const char* choices = ""; // Choice: the words, separated by ", " ("required, optional, off")
    // Text: a check of its own (an address, a list); returns what is wrong ("is not an
    // address:port"), empty when the text is fine. A bad text then does what bad says.
    std::string (*check)(const std::string& text) = nullptr;
};

// The table, in the README's order.
const std::vector<TSettingRow>& SettingsTable();
// The row of a key (names without regard to letter case, as the settings file matches
// them); nullptr when none.
const TSettingRow* FindSetting(std::string_view section, std::string_view key);

// One key's value as read and checked.
struct TSettingValue {
    std::string text;    // the text in the file (blanks around it removed); empty: absent or empty
    bool bad = false;    // the text was refused or changed; problem and the value in force say how
    bool off = false;    // bad, and the row's feature stays off
    std::string used;    // the value in force as text ("" none); Choice: the word as the table spells it
    double number = 0;   // Whole, Number, Flag: the value in force (NoNumber where none)
    std::string problem; // bad: "is not a whole number from 10 to 10000" and the like
    std::string outcome; // bad: "50 is used", "data logging stays off" and the like
    int Whole() const { return static_cast<int>(number); }
    bool Flag() const { return number == 1; }
};

// The row applied to one text (as a settings dialog's field would give it).
TSettingValue CheckSetting(const TSettingRow& row, const std::string& text);

// Reads and checks one key; ini may be null (every key then has its default). Throws
// std::logic_error for a key without a row.
TSettingValue ReadSetting(const TIniFile* ini, std::string_view section, std::string_view key);
std::string SettingText(const TIniFile* ini, std::string_view section, std::string_view key);
int SettingWhole(const TIniFile* ini, std::string_view section, std::string_view key);
double SettingNumber(const TIniFile* ini, std::string_view section, std::string_view key);
bool SettingFlag(const TIniFile* ini, std::string_view section, std::string_view key);

// "[RS232] mmTimerInt=0 is not a whole number from 10 to 10000; 50 is used"
std::string SettingProblemText(std::string_view section, std::string_view key, const TSettingValue& value);

using TSettingKeyList = std::vector<std::pair<std::string, std::string>>;
// The problem texts of the keys of every row (those of Any rows are text and have
// none), in table order; or of the keys named.
std::vector<std::string> SettingsProblems(const TIniFile& ini);
std::vector<std::string> SettingsProblems(const TIniFile& ini, const TSettingKeyList& keys);
// Each problem as one "{Settings} ..." message-log line.
void ReportSettings(const TIniFile& ini);
void ReportSettings(const TIniFile& ini, const TSettingKeyList& keys);

// The first settings file of a program that has no template for it: every setting of
// the table under its section, commented out with its default (";Key=default"), so
// that the operator sees what there is and a later change of a default still applies.
// No state keys, and neither the password (nor its hash) nor the device tag. CR LF lines.
std::string SettingsFileDefaults();

// The README's settings table: a header line, the separator line and one line per row.
std::vector<std::string> SettingsTableMarkdown();

} // namespace tepora
