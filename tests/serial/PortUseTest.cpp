// The port-use rule: who holds the port, what ConfigBusy says meanwhile, and that a
// second take on one thread stops the program instead of waiting for itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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

bool TriedFromAnotherThread()
{
    return std::async(std::launch::async, [] { return static_cast<bool>(PortTry()); }).get();
}

// A user that never waits (a polling step, the reconnect worker) gets the port only when
// it is free and no other use is announced, and stands aside on a thread that holds it.
TEST_F(PortUseTest, TryHoldsThePortOnlyWhenItIsFreeAndNoUseIsAnnounced)
{
    {
        const PortTry port;
        EXPECT_TRUE(port);
        EXPECT_TRUE(PortHeldByThisThread());
        EXPECT_FALSE(FreeForAnotherThread());
        EXPECT_FALSE(TriedFromAnotherThread());
    }
    EXPECT_FALSE(PortHeldByThisThread());
    EXPECT_TRUE(FreeForAnotherThread());

    ConfigBusy = true; // a PortUse that waits for the lock: it goes first
    EXPECT_FALSE(PortTry());
    EXPECT_TRUE(FreeForAnotherThread());
    ConfigBusy = false;

    {
        PortHold hold; // held on this thread: a try stands aside, never takes it twice
        EXPECT_FALSE(PortTry());
        EXPECT_TRUE(PortHeldByThisThread());
        EXPECT_FALSE(TriedFromAnotherThread());
    }
    EXPECT_TRUE(TriedFromAnotherThread());
}

// What the program outside serial/ sees of the port, and a reconnect attempt's
// publishing and withdrawing of the port it opened.
TEST_F(PortUseTest, PublishedPortIsOpenUntilWithdrawn)
{
    EXPECT_FALSE(PortOpen());
    EXPECT_EQ(PortHandle(), -1);
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    PublishPort(fd, 3);
    EXPECT_TRUE(PortOpen());
    EXPECT_EQ(PortHandle(), fd);
    EXPECT_EQ(RS232Port.OpenComNo, 3);
    // Not the published descriptor (the monitor closed the port, another one is open
    // now): left alone.
    EXPECT_FALSE(WithdrawPort(fd + 1));
    EXPECT_TRUE(PortOpen());
    EXPECT_TRUE(WithdrawPort(fd));
    EXPECT_FALSE(PortOpen());
    EXPECT_EQ(PortHandle(), -1);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1); // closed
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
