// Round trip of one parameter query through the program's own exchange (QueryDevice)
// against the simulated incubator in the same process, on a real pseudo-terminal, with
// no answer delay. Prints the mean time of N queries next to its floor: the program
// sends "A#" as two characters with 10 ms after each, so no exchange can be shorter
// than 20 ms.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "serial/Exchange.h"

int main(int argc, char** argv)
{
    using namespace tepora;
    using namespace tepora::bench;
    if (HelpAsked(argc, argv,
                  "usage: bench_query [N]\n"
                  "  N  how many parameter queries to time (default 50)\n"))
        return 0;
    const int n = CountArgument(argc, argv, 50, "bench_query");
    if (n < 0)
        return 2;

    sim::Options options;
    options.modelNoise = false;
    SimulatedPort port("bench_query", options);
    if (!port.Ok())
        return 1;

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

    double sum = 0;
    for (double v : ms)
        sum += v;
    const double mean = sum / static_cast<double>(ms.size());
    const double floorMs = 2 * 10.0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    Print("QueryDevice(\"A#\") against the in-process simulator on " + port.Slave() + ", no answer delay");
    Print("queries:        " + std::to_string(n) + " (wrong or empty answers: " + std::to_string(wrong) + ")");
    Print("mean:           " + Fixed(mean, 2) + " ms");
    Print("floor:          " + Fixed(floorMs, 2) + " ms (2 characters x 10 ms)");
    Print("mean / floor:   " + Fixed(mean / floorMs, 3));
    Print("min / median / max: " + Fixed(sorted.front(), 2) + " / " + Fixed(sorted[sorted.size() / 2], 2) + " / "
          + Fixed(sorted.back(), 2) + " ms");
    return wrong == 0 ? 0 : 1;
}
