#pragma once
// Date-times as ISO 8601 text in local time with the offset from UTC in force at that
// time, for programs outside this one ("2026-12-22T09:41:05+01:00").
#include <string>

namespace tepora {

std::string IsoLocalTimeText(double dateTime);

} // namespace tepora
