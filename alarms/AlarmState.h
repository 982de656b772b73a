#pragma once
// The alarm state: which alarms are active, since when, and which of them the operator
// has acknowledged, computed from the current values alone. Update() takes one picture
// of the values and returns the alarms raised and cleared since the picture before.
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
};

struct TAlarmId {
    TAlarmKind kind = TAlarmKind::Temperature;
    int agitator = 0; // 1..6 for the agitator kinds, 0 otherwise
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
};

struct TAlarmEvent {
    enum Type { Raise, Clear };
    Type type = Raise;
    TAlarmId id;
    double time = 0;      // date-time of the change
    std::string message;  // the message-log text of the change (filled by the caller)
    std::string logLine;  // the whole message-log line, time stamp and user included
    std::string device;   // DeviceName at the time of the change
    // A temperature alarm's change after an answer: the temperature and the set point
    // and band it went by (filled by the caller, for the desktop's texts).
    std::optional<double> temperature, setPoint, band;
};

struct TActiveAlarm {
    TAlarmId id;
    double since = 0;
    bool acknowledged = false;
};

class TAlarmState {
public:
    // Takes a picture at date-time now; returns the changes in a fixed order (clears
    // before raises, then by kind and agitator).
    std::vector<TAlarmEvent> Update(const TAlarmInputs& inputs, double now);

    // Marks every alarm active now as acknowledged; an alarm raised later is not.
    void Acknowledge();

    // Alarms due a reminder at now: active, not acknowledged, last reminded (or raised)
    // at least everySeconds ago. Each returned alarm counts as reminded at now.
    // everySeconds <= 0: none.
    std::vector<TActiveAlarm> DueReminders(double now, int everySeconds);

    const std::vector<TActiveAlarm>& Active() const { return active_; }
    bool AnyActive() const { return !active_.empty(); }
    bool IsActive(const TAlarmId& id) const;

private:
    // The alarms the picture says are active (door delays applied), in a fixed order.
    std::vector<TAlarmId> Wanted(const TAlarmInputs& in, double now);

    std::vector<TActiveAlarm> active_;
    std::vector<double> reminded_; // parallel to active_: last reminder (or raise)
    std::optional<TAlarmInputs> lastInputs_; // the newest fresh picture
    std::vector<TAlarmId> lastValueAlarms_;  // value alarms while the link stood
    bool connectedOnce_ = false;
    std::array<bool, 7> seenOnline_{};      // agitator was online at some time
    std::array<std::optional<double>, 7> doorOpenSince_{}; // 0: chamber door
};

} // namespace tepora
