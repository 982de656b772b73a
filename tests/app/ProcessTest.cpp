// The programs a test starts stay as the test left them until the test ends them:
// stopped or running, whatever becomes of the process group the test runs in. A run
// started by a shell that ends before it (a job left in the background) puts the
// test's group out of reach of the session, and the kernel then hangs up and continues
// every stopped process in that group; a simulator the test had stopped would end, and
// its line would be lost. And a started program ends with the test process, however
// that ends, so that no simulator outlives a test run.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/app/Process.h"

namespace tepora::testing {
namespace {

// The state letter of /proc/<pid>/stat ('T' stopped, 'Z' ended, not yet reaped), or 0
// when the process is gone.
char StateOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

bool Gone(pid_t pid)
{
    const char state = StateOf(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

char ReadChar(int fd)
{
    char c = 0;
    while (::read(fd, &c, 1) < 0 && errno == EINTR) {
    }
    return c;
}

void WriteChar(int fd, char c)
{
    while (::write(fd, &c, 1) < 0 && errno == EINTR) {
    }
}

TEST(ProcessTest, AStoppedProgramStaysStoppedWhenTheTestsGroupLosesItsTieToTheSession)
{
    int toTie[2], toTester[2], toTest[2];
    ASSERT_EQ(::pipe(toTie), 0);
    ASSERT_EQ(::pipe(toTester), 0);
    ASSERT_EQ(::pipe(toTest), 0);
    // The group's tie: a process whose parent is outside the group. Below it, in the
    // group, the tester, which starts a program and stops it, as a test does.
    const pid_t tie = ::fork();
    ASSERT_GE(tie, 0);
    if (tie == 0) {
        ::setpgid(0, 0);
        const pid_t tester = ::fork();
        if (tester == 0) {
            ::signal(SIGHUP, SIG_IGN); // the tester itself would end of the hang-up
            char verdict = '?';
            {
                Process program("/bin/sleep", {"600"});
                program.Signal(SIGSTOP);
                if (WaitUntil([&] { return StateOf(program.Pid()) == 'T'; }, 30)) {
                    WriteChar(toTie[1], 'r');    // the tie may go
                    (void)ReadChar(toTester[0]); // it has gone
                    verdict = StateOf(program.Pid()) == 'T' ? 's' : 'w';
                }
            }
            WriteChar(toTest[1], verdict);
            ::_exit(0);
        }
        // Gone once the tester has its program stopped: the group is left without a tie.
        (void)ReadChar(toTie[0]);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(tie, &status, 0), tie); // its end has signalled the group, if at all
    WriteChar(toTester[1], 'g');
    EXPECT_EQ(ReadChar(toTest[0]), 's') << "the stopped program was continued or ended";
    for (int fd : {toTie[0], toTie[1], toTester[0], toTester[1], toTest[0], toTest[1]})
        ::close(fd);
}

TEST(ProcessTest, AStartedProgramEndsWithTheTestProcess)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        Process program("/bin/sleep", {"600"});
        const pid_t pid = program.Pid();
        while (::write(fds[1], &pid, sizeof pid) < 0 && errno == EINTR) {
        }
        ::raise(SIGKILL); // a crash: no destructor runs
    }
    pid_t program = -1;
    ASSERT_EQ(::read(fds[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
    int status = 0;
    ASSERT_EQ(::waitpid(test, &status, 0), test);
    EXPECT_TRUE(WaitUntil([&] { return Gone(program); }, 30)) << "state " << StateOf(program);
    if (!Gone(program))
        ::kill(program, SIGKILL);
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
} // namespace tepora::testing
