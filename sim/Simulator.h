#pragma once
// The simulated incubator on a real port: a pseudo-terminal (or a given serial
// device) served by a thread of its own, for the tepora-sim program and for tests and
// benchmarks that want a peer in the same process.
//
//   sim::Options o;                 // identity, faults, scenario, line
//   sim::Simulator s(o);
//   std::string path = s.Start();   // the slave side, e.g. /dev/pts/7
//   ... talk to path ...
//   s.State().parameters['A'];      // what was written
//   s.Stop();
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/Engine.h"
#include "sim/Options.h"

namespace tepora::sim {

class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the port (a new pseudo-terminal unless options.device is set), applies the
    // line settings and starts serving. Returns the path the program opens (the slave
    // side of the pseudo-terminal, or the device), or "" when it failed (see Error()).
    std::string Start();
    // Stops serving and closes the port; also done by the destructor.
    void Stop();
    bool Running() const { return thread_.joinable(); }
    const std::string& Error() const { return error_; }

    // The device as of now.
    DeviceState State();
    std::vector<std::string> RequestLog(); // the most recent requests
    long RequestTotal();                    // all requests since the start
    int Count(std::string_view command);
    // Change the device now, as a scenario event would (its time is ignored).
    void Apply(ScenarioEvent event);
    // Seconds since Start() on the simulator's clock.
    double Now() const;

private:
    void Run();
    bool OpenPort();
    void ClosePort();
    void Send(const std::string& bytes);

    Options options_;
    Engine engine_;
    std::mutex mutex_; // guards engine_
    std::thread thread_;
    std::string error_;
    std::string path_;
    int portFd_ = -1;   // master side or device
    int slaveFd_ = -1;  // kept open so the master never sees a hang-up
    int wakeRead_ = -1; // self-pipe to end the thread
    int wakeWrite_ = -1;
    std::chrono::steady_clock::time_point start_;
};

} // namespace tepora::sim
