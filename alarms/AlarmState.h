#pragma once
// The alarm conditions: which alarms hold now and since when, computed from the
// current values. Update() takes one picture of the values and returns the conditions
// raised and cleared since the picture before. A temperature or speed condition clears
// only once the value is back inside its band by the hysteresis; the no-answer
// condition also holds when nothing was decoded for the time-out since the start.
// Whether and when a condition reaches the operator is TAlarmDelivery's (AlarmDelivery.h).
//
// Plain logic with no threads, files or clock of its own: the caller passes the time.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "values/LinkState.h"

namespace tepora {

enum class TAlarmKind {
    Temperature,      // temperature outside its band
    IncubatorAlarm,   // the incubator's own alarm
    IncubatorDoor,    // the chamber door open
    AgitatorOffline,  // an agitator that was online is offline
    AgitatorDoor,     // an agitator's door open
    AgitatorSpeed,    // an agitator's speed outside its band
    NoAnswer,         // the port is open but the incubator does not answer
    ConnectionLost,   // the connection to the incubator is gone
    RecordingStopped, // a record's file is not written: 1 the data file, 2 the message log
};

struct TAlarmId {
    TAlarmKind kind = TAlarmKind::Temperature;
    int agitator = 0; // 1..6 for the agitator kinds, the record for RecordingStopped, 0 otherwise
    bool operator==(const TAlarmId& other) const = default;
};

// "Temperature out of range", "Agitator TL door open", ...
std::string AlarmName(const TAlarmId& id);

// How the link to the incubator stands: TLinkState (values/LinkState.h).

// One picture of the values the alarms depend on.
struct TAlarmInputs {
    TLinkState link = TLinkState::Connected;
    // False while no status answer has been decoded since the picture before: the
    // value alarms then keep their state (the values are not new), only the link
    // alarms and the door delays move on.
    bool freshValues = true;

    double temperature = 0;             // °C
    bool tempAlarmOn = false;           // the device's temperature alarm switch
    std::optional<double> tempSetPoint; // unknown until configured
    std::optional<double> tempBand;     // ± °C; unknown until configured

    bool incubatorAlarm = false; // the incubator reports its own alarm
    bool incubatorDoorOpen = false;

    bool doorAlarmOn = false;   // the device's door alarm switch (chamber and agitators)
    int doorAlarmDelay = 0;     // s a door may stand open before it is an alarm
    bool agitatorAlarmOn = false; // the device's agitator (speed) alarm switch

    // Index 1..6 is the agitator; element 0 is unused.
    std::array<bool, 7> online{};
    std::array<bool, 7> doorOpen{};
    std::array<bool, 7> speedOutOfBand{}; // the last speed checked is outside the band
    // The speeds and their band, for the hysteresis of the clearing (U/min).
    std::array<double, 7> speed{};
    std::optional<double> speedSetPoint;
    std::optional<double> speedBand; // ± U/min

    // The records whose lines are lost now: 1 the data file, 2 the message log. Known
    // at every picture, answer or not.
    std::array<bool, 3> recordStopped{};
};

// The rules the conditions follow beside the values.
struct TAlarmRules {
    double tempHysteresis = 0;  // °C; capped at the band's half-width
    double speedHysteresis = 0; // U/min; capped at the band's half-width
    // s without a decoded answer since the start before the no-answer condition holds
    // (the port missing, busy, silent); 0: only the link's own no-answer state counts.
    int noAnswerTimeout = 0;
    double start = 0; // date-time the watching began
};

struct TAlarmEvent {
    enum Type { Raise, Clear, Test }; // Test: a test alarm, never a condition's
    Type type = Raise;
    TAlarmId id;
    double time = 0;      // date-time of the change
    double since = 0;     // date-time the condition began (the silence, for no answer)
    std::string message;  // the message-log text of the change (filled by the caller)
    std::string logLine;  // the whole message-log line, time stamp and user included
    std::string device;   // DeviceName at the time of the change
    // A temperature alarm's change after an answer: the temperature and the set point
    // and band it went by (filled by the caller, for the desktop's texts).
    std::optional<double> temperature, setPoint, band;
    std::string alarmLine; // the "{Alarm} <name> delivered/cleared" line, when delivered
};

struct TActiveAlarm {
    TAlarmId id;
    double since = 0;
    bool acknowledged = false;
    bool pending = false;   // the condition holds, the delivery's delay has not passed
    bool held = false;      // pending: its delay has passed, a mute holds the delivery
    double deliverAt = 0;   // pending: date-time of the delivery
    double deliveredAt = 0; // delivered: date-time of the delivery
};

class TAlarmState {
public:
    void SetRules(const TAlarmRules& rules) { rules_ = rules; }

    // Takes a picture at date-time now; returns the changes in a fixed order (clears
    // before raises, then by kind and agitator).
    std::vector<TAlarmEvent> Update(const TAlarmInputs& inputs, double now);

    const std::vector<TActiveAlarm>& Active() const { return active_; }
    bool AnyActive() const { return !active_.empty(); }
    bool IsActive(const TAlarmId& id) const;

private:
    // The alarms the picture says are active (door delays applied), in a fixed order.
    std::vector<TAlarmId> Wanted(const TAlarmInputs& in, double now);

    TAlarmRules rules_;
    std::vector<TActiveAlarm> active_;
    bool answered_ = false;  // a fresh picture came while connected
    double lastAnswer_ = 0;  // the newest one
    std::optional<TAlarmInputs> lastInputs_; // the newest fresh picture
    std::vector<TAlarmId> lastValueAlarms_;  // value alarms while the link stood
    bool connectedOnce_ = false;
    std::array<bool, 7> seenOnline_{};      // agitator was online at some time
    std::array<std::optional<double>, 7> doorOpenSince_{}; // 0: chamber door
};

} // namespace tepora
