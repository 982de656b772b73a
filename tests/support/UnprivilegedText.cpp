/*
 * Carries fn's text through a pipe from the RunUnprivileged step to the caller, which drains it
 * only after the step returns, so longer text than the pipe holds would block the write.
 */
#include "tests/support/UnprivilegedText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/Unprivileged.h"

namespace tepora::testing {

std::string RunUnprivilegedText(const std::function<std::string()>& fn)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return "";
    }
    // The child writes everything before it ends; the text is read once it has ended.
    const int rc = RunUnprivileged([&] {
        const std::string text = fn();
        const char* p = text.data();
        size_t left = text.size();
        // A write may take only part of the text; empty text skips the loop and succeeds.
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0)
                return 1;
            p += n;
            left -= static_cast<size_t>(n);
        }
        return 0;
    });
    ::close(fds[1]);
    // With this side's write end closed, read returns 0 once the pipe is drained instead of
    // waiting for more.
    std::string text;
    char buf[1024];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    // The failure is non-fatal, so text that arrived before it is still returned.
    if (rc != 0)
        ADD_FAILURE() << "the unprivileged step did not run (result " << rc << ")";
    return text;
}

} // namespace tepora::testing
