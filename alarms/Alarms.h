#pragma once
// The program's alarms: the alarm conditions fed from the incubator record and the
// status answer after every decoded answer (polling thread) and from the link state on
// a periodic check (main thread), the delivery rule (AlarmDelivery.h) on top, the
// message-log lines, and the hand-out of what is delivered to whoever listens (banner,
// notifications, the alarm command, charts).
//
// One lock covers the state and the hand-out, so every listener sees the changes in
// the order they happened. Listeners are called with that lock held, from either
// thread: they only hand the change over (post it, queue it) and never call back.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alarms/AlarmDelivery.h"
#include "alarms/AlarmState.h"
#include "monitoring/StatusAnswer.h"

namespace tepora {

// A mute of the alarms' deliveries (see MuteAlarms).
struct TMuteState {
    bool muted = false;
    double until = 0; // date-time
    std::string user, reason;
    double from = 0;   // date-time the mute began
    std::string error; // a refused request: why (the state is then the one in force)
};

// How one route of a test alarm went.
struct TRouteReport {
    std::string route;
    enum class TResult { Delivered, NotAvailable, Failed } result = TResult::Failed;
    std::string why;
};

// The routes of a test alarm, in the order of its report.
inline constexpr const char* TestRouteBanner = "banner";
inline constexpr const char* TestRouteNotification = "notification";
inline constexpr const char* TestRouteTray = "tray";
inline constexpr const char* TestRouteCommand = "command";
inline constexpr const char* TestRouteEscalation = "escalation";
std::vector<std::string> TestAlarmRoutes();

// Where the listeners of a test alarm report its routes; thread-safe.
class ITestAlarmReports {
public:
    virtual ~ITestAlarmReports() = default;
    // Called inside AlarmTest: the listener serves this route and reports it within
    // waitSeconds (a route nobody claims is not available).
    virtual void Claim(const std::string& route, int waitSeconds) = 0;
    // From any thread, once per route; a route not claimed before is claimed by it.
    virtual void Report(const std::string& route, TRouteReport::TResult result, const std::string& why) = 0;
};

class IAlarmListener {
public:
    virtual ~IAlarmListener() = default;
    // Every delivery and clearing of a delivered alarm, in order.
    virtual void AlarmChanged(const TAlarmEvent& event) = 0;
    // An active alarm not yet acknowledged, again after [Alarms] Repeat seconds.
    virtual void AlarmReminder(const TActiveAlarm&) {}
    // A program due for a delivered alarm not acknowledged: step 0 is [Alarms] Command
    // again (CommandRepeat), 1..9 the escalation step of that number.
    virtual void AlarmCommandDue(const TAlarmEvent&, int /*step*/) {}
    // The operator acknowledged the alarms active now.
    virtual void AlarmsAcknowledged() {}
    // A mute began, was set again or ended (state.muted false).
    virtual void AlarmMuteChanged(const TMuteState& /*state*/) {}
    // A test alarm (event.type Test): a listener that serves routes claims them here
    // and reports each later, from any thread. By default it serves none.
    virtual void AlarmTest(const TAlarmEvent& /*event*/, const std::shared_ptr<ITestAlarmReports>& /*reports*/) {}
};

// [Alarms] AckComment: whether an acknowledgement asks for a comment.
enum class TAckComment { Required, Optional, Off };

struct TAlarmSettings {
    int repeatSeconds = 0;               // [Alarms] Repeat; 0: no reminders
    std::optional<double> defaultBand;   // [Common] def_TempAlarm
    int delaySeconds = 0;                // [Alarms] Delay; 0: delivered at once
    double tempHysteresis = 0;           // [Alarms] TempHysteresis, °C
    double speedHysteresis = 0;          // [Alarms] SpeedHysteresis, U/min
    int noAnswerTimeout = 0;             // [RS232] NoAnswerTimeout, counted from the start too
    double start = 0;                    // date-time the watching began
    int commandRepeatSeconds = 0;        // [Alarms] CommandRepeat; 0: never
    std::vector<TEscalationTime> escalation; // [Alarms] Escalate1..9, by step
    TAckComment ackComment = TAckComment::Optional; // [Alarms] AckComment
};

// Starts the alarms: reads nothing itself; installs the message-log observer and the
// alarms' listener of the polling cycle (monitoring/StatusListeners.h, slot Alarms).
// Stop removes both and forgets the state.
void StartAlarms(const TAlarmSettings& settings);
void StopAlarms();

void AddAlarmListener(IAlarmListener* listener);
void RemoveAlarmListener(IAlarmListener* listener);

// After a decoded status answer (the decoder has run), inside the polling step (the port
// is held); the answer's time is now.
void AlarmsAfterAnswer(const TStatusValues& values);
// The periodic check between answers: link state, door delays, reminders.
void AlarmsCheck(double now);
// Acknowledges the delivered alarms and writes "{Alarm} <name> acknowledged by <user>:
// <comment>" for each (without ": <comment>" when there is none); returns how many.
int AcknowledgeAlarms(const std::string& user, const std::string& comment);

TAckComment AckCommentMode();

// The longest mute: a day.
inline constexpr int MaxMuteMinutes = 24 * 60;
// Holds the deliveries (banner alarm colour, notifications, tray, command, escalation,
// reminders) for minutes from now (0: ends a mute at once; a mute set again while one
// runs takes the new end). Refuses minutes outside 0..MaxMuteMinutes, and any mute
// while the alarms are not running, with TMuteState::error. Writes "{Alarm} Alarms
// muted for <n> min until <time> by <user>: <reason>" at the start and "{Alarm} Alarms
// no longer muted" at the end ("...: ended early by <user>" when ended by hand; the end
// by itself is written by the check or look that finds its time passed). Conditions
// still show (pending, held, in the banner and grid); what happens to them at the end:
// AlarmDelivery.h. Control characters in user and reason are stored escaped.
TMuteState MuteAlarms(int minutes, const std::string& user, const std::string& reason);
TMuteState AlarmMute();
// The operator's text of the mute rule, for a refused number of minutes.
std::string MuteMinutesRule();
// "Alarms muted until <time> by <user>: <reason>" (without ": <reason>" when empty).
std::string MuteText(const TMuteState& state);
// After a start: the mute kept in [AlarmRun] from the run before goes on (a mute whose
// time passed meanwhile ends at the first check, with its line).
void ResumeAlarmMute(const TMuteState& state);

// Sends a test alarm through every route (banner, desktop notification, tray,
// [Alarms] Command with kind "test", the first escalation step at once), whether muted
// or not. Writes "{Alarm} Test alarm sent by <user>" and, once every route has
// reported or the wait its listener claimed has passed (a route not reported then
// counts failed, "no answer"), "{Alarm} Test alarm: <report>". done is called
// once, on a thread of the test's own, with one report per route, in the order of
// TestAlarmRoutes; StopAlarms ends the wait of a test still running. Without running
// alarms, done is called at once, every route failed.
void SendTestAlarm(const std::string& user, std::function<void(std::vector<TRouteReport>)> done);
// "banner: delivered (shown in the window)", one line per route.
std::string TestAlarmReportText(const std::vector<TRouteReport>& reports);

// Pending and delivered alarms (TActiveAlarm::pending tells which).
std::vector<TActiveAlarm> ActiveAlarms();

// [AlarmRun]: the delivered alarms not acknowledged, and whether they changed since the
// last call; and after a start, the entries read back (TAlarmDelivery::Resume).
std::vector<TAlarmRunEntry> AlarmRunEntries(bool& changed);
void ResumeAlarms(std::vector<TAlarmRunEntry> entries, double until);
TLinkState CurrentLinkState();

// What a status line shows: the link, the temperature of the newest answer (none
// before the first) and the active alarms. AlarmStatus (any thread) gives the link and
// the alarms; the temperature is the status line's own, from its listener of the
// polling cycle (shell/app/Unattended.h).
struct TAlarmStatus {
    TLinkState link = TLinkState::Connected;
    std::optional<double> temperature;
    std::vector<TActiveAlarm> active;
    double mutedUntil = 0; // date-time a mute of the deliveries ends; 0: none
};
TAlarmStatus AlarmStatus();

// Where the link state comes from; the default reads the port's connection flag.
void SetLinkStateSource(std::function<TLinkState()> source);

// The picture of the values that the polling side hands to the alarm state, taken from
// the incubator record, the status answer's values and the settings' defaults.
TAlarmInputs AlarmInputsFromRecord(const TAlarmSettings& settings, const TStatusValues& values);

// The message-log text that goes with a change when no monitor wrote one.
std::string OwnAlarmMessage(const TAlarmEvent& event);
// Whether a message-log text is the monitor's report of this change.
bool IsMonitorMessageFor(const TAlarmEvent& event, const std::string& text);

} // namespace tepora
