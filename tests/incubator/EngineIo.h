#pragma once
// The simulator's protocol engine behind the serial interface, on the test's clock:
// bytes written reach the engine at the clock's time, answers come back when due.
// Every complete command is noted with the clock's date-time when its "#" went out.
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/SerialIo.h"
#include "sim/Engine.h"

namespace tepora::testing {

class EngineIo final : public ISerialIo {
public:
    static constexpr int Fd = 7;

    explicit EngineIo(sim::Options options) : engine_(std::move(options)), start_(Clock().Now()) {}
    int Open(const std::string&) override { return Fd; }
    bool GetState(int, LineSettings&) override { return true; }
    bool SetState(int, const LineSettings&) override { return true; }
    int BytesWaiting(int) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Pull();
        return static_cast<int>(pending_.size());
    }
    int Read(int, char* buffer, int n) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Pull();
        const int count = std::min<int>(n, static_cast<int>(pending_.size()));
        std::copy_n(pending_.begin(), count, buffer);
        pending_.erase(0, count);
        return count;
    }
    int WriteByte(int, char c) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        engine_.Receive(std::string_view(&c, 1), Seconds());
        command_ += c;
        if (c == '#') {
            commands_.emplace_back(command_, Clock().Now());
            command_.clear();
        }
        return 1;
    }
    bool Drain(int) override { return true; }
    void Close(int) override {}

    // Use only while no other thread talks to the device.
    sim::Engine& Engine() { return engine_; }
    // Complete commands with the date-time at which they went out.
    std::vector<std::pair<std::string, double>> Commands()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }

private:
    double Seconds() { return (Clock().Now() - start_) / OneSecond; }
    void Pull()
    {
        const double t = Seconds();
        engine_.Advance(t);
        pending_ += engine_.Take(t);
    }
    std::mutex mutex_;
    sim::Engine engine_;
    double start_;
    std::string pending_;
    std::string command_;
    std::vector<std::pair<std::string, double>> commands_;
};

} // namespace tepora::testing
