// The termios layer over real pseudo-terminal pairs.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/SerialIo.h"
#include "platform/SerialIoTermios.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

// Tests the termios implementation of the serial interface: opening, line settings, transfer of
// bytes and the errors of a line that is closed or gone. Io reaches that implementation directly,
// so an installed replacement has no influence on these tests. In SerialIoTest a PtyPair plays the
// device at its master end, OpenPort opens the slave path into fd, and TearDown closes it unless
// fd is negative. The mapping of settings to flags is tested on a bare termios structure, because
// a pseudo-terminal cannot hold every setting.
ISerialIo& Io()
{
    return TermiosSerialIo();
}

// Reads exactly n bytes that are known to be on their way to the program's side.
std::string ReadAll(int fd, size_t n, PtyPair& pty)
{
    std::string got;
    char buffer[512];
    while (got.size() < n) {
        // Read does not wait, so the waiting is done here before each call. If nothing comes or a
        // read fails, the loop ends with fewer than n bytes and the caller's comparison fails.
        if (pty.WaitingAtSlave() <= 0)
            break;
        const int r = Io().Read(fd, buffer, static_cast<int>(sizeof buffer));
        if (r <= 0)
            break;
        got.append(buffer, static_cast<size_t>(r));
    }
    return got;
}

class SerialIoTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a terminal pair.
    void SetUp() override { ASSERT_TRUE(pty.Ok()); }
    void TearDown() override
    {
        // A test that closes the port itself sets fd to -1 so that the descriptor is not closed a
        // second time here.
        if (fd >= 0)
            Io().Close(fd);
    }
    // A failed assertion leaves just this helper, not the test that called it. The result goes
    // into fd so that TearDown can close it.
    void OpenPort()
    {
        fd = Io().Open(pty.SlavePath());
        ASSERT_GE(fd, 0) << "errno " << errno;
    }
    // Asks through the pair's own slave descriptor, so settings can be checked without relying on
    // GetState.
    termios SlaveTermios()
    {
        termios tio{};
        EXPECT_EQ(tcgetattr(pty.SlaveFd(), &tio), 0);
        return tio;
    }
    PtyPair pty;
    int fd = -1;
};

TEST_F(SerialIoTest, OpenGivesADescriptorThatIsNotTheControllingTerminalAndNeverBlocks)
{
    OpenPort();
    const int flags = fcntl(fd, F_GETFL);
    EXPECT_TRUE(flags & O_NONBLOCK);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // Nothing waiting: a read returns at once.
    char c = 0;
    const int r = Io().Read(fd, &c, 1);
    // No settings have been applied yet, so either 0 or -1 will do. Once SetState has run, an idle
    // line must give exactly 0, as a later test demands.
    EXPECT_LE(r, 0);
    EXPECT_EQ(Io().BytesWaiting(fd), 0);
}

TEST_F(SerialIoTest, APortAlreadyHeldCannotBeOpenedAgainUntilItIsClosed)
{
    OpenPort();
    errno = 0;
    EXPECT_EQ(Io().Open(pty.SlavePath()), -1);
    // The call must leave some reason in errno; which one is left open.
    EXPECT_NE(errno, 0);
    Io().Close(fd);
    fd = -1;
    // Closing gives the device free again, also while another descriptor keeps the
    // terminal alive.
    OpenPort();
}

TEST(SerialIoOpen, MissingDeviceAndNonTerminalFail)
{
    errno = 0;
    EXPECT_EQ(Io().Open("/dev/does-not-exist-tepora"), -1);
    EXPECT_EQ(errno, ENOENT);

    TempDir dir;
    const std::string file = dir.File("plain.txt");
    WriteFileBytes(file, "not a terminal");
    errno = 0;
    // A plain file exists and can be opened, so here the refusal has to come from its not being a
    // terminal.
    EXPECT_EQ(Io().Open(file), -1);
    EXPECT_EQ(errno, ENOTTY);
}

// Settings and the c_cflag bits they must produce. The field mark stands for CMSPAR, which is set
// for mark and space parity alike; odd then tells them apart, on for 'M' and off for 'S'. twoStop
// is CSTOPB, which is also on for one and a half stop bits.
struct LineCase {
    LineSettings settings;
    tcflag_t size;
    bool parityOn;
    bool odd;
    bool mark;
    bool twoStop;
};

class LineTermiosTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTermiosTest, SettingsMapToARawLineWithoutFlowControlAndBack)
{
    const LineCase& c = GetParam();
    termios tio{};
    // Start from a cooked line with flow control, as a device may have been left.
    tio.c_iflag = ICRNL | IXON | IXOFF | IXANY | ISTRIP;
    tio.c_oflag = OPOST | ONLCR;
    tio.c_lflag = ICANON | ECHO | ISIG;
    // The flags that cases expect off start out on, so a mapping that merely adds bits fails. The
    // size matters too: on Linux CS6 is octal 20 and CS7 octal 40, and adding one to the other
    // would give 60, which is CS8.
    tio.c_cflag = CRTSCTS | PARENB | PARODD | CMSPAR | CSTOPB | CS7 | HUPCL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 5;
    bool standard = false;
    ASSERT_TRUE(MakeLineTermios(c.settings, tio, standard));
    EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
    EXPECT_EQ((tio.c_cflag & PARENB) != 0, c.parityOn);
    EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((tio.c_cflag & CMSPAR) != 0, c.mark);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStop);
    EXPECT_TRUE(tio.c_cflag & CLOCAL);
    EXPECT_TRUE(tio.c_cflag & CREAD);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP));
    EXPECT_FALSE(tio.c_oflag & OPOST);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
    // Zero in both makes a read return at once with what is there, even if that is nothing.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);

    LineSettings back;
    // The rate is filled in beforehand, so this round trip proves parity, data bits and stop bits,
    // but not the rate. CSTOPB has to read back as one and a half stop bits with CS5 and as two
    // with the larger sizes.
    back.baud = c.settings.baud;
    ReadLineTermios(tio, back);
    EXPECT_EQ(back, c.settings);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineTermiosTest,
    ::testing::Values(LineCase{{9600, 'N', 8, 1}, CS8, false, false, false, false},
                      LineCase{{19200, 'E', 7, 2}, CS7, true, false, false, true},
                      LineCase{{1200, 'O', 6, 1}, CS6, true, true, false, false},
                      LineCase{{300, 'M', 7, 1}, CS7, true, true, true, false},
                      LineCase{{115200, 'S', 8, 2}, CS8, true, false, true, true},
                      LineCase{{110, 'N', 5, OneAndHalfStopBits}, CS5, false, false, false, true}));

TEST(LineTermios, RatesWithoutATermiosConstantAreLeftToTheArbitraryRateInterface)
{
    termios tio{};
    bool standard = false;
    ASSERT_TRUE(MakeLineTermios(LineSettings{19200, 'N', 8, 1}, tio, standard));
    EXPECT_TRUE(standard);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B19200));
    // The structure and the flag are reused on purpose: standard is still true from the first
    // call, so it must be written, not just left alone.
    ASSERT_TRUE(MakeLineTermios(LineSettings{12345, 'N', 8, 1}, tio, standard));
    EXPECT_FALSE(standard);
}

// A pseudo-terminal keeps rates, stop bits and the raw mode, but no parity and no
// data bits other than 8; those are covered by the mapping above.
class SerialIoLineTest : public SerialIoTest, public ::testing::WithParamInterface<LineSettings> {};

TEST_P(SerialIoLineTest, SettingsApplyToTheLineAndReadBack)
{
    OpenPort();
    const LineSettings& wanted = GetParam();
    ASSERT_TRUE(Io().SetState(fd, wanted)) << "errno " << errno;

    const termios tio = SlaveTermios();
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(tio.c_cflag & CLOCAL);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL));
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);

    LineSettings back;
    // An impossible rate, so the comparison holds only if GetState fills in the real one.
    back.baud = -1;
    ASSERT_TRUE(Io().GetState(fd, back));
    EXPECT_EQ(back, wanted);
}

INSTANTIATE_TEST_SUITE_P(Lines, SerialIoLineTest,
                         ::testing::Values(LineSettings{9600, 'N', 8, 1}, LineSettings{19200, 'N', 8, 2},
                                           LineSettings{50, 'N', 8, 1}, LineSettings{4000000, 'N', 8, 1},
                                           // no termios constant for these
                                           LineSettings{12345, 'N', 8, 1}, LineSettings{250000, 'N', 8, 2},
                                           LineSettings{31250, 'N', 8, 1}));

TEST_F(SerialIoTest, ARateSetWithoutConstantGivesWayToAStandardOneAgain)
{
    OpenPort();
    ASSERT_TRUE(Io().SetState(fd, LineSettings{12345, 'N', 8, 1}));
    // After the free rate, the speed bits must hold an ordinary constant again; the slave's own
    // termios is checked as well as GetState.
    ASSERT_TRUE(Io().SetState(fd, LineSettings{9600, 'N', 8, 1}));
    LineSettings back;
    ASSERT_TRUE(Io().GetState(fd, back));
    EXPECT_EQ(back.baud, 9600);
    const termios tio = SlaveTermios();
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
}

TEST_F(SerialIoTest, SettingsTheLineCannotHoldAreRefusedAndUndone)
{
    OpenPort();
    // Differs from both refused settings in rate and stop bits, so a half-applied change would
    // show as 9600 or as one stop bit. tcsetattr may succeed when it could make just some of the
    // changes, which has to count as a refusal here.
    const LineSettings good{19200, 'N', 8, 2};
    ASSERT_TRUE(Io().SetState(fd, good));
    // The pseudo-terminal drops parity and smaller bytes, as a driver drops what its
    // hardware cannot do.
    for (const LineSettings& s : {LineSettings{9600, 'E', 8, 1}, LineSettings{9600, 'N', 7, 1}}) {
        errno = 0;
        EXPECT_FALSE(Io().SetState(fd, s));
        EXPECT_EQ(errno, EINVAL);
        LineSettings now;
        ASSERT_TRUE(Io().GetState(fd, now));
        EXPECT_EQ(now, good);
    }
}

TEST_F(SerialIoTest, ImpossibleSettingsAreRefusedAndLeaveTheLineAsItWas)
{
    OpenPort();
    // A valid state to fall back on, unlike each entry below. A rate of 0 is among those because
    // termios knows it as B0, which means hang up and not a speed.
    const LineSettings good{19200, 'N', 8, 2};
    ASSERT_TRUE(Io().SetState(fd, good));
    const LineSettings bad[] = {
        {9600, 'N', 9, 1}, {9600, 'N', 4, 1},  {9600, 'N', 8, 3}, {9600, 'N', 8, 0},
        {9600, 'X', 8, 1}, {0, 'N', 8, 1},     {-9600, 'N', 8, 1},
        {9600, 'N', 8, OneAndHalfStopBits}, // half a stop bit only with 5 data bits
        {9600, 'N', 5, 2},                  // and 5 data bits have no second whole one
    };
    for (const LineSettings& s : bad) {
        // Cleared in each round, so that the EINVAL of the previous entry cannot pass for this
        // one's.
        errno = 0;
        EXPECT_FALSE(Io().SetState(fd, s)) << s.baud << s.parity << s.dataBits << s.stopBits;
        EXPECT_EQ(errno, EINVAL);
        LineSettings now;
        ASSERT_TRUE(Io().GetState(fd, now));
        EXPECT_EQ(now, good);
    }
}

// errno is cleared before the calls whose reason is checked, so a value left by an earlier call
// cannot satisfy the test. Close has no result to check; it just has to return.
TEST_F(SerialIoTest, InvalidDescriptorFailsEveryCallQuietly)
{
    LineSettings s;
    errno = 0;
    EXPECT_FALSE(Io().GetState(-1, s));
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(Io().SetState(-1, s));
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(Io().BytesWaiting(-1), -1);
    EXPECT_EQ(errno, EBADF);
    char c = 0;
    EXPECT_EQ(Io().Read(-1, &c, 1), -1);
    errno = 0;
    EXPECT_EQ(Io().WriteByte(-1, 'x'), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(Io().Drain(-1));
    EXPECT_EQ(errno, EBADF);
    // A handle that was never valid is a fault of the caller, not a device gone away.
    EXPECT_FALSE(DeviceGone(EBADF));
    Io().Close(-1);
}

TEST_F(SerialIoTest, AllByteValuesPassBothWaysUnchanged)
{
    OpenPort();
    ASSERT_TRUE(Io().SetState(fd, LineSettings{9600, 'N', 8, 1}));
    // Covers the bytes a cooked line would change or swallow, such as 0x03, 0x0D, 0x11 and 0x13.
    // That is why the raw settings are applied before anything is sent.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);

    // Device to program.
    ASSERT_TRUE(pty.Send(all));
    EXPECT_EQ(Io().BytesWaiting(fd), 256);
    EXPECT_EQ(ReadAll(fd, all.size(), pty), all);
    EXPECT_EQ(Io().BytesWaiting(fd), 0);

    // Program to device, one byte per write.
    for (char c : all)
        ASSERT_EQ(Io().WriteByte(fd, c), 1);
    Io().Drain(fd);
    EXPECT_EQ(pty.Receive(all.size()), all);
}

TEST_F(SerialIoTest, ReadTakesNoMoreThanAskedAndLeavesTheRestQueued)
{
    OpenPort();
    ASSERT_TRUE(Io().SetState(fd, LineSettings{}));
    ASSERT_TRUE(pty.Send(std::string(600, 'x')));
    EXPECT_EQ(Io().BytesWaiting(fd), 600);
    char buffer[490];
    // Of the 600 bytes 490 are taken, which leaves 110. Asking for 0 bytes returns 0 and must not
    // touch those.
    EXPECT_EQ(Io().Read(fd, buffer, 490), 490);
    EXPECT_EQ(Io().BytesWaiting(fd), 110);
    EXPECT_EQ(Io().Read(fd, buffer, 0), 0);
    EXPECT_EQ(Io().BytesWaiting(fd), 110);
}

// With VMIN at 0 a read that finds nothing returns 0. That must stay distinct from -1, which
// stands for a failure, or an idle device would look like a lost one.
TEST_F(SerialIoTest, NothingWaitingOnALiveLineIsNoFailure)
{
    OpenPort();
    ASSERT_TRUE(Io().SetState(fd, LineSettings{}));
    char buffer[16];
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Io().BytesWaiting(fd), 0);
        EXPECT_EQ(Io().Read(fd, buffer, sizeof buffer), 0);
    }
    EXPECT_TRUE(Io().Drain(fd));
}

TEST_F(SerialIoTest, UnpluggedLineReportsTheDeviceGoneOnEveryCallWithoutBlocking)
{
    OpenPort();
    ASSERT_TRUE(Io().SetState(fd, LineSettings{}));
    ASSERT_TRUE(pty.Send("late"));
    pty.CloseMaster();
    // Whatever had arrived may go with the hang-up; after it every call fails, and
    // each failure says the device is gone, a second time too.
    char buffer[16];
    // Two rounds, because the first may be spent on the four bytes sent before the hang-up. In
    // that case the second round checks the failures; otherwise both do.
    for (int round = 0; round < 2; ++round) {
        const int waiting = Io().BytesWaiting(fd);
        if (waiting > 0) {
            ASSERT_EQ(Io().Read(fd, buffer, sizeof buffer), waiting);
            continue;
        }
        EXPECT_EQ(waiting, -1);
        // errno has to be looked at before the next call on the port, which may overwrite it.
        EXPECT_TRUE(DeviceGone(errno)) << errno;
        errno = 0;
        EXPECT_EQ(Io().Read(fd, buffer, sizeof buffer), -1);
        EXPECT_TRUE(DeviceGone(errno)) << errno;
        errno = 0;
        EXPECT_EQ(Io().WriteByte(fd, 'Z'), -1);
        // Writing is held to EIO exactly, while the other calls may report any error that
        // DeviceGone accepts.
        EXPECT_EQ(errno, EIO);
        errno = 0;
        EXPECT_FALSE(Io().Drain(fd));
        EXPECT_TRUE(DeviceGone(errno)) << errno;
        LineSettings s;
        errno = 0;
        EXPECT_FALSE(Io().GetState(fd, s));
        EXPECT_TRUE(DeviceGone(errno)) << errno;
        EXPECT_FALSE(Io().SetState(fd, LineSettings{}));
    }
}

// Conditions that can pass, such as EAGAIN and EINTR, and faults of the call, such as EINVAL, must
// not be taken for an unplugged device, since the port may still be usable.
TEST(DeviceGoneTest, OnlyTheErrorsOfAVanishedDeviceCount)
{
    const struct {
        int error;
        bool gone;
    } cases[] = {
        {EIO, true},     {ENXIO, true},  {ENODEV, true}, {0, false},      {EBADF, false},
        {EAGAIN, false}, {EINTR, false}, {EINVAL, false}, {ENOTTY, false}, {EBUSY, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceGone(c.error), c.gone) << c.error;
}

TEST_F(SerialIoTest, InstalledImplementationReplacesTheTermiosOneUntilRemoved)
{
    {
        // The object is handed to nobody: its lifetime alone decides what SerialIo returns, so the
        // inner block ends the replacement before the second check.
        CountingSerialIo counting;
        EXPECT_EQ(&SerialIo(), &counting);
    }
    EXPECT_EQ(&SerialIo(), &TermiosSerialIo());
}

} // namespace
} // namespace tepora::testing
