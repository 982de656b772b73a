#include "connection/Reconnect.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>

#include "common/Caption.h"
#include "common/LogDialogs.h"
#include "common/Msgs.h"
#include "common/NumTools.h"
#include "incubator/ConfigTransfer.h"
#include "platform/Clock.h"
#include "platform/StopSignal.h"
#include "platform/Worker.h"
#include "platform/WorkerThread.h"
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

} // namespace

bool ReconnectAttempt(const std::function<bool(int ms)>& pause, TReconnectResult& result)
{
    TPortParams base;
    base.Parity = RS232Port.Parity;
    const TPortParams p = ParsePortParams(ReadPortSettingsValue(), base);
    const std::string name = "COM" + IntToText(p.ComNo, -5);
    std::string path = ComPortPath(name);

    // A port that is open without a known device is probed again, not reopened.
    const bool reopen = PortHandle() < 0 || !PortOpen();
    int handle = PortHandle();
    if (reopen) {
        TComOpenResult opened;
        handle = com_Open(name, &opened);
        path = opened.path;
        if (handle < 0) {
            Debug(name + " (" + path + ") does not open: " + ErrorText(opened.error));
            return false;
        }
    }
    // A stop of the calling thread (TWorkStopped out of a pause or an exchange) leaves
    // no port open that this attempt opened.
    struct CloseOnStop {
        int handle;
        bool reopen;
        bool published = false;
        int unwinding = std::uncaught_exceptions();
        ~CloseOnStop()
        {
            if (!reopen || std::uncaught_exceptions() <= unwinding)
                return;
            if (published)
                (void)WithdrawPort(handle); // unless the health monitor closed it already
            else
                com_Close(handle);
        }
    } closeOnStop{handle, reopen};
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
        PublishPort(handle, p.ComNo);
        closeOnStop.published = true;
    }
    const std::string reply = QueryIdentity(&line);
    if (reply.empty()) {
        Debug(name + ": no identity");
        if (reopen)
            (void)WithdrawPort(handle); // unless the health monitor closed it already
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
        const PortTry port;
        if (!port)
            return false;
        if (PortHandle() != result.handle || !PortOpen())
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
    // The reconnect worker lock: the pending hand-over, the success to hand over again,
    // the hand-over function.
    std::mutex mutex;
    bool commitPending = false;
    std::optional<TReconnectResult> retry; // a success whose hand-over found the port busy
    std::function<void(std::function<void()>)> post;
    int listener = 0;
    // Its stop signal is the thread's own: the exchanges of an attempt end on Stop.
    TWorkerThread thread;
};

Worker& TheWorker()
{
    static Worker worker;
    return worker;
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
        wk.thread.Wake();
    };
    if (post)
        post(commit);
    else
        commit();
}

void Run(Worker& w)
{
    // The probe's pauses: only a stop ends them early.
    const auto pause = [&w](int ms) { return w.thread.Sleep(ms); };
    while (!w.thread.Stopping()) {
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
            if (!w.thread.Sleep(50))
                return;
            HandOver(w, *again);
            continue;
        }
        due = due && LinkAttemptDue();
        if (!due) {
            // Sleep until the next attempt falls due (at most a second; a change of
            // the link state or a finished hand-over wakes the worker at once).
            const double next = LinkNextAttempt();
            int ms = 1000;
            if (next > 0)
                ms = static_cast<int>(std::clamp((next - Clock().Now()) / OneSecond * 1000.0, 10.0, 1000.0));
            (void)w.thread.Pause(ms);
            continue;
        }

        // The port, when no other exchange uses it.
        std::optional<PortTry> port;
        while (!port.emplace()) {
            if (!w.thread.Sleep(50))
                return;
        }
        TReconnectResult result;
        const bool ok = ReconnectAttempt(pause, result);
        port.reset();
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
    if (w.thread.Running() || CurrentLinkSettings().reconnectInterval <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.commitPending = false;
        w.retry.reset();
    }
    // A change of state (a loss above all) wakes the worker at once. The listener only
    // wakes: it runs under the health monitor's lock.
    w.listener = AddLinkListener([&w](TLinkState) { w.thread.Wake(); });
    (void)w.thread.Start([&w] { Run(w); });
}

void StopReconnect()
{
    Worker& w = TheWorker();
    QuitLinkHealth();
    w.thread.Stop();
    if (w.listener != 0) {
        RemoveLinkListener(w.listener);
        w.listener = 0;
    }
}

bool ReconnectRunning()
{
    return TheWorker().thread.Running();
}

} // namespace tepora
