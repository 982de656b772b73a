#include "platform/IsoTime.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/Clock.h"

namespace tepora {

std::string IsoLocalTimeText(double dateTime)
{
    int year, month, day, hour, minute, second, ms;
    DecodeDateTime(dateTime, year, month, day, hour, minute, second, ms);
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1; // the time zone's rules decide
    long offset = 0;
    const std::time_t t = std::mktime(&tm);
    std::tm local{};
    if (t != static_cast<std::time_t>(-1) && localtime_r(&t, &local))
        offset = local.tm_gmtoff;
    const char sign = offset < 0 ? '-' : '+';
    const long a = std::labs(offset) / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", year, month, day, hour,
                  minute, second, sign, a / 60, a % 60);
    return buf;
}

} // namespace tepora
