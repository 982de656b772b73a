#pragma once
// Starting another program without a shell, and watching it: every argument reaches it
// as it is (no text is ever read as shell syntax), its standard input is /dev/null,
// its standard output and error come through one pipe, and it runs in a process group
// of its own, so that a kill reaches whatever it started in turn.
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tepora {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills and reaps a child that still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program (a path; no search of PATH) with the arguments after argv[0].
    // Returns 0, or the error number of the failure (ENOENT, EACCES, ...).
    int Start(const std::string& program, const std::vector<std::string>& args);

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // The read end of the output pipe (non-blocking), -1 once closed.
    int OutputFd() const { return fd_; }

    // Reads what the pipe holds now without waiting. The first `keep` bytes of all
    // output are kept in Output(); the rest is counted only. Closes the pipe at its end.
    void ReadOutput(size_t keep);
    const std::string& Output() const { return output_; }
    size_t DroppedBytes() const { return dropped_; }

    // True once the child has ended (reaped); status as waitpid gives it. What it left
    // running in its process group is killed then.
    bool TryReap(int& status);
    // SIGKILL to the child's process group.
    void Kill();

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
    std::string output_;
    size_t dropped_ = 0;
};

// "exit code 3", "killed by signal 9"
std::string ExitStatusText(int status);

// Waits up to timeoutMs (-1: no limit) until one of fds is readable or has hung up.
void WaitReadable(const std::vector<int>& fds, int timeoutMs);

// A pipe that wakes a WaitReadable from another thread.
class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    int Fd() const { return fds_[0]; }
    void Wake();  // any thread
    void Drain(); // the waiting thread, after it woke
private:
    int fds_[2] = {-1, -1};
};

} // namespace tepora
