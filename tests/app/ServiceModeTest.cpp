// The program as a service runs it: one copy per folder, start-up failures on standard
// error with their exit codes, and the service manager's notifications (a notify socket
// of the test's own stands in for systemd's).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/app/Process.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

bool Has(const std::string& file, const std::string& text)
{
    return ReadFileBytes(file).find(text) != std::string::npos;
}

// A settings file whose port cannot exist: the program starts, finds no device and
// keeps watching (it never opens a real serial device).
void NoDeviceSettings(const std::string& files)
{
    std::filesystem::create_directories(files);
    WriteFileBytes(files + "/tepora.Ini", "[Ports]\r\nCOM1=/nonexistent/ttyTEST\r\n[RS232]\r\nReconnectInterval=0\r\n");
}

void NoDisplay()
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
}

TEST(ServiceModeTest, ASecondCopyOnOneFolderRefusesUntilTheFirstIsKilled)
{
    TempDir dir;
    const std::string files = dir.File("files");
    NoDeviceSettings(files);
    NoDisplay();
    Process first(BinDir() + "/tepora", {"--headless", "--dir", files, "--status-every", "1"}, dir.File("out1"));
    ASSERT_TRUE(WaitUntil([&] { return Has(dir.File("out1"), "alarms="); }, 90)) << ReadFileBytes(files + "/tepora.Msg");
    const std::string msgBefore = ReadFileBytes(files + "/tepora.Msg");
    const std::string dbgBefore = ReadFileBytes(files + "/tepora.Dbg");

    // Headless the second copy ends at once; with windows it shows the same line in a
    // box (which nobody answers here).
    {
        Process second(BinDir() + "/tepora", {"--headless", "--dir", files}, dir.File("out2"), dir.File("err2"));
        const int status = second.Wait(60);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_TRUE(Has(dir.File("err2"), "Tepora/Win already runs for this folder (process " +
                                              std::to_string(first.Pid()) + "): " + files + "\n"))
            << ReadFileBytes(dir.File("err2"));
    }
    // Nothing of the second copy reached the first one's logs.
    const std::string msgAfter = ReadFileBytes(files + "/tepora.Msg");
    EXPECT_EQ(msgAfter.substr(0, msgBefore.size()), msgBefore);
    EXPECT_EQ(msgAfter.find("Stop Tepora/Win", msgBefore.size()), std::string::npos) << msgAfter;
    EXPECT_EQ(ReadFileBytes(files + "/tepora.Dbg").find("{App} Start", dbgBefore.size()), std::string::npos);

    first.Signal(SIGKILL);
    first.Wait(30);
    Process third(BinDir() + "/tepora", {"--headless", "--dir", files, "--status-every", "1"}, dir.File("out3"),
                  dir.File("err3"));
    EXPECT_TRUE(WaitUntil([&] { return Has(dir.File("out3"), "alarms="); }, 90)) << ReadFileBytes(dir.File("err3"));
    third.Signal(SIGTERM);
    const int status = third.Wait(30);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ServiceModeTest, AFolderThatCannotBeWrittenEndsTheStartWithItsReason)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.File("").c_str(), 0755), 0);
    const std::string files = dir.File("files");
    NoDeviceSettings(files);
    ASSERT_EQ(chmod(files.c_str(), 0555), 0);
    NoDisplay();
    const std::string err = dir.File("err");
    WriteFileBytes(err, "");
    ASSERT_EQ(chmod(err.c_str(), 0666), 0);
    const std::string program = BinDir() + "/tepora";
    // As root the folder could be written all the same: the program runs as nobody.
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(125);
        const int fd = open(err.c_str(), O_WRONLY | O_TRUNC);
        dup2(fd, 2);
        execl(program.c_str(), program.c_str(), "--headless", "--dir", files.c_str(), static_cast<char*>(nullptr));
        _exit(126);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (geteuid() != 0 && access(files.c_str(), W_OK) == 0)
        GTEST_SKIP() << "the folder stays writable for this user";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(Has(err, "Tepora/Win cannot start: the folder " + files + " cannot be written: " + files +
                             "/tepora.lock: Permission denied\n"))
        << ReadFileBytes(err);
    EXPECT_FALSE(std::filesystem::exists(files + "/tepora.Msg"));
}

// A datagram socket standing in for the service manager's NOTIFY_SOCKET.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        thread_ = std::thread([this] {
            char buf[1024];
            for (;;) {
                const ssize_t n = recv(fd_, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                std::lock_guard<std::mutex> lock(mutex_);
                got_.emplace_back(buf, static_cast<size_t>(n));
            }
        });
    }
    ~NotifySocket()
    {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    bool Ok() const { return ok_; }
    int Count(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const std::string& g : got_)
            n += g.rfind(prefix, 0) == 0;
        return n;
    }
    std::string All()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const std::string& g : got_)
            all += g + "\n";
        return all;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> got_;
};

TEST(ServiceModeTest, ReadyStatusAndWatchdogReachTheServiceManager)
{
    TempDir dir;
    const std::string files = dir.File("files");
    NoDeviceSettings(files);
    NoDisplay();
    NotifySocket sock(dir.File("notify"));
    ASSERT_TRUE(sock.Ok());
    setenv("NOTIFY_SOCKET", dir.File("notify").c_str(), 1);
    setenv("WATCHDOG_USEC", "400000", 1); // a look every 0.2 s
    Process program(BinDir() + "/tepora", {"--headless", "--dir", files, "--status-every", "1"}, dir.File("out"));
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    EXPECT_TRUE(WaitUntil([&] { return sock.Count("READY=1") == 1; }, 90)) << sock.All();
    EXPECT_TRUE(WaitUntil([&] { return sock.Count("STATUS=") >= 2; }, 60)) << sock.All();
    EXPECT_TRUE(WaitUntil([&] { return sock.Count("WATCHDOG=1") >= 3; }, 60)) << sock.All();
    EXPECT_NE(sock.All().find(" disconnected T= alarms="), std::string::npos) << sock.All();

    // A process that stands still (here stopped whole) is not pinged for; once it goes
    // on, the pings come back.
    program.Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int before = sock.Count("WATCHDOG=1");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(sock.Count("WATCHDOG=1"), before);
    program.Signal(SIGCONT);
    EXPECT_TRUE(WaitUntil([&] { return sock.Count("WATCHDOG=1") > before; }, 60));

    program.Signal(SIGTERM);
    const int status = program.Wait(30);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(sock.Count("STOPPING=1"), 1) << sock.All();
}

} // namespace
} // namespace tepora::testing
