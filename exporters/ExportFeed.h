#pragma once
// What the exporters serve, fed by a listener of the decoded values and of the alarms.
//
// The polling thread's calls only hand over: OnAnswer copies the answer's values and the
// record's set points into a mailbox that keeps the newest (no lock), the counters and
// the link state are atomics, and the wake-up (the MQTT feed's Poke) takes the feed's
// short lock. Snapshot, on a scrape's or the MQTT feed's thread, takes the newest values
// out of the mailbox under the export lock and adds the alarms, the data logging, the
// profile step and the counters; nothing of it touches the port or the polling thread.
//
// The alarm calls come with the alarms' lock held: they only make the event's JSON and
// hand it to the event sink (the MQTT feed's queue).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "alarms/Alarms.h"
#include "exporters/MetricsText.h"
#include "monitoring/LatestMailbox.h"
#include "monitoring/StatusListeners.h"

namespace tepora {

// "temperature", "incubator_alarm", "door_open", "agitator_offline_ML",
// "agitator_door_TL", "agitator_speed_BR", "no_answer", "connection_lost": stable
// across versions and languages, for alert rules and dashboards.
std::string AlarmStableId(const TAlarmId& id);

// What the feed takes from the rest of the program besides the listener calls; each may
// be empty. Called on the scrape's or the feed's thread, never on the polling thread.
struct TExportSources {
    std::function<double()> utcNow; // seconds since 1970 UTC; any thread, the polling one too
    std::function<std::vector<TActiveAlarm>()> activeAlarms;  // alarms/Alarms.h
    std::function<bool()> dataLogging;
    std::function<std::optional<int>()> profileStep;          // 1-based step of the running profile
    std::function<std::string()> userName;                    // for the acknowledgement event
};

// The values one answer brings, with the record's set points of that moment.
struct TExportValues {
    std::optional<double> temperature, setPoint, band, heating;
    bool doorOpen = false, coolerOn = false;
    std::array<bool, 6> online{}, agitatorDoorOpen{};
    std::array<std::optional<double>, 6> speed{};
    std::optional<double> speedSetPoint;
    std::string device, deviceVersion;
    bool operator==(const TExportValues&) const = default;
};

// The values of an answer as the exporters serve them: the set point and band the
// alarms use (the configuration read, else the settings' defaults), a speed only for an
// agitator online with its door closed.
TExportValues ExportValuesFromRecord(const TStatusValues& values, const TAlarmSettings& alarmSettings);

class TExportFeed : public IStatusListener, public IAlarmListener {
public:
    // label: [Common] Label; values: how an answer becomes its values (the default reads
    // the incubator record, as the alarms do).
    TExportFeed(std::string label, TExportSources sources,
                std::function<TExportValues(const TStatusValues&)> values = nullptr);

    // The polling cycle (monitoring/StatusListeners.h).
    void OnAnswer(const TStatusValues& values) override;
    void OnNoAnswer(double time) override;
    void OnLinkState(TLinkState state, double time) override;

    // The alarms (alarms/Alarms.h).
    void AlarmChanged(const TAlarmEvent& event) override;
    void AlarmsAcknowledged() override;

    // Called after an answer whose values differ from the one before, a change of the
    // link and each alarm change (the MQTT feed's Poke); set before the feed listens.
    void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }
    // Each alarm event's JSON (the MQTT feed's Event); set before the feed listens.
    void SetEventSink(std::function<void(const std::string&)> sink) { eventSink_ = std::move(sink); }

    // The newest state, any thread but the polling thread. link: "connected",
    // "no answer" or "disconnected".
    TMetricsSnapshot Snapshot(std::string* link = nullptr);

private:
    std::string label_;
    TExportSources sources_;
    std::function<TExportValues(const TStatusValues&)> values_;
    std::function<void()> wake_;
    std::function<void(const std::string&)> eventSink_;

    TLatestMailbox<TExportValues> mailbox_; // the polling thread puts, Snapshot takes
    std::atomic<uint64_t> answers_{0}, noAnswers_{0}, reconnects_{0};
    std::atomic<double> lastAnswerUtc_{0};  // 0: none yet
    std::atomic<TLinkState> link_{TLinkState::Connected};
    std::atomic<bool> lostOnce_{false};     // the link was down: the next connected is a reconnect
    // The polling thread's own: the values put last, so that only a change wakes.
    bool havePut_ = false;
    TExportValues lastPut_;

    std::mutex mutex_; // the export lock: the mailbox's taking side and latest_
    bool haveValues_ = false;
    TExportValues latest_;

    std::mutex alarmsMutex_; // the ids active, for the acknowledgement event
    std::vector<std::string> activeIds_;
};

} // namespace tepora
