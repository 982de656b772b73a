// Losing and regaining the incubator, with the real polling timer, the connection-health
// monitor and the reconnect worker against the simulated incubator in this process:
//   - from a hang-up (the simulator stops, its link goes) to the loss being logged;
//   - the CPU the process uses while the device is gone;
//   - from the device reappearing at the same link to the first decoded answer.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "common/Msgs.h"
#include "connection/Reconnect.h"
#include "monitoring/PollingCycle.h"
#include "monitoring/StatusView.h"
#include "platform/Clock.h"
#include "common/SettingsTable.h"
#include "platform/PeriodicTimer.h"
#include "serial/ComPort.h"
#include "serial/Device.h"
#include "serial/LinkHealth.h"
#include "sim/Simulator.h"
#include "values/ProgramValues.h"

namespace tepora::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point t0)
{
    return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

// Checks done about once per millisecond, so a measured time can be late by roughly that step. The
// condition is tested before the limit, and false means that the limit passed without it coming
// true.
bool WaitFor(const std::function<bool()>& done, double seconds)
{
    const auto t0 = SteadyClock::now();
    while (!done()) {
        if (SecondsSince(t0) > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A simulator served at link (a new pseudo-terminal behind the same name each time).
std::unique_ptr<sim::Simulator> Plug(const std::string& link)
{
    // The simulator is started before the link is made, so the name never leads to a port that is
    // not served yet. The caller owns the simulator; destroying it is what hangs the line up.
    auto s = std::make_unique<sim::Simulator>(sim::Options{});
    const std::string slave = s->Start();
    // create_symlink fails if the name exists, so an old link has to go first. Removing a missing
    // one is no error.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(slave, link);
    return s;
}

int Run(int rounds)
{
    const int interval = 5;
    char folder[] = "/tmp/bench_reconnect.XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string dir = folder;
    const std::string link = dir + "/ttyINC0";
    IniFile = std::make_unique<TIniFile>(dir + "/bench.Ini");
    IniFile->WriteString("Ports", "COM1", link);
    IniFile->WriteString("RS232", "ReconnectInterval", std::to_string(interval));
    OpenMsgFile(dir + "/bench.Msg");
    CountingView view;
    SetStatusView(&view);

    auto device = Plug(link);
    FindDevice();
    IdentifyDevice();
    if (RS232Port.Connected != 1) {
        std::fprintf(stderr, "bench_reconnect: the simulated incubator was not found\n");
        return 1;
    }
    SampleDelay = 0.1;
    ReadDelay = 0.1;
    ResetPollingCycle(Clock().Now());
    StartLinkHealth();
    const uint32_t timer = StartPeriodicTimer(50, [] { mmTimerCallback_RS232(); });
    StartReconnect();

    std::vector<double> lostAfter, answerAfter;
    double cpuShare = 0;
    for (int round = 0; round < rounds; ++round) {
        if (!WaitFor([&] { return view.decoded > 5; }, 30)) {
            std::fprintf(stderr, "bench_reconnect: no answers\n");
            return 1;
        }
        // Unplug.
        const auto unplugged = SteadyClock::now();
        device.reset();
        std::filesystem::remove(link);
        if (!WaitFor([] { return LinkHealthState() == TLinkState::Disconnected; }, 10)) {
            std::fprintf(stderr, "bench_reconnect: the loss was not noticed\n");
            return 1;
        }
        lostAfter.push_back(SecondsSince(unplugged));

        // Gone for three attempts' worth of time: the CPU this process uses meanwhile.
        const double cpu0 = ProcessCpuSeconds();
        const auto wall0 = SteadyClock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3 * interval));
        cpuShare = std::max(cpuShare, (ProcessCpuSeconds() - cpu0) / SecondsSince(wall0));

        // Plug a new device in at the same link.
        view.decoded = 0;
        const auto plugged = SteadyClock::now();
        device = Plug(link);
        if (!WaitFor([&] { return view.decoded > 0; }, 3.0 * interval + 10)) {
            std::fprintf(stderr, "bench_reconnect: no answer after the device came back\n");
            return 1;
        }
        answerAfter.push_back(SecondsSince(plugged));
    }

    // What the device events could do here: the simulated device behind a link is a
    // pseudo-terminal, which sends none, so its return is found at the interval.
    const std::string events = ReconnectEventSource();
    StopReconnect();
    StopPeriodicTimer(timer);
    SetStatusView(nullptr);
    device.reset();
    if (hWinSIO >= 0)
        com_Close(hWinSIO);
    CloseMsgFile();
    std::filesystem::remove_all(dir);

    const auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    Print("rounds: " + std::to_string(rounds) + ", ReconnectInterval " + std::to_string(interval) + " s");
    Print("hang-up to lost message, worst: " + Fixed(worst(lostAfter) * 1000, 0) + " ms (target < 1000 ms)");
    Print("CPU while disconnected, worst round: " + Fixed(cpuShare * 100, 3) +
          " % of one core (target < 0.1 %)");
    Print("device events: " + events + " (a pseudo-terminal behind a link sends none: the return below is "
          "found by the interval's attempts)");
    Print("device back to first decoded answer, worst: " + Fixed(worst(answerAfter), 2) + " s (target < " +
          std::to_string(interval + 3) + " s)");
    return 0;
}

} // namespace
} // namespace tepora::bench

// Exits with 2 when the round count is rejected, otherwise with the result of Run.
int main(int argc, char** argv)
{
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("usage: bench_reconnect [ROUNDS]\n"
                    "Unplugs and replugs the simulated incubator ROUNDS times (default 3; about\n"
                    "25 s each) and prints the time from the hang-up to the lost message, the CPU\n"
                    "used while the device is gone, and the time from the device's return to the\n"
                    "first decoded answer, each beside its target.\n");
        return 0;
    }
    const int rounds = tepora::bench::CountArgument(argc, argv, 3, "bench_reconnect");
    if (rounds < 0)
        return 2;
    return tepora::bench::Run(rounds);
}
