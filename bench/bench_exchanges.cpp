// How the window thread fares while the device is slow or gone, and how fast the
// program ends on SIGTERM.
//
// 1. The longest gap of the window thread's event loop (a 1 ms timer counts the time
//    between its firings) while the exchange worker runs, in this process on the
//    offscreen platform with the progress window up: a device search and identification
//    against a silent simulated incubator (about 21.5 s), a configuration read and a
//    configuration write against an answering one. Target: under 50 ms.
// 2. The time from SIGTERM to the end of the process, for the test host program with
//    the simulator as child processes: during the start-up search of a silent device,
//    during the start-up configuration read of a slow device, and during the retries of
//    a write whose first value the device rereads wrongly. Target: under 1 s. Needs
//    tepora-testhost and tepora-sim beside this program (a build with tests).
// 3. The time from the start of the test host program to its first window on screen
//    (the debug log's "First window on screen" line, polled every millisecond): against
//    a silent pseudo-terminal, a silent simulator and an answering one. Target: under 1 s.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchSupport.h"
#include "incubator/ConfigTransfer.h"
#include "platform/Dialogs.h"
#include "platform/Worker.h"
#include "platform/qt/QtWorker.h"
#include "serial/ComPort.h"
#include "serial/Device.h"
#include "serial/PortUse.h"
#include "values/ProgramValues.h"

namespace {

using namespace tepora;
using namespace tepora::bench;

constexpr double GapTargetMs = 50.0;
constexpr double ExitTargetMs = 1000.0;

// Answers every box at once.
class QuietBoxes final : public IDialogs {
public:
    void ShowMessage(const std::string&) override {}
    void WarningOk(const std::string&) override {}
    bool WarningYesNo(const std::string&) override { return false; }
    std::string InputBox(const std::string&, const std::string&, const std::string& d) override { return d; }
    bool SaveFile(const SaveDialogOptions&, std::string&) override { return false; }
    void SetBusyCursor(bool) override {}
};

// Runs job on the worker while a 1 ms timer watches the window thread; the longest
// gap between two firings, in ms.
double LongestGap(TExchangeWorker& worker, const std::string& text, const std::function<void()>& job,
                  double& totalMs)
{
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0 && now - last > longest)
            longest = now - last;
        last = now;
    });
    clock.start();
    timer.start();
    worker.Run(text, job);
    timer.stop();
    totalMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return static_cast<double>(longest) / 1e6;
}

bool ReportGap(const std::string& what, double gapMs, double totalMs)
{
    const bool met = gapMs < GapTargetMs;
    Print("  " + what + ": longest gap " + Fixed(gapMs, 1) + " ms over " + Fixed(totalMs / 1000, 1) +
          " s (target < " + Fixed(GapTargetMs, 0) + " ms: " + (met ? "met" : "NOT met") + ")");
    return met;
}

bool WindowGaps()
{
    Print("1. Window thread's longest event-loop gap while the exchange worker runs");
    QuietBoxes boxes;
    SetDialogs(&boxes);
    QtWindowThread window;
    QtProgressWindow progress;
    TExchangeWorker worker(window, boxes, &progress);
    bool ok = true;
    {
        sim::Options silent;
        silent.modelNoise = false;
        silent.silent = true;
        SimulatedPort port("bench_exchanges", silent);
        if (!port.Ok())
            return false;
        // The search opens the port itself.
        com_Close(hWinSIO);
        hWinSIO = -1;
        RS232Port.Connected = 0;
        double total = 0;
        const double gap = LongestGap(worker, "Searching for the incubator...", [] {
            PortUse use;
            FindDevice();
            IdentifyDevice();
        }, total);
        ok = ReportGap("silent device search and identification", gap, total) && ok;
    }
    {
        sim::Options options;
        options.modelNoise = false;
        SimulatedPort port("bench_exchanges", options);
        if (!port.Ok())
            return false;
        double total = 0;
        double gap = LongestGap(worker, ReadProgressText(0), [] { ReadConfig(); }, total);
        ok = ReportGap("configuration read", gap, total) && ok;
        gap = LongestGap(worker, WriteProgressText(0), [] { SendConfig(); }, total);
        ok = ReportGap("configuration write", gap, total) && ok;
    }
    SetDialogs(nullptr);
    return ok;
}

// --- SIGTERM to exit -------------------------------------------------------------------

std::string BinDir(const char* argv0)
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argv0);
    return self.substr(0, self.rfind('/'));
}

bool Exists(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& out)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

bool WaitFor(const std::function<bool()>& pred, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct ExitCase {
    const char* what;
    std::vector<std::string> simArgs;
    std::string ini;                      // settings file before the start ({LINK}: the port)
    std::vector<std::string> hostArgs;    // extra ({DIR}: the folder)
    std::string waitFile;                 // the program's file that tells it is inside the step
    std::string waitText;
    int afterMs;                          // then this long before SIGTERM
    std::string proofText;                // in the message log afterwards ("!": not in it): it was inside the step
};

bool ExitTime(const std::string& bin, const ExitCase& c)
{
    char dirTemplate[] = "/tmp/bench_exchanges.XXXXXX";
    const char* dirName = mkdtemp(dirTemplate);
    if (!dirName)
        return false;
    const std::string dir = dirName;
    const std::string link = dir + "/tty";
    const auto fill = [&](std::string s) {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{LINK}", link}, {"{DIR}", dir}})
            for (size_t p; (p = s.find(key)) != std::string::npos;)
                s.replace(p, key.size(), value);
        return s;
    };
    std::vector<std::string> simArgs{bin + "/tepora-sim", "--link", link};
    simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
    const pid_t sim = Spawn(simArgs, dir + "/sim.out");
    WaitFor([&] { return !ReadAll(dir + "/sim.out").empty(); }, 30);
    std::ofstream(dir + "/tepora.Ini", std::ios::binary) << fill(c.ini);
    std::vector<std::string> hostArgs{bin + "/tepora-testhost", "--exe", dir + "/tepora"};
    for (const std::string& a : c.hostArgs)
        hostArgs.push_back(fill(a));
    const pid_t host = Spawn(hostArgs, dir + "/host.out");

    bool ok = WaitFor([&] { return ReadAll(fill(c.waitFile)).find(c.waitText) != std::string::npos; }, 120);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
    const auto t0 = std::chrono::steady_clock::now();
    kill(host, SIGTERM);
    int status = 0;
    bool ended = false;
    double ms = 0;
    while (!ended) {
        if (waitpid(host, &status, WNOHANG) == host)
            ended = true;
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!ended && ms > 60000) {
            kill(host, SIGKILL);
            waitpid(host, &status, 0);
            break;
        }
        if (!ended)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    const std::string msg = ReadAll(dir + "/tepora.Msg");
    // A proof text starting with "!" must be absent.
    const bool inside = c.proofText[0] == '!' ? msg.find(c.proofText.substr(1)) == std::string::npos
                                              : msg.find(c.proofText) != std::string::npos;
    const bool stopLine = msg.find("Stop Tepora/Win V1.4.0") != std::string::npos;
    const bool met = ended && ms < ExitTargetMs;
    Print(std::string("  ") + c.what + ": " + Fixed(ms, 1) + " ms (target < " + Fixed(ExitTargetMs, 0) +
          " ms: " + (met ? "met" : "NOT met") + "); stopped inside the step: " + (inside ? "yes" : "NO") +
          ", stop line: " + (stopLine ? "yes" : "NO"));
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0) {
    }
    return ok && met && inside && stopLine;
}

bool ExitTimes(const char* argv0)
{
    Print("2. Time from SIGTERM to the end of the program");
    const std::string bin = BinDir(argv0);
    if (!Exists(bin + "/tepora-testhost") || !Exists(bin + "/tepora-sim")) {
        Print("  skipped: tepora-testhost and tepora-sim are not beside this program (build with tests)");
        return true;
    }
    const ExitCase cases[] = {
        {"during the start-up search of a silent device", {"--silent"},
         "[RS232]\r\nDebug=1\r\n[Ports]\r\nCOM1={LINK}\r\n", {}, "{DIR}/tepora.Dbg", "Morvak.hWinSIO=", 300,
         "!Start Tepora/Win"},
        {"during the identification of a silent device (its retries)", {"--silent"},
         "[Ports]\r\nCOM1={LINK}\r\n", {}, "{DIR}/tepora.Msg", "Start Tepora/Win", 3000, "!Device found:"},
        {"during the start-up configuration read of a slow device", {"--delay", "100"},
         "[Common]\r\nDeviceTag=INC-6\r\n[Ports]\r\nCOM1={LINK}\r\n", {}, "{DIR}/tepora.Msg", "Device found:", 700,
         "Configuration read cancelled after"},
        {"during the retries of a rejected value in a write", {"--delay", "100", "--readback", "A=1"},
         "[Common]\r\nDeviceTag=INC-6\r\n[Ports]\r\nCOM1={LINK}\r\n", {"--set-config", "{DIR}/set"}, "{DIR}/set",
         "set", 700, "Configuration write cancelled after 0 of 20"},
    };
    bool ok = true;
    for (const ExitCase& c : cases)
        ok = ExitTime(bin, c) && ok;
    return ok;
}

// Starts the test host against port (a simulator's link when simArgs is not empty) and
// measures the time to the first window line in the debug log.
bool FirstWindowTime(const std::string& bin, const char* what, const std::vector<std::string>& simArgs)
{
    char dirTemplate[] = "/tmp/bench_exchanges.XXXXXX";
    const char* dirName = mkdtemp(dirTemplate);
    if (!dirName)
        return false;
    const std::string dir = dirName;
    std::string port = dir + "/tty";
    pid_t sim = -1;
    int master = -1;
    if (simArgs.empty()) {
        // A pseudo-terminal nobody answers on: its master stays open and unread.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master))
            return false;
        port = ptsname(master);
    } else {
        std::vector<std::string> args{bin + "/tepora-sim", "--link", port};
        args.insert(args.end(), simArgs.begin(), simArgs.end());
        sim = Spawn(args, dir + "/sim.out");
        WaitFor([&] { return !ReadAll(dir + "/sim.out").empty(); }, 30);
    }
    std::ofstream(dir + "/tepora.Ini", std::ios::binary) << "[Ports]\r\nCOM1=" + port + "\r\n";
    const std::string line = "First window on screen";
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t host = Spawn({bin + "/tepora-testhost", "--exe", dir + "/tepora"}, dir + "/host.out");
    double ms = 0;
    bool seen = false;
    while (!seen && ms < 30000) {
        seen = ReadAll(dir + "/tepora.Dbg").find(line) != std::string::npos;
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(host, SIGTERM);
    if (!WaitFor([&] { return waitpid(host, nullptr, WNOHANG) == host; }, 30)) {
        kill(host, SIGKILL);
        waitpid(host, nullptr, 0);
    }
    if (sim > 0) {
        kill(sim, SIGTERM);
        waitpid(sim, nullptr, 0);
    }
    if (master >= 0)
        close(master);
    const bool met = seen && ms < ExitTargetMs;
    Print(std::string("  ") + what + ": " + (seen ? Fixed(ms, 1) + " ms" : std::string("no window in 30 s")) +
          " (target < " + Fixed(ExitTargetMs, 0) + " ms: " + (met ? "met" : "NOT met") + ")");
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0) {
    }
    return met;
}

bool FirstWindowTimes(const char* argv0)
{
    Print("3. Time from the start of the program to its first window on screen");
    const std::string bin = BinDir(argv0);
    if (!Exists(bin + "/tepora-testhost") || !Exists(bin + "/tepora-sim")) {
        Print("  skipped: tepora-testhost and tepora-sim are not beside this program (build with tests)");
        return true;
    }
    bool ok = FirstWindowTime(bin, "silent pseudo-terminal", {});
    ok = FirstWindowTime(bin, "silent simulator", {"--silent"}) && ok;
    ok = FirstWindowTime(bin, "answering simulator", {}) && ok;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Print("usage: bench_exchanges [--gaps-only | --exit-only | --window-only]");
            Print("Prints the window thread's longest event-loop gap during a silent device search,");
            Print("a configuration read and a configuration write (target < 50 ms), and the time from");
            Print("SIGTERM to exit during a search, a transfer and a retry (target < 1 s), and the time");
            Print("from start to the first window on screen, whatever the device does (target < 1 s).");
            return 0;
        }
    }
    const std::string only = argc < 2 ? std::string() : std::string(argv[1]);
    const bool gaps = only.empty() || only == "--gaps-only";
    const bool exits = only.empty() || only == "--exit-only";
    const bool window = only.empty() || only == "--window-only";
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    bool ok = true;
    if (gaps)
        ok = WindowGaps() && ok;
    if (exits)
        ok = ExitTimes(argv[0]) && ok;
    if (window)
        ok = FirstWindowTimes(argv[0]) && ok;
    return ok ? 0 : 1;
}
