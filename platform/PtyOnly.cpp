#include "platform/PtyOnly.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tepora {

namespace {

// From the kernel's list of terminal drivers, lines such as
//   "serial  /dev/ttyS  4 64-111 serial" or "pty_slave  /dev/pts  136 0-1048575 pty:slave".
bool ListedAsTerminalDriver(unsigned major, unsigned minor)
{
    std::ifstream drivers("/proc/tty/drivers");
    std::string line;
    while (std::getline(drivers, line)) {
        std::istringstream in(line);
        std::string name, node, minors;
        unsigned long maj = 0;
        if (!(in >> name >> node >> maj >> minors))
            continue;
        unsigned long first = 0, last = 0;
        char dash = 0;
        std::istringstream range(minors);
        range >> first;
        last = first;
        if (range >> dash >> last && dash != '-')
            continue;
        if (maj == major && minor >= first && minor <= last)
            return true;
    }
    return false;
}

// The kernel's device classes: /sys/dev/char/M:m links to the device, whose subsystem
// is "tty" for every terminal device it registered. -1: the tree tells nothing.
int InTtyClass(unsigned major, unsigned minor)
{
    const std::string link =
        "/sys/dev/char/" + std::to_string(major) + ":" + std::to_string(minor) + "/subsystem";
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return -1;
    target[n] = '\0';
    const char* base = std::strrchr(target, '/');
    return std::strcmp(base ? base + 1 : target, "tty") == 0 ? 1 : 0;
}

[[noreturn]] void Refuse(const std::string& path)
{
    std::fprintf(stderr,
                 "Tepora: %s is set and %s is a terminal device that is no pseudo-terminal: refused. "
                 "A test maps its ports to pseudo-terminals or to paths that cannot exist.\n",
                 PtyOnlyVariable, path.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace

bool PtyOnlySwitchSet()
{
    const char* value = std::getenv(PtyOnlyVariable);
    return value && *value && std::strcmp(value, "0") != 0;
}

bool IsPseudoTerminalDevice(dev_t device)
{
    const unsigned maj = major(device);
    // Unix98 slaves 136-143, masters 128-135; 5:2 is /dev/ptmx.
    return (maj >= 128 && maj <= 143) || (maj == 5 && minor(device) == 2);
}

bool IsNonPtyTerminal(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || IsPseudoTerminalDevice(st.st_rdev))
        return false;
    const unsigned maj = major(st.st_rdev);
    const unsigned min = minor(st.st_rdev);
    const int inClass = InTtyClass(maj, min);
    return inClass == 1 || ListedAsTerminalDriver(maj, min);
}

void GuardTestOpen(const std::string& path)
{
    if (PtyOnlySwitchSet() && IsNonPtyTerminal(path))
        Refuse(path);
}

void GuardTestOpen(int fd, const std::string& path)
{
    if (!PtyOnlySwitchSet())
        return;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && !IsPseudoTerminalDevice(st.st_rdev)) {
        ::close(fd);
        Refuse(path);
    }
}

} // namespace tepora
