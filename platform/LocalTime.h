#pragma once
// Absolute time beside the program's local date-times: seconds since 1970-01-01 00:00
// UTC, which run on evenly through a change of summer time, and their ISO 8601 texts
// with the UTC offset ("2026-12-21T12:00:00+01:00").
#include <ctime>
#include <string>

namespace tepora {

// The instant of a local date-time (days since 1899-12-30) under the system's time
// zone (in the hour that a change to winter time repeats, the C library picks one).
// The calendar parts of a local date-time as the C library takes them: year to second
// set, tm_isdst -1 (the time zone's rules decide), the rest zero.
std::tm LocalCalendarParts(double localDateTime);

double LocalToUtcSeconds(double localDateTime);
// The local date-time of an instant.
double UtcSecondsToLocal(double utcSeconds);

// "YYYY-MM-DDThh:mm:ss" in local time followed by its UTC offset "+hh:mm" / "-hh:mm";
// whole seconds (a fraction is dropped).
std::string Iso8601Text(double utcSeconds);
// Reads "YYYY-MM-DDThh:mm:ss" (a blank instead of "T" too) followed by "Z", "+hh:mm",
// "-hh:mm", "+hhmm" or "-hhmm", blanks around allowed. False for anything else, a date
// or time out of range included; utcSeconds is then left as it was.
bool ParseIso8601(const std::string& text, double& utcSeconds);

} // namespace tepora
