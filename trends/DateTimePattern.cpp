/*
 * Turns date-time text into milliseconds on the trend time scale by compiling a strftime format
 * once into a flat list of steps and replaying them over each text. Compile must succeed before
 * Parse accepts anything. It also notes how many leading steps form a complete date, which lets
 * Parse take an unchanged date from the caller's cache and go straight on to the time. Parse
 * itself changes no member, so the state carried from one text to the next lives in that cache.
 */
#include "trends/DateTimePattern.h"

#include <cstring>

namespace tepora {

long long DaysFromCivil(int year, int month, int day)
{
    // Days since 1970-01-01 (H. Hinnant's algorithm), moved to the 1899-12-30 origin.
    const long long y = static_cast<long long>(year) - (month <= 2 ? 1 : 0);
    // Rounds down for negative years too, which keeps yoe within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // The year is counted from March (March 0, February 11), so a leap day falls at its end and
    // shifts no other month. 1970-01-01 gives y 1969, era 4, yoe 369, mp 10, doy 306 and doe
    // 135080, and the function returns 25569.
    const long long mp = (month + 9) % 12;
    const long long doy = (153 * mp + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 25569;
}

bool DateTimePattern::Add(char c)
{
    switch (c) {
    case 'd': case 'e': items_.push_back({Step::Day, 0}); return true;
    case 'm': items_.push_back({Step::Month, 0}); return true;
    case 'Y': items_.push_back({Step::Year4, 0}); return true;
    case 'y': items_.push_back({Step::Year2, 0}); return true;
    case 'H': case 'k': items_.push_back({Step::Hour24, 0}); return true;
    case 'I': case 'l': items_.push_back({Step::Hour12, 0}); return true;
    case 'M': items_.push_back({Step::Minute, 0}); return true;
    case 'S': items_.push_back({Step::Second, 0}); return true;
    case 'p': case 'P': items_.push_back({Step::AmPm, 0}); return true;
    // Combined conversions are spelled out as elementary steps, so Parse needs no cases for them
    // and SameAs can compare step by step.
    case 'T': return Add('H') && Lit(':') && Add('M') && Lit(':') && Add('S');
    case 'R': return Add('H') && Lit(':') && Add('M');
    case 'r': return Add('I') && Lit(':') && Add('M') && Lit(':') && Add('S') && Lit(' ') && Add('p');
    case 'D': return Add('m') && Lit('/') && Add('d') && Lit('/') && Add('y');
    case 'F': return Add('Y') && Lit('-') && Add('m') && Lit('-') && Add('d');
    case '%': return Lit('%');
    case 'n': case 't': return Lit(' ');
    default: return false;
    }
}

bool DateTimePattern::Lit(char c)
{
    if (c == ' ')
        items_.push_back({Step::Space, 0});
    else
        items_.push_back({Step::Literal, c});
    return true;
}

// dateItems_ is not compared because Compile derives it from the steps.
bool DateTimePattern::SameAs(const DateTimePattern& other) const
{
    if (valid_ != other.valid_ || items_.size() != other.items_.size())
        return false;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].step != other.items_[i].step || items_[i].ch != other.items_[i].ch)
            return false;
    return true;
}

bool DateTimePattern::Compile(const std::string& format)
{
    items_.clear();
    // Stays false until the whole format is accepted, so an early return leaves a pattern that
    // Parse refuses.
    valid_ = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            Lit(c);
            continue;
        }
        if (++i >= format.size())
            return false;
        // Flags and widths (%-d, %_H, %0e) read the same numbers.
        while (i < format.size() && (format[i] == '-' || format[i] == '_' || format[i] == '0' || format[i] == '^' || format[i] == '#'))
            ++i;
        // The alternative forms (%Ex, %OH) read as the plain ones.
        if (i < format.size() && (format[i] == 'E' || format[i] == 'O'))
            ++i;
        // Catches a format that ends inside a conversion, such as "%-", as well as an unknown
        // conversion.
        if (i >= format.size() || !Add(format[i])) {
            items_.clear();
            return false;
        }
    }
    valid_ = !items_.empty();
    // A leading date: day, month and year, then a blank, and no date items after it.
    dateItems_ = 0;
    bool day = false, month = false, year = false, later = false;
    size_t i = 0;
    // For "%d.%m.%Y %H:%M" this stops at the blank with i = 5, and dateItems_ becomes 5. "%H:%M
    // %d.%m.%Y" has time items before its blank and "%F" has no blank, so both leave it 0.
    for (; i < items_.size() && items_[i].step != Step::Space; ++i) {
        const Step st = items_[i].step;
        day = day || st == Step::Day;
        month = month || st == Step::Month;
        year = year || st == Step::Year4 || st == Step::Year2;
        if (st != Step::Day && st != Step::Month && st != Step::Year4 && st != Step::Year2 && st != Step::Literal)
            later = true; // a time item before the blank
    }
    // A date item after the blank would be read in vain once the date came from the cache, so such
    // a format is not cached.
    for (size_t k = i; k < items_.size(); ++k) {
        const Step st = items_[k].step;
        later = later || st == Step::Day || st == Step::Month || st == Step::Year4 || st == Step::Year2;
    }
    if (i < items_.size() && day && month && year && !later)
        dateItems_ = i;
    return valid_;
}

namespace {

// Up to maxDigits digits (at least one), after optional blanks when padded.
bool Number(const char*& p, const char* end, int maxDigits, int& out)
{
    while (p < end && *p == ' ')
        ++p;
    int n = 0, v = 0;
    // The digit limit splits unseparated fields: "%H%M" reads "0930" as 9 and 30.
    while (p < end && n < maxDigits && *p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        ++p;
        ++n;
    }
    out = v;
    return n > 0;
}

// The month must be 1 to 12, as it indexes the table; callers test that earlier in the same
// condition.
int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return days[month - 1];
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool DateTimePattern::Parse(const char* p, const char* end, TrendTime& out, DateTimeCache* cache) const
{
    if (!valid_)
        return false;
    // -1 marks a date field not read and fails the later checks, while a missing time field counts
    // as zero, so a date alone means midnight.
    int day = -1, month = -1, year = -1, hour = 0, minute = 0, second = 0;
    int pm = -1; // -1 no AM/PM, 0 AM, 1 PM
    bool twelve = false;
    long long days = -1;
    size_t first = 0;
    const char* const begin = p;
    // The same bytes followed by the blank read the same date.
    if (cache && dateItems_ > 0 && cache->length > 0 && end - p > cache->length && p[cache->length] == ' ' &&
        std::memcmp(p, cache->text, static_cast<size_t>(cache->length)) == 0) {
        // The cache does not record its pattern, so it must not be shared between patterns:
        // "01/02/2024" is a different day under "%d/%m/%Y" and "%m/%d/%Y".
        days = cache->days;
        p += cache->length;
        first = dateItems_;
    }
    for (size_t i = first; i < items_.size(); ++i) {
        const Item& item = items_[i];
        if (i == dateItems_ && days < 0 && dateItems_ > 0) {
            if (day < 1 || month < 1 || month > 12 || year < 1 || day > DaysInMonth(year, month))
                return false;
            days = DaysFromCivil(year, month, day);
            if (cache && p - begin <= static_cast<long>(sizeof cache->text)) {
                // Kept before the time is read, so a line with a bad time still leaves a checked
                // date. The text has no terminator; length alone bounds it.
                cache->length = static_cast<int>(p - begin);
                std::memcpy(cache->text, begin, static_cast<size_t>(cache->length));
                cache->days = days;
            }
        }
        switch (item.step) {
        case Step::Literal:
            if (p >= end || *p != item.ch)
                return false;
            ++p;
            break;
        case Step::Space:
            if (p >= end || *p != ' ')
                return false;
            while (p < end && *p == ' ')
                ++p;
            break;
        case Step::Day:
            // Day and month ranges are tested once the year is known too, since day 29 may depend
            // on all three.
            if (!Number(p, end, 2, day))
                return false;
            break;
        case Step::Month:
            if (!Number(p, end, 2, month))
                return false;
            break;
        case Step::Year4:
            if (!Number(p, end, 4, year))
                return false;
            break;
        case Step::Year2: {
            int y;
            if (!Number(p, end, 2, y))
                return false;
            year = y < 69 ? 2000 + y : 1900 + y; // as strptime reads %y
            break;
        }
        case Step::Hour24:
            if (!Number(p, end, 2, hour) || hour > 23)
                return false;
            break;
        case Step::Hour12:
            if (!Number(p, end, 2, hour) || hour < 1 || hour > 12)
                return false;
            twelve = true;
            break;
        case Step::Minute:
            if (!Number(p, end, 2, minute) || minute > 59)
                return false;
            break;
        case Step::Second:
            // Second 60 admits a leap second; the final sum carries it into the next minute.
            if (!Number(p, end, 2, second) || second > 60)
                return false;
            break;
        case Step::AmPm:
            if (end - p < 2 || Lower(p[1]) != 'm')
                return false;
            if (Lower(p[0]) == 'a')
                pm = 0;
            else if (Lower(p[0]) == 'p')
                pm = 1;
            else
                return false;
            p += 2;
            break;
        }
    }
    // Text left over after the last step, even a trailing blank, is refused.
    if (p != end)
        return false;
    // Formats without a leading date part, such as "%F" alone, have their date checked and
    // converted here.
    if (days < 0) {
        if (day < 1 || month < 1 || month > 12 || year < 1 || day > DaysInMonth(year, month))
            return false;
        days = DaysFromCivil(year, month, day);
    }
    // Settled after the loop because the AM/PM mark may stand before or after the hour. 12 AM
    // becomes 0, 12 PM stays 12 and 1 PM becomes 13; with a 24-hour field the mark changes
    // nothing.
    if (twelve) {
        if (pm < 0)
            return false;
        hour = hour % 12 + (pm == 1 ? 12 : 0);
    }
    // The Trend constants are 64-bit, so the products do not overflow int. out is written only
    // here, so a failed read leaves it unchanged.
    out = days * TrendDay + hour * TrendHour + minute * TrendMinute + second * TrendSecond;
    return true;
}

} // namespace tepora
