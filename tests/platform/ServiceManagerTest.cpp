// The service manager's notifications and the watchdog's rule, against a notify socket
// of the test's own (a datagram socket such as systemd's NOTIFY_SOCKET).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/ServiceManager.h"
#include "platform/Clock.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

TEST(ServiceManagerTest, PollingHeartbeatLimitFollowsTheTimer)
{
    struct Row {
        int ms;
        double limit;
    } rows[] = {{10, 2.0}, {50, 2.0}, {666, 2.0}, {1000, 3.0}, {3000, 9.0}, {4000, 10.0}, {10000, 10.0}};
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(PollingHeartbeatLimit(r.ms), r.limit) << r.ms << " ms";
}

TEST(ServiceManagerTest, SoundOnlyWhileBothHeartbeatsAreFresh)
{
    struct Row {
        double now, polling, loop, limit;
        bool sound;
    } rows[] = {
        {100, 100, 100, 2, true},
        {100, 98, 95, 2, true},     // both exactly at their limits
        {100, 97.9, 100, 2, false}, // polling held
        {100, 100, 94.9, 2, false}, // main loop held
        {100, 91, 99, 10, true},
        {100, 0, 0, 10, false},     // never entered
    };
    for (const Row& r : rows)
        EXPECT_EQ(ProgramSound(r.now, r.polling, r.loop, r.limit), r.sound)
            << r.now << " " << r.polling << " " << r.loop << " " << r.limit;
}

// A datagram socket standing in for the service manager's notify socket.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    ~NotifySocket()
    {
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        unsetenv("WATCHDOG_PID");
        if (fd_ >= 0)
            close(fd_);
        unlink(path_.c_str());
    }
    bool Ok() const { return ok_; }
    // The next datagram, waiting up to ms; empty when none came.
    std::string Next(int ms)
    {
        timeval tv = {ms / 1000, (ms % 1000) * 1000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[512];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    // Every datagram already there.
    std::string Drain()
    {
        std::string all;
        char buf[512];
        ssize_t n;
        while ((n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            all += std::string(buf, static_cast<size_t>(n)) + "\n";
        return all;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
};

TEST(ServiceManagerTest, ReadyAndStatusReachTheNotifySocket)
{
    TempDir dir;
    NotifySocket sock(dir.File("notify"));
    ASSERT_TRUE(sock.Ok());
    NotifyServiceReady();
    EXPECT_EQ(sock.Next(5000), "READY=1");
    NotifyServiceStatus("2026-12-22T09:41:05+01:00 connected T=37.0 alarms=0\n");
    EXPECT_EQ(sock.Next(5000), "STATUS=2026-12-22T09:41:05+01:00 connected T=37.0 alarms=0 ");
}

TEST(ServiceManagerTest, WatchdogPeriodOnlyForThisProcess)
{
    TempDir dir;
    NotifySocket sock(dir.File("notify"));
    EXPECT_EQ(ServiceWatchdogPeriod(), 0);
    setenv("WATCHDOG_USEC", "30000000", 1);
    setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
    EXPECT_DOUBLE_EQ(ServiceWatchdogPeriod(), 30.0);
    setenv("WATCHDOG_PID", std::to_string(getpid() + 1).c_str(), 1);
    EXPECT_EQ(ServiceWatchdogPeriod(), 0);
}

// A clock whose UTC seconds the test moves (no time-zone arithmetic, which is not
// meant for two threads at once).
class UtcClock final : public IClock {
public:
    double Now() override { return 25569 + utc_.load() / 86400; }
    double UtcNow() override { return utc_.load(); }
    void Sleep(int) override {}
    void Advance(double seconds)
    {
        double cur = utc_.load();
        while (!utc_.compare_exchange_weak(cur, cur + seconds)) {
        }
    }

private:
    std::atomic<double> utc_{1798185600};
};

class ScopedUtcClock {
public:
    ScopedUtcClock() { SetClock(&clock); }
    ~ScopedUtcClock() { SetClock(nullptr); }
    UtcClock clock;
};

// Waits until the watchdog has looked n more times (each look takes half a period).
void WaitForLooks(const TServiceWatchdog& w, long n)
{
    const long target = w.Looks() + n;
    while (w.Looks() < target)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(ServiceManagerTest, WatchdogPingsWhileSoundAndStopsWhilePollingIsHeld)
{
    TempDir dir;
    NotifySocket sock(dir.File("notify"));
    ASSERT_TRUE(sock.Ok());
    ScopedUtcClock fake;
    NotePollingHeartbeat();
    NoteLoopHeartbeat();

    TServiceWatchdog watchdog;
    watchdog.Start(0.1, 50); // a look every 50 ms of real time
    EXPECT_EQ(sock.Next(5000), "WATCHDOG=1");

    // The polling thread stops entering its callback; the main loop goes on.
    WaitForLooks(watchdog, 1);
    fake.clock.Advance(2.5);
    NoteLoopHeartbeat();
    WaitForLooks(watchdog, 2); // both looks after the advance
    sock.Drain();
    WaitForLooks(watchdog, 3);
    EXPECT_EQ(sock.Drain(), "");

    // Polling again: the pings come back.
    NotePollingHeartbeat();
    EXPECT_EQ(sock.Next(5000), "WATCHDOG=1");

    // The main loop held.
    fake.clock.Advance(5.5);
    NotePollingHeartbeat();
    WaitForLooks(watchdog, 2);
    sock.Drain();
    WaitForLooks(watchdog, 3);
    EXPECT_EQ(sock.Drain(), "");
    watchdog.Stop();
}

TEST(ServiceManagerTest, NoWatchdogThreadWithoutAPeriod)
{
    TServiceWatchdog watchdog;
    watchdog.Start(0, 50);
    EXPECT_EQ(watchdog.Looks(), 0);
    watchdog.Stop();
}

} // namespace
} // namespace tepora::testing
