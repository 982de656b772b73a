// The port-use rule: who holds the port, what ConfigBusy says meanwhile, and that a
// second take on one thread stops the program instead of waiting for itself.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "serial/PortUse.h"
#include "values/ProgramValues.h"
#include "tests/support/ProgramState.h"

namespace tepora {
namespace {

bool FreeForAnotherThread()
{
    return std::async(std::launch::async, [] {
               std::unique_lock<std::mutex> lock(PortLock(), std::try_to_lock);
               return lock.owns_lock();
           }).get();
}

bool HeldByAnotherThread()
{
    return std::async(std::launch::async, [] { return PortHeldByThisThread(); }).get();
}

class PortUseTest : public ::testing::Test {
protected:
    testing::ScopedProgramState state;
};

TEST_F(PortUseTest, UseRaisesConfigBusyAndHoldsTheLockForItsLifetime)
{
    {
        PortUse use;
        EXPECT_TRUE(ConfigBusy);
        EXPECT_TRUE(PortHeldByThisThread());
        EXPECT_FALSE(HeldByAnotherThread());
        EXPECT_FALSE(FreeForAnotherThread());
    }
    EXPECT_FALSE(ConfigBusy);
    EXPECT_FALSE(PortHeldByThisThread());
    EXPECT_TRUE(FreeForAnotherThread());
}

TEST_F(PortUseTest, HoldTakesTheLockAndLeavesConfigBusyAlone)
{
    {
        PortHold hold;
        EXPECT_FALSE(ConfigBusy);
        EXPECT_TRUE(PortHeldByThisThread());
        EXPECT_FALSE(FreeForAnotherThread());
    }
    EXPECT_FALSE(PortHeldByThisThread());
    EXPECT_TRUE(FreeForAnotherThread());
}

TEST_F(PortUseTest, UsesOneAfterTheOtherOnOneThread)
{
    // The configuration dialog's "Set": the form is stored, the record written and the
    // store command sent, each holding the port in turn.
    { PortUse store; }
    { PortUse write; }
    {
        PortHold eeprom;
        EXPECT_FALSE(ConfigBusy);
    }
    EXPECT_TRUE(FreeForAnotherThread());
}

using PortUseDeathTest = PortUseTest;

TEST_F(PortUseDeathTest, ASecondTakeOnOneThreadStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* const message = "serial port was taken twice by one thread";
    EXPECT_DEATH(
        {
            PortUse outer;
            PortUse inner;
        },
        message);
    EXPECT_DEATH(
        {
            PortUse outer;
            PortHold inner;
        },
        message);
    EXPECT_DEATH(
        {
            PortHold outer;
            PortUse inner;
        },
        message);
    // The parent process never took the port.
    EXPECT_FALSE(ConfigBusy);
    EXPECT_TRUE(FreeForAnotherThread());
}

} // namespace
} // namespace tepora
