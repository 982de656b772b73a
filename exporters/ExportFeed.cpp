#include "exporters/ExportFeed.h"

#include <algorithm>
#include <cmath>

#include "common/OutputCounters.h"
#include "exporters/MqttFeed.h"
#include "incubator/IncRecord.h"
#include "monitoring/StatusDecoder.h"
#include "platform/LocalTime.h"
#include "values/ProgramValues.h"

namespace tepora {

std::string AlarmStableId(const TAlarmId& id)
{
    const std::string p = id.agitator >= 1 && id.agitator <= 6 ? AgitatorPositions[id.agitator - 1] : "?";
    switch (id.kind) {
    case TAlarmKind::Temperature: return "temperature";
    case TAlarmKind::IncubatorAlarm: return "incubator_alarm";
    case TAlarmKind::IncubatorDoor: return "door_open";
    case TAlarmKind::AgitatorOffline: return "agitator_offline_" + p;
    case TAlarmKind::AgitatorDoor: return "agitator_door_" + p;
    case TAlarmKind::AgitatorSpeed: return "agitator_speed_" + p;
    case TAlarmKind::NoAnswer: return "no_answer";
    case TAlarmKind::ConnectionLost: return "connection_lost";
    }
    return "unknown";
}

TExportValues ExportValuesFromRecord(const TStatusValues& values, const TAlarmSettings& alarmSettings)
{
    const TAlarmInputs in = AlarmInputsFromRecord(alarmSettings, values);
    const TZEVO_Inc& inc = ZEVO_Inc;
    TExportValues v;
    // The device sends tenths: served as the nearest number of one decimal.
    if (values.temperature)
        v.temperature = std::round(*values.temperature * 10) / 10;
    v.setPoint = in.tempSetPoint;
    v.band = in.tempBand;
    v.heating = values.heating;
    v.doorOpen = values.chamberDoorOpen;
    v.coolerOn = values.coolerOn;
    for (size_t i = 0; i < 6; ++i) {
        v.online[i] = values.online[i];
        v.agitatorDoorOpen[i] = values.doorOpen[i];
        if (values.online[i] && !values.doorOpen[i] && values.speed[i])
            v.speed[i] = *values.speed[i];
    }
    if (!inc.IncName.empty())
        v.speedSetPoint = inc.UMin;
    else
        v.speedSetPoint = def_UMin.load();
    // The identification answer (written, like the record, while the port is held); the
    // configuration read's where it came later.
    v.device = !inc.IncName.empty() ? inc.IncName : DeviceName == "(unknown)" ? std::string() : DeviceName;
    v.deviceVersion = !inc.IncName.empty() ? inc.IncVersion : DeviceVersion;
    return v;
}

TExportFeed::TExportFeed(std::string label, TExportSources sources,
                         std::function<TExportValues(const TStatusValues&)> values)
    : label_(std::move(label)), sources_(std::move(sources)), values_(std::move(values))
{
    if (!values_)
        values_ = [](const TStatusValues& v) { return ExportValuesFromRecord(v, TAlarmSettings{}); };
}

void TExportFeed::OnAnswer(const TStatusValues& values)
{
    TExportValues v = values_(values);
    const bool changed = !havePut_ || !(v == lastPut_);
    mailbox_.Put(v);
    if (changed) {
        lastPut_ = std::move(v);
        havePut_ = true;
    }
    if (sources_.utcNow)
        lastAnswerUtc_.store(sources_.utcNow());
    answers_.fetch_add(1);
    if (changed && wake_)
        wake_();
}

void TExportFeed::OnNoAnswer(double)
{
    noAnswers_.fetch_add(1);
}

void TExportFeed::OnLinkState(TLinkState state, double)
{
    const TLinkState before = link_.exchange(state);
    if (state == TLinkState::Disconnected)
        lostOnce_ = true;
    else if (state == TLinkState::Connected && before != TLinkState::Connected && lostOnce_.exchange(false))
        reconnects_.fetch_add(1);
    if (wake_)
        wake_();
}

TMetricsSnapshot TExportFeed::Snapshot(std::string* link)
{
    TMetricsSnapshot s;
    s.version = ProgramVersion;
    s.label = label_;
    const TLinkState state = link_.load();
    if (link)
        *link = LinkStateName(state);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        TExportValues v;
        if (mailbox_.Take(v)) {
            latest_ = std::move(v);
            haveValues_ = true;
        }
        s.device = latest_.device;
        s.deviceVersion = latest_.deviceVersion;
        s.up = haveValues_ && state == TLinkState::Connected;
        if (s.up) {
            s.temperature = latest_.temperature;
            s.setPoint = latest_.setPoint;
            s.band = latest_.band;
            s.heating = latest_.heating;
            s.doorOpen = latest_.doorOpen;
            s.coolerOn = latest_.coolerOn;
            for (size_t i = 0; i < 6; ++i) {
                auto& a = s.agitators[i];
                a.online = latest_.online[i];
                a.doorOpen = latest_.agitatorDoorOpen[i];
                a.speed = latest_.speed[i];
                if (a.online)
                    a.setPoint = latest_.speedSetPoint;
            }
        }
    }
    if (const double last = lastAnswerUtc_.load(); last > 0)
        s.lastAnswerUtc = last;
    if (sources_.activeAlarms)
        for (const TActiveAlarm& a : sources_.activeAlarms())
            s.alarms.push_back({AlarmStableId(a.id), a.acknowledged});
    s.answers = answers_.load();
    s.pollsWithoutAnswer = noAnswers_.load();
    s.reconnects = reconnects_.load();
    const TOutputCounters& out = OutputCounters();
    s.samplesWritten = out.samplesWritten.load();
    s.linesLost["data"] = out.dataLinesLost.load();
    s.linesLost["messages"] = out.messageLinesLost.load();
    s.linesLost["debug"] = out.debugLinesLost.load();
    s.dataLogging = sources_.dataLogging && sources_.dataLogging();
    if (sources_.profileStep)
        s.profileStep = sources_.profileStep();
    return s;
}

void TExportFeed::AlarmChanged(const TAlarmEvent& event)
{
    const std::string id = AlarmStableId(event.id);
    {
        std::lock_guard<std::mutex> lock(alarmsMutex_);
        const auto at = std::find(activeIds_.begin(), activeIds_.end(), id);
        if (event.type == TAlarmEvent::Raise && at == activeIds_.end())
            activeIds_.push_back(id);
        else if (event.type == TAlarmEvent::Clear && at != activeIds_.end())
            activeIds_.erase(at);
    }
    if (wake_)
        wake_(); // the state's list of alarms
    if (!eventSink_)
        return;
    const double utc = sources_.utcNow ? sources_.utcNow() : 0;
    eventSink_("{\"time\":" + JsonString(Iso8601Text(utc)) + ",\"event\":" +
               JsonString(event.type == TAlarmEvent::Raise ? "raised" : "cleared") + ",\"alarm\":" + JsonString(id) +
               ",\"name\":" + JsonString(AlarmName(event.id)) + ",\"message\":" + JsonString(event.message) +
               ",\"device\":" + JsonString(event.device) + "}");
}

void TExportFeed::AlarmsAcknowledged()
{
    std::string ids = "[";
    {
        std::lock_guard<std::mutex> lock(alarmsMutex_);
        for (size_t i = 0; i < activeIds_.size(); ++i)
            ids += (i ? "," : "") + JsonString(activeIds_[i]);
    }
    if (wake_)
        wake_();
    if (!eventSink_)
        return;
    const double utc = sources_.utcNow ? sources_.utcNow() : 0;
    const std::string user = sources_.userName ? sources_.userName() : std::string();
    eventSink_("{\"time\":" + JsonString(Iso8601Text(utc)) + ",\"event\":\"acknowledged\",\"alarms\":" + ids +
               "],\"user\":" + JsonString(user) + "}");
}

} // namespace tepora
