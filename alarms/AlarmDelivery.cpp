/*
 * Decides from condition changes and the caller's clock which alarms are delivered, repeated,
 * escalated or held by a mute. Each condition is one Episode, which Update creates pending, marks
 * delivered and erases on its clear; the other methods work on those episodes. Whatever repeats or
 * escalates counts from times kept in the episode, and ending a mute shifts these forward. Callers
 * need to call Update regularly, even without changes, since delays and mutes run out there. There
 * is no locking here.
 */
#include "alarms/AlarmDelivery.h"

#include <algorithm>
#include <cmath>

namespace tepora {

namespace {

// Date-times count in days, so a difference times this is in seconds.
constexpr double SecondsPerDay = 86400.0;

// Compared in whole milliseconds so that a delay ends at its own millisecond despite
// the rounding of date-times.
bool Passed(double from, double to, int seconds)
{
    // For 10 s, a difference of 9.9999 s rounds to 10000 ms and has passed, while 9.9994 s gives
    // 9999 and has not. The widening comes before the multiplication so that long delays do not
    // overflow an int.
    return std::llround((to - from) * SecondsPerDay * 1000.0) >= static_cast<long long>(seconds) * 1000;
}

} // namespace

int TAlarmDelivery::DelayOf(TAlarmKind kind) const
{
    if (kind == TAlarmKind::NoAnswer || kind == TAlarmKind::ConnectionLost)
        return 0;
    return std::max(rules_.delaySeconds, 0);
}

void TAlarmDelivery::Mute(double from, double until)
{
    // EndMute discounts the time since mutedFrom_. Moving it when a mute is extended would count
    // the first part of the mute against the alarms.
    if (!muted_)
        mutedFrom_ = from;
    muted_ = true;
    mutedUntil_ = until;
}

void TAlarmDelivery::EndMute(double now)
{
    if (!muted_)
        return;
    muted_ = false;
    for (Episode& e : episodes_) {
        if (e.alarm.pending) {
            e.alarm.held = false; // delivered by the next Update
            continue;
        }
        // Delivered before the mute (nothing is delivered during one): the time muted
        // since the later of its delivery and the mute's start does not count.
        const double held = now - std::max(mutedFrom_, e.stepsFrom);
        if (held <= 0)
            continue;
        e.stepsFrom += held;
        e.reminded += held;
        e.commandRun += held;
    }
}

bool TAlarmDelivery::EndMuteIfDue(double now)
{
    if (!muted_ || !Passed(mutedUntil_, now, 0))
        return false;
    EndMute(now);
    return true;
}

std::vector<TAlarmEvent> TAlarmDelivery::Update(const std::vector<TAlarmEvent>& changes, double now)
{
    std::vector<TAlarmEvent> out;
    // Comes first, so that a mute ending now no longer holds the deliveries of this same call.
    EndMuteIfDue(now);
    const bool held = muted_;
    if (!resumable_.empty() && !Passed(now, resumeUntil_, 0))
        resumable_.clear();
    for (const TAlarmEvent& change : changes) {
        // One episode per id: a second raise of a condition already known changes nothing, and a
        // clear without an episode is passed over.
        auto it = std::find_if(episodes_.begin(), episodes_.end(),
                               [&](const Episode& e) { return e.alarm.id == change.id; });
        if (change.type == TAlarmEvent::Clear) {
            if (it == episodes_.end())
                continue;
            // The clear of a pending alarm is not handed on, as nobody was told of its raise.
            if (!it->alarm.pending)
                out.push_back(change);
            episodes_.erase(it);
        } else if (it == episodes_.end()) {
            Episode e;
            e.alarm.id = change.id;
            e.alarm.since = change.since;
            e.alarm.pending = true;
            // Counted from the change's own time: a raise at 12:00:00 with a delay of 90 s is due
            // at 12:01:30.
            e.alarm.deliverAt = change.time + DelayOf(change.id.kind) / SecondsPerDay;
            e.raise = change;
            // The delivery, which may come much later, then names the start of the condition.
            e.raise.time = change.since;
            auto kept = std::find_if(resumable_.begin(), resumable_.end(),
                                     [&](const TAlarmRunEntry& r) { return r.id == change.id; });
            if (kept != resumable_.end()) {
                // The episode from before the restart: delivered already.
                e.alarm.pending = false;
                e.alarm.deliveredAt = kept->deliveredAt;
                e.stepsFrom = kept->deliveredAt;
                e.lastStep = kept->lastStep;
                // Reminders and Command repeats start a fresh interval at the restart, while steps
                // go on from the old delivery. With delivery at 8:00 and a step after 1800 s, a
                // restart at 8:40 finds that step due at once unless lastStep covers it.
                e.reminded = now;
                e.commandRun = now;
                // An entry serves one raise; the next raise of the same alarm is a new episode
                // with its own delivery.
                resumable_.erase(kept);
            }
            episodes_.push_back(std::move(e));
        }
    }
    // Runs after the changes, so a raise without delay goes out in the same call, and one cleared
    // in this call is already gone.
    for (Episode& e : episodes_) {
        if (!e.alarm.pending || !Passed(e.alarm.deliverAt, now, 0))
            continue;
        e.alarm.held = held;
        if (held)
            continue;
        e.alarm.pending = false;
        e.alarm.deliveredAt = now;
        e.stepsFrom = now;
        e.reminded = now;
        e.commandRun = now;
        out.push_back(e.raise);
    }
    return out;
}

std::vector<TActiveAlarm> TAlarmDelivery::Acknowledge()
{
    std::vector<TActiveAlarm> acknowledged;
    for (Episode& e : episodes_) {
        if (e.alarm.pending || e.alarm.acknowledged)
            continue;
        e.alarm.acknowledged = true;
        acknowledged.push_back(e.alarm);
    }
    return acknowledged;
}

std::vector<TActiveAlarm> TAlarmDelivery::DueReminders(double now)
{
    std::vector<TActiveAlarm> due;
    if (rules_.repeatSeconds <= 0 || muted_)
        return due;
    for (Episode& e : episodes_) {
        if (e.alarm.pending || e.alarm.acknowledged || !Passed(e.reminded, now, rules_.repeatSeconds))
            continue;
        // Set to now, not to the time it was due: after a long gap one reminder comes, not one for
        // each interval missed.
        e.reminded = now;
        due.push_back(e.alarm);
    }
    return due;
}

std::vector<TDueCommand> TAlarmDelivery::DueCommands(double now)
{
    std::vector<TDueCommand> due;
    if (muted_)
        return due;
    for (Episode& e : episodes_) {
        if (e.alarm.pending || e.alarm.acknowledged)
            continue;
        if (rules_.commandRepeatSeconds > 0 && Passed(e.commandRun, now, rules_.commandRepeatSeconds)) {
            e.commandRun = now;
            due.push_back({e.raise, 0});
        }
        for (const TEscalationTime& t : rules_.escalation) {
            if (t.step <= e.lastStep)
                continue;
            // Relies on the rules being sorted by step. A step not yet due also holds back those
            // after it, so steps never overtake each other. With steps at 300 and 600 s, a first
            // look at 700 s returns both, in order.
            if (!Passed(e.stepsFrom, now, t.seconds))
                break;
            e.lastStep = t.step;
            due.push_back({e.raise, t.step});
        }
    }
    return due;
}

std::vector<TAlarmRunEntry> TAlarmDelivery::RunEntries(bool& changed)
{
    std::vector<TAlarmRunEntry> run;
    for (const Episode& e : episodes_)
        if (!e.alarm.pending && !e.alarm.acknowledged)
            run.push_back({e.alarm.id, e.stepsFrom, e.lastStep});
    changed = run != lastRun_;
    lastRun_ = run;
    return run;
}

void TAlarmDelivery::Resume(std::vector<TAlarmRunEntry> entries, double until)
{
    lastRun_ = entries; // as the settings file has them
    resumable_ = std::move(entries);
    resumeUntil_ = until;
}

std::vector<TActiveAlarm> TAlarmDelivery::Active() const
{
    std::vector<TActiveAlarm> active;
    for (const Episode& e : episodes_)
        active.push_back(e.alarm);
    return active;
}

bool TAlarmDelivery::AnyDelivered() const
{
    return std::any_of(episodes_.begin(), episodes_.end(), [](const Episode& e) { return !e.alarm.pending; });
}

} // namespace tepora
