// The profile runner against the simulator's engine on the test clock: the set
// commands and read-backs of the steps and the times between them, refused set points,
// a lost connection, a restart, refusals before the start, and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Msgs.h"
#include "incubator/IncRecord.h"
#include "common/SettingsTable.h"
#include "platform/LocalTime.h"
#include "profiles/ProfileFile.h"
#include "profiles/ProfileRun.h"
#include "profiles/ProfileRunner.h"
#include "serial/ComPort.h"
#include "serial/LinkHealth.h"
#include "values/LinkState.h"
#include "values/ProgramValues.h"
#include "tests/incubator/EngineIo.h"
#include "tests/profiles/ProfileSteps.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

using testing::EngineIo;
using testing::WriteFileBytes;

constexpr int Hour = 3600;

sim::Options QuietOptions()
{
    // Noise in the simulator's model is switched off so that each run gives the same values.
    sim::Options o;
    o.modelNoise = false;
    return o;
}

using testing::Step;

// 37 °C for four hours, a step that is skipped, then 25 °C for sixteen hours.
TProfile Expression()
{
    TProfile p;
    p.name = "Expression";
    // The inactive step takes no time: Overnight is due at 4 h, not at 5 h, and the run ends at 20
    // h. Messages count the steps from 1 and include the skipped one, so Overnight is step 3 there
    // but index 2 in steps and in the runner's position.
    p.steps = {Step("Growth", true, 4 * Hour, 37.0), Step("Spare", false, Hour, 30.0),
               Step("Overnight", true, 16 * Hour, 25.0)};
    return p;
}

// Message-list lines (newest last) that begin with "{Profile}" or "{Incubator set
// Config}", without their time stamp and user name.
std::vector<std::string> RunLines()
{
    const MsgListState s = GetMsgListState();
    std::vector<std::string> lines;
    // Entries are counted from 1, and index is the place of the newest one.
    for (int i = 1; i <= s.index; ++i) {
        const std::string& line = s.list[i];
        for (const char* prefix : {"{Profile}", "{Incubator set Config}"}) {
            // The prefix stands behind the time stamp and user name, so the line is searched for
            // it and cut there; what remains does not depend on the clock or the user.
            const std::size_t at = line.find(prefix);
            if (at != std::string::npos)
                lines.push_back(line.substr(at));
        }
    }
    return lines;
}

class ProfileRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramValues();
        IniFile.reset();
        ResetMsgs();
        ZEVO_Inc = TZEVO_Inc{};
        IniFileName = dir.File("tepora.Ini");
        IniFile = std::make_unique<TIniFile>(IniFileName);
        file = dir.File("Expression.Ini");
        Save(Expression());
        Attach(QuietOptions());
    }
    void TearDown() override
    {
        SetSerialIo(nullptr);
        ResetProgramValues();
        IniFile.reset();
        ResetMsgs();
        ZEVO_Inc = TZEVO_Inc{};
    }
    void Attach(sim::Options options)
    {
        SetSerialIo(nullptr);
        device = std::make_unique<EngineIo>(std::move(options));
        SetSerialIo(device.get());
        RS232Port.Connected = 1;
        hWinSIO = EngineIo::Fd;
    }
    void Save(const TProfile& p)
    {
        std::string error;
        ASSERT_TRUE(WriteProfileFile(file, p, false, error)) << error;
    }
    double Now() { return LocalToUtcSeconds(clock.clock.Now()); }
    // Tick once a second of the test clock for the given time.
    void RunFor(TProfileRunner& runner, int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            clock.clock.Advance(1);
            runner.Tick(Now());
        }
    }
    // Set commands and read-backs with their time in seconds after t0.
    std::vector<std::pair<std::string, long>> Sent(double t0Local)
    {
        std::vector<std::pair<std::string, long>> out;
        for (const auto& [command, at] : device->Commands())
            out.emplace_back(command, static_cast<long>((at - t0Local) / OneSecond));
        return out;
    }
    std::string Kept(const char* key) { return IniFile->ReadString("ProfileRun", key, "?"); }

    testing::ScopedFakeClock clock;
    testing::ScopedDialogs dialogs;
    testing::TempDir dir;
    std::string file;
    std::unique_ptr<EngineIo> device;
};

using Sends = std::vector<std::pair<std::string, long>>;

TEST_F(ProfileRunnerTest, EachStepWritesItsSetPointAloneAtItsTime)
{
    TProfileRunner runner(ProgramRunnerPorts());
    const double t0 = clock.clock.Now();
    // Start returns an empty text on success and otherwise the reason for its refusal.
    ASSERT_EQ(runner.Start(file, Now()), "");
    EXPECT_EQ(Kept("File"), file);
    EXPECT_EQ(Kept("Start"), Iso8601Text(Now()));

    runner.Tick(Now());
    // The ten seconds beyond 20 h carry the run past its end, so that the closing message and the
    // emptied key can be checked.
    RunFor(runner, 20 * Hour + 10);

    // One set command and its read-back per step that runs, four hours apart; nothing
    // else goes out, the skipped step's 30 °C never.
    EXPECT_EQ(Sent(t0), (Sends{{"a370#", 0}, {"A#", 0}, {"a250#", 4 * Hour}, {"A#", 4 * Hour}}));
    // The device counts in tenths of a degree: 25.0 °C is sent as a250# and held as 250.
    EXPECT_EQ(device->Engine().State().parameters.at('A'), 250);
    EXPECT_EQ(RunLines(), (std::vector<std::string>{
                              "{Profile} Expression started",
                              "{Profile} step 1 'Growth': set point 37.0 \u00B0C for 0 04:00:00",
                              "{Profile} step 3 'Overnight': set point 25.0 \u00B0C for 0 16:00:00",
                              "{Profile} Expression finished",
                          }));
    // The alarm band follows the set point as after a configuration write.
    EXPECT_EQ(ZEVO_Inc.TempSetPoint, 25.0);
    EXPECT_EQ(def_Temp.load(), 25.0);
    EXPECT_FALSE(runner.Active());
    // The kept file name is emptied at the end, so a later start of the program finds no run to
    // continue.
    EXPECT_EQ(Kept("File"), "");
    EXPECT_TRUE(dialogs.dialogs.Calls().empty());
}

TEST_F(ProfileRunnerTest, ARefusedSetPointWarnsOnceAndTheScheduleStays)
{
    sim::Options o = QuietOptions();
    o.readback['A'] = sim::Readback{300, -1};
    Attach(o);
    TProfileRunner runner(ProgramRunnerPorts());
    const double t0 = clock.clock.Now();
    ASSERT_EQ(runner.Start(file, Now()), "");
    runner.Tick(Now());
    RunFor(runner, 4 * Hour);

    const Sends sent = Sent(t0);
    ASSERT_EQ(sent.size(), 24u); // six attempts for each step
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(sent[i].first, i % 2 ? "A#" : "a370#");
        EXPECT_LT(sent[i].second, 60);
        EXPECT_EQ(sent[12 + i].first, i % 2 ? "A#" : "a250#");
        EXPECT_GE(sent[12 + i].second, 4 * Hour); // not shifted by the failed write
        EXPECT_LT(sent[12 + i].second, 4 * Hour + 60);
    }
    // Nobody waits at a box for a step: the warnings are message-log lines.
    EXPECT_TRUE(dialogs.dialogs.Texts("warning").empty());
    std::vector<std::string> warnings;
    const MsgListState s = GetMsgListState();
    for (int i = 1; i <= s.index; ++i)
        if (const std::size_t at = s.list[i].find("{Warning} "); at != std::string::npos)
            warnings.push_back(s.list[i].substr(at));
    EXPECT_EQ(warnings, (std::vector<std::string>{"{Warning} Error writing a=370#, value reread: >300<",
                                                  "{Warning} Error writing a=250#, value reread: >300<"}));
    const std::vector<std::string> lines = RunLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "{Incubator set Config}Error writing a=370#, value reread: >300<");
    EXPECT_TRUE(runner.Active());
}

// The step change waits while the port is closed (a lost line) and while the open
// port's device does not answer, and happens as soon as the link is back.
TEST_F(ProfileRunnerTest, ALostConnectionHoldsTheStepChangeUntilItReturns)
{
    struct Case {
        const char* name;
        // Takes the link down with false and brings it back with true.
        std::function<void(bool up)> link;
    };
    const Case cases[] = {
        {"port closed", [](bool up) { RS232Port.Connected = up ? 1 : 0; }},
        {"no answer", [](bool up) { LinkState = up ? TLinkState::Connected : TLinkState::NoAnswer; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMsgs();
        // A fresh device and an empty message list for each case, since the expected commands and
        // lines count from this case's start.
        Attach(QuietOptions());
        TProfileRunner runner(ProgramRunnerPorts());
        const double t0 = clock.clock.Now();
        ASSERT_EQ(runner.Start(file, Now()), "");
        runner.Tick(Now());
        RunFor(runner, 3 * Hour);
        c.link(false);
        // The link is down from 3 h to 5 h, so the change due at 4 h falls into the gap.
        RunFor(runner, 2 * Hour); // the step change is due at 4 h
        EXPECT_TRUE(runner.Status().waitingForConnection);
        c.link(true);
        // The first tick with the link back comes at 5 h and 1 s, which is the time expected for
        // the held commands.
        RunFor(runner, 1);
        EXPECT_FALSE(runner.Status().waitingForConnection);

        EXPECT_EQ(Sent(t0), (Sends{{"a370#", 0}, {"A#", 0}, {"a250#", 5 * Hour + 1}, {"A#", 5 * Hour + 1}}));
        const std::vector<std::string> lines = RunLines();
        // The first two lines, the start and step 1, are skipped below, so they must exist.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
                  (std::vector<std::string>{
                      "{Profile} connection lost: step 3 'Overnight' waits for the connection",
                      "{Profile} connection restored: step 3 'Overnight' is set now",
                      "{Profile} step 3 'Overnight': set point 25.0 \u00B0C for 0 16:00:00",
                  }));
        // The run still ends 20 hours after its start.
        EXPECT_EQ(runner.Status().position.runEnd, LocalToUtcSeconds(t0) + 20 * Hour);
        // The clock stands at 5 h + 1 s, so this leads to one second before 20 h, where the run is
        // still active. The single tick after it reaches 20 h and ends the run.
        RunFor(runner, 15 * Hour - 2);
        EXPECT_TRUE(runner.Active());
        RunFor(runner, 1);
        EXPECT_FALSE(runner.Active());
    }
}

// The device behind a link that the test can cut: a forwarder to the simulated device
// whose line reports the device gone (EIO) while cut, and which tells each complete
// command that reached the device.
class CuttableIo final : public ISerialIo {
public:
    explicit CuttableIo(ISerialIo& device) : device_(device) {}
    int Open(const std::string& path) override { return device_.Open(path); }
    bool GetState(int fd, LineSettings& s) override { return device_.GetState(fd, s); }
    bool SetState(int fd, const LineSettings& s) override { return device_.SetState(fd, s); }
    int BytesWaiting(int fd) override { return cut ? Gone() : device_.BytesWaiting(fd); }
    int Read(int fd, char* buffer, int n) override { return cut ? Gone() : device_.Read(fd, buffer, n); }
    int WriteByte(int fd, char c) override
    {
        if (cut)
            return Gone();
        const int put = device_.WriteByte(fd, c);
        command_ += c;
        if (c == '#') {
            const std::string command = std::move(command_);
            command_.clear();
            if (onCommand)
                onCommand(command);
        }
        return put;
    }
    bool Drain(int fd) override { return cut ? (Gone(), false) : device_.Drain(fd); }
    void Close(int fd) override { device_.Close(fd); }

    bool cut = false;
    std::function<void(const std::string&)> onCommand;

private:
    static int Gone()
    {
        errno = EIO;
        return -1;
    }
    ISerialIo& device_;
    std::string command_;
};

// The link goes while the set point is being written (the line reports the device
// gone before the read-back, or the device falls silent meanwhile): the step counts as
// not written, waits for the link, and its set point is written again once it is back.
TEST_F(ProfileRunnerTest, ASetPointWriteDuringWhichTheLinkGoesIsRepeatedWhenItIsBack)
{
    struct Case {
        const char* name;
        std::function<void(CuttableIo&, bool up)> link;
    };
    const Case cases[] = {
        {"line gone",
         [](CuttableIo& io, bool up) {
             io.cut = !up;
             if (up) {
                 RS232Port.Connected = 1;
                 hWinSIO = EngineIo::Fd;
             }
         }},
        {"no answer", [](CuttableIo&, bool up) { LinkState = up ? TLinkState::Connected : TLinkState::NoAnswer; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMsgs();
        Attach(QuietOptions());
        CuttableIo io(*device);
        SetSerialIo(&io);
        io.onCommand = [&](const std::string& command) {
            if (command == "a370#")
                c.link(io, false);
        };
        TProfileRunner runner(ProgramRunnerPorts());
        ASSERT_EQ(runner.Start(file, Now()), "");
        runner.Tick(Now());
        RunFor(runner, 10);
        EXPECT_TRUE(runner.Status().waitingForConnection);
        io.onCommand = nullptr;
        c.link(io, true);
        RunFor(runner, 1);
        EXPECT_FALSE(runner.Status().waitingForConnection);
        RunFor(runner, 60);

        std::vector<std::string> sent;
        for (const auto& [command, at] : device->Commands())
            sent.push_back(command);
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "a370#"), 2);
        EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()), (std::vector<std::string>{"a370#", "A#"}));
        EXPECT_EQ(device->Engine().State().parameters.at('A'), 370);
        const std::vector<std::string> lines = RunLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "{Profile} connection restored: step 1 'Growth' is set now"),
                  lines.end());
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "{Profile} step 1 'Growth': set point 37.0 \u00B0C for 0 04:00:00"),
                  2);
        runner.Stop();
        SetSerialIo(device.get());
        LinkState = TLinkState::Connected;
        ResetLinkHealth(); // the lost line was reported to the program's health monitor
    }
}

TEST_F(ProfileRunnerTest, AClockSetBackDoesNotBringAnEarlierStepBack)
{
    TProfileRunner runner(ProgramRunnerPorts());
    ASSERT_EQ(runner.Start(file, Now()), "");
    runner.Tick(Now());
    RunFor(runner, 4 * Hour + 5);
    ASSERT_EQ(device->Commands().size(), 4u);
    // The clock now reads 2 h and 5 s after the start, where Growth would be due by time alone.
    // The runner must hold on to the step it has reached, or 37 °C would be sent again.
    clock.clock.Advance(-2 * Hour); // back into the first step's time
    RunFor(runner, 60);
    EXPECT_EQ(device->Commands().size(), 4u);
    // The position counts from 0 and includes the skipped step, so 2 is Overnight.
    EXPECT_EQ(runner.Status().position.step, 2);
    EXPECT_EQ(device->Engine().State().parameters.at('A'), 250);
}

TEST_F(ProfileRunnerTest, AfterARestartTheRunGoesOnAtTheDueStep)
{
    const struct {
        const char* what;
        int downAfter;  // seconds after the start the program stopped
        int upAfter;    // seconds after the start it started again
        bool changeFile;
        // The due step is sent again even if the device already had its set point, because the new
        // runner cannot know that. At 2 h this is Growth, at 10 h Overnight, and at 30 h the last
        // step once more before the run ends.
        std::vector<std::string> sentAfterRestart;
        std::vector<std::string> lines; // after "continues"
    } cases[] = {
        {"in the middle of the first step", 600, 2 * Hour, false, {"a370#", "A#"},
         {"{Profile} step 1 'Growth': set point 37.0 \u00B0C for 0 04:00:00"}},
        {"during the second step, file edited meanwhile", Hour, 10 * Hour, true, {"a240#", "A#"},
         {"{Profile} the profile file " + file + " has changed since the run started",
          "{Profile} step 3 'Overnight': set point 24.0 \u00B0C for 0 16:00:00"}},
        {"after the end: the last set point again, then the end", Hour, 30 * Hour, false,
         {"a250#", "A#"},
         {"{Profile} step 3 'Overnight': set point 25.0 \u00B0C for 0 16:00:00",
          "{Profile} Expression finished"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetMsgs();
        // Restores the file, which the case before may have edited.
        Save(Expression());
        Attach(QuietOptions());
        const double t0 = clock.clock.Now();
        std::string start;
        {
            // This runner goes out of scope without Stop, so the kept file name and start time
            // stay in the settings file as after a power cut.
            TProfileRunner before(ProgramRunnerPorts());
            ASSERT_EQ(before.Start(file, Now()), "");
            // Read now, because the message after the restart must quote the very start time that
            // was kept.
            start = Kept("Start");
            before.Tick(Now());
            RunFor(before, c.downAfter);
        } // the PC goes off
        if (c.changeFile) {
            // The change is only reported: the run goes on with the new content, so 24.0 °C is
            // sent as a240#.
            TProfile edited = Expression();
            edited.steps[2].temperature = 24.0;
            Save(edited);
        }
        // The clock jumps in one step, since no ticks happen while the program is down.
        clock.clock.Set(t0 + c.upAfter * OneSecond);
        Attach(QuietOptions()); // a fresh device link
        // The new runner knows of the run only through the settings file, which Resume reads.
        TProfileRunner after(ProgramRunnerPorts());
        after.Resume();
        after.Tick(Now());

        std::vector<std::string> sent;
        for (const auto& [command, at] : device->Commands())
            sent.push_back(command);
        EXPECT_EQ(sent, c.sentAfterRestart);
        std::vector<std::string> lines = RunLines();
        const std::string continues = "{Profile} Expression continues after a restart (started " + start + ")";
        const auto it = std::find(lines.begin(), lines.end(), continues);
        // Must be found before the next line steps past it to compare the lines that follow.
        ASSERT_NE(it, lines.end());
        EXPECT_EQ(std::vector<std::string>(it + 1, lines.end()), c.lines);
        // The first two cases leave an active run, which is ended here before the next case starts
        // its own.
        after.Stop();
    }
}

TEST_F(ProfileRunnerTest, ARunThatCannotGoOnIsLoggedAndForgotten)
{
    const struct {
        const char* what;
        std::string start;
        // An empty text leaves the profile file as it is, so the first case fails on its start
        // time alone, with a readable file.
        std::string content;
        std::string why;
    } cases[] = {
        {"start not ISO 8601", "21.12.2026 12:00", "",
         "[ProfileRun] Start '21.12.2026 12:00' is no ISO 8601 time with UTC offset"},
        {"file broken meanwhile", "2026-12-21T12:00:00+00:00", "[Profile]\r\n", "[Profile] Name is missing"},
        {"step out of range meanwhile", "2026-12-21T12:00:00+00:00",
         "[Profile]\r\nName=X\r\n[Step1]\r\nName=Hot\r\nActive=1\r\nDuration=0 01:00:00\r\nTemperature=120\r\n",
         "Step 1 'Hot': the temperature 120.0 \u00B0C is outside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetMsgs();
        if (!c.content.empty())
            WriteFileBytes(file, c.content);
        // The two keys are written directly, which gives the state an interrupted run leaves
        // behind.
        IniFile->WriteString("ProfileRun", "File", file);
        IniFile->WriteString("ProfileRun", "Start", c.start);
        TProfileRunner runner(ProgramRunnerPorts());
        runner.Resume();
        runner.Tick(Now());
        EXPECT_FALSE(runner.Active());
        const std::vector<std::string> lines = RunLines();
        ASSERT_EQ(lines.size(), 1u);
        const std::string expected = "{Profile} the run of " + file + " cannot continue: " + c.why;
        // Only the beginning is compared, as the range error goes on after "outside". A line that
        // is too short simply compares as different.
        EXPECT_EQ(lines[0].substr(0, expected.size()), expected);
        // The entry is emptied after the failure, so the same error does not come back at each
        // start.
        EXPECT_EQ(Kept("File"), "");
        EXPECT_TRUE(device->Commands().empty());
    }
    // Nothing kept: nothing happens.
    ResetMsgs();
    // The last case left the kept file name empty, which counts as no run at all and is not logged
    // as an error.
    TProfileRunner idle(ProgramRunnerPorts());
    idle.Resume();
    EXPECT_FALSE(idle.Active());
    EXPECT_TRUE(RunLines().empty());
}

TEST_F(ProfileRunnerTest, StartRefusesBeforeAnythingChanges)
{
    TProfile hot = Expression();
    // This is just above the upper limit of 99.9, and the message shows both decimals so that it
    // does not read as a rounded value.
    hot.steps[2].temperature = 99.95;
    Save(hot);
    TProfileRunner runner(ProgramRunnerPorts());
    EXPECT_EQ(runner.Start(file, Now()),
              "Step 3 'Overnight': the temperature 99.95 \u00B0C is outside the set point range 20.0 to 99.9 \u00B0C");
    // The same runner is used after its first refusal, now with a file that cannot be read as a
    // profile.
    WriteFileBytes(file, "[Profile]\r\nName=\r\n");
    EXPECT_EQ(runner.Start(file, Now()), "The profile file " + file + " cannot be run: [Profile] Name is missing");
    runner.Tick(Now());
    EXPECT_FALSE(runner.Active());
    EXPECT_TRUE(device->Commands().empty());
    EXPECT_TRUE(RunLines().empty());
    // The default comes back, so the refused starts did not write the key at all, not even as
    // empty.
    EXPECT_EQ(Kept("File"), "?");
}

TEST_F(ProfileRunnerTest, StopEndsTheRunAndLeavesTheSetPoint)
{
    TProfileRunner runner(ProgramRunnerPorts());
    ASSERT_EQ(runner.Start(file, Now()), "");
    runner.Tick(Now());
    runner.Stop();
    RunFor(runner, 5 * Hour);
    EXPECT_EQ(device->Commands().size(), 2u); // only step 1's set and read-back
    EXPECT_EQ(device->Engine().State().parameters.at('A'), 370);
    EXPECT_EQ(RunLines().back(), "{Profile} Expression stopped");
    EXPECT_EQ(Kept("File"), "");

    // A second start replaces a running one; what the operator asked for names them.
    ASSERT_EQ(runner.Start(file, Now()), "");
    ASSERT_EQ(runner.Start(file, Now(), " by ann (reason: lot 7)"), "");
    runner.Stop(" by bob");
    const std::vector<std::string> lines = RunLines();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"{Profile} Expression started",
                                        "{Profile} Expression stopped by ann (reason: lot 7)",
                                        "{Profile} Expression started by ann (reason: lot 7)",
                                        "{Profile} Expression stopped by bob"}));
}

// The start time is read once the file has been read and checked: a profile whose
// first step lasts a second still begins with it however long the reading took.
TEST_F(ProfileRunnerTest, StartIsTakenOnceTheFileIsRead)
{
    TProfile p;
    p.name = "Short";
    p.steps = {Step("First", true, 1, 30.0), Step("Second", true, Hour, 31.0)};
    Save(p);
    TProfileRunner runner(ProgramRunnerPorts());
    int calls = 0;
    const double before = Now();
    const std::string refusal = runner.Start(file, [&] {
        ++calls;
        // Gone now: had the clock been read first, the file would not read any more.
        std::remove(file.c_str());
        clock.clock.Advance(5); // the reading took five seconds
        return Now();
    });
    ASSERT_EQ(refusal, "");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Kept("Start"), Iso8601Text(before + 5));
    runner.Tick(Now());
    EXPECT_EQ(runner.Status().position.step, 0);
    EXPECT_EQ(runner.Status().stepName, "First");
}

} // namespace
} // namespace tepora
