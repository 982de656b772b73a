#include "platform/LocalTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/Clock.h"

namespace tepora {

namespace {

// mktime looks at the zone setting on every call, and with TZ unset the C library
// frees and copies its saved name each time, under a lock of its own that the thread
// checker cannot see. The program's calls (the window thread, the service watchdog,
// the workers) are made one at a time under this lock, so that order is visible.
std::mutex& ZoneLock()
{
    static std::mutex lock;
    return lock;
}

// 1970-01-01 00:00 as a date-time.
double UnixEpoch() { return EncodeDateTime(1970, 1, 1, 0, 0, 0); }

bool Digits(const std::string& t, std::size_t at, std::size_t count, int& value)
{
    if (at + count > t.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        value = value * 10 + (t[i] - '0');
    }
    return true;
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

std::tm LocalCalendarParts(double localDateTime)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(localDateTime, y, mo, d, h, mi, s, ms);
    std::tm parts{};
    parts.tm_year = y - 1900;
    parts.tm_mon = mo - 1;
    parts.tm_mday = d;
    parts.tm_hour = h;
    parts.tm_min = mi;
    parts.tm_sec = s;
    parts.tm_isdst = -1;
    return parts;
}

double LocalToUtcSeconds(double localDateTime)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(localDateTime, y, mo, d, h, mi, s, ms);
    std::tm parts = LocalCalendarParts(localDateTime);
    time_t t = -1;
    {
        std::lock_guard<std::mutex> lock(ZoneLock());
        t = mktime(&parts);
    }
    return static_cast<double>(t) + ms / 1000.0;
}

double UtcSecondsToLocal(double utcSeconds)
{
    const double whole = std::floor(utcSeconds);
    const time_t t = static_cast<time_t>(whole);
    tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec,
                          static_cast<int>(std::lround((utcSeconds - whole) * 1000)));
}

std::string Iso8601Text(double utcSeconds)
{
    const time_t t = static_cast<time_t>(std::floor(utcSeconds));
    tm local{};
    if (!localtime_r(&t, &local))
        return std::string();
    long offset = local.tm_gmtoff / 60;
    const char sign = offset < 0 ? '-' : '+';
    if (offset < 0)
        offset = -offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
    return text;
}

bool ParseIso8601(const std::string& text, double& utcSeconds)
{
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    const std::string t = text.substr(b, e - b);
    int y, mo, d, h, mi, s;
    if (!Digits(t, 0, 4, y) || t.size() < 19 || t[4] != '-' || !Digits(t, 5, 2, mo) ||
        t[7] != '-' || !Digits(t, 8, 2, d) || (t[10] != 'T' && t[10] != ' ') ||
        !Digits(t, 11, 2, h) || t[13] != ':' || !Digits(t, 14, 2, mi) || t[16] != ':' ||
        !Digits(t, 17, 2, s))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59)
        return false;
    const std::string zone = t.substr(19);
    int offsetMinutes = 0;
    if (zone != "Z") {
        int oh, om;
        if (zone.size() == 6 && zone[3] == ':' && Digits(zone, 1, 2, oh) && Digits(zone, 4, 2, om)) {
        } else if (zone.size() == 5 && Digits(zone, 1, 2, oh) && Digits(zone, 3, 2, om)) {
        } else {
            return false;
        }
        if ((zone[0] != '+' && zone[0] != '-') || oh > 23 || om > 59)
            return false;
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om);
    }
    const double days = EncodeDateTime(y, mo, d, h, mi, s) - UnixEpoch();
    utcSeconds = std::round(days * 86400.0) - offsetMinutes * 60.0;
    return true;
}

} // namespace tepora
