#include "shell/app/Unattended.h"

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "common/StringTools.h"
#include "monitoring/DataLogging.h"
#include "platform/IniFile.h"
#include "platform/LineFile.h"
#include "platform/LocalTime.h"
#include "values/ProgramValues.h"

namespace tepora {


TAutoStart ReadAutoStart(TIniFile& ini, const std::string& filesFolder, const std::string& defaultDataFile)
{
    TAutoStart a;
    // A value the settings table refuses was named by the start-up's {Settings} line.
    auto refused = [&a](const char* key, const TSettingValue& v) {
        a.why = "[Logging] " + std::string(key) + "=" + v.text + " " + v.problem;
        a.reported = true;
    };
    const TSettingValue autoStart = ReadSetting(&ini, "Logging", "AutoStart");
    if (!autoStart.Flag()) {
        if (autoStart.bad)
            refused("AutoStart", autoStart);
        return a;
    }
    a.on = true;
    const TSettingValue rate = ReadSetting(&ini, "Logging", "SampleRate");
    if (rate.bad) {
        refused("SampleRate", rate);
        return a;
    }
    a.sampleRate = rate.Whole();
    const std::string file = SettingText(&ini, "Logging", "DataFile");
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
        if (a.reported)
            WriteDbg("{App} " + a.why + "; data logging stays off");
        else
            NoteInBothLogs("{Warning} " + a.why + "; data logging stays off");
        return false;
    }
    if (!a.on)
        return false;
    {
        // Start would run on without its file; started unattended, nobody would notice.
        LineFile probe;
        if (!probe.OpenAppend(a.dataFile)) {
            NoteInBothLogs("{Warning} [Logging] DataFile " + a.dataFile + " cannot be opened; data logging stays off");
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
        NoteInBothLogs("{Warning} [Logging] DataFile " + a.dataFile + " cannot be opened; data logging stays off");
        return false;
    }
    WriteDbg("{App} Data logging started from [Logging]: SampleRate=" + std::to_string(a.sampleRate) +
             ", DataFile=" + a.dataFile);
    return true;
}

TLoggingRun ReadLoggingRun(const TIniFile& ini)
{
    TLoggingRun run;
    if (!SettingFlag(&ini, "Logging", "Resume"))
        return run;
    run.dataFile = SettingText(&ini, "LoggingRun", "File");
    const TSettingValue rate = ReadSetting(&ini, "LoggingRun", "SampleRate");
    if (run.dataFile.empty() || rate.bad || rate.text.empty())
        return run;
    run.on = true;
    run.sampleRate = rate.Whole();
    return run;
}

bool StartUpLogging(TIniFile& ini, const std::string& filesFolder, const std::function<bool()>& start)
{
    const TLoggingRun run = ReadLoggingRun(ini);
    if (run.on) {
        {
            LineFile probe;
            if (!probe.OpenAppend(run.dataFile)) {
                NoteInBothLogs("{Warning} [LoggingRun] File " + run.dataFile +
                     " cannot be opened; the interrupted data logging does not go on");
                StopLogging(); // forgets the run
                return AutoStartLogging(ini, filesFolder, start);
            }
        }
        const int oldRate = SampleRate;
        const std::string oldFile = DataFileName;
        SampleRate = run.sampleRate;
        DataFileName = run.dataFile;
        if (start()) {
            WriteMsg("Data logging resumed after an interrupted run", true);
            WriteDbg("{App} Data logging resumed from [LoggingRun]: SampleRate=" + std::to_string(run.sampleRate) +
                     ", DataFile=" + run.dataFile);
            return true;
        }
        SampleRate = oldRate;
        DataFileName = oldFile;
    }
    return AutoStartLogging(ini, filesFolder, start);
}

std::string StatusLine(double now, const TAlarmStatus& status)
{
    std::string line = Iso8601Text(LocalToUtcSeconds(now)) + " " + LinkStateName(status.link) + " T=" +
                       (status.temperature ? NumberToText(0, 1, *status.temperature) : std::string()) +
                       " alarms=" + std::to_string(status.active.size());
    for (size_t i = 0; i < status.active.size(); ++i)
        line += (i == 0 ? ": " : ", ") + AlarmName(status.active[i].id) +
                (status.active[i].pending ? " (pending)" : "");
    if (status.mutedUntil > 0)
        line += "; alarms muted until " + Iso8601Text(LocalToUtcSeconds(status.mutedUntil));
    return line;
}

std::string TStatusLineFeed::Line(double now)
{
    TStatusValues values;
    // A temperature field that is no number is shown as the record holds it.
    if (mailbox_.Take(values))
        temperature_ = values.temperature ? *values.temperature : NoNumber * 0.1;
    TAlarmStatus status = AlarmStatus();
    status.temperature = temperature_;
    return StatusLine(now, status);
}

} // namespace tepora
