// The whole program with its window, polling the simulated incubator at the default
// settings: the CPU share of the program's process (all its threads) and its resident
// memory over a run, beside their targets.
//
// The program built beside this benchmark keeps its files in a temporary folder (--dir),
// tepora-sim is started there with its default options, and COM1 is mapped to the
// simulator's port. Measuring starts after the start-up and a
// warm-up. Under X: xvfb-run -a bench_window --platform xcb
//
// Before and after, for reference, the bare wake pattern of the polling exchange without
// the program: three one-byte writes 10 ms apart and a read 100 ms later, every 150 ms, on the
// port of a tepora-sim started as for the program (a process of its own, not counted),
// sleeping between the steps on a condition variable as the program's timer does. What
// that costs on the machine at the time is the part of the program's figure that no code
// of the program can save while it keeps the exchange's timing.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

using namespace tepora::bench;
namespace fs = std::filesystem;

const char* const Usage =
    "usage: bench_window [--seconds N] [--warmup N] [--platform NAME] [--page NAME] [--size WxH] [--reference N]\n"
    "  --seconds N      measuring time in seconds (default 120)\n"
    "  --warmup N       seconds between the end of the start-up and measuring (default 10)\n"
    "  --platform NAME  the Qt platform the program runs on (default offscreen; xcb under X)\n"
    "  --page NAME      the page of the main window shown (default the first, Current)\n"
    "  --size WxH       the main window's size, given to it as its kept [Window] Geometry (default: its own)\n"
    "  --reference N    seconds of the bare exchange pattern measured before and after the run (default 40; 0: none)\n";

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Starts program with args; output goes to outFile. The child's environment gets
// QT_QPA_PLATFORM when platform is not empty.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& outFile,
            const std::string& platform)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    if (!platform.empty())
        setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

bool Running(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300 && Running(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (Running(pid)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// User + system CPU seconds of the process, all its threads.
double CpuSeconds(pid_t pid)
{
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of the process's main thread (the window thread), from its task entry.
double WindowThreadCpuSeconds(pid_t pid)
{
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15)
            ticks += std::stoll(field);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The bare wake pattern of the polling exchange for `seconds` on the simulator's port at
// path: the calling thread's CPU share in percent of one core, or -1 when the port could
// not be opened.
double BareExchangePattern(const std::string& path, int seconds)
{
    const int slave = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0)
        return -1;
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    std::mutex m;
    std::condition_variable cv;
    auto sleepUntil = [&](std::chrono::steady_clock::time_point until) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_until(lock, until, [] { return false; });
    };
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = ThreadCpuSeconds();
    auto deadline = start;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
        tcdrain(slave);
        int waiting = 0;
        ioctl(slave, FIONREAD, &waiting);
        const char request[] = "TZ#";
        for (int i = 0; i < 3; ++i) {
            if (write(slave, request + i, 1) != 1)
                break;
            if (i < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        deadline += std::chrono::milliseconds(100);
        sleepUntil(deadline);
        ioctl(slave, FIONREAD, &waiting);
        char buf[256];
        if (waiting > 0 && read(slave, buf, sizeof buf) < 0)
            break;
        deadline += std::chrono::milliseconds(50);
        sleepUntil(deadline);
    }
    const double share = (ThreadCpuSeconds() - cpu0) / seconds * 100.0;
    close(slave);
    return share;
}

bool WaitUntil(const std::function<bool()>& pred, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (HelpAsked(argc, argv, Usage))
        return 0;
    int seconds = 120, warmup = 10, reference = 40;
    std::string platform = "offscreen";
    std::string page;
    int width = -1, height = -1; // --size; -1: the window's own
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 < argc && (arg == "--seconds" || arg == "--warmup" || arg == "--reference")) {
            const int v = PositiveNumber(argv[++i]);
            if (v < 0 || (v == 0 && arg == "--seconds")) {
                std::fputs(Usage, stderr);
                return 2;
            }
            (arg == "--seconds" ? seconds : arg == "--warmup" ? warmup : reference) = v;
        } else if (i + 1 < argc && arg == "--platform") {
            platform = argv[++i];
        } else if (i + 1 < argc && arg == "--page") {
            page = argv[++i];
        } else if (i + 1 < argc && arg == "--size") {
            const std::string text = argv[++i];
            const size_t x = text.find('x');
            width = x == std::string::npos ? -1 : PositiveNumber(text.substr(0, x).c_str());
            height = x == std::string::npos ? -1 : PositiveNumber(text.substr(x + 1).c_str());
            if (width <= 0 || height <= 0) {
                std::fputs(Usage, stderr);
                return 2;
            }
        } else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }

    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    std::string pattern = (fs::temp_directory_path() / "bench_window-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = buf.data();
    const std::string exe = (dir / "tepora").string(); // the files are named after it
    const std::string link = (dir / "ttyINC").string();
    std::error_code ec;
    // The bare pattern on a new simulator, started as the program's is, so that it meets
    // what the program meets: the simulator's wake-ups in a process of its own. -1: not
    // measured.
    auto measureReference = [&](const char* name) {
        if (reference <= 0)
            return -1.0;
        const std::string refLink = (dir / name).string();
        const pid_t refSim = Spawn((bin / "tepora-sim").string(), {"--link", refLink}, refLink + ".out", "");
        const double bare = WaitUntil([&] { return fs::exists(refLink); }, 30) ? BareExchangePattern(refLink, reference) : -1;
        Stop(refSim);
        if (bare < 0)
            std::fprintf(stderr, "the reference could not be measured: the simulator's port did not open\n");
        return bare;
    };
    // The machine's charge drifts within minutes: measured before and after the run.
    const double bareBefore = measureReference("ttyREF1");
    const pid_t sim = Spawn((bin / "tepora-sim").string(), {"--link", link}, (dir / "sim.out").string(), "");
    pid_t program = -1;
    int rc = 1;
    double programShare = -1; // the whole process, percent of one core
    if (!WaitUntil([&] { return fs::exists(link); }, 30)) {
        std::fprintf(stderr, "the simulator did not start\n");
    } else {
        std::ofstream ini(exe + ".Ini", std::ios::binary);
        ini << "[Ports]\r\nCOM1=" << link << "\r\n";
        if (width > 0)
            ini << "[Window]\r\nGeometry=0, 0, " << width << ", " << height << "\r\n";
        ini.close();
        std::vector<std::string> args{"--dir", dir.string()};
        if (!page.empty())
            args.insert(args.end(), {"--page", page});
        // The offscreen platform's one screen is small; one as large as the window asked
        // for keeps the window from being fitted down to it.
        std::string programPlatform = platform;
        if (width > 0 && platform == "offscreen") {
            const std::string config = (dir / "screen.json").string();
            std::ofstream(config) << "{\"screens\": [{\"name\": \"bench\", \"x\": 0, \"y\": 0, \"width\": " << width
                                  << ", \"height\": " << height << ", \"logicalDpi\": 96, \"dpr\": 1}]}\n";
            programPlatform = "offscreen:configfile=" + config;
        }
        program = Spawn((bin / "tepora").string(), args, (dir / "tepora.out").string(), programPlatform);
        const auto started = std::chrono::steady_clock::now();
        if (!WaitUntil([&] { return ReadAll(exe + ".Msg").find("Device found: ") != std::string::npos; }, 120) ||
            !Running(program)) {
            std::fprintf(stderr, "the program did not start up:\n%s", ReadAll((dir / "tepora.out").string()).c_str());
        } else {
            const double startUp = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::this_thread::sleep_for(std::chrono::seconds(warmup));
            const auto t0 = std::chrono::steady_clock::now();
            const double cpu0 = CpuSeconds(program);
            const double window0 = WindowThreadCpuSeconds(program);
            const long long rss0 = StatusKiB("VmRSS", program);
            long long rssMax = rss0;
            std::vector<long long> samples{rss0};
            const auto end = t0 + std::chrono::seconds(seconds);
            while (std::chrono::steady_clock::now() < end && Running(program)) {
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    std::chrono::seconds(5), end - std::chrono::steady_clock::now()));
                const long long rss = StatusKiB("VmRSS", program);
                if (rss > rssMax)
                    rssMax = rss;
                samples.push_back(rss);
            }
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double cpu1 = CpuSeconds(program);
            const double window1 = WindowThreadCpuSeconds(program);
            const long long rss1 = StatusKiB("VmRSS", program);
            if (!Running(program) || cpu1 < 0 || rss1 < 0) {
                std::fprintf(stderr, "the program ended during the run\n");
            } else {
                const double share = (cpu1 - cpu0) / wall * 100.0;
                programShare = share;
                // Growth: the second half's highest value against the first half's.
                long long firstHalf = 0, secondHalf = 0;
                for (size_t i = 0; i < samples.size(); ++i)
                    (i < samples.size() / 2 ? firstHalf : secondHalf) =
                        std::max(i < samples.size() / 2 ? firstHalf : secondHalf, samples[i]);
                const long long growth = secondHalf - firstHalf;
                Print("program with its window on platform " + platform + (page.empty() ? "" : ", page " + page) +
                      " shown" + (width > 0 ? ", window " + std::to_string(width) + "x" + std::to_string(height) : "") +
                      ", against tepora-sim (default options)");
                Print("start-up until \"Device found\": " + Fixed(startUp, 1) + " s; warm-up " +
                      std::to_string(warmup) + " s; measured " + Fixed(wall, 1) + " s");
                Print("CPU share of the whole process: " + Fixed(share, 3) + " % of one core (target under 0.300 %)");
                const double windowShare = (window1 - window0) / wall * 100.0;
                Print("  of it the window thread: " + Fixed(windowShare, 3) + " % (" + Fixed(window1 - window0, 3) +
                      " s of CPU time in " + Fixed(wall, 1) + " s), the other threads (polling): " +
                      Fixed(share - windowShare, 3) + " %");
                Print("resident memory: " + std::to_string(rss0) + " KiB at the start, " + std::to_string(rss1) +
                      " KiB at the end, highest " + std::to_string(rssMax) + " KiB");
                Print("memory growth, highest of the second half over the first: " + std::to_string(growth) +
                      " KiB (target: none, at most 64 KiB of page noise)");
                const bool ok = share < 0.3 && growth <= 64;
                Print(ok ? "targets met" : "TARGET MISSED");
                rc = ok ? 0 : 3;
            }
        }
    }
    Stop(program);
    Stop(sim);
    if (rc != 1 && reference > 0) {
        const double bareAfter = measureReference("ttyREF2");
        auto shown = [](double share) { return share < 0 ? std::string("not measured") : Fixed(share, 3) + " %"; };
        Print("for reference, the bare wake pattern of the polling exchange without the program, " +
              std::to_string(reference) + " s each: " + shown(bareBefore) + " before the run, " + shown(bareAfter) +
              " after it, of one core");
        // What the program costs beyond what the machine charges for the exchange's
        // timing at the time.
        if (bareBefore >= 0 && bareAfter >= 0 && programShare >= 0)
            Print("the program beyond the bare pattern (its share less the mean of the two): " +
                  Fixed(programShare - (bareBefore + bareAfter) / 2, 3) + " % of one core");
    }
    fs::remove_all(dir, ec);
    return rc;
}
