// The simulator on a real pseudo-terminal, spoken to with plain termios calls.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "sim/Simulator.h"

namespace tepora::sim {
namespace {

int OpenRaw(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver, as for a serial port.
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Writes the request and reads until the given number of "#" have come back, or until a
// generous limit passes (a safeguard against a hang, not a timing requirement).
std::string Exchange(int fd, const std::string& request, int hashes = 1)
{
    for (char c : request)
        if (::write(fd, &c, 1) != 1)
            return "<write failed>";
    std::string answer;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The caller names the number of '#' because an echoed request brings one of its own. A single
    // read may hold more than asked for; all of it is kept, and hashes may fall below zero, which
    // still ends the loop. After a timeout the partial answer comes back.
    while (hashes > 0 && std::chrono::steady_clock::now() < limit) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        for (ssize_t i = 0; i < n; ++i) {
            answer += buf[i];
            if (buf[i] == '#')
                --hashes;
        }
    }
    return answer;
}

TEST(SimPty, IdentityOverTheSlaveSide)
{
    Options o;
    o.name = "PTY-1";
    Simulator sim(o);
    std::string path = sim.Start();
    ASSERT_FALSE(path.empty()) << sim.Error();
    EXPECT_TRUE(sim.Running());

    int fd = OpenRaw(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Exchange(fd, "Z#"), "Z=PTY-1 V2.10#");
    EXPECT_EQ(Exchange(fd, "a250#A#"), "A=250#");
    ::close(fd);

    // The answer to A# has arrived, so the a250# sent before it has been handled and the state can
    // be checked without waiting. The counts keep a and A apart.
    EXPECT_EQ(sim.State().parameters.at('A'), 250);
    EXPECT_EQ(sim.Count("Z"), 1);
    EXPECT_EQ(sim.Count("a"), 1);
    sim.Stop();
    EXPECT_FALSE(sim.Running());
}

TEST(SimPty, ProgramMayCloseAndReopenItsSide)
{
    Simulator sim(Options{});
    std::string path = sim.Start();
    ASSERT_FALSE(path.empty()) << sim.Error();
    // On Linux, closing the last slave descriptor can make reads on the master side fail until it
    // is opened again; the simulator must outlast that and keep serving the same path.
    for (int round = 0; round < 3; ++round) {
        int fd = OpenRaw(path);
        ASSERT_GE(fd, 0) << round;
        std::string answer = Exchange(fd, "TZ#");
        EXPECT_EQ(answer.rfind("TZ=", 0), 0u) << round << ": " << answer;
        ::close(fd);
    }
    EXPECT_EQ(sim.Count("TZ"), 3);
}

TEST(SimPty, DelayedAndSplitAnswerArrivesWhole)
{
    Options o;
    o.delayMs = 30;
    o.splitPieces = 4;
    o.splitPauseMs = 10;
    o.echo = true;
    Simulator sim(o);
    std::string path = sim.Start();
    ASSERT_FALSE(path.empty()) << sim.Error();
    int fd = OpenRaw(path);
    ASSERT_GE(fd, 0);
    // The echo ends with the first '#' and the answer with the second, so waiting for just one
    // could return before the answer.
    EXPECT_EQ(Exchange(fd, "Y#", 2), "Y#Y=2076#");
    ::close(fd);
}

TEST(SimPty, ChangesWhileRunningAndStopTwice)
{
    Simulator sim(Options{});
    std::string path = sim.Start();
    ASSERT_FALSE(path.empty()) << sim.Error();
    EXPECT_EQ(sim.Start(), path) << "a running simulator keeps its port";
    ScenarioEvent offline;
    offline.kind = ScenarioEvent::Kind::Online;
    offline.agitator = 1;
    offline.flag = false;
    // Agitators count from 1 in events but from 0 in State().online, so agitator 1 is online[0]
    // and the first digit of the status field checked below, 011100.
    sim.Apply(offline);
    EXPECT_FALSE(sim.State().online[0]);
    int fd = OpenRaw(path);
    ASSERT_GE(fd, 0);
    std::string answer = Exchange(fd, "TZ#");
    EXPECT_NE(answer.find(";011100;"), std::string::npos) << answer;
    ::close(fd);
    sim.Stop();
    sim.Stop();
}

TEST(SimPty, MissingDeviceIsReported)
{
    Options o;
    o.device = "/nonexistent/tty-of-nobody";
    Simulator sim(o);
    // Start reports this failure by an empty path, and Error() names the device.
    EXPECT_EQ(sim.Start(), "");
    EXPECT_NE(sim.Error().find("/nonexistent/tty-of-nobody"), std::string::npos) << sim.Error();
    EXPECT_FALSE(sim.Running());
}

} // namespace
} // namespace tepora::sim
