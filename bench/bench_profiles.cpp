// Reading a long temperature profile, as the Profiles page and --profile do.
//
// Usage: bench_profiles [steps]   (default 10000)
// Writes a profile of that many steps (without the CO2 keys: 10,000 steps stay under
// the size bound of a profile file) in a temporary folder and reads it through ReadProfileFile; the best of five counts.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "profiles/ProfileFile.h"

using namespace tepora;
using namespace tepora::bench;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    const int steps = CountArgument(argc, argv, 10000, "bench_profiles");
    if (steps < 0)
        return 2;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("bench_profiles." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "Long.Ini").string();
    TProfile p;
    p.name = "Long";
    for (int i = 0; i < steps; ++i) {
        TProfileStep s;
        s.name = "Step number " + std::to_string(i + 1);
        s.duration = 60 + i % 3600;
        s.temperature = 20.0 + (i % 200) / 10.0;
        p.steps.push_back(s);
    }
    std::string error;
    if (!WriteProfileFile(path, p, false, error)) {
        Print(error);
        return 1;
    }
    double best = 1e9;
    bool ok = true;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = Clock::now();
        const TProfileRead r = ReadProfileFile(path);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        ok = ok && r.ok && static_cast<int>(r.profile.steps.size()) == steps;
        best = std::min(best, s);
    }
    char line[200];
    std::snprintf(line, sizeof line, "profile of %d steps (%ju bytes): read in %.4f s (target < 0.2 s)%s", steps,
                  static_cast<uintmax_t>(std::filesystem::file_size(path)), best, ok ? "" : "; NOT READ WHOLE");
    Print(line);
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
