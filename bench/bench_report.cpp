// A report of 7 days at a sample a second (604,800 data-file lines) with a message log
// of the week: the time from the request to the written PDF (figures and drawing), on
// the offscreen platform. Target: < 5 s.
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "reports/Report.h"
#include "reports/ui/ReportPdf.h"

using namespace tepora;

namespace {

std::string Stamp(TrendTime t)
{
    return ReportTimeText(t); // "2027-01-04 00:00:00": the data file's ISO form
}

} // namespace

int main(int argc, char** argv)
{
    if (bench::HelpAsked(argc, argv, "usage: bench_report [DAYS]\n"
                                     "Writes DAYS (default 7) of samples a second and a message log to a temporary "
                                     "folder, and times the report of them."))
        return 0;
    const int days = bench::CountArgument(argc, argv, 7, "bench_report");
    if (days < 0)
        return 2;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench_report." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string base = (dir / "tepora").string();
    std::string error;
    TrendTime from = 0;
    ParseReportTime("2027-01-04", from, error);
    const TrendTime to = from + days * TrendDay;
    {
        std::FILE* f = std::fopen((base + ".CSV").c_str(), "wb");
        std::string line;
        for (TrendTime t = from; t < to; t += TrendSecond) {
            const long long i = (t - from) / TrendSecond;
            const double temp = 37.0 + ((i / 600) % 20 == 7 ? 0.8 : 0.1 * double(i % 5 - 2));
            const char door = (i / 3600) % 24 == 3 && i % 3600 < 120 ? '1' : '0';
            char buf[160];
            const int n = std::snprintf(buf, sizeof buf, "%s;%.1f;%c;0;0;0;0;45;1;1;1;0;0;0;0;0;0;0;0;0;%lld;%lld;%lld;0;0;0\r\n",
                                        Stamp(t).c_str(), temp, door, 60 + i % 3, 120 - i % 4, 200 + i % 2);
            std::fwrite(buf, 1, size_t(n), f);
        }
        std::fclose(f);
        std::FILE* m = std::fopen((base + ".Msg").c_str(), "wb");
        std::fprintf(m, "%s  [lab]  Device found: INC-6 V2.10\r\n", Stamp(from - TrendHour).c_str());
        std::fprintf(m, "%s  [lab]  {Information} Set point in force: 37.0 \u00B1 0.5 \u00B0C\r\n", Stamp(from - TrendHour).c_str());
        for (TrendTime t = from; t < to; t += 12000 * TrendSecond) {
            std::fprintf(m, "%s  [lab]  {Warning} Temperature is OUT OF VALID RANGE (37.8)\r\n", Stamp(t + 4200 * TrendSecond).c_str());
            std::fprintf(m, "%s  [lab]  {Information} Temperature is OK (37.1)\r\n", Stamp(t + 4800 * TrendSecond).c_str());
        }
        std::fclose(m);
    }
    const uintmax_t bytes = std::filesystem::file_size(base + ".CSV");

    ReportRequest request;
    request.basePath = base;
    request.from = from;
    request.to = to;
    request.out = (dir / "report.pdf").string();
    request.csv = true;
    request.user = "bench";
    request.now = to;
    const auto start = std::chrono::steady_clock::now();
    const ReportOutcome outcome = MakeReportFiles(request);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove_all(dir);
    if (!outcome.ok) {
        std::fprintf(stderr, "bench_report: %s\n", outcome.error.c_str());
        return 1;
    }
    bench::Print("report of " + std::to_string(days) + " days at 1 s (" + std::to_string(outcome.samples) +
                 " data-file lines, " + bench::Fixed(double(bytes) / 1e6, 1) + " MB): " + bench::Fixed(seconds, 2) +
                 " s (target < 5 s for 7 days)");
    return 0;
}
