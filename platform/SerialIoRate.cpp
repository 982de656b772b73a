// Line rates through the kernel's termios2 interface, which takes any rate in bits per
// second (BOTHER). <asm/termbits.h> defines its own struct termios and so cannot share
// a file with <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace tepora {

bool SetLineRate(int fd, int baud)
{
    if (baud <= 0) {
        errno = EINVAL;
        return false;
    }
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

bool GetLineRate(int fd, int& baud)
{
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    if (tio.c_ospeed > 0x7fffffffu) {
        errno = EINVAL;
        return false;
    }
    baud = static_cast<int>(tio.c_ospeed);
    return true;
}

} // namespace tepora
