// Linked into every test program (tepora_add_test, tepora-testhost): sets the switch
// that keeps the termios open off the machine's real terminal devices
// (platform/PtyOnly.h) before main runs, for the test process and every program it
// starts.
#include <cstdlib>

#include "platform/PtyOnly.h"

namespace {

const bool switchSet = [] {
    ::setenv(tepora::PtyOnlyVariable, "1", 1);
    return true;
}();

} // namespace
