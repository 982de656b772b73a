// The configuration transfers against a polling thread: the window thread's exchanges
// never share the port with a polling step, and the record is never stored while a
// polling step reads it.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Msgs.h"
#include "incubator/ConfigForm.h"
#include "incubator/ConfigTransfer.h"
#include "incubator/IncRecord.h"
#include "serial/ComPort.h"
#include "serial/PortUse.h"
#include "values/ProgramValues.h"
#include "tests/incubator/FakeIncubatorIo.h"
#include "tests/incubator/IncubatorFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedDialogs.h"

namespace tepora {
namespace {

using testing::FakeIncubatorIo;

// Whether another thread could take the port right now.
bool PortFreeForOtherThread()
{
    return std::async(std::launch::async, [] {
               std::unique_lock<std::mutex> lock(PortLock(), std::try_to_lock);
               return lock.owns_lock();
           }).get();
}

bool WellFormed(const std::string& command)
{
    if (command == "TZ#" || command == "z#" || command == "Z#")
        return true;
    if (command.size() == 2 && command[0] >= 'A' && command[0] <= 'Y' && command[1] == '#')
        return true;
    if (command.size() < 3 || command[0] < 'a' || command[0] > 'y' || command.back() != '#')
        return false;
    for (std::size_t i = 1; i + 1 < command.size(); ++i) {
        const char c = command[i];
        if (!((c >= '0' && c <= '9') || (c == '-' && i == 1)))
            return false;
    }
    return true;
}

class ConfigPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSerialIo(&io);
        RS232Port.Connected = 1;
        hWinSIO = FakeIncubatorIo::Fd;
        for (char letter : std::string("ABCDEFGHIJKLMVPQRSTY"))
            io.SetValue(letter, "10");
    }
    void TearDown() override
    {
        SetSerialIo(nullptr);
    }

    testing::ScopedIncubatorState state; // first: reset before the others, again after them
    testing::ScopedFakeClock clock;
    testing::ScopedDialogs dialogs;
    FakeIncubatorIo io;
};

TEST_F(ConfigPortTest, EveryExchangeGoesOutWithThePortHeld)
{
    std::mutex m;
    std::vector<std::string> freeAt; // commands sent while another thread could use the port
    std::vector<std::pair<std::string, bool>> busyAt;
    io.OnCommand([&](const std::string& command) {
        const bool free = PortFreeForOtherThread();
        std::lock_guard<std::mutex> lock(m);
        if (free)
            freeAt.push_back(command);
        busyAt.emplace_back(command, ConfigBusy.load());
    });

    ReadConfig();
    SendConfig();
    SaveConfigToEEPROM();

    EXPECT_TRUE(freeAt.empty()) << freeAt.front();
    ASSERT_EQ(busyAt.size(), 21u + 40u + 1u);
    for (std::size_t i = 0; i + 1 < busyAt.size(); ++i)
        EXPECT_TRUE(busyAt[i].second) << busyAt[i].first;
    // The store command goes out after the write has let go of ConfigBusy.
    EXPECT_EQ(busyAt.back().first, "z#");
    EXPECT_FALSE(busyAt.back().second);
    EXPECT_TRUE(PortFreeForOtherThread());
}

TEST_F(ConfigPortTest, PollingStepsNeverMixWithTheTransfers)
{
    // A stand-in for the polling cycle: a step runs only when it gets the port and
    // ConfigBusy is clear; it reads the set points as the monitors do and sends the
    // status request.
    std::atomic<bool> stop{false};
    std::atomic<double> sink{0};
    // Relaxed on purpose: it tells the window thread that a step ran without ordering
    // anything, so only the port lock can order the step's reads before the store.
    std::atomic<int> steps{0};
    std::thread poller([&] {
        double seen = 0;
        while (!stop.load()) {
            std::unique_lock<std::mutex> lock(PortLock(), std::try_to_lock);
            if (lock.owns_lock() && !ConfigBusy.load()) {
                seen += ZEVO_Inc.TempSetPoint + ZEVO_Inc.TempAlarm + ZEVO_Inc.UMin +
                        ZEVO_Inc.UMinDelta;
                com_Write(hWinSIO, "TZ#");
                steps.fetch_add(1, std::memory_order_relaxed);
            }
            lock = {};
            std::this_thread::yield();
        }
        sink = seen;
    });

    for (int round = 0; round < 5; ++round) {
        // Let a polling step read the record just before the store.
        const int before = steps.load(std::memory_order_relaxed);
        while (steps.load(std::memory_order_relaxed) == before)
            std::this_thread::yield();
        TConfigFormValues v = testing::ValidConfigForm();
        v.txtUMin = std::to_string(50 + round);
        ASSERT_TRUE(SetConfigFromForm(v, true).ok);
        ReadConfig();
        EXPECT_EQ(ZEVO_Inc.UMin, 50 + round);
    }
    stop = true;
    poller.join();

    for (const std::string& command : io.Commands())
        EXPECT_TRUE(WellFormed(command)) << "mixed: " << command;
    EXPECT_TRUE(dialogs.dialogs.Texts("warning").empty());
}

} // namespace
} // namespace tepora
