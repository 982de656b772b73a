// Round trip of one parameter query through the program's own exchange (QueryDevice)
// against the simulated incubator in the same process, on a real pseudo-terminal, with
// no answer delay. Prints the mean time of N queries next to its floor: the program
// sends "A#" as two characters with 10 ms after each, so no exchange can be shorter
// than 20 ms.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/IniFile.h"
#include "serial/ComPort.h"
#include "serial/Exchange.h"
#include "shell/values/ProgramValues.h"
#include "sim/Simulator.h"

namespace {

std::string Fixed(double v, int decimals)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, end) : "?";
}

void Print(const std::string& line)
{
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tepora;
    int n = 50;
    if (argc > 1) {
        std::string_view arg = argv[1];
        auto [ptr, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), n);
        if (ec != std::errc() || ptr != arg.data() + arg.size() || n < 1) {
            std::fprintf(stderr, "usage: bench_query [N]\n");
            return 2;
        }
    }

    sim::Options options;
    options.modelNoise = false;
    sim::Simulator simulator(options);
    const std::string slave = simulator.Start();
    if (slave.empty()) {
        std::fprintf(stderr, "bench_query: simulator: %s\n", simulator.Error().c_str());
        return 1;
    }

    // com_Open finds the port's device in the settings file's [Ports] section.
    char dir[] = "/tmp/bench-query-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("bench_query: mkdtemp");
        return 1;
    }
    const std::string ini = std::string(dir) + "/bench.ini";
    ResetProgramValues();
    IniFile = std::make_unique<TIniFile>(ini);
    IniFile->WriteString("Ports", "COM1", slave);

    hWinSIO = com_Open("COM1");
    RS232Port.Connected = hWinSIO >= 0 ? 1 : 0;
    if (hWinSIO < 0) {
        std::fprintf(stderr, "bench_query: com_Open of %s failed\n", slave.c_str());
        return 1;
    }
    com_Set(hWinSIO, 9600, 8, 1, 0);

    QueryDevice("A#", "A="); // first exchange on the fresh line, not counted

    std::vector<double> ms;
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        std::string value = QueryDevice("A#", "A=");
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (value != "370")
            ++wrong;
    }
    com_Close(hWinSIO);
    hWinSIO = -1;
    RS232Port.Connected = 0;
    simulator.Stop();
    unlink(ini.c_str());
    rmdir(dir);

    double sum = 0;
    for (double v : ms)
        sum += v;
    const double mean = sum / static_cast<double>(ms.size());
    const double floorMs = 2 * 10.0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    Print("QueryDevice(\"A#\") against the in-process simulator on " + slave + ", no answer delay");
    Print("queries:        " + std::to_string(n) + " (wrong or empty answers: " + std::to_string(wrong) + ")");
    Print("mean:           " + Fixed(mean, 2) + " ms");
    Print("floor:          " + Fixed(floorMs, 2) + " ms (2 characters x 10 ms)");
    Print("mean / floor:   " + Fixed(mean / floorMs, 3));
    Print("min / median / max: " + Fixed(sorted.front(), 2) + " / " + Fixed(sorted[sorted.size() / 2], 2) + " / "
          + Fixed(sorted.back(), 2) + " ms");
    return wrong == 0 ? 0 : 1;
}
