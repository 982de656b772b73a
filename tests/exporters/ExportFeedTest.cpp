// The exporters' listener: what a scrape and the MQTT feed get from the answers, the
// link state and the alarms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exporters/ExportFeed.h"
#include "incubator/IncRecord.h"

namespace tepora::testing {
namespace {

TStatusValues Answer(double temperature)
{
    TStatusValues v;
    v.temperature = temperature;
    v.heating = 12;
    v.online = {true, true, false, false, false, false};
    v.doorOpen = {false, true, false, false, false, false};
    v.speed = {250, 240, 7, std::nullopt, std::nullopt, std::nullopt};
    return v;
}

bool Has(const std::string& text, const std::string& line)
{
    return text.find("\n" + line + "\n") != std::string::npos;
}

struct Fixture {
    std::vector<TActiveAlarm> active;
    std::vector<std::string> events;
    int wakes = 0;
    TExportFeed feed{"Incubator 3", Sources()};

    Fixture()
    {
        feed.SetWake([this] { ++wakes; });
        feed.SetEventSink([this](const std::string& e) { events.push_back(e); });
    }
    TExportSources Sources()
    {
        TExportSources s;
        s.utcNow = [] { return 1798185665.0; };
        s.activeAlarms = [this] { return active; };
        s.dataLogging = [] { return true; };
        s.profileStep = [] { return std::optional<int>(2); };
        s.userName = [] { return std::string("lab \"user\""); };
        return s;
    }
};

TEST(ExportFeedTest, ValuesOnlyWhileAnswersArriveOnAConnectedLink)
{
    Fixture f;
    std::string link;
    TMetricsSnapshot s = f.feed.Snapshot(&link);
    EXPECT_FALSE(s.up) << "no answer yet";
    EXPECT_EQ(link, "connected");
    EXPECT_FALSE(s.lastAnswerUtc);

    f.feed.OnAnswer(Answer(36.9));
    f.feed.OnAnswer(Answer(37.1)); // the newest counts
    f.feed.OnAnswer(Answer(37.1));
    s = f.feed.Snapshot();
    ASSERT_TRUE(s.up);
    EXPECT_EQ(f.wakes, 2) << "only an answer that changes a value wakes the feed";
    EXPECT_EQ(s.temperature, 37.1);
    EXPECT_EQ(s.answers, 3u);
    EXPECT_EQ(s.label, "Incubator 3");
    EXPECT_EQ(s.lastAnswerUtc, 1798185665.0);
    EXPECT_TRUE(s.dataLogging);
    EXPECT_EQ(s.profileStep, 2);
    // A speed only for an agitator online with its door closed.
    EXPECT_EQ(s.agitators[0].speed, 250);
    EXPECT_FALSE(s.agitators[1].speed) << "door open";
    EXPECT_FALSE(s.agitators[2].speed) << "offline";
    // A snapshot with no new answer keeps the newest values.
    EXPECT_EQ(f.feed.Snapshot().temperature, 37.1);

    for (TLinkState down : {TLinkState::NoAnswer, TLinkState::Disconnected}) {
        f.feed.OnLinkState(down, 0);
        s = f.feed.Snapshot(&link);
        EXPECT_FALSE(s.up) << link;
        const std::string text = MetricsText(s);
        EXPECT_TRUE(Has(text, "tepora_incubator_up 0")) << text;
        for (const char* gone : {"tepora_temperature_celsius", "tepora_agitator_speed_rpm", "tepora_door_open"})
            EXPECT_EQ(text.find(gone), std::string::npos) << gone << " served while " << link;
        EXPECT_NE(text.find("tepora_last_answer_timestamp_seconds"), std::string::npos);
        f.feed.OnLinkState(TLinkState::Connected, 0);
        EXPECT_TRUE(f.feed.Snapshot().up);
    }
    f.feed.OnNoAnswer(0);
    s = f.feed.Snapshot();
    EXPECT_EQ(s.pollsWithoutAnswer, 1u);
    EXPECT_EQ(s.reconnects, 1u) << "only the way back from a lost port is a reconnect";
}

TEST(ExportFeedTest, StableAlarmIds)
{
    const std::vector<std::pair<TAlarmId, std::string>> cases = {
        {{TAlarmKind::Temperature, 0}, "temperature"},
        {{TAlarmKind::IncubatorAlarm, 0}, "incubator_alarm"},
        {{TAlarmKind::IncubatorDoor, 0}, "door_open"},
        {{TAlarmKind::AgitatorOffline, 3}, "agitator_offline_ML"},
        {{TAlarmKind::AgitatorDoor, 1}, "agitator_door_TL"},
        {{TAlarmKind::AgitatorSpeed, 6}, "agitator_speed_BR"},
        {{TAlarmKind::AgitatorOffline, 2}, "agitator_offline_TR"},
        {{TAlarmKind::NoAnswer, 0}, "no_answer"},
        {{TAlarmKind::ConnectionLost, 0}, "connection_lost"},
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ(AlarmStableId(id), text);
}

TEST(ExportFeedTest, AlarmsInTheSnapshotAndTheirEvents)
{
    Fixture f;
    f.active = {{{TAlarmKind::AgitatorOffline, 3}, 0, false}, {{TAlarmKind::Temperature, 0}, 0, true}};
    const std::string text = MetricsText(f.feed.Snapshot());
    EXPECT_TRUE(Has(text, "tepora_alarm_active{alarm=\"agitator_offline_ML\"} 1")) << text;
    EXPECT_TRUE(Has(text, "tepora_alarm_acknowledged{alarm=\"temperature\"} 1")) << text;
    EXPECT_TRUE(Has(text, "tepora_alarms_active 2")) << text;

    TAlarmEvent raise;
    raise.id = {TAlarmKind::AgitatorOffline, 3};
    raise.message = "{Warning} Agitator ML is OFFLINE";
    raise.device = "INC-6";
    f.feed.AlarmChanged(raise);
    TAlarmEvent door = raise;
    door.id = {TAlarmKind::IncubatorDoor, 0};
    f.feed.AlarmChanged(door);
    f.feed.AlarmsAcknowledged();
    TAlarmEvent clear = raise;
    clear.type = TAlarmEvent::Clear;
    clear.message = "{Information} Agitator ML is ONLINE";
    f.feed.AlarmChanged(clear);
    f.feed.AlarmsAcknowledged();
    ASSERT_EQ(f.events.size(), 5u);
    EXPECT_EQ(f.events[0], "{\"time\":\"" + f.events[0].substr(9, 25) +
                               "\",\"event\":\"raised\",\"alarm\":\"agitator_offline_ML\",\"name\":\"Agitator ML "
                               "offline\",\"message\":\"{Warning} Agitator ML is OFFLINE\",\"device\":\"INC-6\"}");
    EXPECT_NE(f.events[2].find("\"event\":\"acknowledged\",\"alarms\":[\"agitator_offline_ML\",\"door_open\"],"
                               "\"user\":\"lab \\\"user\\\"\""),
              std::string::npos)
        << f.events[2];
    EXPECT_NE(f.events[3].find("\"event\":\"cleared\""), std::string::npos) << f.events[3];
    EXPECT_NE(f.events[4].find("\"alarms\":[\"door_open\"]"), std::string::npos) << f.events[4];
}

TEST(ExportFeedTest, SetPointsFromTheRecordElseTheDefaults)
{
    const TZEVO_Inc saved = ZEVO_Inc;
    TStatusValues v = Answer(37);
    ZEVO_Inc = TZEVO_Inc{};
    TAlarmSettings settings;
    settings.defaultBand = 0.8;
    TExportValues e = ExportValuesFromRecord(v, settings);
    EXPECT_EQ(e.band, 0.8) << "not configured: the default band";
    ZEVO_Inc.IncName = "INC-6";
    ZEVO_Inc.IncVersion = "V2.10";
    ZEVO_Inc.TempSetPoint = 37.5;
    ZEVO_Inc.TempAlarm = 0.5;
    ZEVO_Inc.UMin = 250;
    e = ExportValuesFromRecord(v, settings);
    EXPECT_EQ(e.setPoint, 37.5);
    EXPECT_EQ(e.band, 0.5);
    EXPECT_EQ(e.speedSetPoint, 250);
    EXPECT_EQ(e.device, "INC-6");
    EXPECT_EQ(e.deviceVersion, "V2.10");
    ZEVO_Inc = saved;
}

} // namespace
} // namespace tepora::testing
