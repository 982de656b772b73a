#include "platform/PortFailure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tepora {

namespace {

bool IsDigits(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string GroupName(gid_t gid)
{
    std::vector<char> buf(4096);
    group entry{};
    group* result = nullptr;
    if (::getgrgid_r(gid, &entry, buf.data(), buf.size(), &result) == 0 && result && result->gr_name)
        return result->gr_name;
    return std::to_string(gid);
}

std::string UserName()
{
    std::vector<char> buf(4096);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &result) == 0 && result && result->pw_name)
        return result->pw_name;
    return std::to_string(::geteuid());
}

bool InProcessGroups(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    return false;
}

// "crw-rw----"
std::string ModeText(mode_t mode)
{
    std::string s = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : S_ISREG(mode) ? "-" : "?";
    const char* letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        s += (mode & (0400 >> i)) ? letters[i] : '-';
    return s;
}

// The error's text in English, whatever the locale.
std::string ErrorText(int error)
{
    const char* text = ::strerrordesc_np(error);
    return text ? text : "error " + std::to_string(error);
}

std::string Join(const std::vector<std::string>& parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += (s.empty() ? "" : ", ") + p;
    return s;
}

void PermissionDenied(TPortFailure& f)
{
    f.cause = "Permission denied";
    struct stat st{};
    if (::stat(f.path.c_str(), &st) != 0) {
        f.detail = "a folder on the way to the device may not be entered by user " + UserName();
        f.remedy = "Check the folders' permissions, or map the port to a device path the user may open.";
        return;
    }
    const std::string group = GroupName(st.st_gid);
    const std::string owner = "(" + ModeText(st.st_mode) + ")";
    if ((st.st_mode & 060) != 060) {
        f.detail = "only its owner may open it " + owner + ", group " + group + " has no access";
        f.remedy = "Give the device a group with read and write access (for serial devices usually dialout, "
                   "set by a udev rule), then join that group.";
    } else if (InProcessGroups(st.st_gid)) {
        f.detail = "the device belongs to group " + group + " " + owner + ", and user " + UserName() +
                   " is a member, yet the open was refused";
        f.remedy = "Check further access rules of the device (ACLs, a security module).";
    } else {
        f.detail = "the device belongs to group " + group + " " + owner + ", and user " + UserName() +
                   " is not a member of it in this session";
        f.remedy = "Join the group: sudo usermod -aG " + group + " $USER, then log in again.";
    }
}

void Busy(TPortFailure& f)
{
    f.cause = "Device busy";
    std::vector<std::string> names;
    for (const TDeviceHolder& h : DeviceHolders(f.path))
        names.push_back(h.program + " (process " + std::to_string(h.pid) + ")");
    if (names.empty())
        f.detail = "another program holds it; which one could not be read from /proc (it may run as another user)";
    else
        f.detail = "held by " + Join(names);
    f.remedy = "End that program or choose another port.";
}

void Missing(TPortFailure& f, const std::string& portName, const TDeviceRoots& roots)
{
    f.cause = "No such device";
    std::vector<std::string> present;
    for (const TSerialDevice& d : PresentSerialDevices(roots))
        present.push_back(d.path + (d.description.empty() ? "" : " (" + d.description + ")"));
    if (present.empty()) {
        f.detail = "no serial device is present";
        f.remedy = "Plug the device in, then map " + portName + " to it in [Ports] (settings dialog).";
    } else {
        f.detail = "serial devices present: " + Join(present);
        f.remedy = "Plug the device in, or map " + portName + " to one of these in [Ports] (settings dialog).";
    }
}

// The processes that hold a lock on the device node (this program's open takes one, as
// many serial programs do), from /proc/locks: every user may read it, where another
// user's /proc/PID/fd stays closed, so the holder is named the same whoever asks.
// Lines read "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF" (device numbers in hex);
// a waiter's line has "->" after the number and holds nothing.
std::set<pid_t> LockHolders(const struct stat& node)
{
    std::set<pid_t> pids;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        if (!(in >> number >> kind) || kind == "->" || !(in >> mode >> access >> pid >> file) || pid <= 0)
            continue;
        unsigned maj = 0, min = 0;
        unsigned long long ino = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &maj, &min, &ino) != 3)
            continue;
        if (maj == major(node.st_dev) && min == minor(node.st_dev) && ino == node.st_ino)
            pids.insert(static_cast<pid_t>(pid));
    }
    return pids;
}

} // namespace

std::vector<TDeviceHolder> DeviceHolders(const std::string& path)
{
    std::vector<TDeviceHolder> holders;
    struct stat device{};
    if (::stat(path.c_str(), &device) != 0)
        return holders;
    std::set<pid_t> pids = LockHolders(device);
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return holders;
    while (const dirent* p = ::readdir(proc)) {
        const std::string pid = p->d_name;
        if (!IsDigits(pid))
            continue;
        const std::string fdFolder = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(fdFolder.c_str());
        if (!fds)
            continue; // another user's process, or gone
        bool holds = false;
        while (const dirent* e = ::readdir(fds)) {
            struct stat st{};
            if (!IsDigits(e->d_name) || ::stat((fdFolder + "/" + e->d_name).c_str(), &st) != 0)
                continue;
            const bool same = S_ISCHR(device.st_mode) ? S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev
                                                      : st.st_dev == device.st_dev && st.st_ino == device.st_ino;
            if (same) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (holds)
            pids.insert(static_cast<pid_t>(std::stol(pid)));
    }
    ::closedir(proc);
    for (const pid_t pid : pids) {
        std::string program;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::getline(comm, program);
        holders.push_back({pid, program.empty() ? "?" : program});
    }
    return holders;
}

TPortFailure DescribeOpenFailure(const std::string& path, int error, const std::string& portName,
                                 const TDeviceRoots& roots)
{
    TPortFailure f;
    f.path = path.empty() ? "(no device)" : path;
    if (path.empty()) {
        f.cause = "No such device";
        f.detail = "the port name " + portName + " names no device";
        f.remedy = "Set [RS232] Port to a COM number, or map " + portName + " to a device in [Ports].";
        return f;
    }
    switch (error) {
    case EACCES:
    case EPERM:
        PermissionDenied(f);
        break;
    case EBUSY:
    case EWOULDBLOCK:
        Busy(f);
        break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        Missing(f, portName, roots);
        break;
    case ENOTTY:
        f.cause = "Not a terminal";
        f.detail = "the path is not a serial device";
        f.remedy = "Map " + portName + " to a serial device in [Ports] (settings dialog).";
        break;
    case 0:
        f.cause = "Open failed";
        f.detail = "the system gave no reason";
        f.remedy = "Check the device and " + portName + "'s entry in [Ports].";
        break;
    default:
        f.cause = ErrorText(error);
        f.detail = "the open failed with error " + std::to_string(error);
        f.remedy = "Check the device and " + portName + "'s entry in [Ports].";
        break;
    }
    return f;
}

std::string PortFailureLine(const TPortFailure& f)
{
    return "{RS232} " + f.cause + " on " + f.path + ": " + f.detail + ". " + f.remedy;
}

} // namespace tepora
