// Why a serial device did not open: the real open of the termios layer on real paths
// in a temporary folder and on real pseudo-terminals, and the line the cause finder
// makes of its error. The list of present devices runs over a small /dev and /sys tree.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/PortFailure.h"
#include "platform/SerialDevices.h"
#include "platform/SerialIo.h"
#include "tests/support/UnprivilegedText.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

namespace fs = std::filesystem;

// A /dev and /sys of their own: a by-id link to ttyUSB0, ttyACM1, ttyS0 with a UART
// and ttyS1 without one.
struct DeviceTree {
    TempDir tmp;
    TDeviceRoots roots;
    DeviceTree()
    {
        const std::string dev = tmp.File("dev");
        fs::create_directories(dev + "/serial/by-id");
        for (const char* node : {"ttyUSB0", "ttyACM1", "ttyS0", "ttyS1", "ttyS10", "tty0"})
            WriteFileBytes(dev + "/" + node, "");
        fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-Maker_Cable_123-if00-port0");
        for (const auto& [node, type] : {std::pair{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS10", "4"}}) {
            fs::create_directories(tmp.File("sys/class/tty/") + node);
            WriteFileBytes(tmp.File("sys/class/tty/") + node + "/type", std::string(type) + "\n");
        }
        roots.dev = dev;
        roots.sys = tmp.File("sys");
        roots.describe = [dev](const std::string& node) {
            return node == dev + "/ttyUSB0" ? std::string("Maker Cable") : std::string();
        };
    }
};

TEST(SerialDevicesTest, ByIdNamesThenAdaptersThenPortsWithAUart)
{
    DeviceTree t;
    const std::string dev = t.roots.dev;
    std::vector<std::string> listed;
    for (const TSerialDevice& d : PresentSerialDevices(t.roots))
        listed.push_back(d.path + " -> " + d.node + " [" + d.description + "]");
    EXPECT_EQ(listed, (std::vector<std::string>{
                          dev + "/serial/by-id/usb-Maker_Cable_123-if00-port0 -> " + dev + "/ttyUSB0 [Maker Cable]",
                          dev + "/ttyUSB0 -> " + dev + "/ttyUSB0 [Maker Cable]",
                          dev + "/ttyACM1 -> " + dev + "/ttyACM1 []",
                          dev + "/ttyS0 -> " + dev + "/ttyS0 []",
                          dev + "/ttyS10 -> " + dev + "/ttyS10 []",
                      }));
}

// The open as the program does it, and its error described.
TPortFailure OpenAndDescribe(const std::string& path, const TDeviceRoots& roots = {})
{
    errno = 0;
    const int fd = TermiosSerialIo().Open(path);
    const int error = errno;
    if (fd >= 0) {
        TermiosSerialIo().Close(fd);
        ADD_FAILURE() << path << " opened";
        return {};
    }
    return DescribeOpenFailure(path, error, "COM1", roots);
}

std::string ProgramName()
{
    std::string name;
    std::ifstream("/proc/self/comm") >> name;
    return name;
}

TEST(PortFailureTest, Table)
{
    TempDir tmp;
    DeviceTree tree;
    PtyPair held;
    ASSERT_TRUE(held.Ok());
    const int holder = TermiosSerialIo().Open(held.SlavePath());
    ASSERT_GE(holder, 0);
    WriteFileBytes(tmp.File("plain"), "not a device");

    struct Case {
        const char* what;
        std::string path;
        std::string line; // the whole line expected
    };
    const std::string dev = tree.roots.dev;
    const std::vector<Case> cases = {
        {"missing", tmp.File("ttyUSB9"),
         "{RS232} No such device on " + tmp.File("ttyUSB9") + ": serial devices present: " + dev +
             "/serial/by-id/usb-Maker_Cable_123-if00-port0 (Maker Cable), " + dev + "/ttyUSB0 (Maker Cable), " + dev +
             "/ttyACM1, " + dev + "/ttyS0, " + dev +
             "/ttyS10. Plug the device in, or map COM1 to one of these in [Ports] (settings dialog)."},
        {"a by-id link whose adapter is gone", tmp.File("by-id-gone"),
         "{RS232} No such device on " + tmp.File("by-id-gone") + ": serial devices present: " + dev +
             "/serial/by-id/usb-Maker_Cable_123-if00-port0 (Maker Cable), " + dev + "/ttyUSB0 (Maker Cable), " + dev +
             "/ttyACM1, " + dev + "/ttyS0, " + dev +
             "/ttyS10. Plug the device in, or map COM1 to one of these in [Ports] (settings dialog)."},
        {"a plain file", tmp.File("plain"),
         "{RS232} Not a terminal on " + tmp.File("plain") +
             ": the path is not a serial device. Map COM1 to a serial device in [Ports] (settings dialog)."},
        {"held by another open", held.SlavePath(),
         "{RS232} Device busy on " + held.SlavePath() + ": held by " + ProgramName() + " (process " +
             std::to_string(getpid()) + "). End that program or choose another port."},
    };
    fs::create_symlink(tmp.File("no-such-node"), tmp.File("by-id-gone"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PortFailureLine(OpenAndDescribe(c.path, tree.roots)), c.line);
    }
    TermiosSerialIo().Close(holder);

    // Once the holder has let go, the device opens.
    const int fd = TermiosSerialIo().Open(held.SlavePath());
    EXPECT_GE(fd, 0);
    TermiosSerialIo().Close(fd);
}

TEST(PortFailureTest, NoDevicePresentAndNoDeviceNamed)
{
    TempDir tmp;
    TDeviceRoots empty;
    empty.dev = tmp.File("dev");
    empty.sys = tmp.File("sys");
    EXPECT_EQ(PortFailureLine(OpenAndDescribe(tmp.File("ttyUSB0"), empty)),
              "{RS232} No such device on " + tmp.File("ttyUSB0") +
                  ": no serial device is present. Plug the device in, then map COM1 to it in [Ports] (settings "
                  "dialog).");
    EXPECT_EQ(PortFailureLine(DescribeOpenFailure("", ENOENT, "COM", empty)),
              "{RS232} No such device on (no device): the port name COM names no device. Set [RS232] Port to a COM "
              "number, or map COM to a device in [Ports].");
    // Any other error keeps the system's words, in English.
    EXPECT_EQ(PortFailureLine(DescribeOpenFailure(tmp.File("ttyS3"), EIO, "COM4", empty)),
              "{RS232} Input/output error on " + tmp.File("ttyS3") + ": the open failed with error 5. Check the device and COM4's "
              "entry in [Ports].");
}

// A device that another process holds, opened the way the program opens its port
// (exclusive, locked), in a child process that waits until the test lets it go.
class HeldElsewhere {
public:
    HeldElsewhere()
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            PtyPair pty;
            const bool held = pty.Ok() && TermiosSerialIo().Open(pty.SlavePath()) >= 0;
            const std::string path = held ? pty.SlavePath() : "";
            (void)!::write(ready[1], path.data(), path.size());
            ::close(ready[1]);
            char c;
            (void)!::read(release[0], &c, 1); // until the test closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(ready[0], buffer, sizeof buffer)) > 0)
            path_.append(buffer, static_cast<size_t>(n));
        ::close(ready[0]);
    }
    ~HeldElsewhere()
    {
        if (release_ >= 0)
            ::close(release_);
        if (pid_ > 0)
            (void)::waitpid(pid_, nullptr, 0);
    }
    const std::string& Path() const { return path_; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    std::string path_;
};

// "Device busy" names the holder the same for a user who may not look into another
// user's descriptors (nobody, when the tests run as root) as for one who may: for both
// errors that a held device gives (EBUSY from the exclusive mode, EWOULDBLOCK from the
// lock).
TEST(PortFailureTest, DeviceBusyReadsTheSameForAnyUser)
{
    HeldElsewhere held;
    ASSERT_FALSE(held.Path().empty()) << "the holder could not open a pseudo-terminal";
    const std::string expected = "{RS232} Device busy on " + held.Path() + ": held by " + ProgramName() +
                                 " (process " + std::to_string(held.Pid()) +
                                 "). End that program or choose another port.";
    struct Case {
        const char* error;
        int code;
    };
    for (const Case& c : {Case{"EBUSY", EBUSY}, Case{"EWOULDBLOCK", EWOULDBLOCK}}) {
        SCOPED_TRACE(c.error);
        const auto describe = [&] { return PortFailureLine(DescribeOpenFailure(held.Path(), c.code, "COM1")); };
        EXPECT_EQ(describe(), expected);
        EXPECT_EQ(RunUnprivilegedText(describe), expected);
    }
}

// A pseudo-terminal given the group dialout (as serial devices have it), opened by a
// user outside that group. Only root can give the device that group and become nobody.
TEST(PortFailureTest, PermissionDeniedNamesTheGroupAndTheRemedy)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the device is given the group dialout and opened as nobody";
    const group* dialout = getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "this system has no group dialout";
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(chown(pty.SlavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0660), 0);

    const std::string line = RunUnprivilegedText([&] { return PortFailureLine(OpenAndDescribe(pty.SlavePath())); });
    EXPECT_EQ(line, "{RS232} Permission denied on " + pty.SlavePath() +
                        ": the device belongs to group dialout (crw-rw----), and user nobody is not a member of it in "
                        "this session. Join the group: sudo usermod -aG dialout $USER, then log in again.");
}

} // namespace
} // namespace tepora::testing
