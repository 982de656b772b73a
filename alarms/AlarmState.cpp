#include "alarms/AlarmState.h"

#include <algorithm>
#include <cmath>

#include "monitoring/Bands.h"
#include "monitoring/StatusDecoder.h"

namespace tepora {

namespace {

constexpr double SecondsPerDay = 86400.0;

bool Contains(const std::vector<TAlarmId>& ids, const TAlarmId& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool DoorAlarmDue(const std::optional<double>& since, const TAlarmInputs& in, double now)
{
    if (!in.doorAlarmOn || !since)
        return false;
    const double delay = std::max(in.doorAlarmDelay, 0);
    // Compared in whole milliseconds so that a delay ends at its own millisecond
    // despite the rounding of date-times.
    return std::llround((now - *since) * SecondsPerDay * 1000.0) >= std::llround(delay * 1000.0);
}

} // namespace

std::string AlarmName(const TAlarmId& id)
{
    const std::string agitator = "Agitator " + PositionName(id.agitator);
    switch (id.kind) {
    case TAlarmKind::Temperature: return "Temperature out of range";
    case TAlarmKind::IncubatorAlarm: return "Incubator alarm";
    case TAlarmKind::IncubatorDoor: return "Incubator door open";
    case TAlarmKind::AgitatorOffline: return agitator + " offline";
    case TAlarmKind::AgitatorDoor: return agitator + " door open";
    case TAlarmKind::AgitatorSpeed: return agitator + " U/min out of range";
    case TAlarmKind::NoAnswer: return "No answer from the incubator";
    case TAlarmKind::ConnectionLost: return "Connection to the incubator lost";
    }
    return "?";
}

bool TAlarmState::IsActive(const TAlarmId& id) const
{
    return std::any_of(active_.begin(), active_.end(),
                       [&](const TActiveAlarm& a) { return a.id == id; });
}

std::vector<TAlarmId> TAlarmState::Wanted(const TAlarmInputs& in, double now)
{
    const bool connected = in.link == TLinkState::Connected;
    if (connected)
        connectedOnce_ = true;

    if (connected && in.freshValues) {
        for (int k = 1; k <= 6; ++k) {
            if (in.online[k])
                seenOnline_[k] = true;
            const bool open = in.online[k] && in.doorOpen[k];
            if (!open)
                doorOpenSince_[k].reset();
            else if (!doorOpenSince_[k])
                doorOpenSince_[k] = now;
        }
        if (!in.incubatorDoorOpen)
            doorOpenSince_[0].reset();
        else if (!doorOpenSince_[0])
            doorOpenSince_[0] = now;
        lastInputs_ = in;
    }

    std::vector<TAlarmId> wanted;
    if (connected && lastInputs_) {
        // Values of the newest answer; door delays count on between answers.
        const TAlarmInputs& v = *lastInputs_;
        if (v.tempAlarmOn && v.tempSetPoint && v.tempBand &&
            !TempWithinBand(v.temperature, *v.tempSetPoint, *v.tempBand))
            wanted.push_back({TAlarmKind::Temperature, 0});
        if (v.incubatorAlarm)
            wanted.push_back({TAlarmKind::IncubatorAlarm, 0});
        if (DoorAlarmDue(doorOpenSince_[0], v, now))
            wanted.push_back({TAlarmKind::IncubatorDoor, 0});
        for (int k = 1; k <= 6; ++k)
            if (seenOnline_[k] && !v.online[k])
                wanted.push_back({TAlarmKind::AgitatorOffline, k});
        for (int k = 1; k <= 6; ++k)
            if (DoorAlarmDue(doorOpenSince_[k], v, now))
                wanted.push_back({TAlarmKind::AgitatorDoor, k});
        for (int k = 1; k <= 6; ++k)
            if (v.agitatorAlarmOn && v.online[k] && v.speedOutOfBand[k])
                wanted.push_back({TAlarmKind::AgitatorSpeed, k});
        lastValueAlarms_ = wanted;
    } else {
        // Without a link the values are not known anew: their alarms stay as they were.
        wanted = lastValueAlarms_;
    }
    if (in.link == TLinkState::NoAnswer)
        wanted.push_back({TAlarmKind::NoAnswer, 0});
    if (in.link == TLinkState::Disconnected && connectedOnce_)
        wanted.push_back({TAlarmKind::ConnectionLost, 0});
    return wanted;
}

std::vector<TAlarmEvent> TAlarmState::Update(const TAlarmInputs& inputs, double now)
{
    const std::vector<TAlarmId> wanted = Wanted(inputs, now);
    std::vector<TAlarmEvent> events;

    for (size_t i = 0; i < active_.size();) {
        if (Contains(wanted, active_[i].id)) {
            ++i;
            continue;
        }
        TAlarmEvent e;
        e.type = TAlarmEvent::Clear;
        e.id = active_[i].id;
        e.time = now;
        events.push_back(e);
        active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(i));
        reminded_.erase(reminded_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (const TAlarmId& id : wanted) {
        if (IsActive(id))
            continue;
        active_.push_back({id, now, false});
        reminded_.push_back(now);
        TAlarmEvent e;
        e.type = TAlarmEvent::Raise;
        e.id = id;
        e.time = now;
        events.push_back(e);
    }
    return events;
}

void TAlarmState::Acknowledge()
{
    for (TActiveAlarm& a : active_)
        a.acknowledged = true;
}

std::vector<TActiveAlarm> TAlarmState::DueReminders(double now, int everySeconds)
{
    std::vector<TActiveAlarm> due;
    if (everySeconds <= 0)
        return due;
    for (size_t i = 0; i < active_.size(); ++i) {
        if (active_[i].acknowledged)
            continue;
        if (std::llround((now - reminded_[i]) * SecondsPerDay) >= everySeconds) {
            reminded_[i] = now;
            due.push_back(active_[i]);
        }
    }
    return due;
}

} // namespace tepora
