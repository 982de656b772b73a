#pragma once
// A permission check that hands back text: RunUnprivileged (Unprivileged.h) with the
// step's result carried back through a pipe.
#include <functional>
#include <string>

namespace tepora::testing {

// Runs fn as UnprivilegedUid() (nobody under root, in a child process) and returns the
// text it returned (at most a pipe's buffer, 64 KiB); a step that could not run fails the
// test.
std::string RunUnprivilegedText(const std::function<std::string()>& fn);

} // namespace tepora::testing
