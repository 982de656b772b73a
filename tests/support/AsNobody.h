#pragma once
// Permission checks as a user who is not root, from tests that run as root (root may
// open and write anything): the check runs in a child process that has become nobody.
#include <functional>
#include <string>
#include <sys/types.h>

namespace tepora::testing {

inline constexpr uid_t NobodyId = 65534;

// Runs fn in a child process as nobody (no supplementary groups) and returns the text
// it returned; a failure to fork or to become nobody fails the test. Needs root.
std::string RunAsNobody(const std::function<std::string()>& fn);

} // namespace tepora::testing
