#pragma once
// The services of the running program: what runs beside the window and the polling
// while the program watches an incubator (the temperature profiles, the alarms, the
// desktop notifications, the polling timer with the connection's health, the
// reconnect worker, data logging, the sleep inhibitor, the headless status lines).
// Each has a start and a stop; they start in the order they were added and stop in
// the reverse order. Every way the program ends (the quit command, the window's close
// box, a quit signal, the end without windows, an exit() of the window framework)
// stops them through Stop, so the order is written once: where they are added
// (RunTepora, shell/app/Startup.cpp; docs/threads.md lists it).
#include <functional>
#include <string>
#include <vector>

namespace tepora {

class TServices {
public:
    TServices() = default;
    // Stops what is still running.
    ~TServices();
    TServices(const TServices&) = delete;
    TServices& operator=(const TServices&) = delete;

    // A service: its name (for the tests and docs), what starts it and what stops it
    // (an empty function does nothing). Before Start; on the window thread, like the
    // rest.
    void Add(std::string name, std::function<void()> start, std::function<void()> stop);
    // Starts the services not started yet, in the order they were added; a service
    // that was stopped is not started again.
    void Start();
    // Stops every started service, the last one started first, each once. Any number
    // of times; a call from inside a stop goes on with the ones not yet stopped.
    void Stop();

    // The names in start order.
    std::vector<std::string> Names() const;
    // How many services run (started and not stopped).
    int Running() const;

private:
    struct TService {
        std::string name;
        std::function<void()> start;
        std::function<void()> stop;
        bool started = false; // once: a stopped service is not started again
    };
    std::vector<TService> services_;
    std::vector<size_t> startOrder_; // indexes, in the order they were started
};

} // namespace tepora
