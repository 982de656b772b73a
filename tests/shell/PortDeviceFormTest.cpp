// The device chooser's decisions over a small /dev tree, and the [Ports] key it saves.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/IniFile.h"
#include "shell/PortDeviceForm.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

namespace fs = std::filesystem;

struct Tree {
    TempDir tmp;
    std::string dev = tmp.File("dev");
    std::vector<TSerialDevice> devices;
    Tree()
    {
        fs::create_directories(dev + "/serial/by-id");
        WriteFileBytes(dev + "/ttyUSB0", "");
        WriteFileBytes(dev + "/ttyS0", "");
        fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-Maker_Cable-if00");
        fs::create_symlink(dev + "/ttyUSB0", tmp.File("my-link"));
        TDeviceRoots roots;
        roots.dev = dev;
        roots.sys = tmp.File("sys");
        roots.describe = [this](const std::string& node) {
            return node == dev + "/ttyUSB0" ? std::string("Maker Cable") : std::string();
        };
        devices = PresentSerialDevices(roots);
        devices.push_back({dev + "/ttyS0", dev + "/ttyS0", ""}); // listed as a port with a UART
    }
};

TEST(PortDeviceChoiceTest, EntriesAndTheEntryOfTheMappedDevice)
{
    Tree t;
    EXPECT_EQ(DeviceEntries(t.devices),
              (std::vector<std::string>{t.dev + "/serial/by-id/usb-Maker_Cable-if00  (Maker Cable)",
                                        t.dev + "/ttyUSB0  (Maker Cable)", t.dev + "/ttyS0"}));
    const struct {
        std::string path;
        int entry;
    } cases[] = {
        {t.dev + "/serial/by-id/usb-Maker_Cable-if00", 0},
        {t.dev + "/ttyUSB0", 1},     // its own entry before the by-id link to it
        {t.tmp.File("my-link"), 0},  // another name of the adapter: its first entry
        {t.dev + "/ttyS0", 2},
        {t.dev + "/ttyACM0", -1},    // not present
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntryForPath(t.devices, c.path), c.entry) << c.path;
}

TEST(PortDeviceChoiceTest, MappingText)
{
    EXPECT_EQ(MappingText(1, "/dev/ttyS0", ""), "COM1 is /dev/ttyS0");
    EXPECT_EQ(MappingText(1, "/dev/ttyS0", "/dev/ttyS0"), "COM1 is /dev/ttyS0");
    EXPECT_EQ(MappingText(3, "/dev/ttyS2", "/dev/ttyUSB0"), "COM3 is /dev/ttyS2; saving makes it /dev/ttyUSB0");
    EXPECT_EQ(MappingText(3, "", ""), "COM3 is no device");
    const auto present = [](const std::string& path) { return path == "/dev/ttyS0"; };
    EXPECT_EQ(MappingText(1, "/dev/ttyS0", "", present), "COM1 is /dev/ttyS0");
    EXPECT_EQ(MappingText(2, "/dev/ttyS1", "", present), "COM2 is /dev/ttyS1 (not present)");
    EXPECT_EQ(MappingText(2, "/dev/ttyS1", "/dev/ttyS0", present), "COM2 is /dev/ttyS1 (not present); saving makes it /dev/ttyS0");
    EXPECT_EQ(MappingText(1, "/dev/ttyS0", "/dev/ttyUSB3", present),
              "COM1 is /dev/ttyS0; saving makes it /dev/ttyUSB3 (not present)");
    EXPECT_EQ(MappingText(3, "", "", present), "COM3 is no device");
    EXPECT_EQ(TypedDevicePath("  /dev/ttyUSB0\t"), "/dev/ttyUSB0");
    EXPECT_EQ(TypedDevicePath("   "), "");
}

TEST(PortDeviceChoiceTest, SavingWritesThePortsKeyOnceAndOnlyForAChoice)
{
    TempDir tmp;
    const std::string file = tmp.File("tepora.Ini");
    WriteFileBytes(file, "[Ports]\r\nCOM1=/dev/ttyS0\r\n");
    TIniFile ini(file);

    SetPortDeviceChoice({});
    SavePortDeviceChoice(ini);
    EXPECT_EQ(ReadFileBytes(file), "[Ports]\r\nCOM1=/dev/ttyS0\r\n");

    SetPortDeviceChoice({2, "/dev/serial/by-id/usb-Maker_Cable-if00"});
    SavePortDeviceChoice(ini);
    EXPECT_EQ(ReadFileBytes(file), "[Ports]\r\nCOM1=/dev/ttyS0\r\nCOM2=/dev/serial/by-id/usb-Maker_Cable-if00\r\n");
    EXPECT_EQ(PortDeviceChoice().comNo, 0); // written: no longer pending

    SetPortDeviceChoice({1, "/dev/ttyUSB0"});
    SavePortDeviceChoice(ini);
    EXPECT_EQ(ini.ReadString("Ports", "COM1", ""), "/dev/ttyUSB0");
}

} // namespace
} // namespace tepora::testing
