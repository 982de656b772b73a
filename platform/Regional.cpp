#include "platform/Regional.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/LocalTime.h"

namespace tepora {

namespace {

// The LC_TIME settings of the environment and the two formats taken from them. Only
// LC_TIME is loaded, so LC_NUMERIC and the rest never take part.
struct RegionalState {
    std::mutex mutex;
    bool loaded = false;
    locale_t locale = nullptr;
    std::string dateFormat;
    std::string timeFormat;

    ~RegionalState()
    {
        if (locale)
            freelocale(locale);
    }

    void LoadLocked()
    {
        if (locale)
            freelocale(locale);
        locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
        if (!locale)
            locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
        dateFormat = "%d.%m.%Y";
        timeFormat = "%H:%M:%S";
        if (locale) {
            const char* d = nl_langinfo_l(D_FMT, locale);
            const char* t = nl_langinfo_l(T_FMT, locale);
            if (d && *d)
                dateFormat = d;
            if (t && *t)
                timeFormat = t;
        }
        loaded = true;
    }

    std::string Format(double dt, bool date)
    {
        int year, month, day, hour, minute, second, ms;
        DecodeDateTime(dt, year, month, day, hour, minute, second, ms);
        tm parts = LocalCalendarParts(dt);
        // Day of the week and of the year, for formats that show them.
        const double firstOfYear = EncodeDateTime(year, 1, 1, 0, 0, 0);
        const double today = EncodeDateTime(year, month, day, 0, 0, 0);
        parts.tm_yday = static_cast<int>(today - firstOfYear);
        // 1899-12-30 was a Saturday.
        long long wd = (static_cast<long long>(today) + 6) % 7;
        parts.tm_wday = static_cast<int>(wd < 0 ? wd + 7 : wd);

        std::lock_guard<std::mutex> lock(mutex);
        if (!loaded)
            LoadLocked();
        const std::string& format = date ? dateFormat : timeFormat;
        if (format.empty())
            return std::string();
        std::vector<char> buf(128);
        for (int attempt = 0; attempt < 6; ++attempt) {
            size_t n = locale ? strftime_l(buf.data(), buf.size(), format.c_str(), &parts, locale)
                              : strftime(buf.data(), buf.size(), format.c_str(), &parts);
            if (n > 0)
                return std::string(buf.data(), n);
            buf.resize(buf.size() * 4);
        }
        return std::string();
    }
};

RegionalState& State()
{
    static RegionalState state;
    return state;
}

} // namespace

std::string ShortDateText(double dt)
{
    return State().Format(dt, true);
}

std::string LongTimeText(double dt)
{
    return State().Format(dt, false);
}

std::string ShortDateFormat()
{
    RegionalState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.loaded)
        s.LoadLocked();
    return s.dateFormat;
}

std::string LongTimeFormat()
{
    RegionalState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.loaded)
        s.LoadLocked();
    return s.timeFormat;
}

void ReloadRegionalSettings()
{
    RegionalState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.LoadLocked();
}

} // namespace tepora
