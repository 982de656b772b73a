// The alarms fed by the real decoder: which message line goes with each change, and
// how the record and the settings' defaults turn into the alarm state's picture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "alarms/Alarms.h"
#include "tests/monitoring/MonitoringFixture.h"

namespace tepora::testing {
namespace {

class RecordingListener final : public IAlarmListener {
public:
    void AlarmChanged(const TAlarmEvent& e) override { events.push_back(e); }
    void AlarmReminder(const TActiveAlarm& a) override { reminders.push_back(a); }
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

TEST_F(AlarmsTest, OfflineChangeCarriesTheDecodersLineAndAddsNone)
{
    Answer("370", "000000", "110000", "000000");
    std::size_t mark = MsgTexts().size();
    Answer("370", "000000", "100000", "000000");
    EXPECT_EQ(Messages(), std::vector<std::string>{"alarm {Warning} Agitator TR is OFFLINE"});
    EXPECT_EQ(MsgsSince(mark), std::vector<std::string>{"{Warning} Agitator TR is OFFLINE"});
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(LineText(listener.events[0].logLine), "{Warning} Agitator TR is OFFLINE");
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
    EXPECT_EQ(MsgsSince(mark), std::vector<std::string>{"{Warning} ALARM: Agitator TL door open"});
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

TEST_F(AlarmsTest, LostPortAfterAConnection)
{
    Answer("370", "000000", "000000", "000000");
    RS232Port.Connected = 0;
    AlarmsCheck(fake.clock.Now());
    EXPECT_EQ(CurrentLinkState(), TLinkState::Disconnected);
    EXPECT_EQ(Messages(), std::vector<std::string>{"alarm {Warning} ALARM: Connection to the incubator lost"});
}

} // namespace
} // namespace tepora::testing
