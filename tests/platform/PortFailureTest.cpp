// Why a serial device did not open: the real open of the termios layer on real paths
// in a temporary folder and on real pseudo-terminals, and the line the cause finder
// makes of its error. The list of present devices runs over a small /dev and /sys tree.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <unistd.h>

#include "platform/PortFailure.h"
#include "platform/SerialDevices.h"
#include "platform/SerialIo.h"
#include "tests/support/Unprivileged.h"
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
    EXPECT_EQ(PortFailureLine(DescribeOpenFailure("/dev/ttyS3", EIO, "COM4", empty)),
              "{RS232} Input/output error on /dev/ttyS3: the open failed with error 5. Check the device and COM4's "
              "entry in [Ports].");
}

// A device that another program holds: root's open passes its exclusive mode and meets
// the lock (EWOULDBLOCK), any other user's open is refused by the exclusive mode itself
// (EBUSY). Both read "Device busy" with the same remedy; only the holder's name may be
// hidden from a user who cannot look into its process.
TEST(PortFailureTest, DeviceBusyReadsTheSameForEveryUser)
{
    const std::string remedy = "End that program or choose another port.";
    for (const int error : {EBUSY, EWOULDBLOCK}) {
        SCOPED_TRACE(error);
        const TPortFailure f = DescribeOpenFailure("/dev/ttyUSB0", error, "COM1");
        EXPECT_EQ(f.cause, "Device busy");
        EXPECT_EQ(f.remedy, remedy);
    }

    PtyPair held;
    ASSERT_TRUE(held.Ok());
    const int holder = TermiosSerialIo().Open(held.SlavePath());
    ASSERT_GE(holder, 0);
    // The unprivileged user may open the device when nobody holds it.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(held.SlavePath().c_str(), UnprivilegedUid(), static_cast<gid_t>(-1)), 0);
    }
    const std::string start = "{RS232} Device busy on " + held.SlavePath() + ": ";
    const std::string asUser = RunUnprivilegedText([&] { return PortFailureLine(OpenAndDescribe(held.SlavePath())); });
    EXPECT_EQ(asUser.rfind(start, 0), 0u) << asUser;
    EXPECT_EQ(asUser.substr(asUser.size() - remedy.size() - 2), ". " + remedy) << asUser;
    const std::string asCaller = PortFailureLine(OpenAndDescribe(held.SlavePath()));
    EXPECT_EQ(asCaller.rfind(start, 0), 0u) << asCaller;
    EXPECT_EQ(asCaller.substr(asCaller.size() - remedy.size() - 2), ". " + remedy) << asCaller;
    TermiosSerialIo().Close(holder);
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
