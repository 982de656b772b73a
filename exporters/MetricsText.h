#pragma once
// What the Prometheus exporter serves: a plain snapshot of the program's state, taken by
// a listener of the decoded values, and its text in the Prometheus text exposition
// format (version 0.0.4). Nothing here touches the port or the polling thread.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tepora {

struct TMetricsSnapshot {
    // tepora_build_info
    std::string version, device, deviceVersion, label;

    // tepora_incubator_up: 1 while answers arrive. While it is 0 the value metrics are
    // left out: a stale value is never served as current.
    bool up = false;
    std::optional<double> lastAnswerUtc; // seconds since 1970 (UTC)

    std::optional<double> temperature, setPoint, band; // °C
    std::optional<double> heating;                       // the device's heating value
    std::optional<bool> doorOpen, coolerOn;

    struct Agitator {
        bool online = false, doorOpen = false;
        std::optional<double> speed, setPoint; // U/min
    };
    std::array<Agitator, 6> agitators{}; // agitator k at index k - 1 (AgitatorPositions)

    struct Alarm {
        std::string id; // stable: temperature, agitator_offline_ML, ...
        bool acknowledged = false;
    };
    std::vector<Alarm> alarms; // the delivered ones

    uint64_t answers = 0, pollsWithoutAnswer = 0, reconnects = 0, samplesWritten = 0;
    std::map<std::string, uint64_t> linesLost{{"data", 0}, {"debug", 0}, {"messages", 0}}; // by file
    bool dataLogging = false;
    std::optional<int> profileStep;
};

// The agitator positions as the messages name them, agitator 1 to 6 (index 0 to 5):
// TL, TR, ML, MR, BL, BR.
extern const std::array<const char*, 6> AgitatorPositions;

// The snapshot as the text a scrape of /metrics gets.
std::string MetricsText(const TMetricsSnapshot& s);

// A label value with \, " and line ends escaped as the format asks.
std::string EscapeLabelValue(const std::string& value);
// A sample value: shortest round-trip form, independent of the locale.
std::string SampleValue(double v);

} // namespace tepora
