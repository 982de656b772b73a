#pragma once
// A duration entered in four fields, d hh mm ss (days 00..99, hours 00..23, minutes and
// seconds 00..59): the one check used by the data-logging sample rate and by the
// profile entry dialog.
#include <string>

namespace tepora {

enum TDurationPart { DurDays = 0, DurHours = 1, DurMinutes = 2, DurSeconds = 3 };

// "Invalid value for <name> d (days)".
std::string DurationNumberMessage(const std::string& name, TDurationPart part);
// "<Name> d (days) is not between 00 and 99" (the name begins with a capital).
std::string DurationRangeMessage(const std::string& name, TDurationPart part);
// The field's whole-number value lies within its part's range (a text that is no
// number does not).
bool DurationPartInRange(const std::string& text, TDurationPart part);

struct TDurationCheck {
    std::string message; // of the last failing check; empty when the fields are valid
    int focusPart = -1;  // the last field that is no number (0..3), -1 none
    int seconds = 0;     // the whole duration when message is empty
};

// Every field's number check, then every field's range check, in the order d hh mm ss;
// each failing check replaces the message of an earlier one. name is the duration's
// name in the messages ("sample rate", "Duration").
TDurationCheck CheckDurationFields(const std::string& name, const std::string& days,
                                   const std::string& hours, const std::string& minutes,
                                   const std::string& seconds);

} // namespace tepora
