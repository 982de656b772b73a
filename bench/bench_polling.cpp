// The polling cycle on the real periodic timer against the simulated incubator in the
// same process (answering at once, on a pseudo-terminal), with the default timing:
// timer period 50 ms, read delay and sample delay 100 ms each. Runs for the given
// number of minutes (default 1) and prints, side by side with their targets:
//   - status answers decoded per minute against the limit the timing allows (a request
//     goes out at most every 150 ms: send tick, read tick 100 ms later, next send one
//     tick after that, so 400 per minute);
//   - how late the ticks start against the timer's schedule (median, p99);
//   - CPU time per minute of polling as a share of one core, for the polling thread
//     alone and for the whole process (which includes the simulator's thread);
//   - resident memory at every minute.
// With --separate-sim the simulator runs in a child process (the same library, forked
// before any thread starts), so that the memory and CPU figures are the program's
// alone: the in-process simulator keeps a log of every request it served.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include "common/Msgs.h"
#include "incubator/IncRecord.h"
#include "monitoring/PollingCycle.h"
#include "monitoring/StatusDecoder.h"
#include "monitoring/StatusView.h"
#include "monitoring/TrendFeed.h"
#include "platform/Clock.h"
#include "common/SettingsTable.h"
#include "platform/PeriodicTimer.h"
#include "serial/ComPort.h"
#include "values/ProgramValues.h"
#include "bench/BenchSupport.h"
#include "sim/Simulator.h"

namespace {

using tepora::bench::Fixed;
using tepora::bench::Percentile;
using tepora::bench::Print;
using tepora::bench::CountingView;
using tepora::bench::ProcessCpuSeconds;
using SteadyClock = std::chrono::steady_clock;

double ThreadCpuSeconds(clockid_t id)
{
    timespec ts{};
    if (clock_gettime(id, &ts) != 0)
        return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tepora;
    if (bench::HelpAsked(argc, argv,
                         "usage: bench_polling [minutes] [--separate-sim] [--no-trend]\n"
                         "  minutes         how long to poll (default 1; fractions allowed)\n"
                         "  --separate-sim  run the simulator in a child process\n"
                         "  --no-trend      leave out the trend history's feed (to compare)\n"))
        return 0;
    double minutes = 1;
    bool separateSim = false;
    bool trendFeed = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--separate-sim") {
            separateSim = true;
            continue;
        }
        if (arg == "--no-trend") {
            trendFeed = false;
            continue;
        }
        auto [ptr, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), minutes);
        if (ec != std::errc() || ptr != arg.data() + arg.size() || minutes <= 0) {
            std::fprintf(stderr, "usage: bench_polling [minutes] [--separate-sim] [--no-trend]\n");
            return 2;
        }
    }

    SetTrendFeeding(trendFeed);
    sim::Options options;
    options.modelNoise = false;
    std::unique_ptr<sim::Simulator> simulator;
    std::string slave;
    pid_t child = -1;
    if (separateSim) {
        // The child serves the port until the parent ends it (or dies).
        int fds[2];
        if (pipe(fds) != 0) {
            std::perror("bench_polling: pipe");
            return 1;
        }
        child = fork();
        if (child < 0) {
            std::perror("bench_polling: fork");
            return 1;
        }
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            sim::Simulator s(options);
            const std::string path = s.Start() + "\n";
            if (write(fds[1], path.data(), path.size()) < 0)
                _exit(1);
            close(fds[1]);
            for (;;)
                pause(); // until the parent's SIGTERM
        }
        close(fds[1]);
        char buf[512];
        std::string line;
        ssize_t n;
        while (line.find('\n') == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0)
            line.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
        slave = line.substr(0, line.find('\n'));
    } else {
        simulator = std::make_unique<sim::Simulator>(options);
        slave = simulator->Start();
        if (slave.empty())
            std::fprintf(stderr, "bench_polling: simulator: %s\n", simulator->Error().c_str());
    }
    if (slave.empty()) {
        std::fprintf(stderr, "bench_polling: no simulated port\n");
        return 1;
    }

    const std::string folder = bench::OpenPollingPort(slave, "bench_polling");
    if (folder.empty())
        return 1;
    CountingView view;
    SetStatusView(&view);

    const long expectedTicks = static_cast<long>(minutes * 60000.0 / mmTimerInt) + 100;
    // Filled in place: its pages are touched before the first minute's figure.
    std::vector<double> lateMs(static_cast<std::size_t>(expectedTicks) * 2, 0.0);
    std::size_t lateCount = 0;
    std::mutex lateMutex;
    std::atomic<bool> haveThreadClock{false};
    clockid_t threadClock{};

    ResetPollingCycle(Clock().Now());
    const auto t0 = SteadyClock::now();
    const double cpu0 = ProcessCpuSeconds();
    mmTimerID = StartPeriodicTimer(
        mmTimerInt, [] { mmTimerCallback_RS232(); },
        [&](SteadyClock::duration late) {
            if (!haveThreadClock.load()) {
                pthread_getcpuclockid(pthread_self(), &threadClock);
                haveThreadClock = true;
            }
            std::lock_guard<std::mutex> lock(lateMutex);
            if (lateCount < lateMs.size())
                lateMs[lateCount++] = std::chrono::duration<double, std::milli>(late).count();
        });
    if (mmTimerID == 0) {
        std::fprintf(stderr, "bench_polling: timer refused\n");
        return 1;
    }

    Print(std::string("Polling cycle against the ") +
          (separateSim ? "simulator in a child process" : "in-process simulator") + " on " + slave +
          ": timer 50 ms, read delay 100 ms, sample delay 100 ms, " + Fixed(minutes, 1) +
          " min, trend feed " + (trendFeed ? "on" : "off"));
    Print("minute  decoded  RSS KiB");
    std::vector<long> rss;
    const auto total = std::chrono::duration<double>(minutes * 60.0);
    long lastDecoded = 0;
    for (int m = 1;; ++m) {
        const auto mark = t0 + std::chrono::duration_cast<SteadyClock::duration>(
                                   std::min(std::chrono::duration<double>(m * 60.0), total));
        std::this_thread::sleep_until(mark);
        const long decoded = view.decoded.load();
        rss.push_back(ResidentKiB());
        Print(std::to_string(m) + "       " + std::to_string(decoded - lastDecoded) + "      " +
              std::to_string(rss.back()));
        lastDecoded = decoded;
        if (mark - t0 >= total)
            break;
    }
    const double threadCpu = haveThreadClock ? ThreadCpuSeconds(threadClock) : 0;
    Closing = true;
    StopPeriodicTimer(mmTimerID);
    mmTimerID = 0;
    const double wall = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    const double processCpu = ProcessCpuSeconds() - cpu0;
    const long decoded = view.decoded.load();

    SetStatusView(nullptr);
    com_Close(hWinSIO);
    hWinSIO = -1;
    RS232Port.Connected = 0;
    long simRequests = -1;
    if (simulator) {
        simRequests = simulator->RequestTotal();
        simulator->Stop();
    } else {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    unlink((folder + "/bench.ini").c_str());
    rmdir(folder.c_str());

    const double perMinute = static_cast<double>(decoded) / (wall / 60.0);
    const double limit = 60000.0 / 150.0;
    std::vector<double> late;
    {
        std::lock_guard<std::mutex> lock(lateMutex);
        late.assign(lateMs.begin(), lateMs.begin() + static_cast<std::ptrdiff_t>(lateCount));
    }
    const double median = Percentile(late, 0.5);
    const double p99 = Percentile(late, 0.99);
    const double maxLate = late.empty() ? 0 : *std::max_element(late.begin(), late.end());

    Print("");
    Print("figure                           measured     target");
    Print("decoded answers per minute       " + Fixed(perMinute, 1) + "        limit " +
          Fixed(limit, 0));
    Print("  ratio to the limit             " + Fixed(perMinute / limit, 4) + "       >= 0.99");
    Print("tick lateness median             " + Fixed(median, 3) + " ms");
    Print("tick lateness p99                " + Fixed(p99, 3) + " ms     < 1 ms");
    Print("tick lateness max                " + Fixed(maxLate, 3) + " ms (" +
          std::to_string(late.size()) + " ticks)");
    Print("CPU, polling thread, of one core " + Fixed(100.0 * threadCpu / wall, 3) + " %      < 1 %");
    Print("CPU, whole process, of one core  " + Fixed(100.0 * processCpu / wall, 3) +
          (separateSim ? " %" : " % (simulator included)"));
    Print("RSS first / last minute          " + std::to_string(rss.front()) + " / " +
          std::to_string(rss.back()) + " KiB   no growth");
    if (simRequests >= 0)
        Print("  (the in-process simulator logged " + std::to_string(simRequests) +
              " requests, part of that memory)");
    return 0;
}
