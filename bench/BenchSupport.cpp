#include "bench/BenchSupport.h"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "common/SettingsTable.h"
#include "incubator/IncRecord.h"
#include "monitoring/StatusDecoder.h"
#include "platform/IniFile.h"
#include "serial/ComPort.h"
#include "values/ProgramValues.h"

namespace tepora::bench {

bool HelpAsked(int argc, char** argv, const char* usage)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

int PositiveNumber(const char* text)
{
    int n = 0;
    const std::string_view arg = text;
    auto [ptr, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), n);
    if (arg.empty() || ec != std::errc() || ptr != arg.data() + arg.size() || n < 0)
        return -1;
    return n;
}

int CountArgument(int argc, char** argv, int defaultValue, const char* program)
{
    if (argc <= 1)
        return defaultValue;
    const int n = PositiveNumber(argv[1]);
    if (n < 1) {
        std::fprintf(stderr, "usage: %s [N]\n", program);
        return -1;
    }
    return n;
}

std::string Fixed(double value, int decimals)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, end) : "?";
}

void Print(const std::string& line)
{
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long long StatusKiB(const char* field, int pid)
{
    std::ifstream in(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) {
            long long v = 0;
            for (char c : line.substr(key.size()))
                if (c >= '0' && c <= '9')
                    v = v * 10 + (c - '0');
            return v;
        }
    return -1;
}

SimulatedPort::SimulatedPort(const char* program, const sim::Options& options)
    : simulator_(std::make_unique<sim::Simulator>(options))
{
    slave_ = simulator_->Start();
    if (slave_.empty()) {
        std::fprintf(stderr, "%s: simulator: %s\n", program, simulator_->Error().c_str());
        return;
    }
    // com_Open finds the port's device in the settings file's [Ports] section.
    std::string pattern = "/tmp/" + std::string(program) + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        std::perror("mkdtemp");
        return;
    }
    dir_ = buf.data();
    ini_ = dir_ + "/bench.ini";
    ResetProgramValues();
    IniFile = std::make_unique<TIniFile>(ini_);
    IniFile->WriteString("Ports", "COM1", slave_);

    hWinSIO = com_Open("COM1");
    RS232Port.Connected = hWinSIO >= 0 ? 1 : 0;
    if (hWinSIO < 0) {
        std::fprintf(stderr, "%s: com_Open of %s failed\n", program, slave_.c_str());
        return;
    }
    com_Set(hWinSIO, 9600, 8, 1, 0);
    ok_ = true;
}

SimulatedPort::~SimulatedPort()
{
    if (hWinSIO >= 0)
        com_Close(hWinSIO);
    hWinSIO = -1;
    RS232Port.Connected = 0;
    simulator_->Stop();
    IniFile.reset();
    if (!ini_.empty())
        unlink(ini_.c_str());
    if (!dir_.empty())
        rmdir(dir_.c_str());
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

std::string OpenPollingPort(const std::string& slave, const char* program)
{
    char dir[] = "/tmp/bench-polling-XXXXXX";
    if (!mkdtemp(dir)) {
        std::fprintf(stderr, "%s: mkdtemp: cannot make a folder for the settings\n", program);
        return std::string();
    }
    ResetProgramValues();
    IniFile = std::make_unique<TIniFile>(std::string(dir) + "/bench.ini");
    IniFile->WriteString("Ports", "COM1", slave);
    hWinSIO = com_Open("COM1");
    if (hWinSIO < 0) {
        std::fprintf(stderr, "%s: com_Open of %s failed\n", program, slave.c_str());
        return std::string();
    }
    com_Set(hWinSIO, 9600, 8, 1, 0);
    RS232Port.Connected = 1;
    // The program's defaults.
    mmTimerInt = 50;
    ReadDelay = 100 * 0.001;
    SampleDelay = 100 * 0.001;
    def_UMin = 60;
    def_Temp = 37.0;
    InitIncRecord();
    ResetStatusDecoder();
    return dir;
}

} // namespace tepora::bench
