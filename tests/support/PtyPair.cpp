#include "tests/support/PtyPair.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace tepora::testing {

namespace {

// How long the helpers wait for bytes that are known to be under way. Generous, since
// it only matters when something is broken.
constexpr auto HandOverLimit = std::chrono::seconds(5);

void MakeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return;
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    (void)tcsetattr(fd, TCSANOW, &tio);
}

} // namespace

PtyPair::PtyPair()
{
    char name[PATH_MAX] = {};
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return;
    (void)fcntl(master, F_SETFD, FD_CLOEXEC);
    (void)fcntl(slave, F_SETFD, FD_CLOEXEC);
    (void)fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    MakeRaw(master);
    MakeRaw(slave);
    master_ = master;
    slave_ = slave;
    slavePath_ = name;
}

PtyPair::~PtyPair()
{
    if (master_ >= 0)
        close(master_);
    if (slave_ >= 0)
        close(slave_);
}

int PtyPair::WaitingAtSlave() const
{
    int n = 0;
    if (slave_ < 0 || ioctl(slave_, FIONREAD, &n) != 0)
        return -1;
    return n;
}

bool PtyPair::Send(const std::string& bytes)
{
    const int before = WaitingAtSlave();
    if (!Write(bytes))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + HandOverLimit;
    const long wanted = static_cast<long>(before) + static_cast<long>(bytes.size());
    while (WaitingAtSlave() < wanted) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

bool PtyPair::Write(const std::string& bytes)
{
    if (master_ < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + HandOverLimit;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd p{master_, POLLOUT, 0};
        (void)poll(&p, 1, 10);
    }
    return true;
}

std::string PtyPair::Received()
{
    std::string out;
    if (master_ < 0)
        return out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

std::string PtyPair::Receive(size_t count)
{
    std::string out = Received();
    const auto deadline = std::chrono::steady_clock::now() + HandOverLimit;
    while (master_ >= 0 && out.size() < count && std::chrono::steady_clock::now() <= deadline) {
        pollfd p{master_, POLLIN, 0};
        (void)poll(&p, 1, 10);
        out += Received();
    }
    return out;
}

void PtyPair::CloseMaster()
{
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}

// --- CountingSerialIo ----------------------------------------------------------------

CountingSerialIo::CountingSerialIo() : real_(TermiosSerialIo())
{
    SetSerialIo(this);
}

CountingSerialIo::~CountingSerialIo()
{
    SetSerialIo(nullptr);
}

int CountingSerialIo::Read(int fd, char* buffer, int n)
{
    ++readCalls_;
    return real_.Read(fd, buffer, n);
}

int CountingSerialIo::WriteByte(int fd, char c)
{
    ++writeCalls_;
    const int n = real_.WriteByte(fd, c);
    if (n > 0)
        written_ += n;
    return n;
}

// --- PtyDevice ------------------------------------------------------------------------

PtyDevice::PtyDevice(PtyPair& pty, double start) : pty_(pty), start_(start)
{
    SetClock(this);
}

PtyDevice::~PtyDevice()
{
    SetClock(nullptr);
}

double PtyDevice::Now()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return start_ + elapsedMs_ / 86400000.0;
}

void PtyDevice::Sleep(int ms)
{
    // The device's own system calls must not change what the program finds in errno
    // after its pause.
    const int savedErrno = errno;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        sleeps_.push_back(ms);
        if (ms > 0)
            elapsedMs_ += ms;
        Act();
    }
    errno = savedErrno;
}

void PtyDevice::Act()
{
    const long written = io_.Written();
    if (written > consumed_) {
        const std::string bytes = pty_.Receive(static_cast<size_t>(written - consumed_));
        if (bytes.size() < static_cast<size_t>(written - consumed_))
            broken_ = true;
        consumed_ += static_cast<long>(bytes.size());
        received_ += bytes;
        for (char c : bytes) {
            partial_ += c;
            if (c != '#')
                continue;
            std::string command;
            command.swap(partial_);
            commands_.push_back(command);
            if (responder_) {
                for (Piece& piece : responder_(command))
                    due_.push_back({elapsedMs_ + piece.afterMs, seq_++, std::move(piece.bytes), {}});
            }
        }
    }
    const auto earlier = [](const Due& a, const Due& b) {
        return a.atMs < b.atMs || (a.atMs == b.atMs && a.seq < b.seq);
    };
    for (;;) {
        // An action may schedule more; take the earliest each time.
        const auto next = std::min_element(due_.begin(), due_.end(), earlier);
        if (next == due_.end() || next->atMs > elapsedMs_)
            break;
        Due due = std::move(*next);
        due_.erase(next);
        if (due.action)
            due.action();
        else if (!pty_.Send(due.bytes))
            broken_ = true;
    }
}

void PtyDevice::SetResponder(Responder responder)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    responder_ = std::move(responder);
}

void PtyDevice::SendAt(double atMs, const std::string& bytes)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    due_.push_back({atMs, seq_++, bytes, {}});
}

void PtyDevice::DoAt(double atMs, std::function<void()> action)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    due_.push_back({atMs, seq_++, {}, std::move(action)});
}

std::string PtyDevice::Received()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return received_;
}

std::vector<std::string> PtyDevice::Commands()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return commands_;
}

std::vector<int> PtyDevice::Sleeps()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return sleeps_;
}

double PtyDevice::ElapsedMs()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return elapsedMs_;
}

void PtyDevice::Shift(double seconds)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    elapsedMs_ += seconds * 1000.0;
}

} // namespace tepora::testing
