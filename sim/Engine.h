#pragma once
// The simulated incubator without threads or ports: bytes come in with the time at
// which they arrived, answers go out as pieces that are due at given times. Time is
// seconds since the start, given by the caller, so tests drive it exactly.
#include <array>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Options.h"

namespace tepora::sim {

// What the device holds and shows; parameters in their wire units (A, C and D in
// tenths of °C).
struct DeviceState {
    std::map<char, int> parameters;
    double temperature = 0;   // °C, the model's value without the reading's noise
    int heating = 0;
    bool cooler = false;
    bool alarmTune = false;
    bool doorOpen = false;
    std::array<bool, Agitators> online{};
    std::array<bool, Agitators> agitatorDoor{};
    std::array<int, Agitators> speed{}; // U/min shown, without the random deviation
    int current = 0;          // 1..6, 0 when none is online
    bool silent = false;
    int delayMs = 0;
    int stores = 0;           // "z#" received
};

// A piece of output and the time (seconds) from which it may be sent.
struct Output {
    double at = 0;
    std::string bytes;
};

class Engine {
public:
    // Reads the state file of the options when there is one.
    explicit Engine(Options options);

    // Bytes received at time t (seconds, never decreasing from call to call).
    void Receive(std::string_view bytes, double t);
    // Output due at or before t, in order, removed from the queue.
    std::string Take(double t);
    // Time of the next queued output; a negative value when nothing is queued.
    double NextDue() const;
    // Time of the next scenario event not yet applied; negative when none is left.
    double NextEvent() const;

    // Bring the model and the scenario up to time t.
    void Advance(double t);
    // Apply one event now (after Advance to its time); scenario events come here by
    // themselves.
    void Apply(const ScenarioEvent& e);
    DeviceState State() const;

    // The most recent requests (at most RequestLogSize), as received, "#" and ignored
    // leading bytes removed ("A", "a370", "TZ"). Bounded, so a simulator left running
    // for weeks does not grow.
    static constexpr std::size_t RequestLogSize = 1000;
    const std::deque<std::string>& RequestLog() const { return requests_; }
    // All requests received since the start.
    long RequestTotal() const { return requestTotal_; }
    // How many requests of a command were recognised: "Z", "TZ", a query letter ("A"),
    // a set letter ("a") or the store command ("z").
    int Count(std::string_view command) const;

    // The status answer for the current state, "TZ=...;#".
    std::string StatusAnswer();

    // Default parameter values in wire units.
    static std::map<char, int> DefaultParameters();
    // Parameter file: "L=V" lines; the others are skipped (and reported through warn).
    static std::map<char, int> ReadStateFile(const std::string& path, const std::map<char, int>& defaults,
                                             std::vector<std::string>* problems = nullptr);
    // Whole file through a temporary file and rename; false when it failed.
    static bool WriteStateFile(const std::string& path, const std::map<char, int>& parameters);

private:
    void Request(const std::string& text, double t);
    void Answer(const std::string& request, const std::string& answer, double t);
    void StepModel(double t);
    void Rotate();
    void UpdateCooler();
    struct Reading {
        int tenths = 0;
        int heating = 0;
        bool alarm = false;
        std::array<int, Agitators> speed{};
    };
    Reading Read(bool noisy) const;
    double Random() const; // -1 .. 1
    void Trace(const std::string& line) const;
    void Warn(const std::string& line) const;

    Options options_;
    std::map<char, int> parameters_;
    std::string pending_;
    std::deque<Output> out_;
    std::deque<std::string> requests_;
    long requestTotal_ = 0;
    std::map<std::string, int> counts_;
    size_t nextEvent_ = 0;
    double now_ = 0;
    int baseDelayMs_ = 0;
    mutable std::mt19937 random_;

    // Model.
    double temperature_ = 0;
    bool forcedTemperature_ = false;
    double forcedValue_ = 0;
    bool cooler_ = false;
    bool doorOpen_ = false;
    double doorSince_ = 0;
    std::array<bool, Agitators> online_{};
    std::array<bool, Agitators> agitatorDoor_{};
    std::array<double, Agitators> agitatorDoorSince_{};
    std::array<bool, Agitators> forcedSpeed_{};
    std::array<int, Agitators> forcedSpeedValue_{};
    int current_ = 0;
    double nextRotate_ = 0;
    int stores_ = 0;
};

} // namespace tepora::sim
