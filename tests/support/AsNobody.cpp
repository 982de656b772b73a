/*
 * Forks a child that gives up root, runs the given function and sends its text back through a
 * pipe, while the parent collects the text and turns a bad exit into a test failure.
 */
#include "tests/support/AsNobody.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tepora::testing {

std::string RunAsNobody(const std::function<std::string()>& fn)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return "";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The groups go first, since after setuid the process may no longer change them.
        if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0)
            _exit(3);
        const std::string text = fn();
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0)
                _exit(4);
            p += n;
            left -= static_cast<size_t>(n);
        }
        _exit(0);
    }
    // Without this close the read below would never reach end of file.
    close(fds[1]);
    std::string text;
    char buf[1024];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the check as nobody did not run (status " << status << ")";
    return text;
}

} // namespace tepora::testing
