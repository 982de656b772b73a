#include "monitoring/DataLogging.h"

#include <mutex>

#include "common/DurationFields.h"
#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/RecordingHealth.h"
#include "common/StringTools.h"
#include "monitoring/PollingCycle.h"
#include "monitoring/StatusDecoder.h"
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

// The character at a 1-based position, empty when the field is shorter.
std::string CharAt(const std::string& field, int position)
{
    if (position < 1 || static_cast<std::string::size_type>(position) > field.size())
        return std::string();
    return std::string(1, field[static_cast<std::string::size_type>(position) - 1]);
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
    WriteMsg("Starting data logging", true);
    return true;
}

void StopLogging()
{
    std::lock_guard<std::mutex> lock(LoggingMutex());
    Logging = false;
    DataFile.Close();
    ForgetRecord(TRecord::DataFile);
}

std::string SampleLine(double tickTime, const std::string& statusAnswer)
{
    std::string rest = statusAnswer;
    std::string line = DateTimeText(tickTime);

    const std::string temp = NextField(rest, ";");
    line += ";" + NumberToText(0, 1, TextToNumber(temp) * 0.1);

    const std::string status = NextField(rest, ";");
    for (int i = 2; i <= 6; ++i)
        line += ";" + EscapeControlChars(CharAt(status, i));

    line += ";" + EscapeControlChars(NextField(rest, ";"));

    const std::string online = NextField(rest, ";");
    for (int i = 1; i <= 6; ++i)
        line += ";" + EscapeControlChars(CharAt(online, i));

    const std::string doors = NextField(rest, ";");
    for (int i = 1; i <= 6; ++i)
        line += ";" + EscapeControlChars(CharAt(doors, i));

    for (int i = 1; i <= 6; ++i)
        line += ";" + EscapeControlChars(NextField(rest, ";"));
    return line;
}

void WriteSampleRecord(double tickTime)
{
    std::string note;
    {
        std::lock_guard<std::mutex> lock(LoggingMutex());
        if (!Logging || !IsDue(NextSampleTime, tickTime))
            return;
        // One whole line with one write; a lost line (file not open, disk full) is lost
        // whole, and the schedule goes on. The loss and the recovery are noted once each.
        LineWriteReport report;
        (void)DataFile.WriteLine(SampleLine(tickTime, StatusAnswer), &report);
        NoteRecordWrite(TRecord::DataFile, DataFile.Path(), report);
        NextSampleTime = tickTime + SampleRate * OneSecond;
        note = LostLinesNote(report, DataFile.Path());
    }
    if (!note.empty())
        WriteDbg(note);
}

} // namespace tepora
