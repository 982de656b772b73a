#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "incubator/ConfigForm.h"
#include "incubator/ConfigTransfer.h"
#include "incubator/IncRecord.h"
#include "platform/Clock.h"
#include "platform/StopSignal.h"
#include "serial/Exchange.h"
#include "values/ProgramValues.h"
#include "sim/Engine.h"
#include "tests/incubator/EngineIo.h"
#include "tests/incubator/IncubatorFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ProgramState.h"
#include "tests/support/ScriptedDialogs.h"

namespace tepora {
namespace {

using testing::FakeIncubatorIo;
using testing::LoadDevice;
using testing::LoadValidRecord;
using testing::ScopedDialogs;
using testing::ScopedFakeClock;

const double NoTenths = NoNumber * 0.1; // a temperature whose query got no answer

std::vector<std::string> Queries(const std::string& letters)
{
    std::vector<std::string> out;
    for (char c : letters)
        out.push_back(std::string(1, c) + "#");
    return out;
}

int CountOf(const std::vector<std::string>& list, const std::string& item)
{
    return static_cast<int>(std::count(list.begin(), list.end(), item));
}

using testing::MsgLinesWith;

int SleepsOf(testing::FakeClock& clock, int ms)
{
    const std::vector<int> sleeps = clock.Sleeps();
    return static_cast<int>(std::count(sleeps.begin(), sleeps.end(), ms));
}

class ConfigTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSerialIo(&io);
        RS232Port.Connected = 1;
        hWinSIO = FakeIncubatorIo::Fd;
    }
    void TearDown() override
    {
        SetSerialIo(nullptr);
    }
    void Disconnect()
    {
        RS232Port.Connected = 0;
        hWinSIO = -1;
    }
    // ConfigBusy as each command reached the device.
    void WatchBusy()
    {
        io.OnCommand([this](const std::string& c) {
            busyAt.emplace_back(c, ConfigBusy.load());
        });
    }

    testing::ScopedIncubatorState state; // first: reset before the others, again after them
    ScopedFakeClock clock;
    ScopedDialogs dialogs;
    FakeIncubatorIo io;
    std::vector<std::pair<std::string, bool>> busyAt;
};

// --- reading ---------------------------------------------------------------------

TEST_F(ConfigTransferTest, ReadTakesIdentityAndEveryParameterInQueryOrder)
{
    LoadDevice(io);
    io.SetIdentity("INC6 V2.07");
    WatchBusy();

    ReadConfig();

    EXPECT_EQ(io.Commands(), Queries("ZABCDEFGHIJKLMVPQRSTY"));
    const TZEVO_Inc& r = ZEVO_Inc;
    EXPECT_EQ(r.IncName, "INC6");
    EXPECT_EQ(r.IncVersion, "V2.07");
    EXPECT_DOUBLE_EQ(r.TempSetPoint, 25.3);
    EXPECT_EQ(r.TempAlarmOn, 1);
    EXPECT_DOUBLE_EQ(r.TempAlarm, 1.5);
    EXPECT_DOUBLE_EQ(r.TempOffset, -1.5);
    EXPECT_EQ(r.DoorAlarmOn, 1);
    EXPECT_EQ(r.AgitAlarmOn, 0);
    EXPECT_EQ(r.DelayExternalAlarm, 30);
    EXPECT_EQ(r.PWMA_low, 10);
    EXPECT_EQ(r.PWMA_medium, 128);
    EXPECT_EQ(r.PWMA_high, 255);
    EXPECT_EQ(r.PWMB_low, 0);
    EXPECT_EQ(r.PWMB_medium, 100);
    EXPECT_EQ(r.PWMB_high, 200);
    EXPECT_EQ(r.IntervalExternalAlarm, 120);
    EXPECT_EQ(r.UMin, 60);
    EXPECT_EQ(r.UMinDelta, 5);
    EXPECT_EQ(r.CoolerOnAfterOff, 90);
    EXPECT_EQ(r.SuppressAlarms, 300);
    EXPECT_EQ(r.DelayDoorAlarm, 45);
    EXPECT_EQ(r.TimerConstant, 2076);

    // The port was held off the polling for every exchange, and released after.
    ASSERT_EQ(busyAt.size(), 21u);
    for (const auto& [command, busy] : busyAt)
        EXPECT_TRUE(busy) << command;
    EXPECT_FALSE(ConfigBusy.load());
    EXPECT_EQ(dialogs.dialogs.Texts("cursor"), (std::vector<std::string>{"busy", "normal"}));
    EXPECT_EQ(SleepsOf(clock.clock, 1), 21); // a 1 ms pause after each answer
    EXPECT_TRUE(dialogs.dialogs.Texts("warning").empty());
    EXPECT_TRUE(dialogs.dialogs.Texts("message").empty());
}

TEST_F(ConfigTransferTest, IdentitySplitsAtTheFirstBlank)
{
    const std::string version120(120, 'v');
    const struct {
        std::string answer;
        std::string name;
        std::string version;
    } cases[] = {
        {"INC6 V2.07", "INC6", "V2.07"},
        {"INC6 V2.07 beta", "INC6", "V2.07 beta"}, // the second blank stays
        {" V2.07", "", "V2.07"},
        {"INC6 ", "INC6", ""},
        {"INC6", "(unkown device)", "(unkown version)"},
        {std::string(300, 'n'), "(unkown device)", "(unkown version)"},
        {"N " + version120, "N", version120.substr(0, 99)},
        {"", "(unkown device)", "(unkown version)"}, // "Z=#": no value at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("answer \"" + c.answer + "\"");
        io.SetIdentity(c.answer);
        ZEVO_Inc.IncName = "old";
        ZEVO_Inc.IncVersion = "old";
        ReadConfig();
        EXPECT_EQ(ZEVO_Inc.IncName, c.name);
        EXPECT_EQ(ZEVO_Inc.IncVersion, c.version);
    }
}

TEST_F(ConfigTransferTest, UnusableAnswersGiveTheMarkersAndTheReadGoesOn)
{
    LoadDevice(io);
    io.Silence('C');          // no answer
    io.Silence('P');
    io.SetValue('B', "1.0");  // not a whole number
    io.SetValue('Y', "abc");
    io.SetValue('D', "-1,5"); // a decimal comma reads as a point

    ReadConfig();

    EXPECT_DOUBLE_EQ(ZEVO_Inc.TempAlarm, NoTenths);
    EXPECT_EQ(ZEVO_Inc.UMin, NoInt);
    EXPECT_EQ(ZEVO_Inc.TempAlarmOn, NoInt);
    EXPECT_EQ(ZEVO_Inc.TimerConstant, NoInt);
    EXPECT_DOUBLE_EQ(ZEVO_Inc.TempOffset, -0.15);
    // The letters after each failure were still read.
    EXPECT_DOUBLE_EQ(ZEVO_Inc.TempSetPoint, 25.3);
    EXPECT_EQ(ZEVO_Inc.UMinDelta, 5);
    EXPECT_EQ(ZEVO_Inc.DelayDoorAlarm, 45);
    // Each query went out once per try; a silent letter is QueryDevice's retry business.
    const std::vector<std::string> commands = io.Commands();
    EXPECT_EQ(CountOf(commands, "A#"), 1);
    EXPECT_EQ(CountOf(commands, "Q#"), 1);
    EXPECT_EQ(commands.back(), "Y#");
    EXPECT_TRUE(dialogs.dialogs.Texts("warning").empty());
}

// A line that gives nothing back to the first parameter (or no open port) ends the
// transfer at once: one box, one line, and the record keeps what it held.
TEST_F(ConfigTransferTest, LostLineEndsTheTransferAtOnceWithOneBoxAndOneLine)
{
    const std::vector<std::string> silentRead = [] {
        std::vector<std::string> c{"Z#"};
        c.insert(c.end(), QueryTries, "A#");
        return c;
    }();
    const std::vector<std::string> silentWrite = [] {
        std::vector<std::string> c{"a370#"};
        c.insert(c.end(), QueryTries, "A#");
        return c;
    }();
    const struct {
        const char* name;
        bool write;
        bool connected;          // else the port is not open
        const char* hangUpAfter; // else the line stays silent to A
        int stoppedAfter;
        std::vector<std::string> commands;
    } cases[] = {
        {"read, no port", false, false, "", 0, {}},
        {"read, silent line", false, true, "", 0, silentRead},
        {"read, hang-up", false, true, "C#", 2, {"Z#", "A#", "B#", "C#"}},
        {"write, no port", true, false, "", 0, {}},
        {"write, silent line", true, true, "", 0, silentWrite},
        {"write, hang-up", true, true, "d-20#", 3, {"a370#", "A#", "b1#", "B#", "c15#", "C#", "d-20#"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIncubatorIo line;
        SetSerialIo(&line);
        LoadDevice(line);
        if (*c.hangUpAfter)
            line.HangUpAfter(c.hangUpAfter);
        else
            line.Silence('A');
        ResetMsgs();
        dialogs.dialogs.Clear();
        RS232Port.Connected = c.connected ? 1 : 0;
        hWinSIO = c.connected ? FakeIncubatorIo::Fd : -1;
        LoadValidRecord(ZEVO_Inc);
        const TZEVO_Inc before = ZEVO_Inc;
        def_Temp = 10.0;

        if (c.write)
            SendConfig();
        else
            ReadConfig();

        const std::string text = std::string("Connection lost: configuration ") + (c.write ? "write" : "read") +
                                 " stopped after " + std::to_string(c.stoppedAfter) + " of 20 parameters";
        EXPECT_EQ(dialogs.dialogs.Texts("warning"), std::vector<std::string>{text});
        EXPECT_EQ(MsgLinesWith("{Incubator Config} " + text), 1);
        EXPECT_EQ(MsgLinesWith("Error writing"), 0);
        EXPECT_EQ(line.Commands(), c.commands);
        // The parameters not read keep their values (a write changes none).
        for (int i = c.write ? 0 : c.stoppedAfter; i < 20; ++i) {
            const TParamLetter& p = ParamLetters[i];
            SCOPED_TRACE(p.query);
            if (p.kind == TFieldKind::Real)
                EXPECT_EQ(*RealField(ZEVO_Inc, p.query), *RealField(before, p.query));
            else
                EXPECT_EQ(*IntField(ZEVO_Inc, p.query), *IntField(before, p.query));
        }
        if (!c.write && c.stoppedAfter > 0) {
            EXPECT_DOUBLE_EQ(ZEVO_Inc.TempSetPoint, 25.3); // read before the hang-up
        }
        // The set point follows the record only once its parameter was handled.
        EXPECT_EQ(def_Temp.load(), c.write && c.stoppedAfter > 0 ? 37.0 : 10.0);
        EXPECT_FALSE(ConfigBusy.load());
        EXPECT_EQ(dialogs.dialogs.Texts("cursor"), (std::vector<std::string>{"busy", "normal"}));
    }
    SetSerialIo(&io);
}

// A stop (Cancel, or the program ending) at a pause of a transfer: the line says how
// far it got, the parameters not reached keep their values, and the stop goes on.
TEST_F(ConfigTransferTest, StoppedTransferLogsHowFarItGot)
{
    TStopSignal signal;
    TStopScope scope(signal); // as on the exchange worker
    LoadDevice(io);
    LoadValidRecord(ZEVO_Inc);
    // Read: the stop comes while "H#" goes out, after A to G (seven parameters).
    io.OnCommand([&](const std::string& command) {
        if (command == "H#")
            signal.Request(TStopReason::Cancel);
    });
    EXPECT_THROW(ReadConfig(), TWorkStopped);
    EXPECT_EQ(MsgLinesWith("{Incubator Config} Configuration read cancelled after 7 of 20 parameters"), 1);
    EXPECT_EQ(ZEVO_Inc.DelayExternalAlarm, 30); // G was read
    EXPECT_EQ(ZEVO_Inc.PWMA_low, 11);           // H kept its value
    EXPECT_EQ(ZEVO_Inc.IncName, "INC6");
    EXPECT_FALSE(ConfigBusy.load());

    // Write: the stop comes with "d-20#", after a, b and c.
    signal.ResetCancel();
    def_Temp = 10.0;
    LoadValidRecord(ZEVO_Inc);
    io.OnCommand([&](const std::string& command) {
        if (command == "d-20#")
            signal.Request(TStopReason::Quit);
    });
    TSendReport report;
    EXPECT_THROW(SendConfig(&report), TWorkStopped);
    EXPECT_EQ(MsgLinesWith("{Incubator Config} Configuration write cancelled after 3 of 20 parameters"), 1);
    EXPECT_EQ(report.handled, 3);
    EXPECT_EQ(report.results[2], TParamWrite::Written);
    EXPECT_EQ(report.results[3], TParamWrite::NotReached);
    EXPECT_EQ(def_Temp.load(), 37.0);
    EXPECT_EQ(io.Commands().back(), "d-20#");
    EXPECT_TRUE(dialogs.dialogs.Texts("warning").empty());
    EXPECT_FALSE(ConfigBusy.load());
}

// A clock that hands its pauses to the test's fake clock and lets the test act inside
// one: onSleep sees each pause's length before it is taken.
class WatchedClock final : public IClock {
public:
    explicit WatchedClock(testing::FakeClock& inner) : inner_(inner) { SetClock(this); }
    ~WatchedClock() override { SetClock(&inner_); }
    double Now() override { return inner_.Now(); }
    void Sleep(int ms) override
    {
        if (onSleep)
            onSleep(ms);
        inner_.Sleep(ms);
    }
    std::function<void(int ms)> onSleep;

private:
    testing::FakeClock& inner_;
};

// The operator's Cancel in the short pause after the set point's read-back matched: the
// set point is in the device, so the write counts it, and the monitors' set point
// (def_Temp) follows it.
TEST_F(ConfigTransferTest, CancelRightAfterAMatchingRereadCountsTheParameter)
{
    TStopSignal signal;
    TStopScope scope(signal); // as on the exchange worker
    LoadDevice(io);
    LoadValidRecord(ZEVO_Inc);
    def_Temp = 10.0;
    bool reread = false;
    io.OnCommand([&](const std::string& command) { reread = reread || command == "A#"; });
    WatchedClock watched(clock.clock);
    // The read-back's own pauses are 5 ms and the characters' 10 ms: the first 1 ms
    // pause after "A#" is the one after the match.
    watched.onSleep = [&](int ms) {
        if (reread && ms == 1)
            signal.Request(TStopReason::Cancel);
    };
    TSendReport report;
    EXPECT_THROW(SendConfig(&report), TWorkStopped);
    EXPECT_TRUE(reread);
    EXPECT_EQ(io.Commands().back(), "A#");
    EXPECT_EQ(report.results[0], TParamWrite::Written);
    EXPECT_EQ(report.handled, 1);
    EXPECT_EQ(def_Temp.load(), 37.0);
    EXPECT_EQ(MsgLinesWith("{Incubator Config} Configuration write cancelled after 1 of 20 parameters"), 1);
    EXPECT_FALSE(ConfigBusy.load());
}

// --- writing ---------------------------------------------------------------------

TEST_F(ConfigTransferTest, SendWritesAndRereadsTwentyParametersInSetLetterOrder)
{
    LoadValidRecord(ZEVO_Inc);
    def_Temp = 10.0;
    def_UMin = 10;
    // The defaults as each command reached the device.
    std::vector<std::pair<std::string, std::pair<double, int>>> defaultsAt;
    io.OnCommand([&](const std::string& c) {
        defaultsAt.push_back({c, {def_Temp.load(), def_UMin.load()}});
        busyAt.emplace_back(c, ConfigBusy.load());
    });

    SendConfig();

    const std::vector<std::string> expected = {
        "a370#", "A#", "b1#",   "B#", "c15#", "C#", "d-20#", "D#", "e0#",   "E#",
        "f1#",   "F#", "g10#",  "G#", "h11#", "H#", "i12#",  "I#", "j13#",  "J#",
        "k21#",  "K#", "l22#",  "L#", "m23#", "M#", "p60#",  "P#", "q5#",   "Q#",
        "r90#",  "R#", "s300#", "S#", "t30#", "T#", "v120#", "V#", "y2076#", "Y#",
    };
    EXPECT_EQ(io.Commands(), expected);
    EXPECT_TRUE(dialogs.dialogs.Texts("warning").empty());
    EXPECT_EQ(io.Value('A'), "370");
    EXPECT_EQ(io.Value('Y'), "2076");

    // def_Temp follows right after the first step, def_UMin right after step 14.
    EXPECT_EQ(def_Temp.load(), 37.0);
    EXPECT_EQ(def_UMin.load(), 60);
    for (const auto& [command, defaults] : defaultsAt) {
        SCOPED_TRACE(command);
        const bool afterA = command != "a370#" && command != "A#";
        EXPECT_EQ(defaults.first, afterA ? 37.0 : 10.0);
        const bool afterP = command[0] >= 'q' || (command[0] >= 'Q' && command[0] <= 'Y');
        EXPECT_EQ(defaults.second, afterP ? 60 : 10);
    }

    for (const auto& [command, busy] : busyAt)
        EXPECT_TRUE(busy) << command;
    EXPECT_FALSE(ConfigBusy.load());
    EXPECT_EQ(dialogs.dialogs.Texts("cursor"), (std::vector<std::string>{"busy", "normal"}));
}

TEST_F(ConfigTransferTest, ValueTextsRoundHalfAwayFromZeroWithoutDecimalPoint)
{
    const struct {
        double TZEVO_Inc::*field;
        double value;
        const char* command;
    } cases[] = {
        {&TZEVO_Inc::TempSetPoint, 37.0, "a370#"},
        {&TZEVO_Inc::TempSetPoint, 25.3, "a253#"},
        {&TZEVO_Inc::TempSetPoint, 25.26, "a253#"},
        {&TZEVO_Inc::TempSetPoint, 25.25, "a253#"}, // half-way: away from zero
        {&TZEVO_Inc::TempOffset, -1.5, "d-15#"},
        {&TZEVO_Inc::TempOffset, -2.0, "d-20#"},
        {&TZEVO_Inc::TempOffset, -0.25, "d-3#"},   // half-way below zero
        {&TZEVO_Inc::TempAlarm, 0.0, "c0#"},
        {&TZEVO_Inc::TempAlarm, 10.0, "c100#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TZEVO_Inc rec;
        LoadValidRecord(rec);
        rec.*c.field = c.value;
        ZEVO_Inc = rec;
        const std::size_t before = io.Commands().size();
        SendConfig();
        const std::vector<std::string> all = io.Commands();
        const std::vector<std::string> commands(all.begin() + before, all.end());
        EXPECT_EQ(CountOf(commands, c.command), 1);
        EXPECT_TRUE(dialogs.dialogs.Texts("warning").empty());
    }
}

TEST_F(ConfigTransferTest, WholeNumbersTravelPlain)
{
    LoadValidRecord(ZEVO_Inc);
    ZEVO_Inc.DelayDoorAlarm = 30;
    ZEVO_Inc.IntervalExternalAlarm = 600;
    ZEVO_Inc.PWMB_high = 0;
    SendConfig();
    const std::vector<std::string> commands = io.Commands();
    EXPECT_EQ(CountOf(commands, "t30#"), 1);
    EXPECT_EQ(CountOf(commands, "v600#"), 1);
    EXPECT_EQ(CountOf(commands, "m0#"), 1);
}

TEST_F(ConfigTransferTest, WriteRetriesUntilTheRereadMatches)
{
    const struct {
        std::vector<std::string> rereads;
        int sends;
        bool warned;
    } cases[] = {
        {{"60"}, 1, false},
        {{"55", "55", "60"}, 3, false},
        {{"55", "55", "55", "55", "55", "60"}, 6, false},
        {{"55"}, 6, true},
        {{"55", "55", "55", "55", "55", "55", "60"}, 6, true}, // no seventh attempt
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sends);
        FakeIncubatorIo fresh;
        SetSerialIo(&fresh);
        fresh.SetRereads('P', c.rereads);
        dialogs.dialogs.Clear();

        WriteParam("p", "60");

        std::vector<std::string> expected;
        for (int i = 0; i < c.sends; ++i) {
            expected.push_back("p60#");
            expected.push_back("P#");
        }
        EXPECT_EQ(fresh.Commands(), expected);
        EXPECT_EQ(dialogs.dialogs.Texts("warning").size(), c.warned ? 1u : 0u);
        SetSerialIo(&io);
    }
}

TEST_F(ConfigTransferTest, SixMissesGiveOneWarningAndOneLogLine)
{
    io.SetRereads('P', {"55"});
    WriteParam("p", "60");

    const std::string text = "Error writing p=60#, value reread: >55<";
    EXPECT_EQ(dialogs.dialogs.Texts("warning"), std::vector<std::string>{text});
    EXPECT_EQ(MsgLinesWith("{Incubator set Config}" + text), 1);
    EXPECT_EQ(MsgLinesWith("Error writing"), 1);
    // Each attempt: set, 5 ms, reread, 1 ms.
    EXPECT_GE(SleepsOf(clock.clock, 5), 6);
    EXPECT_EQ(SleepsOf(clock.clock, 1), 6);
}

TEST_F(ConfigTransferTest, RereadIsComparedAsAWholeNumber)
{
    const struct {
        std::string reread;
        bool warned;
    } cases[] = {
        {"253", false},
        {" 253 ", false}, // blanks around do not matter
        {"+253", false},
        {"253.0", true},  // not a whole number: NoInt
        {"25,3", true},
        {"254", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("reread \"" + c.reread + "\"");
        FakeIncubatorIo fresh;
        SetSerialIo(&fresh);
        fresh.SetRereads('A', {c.reread});
        dialogs.dialogs.Clear();
        WriteParam("a", "253");
        const std::vector<std::string> warnings = dialogs.dialogs.Texts("warning");
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(warnings[0], "Error writing a=253#, value reread: >" + c.reread + "<");
        }
        SetSerialIo(&io);
    }
}

TEST_F(ConfigTransferTest, DefaultSpeedFollowsTheSentSetPointEvenWhenItsWriteFailed)
{
    LoadValidRecord(ZEVO_Inc);
    ZEVO_Inc.UMin = 60;
    def_UMin = 0;
    io.SetRereads('P', {"55"});

    SendConfig();

    EXPECT_EQ(def_UMin.load(), 60);
    EXPECT_EQ(dialogs.dialogs.Texts("warning"),
              std::vector<std::string>{"Error writing p=60#, value reread: >55<"});
    // The write went on with the parameters after p.
    EXPECT_EQ(io.Commands().back(), "Y#");
    EXPECT_EQ(io.Value('Y'), "2076");
}

TEST_F(ConfigTransferTest, SaveToEepromSendsOnlyTheStoreCommandWithThePollingFree)
{
    WatchBusy();
    SaveConfigToEEPROM();
    ASSERT_EQ(busyAt.size(), 1u);
    EXPECT_EQ(busyAt[0].first, "z#");
    EXPECT_FALSE(busyAt[0].second);
    EXPECT_TRUE(dialogs.dialogs.Calls().empty());
}

// --- the dialog's set command ------------------------------------------------------

TConfigFormValues FormFor(const TZEVO_Inc& rec) { return ConfigFormFromRecord(rec); }

TEST_F(ConfigTransferTest, RefusedEntryShowsItsMessageAndChangesNothing)
{
    TZEVO_Inc wanted;
    LoadValidRecord(wanted);
    TConfigFormValues v = FormFor(wanted);
    v.txtTempSetpoint = "19.9";
    v.txtTimerConstant = "32001";
    ZEVO_Inc.TempSetPoint = 30.0;
    ZEVO_Inc.TimerConstant = 1;

    const TConfigCheck check = SetConfigFromForm(v, true);

    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.control, "txtTempSetpoint");
    EXPECT_EQ(dialogs.dialogs.Texts("message"),
              std::vector<std::string>{"Temp Setpoint is not valid !"});
    EXPECT_TRUE(io.Commands().empty());
    EXPECT_EQ(ZEVO_Inc.TempSetPoint, 30.0);
    EXPECT_EQ(ZEVO_Inc.TimerConstant, 1);
    EXPECT_EQ(ZEVO_Inc.UMin, 0);
}

TEST_F(ConfigTransferTest, AcceptedEntriesAreStoredSentAndStoredInEepromOnlyWhenAsked)
{
    for (bool save : {true, false}) {
        SCOPED_TRACE(save);
        FakeIncubatorIo fresh;
        SetSerialIo(&fresh);
        ZEVO_Inc = TZEVO_Inc{};
        TZEVO_Inc wanted;
        LoadValidRecord(wanted);
        TConfigFormValues v = FormFor(wanted);
        v.txtTempSetpoint = "25,5";

        const TConfigCheck check = SetConfigFromForm(v, save);

        EXPECT_TRUE(check.ok);
        EXPECT_EQ(ZEVO_Inc.TempSetPoint, 25.5);
        EXPECT_EQ(ZEVO_Inc.TimerConstant, 2076);
        const std::vector<std::string> commands = fresh.Commands();
        ASSERT_EQ(commands.size(), save ? 41u : 40u);
        EXPECT_EQ(commands[0], "a255#");
        EXPECT_EQ(CountOf(commands, "z#"), save ? 1 : 0);
        EXPECT_EQ(commands.back(), save ? "z#" : "Y#");
        EXPECT_TRUE(dialogs.dialogs.Texts("message").empty());
        SetSerialIo(&io);
    }
}

TEST_F(ConfigTransferTest, StoreCommandFollowsEvenAFailedWrite)
{
    TZEVO_Inc wanted;
    LoadValidRecord(wanted);
    io.SetRereads('Y', {"1"});
    SetConfigFromForm(FormFor(wanted), true);
    EXPECT_EQ(dialogs.dialogs.Texts("warning").size(), 1u);
    EXPECT_EQ(io.Commands().back(), "z#");
}

// Every "Set configuration" leaves one line naming what changed, as the dialog shows it.
TEST_F(ConfigTransferTest, WriteLogsTheChangedValues)
{
    LoadDevice(io);
    const auto lastInformation = [] {
        std::string found;
        for (const std::string& line : GetMsgListState().list)
            if (line.find("{Information} Configuration written: ") != std::string::npos)
                found = line.substr(line.find("{Information}"));
        return found;
    };
    const struct {
        const char* name;
        std::function<void(TConfigFormValues&)> edit;
        std::function<void()> device;
        std::string line;
    } cases[] = {
        {"nothing changed", [](TConfigFormValues&) {}, [] {}, "no change"},
        {"two changes", [](TConfigFormValues& v) {
             v.txtTempSetpoint = "30";
             v.txtUMin = "80";
         }, [] {}, "Setpoint (°C) 37.0 -> 30.0, U/Min Setpoint 60 -> 80"},
        {"a switch and a PWM value", [](TConfigFormValues& v) {
             v.rgDoorAlarm = 1;
             v.txtPWMB_high = "99";
         }, [] {}, "Door Alarm Off -> On, PWM-B high  (0..255) 23 -> 99"},
        {"a rejected value", [](TConfigFormValues& v) { v.txtUMin = "80"; },
         [this] { io.SetRereads('P', {"55"}); }, "U/Min Setpoint not written"},
        {"an unchanged value rejected", [](TConfigFormValues& v) { v.txtTimerConstant = "2000"; },
         [this] { io.SetRereads('Q', {"1"}); }, "U/Min range (+/-) not written, Timer Constant (def. 2076) 2076 -> 2000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        io.SetRereads('P', {});
        io.SetRereads('Q', {});
        LoadValidRecord(ZEVO_Inc);
        TConfigFormValues v = FormFor(ZEVO_Inc);
        c.edit(v);
        c.device();
        ResetMsgs();
        SetConfigFromForm(v, false);
        EXPECT_EQ(lastInformation(), "{Information} Configuration written: " + c.line);
        EXPECT_EQ(MsgLinesWith("{Information} Configuration written: "), 1);
    }
}

// A write that stops names the changed values it did not reach.
TEST_F(ConfigTransferTest, StoppedWriteLogsTheValuesNotWritten)
{
    LoadValidRecord(ZEVO_Inc);
    TConfigFormValues v = FormFor(ZEVO_Inc);
    v.txtTempSetpoint = "30";
    v.txtUMin = "80";
    Disconnect();
    SetConfigFromForm(v, true);
    EXPECT_EQ(MsgLinesWith("{Information} Configuration written: Setpoint (°C) not written, U/Min Setpoint not written"), 1);
    EXPECT_EQ(dialogs.dialogs.Texts("warning").size(), 1u);
    EXPECT_TRUE(io.Commands().empty()); // no store command into a lost line either
}

// --- against the simulated incubator -------------------------------------------------

using testing::EngineIo;

sim::Options QuietOptions()
{
    sim::Options o;
    o.modelNoise = false;
    return o;
}

TEST_F(ConfigTransferTest, RoundTripAgainstTheSimulator)
{
    EngineIo device(QuietOptions());
    SetSerialIo(&device);
    const std::map<char, int> defaults = sim::Engine::DefaultParameters();

    ReadConfig();
    EXPECT_EQ(ZEVO_Inc.IncName, "INC-6");
    EXPECT_EQ(ZEVO_Inc.IncVersion, "V2.10");
    EXPECT_DOUBLE_EQ(ZEVO_Inc.TempSetPoint, defaults.at('A') * 0.1);
    EXPECT_EQ(ZEVO_Inc.UMin, defaults.at('P'));
    EXPECT_EQ(ZEVO_Inc.TimerConstant, defaults.at('Y'));

    TConfigFormValues v = ConfigFormFromRecord(ZEVO_Inc);
    v.txtTempSetpoint = "25.25";
    v.txtTempOffset = "-1,5";
    v.txtUMin = "80";
    v.txtTimerConstant = "3000";
    v.rgDoorAlarm = 1;
    ASSERT_TRUE(SetConfigFromForm(v, true).ok);

    const sim::DeviceState state = device.Engine().State();
    EXPECT_EQ(state.parameters.at('A'), 253);
    EXPECT_EQ(state.parameters.at('D'), -15);
    EXPECT_EQ(state.parameters.at('P'), 80);
    EXPECT_EQ(state.parameters.at('Y'), 3000);
    EXPECT_EQ(state.parameters.at('E'), 1);
    EXPECT_EQ(state.stores, 1);
    EXPECT_EQ(device.Engine().Count("z"), 1);
    EXPECT_EQ(device.Engine().RequestLog().back(), "z");
    EXPECT_TRUE(dialogs.dialogs.Texts("warning").empty());

    // Read back what was written.
    ZEVO_Inc = TZEVO_Inc{};
    ReadConfig();
    EXPECT_DOUBLE_EQ(ZEVO_Inc.TempSetPoint, 25.3);
    EXPECT_DOUBLE_EQ(ZEVO_Inc.TempOffset, -1.5);
    EXPECT_EQ(ZEVO_Inc.UMin, 80);
    SetSerialIo(&io);
}

TEST_F(ConfigTransferTest, SimulatorThatRereadsAnotherValueGetsOneWarning)
{
    sim::Options o = QuietOptions();
    o.readback['P'] = sim::Readback{55, -1};
    EngineIo device(o);
    SetSerialIo(&device);
    LoadValidRecord(ZEVO_Inc);

    SendConfig();

    EXPECT_EQ(dialogs.dialogs.Texts("warning"),
              std::vector<std::string>{"Error writing p=60#, value reread: >55<"});
    EXPECT_EQ(device.Engine().Count("p"), 6);
    EXPECT_EQ(device.Engine().Count("a"), 1);
    SetSerialIo(&io);
}

} // namespace
} // namespace tepora
