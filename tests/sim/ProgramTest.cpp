// The tepora-sim program as a process: path on standard output, link, signals, state
// file across runs, exit codes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace tepora::sim {
namespace {

// Every program of the build lands in one folder, so tepora-sim lies beside this test.
std::string SimBinary()
{
    // The environment variable wins over the macro of the same name, and an empty value counts as
    // unset.
    const char* dir = std::getenv("TEPORA_BIN_DIR");
    if (dir && *dir)
        return std::string(dir) + "/tepora-sim";
#ifdef TEPORA_BIN_DIR
    return std::string(TEPORA_BIN_DIR) + "/tepora-sim";
#endif
    // The error_code overload does not throw. If the link cannot be read, self stays empty and the
    // result is the bare name tepora-sim, which execv looks up in the current directory.
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "tepora-sim").string();
}

// A running tepora-sim with its standard output and error on pipes.
class Process {
public:
    explicit Process(const std::vector<std::string>& args)
    {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            std::vector<std::string> all{SimBinary()};
            all.insert(all.end(), args.begin(), args.end());
            // The pointers refer into the strings of all, so all must be complete before they are
            // taken and must live until execv.
            std::vector<char*> argv;
            for (std::string& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv failed. _exit keeps the forked copy of the test program from
            // running exit handlers or flushing inherited buffers, and Wait then returns 127.
            _exit(127);
        }
        // The parent must give up its write ends, or ReadAll would never see end of file after the
        // program ended.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Process()
    {
        // A failed ASSERT can leave a test with the program still running, so it is killed and
        // then reaped to leave no zombie.
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ >= 0)
            close(out_);
        if (err_ >= 0)
            close(err_);
    }
    // The first line of standard output; "" when none came within the limit (a guard
    // against a hang, not a timing requirement).
    std::string Line()
    {
        std::string line;
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            // One byte per read leaves whatever follows the newline in the pipe for ReadAll. End
            // of file before a newline drops the partial line.
            if (read(out_, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return "";
    }
    // Returns at end of file, which comes once the program has ended. Output written earlier stays
    // in the pipe, so the tests can call Wait first.
    std::string ReadAll(int fd)
    {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
        return text;
    }
    // Exit code after the process ended (-1 on a signal).
    int Wait()
    {
        int st = 0;
        if (waitpid(pid_, &st, 0) == pid_)
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status_;
    }
    pid_t Pid() const { return pid_; }
    int Out() const { return out_; }
    int Err() const { return err_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int status_ = -1;
};

std::string Exchange(const std::string& path, const std::string& request)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return "<open failed>";
    // Raw mode matters here: '#' ends no line, so a terminal in line mode would hold the answer
    // back, and its echo would send the answer back to the simulator.
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    for (char c : request)
        if (write(fd, &c, 1) != 1)
            break;
    std::string answer;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Stops once a '#' has come, and returns the partial answer on a timeout.
    while (answer.find('#') == std::string::npos && std::chrono::steady_clock::now() < limit) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            answer.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

TEST(SimProgram, ServesThroughTheLinkAndCleansUpOnSignal)
{
    testing::TempDir dir;
    std::string link = dir.File("ttyINC0");
    std::string state = dir.File("inc.state");
    testing::WriteFileBytes(link, "an old file in the way");
    {
        Process sim({"--link", link, "--name", "LAB-3", "--state", state});
        std::string path = sim.Line();
        ASSERT_FALSE(path.empty()) << sim.ReadAll(sim.Err());
        EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
        ASSERT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), path);
        EXPECT_EQ(Exchange(link, "Z#"), "Z=LAB-3 V2.10#");
        // a312# and q7# change values without an answer; the second run below reads both back from
        // the state file.
        EXPECT_EQ(Exchange(link, "a312#q7#z#A#"), "A=312#");
        kill(sim.Pid(), SIGTERM);
        EXPECT_EQ(sim.Wait(), 0);
        // symlink_status looks at the link itself. exists(link) would follow it and also be false
        // for a leftover link to a vanished terminal.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    }
    {
        Process sim({"--link", link, "--state", state});
        ASSERT_FALSE(sim.Line().empty());
        EXPECT_EQ(Exchange(link, "A#"), "A=312#");
        EXPECT_EQ(Exchange(link, "Q#"), "Q=7#");
        kill(sim.Pid(), SIGINT);
        EXPECT_EQ(sim.Wait(), 0);
    }
}

TEST(SimProgram, HelpBadOptionAndMissingDevice)
{
    {
        Process sim({"--help"});
        EXPECT_EQ(sim.Wait(), 0);
        EXPECT_NE(sim.ReadAll(sim.Out()).find("Usage: tepora-sim"), std::string::npos);
    }
    {
        // Exit code 2 stands for a command line that cannot be understood, 1 in the next block for
        // a device that cannot be opened.
        Process sim({"--delay", "soon"});
        EXPECT_EQ(sim.Wait(), 2);
        EXPECT_NE(sim.ReadAll(sim.Err()).find("--delay"), std::string::npos);
    }
    {
        Process sim({"--device", "/nonexistent/ttyX"});
        EXPECT_EQ(sim.Wait(), 1);
        EXPECT_NE(sim.ReadAll(sim.Err()).find("/nonexistent/ttyX"), std::string::npos);
        EXPECT_EQ(sim.ReadAll(sim.Out()), "");
    }
}

TEST(SimProgram, LinkOnAFolderIsRefused)
{
    testing::TempDir dir;
    // Unlike the plain file in the first test, which the link replaces, a folder at that path must
    // survive.
    Process sim({"--link", dir.Path().string()});
    EXPECT_EQ(sim.Wait(), 1);
    EXPECT_NE(sim.ReadAll(sim.Err()).find("is a folder"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path()));
}

} // namespace
} // namespace tepora::sim
