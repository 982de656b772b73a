#include "alarms/Alarms.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/StringTools.h"
#include "incubator/IncRecord.h"
#include "monitoring/Bands.h"
#include "monitoring/StatusDecoder.h"
#include "monitoring/StatusListeners.h"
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

struct AlarmCentre {
    std::mutex mutex;
    bool started = false;
    TAlarmSettings settings;
    TAlarmState state;
    std::vector<IAlarmListener*> listeners;
    std::function<TLinkState()> linkSource;
    TLinkState link = TLinkState::Connected;
    std::string device = "(unknown)";
    std::string setPointLine; // the last "Set point in force" line written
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

void Deliver(AlarmCentre& c, const std::vector<TAlarmEvent>& events)
{
    for (const TAlarmEvent& e : events)
        for (IAlarmListener* l : c.listeners)
            l->AlarmChanged(e);
}

void Remind(AlarmCentre& c, double now)
{
    for (const TActiveAlarm& a : c.state.DueReminders(now, c.settings.repeatSeconds))
        for (IAlarmListener* l : c.listeners)
            l->AlarmReminder(a);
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
    for (int k = 1; k <= 6; ++k) {
        in.online[k] = inc.currOnline[k];
        in.doorOpen[k] = inc.currDoorOpen[k];
        in.speedOutOfBand[k] = SpeedChecked[k] && !SpeedWithinBand(inc.currUMin[k], inc.UMin, inc.UMinDelta);
    }
    return in;
}

std::string OwnAlarmMessage(const TAlarmEvent& event)
{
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
        c.started = true;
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
    std::lock_guard<std::mutex> lock(c.mutex);
    c.started = false;
    c.state = TAlarmState();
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
    in.link = c.link;
    in.freshValues = true;
    std::vector<TAlarmEvent> events = c.state.Update(in, now);
    Describe(events, c.device);
    Deliver(c, events);
    Remind(c, now);
}

void AlarmsCheck(double now)
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.started)
        return;
    TAlarmInputs in;
    c.link = c.linkSource ? c.linkSource() : TLinkState::Connected;
    in.link = c.link;
    in.freshValues = false;
    Lines().clear();
    std::vector<TAlarmEvent> events = c.state.Update(in, now);
    Describe(events, c.device);
    Deliver(c, events);
    Remind(c, now);
}

void AcknowledgeAlarms()
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.state.Acknowledge();
    for (IAlarmListener* l : c.listeners)
        l->AlarmsAcknowledged();
}

std::vector<TActiveAlarm> ActiveAlarms()
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.state.Active();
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
    status.active = c.state.Active();
    return status;
}

void SetLinkStateSource(std::function<TLinkState()> source)
{
    AlarmCentre& c = Centre();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.linkSource = source ? std::move(source) : std::function<TLinkState()>(PortLinkState);
}

} // namespace tepora
