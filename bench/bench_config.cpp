// A whole configuration read (ReadConfig) and a whole configuration write (SendConfig)
// against the simulated incubator in the same process, on a real pseudo-terminal, with
// no answer delay and the real clock. Each is printed beside its floor, the time that
// the protocol's own pauses take: every character sent is followed by 10 ms, every
// exchange collects with at least one 5 ms pause, every answer is followed by 1 ms,
// and every set command by 5 ms before its read-back. Each is measured twice: called
// directly, and run on the exchange worker as the program runs it (the main thread
// handling the hand-overs). Target: within 1.05 x the floor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "common/NumTools.h"
#include "incubator/ConfigTransfer.h"
#include "incubator/IncRecord.h"
#include "platform/Dialogs.h"
#include "platform/Worker.h"

namespace {

using namespace tepora;
using namespace tepora::bench;

// Counts the warning boxes instead of showing them.
class CountingDialogs final : public IDialogs {
public:
    void ShowMessage(const std::string&) override { ++messages; }
    void WarningOk(const std::string&) override { ++warnings; }
    bool WarningYesNo(const std::string&) override { return false; }
    std::string InputBox(const std::string&, const std::string&, const std::string& d) override
    {
        return d;
    }
    bool SaveFile(const SaveDialogOptions&, std::string&) override { return false; }
    void SetBusyCursor(bool) override {}
    int messages = 0;
    int warnings = 0;
};

constexpr double TargetRatio = 1.05;
constexpr double CharMs = 10.0;
constexpr double PollMs = 5.0;
constexpr double AfterAnswerMs = 1.0;
constexpr double AfterSetMs = 5.0;

// One query of one letter: two characters, one collecting pause, the pause after it.
constexpr double QueryFloorMs = 2 * CharMs + PollMs + AfterAnswerMs;

double ReadFloorMs() { return 21 * QueryFloorMs; }

// The set commands that SendConfig makes of the record, and the time their characters
// and pauses take.
double SendFloorMs(const TZEVO_Inc& r)
{
    const std::string values[] = {
        NumberToText(-20, 0, r.TempSetPoint * 10), NumberToText(-20, 0, r.TempAlarmOn),
        NumberToText(-20, 0, r.TempAlarm * 10),    NumberToText(-20, 0, r.TempOffset * 10),
        NumberToText(-20, 0, r.DoorAlarmOn),       NumberToText(-20, 0, r.AgitAlarmOn),
        NumberToText(-20, 0, r.DelayExternalAlarm), NumberToText(-20, 0, r.PWMA_low),
        NumberToText(-20, 0, r.PWMA_medium),       NumberToText(-20, 0, r.PWMA_high),
        NumberToText(-20, 0, r.PWMB_low),          NumberToText(-20, 0, r.PWMB_medium),
        NumberToText(-20, 0, r.PWMB_high),         IntToText(r.UMin, -20),
        IntToText(r.UMinDelta, -20),               IntToText(r.CoolerOnAfterOff, -20),
        IntToText(r.SuppressAlarms, -20),          IntToText(r.DelayDoorAlarm, -20),
        NumberToText(-20, 0, r.IntervalExternalAlarm), IntToText(r.TimerConstant, -20),
    };
    double ms = 0;
    for (const std::string& v : values) {
        const double chars = 1 + static_cast<double>(v.size()) + 1; // letter, value, "#"
        ms += chars * CharMs + AfterSetMs + QueryFloorMs;
    }
    return ms;
}

template <class F>
std::vector<double> Time(int n, F f)
{
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return ms;
}

double Mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return sum / static_cast<double>(v.size());
}

bool Report(const std::string& what, const std::vector<double>& ms, double floorMs)
{
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double mean = Mean(ms);
    const double ratio = mean / floorMs;
    Print(what);
    Print("  runs:               " + std::to_string(ms.size()));
    Print("  mean:               " + Fixed(mean, 1) + " ms");
    Print("  min / median / max: " + Fixed(sorted.front(), 1) + " / " +
          Fixed(sorted[sorted.size() / 2], 1) + " / " + Fixed(sorted.back(), 1) + " ms");
    Print("  floor:              " + Fixed(floorMs, 1) + " ms");
    Print("  mean / floor:       " + Fixed(ratio, 3) + " (target <= " + Fixed(TargetRatio, 3) + ": " +
          (ratio <= TargetRatio ? "met" : "NOT met") + ")");
    return ratio <= TargetRatio;
}

} // namespace

int main(int argc, char** argv)
{
    if (HelpAsked(argc, argv,
                  "usage: bench_config [N]\n"
                  "  N  how many configuration reads and writes to time (default 3)\n"))
        return 0;
    const int n = CountArgument(argc, argv, 3, "bench_config");
    if (n < 0)
        return 2;

    sim::Options options;
    options.modelNoise = false;
    SimulatedPort port("bench_config", options);
    if (!port.Ok())
        return 1;
    CountingDialogs dialogs;
    SetDialogs(&dialogs);

    ReadConfig(); // first use of the fresh line, not counted
    const bool identified = ZEVO_Inc.IncName == options.name;
    const TZEVO_Inc read = ZEVO_Inc;

    const std::vector<double> readMs = Time(n, [] { ReadConfig(); });
    const std::vector<double> sendMs = Time(n, [] { SendConfig(); });
    std::vector<double> workerReadMs, workerSendMs;
    {
        TQueueWindowThread window;
        TExchangeWorker worker(window, dialogs, nullptr);
        workerReadMs = Time(n, [&] { worker.Run("read", [] { ReadConfig(); }); });
        workerSendMs = Time(n, [&] { worker.Run("write", [] { SendConfig(); }); });
    }
    const bool unchanged = ZEVO_Inc.TempSetPoint == read.TempSetPoint &&
                           ZEVO_Inc.TimerConstant == read.TimerConstant;

    SetDialogs(nullptr);

    Print("Configuration transfers against the in-process simulator on " + port.Slave() +
          ", no answer delay");
    Print("identity read: " + std::string(identified ? "yes" : "NO") +
          ", warning boxes during the writes: " + std::to_string(dialogs.warnings));
    const bool readOk = Report("ReadConfig (21 queries)", readMs, ReadFloorMs());
    const bool sendOk = Report("SendConfig (20 set commands, each read back)", sendMs,
                               SendFloorMs(read));
    const bool workerReadOk = Report("ReadConfig on the exchange worker", workerReadMs, ReadFloorMs());
    const bool workerSendOk = Report("SendConfig on the exchange worker", workerSendMs, SendFloorMs(read));
    return identified && unchanged && dialogs.warnings == 0 && readOk && sendOk && workerReadOk && workerSendOk
               ? 0
               : 1;
}
