// The profile worker: set points go out on its own thread with the port held, and
// "Set configuration" asks whether to stop a running profile first.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Msgs.h"
#include "incubator/ConfigForm.h"
#include "incubator/IncRecord.h"
#include "common/SettingsTable.h"
#include "platform/StopSignal.h"
#include "profiles/ProfileFile.h"
#include "profiles/ProfileRun.h"
#include "serial/ComPort.h"
#include "serial/PortUse.h"
#include "values/ProgramValues.h"
#include "tests/incubator/FakeIncubatorIo.h"
#include "tests/incubator/ValidConfigForm.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ProgramState.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

using namespace std::chrono_literals;
using testing::FakeIncubatorIo;

template <typename Cond> bool WaitFor(Cond cond)
{
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool PortFreeForOtherThread()
{
    return std::async(std::launch::async, [] {
               std::unique_lock<std::mutex> lock(PortLock(), std::try_to_lock);
               return lock.owns_lock();
           }).get();
}

using testing::MsgLinesWith;

struct Seen {
    std::string command;
    std::thread::id thread;
    bool busy;
    bool portFree;
};

class ProfileWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramValues();
        IniFile.reset();
        ResetMsgs();
        ZEVO_Inc = TZEVO_Inc{};
        IniFileName = dir.File("tepora.Ini");
        IniFile = std::make_unique<TIniFile>(IniFileName);
        SetSerialIo(&io);
        RS232Port.Connected = 1;
        hWinSIO = FakeIncubatorIo::Fd;
        io.OnCommand([this](const std::string& command) {
            const bool free = PortFreeForOtherThread();
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back({command, std::this_thread::get_id(), ConfigBusy.load(), free});
        });
        TProfile p;
        p.name = "Two steps";
        TProfileStep warm, cool;
        warm.name = "Warm";
        warm.duration = 60;
        warm.temperature = 37;
        cool.name = "Cool";
        cool.duration = 60;
        cool.temperature = 25;
        p.steps = {warm, cool};
        file = dir.File("Two steps.Ini");
        std::string error;
        ASSERT_TRUE(WriteProfileFile(file, p, false, error));
    }
    void TearDown() override
    {
        StopProfiles();
        ProfileRun().Stop();
        SetSerialIo(nullptr);
        ResetProgramValues();
        IniFile.reset();
        ResetMsgs();
    }
    std::vector<Seen> Commands()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    bool Sent(const std::string& command)
    {
        for (const Seen& s : Commands())
            if (s.command == command)
                return true;
        return false;
    }

    testing::ScopedFakeClock clock;
    testing::ScopedDialogs dialogs;
    testing::TempDir dir;
    FakeIncubatorIo io;
    std::string file;
    std::mutex mutex;
    std::vector<Seen> seen;
};

TEST_F(ProfileWorkerTest, SetPointsGoOutOnTheWorkerWithThePortHeld)
{
    StartProfiles(file);
    ASSERT_TRUE(WaitFor([&] { return Sent("A#"); }));
    clock.clock.Advance(60);
    ASSERT_TRUE(WaitFor([&] { return Sent("a250#"); }));
    clock.clock.Advance(60);
    ASSERT_TRUE(WaitFor([&] { return !ProfileRun().Active(); }));
    StopProfiles();

    const std::vector<Seen> commands = Commands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].command, "a370#");
    EXPECT_EQ(commands[2].command, "a250#");
    for (const Seen& s : commands) {
        SCOPED_TRACE(s.command);
        EXPECT_NE(s.thread, std::this_thread::get_id());
        EXPECT_TRUE(s.busy);
        EXPECT_FALSE(s.portFree);
    }
    EXPECT_FALSE(ConfigBusy.load());
    EXPECT_TRUE(PortFreeForOtherThread());
}

// Quitting while a set point waits for its read-back on a silent line: the write ends
// at its next pause, without its other attempts or box, lets go of the port, and the
// run stays kept for the next start.
TEST_F(ProfileWorkerTest, StopEndsAWriteWaitingOnASilentLine)
{
    io.Silence('A');
    std::atomic<bool> waiting{false};
    io.OnCommand([&](const std::string& command) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back({command, std::this_thread::get_id(), ConfigBusy.load(), false});
        // The first read-back query: hold here until the stop has been requested.
        if (command != "A#" || waiting.exchange(true))
            return;
        ASSERT_NE(ThreadStopSignal(), nullptr);
        WaitFor([] { return ThreadStopSignal()->Raised(); });
    });
    StartProfiles(file);
    ASSERT_TRUE(WaitFor([&] { return waiting.load(); }));
    const double before = clock.clock.Now();

    StopProfiles(); // returns once the worker has ended

    std::vector<std::string> commands;
    for (const Seen& s : Commands())
        commands.push_back(s.command);
    EXPECT_EQ(commands, (std::vector<std::string>{"a370#", "A#"})); // none of the other five attempts
    EXPECT_LT(clock.clock.Now() - before, OneSecond);
    EXPECT_TRUE(PortFreeForOtherThread());
    EXPECT_FALSE(ConfigBusy.load());
    EXPECT_TRUE(dialogs.dialogs.Texts("warning").empty());
    EXPECT_EQ(MsgLinesWith("{Profile} step 1 'Warm': the set point write was stopped; the run goes on at the "
                           "next start"),
              1);
    EXPECT_EQ(MsgLinesWith("Error writing"), 0);
    EXPECT_EQ(MsgLinesWith("{Profile} Two steps stopped"), 0);
    EXPECT_EQ(IniFile->ReadString("ProfileRun", "File", ""), file);
    EXPECT_TRUE(ProfileRun().Active());
}

TEST_F(ProfileWorkerTest, SetConfigurationAsksWhetherToStopTheRunFirst)
{
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        dialogs.dialogs.Clear();
        StartProfiles(yes ? std::string() : file); // the second time: the kept run goes on
        ASSERT_TRUE(WaitFor([&] { return Sent("A#"); }));
        dialogs.dialogs.AnswerYesNo(yes);

        ASSERT_TRUE(SetConfigFromForm(testing::ValidConfigForm(), false).ok);

        EXPECT_EQ(dialogs.dialogs.Texts("yesno"),
                  std::vector<std::string>{"The temperature profile 'Two steps' is running. Stop the "
                                           "run before setting the configuration?"});
        EXPECT_EQ(ProfileRun().Active(), !yes);
        StopProfiles();
    }
    // Without a run nothing is asked.
    dialogs.dialogs.Clear();
    ASSERT_TRUE(SetConfigFromForm(testing::ValidConfigForm(), false).ok);
    EXPECT_TRUE(dialogs.dialogs.Texts("yesno").empty());
}

} // namespace
} // namespace tepora
