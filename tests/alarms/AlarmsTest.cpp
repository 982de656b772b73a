// The alarms fed by the real decoder: which message line goes with each change, and
// how the record and the settings' defaults turn into the alarm state's picture.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "alarms/Alarms.h"
#include "common/RecordingHealth.h"
#include "sim/Engine.h"
#include "tests/incubator/EngineIo.h"
#include "tests/monitoring/MonitoringFixture.h"

namespace tepora::testing {
namespace {

class RecordingListener final : public IAlarmListener {
public:
    void AlarmChanged(const TAlarmEvent& e) override { events.push_back(e); }
    void AlarmReminder(const TActiveAlarm& a) override { reminders.push_back(a); }
    void AlarmCommandDue(const TAlarmEvent&, int step) override { steps.push_back(step); }
    void AlarmMuteChanged(const TMuteState& s) override { mutes.push_back(s); }
    std::vector<int> steps;
    std::vector<TMuteState> mutes;
    std::vector<TAlarmEvent> events;
    std::vector<TActiveAlarm> reminders;
};

class AlarmsTest : public MonitoringTest {
protected:
    void SetUp() override
    {
        MonitoringTest::SetUp();
        RS232Port.Connected = 1;
        hWinSIO = 3;
        DeviceName = "INC-6";
        StartAlarms(settings);
        AddAlarmListener(&listener);
    }
    void TearDown() override
    {
        StopAlarms();
        MonitoringTest::TearDown();
    }
    // One answer: temperature in tenths, status, online and door characters, speeds.
    void Answer(const std::string& temp, const std::string& status, const std::string& online,
                const std::string& doors, int current = 1)
    {
        AlarmsAfterAnswer(DecodeStatusAnswer("TZ=" + temp + ";" + status + ";0;" + online + ";" + doors +
                                             ";100;100;0;0;0;0;" + std::to_string(current) + ";#"));
    }
    std::vector<std::string> Messages()
    {
        std::vector<std::string> m;
        for (const auto& e : listener.events)
            m.push_back(std::string(e.type == TAlarmEvent::Raise ? "alarm " : "clear ") + e.message);
        return m;
    }
    TAlarmSettings settings;
    RecordingListener listener;
};

TEST_F(AlarmsTest, StoppingInAnExitHandlerAfterThisThreadLoggedIsSafe)
{
    // exit() destroys the calling thread's thread-locals before it runs the exit
    // handlers; the program's handler stops the alarms, which must then not touch the
    // destroyed capture of this thread's log lines (AddressSanitizer reports it).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            WriteMsg("{Warning} Agitator TL is OFFLINE", true); // captured on this thread
            std::atexit([] { StopAlarms(); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(AlarmsTest, OfflineChangeCarriesTheDecodersLineAndAddsItsDelivery)
{
    Answer("370", "000000", "110000", "000000");
    std::size_t mark = MsgTexts().size();
    Answer("370", "000000", "100000", "000000");
    EXPECT_EQ(Messages(), std::vector<std::string>{"alarm {Warning} Agitator TR is OFFLINE"});
    EXPECT_EQ(MsgsSince(mark), (std::vector<std::string>{"{Warning} Agitator TR is OFFLINE",
                                                          "{Alarm} Agitator TR offline delivered"}));
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(LineText(listener.events[0].logLine), "{Warning} Agitator TR is OFFLINE");
    EXPECT_EQ(LineText(listener.events[0].alarmLine), "{Alarm} Agitator TR offline delivered");
    EXPECT_NE(listener.events[0].logLine.find("[tester]"), std::string::npos);
    EXPECT_EQ(listener.events[0].device, "INC-6");

    Answer("370", "000000", "110000", "000000");
    EXPECT_EQ(Messages().back(), "clear {Information} Agitator TR is ONLINE");
    EXPECT_TRUE(ActiveAlarms().empty());
}

TEST_F(AlarmsTest, DelayedDoorAlarmWritesItsOwnLines)
{
    ZEVO_Inc.IncName = "INC-6";
    ZEVO_Inc.DoorAlarmOn = 1;
    ZEVO_Inc.DelayDoorAlarm = 10;
    Answer("370", "000000", "100000", "000000");
    Answer("370", "000000", "100000", "100000");
    EXPECT_TRUE(listener.events.empty()); // the monitor's "door is OPEN" is no alarm yet
    fake.clock.Advance(10);
    std::size_t mark = MsgTexts().size();
    AlarmsCheck(fake.clock.Now()); // between answers
    EXPECT_EQ(Messages(), std::vector<std::string>{"alarm {Warning} ALARM: Agitator TL door open"});
    EXPECT_EQ(MsgsSince(mark), (std::vector<std::string>{"{Warning} ALARM: Agitator TL door open",
                                                          "{Alarm} Agitator TL door open delivered"}));
    // Going offline: the door alarm clears with a line of its own, the offline alarm
    // takes the decoder's line.
    Answer("370", "000000", "000000", "100000");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"alarm {Warning} ALARM: Agitator TL door open",
                                                    "clear {Information} Alarm cleared: Agitator TL door open",
                                                    "alarm {Warning} Agitator TL is OFFLINE"}));
}

// The temperature alarm needs the switch, a set point and a band: from the read
// configuration, else from def_Temp and def_TempAlarm. A failed read counts as unknown.
TEST_F(AlarmsTest, TemperatureSetPointAndBandSources)
{
    struct Case {
        const char* name;
        bool configRead;
        double setPoint, band;
        double defTemp;
        std::optional<double> defBand;
        std::optional<double> wantSetPoint, wantBand;
    };
    const double failed = NoNumber * 0.1;
    const Case cases[] = {
        {"read", true, 30.0, 1.0, 37.0, 0.5, 30.0, 1.0},
        {"not read: defaults", false, 0, 0, 37.0, 0.5, 37.0, 0.5},
        {"not read, no defaults", false, 0, 0, NoNumber, std::nullopt, std::nullopt, std::nullopt},
        {"read failed: defaults", true, failed, failed, 36.0, 0.2, 36.0, 0.2},
        {"read failed, no defaults", true, failed, failed, NoNumber, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ZEVO_Inc.IncName = c.configRead ? "INC-6" : "";
        ZEVO_Inc.TempSetPoint = c.setPoint;
        ZEVO_Inc.TempAlarm = c.band;
        def_Temp = c.defTemp;
        TAlarmSettings s;
        s.defaultBand = c.defBand;
        const TAlarmInputs in = AlarmInputsFromRecord(s, TStatusValues{});
        EXPECT_EQ(in.tempSetPoint, c.wantSetPoint) << c.name;
        EXPECT_EQ(in.tempBand, c.wantBand) << c.name;
    }
}

TEST_F(AlarmsTest, TemperatureAlarmTakesTheMonitorsLines)
{
    ZEVO_Inc.IncName = "INC-6";
    ZEVO_Inc.TempAlarmOn = 1;
    SetBands(37.0, 0.5, 100, 5);
    Answer("370", "000000", "000000", "000000");
    Answer("380", "000000", "000000", "000000");
    Answer("372", "000000", "000000", "000000");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"alarm {Warning} Temperature is OUT OF VALID RANGE (38.0)",
                                                    "clear {Information} Temperature is OK (37.2)"}));
}

// The set point and band that the temperature alarm goes by are logged whenever they
// change (a profile step, a configuration write, defaults until the read), once each.
TEST_F(AlarmsTest, SetPointInForceIsLoggedWhenItChanges)
{
    std::size_t mark = MsgTexts().size();
    // The new "Set point in force" lines (the monitors write theirs beside them).
    auto setPointLines = [&mark] {
        std::vector<std::string> out;
        for (const std::string& text : MsgsSince(mark))
            if (text.find("Set point in force") != std::string::npos)
                out.push_back(text);
        return out;
    };
    def_Temp = NoNumber;
    Answer("370", "000000", "000000", "000000");
    EXPECT_TRUE(setPointLines().empty()) << "no set point known yet";

    def_Temp = 37.0;
    Answer("370", "000000", "000000", "000000");
    EXPECT_EQ(setPointLines(), std::vector<std::string>{"{Information} Set point in force: 37.0 \u00B0C"});

    ZEVO_Inc.IncName = "INC-6";
    SetBands(37.0, 0.5, 100, 5);
    Answer("370", "000000", "000000", "000000");
    Answer("371", "000000", "000000", "000000");
    EXPECT_EQ(setPointLines(),
              std::vector<std::string>{"{Information} Set point in force: 37.0 \u00B1 0.5 \u00B0C"});

    ZEVO_Inc.TempSetPoint = 25.5;
    Answer("370", "000000", "000000", "000000");
    EXPECT_EQ(setPointLines(),
              std::vector<std::string>{"{Information} Set point in force: 25.5 \u00B1 0.5 \u00B0C"});
    ZEVO_Inc.TempAlarm = 1.25;
    Answer("370", "000000", "000000", "000000");
    Answer("370", "000000", "000000", "000000");
    EXPECT_EQ(setPointLines(),
              std::vector<std::string>{"{Information} Set point in force: 25.5 \u00B1 1.3 \u00B0C"});
}

// The speed alarm waits for a measured speed: the start value an agitator gets when it
// comes online is no measurement.
TEST_F(AlarmsTest, SpeedAlarmOnlyForAMeasuredSpeed)
{
    ZEVO_Inc.IncName = "INC-6";
    ZEVO_Inc.AgitAlarmOn = 1;
    SetBands(37.0, 0.5, 150, 5); // def_UMin 60 is far outside
    Answer("370", "000000", "100000", "000000"); // online; first monitor call comes later
    Answer("370", "000000", "100000", "000000"); // the first speed is dropped
    EXPECT_TRUE(listener.events.empty());
    // 100 U/min measured. The monitor stays silent (the start value 60 counted as
    // outside too), so the alarm brings its own line.
    Answer("370", "000000", "100000", "000000");
    EXPECT_EQ(Messages(), std::vector<std::string>{"alarm {Warning} ALARM: Agitator TL U/min out of range"});
}

TEST_F(AlarmsTest, IncubatorAlarmFromTheStatusCharacters)
{
    Answer("370", "000001", "000000", "000000");
    EXPECT_EQ(Messages(), std::vector<std::string>{"alarm {Warning} ALARM: Incubator alarm"});
    Answer("370", "000000", "000000", "000000");
    EXPECT_EQ(Messages().back(), "clear {Information} Alarm cleared: Incubator alarm");
}

// With a delay the monitor's lines come at once, the delivery's line only once the
// condition has held; one that ends before is delivered to nobody.
TEST_F(AlarmsTest, DelayHoldsTheDeliveryBackNotTheMonitorsLines)
{
    StopAlarms();
    settings.delaySeconds = 60;
    StartAlarms(settings);
    AddAlarmListener(&listener);
    Answer("370", "000000", "110000", "000000");
    std::size_t mark = MsgTexts().size();
    Answer("370", "000000", "100000", "000000");
    fake.clock.Advance(30);
    Answer("370", "000000", "110000", "000000");
    EXPECT_EQ(MsgsSince(mark), (std::vector<std::string>{"{Warning} Agitator TR is OFFLINE",
                                                          "{Information} Agitator TR is ONLINE"}));
    EXPECT_TRUE(listener.events.empty());

    Answer("370", "000000", "100000", "000000");
    fake.clock.Advance(59);
    AlarmsCheck(fake.clock.Now());
    EXPECT_TRUE(listener.events.empty());
    ASSERT_EQ(ActiveAlarms().size(), 1u);
    EXPECT_TRUE(ActiveAlarms()[0].pending);
    fake.clock.Advance(1);
    mark = MsgTexts().size();
    AlarmsCheck(fake.clock.Now());
    EXPECT_EQ(Messages(), std::vector<std::string>{"alarm {Warning} Agitator TR is OFFLINE"});
    EXPECT_EQ(MsgsSince(mark), std::vector<std::string>{"{Alarm} Agitator TR offline delivered"});
    Answer("370", "000000", "110000", "000000");
    EXPECT_EQ(MsgsSince(mark), (std::vector<std::string>{"{Information} Agitator TR is ONLINE",
                                                          "{Alarm} Agitator TR offline cleared"}));
}

TEST_F(AlarmsTest, EscalationStepsWriteTheirLines)
{
    StopAlarms();
    settings.escalation = {{1, 30}, {2, 90}};
    settings.commandRepeatSeconds = 60;
    StartAlarms(settings);
    AddAlarmListener(&listener);
    Answer("370", "000000", "110000", "000000");
    Answer("370", "000000", "100000", "000000");
    std::size_t mark = MsgTexts().size();
    fake.clock.Advance(30);
    AlarmsCheck(fake.clock.Now());
    fake.clock.Advance(30);
    AlarmsCheck(fake.clock.Now());
    EXPECT_EQ(listener.steps, (std::vector<int>{1, 0}));
    EXPECT_EQ(AcknowledgeAlarms("tester", "on my way\nroom 2"), 1);
    fake.clock.Advance(60);
    AlarmsCheck(fake.clock.Now());
    EXPECT_EQ(listener.steps, (std::vector<int>{1, 0}));
    EXPECT_EQ(MsgsSince(mark), (std::vector<std::string>{"{Alarm} Agitator TR offline escalation step 1",
                                                          "{Alarm} Agitator TR offline acknowledged by tester: on my way\\x0Aroom 2"}));
    EXPECT_EQ(AcknowledgeAlarms("tester", ""), 0); // nothing left to acknowledge
}

TEST_F(AlarmsTest, NoAnswerSinceTheStartNamesTheStart)
{
    StopAlarms();
    settings.noAnswerTimeout = 10;
    settings.start = fake.clock.Now();
    RS232Port.Connected = 0;
    StartAlarms(settings);
    AddAlarmListener(&listener);
    fake.clock.Advance(9);
    AlarmsCheck(fake.clock.Now());
    EXPECT_TRUE(listener.events.empty());
    fake.clock.Advance(1);
    AlarmsCheck(fake.clock.Now());
    EXPECT_EQ(Messages(), std::vector<std::string>{"alarm {Warning} ALARM: No answer from the incubator since " +
                                                   DateTimeText(settings.start)});
}

// A record whose lines are lost is an alarm from the next check (answer or not) until a
// line is written again; a file that was never opened is no record.
TEST_F(AlarmsTest, RecordingStoppedUntilALineIsWrittenAgain)
{
    LineWriteReport lost;
    lost.error = ENOSPC;
    NoteRecordWrite(TRecord::DataFile, "", lost);
    AlarmsCheck(fake.clock.Now());
    EXPECT_TRUE(listener.events.empty());

    NoteRecordWrite(TRecord::DataFile, "/data/samples.csv", lost);
    LineWriteReport lostAgain;
    lostAgain.error = EIO;
    NoteRecordWrite(TRecord::DataFile, "/data/samples.csv", lostAgain); // the first reason stays
    AlarmsCheck(fake.clock.Now());
    AlarmsCheck(fake.clock.Now());
    EXPECT_EQ(Messages(), std::vector<std::string>{"alarm {Warning} Recording stopped: /data/samples.csv: " +
                                                   std::string(std::strerror(ENOSPC))});
    EXPECT_EQ(AlarmName(listener.events[0].id), "Recording stopped: data file");

    LineWriteReport written;
    written.written = true;
    NoteRecordWrite(TRecord::DataFile, "/data/samples.csv", written);
    Answer("370", "000000", "000000", "000000");
    EXPECT_EQ(Messages().back(), "clear {Information} Alarm cleared: Recording stopped: data file");
    EXPECT_TRUE(ActiveAlarms().empty());
}

// The chamber door and the incubator's own alarm as the simulated incubator reports them
// in its status answer, polled by the program's cycle: each alarm follows its own
// status character, and no other alarm comes with it.
TEST_F(AlarmsTest, ChamberDoorAndIncubatorAlarmFollowTheirStatusCharacters)
{
    struct Case {
        const char* name;
        sim::ScenarioEvent::Kind kind;
        double raise, clear; // the event's number (a door: 1 open, 0 closed)
        std::string alarm;
    };
    const Case cases[] = {
        {"chamber door open", sim::ScenarioEvent::Kind::Door, 1, 0, "alarm {Warning} ALARM: Incubator door open"},
        {"the incubator's own alarm (too warm)", sim::ScenarioEvent::Kind::Temperature, 39.0, 37.0,
         "alarm {Warning} ALARM: Incubator alarm"},
    };
    ZEVO_Inc.IncName = "INC-6";
    ZEVO_Inc.DoorAlarmOn = 1;
    ZEVO_Inc.DelayDoorAlarm = 0;
    ReadDelay = 0.1;
    SampleDelay = 0.1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options quiet;
        quiet.modelNoise = false;
        EngineIo device(quiet); // door alarm after 30 s of its own: the test stays far below
        SetSerialIo(&device);
        ResetPollingCycle(fake.clock.Now());
        auto poll = [&] {
            for (int i = 0; i < 4; ++i) { // two requests and their answers
                mmTimerCallback_RS232();
                fake.clock.Advance(0.1);
            }
        };
        poll();
        EXPECT_TRUE(listener.events.empty());
        auto apply = [&](double number) {
            sim::ScenarioEvent e;
            e.kind = c.kind;
            e.flag = c.kind == sim::ScenarioEvent::Kind::Door ? number != 0 : true;
            e.number = number;
            device.Engine().Apply(e);
        };
        apply(c.raise);
        poll();
        EXPECT_EQ(Messages(), std::vector<std::string>{c.alarm});
        apply(c.clear);
        poll();
        ASSERT_EQ(listener.events.size(), 2u);
        EXPECT_EQ(listener.events[1].type, TAlarmEvent::Clear);
        EXPECT_TRUE(ActiveAlarms().empty());
        SetSerialIo(nullptr);
        listener.events.clear();
    }
}

TEST_F(AlarmsTest, LostPortAfterAConnection)
{
    Answer("370", "000000", "000000", "000000");
    RS232Port.Connected = 0;
    AlarmsCheck(fake.clock.Now());
    EXPECT_EQ(CurrentLinkState(), TLinkState::Disconnected);
    EXPECT_EQ(Messages(), std::vector<std::string>{"alarm {Warning} ALARM: Connection to the incubator lost"});
}

// A mute holds the delivery of a condition that starts during it and delivers it at the
// end if it still holds; the monitor's lines are written as always.
TEST_F(AlarmsTest, MuteHoldsTheDeliveryUntilItEnds)
{
    Answer("370", "000000", "110000", "000000");
    std::size_t mark = MsgTexts().size();
    const TMuteState state = MuteAlarms(30, "anna", "filter change");
    EXPECT_TRUE(state.muted);
    EXPECT_TRUE(state.error.empty());
    EXPECT_EQ(state.user, "anna");
    EXPECT_NEAR(state.until, fake.clock.Now() + 30 * 60 * OneSecond, 1e-9);
    EXPECT_EQ(MsgsSince(mark), std::vector<std::string>{"{Alarm} Alarms muted for 30 min until " +
                                                         DateTimeText(state.until) + " by anna: filter change"});
    EXPECT_EQ(MuteText(AlarmMute()), "Alarms muted until " + DateTimeText(state.until) + " by anna: filter change");
    ASSERT_EQ(listener.mutes.size(), 1u);
    EXPECT_TRUE(listener.mutes[0].muted);

    Answer("370", "000000", "100000", "000000");
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(MsgsSince(mark), std::vector<std::string>{"{Warning} Agitator TR is OFFLINE"});
    ASSERT_EQ(ActiveAlarms().size(), 1u);
    EXPECT_TRUE(ActiveAlarms()[0].held); // Delay 0: held at once

    fake.clock.Advance(30 * 60 - 1);
    AlarmsCheck(fake.clock.Now());
    EXPECT_TRUE(listener.events.empty());
    fake.clock.Advance(1);
    AlarmsCheck(fake.clock.Now());
    EXPECT_EQ(MsgsSince(mark), (std::vector<std::string>{"{Alarm} Alarms no longer muted",
                                                          "{Alarm} Agitator TR offline delivered"}));
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].message, "{Warning} Agitator TR is OFFLINE");
    EXPECT_FALSE(AlarmMute().muted);
    ASSERT_EQ(listener.mutes.size(), 2u);
    EXPECT_FALSE(listener.mutes[1].muted);
}

TEST_F(AlarmsTest, MuteRequestsAndTheirLines)
{
    struct Case {
        int minutes;
        std::string user, reason;
        bool mutedAfter;
        std::string error;
        std::string line; // "" none; "<until>" stands for the mute's end
    };
    // In this order, on one running alarm state.
    const Case cases[] = {
        {0, "anna", "", false, "", ""}, // nothing to end
        {-1, "anna", "x", false, MuteMinutesRule(), ""},
        {MaxMuteMinutes + 1, "anna", "x", false, MuteMinutesRule(), ""},
        {MaxMuteMinutes, "anna", "", true, "", "{Alarm} Alarms muted for 1440 min until <until> by anna"},
        {5, "bob", "line 1\nline 2", true, "", "{Alarm} Alarms muted for 5 min until <until> by bob: line 1\\x0Aline 2"},
        {-5, "bob", "", true, MuteMinutesRule(), ""}, // refused: the mute in force stays
        {0, "carl", "back early", false, "", "{Alarm} Alarms no longer muted: ended early by carl: back early"},
    };
    for (const Case& c : cases) {
        std::size_t mark = MsgTexts().size();
        const TMuteState s = MuteAlarms(c.minutes, c.user, c.reason);
        EXPECT_EQ(s.muted, c.mutedAfter) << c.minutes;
        EXPECT_EQ(s.error, c.error) << c.minutes;
        std::string line = c.line;
        if (const auto at = line.find("<until>"); at != std::string::npos)
            line.replace(at, 7, DateTimeText(s.until));
        EXPECT_EQ(MsgsSince(mark), line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line})
            << c.minutes;
    }
    StopAlarms();
    EXPECT_EQ(MuteAlarms(5, "anna", "").error, "The alarms are not running.");
}

// The mute kept from the run before goes on after a start; one that ran out meanwhile
// ends at the first check.
TEST_F(AlarmsTest, MuteKeptOverARestart)
{
    TMuteState kept;
    kept.muted = true;
    kept.from = fake.clock.Now() - 600 * OneSecond;
    kept.until = fake.clock.Now() + 600 * OneSecond;
    kept.user = "anna";
    kept.reason = "service";
    std::size_t mark = MsgTexts().size();
    ResumeAlarmMute(kept);
    EXPECT_EQ(MsgsSince(mark), std::vector<std::string>{"{Alarm} Alarms still muted, as before the restart, until " +
                                                         DateTimeText(kept.until) + " by anna: service"});
    EXPECT_TRUE(AlarmMute().muted);
    Answer("370", "000000", "110000", "000000");
    Answer("370", "000000", "100000", "000000");
    EXPECT_TRUE(listener.events.empty());

    MsgsSince(mark);
    StopAlarms();
    StartAlarms(settings);
    AddAlarmListener(&listener);
    kept.until = fake.clock.Now() - OneSecond;
    ResumeAlarmMute(kept);
    EXPECT_TRUE(MsgsSince(mark).empty());
    AlarmsCheck(fake.clock.Now());
    EXPECT_EQ(MsgsSince(mark), std::vector<std::string>{"{Alarm} Alarms no longer muted"});
}

// A listener serving routes of a test alarm: claims them and reports later, from a
// thread of its own, or never.
class RouteListener final : public IAlarmListener {
public:
    void AlarmChanged(const TAlarmEvent&) override {}
    void AlarmTest(const TAlarmEvent& event, const std::shared_ptr<ITestAlarmReports>& reports) override
    {
        seen = event;
        reports->Claim(TestRouteBanner, 60);
        reports->Claim(TestRouteTray, 0); // never reports
        reports->Report(TestRouteCommand, TRouteReport::TResult::Failed, "exit code 3");
        later = std::thread([reports] {
            reports->Report(TestRouteBanner, TRouteReport::TResult::Delivered, "shown");
            reports->Report(TestRouteBanner, TRouteReport::TResult::Failed, "a second report is ignored");
        });
    }
    ~RouteListener() override
    {
        if (later.joinable())
            later.join();
    }
    TAlarmEvent seen;
    std::thread later;
};

TEST_F(AlarmsTest, TestAlarmReportsEveryRoute)
{
    Answer("370", "000000", "110000", "000000"); // the device's name comes with an answer
    RouteListener routes;
    AddAlarmListener(&routes);
    std::size_t mark = MsgTexts().size();
    std::promise<std::vector<TRouteReport>> got;
    SendTestAlarm("anna", [&got](std::vector<TRouteReport> r) { got.set_value(std::move(r)); });
    std::future<std::vector<TRouteReport>> reports = got.get_future();
    // The wait for the tray is 0 s and the banner reports at once: the bound is only a
    // guard against a hang.
    ASSERT_EQ(reports.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::vector<TRouteReport> r = reports.get();
    EXPECT_EQ(TestAlarmReportText(r), "banner: delivered (shown)\n"
                                      "notification: not available (no desktop notifications in this run)\n"
                                      "tray: failed (no answer)\n"
                                      "command: failed (exit code 3)\n"
                                      "escalation: not available (no [Alarms] Escalate step is set)");
    EXPECT_EQ(routes.seen.type, TAlarmEvent::Test);
    EXPECT_EQ(routes.seen.message, "{Alarm} Test alarm sent by anna");
    EXPECT_EQ(routes.seen.device, "INC-6");
    EXPECT_TRUE(listener.events.empty()); // no alarm delivered
    StopAlarms(); // joins the test's wait: its line is written
    EXPECT_EQ(MsgsSince(mark), (std::vector<std::string>{
                                   "{Alarm} Test alarm sent by anna",
                                   "{Alarm} Test alarm: banner delivered (shown); notification not available (no "
                                   "desktop notifications in this run); tray failed (no answer); command failed "
                                   "(exit code 3); escalation not available (no [Alarms] Escalate step is set)"}));
}

// A test still waiting when the alarms stop gets its report then; without running
// alarms, at once.
TEST_F(AlarmsTest, TestAlarmEndsWithTheAlarms)
{
    class Silent final : public IAlarmListener {
    public:
        void AlarmChanged(const TAlarmEvent&) override {}
        void AlarmTest(const TAlarmEvent&, const std::shared_ptr<ITestAlarmReports>& reports) override
        {
            reports->Claim(TestRouteBanner, 3600);
        }
    } silent;
    AddAlarmListener(&silent);
    std::vector<TRouteReport> r;
    SendTestAlarm("anna", [&r](std::vector<TRouteReport> got) { r = std::move(got); });
    StopAlarms();
    ASSERT_EQ(r.size(), TestAlarmRoutes().size());
    EXPECT_EQ(r[0].route, "banner");
    EXPECT_EQ(r[0].result, TRouteReport::TResult::Failed);
    EXPECT_EQ(r[0].why, "no answer");

    SendTestAlarm("anna", [&r](std::vector<TRouteReport> got) { r = std::move(got); });
    ASSERT_EQ(r.size(), TestAlarmRoutes().size());
    EXPECT_EQ(r[3].why, "the alarms are not running");
}

} // namespace
} // namespace tepora::testing
