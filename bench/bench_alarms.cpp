// The alarms on the real pipeline: the polling cycle on the real periodic timer against
// the simulated incubator in this process (pseudo-terminal, default timing), the decoder
// and its monitors, the alarms with their delivery rule, the once-a-second check (a
// thread here, a timer of the window thread in the program), and the alarm command
// runner with a small shell script as [Alarms] Command that appends its kind and the
// real time at its start to a file.
//
//   1. Condition to command: the simulator's temperature is put out of its band at a
//      known moment (Delay 2 s, hysteresis 0.2 °C), the time until the script has
//      started, less the Delay, over several episodes; each is ended by a return into
//      the band and the clearing's command. Target: under 1 s.
//   2. A storm: with Delay 0 and no hysteresis, after every decoded answer the
//      simulator flips all six agitators offline or online and the temperature out of
//      its band or back, so each answer raises or clears eight alarms (six agitators
//      offline, the temperature, the incubator's own alarm that comes with it), until
//      a thousand have been raised (and cleared). Figures: the time that took (target within a
//      minute), the polling's answers against the limit its timing allows (400 a
//      minute; target ratio >= 0.99), and the command runner's queue: the most waiting
//      at once and the commands dropped, against its limit. Beside them, for
//      reference, the polling's figures over 20 s just before with the device left
//      alone, and the polling timer's lateness in both.
//   3. The same storm with a command that runs for a second: the runner cannot keep up,
//      so its queue reaches its limit and the oldest raises are dropped; the figures
//      show how far the queue grows (the clears of alarms whose raise reached the
//      program are never dropped and may wait beyond the limit, one for each alarm)
//      and what the polling keeps meanwhile.
//
// The machine's load shows in every figure: the first part's includes starting the
// shell (the script takes its time stamp when it runs); the storms' reference phase
// tells how much of their polling figures is the machine's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "alarms/AlarmCommand.h"
#include "alarms/Alarms.h"
#include "bench/BenchSupport.h"
#include "common/Msgs.h"
#include "common/SettingsTable.h"
#include "incubator/ConfigTransfer.h"
#include "incubator/IncRecord.h"
#include "monitoring/PollingCycle.h"
#include "monitoring/StatusListeners.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/PeriodicTimer.h"
#include "serial/ComPort.h"
#include "serial/Device.h"
#include "sim/Simulator.h"
#include "values/ProgramValues.h"

namespace tepora::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Real time in seconds since 1970, as the script's `date +%s.%N` gives it.
double RealNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double SecondsSince(SteadyClock::time_point t0)
{
    return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

bool WaitFor(const std::function<bool()>& done, double seconds, int stepMs = 2)
{
    const auto t0 = SteadyClock::now();
    while (!done()) {
        if (SecondsSince(t0) > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

// The lines the script wrote: its kind argument and the real time it started at.
struct Start {
    std::string kind;
    double at = 0;
};

std::vector<Start> ReadStarts(const std::string& path)
{
    std::vector<Start> out;
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Whole lines only: a script may be writing the last one now.
    text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::istringstream in(text);
    std::string kind;
    double at = 0;
    while (in >> kind >> at)
        out.push_back({kind, at});
    return out;
}

size_t CountKind(const std::vector<Start>& starts, const std::string& kind)
{
    return static_cast<size_t>(
        std::count_if(starts.begin(), starts.end(), [&](const Start& s) { return s.kind == kind; }));
}

// The deliveries and clearings as the runner's fellow listener sees them, and the
// runner's queue right after each hand-over: the queue grows only there, so its largest
// size is seen. Called with the alarms' lock held; the runner's counts take only the
// runner's own lock.
class Tally final : public IAlarmListener {
public:
    Tally(AlarmCommandRunner& runner, long target) : runner_(runner), target_(target) {}
    void AlarmChanged(const TAlarmEvent& e) override
    {
        const double now = RealNow();
        const size_t queued = runner_.GetCounts().queued;
        std::lock_guard<std::mutex> lock(mutex_);
        if (e.type == TAlarmEvent::Raise) {
            if (++raises == target_)
                targetAt = now;
            ++byName[AlarmName(e.id)];
        } else {
            ++clears;
        }
        maxQueued = std::max(maxQueued, queued);
    }
    void AlarmCommandDue(const TAlarmEvent&, int) override
    {
        const size_t queued = runner_.GetCounts().queued;
        std::lock_guard<std::mutex> lock(mutex_);
        maxQueued = std::max(maxQueued, queued);
    }
    long Raises()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return raises;
    }
    long Clears()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return clears;
    }
    // The raises by alarm.
    std::map<std::string, long> ByName()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return byName;
    }
    // When the target's raise came; 0 before.
    double TargetAt()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return targetAt;
    }
    size_t MaxQueued()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return maxQueued;
    }

private:
    AlarmCommandRunner& runner_;
    const long target_;
    std::mutex mutex_;
    long raises = 0;
    long clears = 0;
    double targetAt = 0;
    size_t maxQueued = 0;
    std::map<std::string, long> byName;
};

// The first decoded answer whose temperature is outside the band, after Arm().
class FirstOutOfBand final : public IStatusListener {
public:
    FirstOutOfBand(double setPoint, double band) : setPoint_(setPoint), band_(band) {}
    void Arm()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;
        at_ = 0;
    }
    double At()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return at_;
    }
    void OnAnswer(const TStatusValues& v) override
    {
        if (!v.temperature || std::fabs(*v.temperature - setPoint_) <= band_ + 1e-9)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (armed_) {
            at_ = RealNow();
            armed_ = false;
        }
    }

private:
    const double setPoint_, band_;
    std::mutex mutex_;
    bool armed_ = false;
    double at_ = 0;
};

// After every decoded answer while on: the simulator's agitators and temperature go to
// the other side, so that the next answer raises or clears them all.
class Flipper final : public IStatusListener {
public:
    explicit Flipper(sim::Simulator& s) : sim_(s) {}
    // flip false: the answers are timed and counted, the device is left alone.
    void SetOn(bool on, bool flip = true)
    {
        flip_ = flip;
        on_ = on;
    }
    // Puts the device into the good state (all online, temperature at the set point).
    void Settle() { Put(false); }
    void OnAnswer(const TStatusValues&) override
    {
        if (!on_)
            return;
        const auto now = SteadyClock::now();
        if (flip_) {
            bad_ = !bad_;
            Put(bad_);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (flips_++ == 0)
            first_ = now;
        last_ = now;
    }
    void OnNoAnswer(double) override
    {
        if (on_)
            noAnswers_.fetch_add(1);
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        flips_ = 0;
        noAnswers_ = 0;
    }
    // Reads that found no answer while on.
    long NoAnswers() const { return noAnswers_.load(); }
    long Flips()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return flips_;
    }
    // Answers a minute from the first flipped answer to the last.
    double AnswersPerMinute()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const double seconds = std::chrono::duration<double>(last_ - first_).count();
        return flips_ > 1 && seconds > 0 ? static_cast<double>(flips_ - 1) / seconds * 60.0 : 0;
    }

private:
    void Put(bool bad)
    {
        for (int k = 1; k <= sim::Agitators; ++k) {
            sim::ScenarioEvent e;
            e.kind = sim::ScenarioEvent::Kind::Online;
            e.agitator = k;
            e.flag = !bad;
            sim_.Apply(e);
        }
        sim::ScenarioEvent t;
        t.kind = sim::ScenarioEvent::Kind::Temperature;
        t.flag = true;
        t.number = bad ? 38.0 : 37.0;
        sim_.Apply(t);
        bad_ = bad;
    }
    sim::Simulator& sim_;
    std::atomic<bool> on_{false};
    std::atomic<bool> flip_{true};
    std::atomic<long> noAnswers_{0};
    std::mutex mutex_;
    long flips_ = 0;
    SteadyClock::time_point first_, last_;
    bool bad_ = false; // the polling thread's, and the caller's of Settle while off
};

// How late the polling timer's ticks start, while on.
struct Lateness {
    std::mutex mutex;
    bool on = false;
    std::vector<double> ms;
    void Set(bool value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        on = value;
        if (value)
            ms.clear();
    }
    std::vector<double> Taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ms;
    }
};
Lateness TickLateness;

void SetTemperature(sim::Simulator& s, double value)
{
    sim::ScenarioEvent e;
    e.kind = sim::ScenarioEvent::Kind::Temperature;
    e.flag = true;
    e.number = value;
    s.Apply(e);
}

// The once-a-second check of the program's alarm services.
class Checker {
public:
    Checker()
        : thread_([this] {
              std::unique_lock<std::mutex> lock(mutex_);
              while (!stop_) {
                  lock.unlock();
                  AlarmsCheck(Clock().Now());
                  lock.lock();
                  wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
              }
          })
    {
    }
    ~Checker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

TAlarmSettings Settings(int delay, double tempHysteresis, double speedHysteresis)
{
    TAlarmSettings s;
    s.delaySeconds = delay;
    s.tempHysteresis = tempHysteresis;
    s.speedHysteresis = speedHysteresis;
    s.noAnswerTimeout = 30;
    s.start = Clock().Now();
    return s;
}

struct Part1 {
    std::vector<double> beyondDelay; // condition to command start, less the Delay, s
    std::vector<double> toNoticed;   // simulator change to the first answer out of band
    std::vector<double> toDelivered; // simulator change to the delivery, less the Delay
    bool ok = true;
};

Part1 RunConditionToCommand(sim::Simulator& simulator, const std::string& startsFile, int episodes, int delay)
{
    Part1 result;
    StartAlarms(Settings(delay, 0.2, 5));
    AlarmCommandRunner runner(ReadAlarmCommandSettings(*IniFile));
    AddAlarmListener(&runner);
    double deliveredAt = 0;
    std::mutex deliveredMutex;
    class Delivered final : public IAlarmListener {
    public:
        Delivered(double& at, std::mutex& m) : at_(at), m_(m) {}
        void AlarmChanged(const TAlarmEvent& e) override
        {
            if (e.type != TAlarmEvent::Raise || e.id.kind != TAlarmKind::Temperature)
                return;
            std::lock_guard<std::mutex> lock(m_);
            at_ = RealNow();
        }

    private:
        double& at_;
        std::mutex& m_;
    } delivered(deliveredAt, deliveredMutex);
    AddAlarmListener(&delivered);
    FirstOutOfBand noticed(37.0, 0.5);
    AddStatusListener(&noticed, statusslot::Alarms + 1);
    std::mt19937 random(7);
    {
        Checker check;
        for (int i = 0; i < episodes; ++i) {
            // A random phase against the polling cycle (one cycle is 150 ms).
            std::this_thread::sleep_for(std::chrono::milliseconds(500 + random() % 150));
            const size_t before = CountKind(ReadStarts(startsFile), "alarm");
            noticed.Arm();
            const double changed = RealNow();
            SetTemperature(simulator, 38.0);
            if (!WaitFor([&] { return CountKind(ReadStarts(startsFile), "alarm") > before; }, delay + 10.0)) {
                std::fprintf(stderr, "bench_alarms: episode %d: the command did not start\n", i + 1);
                result.ok = false;
                break;
            }
            std::vector<Start> alarms;
            for (const Start& s : ReadStarts(startsFile))
                if (s.kind == "alarm")
                    alarms.push_back(s);
            result.beyondDelay.push_back(alarms.back().at - changed - delay);
            result.toNoticed.push_back(noticed.At() - changed);
            {
                std::lock_guard<std::mutex> lock(deliveredMutex);
                result.toDelivered.push_back(deliveredAt - changed - delay);
            }
            // Back into the band, and the clearing's command.
            const size_t clearsBefore = CountKind(ReadStarts(startsFile), "clear");
            SetTemperature(simulator, 37.0);
            if (!WaitFor([&] { return CountKind(ReadStarts(startsFile), "clear") > clearsBefore; }, 10.0)) {
                std::fprintf(stderr, "bench_alarms: episode %d: the clearing's command did not start\n", i + 1);
                result.ok = false;
                break;
            }
        }
    }
    RemoveStatusListener(&noticed);
    RemoveAlarmListener(&delivered);
    RemoveAlarmListener(&runner);
    runner.Stop(2000);
    StopAlarms();
    return result;
}

struct Part2 {
    long raises = 0, clears = 0, flips = 0;
    double raiseSeconds = 0;  // first flip to the target's raise
    double perMinute = 0;     // answers a minute while flipping
    double referencePerMinute = 0; // the same with the device left alone, before
    std::vector<double> lateMs, referenceLateMs; // the ticks' lateness in both
    long noAnswers = 0, referenceNoAnswers = 0;  // reads without an answer in both
    std::map<std::string, long> byName; // raises by alarm
    size_t maxQueued = 0;
    AlarmCommandRunner::Counts counts;
    size_t scriptLines = 0;   // the starts the script wrote
    bool drained = false;     // the runner ended with nothing waiting or running
    bool ok = true;
};

Part2 RunStorm(sim::Simulator& simulator, const std::string& startsFile, long target, int referenceSeconds)
{
    Part2 result;
    std::filesystem::remove(startsFile);
    Flipper flipper(simulator);
    flipper.Settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // an answer of the good state
    StartAlarms(Settings(0, 0, 0));
    AlarmCommandRunner runner(ReadAlarmCommandSettings(*IniFile));
    AddAlarmListener(&runner);
    Tally tally(runner, target);
    AddAlarmListener(&tally);
    AddStatusListener(&flipper, statusslot::Exporters + 10);
    {
        Checker check;
        // A few answers of the good state: every agitator has been online.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        // The reference: the same polling and alarms with the device left alone, for
        // the machine's share of what the storm's figures show.
        TickLateness.Set(true);
        flipper.SetOn(true, false);
        std::this_thread::sleep_for(std::chrono::seconds(referenceSeconds));
        flipper.SetOn(false);
        result.referencePerMinute = flipper.AnswersPerMinute();
        result.referenceNoAnswers = flipper.NoAnswers();
        result.referenceLateMs = TickLateness.Taken();
        flipper.Reset();

        const double t0 = RealNow();
        TickLateness.Set(true);
        flipper.SetOn(true);
        if (!WaitFor([&] { return tally.Raises() >= target; }, 120.0, 5)) {
            std::fprintf(stderr, "bench_alarms: only %ld raises in 120 s\n", tally.Raises());
            result.ok = false;
        }
        flipper.SetOn(false);
        result.lateMs = TickLateness.Taken();
        TickLateness.Set(false);
        result.raiseSeconds = tally.TargetAt() > 0 ? tally.TargetAt() - t0 : -1;
        result.flips = flipper.Flips();
        result.perMinute = flipper.AnswersPerMinute();
        result.noAnswers = flipper.NoAnswers();
        // Wait out the answer in flight, then settle: the last alarms clear.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        flipper.Settle();
        WaitFor([&] { return tally.Clears() >= tally.Raises(); }, 5.0, 5);
        result.drained = WaitFor(
            [&] {
                const auto c = runner.GetCounts();
                return c.queued == 0 && c.running == 0;
            },
            60.0, 5);
    }
    RemoveStatusListener(&flipper);
    RemoveAlarmListener(&tally);
    RemoveAlarmListener(&runner);
    runner.Stop(5000);
    result.counts = runner.GetCounts();
    result.raises = tally.Raises();
    result.clears = tally.Clears();
    result.maxQueued = tally.MaxQueued();
    result.byName = tally.ByName();
    result.scriptLines = ReadStarts(startsFile).size();
    StopAlarms();
    return result;
}

void PrintStorm(const Part2& p, long raises)
{
    const double limit = 60000.0 / 150.0;
    const double perMinute = p.perMinute;
    Print("figure                                           measured             target");
    Print("raises / clears delivered                        " + std::to_string(p.raises) + " / " +
          std::to_string(p.clears) + "          (" + std::to_string(p.flips) + " flips)");
    std::string kinds;
    for (const auto& [name, n] : p.byName)
        kinds += (kinds.empty() ? "" : ", ") + name + " " + std::to_string(n);
    Print("  raises by alarm: " + kinds);
    Print("time to the " + std::to_string(raises) + "th raise                          " +
          (p.raiseSeconds < 0 ? std::string("not reached") : Fixed(p.raiseSeconds, 1) + " s") +
          "               <= 60 s");
    Print("decoded answers per minute, first to last flip   " + Fixed(perMinute, 1) + "                limit " +
          Fixed(limit, 0));
    Print("  ratio to the limit                             " + Fixed(perMinute / limit, 4) + "               >= 0.99");
    // The runner drops raises beyond its limit but never the clear of an alarm whose
    // raise reached the program: one such clear per alarm can wait beyond the limit.
    const size_t bound = AlarmCommandRunner::QueueLimit + p.byName.size();
    Print("  the same, the device left alone just before     " + Fixed(p.referencePerMinute, 1) + " (ratio " +
          Fixed(p.referencePerMinute / limit, 4) + ")");
    Print("reads without an answer, flipping / alone        " + std::to_string(p.noAnswers) + " / " +
          std::to_string(p.referenceNoAnswers));
    Print("tick lateness p99 / max while flipping           " + Fixed(Percentile(p.lateMs, 0.99), 2) + " / " +
          Fixed(p.lateMs.empty() ? 0 : *std::max_element(p.lateMs.begin(), p.lateMs.end()), 1) + " ms");
    Print("  the same, the device left alone just before     " + Fixed(Percentile(p.referenceLateMs, 0.99), 2) +
          " / " +
          Fixed(p.referenceLateMs.empty() ? 0 : *std::max_element(p.referenceLateMs.begin(), p.referenceLateMs.end()),
                1) +
          " ms");
    Print("command queue, most waiting at once              " + std::to_string(p.maxQueued) +
          "                    <= " + std::to_string(bound) + " (QueueLimit " +
          std::to_string(AlarmCommandRunner::QueueLimit) + " + one clear for each of the " +
          std::to_string(p.byName.size()) + " alarms)");
    Print("commands dropped (raises / their clears)         " + std::to_string(p.counts.droppedAlarms) + " / " +
          std::to_string(p.counts.droppedClears));
    Print("commands started / finished / failed to start    " + std::to_string(p.counts.started) + " / " +
          std::to_string(p.counts.finished) + " / " + std::to_string(p.counts.failedToStart) +
          "  (most running at once " + std::to_string(p.counts.maxRunningSeen) + ")");
    Print("starts the script wrote                          " + std::to_string(p.scriptLines) +
          (p.drained ? "" : "  (the runner had not drained in 60 s)"));
}

int Run(int episodes, long raises)
{
    const int delay = 2;
    const int referenceSeconds = 20;
    sim::Options options;
    options.modelNoise = false;
    options.online = {true, true, true, true, true, true};
    auto simulator = std::make_unique<sim::Simulator>(options);
    const std::string slave = simulator->Start();
    if (slave.empty()) {
        std::fprintf(stderr, "bench_alarms: simulator: %s\n", simulator->Error().c_str());
        return 1;
    }
    const std::string folder = OpenPollingPort(slave, "bench_alarms");
    if (folder.empty())
        return 1;
    OpenMsgFile(folder + "/bench.Msg");

    // The command: its kind and the real time at its start, one line each (one write
    // with O_APPEND: the commands running at once do not mix their lines).
    const std::string startsFile = folder + "/starts";
    const std::string script = folder + "/alarm-command.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\n"
               "t=$(date +%s.%N)\n"
               "echo \"$1 $t\" >> '"
            << startsFile << "'\n";
    }
    chmod(script.c_str(), 0700);
    const std::string slowScript = folder + "/slow-command.sh";
    {
        std::ofstream out(slowScript);
        out << "#!/bin/sh\n"
               "t=$(date +%s.%N)\n"
               "echo \"$1 $t\" >> '"
            << startsFile << "'\nsleep 1\n";
    }
    chmod(slowScript.c_str(), 0700);
    IniFile->WriteString("Alarms", "Command", script);

    // The device's name and configuration, as the start-up reads them: the temperature
    // alarm's switch, set point and band, the agitators' band.
    IdentifyDevice();
    ReadConfig();
    if (ZEVO_Inc.IncName.empty() || ZEVO_Inc.TempAlarmOn != 1) {
        std::fprintf(stderr, "bench_alarms: the configuration was not read\n");
        return 1;
    }

    CountingView view;
    SetStatusView(&view);
    ResetPollingCycle(Clock().Now());
    mmTimerID = StartPeriodicTimer(
        mmTimerInt, [] { mmTimerCallback_RS232(); },
        [](SteadyClock::duration late) {
            std::lock_guard<std::mutex> lock(TickLateness.mutex);
            if (TickLateness.on)
                TickLateness.ms.push_back(std::chrono::duration<double, std::milli>(late).count());
        });
    if (mmTimerID == 0) {
        std::fprintf(stderr, "bench_alarms: timer refused\n");
        return 1;
    }
    if (!WaitFor([&] { return view.decoded > 5; }, 10)) {
        std::fprintf(stderr, "bench_alarms: no answers\n");
        return 1;
    }

    Print("Alarms on the polling cycle against the in-process simulator on " + slave +
          " (timer 50 ms, read and sample delay 100 ms), the command a shell script; " +
          std::to_string(std::thread::hardware_concurrency()) + " processors, load average " + [] {
              double load[1] = {0};
              return getloadavg(load, 1) == 1 ? Fixed(load[0], 1) : std::string("?");
          }());
    Print("");
    Print("1. Condition to command: temperature 37.0 -> 38.0 (band 37.0 +/- 0.5), Delay " +
          std::to_string(delay) + " s, TempHysteresis 0.2, " + std::to_string(episodes) + " episodes");
    const Part1 p1 = RunConditionToCommand(*simulator, startsFile, episodes, delay);
    if (!p1.beyondDelay.empty()) {
        const auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
        Print("figure                                           median      max       target");
        Print("change to command started, less Delay            " + Fixed(Percentile(p1.beyondDelay, 0.5) * 1000, 1) +
              " ms    " + Fixed(worst(p1.beyondDelay) * 1000, 1) + " ms   < 1000 ms");
        Print("  of it: change to first answer out of band      " + Fixed(Percentile(p1.toNoticed, 0.5) * 1000, 1) +
              " ms    " + Fixed(worst(p1.toNoticed) * 1000, 1) + " ms");
        Print("  change to delivery, less Delay                 " + Fixed(Percentile(p1.toDelivered, 0.5) * 1000, 1) +
              " ms    " + Fixed(worst(p1.toDelivered) * 1000, 1) + " ms");
        Print("  (" + std::to_string(p1.beyondDelay.size()) + " episodes measured; the script's time stamp is "
              "taken after the shell and date have started)");
    }

    Print("");
    Print("2. Storm: Delay 0, no hysteresis; after each answer all 6 agitators and the temperature flip, "
          "until " + std::to_string(raises) + " alarms are raised");
    const Part2 p2 = RunStorm(*simulator, startsFile, raises, referenceSeconds);
    PrintStorm(p2, raises);

    // The same storm with a command that takes a second (a mail through a slow server):
    // four at a time keep up with four a second, so the queue fills to its limit and
    // the oldest raises give way.
    IniFile->WriteString("Alarms", "Command", slowScript);
    Print("");
    Print("3. The same storm with a command that runs for 1 s (MaxRunning 4)");
    const Part2 p3 = RunStorm(*simulator, startsFile, raises, referenceSeconds);
    PrintStorm(p3, raises);

    Closing = true;
    StopPeriodicTimer(mmTimerID);
    mmTimerID = 0;
    SetStatusView(nullptr);
    com_Close(hWinSIO);
    hWinSIO = -1;
    simulator->Stop();
    CloseMsgFile();
    IniFile.reset();
    std::filesystem::remove_all(folder);
    return p1.ok && p2.ok && p3.ok ? 0 : 1;
}

} // namespace
} // namespace tepora::bench

int main(int argc, char** argv)
{
    using namespace tepora::bench;
    if (HelpAsked(argc, argv,
                  "usage: bench_alarms [EPISODES [RAISES]]\n"
                  "Runs the polling cycle, the alarms and the alarm command (a shell script)\n"
                  "against the in-process simulator. First it puts the temperature out of its\n"
                  "band EPISODES times (default 10; Delay 2 s) and prints the time from the\n"
                  "change to the command's start less the Delay. Then it flips the agitators and\n"
                  "the temperature after every answer until RAISES alarms (default 1000) are\n"
                  "raised and cleared, once with a quick command and once with one that runs for\n"
                  "a second, and prints the time that took, the polling's ratio to its limit and\n"
                  "the command queue's largest size and drops. About three minutes.\n"))
        return 0;
    const int episodes = CountArgument(argc, argv, 10, "bench_alarms");
    if (episodes < 0)
        return 2;
    long raises = 1000;
    if (argc > 2) {
        raises = PositiveNumber(argv[2]);
        if (raises < 1) {
            std::fprintf(stderr, "usage: bench_alarms [EPISODES [RAISES]]\n");
            return 2;
        }
    }
    return Run(episodes, raises);
}
