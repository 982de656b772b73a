#include "tests/app/Process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tepora::testing {

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::string& stdoutFile, const std::string& stderrFile)
{
    std::vector<std::string> all;
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!stderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process()
{
    if (Running()) {
        Signal(SIGKILL);
        Wait(10);
    }
}

bool Process::Running()
{
    if (pid_ <= 0 || reaped_)
        return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        status_ = status;
        return false;
    }
    return r == 0;
}

void Process::Signal(int sig)
{
    if (pid_ > 0 && !reaped_)
        kill(pid_, sig);
}

int Process::Wait(double seconds)
{
    WaitUntil([this] { return !Running(); }, seconds);
    return reaped_ ? status_ : -1;
}

bool WaitUntil(const std::function<bool()>& pred, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

std::string BinDir()
{
    if (const char* dir = std::getenv("TEPORA_BIN_DIR"))
        return dir;
    return TEPORA_BIN_DIR;
}

std::vector<std::string> Lines(const std::string& bytes)
{
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (start < bytes.size()) {
        std::string::size_type lf = bytes.find('\n', start);
        std::string line = bytes.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return out;
}

} // namespace tepora::testing
