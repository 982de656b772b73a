#include "connection/Reconnect.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "common/Caption.h"
#include "common/LogDialogs.h"
#include "common/Msgs.h"
#include "common/NumTools.h"
#include "incubator/ConfigTransfer.h"
#include "platform/Clock.h"
#include "platform/Worker.h"
#include "serial/ComPort.h"
#include "serial/Exchange.h"
#include "serial/LinkHealth.h"
#include "serial/PortUse.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

void Debug(const std::string& text)
{
    if (DebugRS232)
        WriteDbg("{RS232} Reconnect: " + text);
}

std::string ErrorText(int error)
{
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

// Close a handle that this attempt opened and published, unless the health monitor
// closed it already (the line went while the attempt used it).
void Unpublish(int handle)
{
    int expected = handle;
    if (hWinSIO.compare_exchange_strong(expected, -1)) {
        RS232Port.Connected = 0;
        com_Close(handle);
    }
}

} // namespace

bool ReconnectAttempt(const std::function<bool(int ms)>& pause, TReconnectResult& result)
{
    TPortParams base;
    base.Parity = RS232Port.Parity;
    const TPortParams p = ParsePortParams(ReadPortSettingsValue(), base);
    const std::string name = "COM" + IntToText(p.ComNo, -5);
    std::string path = ComPortPath(name);

    // A port that is open without a known device is probed again, not reopened.
    const bool reopen = hWinSIO < 0 || RS232Port.Connected != 1;
    int handle = hWinSIO;
    if (reopen) {
        TComOpenResult opened;
        handle = com_Open(name, &opened);
        path = opened.path;
        if (handle < 0) {
            Debug(name + " (" + path + ") does not open: " + ErrorText(opened.error));
            return false;
        }
    }
    com_Set(handle, p.BaudRate, p.DataBits, p.StopBits, p.Parity);
    ComStatus line;
    const std::string probe = ProbePort(handle, pause, &line);
    if (probe.empty()) {
        Debug(name + ": no response to the probe");
        if (reopen)
            com_Close(handle);
        return false;
    }
    if (reopen) {
        hWinSIO = handle;
        RS232Port.OpenComNo = p.ComNo;
        RS232Port.Connected = 1;
    }
    const std::string reply = QueryIdentity(&line);
    if (reply.empty()) {
        Debug(name + ": no identity");
        if (reopen)
            Unpublish(handle);
        return false;
    }
    result.params = p;
    result.portName = name;
    result.path = path;
    result.handle = handle;
    result.reply = reply;
    return true;
}

bool CommitReconnect(const TReconnectResult& result)
{
    {
        // Never wait for the port here: the window thread may be handling events
        // inside another exchange that holds it (and waits for this thread).
        auto& portLock = PortLock();
        std::unique_lock port(portLock, std::try_to_lock);
        if (!port.owns_lock())
            return false;
        if (hWinSIO != result.handle || RS232Port.Connected != 1)
            return true; // lost again in the meantime: the next attempt
        RS232Port.ComNo = result.params.ComNo;
        RS232Port.BaudRate = result.params.BaudRate;
        RS232Port.DataBits = result.params.DataBits;
        RS232Port.StopBits = result.params.StopBits;
        RS232Port.Parity = result.params.Parity;
        const std::string identity = ApplyIdentity(result.reply);
        LinkPortOpened(result.portName, result.path);
        LinkIdentified(true, identity);
    }
    UpdateTitle();
    // As the start-up does: the configuration of the expected device is read (on the
    // exchange worker, when the program has one; refused while another job runs).
    // Nobody asked for this read: what it reports goes to the message log, not into a
    // box that would hold the port, the polling and the next attempt until a click.
    if (DeviceMatchesTag)
        (void)RunExchange(ReadProgressText(0), [] {
            TBackgroundBoxes background;
            ReadConfig();
        });
    return true;
}

// --- The worker ------------------------------------------------------------------------

namespace {

struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<bool> cancel{false}; // stop, for the exchanges of the worker's thread
    bool commitPending = false;
    std::optional<TReconnectResult> retry; // a success whose hand-over found the port busy
    std::thread thread;
    int listener = 0;
    std::function<void(std::function<void()>)> post;
};

Worker& TheWorker()
{
    static Worker worker;
    return worker;
}

// Wait up to ms, or until the worker is told to stop; false once it is.
bool Pause(Worker& w, int ms)
{
    std::unique_lock<std::mutex> lock(w.mutex);
    w.wake.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)), [&] { return w.stop; });
    return !w.stop;
}

// Take a success into the program's values on the window thread (on this thread
// without a hand-over); commitPending is set, and cleared once it is done.
void HandOver(Worker& w, const TReconnectResult& result)
{
    std::function<void(std::function<void()>)> post;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        post = w.post;
    }
    const auto commit = [result] {
        const bool done = CommitReconnect(result);
        Worker& wk = TheWorker();
        {
            std::lock_guard<std::mutex> lock(wk.mutex);
            wk.commitPending = false;
            if (!done)
                wk.retry = result;
        }
        wk.wake.notify_all();
    };
    if (post)
        post(commit);
    else
        commit();
}

void Run(Worker& w)
{
    SetExchangeCancelFlag(&w.cancel);
    const auto pause = [&w](int ms) { return Pause(w, ms); };
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            if (w.stop)
                return;
        }
        // A hand-over that found the port busy is tried again a moment later.
        std::optional<TReconnectResult> again;
        bool due = false;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            due = !w.commitPending;
            if (due && w.retry) {
                again.swap(w.retry);
                w.commitPending = true;
            }
        }
        if (again) {
            if (!Pause(w, 50))
                return;
            HandOver(w, *again);
            continue;
        }
        due = due && LinkAttemptDue();
        if (!due) {
            // Sleep until the next attempt falls due (at most a second; a change of
            // the link state wakes the worker at once).
            const double next = LinkNextAttempt();
            int ms = 1000;
            if (next > 0)
                ms = static_cast<int>(std::clamp((next - Clock().Now()) / OneSecond * 1000.0, 10.0, 1000.0));
            std::unique_lock<std::mutex> lock(w.mutex);
            w.wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return w.stop; });
            continue;
        }

        // The port, when no other exchange uses it.
        auto& portLock = PortLock();
        std::unique_lock port(portLock, std::defer_lock);
        while (!port.try_lock()) {
            if (!Pause(w, 50))
                return;
        }
        TReconnectResult result;
        const bool ok = ReconnectAttempt(pause, result);
        port.unlock();
        if (!ok) {
            LinkAttemptFailed();
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            w.commitPending = true;
        }
        HandOver(w, result);
    }
}

} // namespace

void SetReconnectHandOver(std::function<void(std::function<void()>)> post)
{
    Worker& w = TheWorker();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.post = std::move(post);
}

void StartReconnect()
{
    Worker& w = TheWorker();
    if (w.thread.joinable() || CurrentLinkSettings().reconnectInterval <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.stop = false;
        w.cancel = false;
        w.commitPending = false;
        w.retry.reset();
    }
    // A change of state (a loss above all) wakes the worker at once. The listener only
    // notifies: it runs under the health monitor's lock.
    w.listener = AddLinkListener([&w](TLinkState) { w.wake.notify_all(); });
    w.thread = std::thread([&w] { Run(w); });
}

void StopReconnect()
{
    Worker& w = TheWorker();
    QuitLinkHealth();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.stop = true;
        w.cancel = true;
    }
    w.wake.notify_all();
    if (w.thread.joinable())
        w.thread.join();
    if (w.listener != 0) {
        RemoveLinkListener(w.listener);
        w.listener = 0;
    }
}

bool ReconnectRunning()
{
    return TheWorker().thread.joinable();
}

} // namespace tepora
