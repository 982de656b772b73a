// Loading the message list from a large message log, against `wc -l` on the same file.
//
// Usage: bench_loadmsgs [log path] [size in MiB]
// Without a path, a log of the given size (default 1024 MiB, about 10 million lines) is
// generated in a temporary folder and removed afterwards. With a path, an existing
// file of at least that size is used as it is; otherwise it is (re)generated there.
// Each side runs twice on the warm file; the better time counts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/StringTools.h"
#include "values/ProgramValues.h"

using namespace tepora;

namespace {

// Passes the count of decimals through to NumberToText, so the 3 used for seconds and the 2 used
// for the ratio set how many places are printed.
std::string Num(double x, int decimals) { return NumberToText(0, decimals, x); }
// Goes through double, which holds whole numbers exactly up to 2^53, far above the byte and line
// counts printed here.
std::string Int(long long x) { return NumberToText(0, 0, static_cast<double>(x)); }

// Gives clock fields a fixed width: 7 becomes "07", 42 stays "42".
std::string PadLeft2(int v)
{
    return PadLeft(IntToText(v, 0), 2, '0');
}

// Fills the file with CRLF-ended message lines and returns false on any open, write or close
// error. Size is counted only when a full buffer goes out, so the file ends up at or somewhat
// above the requested bytes, never below. A file left by a failed run stays on disk.
bool Generate(const std::string& path, long long bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char* texts[] = {
        "{Information} Temperature back in its band around the set point: 37.0 C",
        "{Warning} Agitator TL speed out of its band around the set point: 212 U/min",
        "{Information} Agitator door BR closed again after being open",
        "{Warning} Agitator ML went offline, no answer from the position",
        "Device found: ZX-3 V2.01 on the configured serial port",
    };
    std::string buf;
    buf.reserve(1 << 20);
    long long written = 0, line = 0;
    while (written < bytes) {
        ++line;
        int sec = static_cast<int>(line % 60), min = static_cast<int>(line / 60 % 60),
            hour = static_cast<int>(line / 3600 % 24);
        buf += "21.12.2026 ";
        buf += PadLeft2(hour) + ":" + PadLeft2(min) + ":" + PadLeft2(sec);
        buf += "  [lab]  ";
        buf += texts[line % 5];
        buf += " #";
        // The remainder keeps the running number at six digits or fewer, which also bounds the
        // line length.
        buf += IntToText(static_cast<int>(line % 1000000), 0);
        buf += "\r\n";
        // Flushes 256 bytes short of the reserved 1 MiB. A line is shorter than that margin, so
        // the buffer never has to grow.
        if (buf.size() >= (1 << 20) - 256) {
            // A short write counts as failure too; there is no retry for the rest.
            if (::write(fd, buf.data(), buf.size()) != static_cast<ssize_t>(buf.size())) {
                ::close(fd);
                return false;
            }
            written += static_cast<long long>(buf.size());
            buf.clear();
        }
    }
    if (!buf.empty() && ::write(fd, buf.data(), buf.size()) != static_cast<ssize_t>(buf.size())) {
        ::close(fd);
        return false;
    }
    // Some file systems report a failed write only at close, so its result decides success as
    // well.
    return ::close(fd) == 0;
}

// Writing 5 to clear_refs makes Linux set the peak resident size (VmHWM) back to the current one.
// Without it, the peak read after a load could stem from an earlier round.
void ResetPeakRss()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Returns the line count printed by wc and sets seconds to the time from starting the shell until
// wc has ended. If the pipe cannot be opened, it returns -1 and leaves seconds alone.
long long RunWc(const std::string& path, double& seconds)
{
    // Feeding the file through standard input makes wc print the bare number, without a file name
    // behind it.
    const std::string command = "wc -l < '" + path + "'";
    auto start = std::chrono::steady_clock::now();
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return -1;
    char out[64] = {};
    // Blocks until wc closes its output; the pclose after it waits for the process to end, so the
    // clock stops only then.
    size_t n = std::fread(out, 1, sizeof out - 1, p);
    ::pclose(p);
    seconds = Seconds(std::chrono::steady_clock::now() - start);
    std::string text(out, n);
    // Strips the line end so that only the number is left to convert.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return TextToInt(text);
}

} // namespace

// Exits with 0 when both line counts agree, 1 on a mismatch or a failed setup, and 2 for a bad
// size. The speed target does not influence the exit code.
int main(int argc, char** argv)
{
    if (bench::HelpAsked(argc, argv,
                         "usage: bench_loadmsgs [log path|-] [size in MiB]\n"
                         "  Times LoadMsgs against wc -l on one message log. Without a path (or\n"
                         "  with -), a log of the given size (default 1024 MiB) is generated in a\n"
                         "  temporary folder and removed afterwards; a given path that is smaller\n"
                         "  is (re)generated there.\n"))
        return 0;
    long long mib = 1024;
    std::string path;
    std::filesystem::path tempFolder;
    // A "-" leaves the path empty, which allows a size to be given together with a temporary log.
    if (argc > 1 && std::string(argv[1]) != "-")
        path = argv[1];
    if (argc > 2) {
        int v = TextToInt(argv[2]);
        if (v == NoInt || v <= 0) {
            std::cerr << "size must be a positive number of MiB\n";
            return 2;
        }
        mib = v;
    }
    if (path.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tepora-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable copy with its own
        // terminating zero.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) {
            std::cerr << "cannot create a temporary folder\n";
            return 1;
        }
        tempFolder = buf.data();
        path = (tempFolder / "bench.Msg").string();
    }
    // mib is a long long, so the product is formed in 64 bits; 4096 MiB would already overflow a
    // 32-bit int.
    const long long bytes = mib * 1024 * 1024;
    struct stat st{};
    // A missing or too small file is written anew from its start. The second stat afterwards
    // refreshes the size shown in the report.
    if (::stat(path.c_str(), &st) != 0 || st.st_size < bytes) {
        std::cout << "generating " << Int(mib) << " MiB at " << path << " ..." << std::endl;
        if (!Generate(path, bytes)) {
            std::cerr << "cannot write " << path << "\n";
            return 1;
        }
        ::stat(path.c_str(), &st);
    }

    UserName = "lab";
    MsgFileName = path;

    // Starts far above any real time, so the first round always replaces both values.
    double wcBest = 1e30, loadBest = 1e30;
    long long wcLines = -1;
    long long peakGrowth = 0;
    for (int round = 0; round < 2; ++round) {
        double wcSeconds = 0;
        wcLines = RunWc(path, wcSeconds);
        if (wcSeconds < wcBest)
            wcBest = wcSeconds;

        // Runs before the baseline is taken and outside the timed span, so its cost is not charged
        // to LoadMsgs.
        ResetMsgs();
        ResetPeakRss();
        // Baseline for the growth: with 10000 KiB here and a peak of 90000 KiB after the load, the
        // growth is 80000 KiB. The larger growth of the two rounds is reported.
        const long long before = bench::StatusKiB("VmRSS");
        auto start = std::chrono::steady_clock::now();
        LoadMsgs();
        const double loadSeconds = Seconds(std::chrono::steady_clock::now() - start);
        const long long peak = bench::StatusKiB("VmHWM");
        if (peak - before > peakGrowth)
            peakGrowth = peak - before;
        if (loadSeconds < loadBest)
            loadBest = loadSeconds;
        std::cout << "round " << Int(round + 1) << ": wc -l " << Num(wcSeconds, 3) << " s, LoadMsgs "
                  << Num(loadSeconds, 3) << " s" << std::endl;
    }

    // Reflects the load of the last round; wcLines comes from that same round.
    MsgListState state = GetMsgListState();
    std::cout << "file: " << Int(static_cast<long long>(st.st_size)) << " bytes, "
              << Int(state.count) << " lines (wc -l: " << Int(wcLines) << ")\n";
    std::cout << "wc -l best:      " << Num(wcBest, 3) << " s\n";
    std::cout << "LoadMsgs best:   " << Num(loadBest, 3) << " s\n";
    std::cout << "ratio LoadMsgs / wc -l: " << Num(loadBest / wcBest, 2) << " (target at most 1.50)\n";
    std::cout << "peak resident memory growth during LoadMsgs: " << Int(peakGrowth) << " KiB\n";
    // A failed wc start (-1) also ends up here as a mismatch, since it cannot equal a real count.
    bool ok = state.count == wcLines;
    if (!ok)
        std::cout << "MISMATCH: LoadMsgs counted " << Int(state.count) << " lines, wc -l "
                  << Int(wcLines) << "\n";

    ResetMsgs();
    // Set only when the folder was created by this run, so a log named on the command line is
    // kept. The error_code overload does not throw, so a failed removal does not change the
    // result.
    if (!tempFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(tempFolder, ec);
    }
    return ok ? 0 : 1;
}
