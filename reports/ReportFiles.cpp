#include "reports/ReportFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>

#include <sys/stat.h>

#include "common/MsgChain.h"
#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "platform/FileLocation.h"
#include "platform/Folder.h"
#include "platform/IniFile.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

// The message log is read whole; a log far beyond its rotation size is cut.
constexpr size_t MaxMsgLogBytes = size_t(1) << 30;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Adds one data file's figures to those of another (several files with data in the period).
void Merge(DataReport& into, const DataReport& more)
{
    for (size_t i = 0; i < into.days.size() && i < more.days.size(); ++i) {
        ReportDay& a = into.days[i];
        const ReportDay& b = more.days[i];
        if (b.samples) {
            a.minTemp = a.samples ? std::min(a.minTemp, b.minTemp) : b.minTemp;
            a.maxTemp = a.samples ? std::max(a.maxTemp, b.maxTemp) : b.maxTemp;
        }
        a.samples += b.samples;
        a.sumTemp += b.sumTemp;
        a.covered += b.covered;
        a.outsideBand += b.outsideBand;
        a.bandUnknown += b.bandUnknown;
        a.doorOpen += b.doorOpen;
        a.gaps += b.gaps;
        a.gapTime += b.gapTime;
    }
    for (size_t i = 0; i < into.plot.size() && i < more.plot.size(); ++i) {
        PlotBucket& a = into.plot[i];
        const PlotBucket& b = more.plot[i];
        if (b.any) {
            a.tempMin = a.any ? std::min(a.tempMin, b.tempMin) : b.tempMin;
            a.tempMax = a.any ? std::max(a.tempMax, b.tempMax) : b.tempMax;
            a.any = true;
        }
        for (int k = 0; k < TrendAgitators; ++k) {
            const uint8_t bit = static_cast<uint8_t>(1u << k);
            if (!(b.speeds & bit))
                continue;
            a.speedMin[k] = (a.speeds & bit) ? std::min(a.speedMin[k], b.speedMin[k]) : b.speedMin[k];
            a.speedMax[k] = (a.speeds & bit) ? std::max(a.speedMax[k], b.speedMax[k]) : b.speedMax[k];
            a.speeds |= bit;
        }
    }
    into.samples += more.samples;
    into.badLines += more.badLines;
    if (into.usualStep == 0)
        into.usualStep = more.usualStep;
    if (into.dateFormat.empty())
        into.dateFormat = more.dateFormat;
}

} // namespace

LogCheckResult CheckMessageLog(const std::string& msgLogPath)
{
    // The log against its chain of links (common/MsgChain.h), as --verify-log checks it.
    LogCheckResult r;
    const TLogCheck check = CheckLog(msgLogPath);
    r.available = true;
    r.ok = check.ok;
    r.lines = check.checked > 0 ? static_cast<uint64_t>(check.checked) : 0;
    r.text = check.text;
    while (!r.text.empty() && (r.text.back() == '\n' || r.text.back() == '\r'))
        r.text.pop_back();
    std::replace(r.text.begin(), r.text.end(), '\n', ' ');
    // The chain's last link, so that a copy of the report pins the record up to it.
    std::string chain;
    if (ReadWholeFile(ChainFileName(msgLogPath), chain, MaxMsgLogBytes)) {
        while (!chain.empty() && (chain.back() == '\n' || chain.back() == '\r'))
            chain.pop_back();
        const size_t nl = chain.rfind('\n');
        r.lastLink = nl == std::string::npos ? chain : chain.substr(nl + 1);
    }
    return r;
}

ReportContent GatherReport(const std::string& basePath, TrendTime from, TrendTime to, TrendTime now,
                           const std::string& user)
{
    ReportContent c;
    c.from = from;
    c.to = to;
    c.generatedAt = now;
    c.by = user;
    c.program = std::string(ProgramTitle) + " " + ProgramVersion;
    const std::string folder = FolderOf(basePath);

    // Settings: read only.
    const TIniFile ini(FileBesideExecutable(basePath, "Ini"));
    // Through the settings table, as the program reads them ("," or "." as decimal point).
    c.label = SettingText(&ini, "Common", "Label");
    std::vector<SetPointChange> defaults;
    const double sp = SettingNumber(&ini, "Common", "def_Temp");
    if (!IsNoNumber(sp)) {
        SetPointChange d;
        d.from = std::numeric_limits<TrendTime>::min();
        d.setPoint = sp;
        const TSettingValue band = ReadSetting(&ini, "Common", "def_TempAlarm");
        if (!band.off && !IsNoNumber(band.number))
            d.band = band.number;
        defaults.push_back(d);
    }

    // The message log and its archives, oldest first.
    const std::string msgLog = FileBesideExecutable(basePath, "Msg");
    const std::string archive = folder + "/Archive";
    for (const std::string& name : FilesInFolder(archive))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".Msg") == 0)
            c.msgFiles.push_back(archive + "/" + name);
    c.msgFiles.push_back(msgLog);
    std::vector<MsgLine> lines;
    for (const std::string& file : c.msgFiles) {
        std::string text;
        if (!ReadWholeFile(file, text, MaxMsgLogBytes)) {
            if (file != msgLog || errno != ENOENT)
                c.notes.push_back("cannot read " + file + ": " + LastSystemError());
            continue;
        }
        std::vector<MsgLine> more = ParseMsgLog(text);
        lines.insert(lines.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    // The data files the period's logging wrote to.
    std::vector<std::string> dataFiles{FileBesideExecutable(basePath, "CSV")};
    std::string configured = SettingText(&ini, "Logging", "DataFile");
    if (!configured.empty())
        dataFiles.push_back(configured[0] == '/' ? configured : folder + "/" + configured);
    for (const MsgLine& m : lines) {
        static const std::string start = "Starting data logging: ";
        if (m.time < to && m.text.compare(0, start.size(), start) == 0)
            dataFiles.push_back(m.text.substr(start.size()));
    }
    c.msgs = AnalyseMsgs(std::move(lines), from, to);
    c.device = c.msgs.deviceIdentity;

    c.setPoints = defaults;
    c.setPoints.insert(c.setPoints.end(), c.msgs.setPoints.begin(), c.msgs.setPoints.end());
    const std::vector<SetPointChange>& setPoints = c.setPoints;

    // Each data file that exists; those with samples in the period are added up.
    std::set<std::string> seen;
    c.data = AnalyseDataText("", from, to, setPoints); // the period's empty days
    for (const std::string& file : dataFiles) {
        struct stat st {};
        if (!seen.insert(file).second || ::stat(file.c_str(), &st) != 0)
            continue;
        DataReport d = AnalyseDataFile(file, from, to, setPoints);
        if (!d.error.empty()) {
            c.notes.push_back(d.error);
            continue;
        }
        if (d.samples == 0)
            continue;
        if (c.data.samples == 0)
            c.data = std::move(d);
        else
            Merge(c.data, d);
        c.dataFiles.push_back(file);
    }
    c.logCheck = CheckMessageLog(msgLog);
    return c;
}

std::string DefaultReportPath(const std::string& basePath, TrendTime from, TrendTime to)
{
    return FolderOf(basePath) + "/Reports/" + NameOf(basePath) + "-" + ReportFileStamp(from) + "-" +
           ReportFileStamp(to) + ".pdf";
}

std::string CsvPathBeside(const std::string& pdfPath)
{
    const size_t n = pdfPath.size();
    if (n > 4 && (pdfPath.compare(n - 4, 4, ".pdf") == 0 || pdfPath.compare(n - 4, 4, ".PDF") == 0))
        return pdfPath.substr(0, n - 4) + ".csv";
    return pdfPath + ".csv";
}

} // namespace tepora
