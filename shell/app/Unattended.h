#pragma once
// Running without anyone at the screen: data logging started from the settings file,
// the boxes of a run without windows, and its status line.
#include <functional>
#include <string>
#include <vector>

#include "alarms/Alarms.h"
#include "common/LogDialogs.h"

namespace tepora {

class TIniFile;

// The [Logging] keys as read: AutoStart (0 or 1), SampleRate (seconds), DataFile (a
// path; relative to filesFolder; empty: defaultDataFile).
struct TAutoStart {
    bool on = false;
    int sampleRate = 300;
    std::string dataFile;
    std::string why; // why logging stays off although AutoStart asks for it; empty: fine
};
TAutoStart ReadAutoStart(TIniFile& ini, const std::string& filesFolder, const std::string& defaultDataFile);

// Reads [Logging] and, with AutoStart=1 and valid values, sets SampleRate and
// DataFileName and starts data logging through start (Start's checks and steps; true
// when logging runs). A refused value is written to the message log and the debug log
// and logging stays off. True when logging runs.
bool AutoStartLogging(TIniFile& ini, const std::string& filesFolder, const std::function<bool()>& start);

// Boxes without windows go to the message log like every box of work that nobody
// waits for: each text becomes a message-log line and a debug line; a question takes
// its default answer (No), an input box its default text, a file dialog is cancelled.
using HeadlessDialogs = TMessageLogDialogs;

// "<ISO time> <connected|no answer|disconnected> T=<temperature> alarms=<n>[: names]"
std::string StatusLine(double now, const TAlarmStatus& status);

} // namespace tepora
