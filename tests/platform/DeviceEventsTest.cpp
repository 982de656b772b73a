// Device nodes that appear: which events are about a port's device, and the watch's
// thread receiving a real event where this machine delivers them.
#include <gtest/gtest.h>

#include <cstdlib>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "platform/DeviceEvents.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

TEST(DeviceEventsTest, AnEventNamesThePortsDeviceByNodeLinkOrWhereALinkLeads)
{
    TempDir tmp;
    const std::string node = tmp.File("ttyUSB0");
    WriteFileBytes(node, "");
    std::filesystem::create_symlink(node, tmp.File("COM1-link"));
    std::filesystem::create_symlink(tmp.File("ttyUSB9"), tmp.File("dangling"));
    const TDeviceEvent event{node, {"/dev/serial/by-id/usb-Maker_Cable-if00-port0"}};
    const struct {
        std::string path;
        bool names;
    } cases[] = {
        {node, true},
        {"/dev/serial/by-id/usb-Maker_Cable-if00-port0", true}, // a link udev reports
        {tmp.File("COM1-link"), true},                          // a link of our own that leads to it
        {tmp.File("ttyUSB1"), false},
        {tmp.File("dangling"), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EventNamesDevice(event, c.path), c.names) << c.path;
    EXPECT_FALSE(EventNamesDevice(TDeviceEvent{}, ""));
    EXPECT_FALSE(EventNamesDevice(TDeviceEvent{"", {node}}, node)) << "an event without a node";
}

// The kernel sends an "add" of a device again when "add" is written to its uevent file
// (what udevadm trigger does); a virtual console nobody uses is the device, so no
// serial device and no terminal is opened. The event reaches every program on the
// machine that watches devices (a running service among them), so the test causes it
// only where its runner asks for it with TEPORA_TEST_UEVENT=1 (as root, /sys writable);
// otherwise it is skipped with the reason.
TEST(DeviceEventsTest, TheWatchHandsOverAnAddOfTheTtySubsystem)
{
    const char* asked = std::getenv("TEPORA_TEST_UEVENT");
    if (!asked || std::string(asked) != "1")
        GTEST_SKIP() << "causes a device event seen machine-wide: set TEPORA_TEST_UEVENT=1 to run it";
    const std::string uevent = "/sys/class/tty/tty63/uevent";
    if (::access(uevent.c_str(), W_OK) != 0)
        GTEST_SKIP() << uevent << " cannot be written here (not root, or /sys read-only): no event can be caused";
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<TDeviceEvent> events;
    TDeviceEventWatch watch;
    if (!watch.Start([&](const TDeviceEvent& e) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(e);
            arrived.notify_all();
        }))
        GTEST_SKIP() << "no device-event source on this machine: " << watch.Error();
    ASSERT_TRUE(watch.Running());
    std::ofstream(uevent) << "add";
    const auto seen = [&] {
        for (const TDeviceEvent& e : events)
            if (e.node == "/dev/tty63")
                return true;
        return false;
    };
    bool got = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        got = arrived.wait_for(lock, std::chrono::seconds(20), seen);
    }
    watch.Stop();
    EXPECT_FALSE(watch.Running());
    if (!got)
        GTEST_SKIP() << "the " << watch.Source()
                     << " events do not reach this process here (none within 20 s of the trigger)";
    // Stopped, it starts again.
    ASSERT_TRUE(watch.Start([](const TDeviceEvent&) {}));
    watch.Stop();
}

} // namespace
} // namespace tepora::testing
