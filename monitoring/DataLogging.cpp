#include "monitoring/DataLogging.h"

#include <mutex>

#include "common/DurationFields.h"
#include "common/Msgs.h"
#include "common/OutputCounters.h"
#include "common/NumTools.h"
#include "common/RecordingHealth.h"
#include "common/SettingsTable.h"
#include "common/StringTools.h"
#include "monitoring/PollingCycle.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/LineFile.h"
#include "values/ProgramValues.h"

namespace tepora {

std::atomic<bool> Logging{false};
std::atomic<double> NextSampleTime{0};

namespace {

LineFile DataFile;

// Held while checking Logging and writing a line, and while switching logging on or
// off with the file's open or close: no line starts after Stop has cleared Logging,
// and the close waits for a line in progress.
std::mutex& LoggingMutex()
{
    static std::mutex m;
    return m;
}

// [LoggingRun] keeps a running logging's file and rate, so that the next start can go
// on after a crash. File is the switch: written last at Start and emptied first at
// Stop, so a crash in between never pairs a file with another logging's rate.
void KeepLoggingRun(const std::string& file, int rate)
{
    if (!IniFile)
        return;
    try {
        if (file.empty())
            IniFile->WriteString("LoggingRun", "File", "");
        IniFile->WriteString("LoggingRun", "SampleRate", file.empty() ? std::string() : std::to_string(rate));
        if (!file.empty())
            IniFile->WriteString("LoggingRun", "File", file);
    } catch (const EIniFileException& e) {
        WriteDbg(std::string("{Logging} [LoggingRun] cannot be written: ") + e.what());
    }
}

} // namespace

TSampleRateCheck CheckSampleRateFields(const std::string& days, const std::string& hours,
                                       const std::string& minutes, const std::string& seconds)
{
    const TDurationCheck check = CheckDurationFields("sample rate", days, hours, minutes, seconds);
    return {check.message, check.focusPart, check.seconds};
}

bool DataFileOpen()
{
    return DataFile.IsOpen();
}

bool StartLogging()
{
    if (SampleRate <= 0) {
        Dialogs().WarningOk("No valid sample rate defined !");
        return false;
    }
    if (DataFileName.empty()) {
        Dialogs().WarningOk("No data file defined !");
        return false;
    }
    const double now = Clock().Now();
    {
        std::lock_guard<std::mutex> lock(LoggingMutex());
        // A file that cannot be opened drops its lines; logging runs on regardless.
        (void)DataFile.OpenAppend(DataFileName);
        NextSampleTime = now;
        Logging = true;
    }
    SetNextPollTime(now);
    // The line names the file, so that the log tells where the samples of a period are.
    WriteMsg("Starting data logging: " + DataFileName, true);
    KeepLoggingRun(DataFileName, SampleRate);
    return true;
}

void StopLogging(const std::string& note)
{
    std::string file;
    bool wasLogging = false;
    {
        std::lock_guard<std::mutex> lock(LoggingMutex());
        wasLogging = Logging;
        file = DataFile.Path();
        Logging = false;
        DataFile.Close();
        ForgetRecord(TRecord::DataFile);
    }
    if (wasLogging)
        WriteMsg("Stopping data logging: " + (file.empty() ? DataFileName : file) + note, true);
    KeepLoggingRun("", 0);
}

std::string SampleLine(const TStatusValues& values)
{
    const TStatusValues::TLogged& f = values.logged;
    std::string line = DateTimeText(values.time);
    line += ";" + NumberToText(0, 1, TextToNumber(f.temperature) * 0.1);
    for (const std::string& c : f.status)
        line += ";" + EscapeControlChars(c);
    line += ";" + EscapeControlChars(f.heating);
    for (const std::string& c : f.online)
        line += ";" + EscapeControlChars(c);
    for (const std::string& c : f.doors)
        line += ";" + EscapeControlChars(c);
    for (const std::string& speed : f.speeds)
        line += ";" + EscapeControlChars(speed);
    return line;
}

std::string SampleLine(double tickTime, const std::string& statusAnswer)
{
    TStatusValues values;
    values.time = tickTime;
    (void)ParseStatusAnswer("TZ=" + statusAnswer + "#", values);
    return SampleLine(values);
}

void WriteSampleRecord(const TStatusValues& values)
{
    const double tickTime = values.time;
    std::string note, replaced;
    {
        std::lock_guard<std::mutex> lock(LoggingMutex());
        if (!Logging || !IsDue(NextSampleTime, tickTime))
            return;
        // One whole line with one write; a lost line (file not open, disk full) is lost
        // whole, and the schedule goes on. The loss and the recovery are noted once each.
        // A data file removed or replaced by another program meanwhile takes no more
        // lines: they would vanish with it. The file of that name takes them from now.
        if (DataFile.FollowPath() == LineFile::Follow::Replaced)
            replaced = "{App} " + DataFile.Path() +
                       " was removed or replaced while logging: the lines go on in the file of that name";
        LineWriteReport report;
        if (DataFile.WriteLine(SampleLine(values), &report))
            ++OutputCounters().samplesWritten;
        else
            ++OutputCounters().dataLinesLost;
        NoteRecordWrite(TRecord::DataFile, DataFile.Path(), report);
        NextSampleTime = tickTime + SampleRate * OneSecond;
        note = LostLinesNote(report, DataFile.Path());
    }
    if (!replaced.empty())
        WriteDbg(replaced);
    if (!note.empty())
        WriteDbg(note);
}

} // namespace tepora
