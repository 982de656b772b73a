#pragma once
// The settings dialog's pages of settings-file keys (Alarms, Logging, Connection,
// Identity), without widgets: which keys each page holds, their labels and hints from
// the settings table, the check of what the operator typed (the table's ranges and
// messages), and writing them. The keys take effect at the next start, like every
// key the program reads at start-up.
//
// The alarm page's "Test" runs the command as typed, with the kind "test" and the
// other three arguments an alarm gets, and shows its exit code and output.
#include <string>
#include <utility>
#include <vector>

#include "common/SettingsTable.h"

namespace tepora {

struct TSettingsField {
    std::string section, key;
    const TSettingRow* row = nullptr;
};

struct TSettingsPage {
    std::string title;
    std::vector<TSettingsField> fields;
};

// Alarms: every [Alarms] setting of the table; Logging: AutoStart, Resume, SampleRate,
// DataFile; Connection: NoAnswerTimeout, ReconnectInterval, RefreshInterval; Identity:
// [Common] Label.
const std::vector<TSettingsPage>& SettingsPages();

// "Timeout (s)", "AutoStart (0 or 1)"
std::string FieldLabel(const TSettingsField& field);
// The row's use, its default and range: "an alarm command still running then is
// killed; default 30; from 1 to 86400".
std::string FieldHint(const TSettingsField& field);

// One text per field of a page, in its order.
using TFieldTexts = std::vector<std::string>;
// What the file holds for each field now (blank when absent: the default applies).
TFieldTexts FieldTextsFromFile(const TIniFile* ini, const TSettingsPage& page);
// The problems of the texts, as the start-up's {Settings} lines name them
// ("[Alarms] Timeout=0 is not a whole number from 1 to 86400; 30 is used"); empty:
// all fine. An empty text is fine: the default applies.
std::vector<std::string> CheckFieldTexts(const TSettingsPage& page, const TFieldTexts& texts);

// The fields of every page taken by the dialog's OK, written by the settings command
// when the operator agrees (SaveSettings). Window thread.
void SetPendingSettingsFields(std::vector<std::pair<TSettingsField, std::string>> fields);
// Writes them (an empty text as an empty value: the default applies) and clears them;
// throws EIniFileException at the first that cannot be written.
void SavePendingSettingsFields(TIniFile& ini);

// The alarm command's test.
struct TCommandTest {
    bool started = false;
    std::string result; // "exit code 0", "killed by signal 9", or why it did not start
    std::string output; // its first OutputKept bytes
};
// Arguments of a test run: "test", a message, the time (ISO 8601 of nowUtc) and device.
std::vector<std::string> CommandTestArguments(double nowUtc, const std::string& device);
// Runs program with args and waits for its end, at most timeoutSeconds (then kills it).
// Blocks: the dialog runs it on a thread of its own.
TCommandTest RunCommandTest(const std::string& program, const std::vector<std::string>& args, int timeoutSeconds);

} // namespace tepora
