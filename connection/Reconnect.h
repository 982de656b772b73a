#pragma once
// Reaching a lost incubator again. While the connection-health monitor says an attempt
// is due (serial/LinkHealth.h), a worker thread takes the port when no other exchange
// uses it, reads [RS232] Port and [Ports] afresh, opens the mapped device (or probes
// the port that is open without a known device), probes and identifies the device as
// the start-up's search does. A failed attempt leaves debug lines only (with RS232
// debugging on); a success is handed to the window thread, which takes it into the
// program's values, logs the restoration and, when the name equals DeviceTag, reads
// the configuration as the start-up does.
#include <functional>
#include <string>

#include "serial/Device.h"

namespace tepora {

struct TReconnectResult {
    TPortParams params;
    std::string portName; // "COM1"
    std::string path;     // its device
    int handle = -1;
    std::string reply;    // the device's identity answer
};

// One attempt on the calling thread, which holds the port (PortLock). pause(ms) makes
// the probe's pauses; false ends the attempt. On success the port is open and
// published (PublishPort), and result says what was found.
bool ReconnectAttempt(const std::function<bool(int ms)>& pause, TReconnectResult& result);
// Take a successful attempt into the program's values (the window thread). A port lost
// again since the attempt is left to the next one. Never waits for the port: false
// when another exchange holds it (the worker hands the success over again later).
bool CommitReconnect(const TReconnectResult& result);

// How a success reaches the window thread: post(fn) runs fn there after everything
// handed over before. Installed by the start-up before StartReconnect; without one the
// success is taken on the worker itself.
void SetReconnectHandOver(std::function<void(std::function<void()>)> post);

// Start the worker (none when ReconnectInterval is 0). Call after StartLinkHealth.
void StartReconnect();
// End the worker: an attempt under way ends within a fraction of a second (its
// exchange too, through the thread's stop signal) and closes a port it opened; returns
// when the thread has ended.
// Any number of times; the window thread.
void StopReconnect();
// Whether the worker runs.
bool ReconnectRunning();

} // namespace tepora
