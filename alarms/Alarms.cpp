#include "alarms/Alarms.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/RecordingHealth.h"
#include "common/StringTools.h"
#include "incubator/IncRecord.h"
#include "monitoring/Bands.h"
#include "monitoring/StatusDecoder.h"
#include "monitoring/StatusListeners.h"
#include "platform/Clock.h"
#include "serial/PortUse.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

struct Captured {
    std::string text;
    std::string line;
};

// The message-log lines this thread wrote since its last alarm update: the monitors'
// reports of the answer just decoded, and the alarms' own lines.
constexpr size_t CaptureLimit = 64;

// A thread's capture tells this pointer while it exists. exit() destroys the
// thread-locals of the thread that calls it before the exit handlers run, and those
// still stop the alarms: the pointer (which needs no destruction) says whether there
// is a capture left to clear.
struct Capture;
thread_local Capture* ThisThreadCapture = nullptr;
struct Capture {
    std::deque<Captured> lines;
    Capture() { ThisThreadCapture = this; }
    ~Capture() { ThisThreadCapture = nullptr; }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
};
thread_local Capture capture;

std::deque<Captured>& Lines()
{
    return capture.lines;
}

void Observe(const std::string& text, const std::string& line)
{
    std::deque<Captured>& lines = Lines();
    lines.push_back({text, line});
    if (lines.size() > CaptureLimit)
        lines.pop_front();
}

// The reports of one test alarm: the routes the listeners claimed, by when each is to
// report, and the reports. Its own lock; nothing else is taken under it.
class TTestCollector final : public ITestAlarmReports {
public:
    void Claim(const std::string& route, int waitSeconds) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Route& r = Find(route);
        r.claimed = true;
        r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(waitSeconds, 0));
    }
    void Report(const std::string& route, TRouteReport::TResult result, const std::string& why) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Route& r = Find(route);
            if (r.report)
                return;
            r.claimed = true;
            r.report = TRouteReport{route, result, why};
        }
        changed_.notify_all();
    }
    // After every listener had its call: the routes nobody claimed are not available.
    void Seal()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Route& r : routes_)
            if (!r.claimed && !r.report)
                r.report = TRouteReport{r.name, TRouteReport::TResult::NotAvailable, Unserved(r.name)};
    }
    // Until every route has reported or its claimed wait has passed, or Cancel.
    std::vector<TRouteReport> Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!cancelled_) {
            const auto now = std::chrono::steady_clock::now();
            std::optional<std::chrono::steady_clock::time_point> next;
            for (const Route& r : routes_)
                if (!r.report && r.deadline > now)
                    next = next ? std::min(*next, r.deadline) : r.deadline;
            if (!next)
                break;
            changed_.wait_until(lock, *next);
        }
        std::vector<TRouteReport> out;
        for (const Route& r : routes_)
            out.push_back(r.report ? *r.report : TRouteReport{r.name, TRouteReport::TResult::Failed, "no answer"});
        return out;
    }
    void Cancel()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        changed_.notify_all();
    }

private:
    struct Route {
        std::string name;
        bool claimed = false;
        std::optional<TRouteReport> report;
        std::chrono::steady_clock::time_point deadline{}; // claimed: its report is due by then
    };
    static std::string Unserved(const std::string& route)
    {
        if (route == TestRouteBanner)
            return "no window in this run";
        if (route == TestRouteNotification)
            return "no desktop notifications in this run";
        if (route == TestRouteTray)
            return "no system tray in this run";
        if (route == TestRouteCommand)
            return "no [Alarms] Command is set";
        if (route == TestRouteEscalation)
            return "no [Alarms] Escalate step is set";
        return "not served";
    }
    Route& Find(const std::string& route)
    {
        for (Route& r : routes_)
            if (r.name == route)
                return r;
        routes_.push_back({route, false, std::nullopt, {}});
        return routes_.back();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Route> routes_ = [] {
        std::vector<Route> routes;
        for (const std::string& name : TestAlarmRoutes())
            routes.push_back({name, false, std::nullopt, {}});
        return routes;
    }();
    bool cancelled_ = false;
};

// A test alarm's wait for its reports, on a thread of its own.
struct TTestRun {
    std::shared_ptr<TTestCollector> reports;
    std::shared_ptr<std::atomic<bool>> ended;
    std::thread thread;
};

std::string ResultText(TRouteReport::TResult result)
{
    switch (result) {
    case TRouteReport::TResult::Delivered: return "delivered";
    case TRouteReport::TResult::NotAvailable: return "not available";
    case TRouteReport::TResult::Failed: return "failed";
    }
    return "?";
}

struct AlarmCentre {
    std::mutex mutex;
    bool started = false;
    TAlarmSettings settings;
    TAlarmState state;
    TAlarmDelivery delivery;
    std::vector<IAlarmListener*> listeners;
    std::function<TLinkState()> linkSource;
    TLinkState link = TLinkState::Connected;
    std::string device = "(unknown)";
    std::string setPointLine; // the last "Set point in force" line written
    TMuteState mute;
    std::vector<TTestRun> tests;
};

AlarmCentre& Centre()
{
    static AlarmCentre centre;
    return centre;
}

TLinkState PortLinkState()
{
    return PortOpen() && PortHandle() >= 0 ? TLinkState::Connected : TLinkState::Disconnected;
}

// A configuration value that a failed read left behind (the no-value marker, or the
// marker times 0.1 of a value read in tenths).
bool IsReadFailure(double x)
{
    return IsNoNumber(x) || IsNoNumber(x * 10.0);
}

// Gives each change its message line: the monitor's report written for this answer
// when there is one, else a line of its own. Called with the centre's lock held.
void Describe(std::vector<TAlarmEvent>& events, const std::string& device)
{
    std::deque<Captured>& lines = Lines();
    for (TAlarmEvent& e : events) {
        e.device = device;
        // The newest matching line: the answer just decoded wrote it.
        auto hit = std::find_if(lines.rbegin(), lines.rend(),
                                [&](const Captured& c) { return IsMonitorMessageFor(e, c.text); });
        if (hit != lines.rend()) {
            e.message = hit->text;
            e.logLine = hit->line;
            lines.erase(std::next(hit).base());
            continue;
        }
        const size_t before = lines.size();
        WriteMsg(OwnAlarmMessage(e), true);
        if (lines.size() > before || (before == CaptureLimit && !lines.empty())) {
            e.message = lines.back().text;
            e.logLine = lines.back().line;
            lines.pop_back();
        } else {
            e.message = EscapeControlChars(OwnAlarmMessage(e));
        }
    }
    lines.clear();
}

// Writes one of the alarms' own lines and returns the whole line as the log wrote it.
std::string WriteAlarmLine(const std::string& text)
{
    std::deque<Captured>& lines = Lines();
    const size_t before = lines.size();
    WriteMsg(text, true);
    if (lines.size() > before || (before == CaptureLimit && !lines.empty())) {
        std::string line = lines.back().line;
        lines.pop_back();
        return line;
    }
    return std::string();
}

void TellMute(AlarmCentre& c)
{
    for (IAlarmListener* l : c.listeners)
        l->AlarmMuteChanged(c.mute);
}

// A mute whose time has come ends with its line. Called with the centre's lock held.
void EndDueMute(AlarmCentre& c, double now)
{
    if (!c.delivery.EndMuteIfDue(now))
        return;
    c.mute = TMuteState();
    WriteAlarmLine("{Alarm} Alarms no longer muted");
    TellMute(c);
}

// The conditions' changes through the delivery rule to the listeners. Called with the
// centre's lock held.
void Deliver(AlarmCentre& c, const std::vector<TAlarmEvent>& conditions, double now)
{
    EndDueMute(c, now);
    for (TAlarmEvent& e : c.delivery.Update(conditions, now)) {
        const bool raise = e.type == TAlarmEvent::Raise;
        e.alarmLine = WriteAlarmLine("{Alarm} " + AlarmName(e.id) + (raise ? " delivered" : " cleared"));
        for (IAlarmListener* l : c.listeners)
            l->AlarmChanged(e);
    }
}

void Remind(AlarmCentre& c, double now)
{
    for (const TActiveAlarm& a : c.delivery.DueReminders(now))
        for (IAlarmListener* l : c.listeners)
            l->AlarmReminder(a);
    for (const TDueCommand& d : c.delivery.DueCommands(now)) {
        if (d.step > 0)
            WriteAlarmLine("{Alarm} " + AlarmName(d.event.id) + " escalation step " + std::to_string(d.step));
        for (IAlarmListener* l : c.listeners)
            l->AlarmCommandDue(d.event, d.step);
    }
}

void FillRecordStops(TAlarmInputs& in)
{
    in.recordStopped[1] = RecordStopped(TRecord::DataFile).has_value();
    in.recordStopped[2] = RecordStopped(TRecord::MessageLog).has_value();
}

// The alarms' place in the polling cycle's listeners: after the monitors, whose message
// lines the changes take over, and the sample line.
class TAlarmsStage final : public IStatusListener {
public:
    void OnAnswer(const TStatusValues& values) override { AlarmsAfterAnswer(values); }
};
TAlarmsStage AlarmsStage;

// The set point and band that the temperature alarm goes by get a line whenever they
// change, so that the log tells them for any period. Called with the centre's lock held.
void NoteSetPointInForce(AlarmCentre& c, const TAlarmInputs& in)
{
    if (!in.tempSetPoint)
        return;
    std::string text = "{Information} Set point in force: " + NumberToText(0, 1, *in.tempSetPoint);
    if (in.tempBand)
        text += " \u00B1 " + NumberToText(0, 1, *in.tempBand);
    text += " \u00B0C";
    if (text == c.setPointLine)
        return;
    c.setPointLine = text;
    WriteMsg(text, true);
}


} // namespace

TAlarmInputs AlarmInputsFromRecord(const TAlarmSettings& settings, const TStatusValues& values)
{
    const TZEVO_Inc& inc = ZEVO_Inc;
    TAlarmInputs in;
    in.temperature = inc.currTemp;
    in.tempAlarmOn = inc.TempAlarmOn == 1;
    if (!inc.IncName.empty() && !IsReadFailure(inc.TempSetPoint))
        in.tempSetPoint = inc.TempSetPoint;
    else if (!IsNoNumber(def_Temp))
        in.tempSetPoint = def_Temp.load();
    if (!inc.IncName.empty() && !IsReadFailure(inc.TempAlarm) && inc.TempAlarm >= 0)
        in.tempBand = inc.TempAlarm;
    else if (settings.defaultBand && *settings.defaultBand >= 0)
        in.tempBand = settings.defaultBand;

    in.incubatorDoorOpen = values.chamberDoorOpen;
    in.incubatorAlarm = values.IncubatorAlarm();
    in.doorAlarmOn = inc.DoorAlarmOn == 1;
    in.doorAlarmDelay = inc.DelayDoorAlarm == NoInt ? 0 : inc.DelayDoorAlarm;
    in.agitatorAlarmOn = inc.AgitAlarmOn == 1;
    if (!inc.IncName.empty() && inc.UMin != NoInt && inc.UMinDelta != NoInt && inc.UMinDelta >= 0) {
        in.speedSetPoint = inc.UMin;
        in.speedBand = inc.UMinDelta;
    }
    for (int k = 1; k <= 6; ++k) {
        in.online[k] = inc.currOnline[k];
        in.doorOpen[k] = inc.currDoorOpen[k];
        in.speedOutOfBand[k] = SpeedChecked[k] && !SpeedWithinBand(inc.currUMin[k], inc.UMin, inc.UMinDelta);
        in.speed[k] = inc.currUMin[k];
    }
    return in;
}

std::string OwnAlarmMessage(const TAlarmEvent& event)
{
    if (event.id.kind == TAlarmKind::RecordingStopped) {
        const auto stop = RecordStopped(static_cast<TRecord>(event.id.agitator));
        if (event.type == TAlarmEvent::Raise)
            return "{Warning} Recording stopped: " + (stop ? stop->path + ": " + stop->reason : AlarmName(event.id));
        return "{Information} Alarm cleared: " + AlarmName(event.id);
    }
    if (event.type == TAlarmEvent::Raise && event.id.kind == TAlarmKind::NoAnswer)
        return "{Warning} ALARM: No answer from the incubator since " + DateTimeText(event.since);
    if (event.type == TAlarmEvent::Raise)
        return "{Warning} ALARM: " + AlarmName(event.id);
    return "{Information} Alarm cleared: " + AlarmName(event.id);
}

bool IsMonitorMessageFor(const TAlarmEvent& event, const std::string& text)
{
    const bool raise = event.type == TAlarmEvent::Raise;
    const std::string agitator = "Agitator " + PositionName(event.id.agitator);
    auto starts = [&](const std::string& prefix) { return text.rfind(prefix, 0) == 0; };
    switch (event.id.kind) {
    case TAlarmKind::Temperature:
        return raise ? starts("{Warning} Temperature is OUT OF VALID RANGE (")
                     : starts("{Information} Temperature is OK (") || starts("{Warning} Temperature is OK (");
    case TAlarmKind::AgitatorOffline:
        return raise ? text == "{Warning} " + agitator + " is OFFLINE"
                     : text == "{Information} " + agitator + " is ONLINE";
    case TAlarmKind::AgitatorDoor:
        return raise ? text == "{Warning} " + agitator + " door is OPEN"
                     : text == "{Information} " + agitator + " door is CLOSED";
    case TAlarmKind::AgitatorSpeed:
        return raise ? starts("{Warning} " + agitator + " U/min is OUT OF RANGE (")
                     : starts("{Information} " + agitator + " U/min is OK (");
    default:
        return false;
    }
}

void StartAlarms(const TAlarmSettings& settings)
{
    AlarmCentre& c = Centre();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.settings = settings;
        c.state = TAlarmState();
        c.state.SetRules({settings.tempHysteresis, settings.speedHysteresis, settings.noAnswerTimeout,
                          settings.start});
        c.delivery = TAlarmDelivery();
        c.delivery.SetRules({settings.delaySeconds, settings.repeatSeconds, settings.commandRepeatSeconds,
                             settings.escalation});
        c.started = true;
        c.mute = TMuteState();
        c.setPointLine.clear();
        if (!c.linkSource)
            c.linkSource = PortLinkState;
    }
    SetMsgWriteObserver(Observe);
    AddStatusListener(&AlarmsStage, statusslot::Alarms);
}

void StopAlarms()
{
    // When this returns, no answer is inside the alarms' stage any more.
    RemoveStatusListener(&AlarmsStage);
    SetMsgWriteObserver(nullptr);
    AlarmCentre& c = Centre();
    // The test alarms still waiting end now (their done is called), outside the lock.
    std::vector<TTestRun> tests;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.started = false;
        tests.swap(c.tests);
    }
    for (TTestRun& t : tests) {
        t.reports->Cancel();
        t.thread.join();
    }
    std::lock_guard<std::mutex> lock(c.mutex);
    c.started = false;
    c.mute = TMuteState();
    c.state = TAlarmState();
    c.delivery = TAlarmDelivery();
    c.listeners.clear();
    c.linkSource = nullptr;
    c.link = TLinkState::Connected;
    c.device = "(unknown)";
    c.setPointLine.clear();
    if (ThisThreadCapture)
        ThisThreadCapture->lines.clear();
}

void AddAlarmListener(IAlarmListener* listener)
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (std::find(c.listeners.begin(), c.listeners.end(), listener) == c.listeners.end())
        c.listeners.push_back(listener);
}

void RemoveAlarmListener(IAlarmListener* listener)
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.listeners.erase(std::remove(c.listeners.begin(), c.listeners.end(), listener), c.listeners.end());
}

void AlarmsAfterAnswer(const TStatusValues& values)
{
    const double now = values.time;
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.started) {
        Lines().clear();
        return;
    }
    // Inside the polling step the port is held, so the record's configuration and the
    // device's name stand still.
    c.device = DeviceName;
    c.link = c.linkSource ? c.linkSource() : TLinkState::Connected;
    TAlarmInputs in = AlarmInputsFromRecord(c.settings, values);
    NoteSetPointInForce(c, in);
    FillRecordStops(in);
    in.link = c.link;
    in.freshValues = true;
    std::vector<TAlarmEvent> events = c.state.Update(in, now);
    Describe(events, c.device);
    for (TAlarmEvent& e : events)
        if (e.id.kind == TAlarmKind::Temperature) {
            e.temperature = in.temperature;
            e.setPoint = in.tempSetPoint;
            e.band = in.tempBand;
        }
    Deliver(c, events, now);
    Remind(c, now);
}

void AlarmsCheck(double now)
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.started)
        return;
    TAlarmInputs in;
    FillRecordStops(in);
    c.link = c.linkSource ? c.linkSource() : TLinkState::Connected;
    in.link = c.link;
    in.freshValues = false;
    Lines().clear();
    std::vector<TAlarmEvent> events = c.state.Update(in, now);
    Describe(events, c.device);
    Deliver(c, events, now);
    Remind(c, now);
}

int AcknowledgeAlarms(const std::string& user, const std::string& comment)
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    const std::vector<TActiveAlarm> acknowledged = c.delivery.Acknowledge();
    // The log writes control characters and line breaks escaped: one line each.
    for (const TActiveAlarm& a : acknowledged)
        WriteAlarmLine("{Alarm} " + AlarmName(a.id) + " acknowledged by " + user +
                       (comment.empty() ? std::string() : ": " + comment));
    for (IAlarmListener* l : c.listeners)
        l->AlarmsAcknowledged();
    return static_cast<int>(acknowledged.size());
}

std::string MuteMinutesRule()
{
    return "The alarms are muted for 1 to " + std::to_string(MaxMuteMinutes) +
           " minutes (24 h); 0 ends a mute.";
}

std::string MuteText(const TMuteState& state)
{
    return "Alarms muted until " + DateTimeText(state.until) + " by " + state.user +
           (state.reason.empty() ? std::string() : ": " + state.reason);
}

TMuteState MuteAlarms(int minutes, const std::string& user, const std::string& reason)
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto refuse = [&](const std::string& why) {
        TMuteState s = c.mute;
        s.error = why;
        return s;
    };
    if (minutes < 0 || minutes > MaxMuteMinutes)
        return refuse(MuteMinutesRule());
    if (!c.started)
        return refuse("The alarms are not running.");
    const double now = Clock().Now();
    EndDueMute(c, now);
    const std::string who = EscapeControlChars(user);
    const std::string why = EscapeControlChars(reason);
    if (minutes == 0) {
        if (c.mute.muted) {
            c.delivery.EndMute(now);
            c.mute = TMuteState();
            WriteAlarmLine("{Alarm} Alarms no longer muted: ended early by " + who +
                           (why.empty() ? std::string() : ": " + why));
            TellMute(c);
        }
        return c.mute;
    }
    if (!c.mute.muted)
        c.mute.from = now;
    c.mute.muted = true;
    c.mute.until = now + minutes * 60 * OneSecond;
    c.mute.user = who;
    c.mute.reason = why;
    c.delivery.Mute(c.mute.from, c.mute.until);
    WriteAlarmLine("{Alarm} Alarms muted for " + std::to_string(minutes) + " min until " +
                   DateTimeText(c.mute.until) + " by " + who + (why.empty() ? std::string() : ": " + why));
    TellMute(c);
    return c.mute;
}

TMuteState AlarmMute()
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.started)
        EndDueMute(c, Clock().Now());
    return c.mute;
}

void ResumeAlarmMute(const TMuteState& state)
{
    if (!state.muted)
        return;
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.started)
        return;
    c.mute = state;
    c.mute.error.clear();
    c.delivery.Mute(state.from, state.until);
    if (state.until > Clock().Now())
        WriteAlarmLine("{Alarm} Alarms still muted, as before the restart, until " + DateTimeText(state.until) +
                       " by " + state.user + (state.reason.empty() ? std::string() : ": " + state.reason));
    TellMute(c);
}

std::vector<std::string> TestAlarmRoutes()
{
    return {TestRouteBanner, TestRouteNotification, TestRouteTray, TestRouteCommand, TestRouteEscalation};
}

std::string TestAlarmReportText(const std::vector<TRouteReport>& reports)
{
    std::string text;
    for (const TRouteReport& r : reports)
        text += (text.empty() ? "" : "\n") + r.route + ": " + ResultText(r.result) +
                (r.why.empty() ? std::string() : " (" + r.why + ")");
    return text;
}

void SendTestAlarm(const std::string& user, std::function<void(std::vector<TRouteReport>)> done)
{
    AlarmCentre& c = Centre();
    auto reports = std::make_shared<TTestCollector>();
    std::vector<TTestRun> ended;
    {
        std::unique_lock<std::mutex> lock(c.mutex);
        if (!c.started) {
            lock.unlock();
            std::vector<TRouteReport> none;
            for (const std::string& route : TestAlarmRoutes())
                none.push_back({route, TRouteReport::TResult::Failed, "the alarms are not running"});
            if (done)
                done(std::move(none));
            return;
        }
        TAlarmEvent e;
        e.type = TAlarmEvent::Test;
        e.time = e.since = Clock().Now();
        e.device = c.device;
        e.message = "{Alarm} Test alarm sent by " + EscapeControlChars(user);
        e.alarmLine = WriteAlarmLine(e.message);
        for (IAlarmListener* l : c.listeners)
            l->AlarmTest(e, reports);
        reports->Seal();
        // The waits that have ended are joined below, outside the lock.
        auto split = std::stable_partition(c.tests.begin(), c.tests.end(),
                                           [](const TTestRun& t) { return !t.ended->load(); });
        std::move(split, c.tests.end(), std::back_inserter(ended));
        c.tests.erase(split, c.tests.end());
        TTestRun run;
        run.reports = reports;
        run.ended = std::make_shared<std::atomic<bool>>(false);
        run.thread = std::thread([reports, ended = run.ended, done = std::move(done)] {
            std::vector<TRouteReport> result = reports->Wait();
            std::string line;
            for (const TRouteReport& r : result)
                line += (line.empty() ? "" : "; ") + r.route + " " + ResultText(r.result) +
                        (r.why.empty() ? std::string() : " (" + r.why + ")");
            WriteMsg("{Alarm} Test alarm: " + line, true);
            if (done)
                done(std::move(result));
            ended->store(true);
        });
        c.tests.push_back(std::move(run));
    }
    for (TTestRun& t : ended)
        t.thread.join();
}

TAckComment AckCommentMode()
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.settings.ackComment;
}

std::vector<TActiveAlarm> ActiveAlarms()
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.delivery.Active();
}

std::vector<TAlarmRunEntry> AlarmRunEntries(bool& changed)
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.delivery.RunEntries(changed);
}

void ResumeAlarms(std::vector<TAlarmRunEntry> entries, double until)
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.delivery.Resume(std::move(entries), until);
}

TLinkState CurrentLinkState()
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.link;
}

TAlarmStatus AlarmStatus()
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    TAlarmStatus status;
    status.link = c.started && c.linkSource ? c.linkSource() : c.link;
    status.active = c.delivery.Active();
    if (c.mute.muted && c.mute.until > Clock().Now()) // a mute past its end ends at the next check
        status.mutedUntil = c.mute.until;
    return status;
}

void SetLinkStateSource(std::function<TLinkState()> source)
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.linkSource = source ? std::move(source) : std::function<TLinkState()>(PortLinkState);
}

} // namespace tepora
