#pragma once
// What the benchmarks share: the count argument, figures as text, and the simulated
// incubator in this process on a pseudo-terminal that the program's COM1 is mapped to.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/StatusView.h"
#include "sim/Simulator.h"

namespace tepora::bench {

// The optional first argument as a positive count; defaultValue without one. Prints
// "usage: <program> [N]" and gives -1 when it is not a positive whole number.
int CountArgument(int argc, char** argv, int defaultValue, const char* program);
// True when an argument is --help or -h: usage is then printed to standard output and
// the program should end with success, touching nothing.
bool HelpAsked(int argc, char** argv, const char* usage);
// A whole number of at least 0 from text; -1 when the text is not one.
int PositiveNumber(const char* text);
// A number with the given decimals, "." as decimal point whatever the locale.
std::string Fixed(double value, int decimals);
// One line to standard output, flushed.
void Print(const std::string& line);

// CPU time (user and system) this process has used so far, in seconds.
double ProcessCpuSeconds();
// A field of /proc/<pid>/status in KiB, such as "VmRSS" or "VmHWM"; pid 0: this
// process. -1 when the process or the field is not there.
long long StatusKiB(const char* field, int pid = 0);

// Counts decoded answers: the decoder shows the temperature once per answer.
// The p-quantile (0..1) of the values: the one at the rounded rank p x (n - 1) of the
// sorted values; 0 without values.
double Percentile(std::vector<double> values, double p);

// The polling cycle's port on the simulator's pseudo-terminal slave, as the start-up
// leaves it: a settings file in a new temporary folder mapping COM1 to slave, the port
// open at 9600,8,1, and the program's defaults for the timer, the delays and the
// monitors. Returns the folder (the settings file is its bench.ini); empty, after a line
// on standard error naming program, when it cannot.
std::string OpenPollingPort(const std::string& slave, const char* program);

class CountingView final : public TNullStatusView {
public:
    void SetCurrTemp(const std::string&) override { ++decoded; }
    std::atomic<long> decoded{0};
};

// Starts the simulator, maps COM1 to its port in a temporary settings file, and opens
// and sets up the port (9600, 8 data bits, 1 stop bit, no parity) as the device search
// does: hWinSIO and Connected are set. The destructor closes and removes it all.
class SimulatedPort {
public:
    SimulatedPort(const char* program, const sim::Options& options);
    ~SimulatedPort();
    SimulatedPort(const SimulatedPort&) = delete;
    SimulatedPort& operator=(const SimulatedPort&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Slave() const { return slave_; }
    sim::Simulator& Simulator() { return *simulator_; }

private:
    std::unique_ptr<sim::Simulator> simulator_;
    std::string slave_;
    std::string dir_;
    std::string ini_;
    bool ok_ = false;
};

} // namespace tepora::bench
