// Opening a large data file for the trend page.
//
// Usage: bench_datafile [lines]   (default 5000000)
// Writes a data file of that many lines (one a second, German dates, as the sample
// writer writes them) in a temporary folder, then reads it as "Open data file..." does:
// the store's configuration from its first and last lines, then every line into the
// store. Runs twice on the warm file; the better time counts.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/TrendBenchData.h"
#include "common/NumTools.h"
#include "platform/Clock.h"
#include "trends/DataFileReader.h"

using namespace tepora;
using namespace tepora::bench;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    const int lines = CountArgument(argc, argv, 5000000, "bench_datafile");
    if (lines < 0)
        return 2;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("bench_datafile." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "data.CSV").string();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            Print("cannot write " + path);
            return 1;
        }
        const long long start = 46000LL * 86400; // seconds since 1899-12-30
        std::string buf;
        for (int i = 0; i < lines; ++i) {
            const long long t = start + i;
            const long long days = t / 86400;
            int y, mo, d, h, mi, s, ms;
            DecodeDateTime(static_cast<double>(days), y, mo, d, h, mi, s, ms);
            const int sec = static_cast<int>(t % 86400);
            char line[160];
            const int n = std::snprintf(line, sizeof line,
                                        "%02d.%02d.%04d %02d:%02d:%02d;%.1f;0;0;0;1;1;%d;1;1;1;1;1;%d;0;0;0;0;0;0;%d;%d;%d;%d;%d;%d\r\n",
                                        d, mo, y, sec / 3600, sec / 60 % 60, sec % 60, 37.0 + (i % 7) * 0.1, 30 + i % 20,
                                        i % 1000 < 10 ? 0 : 1, 150 + i % 5, 160, 170, 180, 190, 200);
            buf.append(line, static_cast<size_t>(n));
            if (buf.size() > (4u << 20)) {
                std::fwrite(buf.data(), 1, buf.size(), f);
                buf.clear();
            }
        }
        std::fwrite(buf.data(), 1, buf.size(), f);
        std::fclose(f);
    }
    const double mib = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    double best = 1e9;
    uint64_t read = 0, bad = 0;
    size_t memory = 0;
    for (int run = 0; run < 2; ++run) {
        const auto a = Clock::now();
        DataFileReader reader(path);
        TrendStore store(reader.StoreConfig());
        reader.ReadMore(store);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - a).count());
        read = reader.Lines();
        bad = reader.BadLines();
        memory = store.MemoryBytes();
    }
    std::filesystem::remove_all(dir);
    Print("data file: " + std::to_string(lines) + " lines, " + Fixed(mib, 0) + " MiB");
    Print("open: " + Fixed(best, 3) + " s (target < 2 s); lines read " + std::to_string(static_cast<int32_t>(read)) +
          ", not read " + std::to_string(static_cast<int32_t>(bad)) + "; store " +
          Fixed(static_cast<double>(memory) / (1024.0 * 1024.0), 1) + " MiB");
    return 0;
}
