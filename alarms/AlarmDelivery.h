#pragma once
// The delivery rule: which alarm conditions reach the operator (banner, notifications,
// the alarm command) and when. A condition is delivered once it has held for the delay;
// one that ends before is dropped without a trace beyond its monitor lines. A delivered
// alarm stays until its condition clears, and then its clearing is delivered.
// The no-answer and connection-lost conditions have time-outs of their own and no delay.
//
// The delivered alarms are the ones the operator acknowledges and is reminded of.
//
// A mute holds the deliveries for a while: a condition whose delay passes meanwhile
// stays pending (held); reminders, Command repeats and escalation steps wait. The
// clearing of an alarm delivered before the mute still goes out, so that whoever got
// the alarm learns that it ended. When the mute ends, the conditions still holding are
// delivered then; those that came and went during the mute are dropped (their monitor
// lines stay). For the alarms delivered before, the time muted does not count: their
// reminders, repeats and steps go on from where the mute found them.
// Plain logic with no threads, files or clock of its own: the caller passes the time.
#include <vector>

#include "alarms/AlarmState.h"

namespace tepora {

struct TEscalationTime {
    int step = 0;    // 1..9
    int seconds = 0; // after the delivery
};

struct TDeliveryRules {
    int delaySeconds = 0;  // [Alarms] Delay; 0: at once
    int repeatSeconds = 0; // [Alarms] Repeat; 0: no reminders
    int commandRepeatSeconds = 0; // [Alarms] CommandRepeat; 0: Command runs once
    std::vector<TEscalationTime> escalation; // [Alarms] Escalate1..9, by step
};

// A program due for a delivered alarm: step 0 is Command again, 1..9 an escalation step.
struct TDueCommand {
    TAlarmEvent event; // the alarm's delivery
    int step = 0;
};

// What survives a restart of a delivered alarm not acknowledged: [AlarmRun].
struct TAlarmRunEntry {
    TAlarmId id;
    double deliveredAt = 0; // date-time the steps count from (the delivery, moved on by mutes)
    int lastStep = 0;
    bool operator==(const TAlarmRunEntry&) const = default;
};

class TAlarmDelivery {
public:
    void SetRules(const TDeliveryRules& rules) { rules_ = rules; }

    // Takes the condition changes of TAlarmState::Update at date-time now (none for a
    // mere look at the clock) and returns what is delivered: the raises whose delay has
    // passed (the condition's raise event, its time the condition's start) and the
    // clears of delivered alarms, clears first.
    std::vector<TAlarmEvent> Update(const std::vector<TAlarmEvent>& changes, double now);

    // Marks every delivered alarm as acknowledged; pending ones and later ones are not.
    // Returns the alarms it acknowledged.
    std::vector<TActiveAlarm> Acknowledge();

    // Delivered alarms due a reminder at now: not acknowledged, last reminded (or
    // delivered) at least Repeat seconds ago. Each returned alarm counts as reminded.
    std::vector<TActiveAlarm> DueReminders(double now);

    // The programs due at now for delivered alarms not acknowledged: Command again every
    // CommandRepeat seconds since the delivery, and each escalation step once, in the
    // order of the steps, when its seconds since the delivery have passed. Each counts
    // as run.
    std::vector<TDueCommand> DueCommands(double now);

    // The delivered alarms not acknowledged, for the next start. changed: whether they
    // differ from the last call's (delivery, clearing, step, acknowledgement).
    std::vector<TAlarmRunEntry> RunEntries(bool& changed);
    // After a restart: a condition raised up to date-time until that has an entry is
    // the same episode, delivered already (no new delivery, the steps go on from the
    // entry's). Entries not claimed by then are forgotten.
    void Resume(std::vector<TAlarmRunEntry> entries, double until);

    // Pending and delivered alarms, in the order their conditions began.
    std::vector<TActiveAlarm> Active() const;
    bool AnyDelivered() const;

    // The delay of a kind of condition.
    int DelayOf(TAlarmKind kind) const;

    // Holds the deliveries from date-time from until date-time until (a mute set
    // again: the new until, the first from).
    void Mute(double from, double until);
    // Ends the mute at now (nothing when there is none); the alarms delivered before it
    // go on as if the time muted had not passed. Update ends a mute whose time has come
    // by itself; EndMuteIfDue does that and tells whether it did (for the mute's line).
    void EndMute(double now);
    bool EndMuteIfDue(double now);
    // A mute is set (one whose time has passed counts until it is ended: the reminders
    // and DueCommands wait for the Update that ends it).
    bool Muted() const { return muted_; }

private:
    struct Episode {
        TActiveAlarm alarm;
        TAlarmEvent raise; // the condition's raise, handed on at the delivery
        double reminded = 0;
        double commandRun = 0; // the last run of Command
        int lastStep = 0;      // the last escalation step run
        double stepsFrom = 0;  // what the steps count from: the delivery, moved on by mutes
    };
    TDeliveryRules rules_;
    std::vector<Episode> episodes_;
    std::vector<TAlarmRunEntry> resumable_;
    double resumeUntil_ = 0;
    std::vector<TAlarmRunEntry> lastRun_;
    bool muted_ = false;
    double mutedFrom_ = 0, mutedUntil_ = 0;
};

} // namespace tepora
