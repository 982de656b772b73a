#include "serial/LinkHealth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "platform/Clock.h"
#include "serial/ComPort.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

double Days(int seconds)
{
    return seconds * OneSecond;
}

} // namespace

TLinkSettings ReadLinkSettings()
{
    TLinkSettings s;
    s.noAnswerTimeout = SettingWhole(IniFile.get(), "RS232", "NoAnswerTimeout");
    s.reconnectInterval = SettingWhole(IniFile.get(), "RS232", "ReconnectInterval");
    return s;
}

// --- Decisions -------------------------------------------------------------------------

void TLinkDecisions::Start(const TLinkSettings& settings, double now, bool portOpen, bool deviceKnown)
{
    settings_ = settings;
    started_ = true;
    quit_ = false;
    state_ = portOpen ? TLinkState::Connected : TLinkState::Disconnected;
    deviceKnown_ = portOpen && deviceKnown;
    outage_ = !deviceKnown_;
    lastAnswer_ = deviceKnown_ ? now : 0;
    silenceSince_ = now;
    silentDays_ = 0;
    lastTick_ = now;
    lastBusy_ = false;
    nextAttempt_ = now + Days(settings_.reconnectInterval);
    actions_.clear();
}

void TLinkDecisions::Answer(double now)
{
    if (!started_ || state_ == TLinkState::Disconnected)
        return;
    if (state_ == TLinkState::NoAnswer) {
        state_ = TLinkState::Connected;
        actions_.push_back({TLinkAction::AnswersAgain, std::max(0.0, (now - silenceSince_) / OneSecond)});
    }
    lastAnswer_ = now;
    silenceSince_ = now;
    silentDays_ = 0;
    lastTick_ = now; // the silence counts from the answer
}

void TLinkDecisions::Tick(double now, bool busy)
{
    if (!started_ || state_ == TLinkState::Disconnected)
        return;
    // A clock set back gives no negative silence; one set forward counts as silence,
    // which is what the device gave for as long as the timer saw it.
    const double step = std::max(0.0, now - lastTick_);
    if (!busy && !lastBusy_)
        silentDays_ += step;
    lastTick_ = now;
    lastBusy_ = busy;
    if (state_ == TLinkState::Connected && settings_.noAnswerTimeout > 0 &&
        silentDays_ >= Days(settings_.noAnswerTimeout) - 1e-5 * OneSecond) {
        state_ = TLinkState::NoAnswer;
        actions_.push_back({TLinkAction::NoAnswer});
    }
}

void TLinkDecisions::Lost(double now)
{
    if (!started_ || state_ == TLinkState::Disconnected)
        return;
    state_ = TLinkState::Disconnected;
    outage_ = true;
    deviceKnown_ = false;
    nextAttempt_ = now + Days(settings_.reconnectInterval);
    actions_.push_back({TLinkAction::Lost});
}

void TLinkDecisions::PortOpened(double now)
{
    if (!started_ || state_ != TLinkState::Disconnected)
        return;
    state_ = TLinkState::Connected;
    silenceSince_ = now;
    silentDays_ = 0;
    lastTick_ = now;
    lastBusy_ = false;
}

void TLinkDecisions::Identified(double now, bool found)
{
    if (!started_ || state_ == TLinkState::Disconnected)
        return;
    if (!found) {
        deviceKnown_ = false;
        return;
    }
    deviceKnown_ = true;
    if (outage_) {
        outage_ = false;
        state_ = TLinkState::Connected;
        lastAnswer_ = now;
        silenceSince_ = now;
        silentDays_ = 0;
        lastTick_ = now;
        actions_.push_back({TLinkAction::Restored});
        return;
    }
    Answer(now);
}

void TLinkDecisions::AttemptFailed(double now)
{
    nextAttempt_ = now + Days(settings_.reconnectInterval);
}

void TLinkDecisions::Quit()
{
    quit_ = true;
}

bool TLinkDecisions::AttemptPending() const
{
    return started_ && !quit_ && settings_.reconnectInterval > 0 &&
           (state_ == TLinkState::Disconnected || !deviceKnown_);
}

bool TLinkDecisions::AttemptDue(double now) const
{
    if (!AttemptPending())
        return false;
    // A clock set back would put the next attempt far ahead: more than one interval
    // ahead means the clock moved, and the attempt is due. Right after a failure or a
    // loss the next attempt lies one interval ahead, which the date-time arithmetic can
    // make a hair more than one interval: the same margin keeps that from counting as
    // a clock set back (the attempt would be due again at once, without a pause).
    constexpr double Margin = 1e-5 * OneSecond;
    return now >= nextAttempt_ - Margin || nextAttempt_ - now > Days(settings_.reconnectInterval) + Margin;
}

double TLinkDecisions::NextAttempt() const
{
    return AttemptPending() ? nextAttempt_ : 0;
}

std::vector<TLinkAction> TLinkDecisions::TakeActions()
{
    std::vector<TLinkAction> out;
    out.swap(actions_);
    return out;
}

std::string DurationText(double seconds)
{
    const long long total = seconds > 0 ? static_cast<long long>(std::floor(seconds + 0.5)) : 0;
    const long long h = total / 3600;
    const int m = static_cast<int>(total / 60 % 60);
    const int s = static_cast<int>(total % 60);
    const auto two = [](int v) { return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10); };
    return std::to_string(h) + ":" + two(m) + ":" + two(s);
}

// --- The program's instance -----------------------------------------------------------

namespace {

struct LinkMonitor {
    std::mutex mutex;
    TLinkDecisions decisions;
    TLinkSettings settings;
    bool started = false;
    bool portOpen = false;
    bool deviceKnown = false;
    std::string portName; // "COM1"
    std::string path;     // its device
    std::string identity; // "<name> <version>" of the last identification
    std::map<int, std::function<void(TLinkState)>> listeners;
    int nextListener = 1;
};

LinkMonitor& Monitor()
{
    static LinkMonitor monitor;
    return monitor;
}

std::string ErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns the text, in buffer or a static string.
    return strerror_r(error, buffer, sizeof buffer);
}

// With the monitor's lock held: publish the state, log the actions, tell the
// listeners of a change.
void Apply(LinkMonitor& m, TLinkState before)
{
    const TLinkState now = m.decisions.State();
    for (const TLinkAction& a : m.decisions.TakeActions()) {
        switch (a.kind) {
        case TLinkAction::NoAnswer:
            WriteMsg("{Warning} No answer from the incubator for " + IntToText(m.settings.noAnswerTimeout, 0) + " s",
                     true);
            break;
        case TLinkAction::AnswersAgain:
            WriteMsg("{Information} The incubator answers again after " + DurationText(a.silence), true);
            break;
        case TLinkAction::Lost:
            break; // logged by LinkGone, which knows the reason
        case TLinkAction::Restored:
            WriteMsg("{Information} Serial connection restored on " + m.portName + " (" + m.identity + ")", true);
            break;
        }
    }
    LinkState = now;
    if (now == before)
        return;
    for (auto& [id, listener] : m.listeners)
        listener(now);
}

template <typename F> void Change(F&& f)
{
    LinkMonitor& m = Monitor();
    std::lock_guard<std::mutex> lock(m.mutex);
    const TLinkState before = m.decisions.State();
    f(m, Clock().Now());
    if (m.started)
        Apply(m, before);
}

} // namespace

void StartLinkHealth()
{
    const TLinkSettings settings = ReadLinkSettings();
    LinkMonitor& m = Monitor();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.settings = settings;
    m.started = true;
    m.decisions.Start(settings, Clock().Now(), m.portOpen && RS232Port.Connected == 1, m.deviceKnown);
    // The start state is news for whoever listens already.
    LinkState = m.decisions.State();
    for (auto& [id, listener] : m.listeners)
        listener(LinkState);
}

void ResetLinkHealth()
{
    LinkMonitor& m = Monitor();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.decisions = TLinkDecisions{};
    m.settings = TLinkSettings{};
    m.started = m.portOpen = m.deviceKnown = false;
    m.portName.clear();
    m.path.clear();
    m.identity.clear();
    LinkState = TLinkState::Connected;
}

void LinkAnswer()
{
    Change([](LinkMonitor& m, double now) { m.decisions.Answer(now); });
}

void LinkTick(bool busy)
{
    Change([busy](LinkMonitor& m, double now) { m.decisions.Tick(now, busy); });
}

void LinkPortOpened(const std::string& portName, const std::string& path)
{
    Change([&](LinkMonitor& m, double now) {
        m.portOpen = true;
        m.portName = portName;
        m.path = path;
        m.decisions.PortOpened(now);
    });
}

void LinkIdentified(bool found, const std::string& identity)
{
    Change([&](LinkMonitor& m, double now) {
        m.deviceKnown = found;
        if (found)
            m.identity = identity;
        m.decisions.Identified(now, found);
    });
}

void LinkGone(int error)
{
    Change([error](LinkMonitor& m, double now) {
        const int handle = hWinSIO.exchange(-1);
        RS232Port.Connected = 0;
        if (handle >= 0)
            com_Close(handle);
        const bool wasOpen = m.portOpen;
        m.portOpen = false;
        m.deviceKnown = false;
        if (!wasOpen && handle < 0)
            return;
        const TLinkState before = m.decisions.State();
        m.decisions.Lost(now);
        // Once per outage: a second report of the same loss finds the state lost.
        if (!m.started || before != TLinkState::Disconnected)
            WriteMsg("{Warning} Serial connection lost on " + m.portName + " (" + m.path + ": " + ErrorText(error) + ")",
                     true);
    });
}

void LinkAttemptFailed()
{
    Change([](LinkMonitor& m, double now) { m.decisions.AttemptFailed(now); });
}

void QuitLinkHealth()
{
    Change([](LinkMonitor& m, double) { m.decisions.Quit(); });
}

TLinkState LinkHealthState()
{
    return LinkState.load();
}

bool LinkAttemptDue()
{
    LinkMonitor& m = Monitor();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.started && m.decisions.AttemptDue(Clock().Now());
}

double LinkNextAttempt()
{
    LinkMonitor& m = Monitor();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.started ? m.decisions.NextAttempt() : 0;
}

double LastAnswerTime()
{
    LinkMonitor& m = Monitor();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.decisions.LastAnswer();
}

bool LinkDeviceKnown()
{
    LinkMonitor& m = Monitor();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.deviceKnown;
}

TLinkSettings CurrentLinkSettings()
{
    LinkMonitor& m = Monitor();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.settings;
}

int AddLinkListener(std::function<void(TLinkState)> listener)
{
    LinkMonitor& m = Monitor();
    std::lock_guard<std::mutex> lock(m.mutex);
    const int id = m.nextListener++;
    m.listeners[id] = std::move(listener);
    return id;
}

void RemoveLinkListener(int id)
{
    LinkMonitor& m = Monitor();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.listeners.erase(id);
}

} // namespace tepora
