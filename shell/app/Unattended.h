#pragma once
// Running without anyone at the screen: data logging started from the settings file,
// the boxes of a run without windows, and its status line.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alarms/Alarms.h"
#include "common/LogDialogs.h"
#include "monitoring/StatusListeners.h"

namespace tepora {

class TIniFile;

// The [Logging] keys as read: AutoStart (0 or 1), SampleRate (seconds), DataFile (a
// path; relative to filesFolder; empty: defaultDataFile).
struct TAutoStart {
    bool on = false;
    int sampleRate = 300;
    std::string dataFile;
    std::string why; // why logging stays off although AutoStart asks for it; empty: fine
    bool reported = false; // why is a value the settings table refuses (a {Settings} line names it)
};
TAutoStart ReadAutoStart(TIniFile& ini, const std::string& filesFolder, const std::string& defaultDataFile);

// Reads [Logging] and, with AutoStart=1 and valid values, sets SampleRate and
// DataFileName and starts data logging through start (Start's checks and steps; true
// when logging runs). A refused value is written to the debug log and, unless a
// {Settings} line named it, to the message log; logging stays off. True when logging runs.
bool AutoStartLogging(TIniFile& ini, const std::string& filesFolder, const std::function<bool()>& start);

// A data logging that was running when the program last ended without Stop (a crash,
// a power cut): [LoggingRun] File and SampleRate, with [Logging] Resume=1. Nothing when
// Resume is 0, no file is kept, or the rate kept is not valid.
struct TLoggingRun {
    bool on = false;
    int sampleRate = 0;
    std::string dataFile;
};
TLoggingRun ReadLoggingRun(const TIniFile& ini);

// The start-up's data logging: a run kept in [LoggingRun] goes on into the same file
// at the same rate, with the line "Data logging resumed after an interrupted run"
// (Resume wins over AutoStart); otherwise AutoStartLogging. A kept file that cannot be
// opened any more is told in the message log and forgotten, and AutoStart applies.
// True when logging runs.
bool StartUpLogging(TIniFile& ini, const std::string& filesFolder, const std::function<bool()>& start);

// Boxes without windows go to the message log like every box of work that nobody
// waits for: each text becomes a message-log line and a debug line; a question takes
// its default answer (No), an input box its default text, a file dialog is cancelled.
using HeadlessDialogs = TMessageLogDialogs;

// "<ISO time> <connected|no answer|disconnected> T=<temperature> alarms=<n>[: names]"
// [; alarms muted until <ISO time>]
std::string StatusLine(double now, const TAlarmStatus& status);

// The status line's feed: while it exists, its listener of the polling cycle (slot
// StatusLine) keeps the newest answer in a mailbox; Line, on the window thread when the
// line is due, takes it and adds the alarm state's link and alarms.
class TStatusLineFeed {
public:
    std::string Line(double now);

private:
    TStatusMailbox mailbox_;
    std::optional<double> temperature_;
    TStatusListenerScope scope_{mailbox_, statusslot::StatusLine};
};

} // namespace tepora
