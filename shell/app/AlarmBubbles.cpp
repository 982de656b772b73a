#include "shell/app/AlarmBubbles.h"

#include <cctype>

#include "alarms/Alarms.h"
#include "common/NumTools.h"
#include "values/ProgramValues.h"

namespace tepora {

std::string WithoutMarkup(const std::string& text)
{
    // The message log's markup is one "{Word} " at the start.
    if (text.size() < 3 || text[0] != '{')
        return text;
    const std::size_t end = text.find('}');
    if (end == std::string::npos || end == 1)
        return text;
    for (std::size_t i = 1; i < end; ++i)
        if (!std::isalpha(static_cast<unsigned char>(text[i])))
            return text;
    std::size_t start = end + 1;
    while (start < text.size() && text[start] == ' ')
        ++start;
    return text.substr(start);
}

std::string TemperatureText(double temperature, std::optional<double> setPoint, std::optional<double> band,
                            bool inside)
{
    std::string text = "Temperature " + NumberToText(0, 1, temperature) + " \u00B0C";
    if (!setPoint || !band)
        return text;
    text += inside ? " back inside " : " outside ";
    text += NumberToText(0, 1, *setPoint) + " \u00B1 " + NumberToText(0, 1, *band) + " \u00B0C";
    return text;
}

std::string AlarmDetail(const TAlarmEvent& event)
{
    if (event.id.kind == TAlarmKind::Temperature && event.temperature)
        return TemperatureText(*event.temperature, event.setPoint, event.band, event.type == TAlarmEvent::Clear);
    // The alarms' own text only repeats the alarm's name, which the summary gives.
    if (event.message.empty() || event.message == OwnAlarmMessage(event))
        return {};
    return WithoutMarkup(event.message);
}

std::string LabelPrefix(const std::string& label)
{
    return label.empty() ? std::string() : "[" + label + "] ";
}

namespace {

std::string DeviceAt(const std::string& device, const std::string& when)
{
    return device.empty() ? when : device + ", " + when;
}

std::string Lines(const std::string& detail, const std::string& last)
{
    return detail.empty() ? last : detail + "\n" + last;
}

} // namespace

TBubbleText RaiseBubbleText(const TAlarmEvent& event, const std::string& label)
{
    return {LabelPrefix(label) + "Alarm: " + AlarmName(event.id),
            Lines(AlarmDetail(event), DeviceAt(event.device, "since " + DateTimeText(event.time)))};
}

TBubbleText ReminderBubbleText(const TActiveAlarm& alarm, const std::string& detail, const std::string& device,
                               const std::string& label)
{
    return {LabelPrefix(label) + "Alarm still active: " + AlarmName(alarm.id),
            Lines(detail, DeviceAt(device, "since " + DateTimeText(alarm.since) + ", not acknowledged"))};
}

TBubbleText ClearBubbleText(const TAlarmEvent& event, const std::string& label)
{
    return {LabelPrefix(label) + "Alarm cleared: " + AlarmName(event.id),
            Lines(AlarmDetail(event), DeviceAt(event.device, DateTimeText(event.time)))};
}

TBubbleText TestBubbleText(const TAlarmEvent& event, const std::string& label)
{
    return {LabelPrefix(label) + "Test alarm",
            Lines(WithoutMarkup(event.message) + ": no action needed", DeviceAt(event.device, DateTimeText(event.time)))};
}

std::string TrayToolTip(const std::vector<TActiveAlarm>& active, const std::string& label)
{
    std::string tip = ProgramTitle;
    if (!label.empty())
        tip += " [" + label + "]";
    if (active.empty())
        return tip + ": no alarm";
    for (const TActiveAlarm& a : active)
        tip += "\n" + AlarmName(a.id) + (a.acknowledged ? " (acknowledged)" : "");
    return tip;
}

} // namespace tepora
