#include "platform/SerialIo.h"

#include "platform/PtyOnly.h"
#include "platform/SerialIoTermios.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tepora {

// The kernel's arbitrary-rate interface (SerialIoRate.cpp: its header clashes with
// <termios.h>). Both return false with errno set on failure.
bool SetLineRate(int fd, int baud);
bool GetLineRate(int fd, int& baud);

namespace {

struct RateCode {
    int baud;
    speed_t code;
};

constexpr RateCode RateCodes[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},
    {150, B150},       {200, B200},       {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool RateToCode(int baud, speed_t& code)
{
    for (const RateCode& r : RateCodes) {
        if (r.baud == baud) {
            code = r.code;
            return true;
        }
    }
    return false;
}

int CodeToRate(speed_t code)
{
    for (const RateCode& r : RateCodes) {
        if (r.code == code)
            return r.baud;
    }
    return 0;
}

bool SizeFlag(int dataBits, tcflag_t& flag)
{
    switch (dataBits) {
    case 5: flag = CS5; return true;
    case 6: flag = CS6; return true;
    case 7: flag = CS7; return true;
    case 8: flag = CS8; return true;
    default: return false;
    }
}

int DataBitsOf(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

// A line that the kernel has hung up (its device vanished, the other end of a
// pseudo-terminal closed) polls as hang-up or error; an open line with nothing waiting
// polls as nothing at all.
bool HungUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

class TermiosIo final : public ISerialIo {
public:
    int Open(const std::string& path) override
    {
        GuardTestOpen(path); // the tests' switch: never a real terminal device
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return -1;
        if (!::isatty(fd)) {
            ::close(fd);
            errno = ENOTTY;
            return -1;
        }
        GuardTestOpen(fd, path);
        // Exclusive use: TIOCEXCL keeps other opens out (except privileged ones), the
        // lock also keeps out privileged programs and this program's own second open.
        if (::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        return fd;
    }

    bool GetState(int fd, LineSettings& settings) override
    {
        termios tio{};
        if (::tcgetattr(fd, &tio) != 0)
            return false;
        LineSettings s;
        int rate = 0;
        if (!GetLineRate(fd, rate))
            rate = CodeToRate(::cfgetospeed(&tio));
        s.baud = rate;
        ReadLineTermios(tio, s);
        settings = s;
        return true;
    }

    bool SetState(int fd, const LineSettings& settings) override
    {
        termios before{};
        if (::tcgetattr(fd, &before) != 0)
            return false;
        int beforeRate = 0;
        if (!GetLineRate(fd, beforeRate))
            beforeRate = 0;
        termios tio = before;
        bool standard = false;
        if (!MakeLineTermios(settings, tio, standard))
            return false;
        if (::tcsetattr(fd, TCSANOW, &tio) == 0 && (standard || SetLineRate(fd, settings.baud))) {
            // tcsetattr succeeds when any part of the change took effect, and drivers
            // drop what their hardware cannot do (a pseudo-terminal keeps no parity):
            // it counts only when the line now runs as asked. A rate within 2 % of the
            // one asked for is what the hardware could make of it, and serves.
            LineSettings now;
            if (GetState(fd, now)) {
                const double rateError =
                    std::fabs(static_cast<double>(now.baud) - settings.baud) / settings.baud;
                if (now.parity == settings.parity && now.dataBits == settings.dataBits &&
                    now.stopBits == settings.stopBits && rateError <= 0.02)
                    return true;
                errno = EINVAL;
            }
        }
        // Refused: the line goes back to what it was.
        const int err = errno;
        (void)::tcsetattr(fd, TCSANOW, &before);
        int rate = 0;
        if (beforeRate > 0 && GetLineRate(fd, rate) && rate != beforeRate)
            (void)SetLineRate(fd, beforeRate);
        errno = err;
        return false;
    }

    int BytesWaiting(int fd) override
    {
        int n = 0;
        if (::ioctl(fd, FIONREAD, &n) != 0)
            return -1;
        if (n < 0) {
            errno = EIO;
            return -1;
        }
        if (n == 0 && HungUp(fd)) {
            errno = EIO;
            return -1;
        }
        return n;
    }

    int Read(int fd, char* buffer, int n) override
    {
        if (n <= 0)
            return 0;
        ssize_t got = -1;
        do
            got = ::read(fd, buffer, static_cast<size_t>(n));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        // A hung-up line reads as end of file, which a raw line with nothing waiting
        // also gives.
        if (got == 0 && HungUp(fd)) {
            errno = EIO;
            return -1;
        }
        return static_cast<int>(got);
    }

    int WriteByte(int fd, char c) override
    {
        ssize_t put = -1;
        do
            put = ::write(fd, &c, 1);
        while (put < 0 && errno == EINTR);
        if (put == 1)
            return 1;
        if (put == 0)
            errno = EAGAIN;
        return -1;
    }

    bool Drain(int fd) override
    {
        int rc = -1;
        do
            rc = ::tcdrain(fd);
        while (rc != 0 && errno == EINTR);
        return rc == 0;
    }

    void Close(int fd) override
    {
        if (fd < 0)
            return;
        // The exclusive mode belongs to the terminal, not to this descriptor: give it
        // up, or the next open of the device would be refused while another
        // descriptor keeps the terminal alive.
        if (::isatty(fd))
            (void)::ioctl(fd, TIOCNXCL);
        (void)::close(fd);
    }
};

std::atomic<ISerialIo*> installedIo{nullptr};

} // namespace

bool DeviceGone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

bool MakeLineTermios(const LineSettings& settings, termios& tio, bool& standardRate)
{
    tcflag_t size = 0;
    // The combinations that a UART cannot do are refused: with 5 data bits the second
    // stop bit is one and a half, with more data bits there is no half.
    const bool stopOk = settings.stopBits == 1 || (settings.stopBits == 2 && settings.dataBits != 5) ||
                        (settings.stopBits == OneAndHalfStopBits && settings.dataBits == 5);
    const char p = settings.parity;
    const bool parityOk = p == 'N' || p == 'E' || p == 'O' || p == 'M' || p == 'S';
    if (!SizeFlag(settings.dataBits, size) || !stopOk || !parityOk || settings.baud <= 0) {
        errno = EINVAL;
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= size | CLOCAL | CREAD;
    if (p != 'N')
        tio.c_cflag |= PARENB;
    if (p == 'O' || p == 'M')
        tio.c_cflag |= PARODD;
    if (p == 'M' || p == 'S')
        tio.c_cflag |= CMSPAR;
    if (settings.stopBits != 1)
        tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    speed_t code = 0;
    standardRate = RateToCode(settings.baud, code);
    if (standardRate) {
        ::cfsetispeed(&tio, code);
        ::cfsetospeed(&tio, code);
    }
    return true;
}

void ReadLineTermios(const termios& tio, LineSettings& settings)
{
    settings.dataBits = DataBitsOf(tio.c_cflag);
    if (!(tio.c_cflag & PARENB))
        settings.parity = 'N';
    else if (tio.c_cflag & CMSPAR)
        settings.parity = (tio.c_cflag & PARODD) ? 'M' : 'S';
    else
        settings.parity = (tio.c_cflag & PARODD) ? 'O' : 'E';
    if (!(tio.c_cflag & CSTOPB))
        settings.stopBits = 1;
    else
        settings.stopBits = settings.dataBits == 5 ? OneAndHalfStopBits : 2;
}

ISerialIo& TermiosSerialIo()
{
    static TermiosIo io;
    return io;
}

ISerialIo& SerialIo()
{
    ISerialIo* io = installedIo.load(std::memory_order_acquire);
    return io ? *io : TermiosSerialIo();
}

void SetSerialIo(ISerialIo* io)
{
    installedIo.store(io, std::memory_order_release);
}

} // namespace tepora
