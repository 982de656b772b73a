#pragma once
// The report as a PDF (Qt's PDF writer): the title, the plots of the temperature with
// its set point and band and of the speeds, the day table, the alarms, the
// configuration writes, the profile runs and the message log's check. Needs a
// QGuiApplication (the offscreen platform does without a display).
#include <string>

#include "reports/ReportFiles.h"

namespace tepora {

// False with a message when the file cannot be written.
bool WriteReportPdf(const ReportContent& content, const std::string& path, std::string& error);

} // namespace tepora

namespace tepora {

struct ReportRequest {
    std::string basePath;  // the path the program's files are named after
    TrendTime from = 0, to = 0;
    std::string out;       // the PDF; empty: DefaultReportPath (its folder made when missing)
    bool csv = false;      // the day table's CSV beside it
    std::string user;
    TrendTime now = 0;
};
struct ReportOutcome {
    bool ok = false;
    std::string pdf, csv;  // the files written
    std::string error;
    uint64_t samples = 0;
};
// Gathers the period's figures and writes the PDF (and the CSV).
ReportOutcome MakeReportFiles(const ReportRequest& request);

} // namespace tepora
