#include "shell/app/Unattended.h"

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/StringTools.h"
#include "monitoring/DataLogging.h"
#include "platform/IniFile.h"
#include "platform/LineFile.h"
#include "platform/LocalTime.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

// The longest sample rate the four fields of the window can hold: 99 d 23:59:59.
constexpr int MaxSampleRate = 99 * 86400 + 23 * 3600 + 59 * 60 + 59;

void Note(const std::string& text)
{
    WriteMsg(text, true);
    WriteDbg("{App} " + text);
}

} // namespace

TAutoStart ReadAutoStart(TIniFile& ini, const std::string& filesFolder, const std::string& defaultDataFile)
{
    TAutoStart a;
    const std::string autoStart = TrimBlanks(ini.ReadString("Logging", "AutoStart", "0"));
    if (autoStart != "1") {
        if (autoStart != "0" && !autoStart.empty())
            a.why = "[Logging] AutoStart=" + autoStart + " is neither 0 nor 1";
        return a;
    }
    a.on = true;
    const std::string rate = TrimBlanks(ini.ReadString("Logging", "SampleRate", ""));
    if (!rate.empty()) {
        const int value = TextToInt(rate);
        if (!IsNumberText(rate) || value == NoInt || value < 1 || value > MaxSampleRate) {
            a.why = "[Logging] SampleRate=" + rate + " is not a whole number of seconds from 1 to " +
                    std::to_string(MaxSampleRate);
            return a;
        }
        a.sampleRate = value;
    }
    const std::string file = ini.ReadString("Logging", "DataFile", "");
    if (file.empty())
        a.dataFile = defaultDataFile;
    else if (file[0] == '/')
        a.dataFile = file;
    else
        a.dataFile = filesFolder + "/" + file;
    if (file.find('\0') != std::string::npos || (!a.dataFile.empty() && a.dataFile.back() == '/'))
        a.why = "[Logging] DataFile=" + file + " is not a file name";
    return a;
}

bool AutoStartLogging(TIniFile& ini, const std::string& filesFolder, const std::function<bool()>& start)
{
    const TAutoStart a = ReadAutoStart(ini, filesFolder, DataFileName);
    if (!a.why.empty()) {
        Note("{Warning} " + a.why + "; data logging stays off");
        return false;
    }
    if (!a.on)
        return false;
    {
        // Start would run on without its file; started unattended, nobody would notice.
        LineFile probe;
        if (!probe.OpenAppend(a.dataFile)) {
            Note("{Warning} [Logging] DataFile " + a.dataFile + " cannot be opened; data logging stays off");
            return false;
        }
    }
    const int oldRate = SampleRate;
    const std::string oldFile = DataFileName;
    SampleRate = a.sampleRate;
    DataFileName = a.dataFile;
    if (!start()) {
        SampleRate = oldRate;
        DataFileName = oldFile;
        return false;
    }
    if (!DataFileOpen()) {
        // The file went away between the look and the start.
        StopLogging();
        SampleRate = oldRate;
        DataFileName = oldFile;
        Note("{Warning} [Logging] DataFile " + a.dataFile + " cannot be opened; data logging stays off");
        return false;
    }
    WriteDbg("{App} Data logging started from [Logging]: SampleRate=" + std::to_string(a.sampleRate) +
             ", DataFile=" + a.dataFile);
    return true;
}

std::string StatusLine(double now, const TAlarmStatus& status)
{
    std::string line = Iso8601Text(LocalToUtcSeconds(now)) + " " + LinkStateName(status.link) + " T=" +
                       (status.temperature ? NumberToText(0, 1, *status.temperature) : std::string()) +
                       " alarms=" + std::to_string(status.active.size());
    for (size_t i = 0; i < status.active.size(); ++i)
        line += (i == 0 ? ": " : ", ") + AlarmName(status.active[i].id) +
                (status.active[i].pending ? " (pending)" : "");
    return line;
}

} // namespace tepora
