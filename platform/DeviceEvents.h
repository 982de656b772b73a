#pragma once
// Serial device nodes that appear: a thread of its own receives the device events of
// the tty subsystem (from the udev daemon, with the links it made, such as those in
// /dev/serial/by-id; where no udev daemon runs, straight from the kernel, without
// links) and hands each "add" to a handler. Nothing here decides what an event means.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tepora {

// A device node that appeared: its path and the links that lead to it.
struct TDeviceEvent {
    std::string node;               // "/dev/ttyUSB0"
    std::vector<std::string> links; // "/dev/serial/by-id/usb-...", as udev reports them
};

// Whether an event is about the device at path: path is the node, one of its links,
// or leads (through links) to the node.
bool EventNamesDevice(const TDeviceEvent& event, const std::string& path);

class TDeviceEventWatch {
public:
    using Handler = std::function<void(const TDeviceEvent&)>;
    TDeviceEventWatch();
    ~TDeviceEventWatch(); // stops
    TDeviceEventWatch(const TDeviceEventWatch&) = delete;
    TDeviceEventWatch& operator=(const TDeviceEventWatch&) = delete;

    // Start the thread; handler runs on it, one event at a time. False, with Error()
    // saying why, when no event source could be opened (nothing started then).
    bool Start(Handler handler);
    // End the thread at once and wait for it. Any number of times; never from the
    // handler.
    void Stop();
    bool Running() const { return thread_.joinable(); }
    const std::string& Error() const { return error_; }
    // "udev" or "kernel": where the events come from.
    const std::string& Source() const { return source_; }

private:
    void Run(Handler handler);
    std::thread thread_;
    struct Monitor;
    std::unique_ptr<Monitor> monitor_;
    int stopFd_ = -1; // an eventfd: written by Stop
    std::string error_;
    std::string source_;
};

} // namespace tepora
