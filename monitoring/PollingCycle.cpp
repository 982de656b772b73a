#include "monitoring/PollingCycle.h"

#include <chrono>
#include <mutex>

#include "common/Msgs.h"
#include "monitoring/StatusAnswer.h"
#include "monitoring/StatusListeners.h"
#include "monitoring/StatusView.h"
#include "platform/Clock.h"
#include "platform/PeriodicTimer.h"
#include "platform/ServiceManager.h"
#include "serial/ComPort.h"
#include "serial/LinkHealth.h"
#include "serial/PortUse.h"
#include "values/ProgramValues.h"

namespace tepora {

std::atomic<bool> Closing{false};

namespace {

// The cycle's state belongs to the timer thread; the window thread resets the schedule
// (Start of data logging) and tests look at it, so each value is read and written whole.
std::atomic<int> PollState{recst_SendCommand};
std::atomic<double> NextPollTime{0};
std::atomic<double> SendTime{0};
std::atomic<double> TickTime{0};

// How long the timer sleeps through its ticks while the port is closed.
constexpr std::chrono::milliseconds ClosedPortSleep{250};

// The three markers of an answer in this order: the first "TZ=", the first ";" and the
// first "#" of the text, each strictly after the one before.
bool IsStatusAnswer(const std::string& text)
{
    const auto pT = text.find("TZ=");
    const auto pS = text.find(';');
    const auto pH = text.find('#');
    if (pT == std::string::npos || pS == std::string::npos || pH == std::string::npos)
        return false;
    return pS > pT && pH > pS;
}

} // namespace

std::chrono::steady_clock::duration SkippableTime(double nextPollTime, double now, bool debugLine)
{
    using namespace std::chrono;
    constexpr auto Margin = milliseconds(2);
    constexpr auto Longest = seconds(1);
    if (debugLine)
        return {};
    const duration<double> ahead((nextPollTime - now) / OneSecond);
    if (ahead <= Margin)
        return {};
    if (ahead >= Longest + Margin)
        return Longest;
    return duration_cast<steady_clock::duration>(ahead) - Margin;
}

void WakePolling()
{
    if (const uint32_t id = mmTimerID)
        WakePeriodicTimer(id);
}

bool IsDue(double schedule, double now)
{
    constexpr double Tolerance = 1e-5 * OneSecond;
    return schedule <= now + Tolerance;
}

std::string PollStateName(int state)
{
    switch (state) {
    case recst_InActive: return "recst_InActive";
    case recst_SendCommand: return "recst_SendCommand";
    case recst_ReadData: return "recst_ReadData";
    default: return "<<undefined>>";
    }
}

void mmTimerCallback_RS232()
{
    // The service manager's watchdog looks for this heartbeat, port open or not.
    NotePollingHeartbeat();
    if (Closing)
        return;
    if (!PortOpen()) {
        // Nothing to do until the reconnect opens the port again: the timer sleeps
        // through the ticks of the next quarter second instead of waking at every one (a
        // gone device would cost a wake-up every tick for as long as it stays gone).
        // The heartbeat still comes four times a second, and an open port is polled at most
        // a quarter second late.
        SkipPeriodicTicksBefore(std::chrono::steady_clock::now() + ClosedPortSleep);
        return;
    }
    // The watchdog sees every tick while the port is open, busy ones too: time while
    // the port is in other use does not count as silence.
    LinkTick(ConfigBusy);
    if (ConfigBusy) {
        FlushStatus(Clock().Now()); // the port is in other use: no answer comes soon
        return;
    }
    // One exchange on the port at a time: a window-thread user holds PortLock (through
    // PortUse) while it talks to the device, and waits for it while a tick holds it.
    const PortTry port;
    if (!port) {
        FlushStatus(Clock().Now());
        return;
    }

    const double now = Clock().Now();
    const auto tickStart = std::chrono::steady_clock::now();
    TickTime = now;
    const int state = PollState;
    if (DebugCommon)
        WriteDbg("{Timer} mmTimerCallback_RS232, State=" + PollStateName(state));
    // The ticks before the cycle falls due again cannot act: after a send the timer
    // sleeps until the read.
    auto skipUntilDue = [&] {
        if (const auto skip = SkippableTime(NextPollTime, now, DebugCommon); skip.count() > 0)
            SkipPeriodicTicksBefore(tickStart + skip);
    };
    if (!IsDue(NextPollTime, now)) {
        skipUntilDue();
        return;
    }

    const int handle = PortHandle();
    // A line that reports the device gone is closed here, under the port lock; the
    // next ticks find the port disconnected and never touch the handle again.
    ComStatus line;
    if (state == recst_SendCommand) {
        SendTime = now;
        com_Flush(handle, &line);
        if (!line.Gone())
            (void)com_Read(handle, &line); // stale input, such as the rest of a late answer
        if (!line.Gone())
            com_Write(handle, "TZ#", &line, ComLastPause::Owe); // the read comes ReadDelay later
        PollState = recst_ReadData;
        NextPollTime = now + ReadDelay * OneSecond;
    } else if (state == recst_ReadData) {
        const std::string answer = com_Read(handle, &line);
        // The answer is parsed once; every listener takes its values from the one
        // parse, in the list's order (monitoring/StatusListeners.h).
        if (IsStatusAnswer(answer)) {
            LinkAnswer();
            TStatusValues values;
            values.time = now;
            (void)ParseStatusAnswer(answer, values);
            StatusListeners().Answer(values);
        } else {
            StatusListeners().NoAnswer(now);
        }
        PollState = recst_SendCommand;
        NextPollTime = SendTime + SampleDelay * OneSecond;
    }
    if (line.Gone()) {
        FlushStatus(now);
        LinkGone(line.error);
    } else {
        skipUntilDue();
    }
}

void StopPolling()
{
    Closing = true;
    if (mmTimerID != 0)
        StopPeriodicTimer(mmTimerID);
    mmTimerID = 0;
}

void SetNextPollTime(double dateTime)
{
    NextPollTime = dateTime;
    WakePolling();
}

void ResetPollingCycle(double startTime)
{
    PollState = recst_SendCommand;
    NextPollTime = startTime;
    SendTime = 0;
    TickTime = 0;
    WakePolling();
}

int CurrentPollState()
{
    return PollState;
}

double NextPollTimeValue()
{
    return NextPollTime;
}

double TickTimeValue()
{
    return TickTime;
}

} // namespace tepora
