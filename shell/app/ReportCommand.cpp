#include "shell/app/ReportCommand.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Msgs.h"
#include "platform/Clock.h"
#include "platform/FileLocation.h"
#include "reports/ui/ReportPdf.h"

namespace tepora {

int RunReportCommand(const TCommandLine& options)
{
    auto refuse = [](const std::string& why) {
        std::fprintf(stderr, "tepora: --report: %s\n", why.c_str());
        return ReportRefusedExitCode;
    };
    TrendTime from = 0, to = 0;
    std::string error;
    if (!ParseReportTime(options.reportFrom, from, error) || !ParseReportTime(options.reportTo, to, error))
        return refuse(error);
    if (const std::string why = CheckReportPeriod(from, to); !why.empty())
        return refuse(why);

    // The PDF's fonts need the window framework, not a display.
    auto unset = [](const char* name) {
        const char* v = std::getenv(name);
        return !v || !*v;
    };
    if (unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<std::string> args = options.frameworkArgs;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    QGuiApplication app(argc, argv.data());

    ReportRequest request;
    request.basePath = ChooseFileLocation(CurrentFileLocationInput(options.dir)).basePath;
    request.from = from;
    request.to = to;
    request.out = options.reportOut;
    request.csv = options.reportCsv;
    request.user = ReadUserName();
    request.now = TrendTimeOf(Clock().Now());
    const ReportOutcome outcome = MakeReportFiles(request);
    if (!outcome.ok) {
        std::fprintf(stderr, "tepora: --report: %s\n", outcome.error.c_str());
        return 1;
    }
    std::printf("Report written to %s (%llu samples in the period)\n", outcome.pdf.c_str(),
                static_cast<unsigned long long>(outcome.samples));
    if (!outcome.csv.empty())
        std::printf("Day table written to %s\n", outcome.csv.c_str());
    return 0;
}

} // namespace tepora
