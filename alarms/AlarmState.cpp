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

// The hysteresis for a band of half-width band: at most the half-width.
double Hysteresis(double wanted, double band)
{
    return std::clamp(wanted, 0.0, std::max(band, 0.0) / 2.0);
}

bool Seconds(double from, double to, int seconds)
{
    return std::llround((to - from) * SecondsPerDay * 1000.0) >= static_cast<long long>(seconds) * 1000;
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
    case TAlarmKind::RecordingStopped:
        return id.agitator == 1 ? "Recording stopped: data file" : "Recording stopped: message log";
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
        answered_ = true;
        lastAnswer_ = now;
    }

    std::vector<TAlarmId> wanted;
    if (connected && lastInputs_) {
        // Values of the newest answer; door delays count on between answers.
        const TAlarmInputs& v = *lastInputs_;
        // A condition that holds clears only once the value is inside its band by the
        // hysteresis: a value flipping at the band's edge stays one episode.
        const auto held = [&](TAlarmKind kind, int k) { return Contains(lastValueAlarms_, {kind, k}); };
        if (v.tempAlarmOn && v.tempSetPoint && v.tempBand) {
            const double band = *v.tempBand;
            const double h = held(TAlarmKind::Temperature, 0) ? Hysteresis(rules_.tempHysteresis, band) : 0.0;
            if (!TempWithinBand(v.temperature, *v.tempSetPoint, band - h))
                wanted.push_back({TAlarmKind::Temperature, 0});
        }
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
        for (int k = 1; k <= 6; ++k) {
            if (!v.agitatorAlarmOn || !v.online[k])
                continue;
            bool out = v.speedOutOfBand[k];
            if (!out && held(TAlarmKind::AgitatorSpeed, k) && v.speedSetPoint && v.speedBand) {
                const double h = Hysteresis(rules_.speedHysteresis, *v.speedBand);
                out = std::fabs(v.speed[k] - *v.speedSetPoint) > *v.speedBand - h;
            }
            if (out)
                wanted.push_back({TAlarmKind::AgitatorSpeed, k});
        }
        lastValueAlarms_ = wanted;
    } else {
        // Without a link the values are not known anew: their alarms stay as they were.
        wanted = lastValueAlarms_;
    }
    const bool silentSinceStart = !answered_ && rules_.noAnswerTimeout > 0 &&
                                  Seconds(rules_.start, now, rules_.noAnswerTimeout);
    if (in.link == TLinkState::NoAnswer || silentSinceStart)
        wanted.push_back({TAlarmKind::NoAnswer, 0});
    if (in.link == TLinkState::Disconnected && connectedOnce_)
        wanted.push_back({TAlarmKind::ConnectionLost, 0});
    for (int r = 1; r <= 2; ++r)
        if (in.recordStopped[static_cast<size_t>(r)])
            wanted.push_back({TAlarmKind::RecordingStopped, r});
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
        e.since = active_[i].since;
        events.push_back(e);
        active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (const TAlarmId& id : wanted) {
        if (IsActive(id))
            continue;
        // No answer holds since the answer before the silence, or since the start.
        const double since =
            id.kind == TAlarmKind::NoAnswer ? (answered_ ? lastAnswer_ : rules_.start > 0 ? rules_.start : now) : now;
        active_.push_back({id, since, false});
        TAlarmEvent e;
        e.type = TAlarmEvent::Raise;
        e.id = id;
        e.time = now;
        e.since = since;
        events.push_back(e);
    }
    return events;
}

} // namespace tepora
