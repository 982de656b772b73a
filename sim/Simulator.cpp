/*
 * Puts the simulated device on a real port, a pseudo-terminal or a serial device, and serves it
 * with one thread. Each pass of that thread advances engine_, sleeps in poll until input or the
 * next due time, feeds in what was read and sends what the engine hands back. Callers on other
 * threads reach the same engine through the query methods and Apply, so they and the thread share
 * mutex_. Start creates the wake pipe and the port before the thread; Stop writes to that pipe,
 * joins the thread and only then closes the descriptors.
 */
#include "sim/Simulator.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tepora::sim {

namespace {

// A rate without a case here silently becomes 9600, which is also why 9600 has no case of its own.
speed_t BaudConstant(int baud)
{
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B9600;
    }
}

// Raw bytes both ways, no echo, no flow control, no modem lines.
bool ApplyLine(int fd, const LineOptions& line)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // CSIZE is a field of several bits and has to be cleared before a size is or-ed in: cfmakeraw
    // leaves CS8, and CS8 | CS7 would still mean 8 bits.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (line.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    if (line.parity == 'e')
        t.c_cflag |= PARENB;
    else if (line.parity == 'o')
        t.c_cflag |= PARENB | PARODD;
    if (line.stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, BaudConstant(line.baud));
    cfsetospeed(&t, BaudConstant(line.baud));
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool SetNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Reads errno as it is now, so it has to follow the failing call before any cleanup can overwrite
// it.
std::string Errno(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

// options_ is declared before engine_, so the copy is taken before the argument is moved into the
// engine.
Simulator::Simulator(Options options) : options_(options), engine_(std::move(options)) {}

Simulator::~Simulator()
{
    Stop();
}

double Simulator::Now() const
{
    if (start_ == std::chrono::steady_clock::time_point{})
        return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// On failure error_ is set and descriptors may stay open; Start then calls ClosePort, which skips
// those still at -1.
bool Simulator::OpenPort()
{
    if (options_.device.empty()) {
        portFd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (portFd_ < 0) {
            error_ = Errno("posix_openpt");
            return false;
        }
        char name[PATH_MAX];
        if (grantpt(portFd_) != 0 || unlockpt(portFd_) != 0 || ptsname_r(portFd_, name, sizeof name) != 0) {
            error_ = Errno("pseudo-terminal setup");
            return false;
        }
        path_ = name;
        // Holding the slave open keeps the pair alive while the program closes and
        // reopens its side, so the master never reports a hang-up.
        slaveFd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slaveFd_ < 0) {
            error_ = Errno("open " + path_);
            return false;
        }
        if (!ApplyLine(slaveFd_, options_.line)) {
            error_ = Errno("line settings on " + path_);
            return false;
        }
        termios t{};
        if (tcgetattr(portFd_, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(portFd_, TCSANOW, &t);
        }
    } else {
        path_ = options_.device;
        portFd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (portFd_ < 0) {
            error_ = Errno("open " + path_);
            return false;
        }
        if (!ApplyLine(portFd_, options_.line)) {
            error_ = Errno("line settings on " + path_);
            return false;
        }
    }
    if (!SetNonBlocking(portFd_)) {
        error_ = Errno("non-blocking port");
        return false;
    }
    return true;
}

void Simulator::ClosePort()
{
    if (portFd_ >= 0)
        ::close(portFd_);
    if (slaveFd_ >= 0)
        ::close(slaveFd_);
    portFd_ = slaveFd_ = -1;
}

std::string Simulator::Start()
{
    if (thread_.joinable())
        return path_;
    error_.clear();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = Errno("pipe");
        return "";
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    if (!OpenPort()) {
        ClosePort();
        ::close(wakeRead_);
        ::close(wakeWrite_);
        wakeRead_ = wakeWrite_ = -1;
        path_.clear();
        return "";
    }
    // Set before the thread exists, because Run reads it through Now without a lock of its own.
    start_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this] { Run(); });
    return path_;
}

void Simulator::Stop()
{
    if (!thread_.joinable())
        return;
    // The byte is not read back, so the pipe stays readable and every later poll on it, in Run or
    // in Send, sees the stop request.
    char c = 1;
    while (::write(wakeWrite_, &c, 1) < 0 && errno == EINTR) {
    }
    // Joined before the descriptors are closed, or the thread could use a number that the system
    // has since given to another file.
    thread_.join();
    ClosePort();
    ::close(wakeRead_);
    ::close(wakeWrite_);
    wakeRead_ = wakeWrite_ = -1;
}

// Runs on the serving thread without mutex_, so State and the other queries are not held up while
// output waits.
void Simulator::Send(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(portFd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // Nobody reads the other side: wait a little, then give the rest up rather
            // than stall the device. A stop request ends the wait at once.
            pollfd p[2] = {{portFd_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
            // Goes on only when the port alone ended the wait; a time-out after 1 s or a stop
            // request falls through and drops the rest.
            if (poll(p, 2, 1000) > 0 && p[1].revents == 0)
                continue;
        }
        if (options_.warn)
            options_.warn("output dropped: " + std::to_string(bytes.size() - done) + " bytes");
        return;
    }
}

void Simulator::Run()
{
    char buffer[512];
    while (true) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            double now = Now();
            engine_.Advance(now);
            double due = engine_.NextDue();
            double event = engine_.NextEvent();
            // The earlier time wins and a negative one means none: due -1 with event 5 gives 5,
            // due 2 with event 1.5 gives 1.5. With both negative the timeout stays -1, an endless
            // wait.
            if (due < 0 || (event >= 0 && event < due))
                due = event;
            // Rounded up so that poll does not return just before the due time and spin: 0.0123 s
            // gives 13 ms. A time already past gives 0, and the cap of one hour merely costs an
            // extra pass.
            if (due >= 0)
                timeout = static_cast<int>(std::clamp(std::ceil((due - now) * 1000.0), 0.0, 3600000.0));
        }
        pollfd fds[2] = {{portFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        int r = poll(fds, 2, timeout);
        if (r < 0 && errno != EINTR)
            break;
        if (r > 0 && fds[1].revents != 0)
            break;
        if (r > 0 && (fds[0].revents & POLLIN)) {
            ssize_t n = ::read(portFd_, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                engine_.Receive(std::string_view(buffer, static_cast<size_t>(n)), Now());
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                if (options_.warn)
                    options_.warn(Errno("read " + path_));
                poll(&fds[1], 1, 100); // no busy loop on a failing device
            }
        } else if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // A lasting hang-up makes poll return at once, so this pause keeps the loop slow;
            // waiting on the wake pipe lets a stop request cut it short.
            poll(&fds[1], 1, 100);
        }
        std::string out;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            out = engine_.Take(Now());
        }
        if (!out.empty())
            Send(out);
    }
}

DeviceState Simulator::State()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The serving thread may be asleep in poll, so the model is brought up to the present first.
    engine_.Advance(Now());
    return engine_.State();
}

std::vector<std::string> Simulator::RequestLog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock, since the serving thread may change the log once it is released.
    const auto& log = engine_.RequestLog();
    return std::vector<std::string>(log.begin(), log.end());
}

long Simulator::RequestTotal()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return engine_.RequestTotal();
}

int Simulator::Count(std::string_view command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return engine_.Count(command);
}

void Simulator::Apply(ScenarioEvent event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    event.at = Now();
    engine_.Advance(event.at);
    engine_.Apply(event);
}

} // namespace tepora::sim
