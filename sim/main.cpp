// tepora-sim: the simulated incubator on a pseudo-terminal or a serial device.
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/Simulator.h"

namespace {

// Shared by main and the serving thread, which reaches ErrLine through options.warn.
std::mutex stderrMutex;
const auto programStart = std::chrono::steady_clock::now();

// Builds the whole line first and writes it in one piece under the lock, so lines of two threads
// do not mix. The stamp is the seconds since program start with three decimals: 12.3456 s gives
// "[12.346]".
void ErrLine(const std::string& text)
{
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - programStart).count();
    char stamp[32];
    auto [end, ec] = std::to_chars(stamp, stamp + sizeof stamp, s, std::chars_format::fixed, 3);
    (void)ec;
    std::string line = "[" + std::string(stamp, end) + "] " + text + "\n";
    std::lock_guard<std::mutex> lock(stderrMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Replaces whatever is at link (but not a folder) by a symbolic link to target.
bool MakeLink(const std::string& target, const std::string& link, std::string& error)
{
    struct stat st{};
    // lstat looks at the link itself, so a dangling link is found too, and a link to a folder is
    // replaced rather than refused.
    if (lstat(link.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = link + " is a folder";
            return false;
        }
        if (unlink(link.c_str()) != 0) {
            error = "cannot remove " + link + ": " + std::strerror(errno);
            return false;
        }
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        error = "cannot create link " + link + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Removes the link only when it still points to target (someone may have replaced it).
void RemoveLink(const std::string& target, const std::string& link)
{
    char buf[4096];
    // readlink adds no terminating NUL, so the length comes from n. It fails on anything but a
    // symbolic link, which is then left alone.
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n >= 0 && std::string(buf, static_cast<size_t>(n)) == target)
        unlink(link.c_str());
}

} // namespace

// Exit codes: 0 after help, version or a stop by signal, 1 when the port or the link cannot be set
// up, 2 for a bad command line.
int main(int argc, char** argv)
{
    using namespace tepora::sim;
    Options options;
    std::string error;
    std::vector<std::string> args(argv + 1, argv + argc);
    switch (ParseArgs(args, options, error)) {
    case ParseResult::Help: {
        std::string help = HelpText();
        std::fwrite(help.data(), 1, help.size(), stdout);
        return 0;
    }
    case ParseResult::Version:
        std::printf("tepora-sim %s\n", TEPORA_SIM_VERSION);
        return 0;
    case ParseResult::Error:
        std::fprintf(stderr, "tepora-sim: %s\n", error.c_str());
        return 2;
    case ParseResult::Run:
        break;
    }
    // Set before the Simulator is built, because it keeps its own copy of the options.
    options.warn = [](const std::string& line) { ErrLine("warning: " + line); };
    if (options.verbose)
        options.trace = [](const std::string& line) { ErrLine(line); };

    // Signals are taken by sigwait below; the serving thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Has to precede Start: a thread created earlier would leave these signals unblocked, and one
    // of them could end the process without the cleanup below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Simulator simulator(options);
    std::string path = simulator.Start();
    if (path.empty()) {
        std::fprintf(stderr, "tepora-sim: %s\n", simulator.Error().c_str());
        return 1;
    }
    // The link can only be made after Start, since a new pseudo-terminal gets its path there.
    if (!options.link.empty() && !MakeLink(path, options.link, error)) {
        simulator.Stop();
        std::fprintf(stderr, "tepora-sim: %s\n", error.c_str());
        return 1;
    }
    // The line on standard output comes last: once it is there, port and link are ready.
    std::string out = path + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    if (options.verbose)
        ErrLine("serving " + path + " as " + options.name + " " + options.version);

    int sig = 0;
    // sigwait returns an error number on failure, so the loop repeats until a signal was really
    // taken.
    while (sigwait(&signals, &sig) != 0) {
    }
    if (options.verbose)
        ErrLine(std::string("stopping on signal ") + strsignal(sig));
    simulator.Stop();
    if (!options.link.empty())
        RemoveLink(path, options.link);
    return 0;
}
