// The local request socket against a handler of the test: where the socket lies, the
// bounded request, a silent client beside a served one, a handler that never answers,
// the peer's user, and a socket file left by a process that ended.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/LocalRequests.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

std::string MyUserName()
{
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : std::to_string(::geteuid());
}

// A raw client, for what CallLocalServer never does (send nothing, send too much).
int Connect(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes ("" once it closed without a word).
std::string ReadToEnd(int fd)
{
    std::string all;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return all;
        all.append(buf, static_cast<size_t>(n));
    }
}

struct Served {
    std::string request;
    TLocalPeer peer;
};

class LocalRequestsTest : public ::testing::Test {
protected:
    void StartEcho(TLocalServerLimits limits = {})
    {
        std::string error;
        ASSERT_TRUE(server.Start(
            path,
            [this](const std::string& request, const TLocalPeer& peer, TLocalReply reply) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    served.push_back({request, peer});
                }
                if (request == "never")
                    return; // keeps its answer
                if (request == "later") {
                    std::thread([reply] { reply("answered later\n"); }).detach();
                    return;
                }
                reply("got " + std::to_string(request.size()) + "\n");
            },
            limits, error))
            << error;
    }
    std::vector<Served> Served_()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return served;
    }

    TempDir dir;
    std::string path = dir.File("t.sock");
    TLocalServer server;
    std::mutex mutex;
    std::vector<Served> served;
};

TEST(LocalSocketPathTest, ShortPathFromTheCanonicalFolderInAPrivateRuntimeFolder)
{
    TempDir dir;
    const std::string runtime = dir.File("run");
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    std::string deep = dir.File("files");
    for (int i = 0; i < 12; ++i)
        deep += "/a-rather-long-folder-name";
    std::filesystem::create_directories(deep);
    std::filesystem::create_directory_symlink(deep, dir.File("link"));

    const std::string path = LocalSocketPath(deep, runtime.c_str());
    EXPECT_LE(path.size(), MaxLocalSocketPath()) << "a deep folder still gives a socket address";
    EXPECT_EQ(path.rfind(runtime + "/tepora-", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 5), ".sock");
    EXPECT_EQ(LocalSocketPath(dir.File("link"), runtime.c_str()), path) << "a link to the folder is the same folder";
    EXPECT_EQ(LocalSocketPath(deep + "/", (runtime + "/").c_str()), path);
    EXPECT_NE(LocalSocketPath(dir.File("files"), runtime.c_str()), path) << "another folder, another socket";
}

TEST(LocalSocketPathTest, TheFolderWhenTheRuntimeFolderCannotBeUsed)
{
    TempDir dir;
    const std::string files = dir.File("files");
    std::filesystem::create_directory(files);
    const std::string open = dir.File("open");
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0755);
    const std::string canonical = std::filesystem::canonical(files).string();
    const std::string longRuntime = "/" + std::string(MaxLocalSocketPath(), 'r');
    struct Case {
        const char* what;
        const char* runtime;
    } cases[] = {
        {"unset", nullptr},
        {"empty", ""},
        {"relative", "run"},
        {"missing", "/nonexistent-runtime-folder"},
        {"others may enter it", open.c_str()},
        {"too long for an address", longRuntime.c_str()},
    };
    for (const Case& c : cases) {
        const std::string path = LocalSocketPath(files, c.runtime);
        EXPECT_EQ(path.rfind(canonical + "/tepora-", 0), 0u) << c.what << ": " << path;
    }
}

TEST_F(LocalRequestsTest, AnswersWithThePeersUserAndRemovesTheSocketAtTheStop)
{
    StartEcho();
    struct stat st{};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const TLocalCall call = CallLocalServer(path, "hello", 30);
    ASSERT_EQ(call.result, TLocalCall::TResult::Answered) << call.error;
    EXPECT_EQ(call.answer, "got 5\n");
    const auto served = Served_();
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].request, "hello") << "without its line end";
    EXPECT_EQ(served[0].peer.uid, ::geteuid());
    EXPECT_EQ(served[0].peer.pid, ::getpid());
    EXPECT_EQ(served[0].peer.user, MyUserName());

    const TLocalCall later = CallLocalServer(path, "later", 30);
    EXPECT_EQ(later.answer, "answered later\n") << "a reply from another thread";

    server.Stop();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(CallLocalServer(path, "hello", 30).result, TLocalCall::TResult::NoServer);
}

TEST_F(LocalRequestsTest, ARequestBeyondItsBoundGetsTheRefusal)
{
    TLocalServerLimits limits;
    limits.maxRequest = 64;
    StartEcho(limits);
    struct Case {
        const char* what;
        std::string request;
        std::string answer;
    } cases[] = {
        {"at the bound", std::string(64, 'a'), "got 64\n"},
        {"one beyond", std::string(65, 'a'), limits.tooLongAnswer},
        {"a megabyte without a line end", std::string(1 << 20, 'a'), limits.tooLongAnswer},
        {"a line end only", "", "got 0\n"},
    };
    for (const Case& c : cases) {
        const TLocalCall call = CallLocalServer(path, c.request, 30);
        EXPECT_EQ(call.result, TLocalCall::TResult::Answered) << c.what << ": " << call.error;
        EXPECT_EQ(call.answer, c.answer) << c.what;
    }
    // A request whose client shut its side without a line end is a request too.
    const int fd = Connect(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, "abc", 3, MSG_NOSIGNAL), 3);
    ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(ReadToEnd(fd), "got 3\n");
    ::close(fd);
}

TEST_F(LocalRequestsTest, ASilentClientIsDroppedWithoutHoldingUpTheOthers)
{
    TLocalServerLimits limits;
    limits.idleSeconds = 0.3;
    StartEcho(limits);
    const int silent = Connect(path);
    ASSERT_GE(silent, 0);
    const int half = Connect(path); // half a request, never ended
    ASSERT_GE(half, 0);
    ASSERT_EQ(::send(half, "ab", 2, MSG_NOSIGNAL), 2);
    // Served while both wait.
    const TLocalCall call = CallLocalServer(path, "next", 30);
    EXPECT_EQ(call.answer, "got 4\n");
    // Both are closed in the end, unanswered, and their bytes never reach the handler.
    EXPECT_EQ(ReadToEnd(silent), "");
    EXPECT_EQ(ReadToEnd(half), "");
    ::close(silent);
    ::close(half);
    const auto served = Served_();
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].request, "next");
    // A client that connects and leaves at once costs nothing.
    ::close(Connect(path));
    EXPECT_EQ(CallLocalServer(path, "again", 30).answer, "got 5\n");
}

TEST_F(LocalRequestsTest, AHandlerThatNeverAnswersGetsTheLateAnswerSent)
{
    TLocalServerLimits limits;
    limits.answerSeconds = 0.2;
    StartEcho(limits);
    EXPECT_EQ(CallLocalServer(path, "never", 30).answer, limits.lateAnswer);
    EXPECT_EQ(CallLocalServer(path, "x", 30).answer, "got 1\n");
}

TEST_F(LocalRequestsTest, MoreClientsThanTheBoundAreToldSo)
{
    TLocalServerLimits limits;
    limits.maxClients = 2;
    limits.idleSeconds = 600; // the two silent ones stay for the whole case
    StartEcho(limits);
    const int a = Connect(path), b = Connect(path);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The server takes the two first: the third is told it is busy.
    const TLocalCall call = CallLocalServer(path, "third", 30);
    EXPECT_EQ(call.answer, limits.busyAnswer);
    ::close(a);
    ::close(b);
    EXPECT_TRUE([&] {
        for (int i = 0; i < 200; ++i)
            if (CallLocalServer(path, "fourth", 30).answer == "got 6\n")
                return true;
        return false;
    }()) << "served again once the two left";
}

TEST_F(LocalRequestsTest, ASocketFileLeftBehindIsReplacedAnyOtherFileIsNot)
{
    {
        // A socket bound and never removed, as a crash leaves it: nobody listens.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.data(), path.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    EXPECT_EQ(CallLocalServer(path, "x", 30).result, TLocalCall::TResult::NoServer);
    StartEcho();
    EXPECT_EQ(CallLocalServer(path, "x", 30).answer, "got 1\n");
    server.Stop();

    WriteFileBytes(path, "data");
    TLocalServer other;
    std::string error;
    EXPECT_FALSE(other.Start(path, [](const std::string&, const TLocalPeer&, TLocalReply) {}, {}, error));
    EXPECT_NE(error.find("no socket"), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(path), "data");
}

// A socket that another user put into a folder anyone can write (the folder of the
// program's files may be such a folder) receives no request: the comment or the password
// hash would go to that user.
TEST(LocalClientTest, AServerOfAnotherUserGetsNoRequest)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the other user's server as nobody";
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755); // the other user reaches the shared folder
    const std::string folder = dir.File("shared");
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 01777);
    const std::string path = folder + "/tepora-0000000000000000.sock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The other user's server: exit code 0 when the client sent nothing.
        ::close(ready[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(125);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.data(), path.size());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0)
            ::_exit(124);
        if (::write(ready[1], "r", 1) != 1)
            ::_exit(123);
        const int c = ::accept(fd, nullptr, nullptr);
        char buf[64];
        const ssize_t n = c < 0 ? -1 : ::recv(c, buf, sizeof buf, 0);
        ::_exit(n == 0 ? 0 : 1);
    }
    ::close(ready[1]);
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ::close(ready[0]);
    const TLocalCall call = CallLocalServer(path, "ack\tthe secret comment", 10);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(call.result, TLocalCall::TResult::Failed);
    EXPECT_NE(call.error.find("is served by another user (nobody): nothing was sent"), std::string::npos)
        << call.error;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's server received the request";
}

} // namespace
} // namespace tepora::testing
