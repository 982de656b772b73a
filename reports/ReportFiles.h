#pragma once
// What a report is made of, gathered from the program's files without touching them:
// the settings file (read only), the message log and its archives (Archive/*.Msg), the
// default data file and the one of [Logging] DataFile, and the data files that the
// period's "Starting data logging: <file>" lines name. Nothing is locked or written;
// the serial port is not used.
#include <cstdint>
#include <string>
#include <vector>

#include "reports/Report.h"

namespace tepora {

// The check of the message log against its chain of links (what --verify-log prints)
// and the chain's last link.
struct LogCheckResult {
    bool available = false; // a check was made
    bool ok = false;        // it found the log as written
    uint64_t lines = 0;     // lines whose link matched
    std::string lastLink;   // the chain's last link; empty without a chain
    std::string text;       // the check's text, on one line
};
LogCheckResult CheckMessageLog(const std::string& msgLogPath);

struct ReportContent {
    std::string label;          // [Common] Label; empty: none set
    std::string device;         // the device's identity as last found; empty: unknown
    std::string program;        // the program's title and version
    std::string by;             // who made the report
    TrendTime from = 0, to = 0, generatedAt = 0;
    DataReport data;
    MsgReport msgs;
    // The set point and band in force over the period (the settings' values, then the
    // log's), in time order.
    std::vector<SetPointChange> setPoints;
    LogCheckResult logCheck;
    std::vector<std::string> dataFiles; // the data files with samples in the period
    std::vector<std::string> msgFiles;  // the message logs read, archives first
    std::vector<std::string> notes;     // files that could not be read, and the like
};

// basePath: the path the program's files are named after (TFileLocation::basePath).
ReportContent GatherReport(const std::string& basePath, TrendTime from, TrendTime to, TrendTime now,
                           const std::string& user);

// <folder>/Reports/<program>-<from>-<to>.pdf
std::string DefaultReportPath(const std::string& basePath, TrendTime from, TrendTime to);
// The CSV beside a PDF: its name with ".csv" for ".pdf" (or appended).
std::string CsvPathBeside(const std::string& pdfPath);

} // namespace tepora
