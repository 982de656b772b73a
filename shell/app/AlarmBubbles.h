#pragma once
// The texts the desktop shows of the alarms: the notification bubbles and the tray's
// tooltip. Plain text without the message log's "{Warning}" markup, each naming the
// incubator by its [Common] Label (when one is set), the temperature alarm with the
// set point and band it went by. Plain functions of their inputs.
#include <optional>
#include <string>
#include <vector>

#include "alarms/AlarmState.h"

namespace tepora {

struct TBubbleText {
    std::string summary;
    std::string body;
};

// "{Warning} Agitator TL is OFFLINE" -> "Agitator TL is OFFLINE"; other texts as they are.
std::string WithoutMarkup(const std::string& text);

// "Temperature 37.6 °C outside 37.0 ± 0.5 °C" (inside: "back inside"); without a set
// point or band "Temperature 37.6 °C".
std::string TemperatureText(double temperature, std::optional<double> setPoint, std::optional<double> band,
                            bool inside);

// What the change says beyond the alarm's name: the temperature text for a temperature
// alarm whose values are known, else the monitor's message-log text without its markup;
// empty when the log's text is the alarms' own (it only repeats the name).
std::string AlarmDetail(const TAlarmEvent& event);

// "[<label>] " or nothing.
std::string LabelPrefix(const std::string& label);

// A new alarm; its reminder (detail and device as the raise gave them); its clearing.
TBubbleText RaiseBubbleText(const TAlarmEvent& event, const std::string& label);
TBubbleText ReminderBubbleText(const TActiveAlarm& alarm, const std::string& detail, const std::string& device,
                               const std::string& label);
TBubbleText ClearBubbleText(const TAlarmEvent& event, const std::string& label);
// A test alarm: "Test alarm", who sent it and when, and that nothing needs doing.
TBubbleText TestBubbleText(const TAlarmEvent& event, const std::string& label);

// The tray's tooltip: the program, the label and the active alarms, one a line.
std::string TrayToolTip(const std::vector<TActiveAlarm>& active, const std::string& label);

} // namespace tepora
