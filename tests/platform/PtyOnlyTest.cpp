// The tests' switch keeps every test off the machine's real terminal devices.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "platform/PtyOnly.h"
#include "platform/SerialIo.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

bool IsCharDevice(const char* path)
{
    struct stat st{};
    return ::stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

// Every test program runs with the switch set (tests/support), so a test that would
// open a real port stops instead of passing as "no device".
TEST(PtyOnlyTest, TheSwitchIsSetInEveryTestProgram)
{
    EXPECT_TRUE(PtyOnlySwitchSet());
}

TEST(PtyOnlyTest, OnlyTerminalsThatAreNoPseudoTerminalsCount)
{
    TempDir tmp;
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    WriteFileBytes(tmp.File("plain"), "x");
    std::filesystem::create_symlink(pty.SlavePath(), tmp.File("link-to-pty"));
    std::filesystem::create_symlink("/dev/tty", tmp.File("link-to-tty"));
    struct Case {
        std::string path;
        bool realTerminal;
    };
    const Case cases[] = {
        {pty.SlavePath(), false},
        {tmp.File("link-to-pty"), false},
        {tmp.File("no-such-device"), false},
        {tmp.File("plain"), false},
        {tmp.File(""), false}, // a folder
        {"/dev/null", false},
        {"/dev/ptmx", false},
        {"/dev/tty", true},  // the controlling terminal: a terminal device of its own
        {tmp.File("link-to-tty"), true},
    };
    ASSERT_TRUE(IsCharDevice("/dev/tty")) << "this machine has no /dev/tty";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsNonPtyTerminal(c.path), c.realTerminal);
    }
}

TEST(PtyOnlyTest, UnderTheSwitchTheOpenOfARealTerminalStopsTheProgram)
{
    ASSERT_TRUE(IsCharDevice("/dev/tty"));
    EXPECT_DEATH((void)TermiosSerialIo().Open("/dev/tty"),
                 "TEPORA_TEST_PTY_ONLY is set and /dev/tty is a terminal device that is no pseudo-terminal");
    // Everything else opens, or is refused, as without the switch.
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    const int fd = TermiosSerialIo().Open(pty.SlavePath());
    EXPECT_GE(fd, 0);
    TermiosSerialIo().Close(fd);
    errno = 0;
    EXPECT_EQ(TermiosSerialIo().Open("/dev/null"), -1);
    EXPECT_EQ(errno, ENOTTY);
}

} // namespace
} // namespace tepora::testing
