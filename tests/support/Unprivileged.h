#pragma once
// Permission checks apply to root only in part (root writes into read-only folders),
// and the tests run as root on CI. A step that needs them runs in a child process
// under an unprivileged user when the tests run as root, and in the test's own
// process otherwise.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tepora::testing {

// The user that RunUnprivileged runs as: "nobody" (65534) under root, else ourselves.
inline uid_t UnprivilegedUid()
{
    return ::geteuid() == 0 ? 65534 : ::geteuid();
}

// Runs step as UnprivilegedUid() and returns its result; -1 when the child could not
// be started or did not end normally. The child runs nothing but step and must not
// use the test framework (report through the result).
inline int RunUnprivileged(const std::function<int()>& step)
{
    if (::geteuid() != 0)
        return step();
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(125);
        ::_exit(step());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace tepora::testing
