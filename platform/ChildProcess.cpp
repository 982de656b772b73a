#include "platform/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tepora {

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !reaped_) {
        Kill();
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (fd_ >= 0)
        ::close(fd_);
}

int ChildProcess::Start(const std::string& program, const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return errno;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    // Nothing else this process holds reaches the program: not the serial port, not
    // the sleep inhibitor's descriptor, whether or not they were opened close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A process group of its own; signals reset to their defaults and none blocked, so
    // the program does not inherit what this process ignores or blocks.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return rc;
    }
    ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    pid_ = pid;
    fd_ = pipeFds[0];
    reaped_ = false;
    output_.clear();
    dropped_ = 0;
    return 0;
}

void ChildProcess::ReadOutput(size_t keep)
{
    if (fd_ < 0)
        return;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            const size_t got = static_cast<size_t>(n);
            const size_t room = output_.size() < keep ? keep - output_.size() : 0;
            output_.append(buf, got < room ? got : room);
            if (got > room)
                dropped_ += got - room;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of the output, or an error that ends it.
        ::close(fd_);
        fd_ = -1;
        return;
    }
}

bool ChildProcess::TryReap(int& status)
{
    if (pid_ <= 0)
        return false;
    if (reaped_)
        return true;
    // Looked at without reaping first: while the ended program is not reaped its process
    // group cannot go to another, so what it left running there (a `sleep 600 &` of a
    // script) is ended without any risk of hitting an unrelated process.
    for (;;) {
        siginfo_t info{};
        const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || info.si_pid != pid_)
            return false;
        break;
    }
    ::kill(-pid_, SIGKILL);
    for (;;) {
        const pid_t r = ::waitpid(pid_, &status, 0);
        if (r == pid_) {
            reaped_ = true;
            return true;
        }
        if (r < 0 && errno == EINTR)
            continue;
        return false;
    }
}

void ChildProcess::Kill()
{
    if (pid_ > 0 && !reaped_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL); // in case the group could not be set up
    }
}

std::string ExitStatusText(int status)
{
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

void WaitReadable(const std::vector<int>& fds, int timeoutMs)
{
    std::vector<pollfd> p;
    for (int fd : fds)
        if (fd >= 0)
            p.push_back({fd, POLLIN, 0});
    while (::poll(p.data(), p.size(), timeoutMs) < 0 && errno == EINTR) {
    }
}

WakePipe::WakePipe()
{
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
        fds_[0] = fds_[1] = -1;
}

WakePipe::~WakePipe()
{
    for (int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}

void WakePipe::Wake()
{
    const char byte = 1;
    if (fds_[1] >= 0)
        [[maybe_unused]] ssize_t n = ::write(fds_[1], &byte, 1);
}

void WakePipe::Drain()
{
    char buf[64];
    while (fds_[0] >= 0 && ::read(fds_[0], buf, sizeof buf) > 0) {
    }
}

} // namespace tepora
