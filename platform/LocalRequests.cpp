#include "platform/LocalRequests.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <algorithm>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tepora {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string Hex64(std::uint64_t v)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// FNV-1a: short, stable across runs and builds, and enough to keep the folders of one
// user apart.
std::uint64_t PathHash(const std::string& text)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

std::string Canonical(const std::string& folder)
{
    char buf[PATH_MAX];
    if (::realpath(folder.c_str(), buf))
        return buf;
    return folder;
}

// A folder of this user that no other user may enter or write.
bool PrivateFolder(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

std::string UserNameOf(unsigned uid)
{
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_name &&
        *pw.pw_name)
        return pw.pw_name;
    return std::to_string(uid);
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    if (path.empty() || path.size() > MaxLocalSocketPath())
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

void WakeUp(int fd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

} // namespace

std::size_t MaxLocalSocketPath()
{
    return sizeof(sockaddr_un::sun_path) - 1;
}

std::string LocalSocketPath(const std::string& folder, const char* runtimeDir)
{
    const std::string canonical = Canonical(folder);
    const std::string name = "tepora-" + Hex64(PathHash(canonical)) + ".sock";
    if (runtimeDir && runtimeDir[0] == '/') {
        std::string dir = runtimeDir;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        const std::string path = dir + "/" + name;
        if (path.size() <= MaxLocalSocketPath() && PrivateFolder(dir))
            return path;
    }
    return canonical + (canonical.empty() || canonical.back() != '/' ? "/" : "") + name;
}

// --- The server ---------------------------------------------------------------------------

// What the reply functions share with the server thread: answers made on other threads
// wait here until the thread sends them. It outlives the server when a reply function
// is kept longer.
struct TLocalServer::TShared {
    std::mutex mutex; // the reply queue lock
    std::vector<std::pair<unsigned long long, std::string>> answers;
    bool stopped = false;
    int wakeFd = -1; // an eventfd: a new answer, or the stop
    ~TShared()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
};

TLocalServer::TLocalServer() = default;

TLocalServer::~TLocalServer()
{
    Stop();
}

bool TLocalServer::Start(const std::string& path, TLocalHandler handler, const TLocalServerLimits& limits,
                         std::string& error)
{
    Stop();
    sockaddr_un address{};
    if (!FillAddress(path, address)) {
        error = path + ": the path is too long for a socket";
        return false;
    }
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path + ": exists and is no socket";
            return false;
        }
        // Left by a process that ended: whoever holds the folder's lock owns the name.
        if (::unlink(path.c_str()) != 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // The mode of the socket's inode is the file's mode from the bind on (Linux), so the
    // file is never open to others, whatever the umask; the chmod after it says it again.
    [[maybe_unused]] const int modeSet = ::fchmod(fd, 0600);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0 || ::lstat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    auto shared = std::make_shared<TShared>();
    shared->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared->wakeFd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    shared_ = std::move(shared);
    listenFd_ = fd;
    inode_ = st.st_ino;
    path_ = path;
    handler_ = std::move(handler);
    limits_ = limits;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void TLocalServer::Stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopped = true;
    }
    WakeUp(shared_->wakeFd);
    thread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    // Only the file this server made: a newer one of the same name is another's.
    struct stat st{};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode_)
        ::unlink(path_.c_str());
    shared_.reset();
    handler_ = nullptr;
}

namespace {

struct TConnection {
    unsigned long long id = 0;
    int fd = -1;
    std::string in;
    std::string out;           // the answer still to send
    bool answering = false;    // the request went to the handler; its answer is awaited
    bool sending = false;      // out is the answer; close once it is sent
    SteadyClock::time_point deadline;
};

} // namespace

void TLocalServer::Run()
{
    std::vector<TConnection> connections;
    unsigned long long nextId = 1;
    const auto seconds = [](double s) {
        return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(s));
    };
    // The answer goes out; a client that does not take it within the idle time is dropped.
    const auto send = [this, &seconds](TConnection& c, std::string text) {
        c.out = std::move(text);
        c.sending = true;
        c.answering = false;
        c.deadline = SteadyClock::now() + seconds(limits_.idleSeconds);
        ::shutdown(c.fd, SHUT_RD);
    };
    const std::shared_ptr<TShared> shared = shared_;
    for (;;) {
        {
            std::vector<std::pair<unsigned long long, std::string>> answers;
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (shared->stopped)
                    break;
                answers.swap(shared->answers);
            }
            for (auto& [id, text] : answers)
                for (TConnection& c : connections)
                    if (c.id == id && c.answering)
                        send(c, std::move(text));
        }
        // Send what is due, drop what is done or late.
        const SteadyClock::time_point now = SteadyClock::now();
        for (TConnection& c : connections) {
            if (c.sending && !c.out.empty()) {
                const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    c.out.erase(0, static_cast<std::size_t>(n));
                else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    c.out.clear(); // the client left
            }
            if (c.sending && c.out.empty()) {
                ::close(c.fd);
                c.fd = -1;
            } else if (now >= c.deadline) {
                if (c.answering) {
                    send(c, limits_.lateAnswer);
                } else {
                    ::close(c.fd); // silent, or not reading its answer
                    c.fd = -1;
                }
            }
        }
        std::erase_if(connections, [](const TConnection& c) { return c.fd < 0; });

        std::vector<pollfd> fds;
        fds.push_back({shared->wakeFd, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        SteadyClock::time_point next = SteadyClock::time_point::max();
        for (const TConnection& c : connections) {
            short events = 0;
            if (c.sending)
                events = POLLOUT;
            else if (!c.answering)
                events = POLLIN;
            fds.push_back({c.fd, events, 0});
            next = std::min(next, c.deadline);
        }
        int timeout = -1;
        if (next != SteadyClock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - SteadyClock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(shared->wakeFd, &count, sizeof count);
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            TConnection& c = connections[i - 2];
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || c.sending || c.answering)
                continue;
            char buf[1024];
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (n < 0) {
                ::close(c.fd);
                c.fd = -1;
                continue;
            }
            const bool ended = n == 0;
            c.in.append(buf, static_cast<std::size_t>(n));
            const std::size_t lineEnd = c.in.find('\n');
            if (lineEnd == std::string::npos && c.in.size() > limits_.maxRequest) {
                send(c, limits_.tooLongAnswer);
                continue;
            }
            if (lineEnd == std::string::npos && !ended)
                continue;
            if (lineEnd != std::string::npos)
                c.in.resize(lineEnd);
            if (c.in.size() > limits_.maxRequest) {
                send(c, limits_.tooLongAnswer);
                continue;
            }
            if (ended && c.in.empty()) {
                ::close(c.fd); // connected and left without a word
                c.fd = -1;
                continue;
            }
            TLocalPeer peer;
            ucred cred{};
            socklen_t len = sizeof cred;
            if (::getsockopt(c.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
                peer.uid = cred.uid;
                peer.pid = cred.pid;
            } else {
                peer.uid = static_cast<unsigned>(-1);
            }
            peer.user = UserNameOf(peer.uid);
            c.answering = true;
            c.deadline = SteadyClock::now() + seconds(limits_.answerSeconds);
            const unsigned long long id = c.id;
            const std::weak_ptr<TShared> weak = shared;
            handler_(c.in, peer, [weak, id](const std::string& answer) {
                const std::shared_ptr<TShared> s = weak.lock();
                if (!s)
                    return;
                std::lock_guard<std::mutex> lock(s->mutex);
                if (s->stopped)
                    return;
                s->answers.emplace_back(id, answer);
                WakeUp(s->wakeFd);
            });
        }
        std::erase_if(connections, [](const TConnection& c) { return c.fd < 0; });
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                if (static_cast<int>(connections.size()) >= limits_.maxClients) {
                    [[maybe_unused]] ssize_t n = ::send(fd, limits_.busyAnswer.data(), limits_.busyAnswer.size(),
                                                        MSG_NOSIGNAL | MSG_DONTWAIT);
                    ::close(fd);
                    continue;
                }
                TConnection c;
                c.id = nextId++;
                c.fd = fd;
                c.deadline = SteadyClock::now() + seconds(limits_.idleSeconds);
                connections.push_back(std::move(c));
            }
        }
    }
    for (TConnection& c : connections)
        ::close(c.fd);
}

// --- The client ---------------------------------------------------------------------------

TLocalCall CallLocalServer(const std::string& path, const std::string& request, double timeoutSeconds,
                           std::size_t maxAnswer)
{
    TLocalCall call;
    sockaddr_un address{};
    if (!FillAddress(path, address)) {
        call.error = path + ": the path is too long for a socket";
        return call;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        call.error = std::string("socket: ") + std::strerror(errno);
        return call;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int e = errno;
        if (e == ENOENT || e == ECONNREFUSED || e == ENOTDIR) {
            call.result = TLocalCall::TResult::NoServer;
            return call;
        }
        call.error = path + ": " + std::strerror(e);
        return call;
    }
    // The request (a comment, a password hash) goes only to a server of this user, of
    // root or of the owner of the socket's folder: in a folder others can write, a socket
    // someone else put there must not receive it.
    {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            call.error = path + ": the server's credentials cannot be read: " + std::strerror(errno);
            return call;
        }
        const std::string folder = std::filesystem::path(path).parent_path().string();
        struct stat st{};
        const bool folderOwner = ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && st.st_uid == cred.uid;
        if (cred.uid != ::geteuid() && cred.uid != 0 && !folderOwner) {
            call.error = path + " is served by another user (" + UserNameOf(cred.uid) + "): nothing was sent";
            return call;
        }
    }
    const SteadyClock::time_point deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(timeoutSeconds));
    const auto waitFor = [&](short events) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{fd, events, 0};
            const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return false;
        }
    };
    const std::string line = request + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        if (!waitFor(POLLOUT)) {
            call.error = "the request could not be sent in time";
            return call;
        }
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            // The server may have answered already (a request it refused): read that.
            break;
        }
        if (n > 0)
            sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    for (;;) {
        if (!waitFor(POLLIN)) {
            call.error = "no answer in time";
            return call;
        }
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            if (errno == ECONNRESET && !call.answer.empty())
                break;
            call.error = std::string("the answer could not be read: ") + std::strerror(errno);
            return call;
        }
        call.answer.append(buf, static_cast<std::size_t>(n));
        if (call.answer.size() > maxAnswer) {
            call.error = "the answer is too long";
            return call;
        }
    }
    call.result = TLocalCall::TResult::Answered;
    return call;
}

} // namespace tepora
