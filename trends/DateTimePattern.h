#pragma once
// Reading a date-time text written with a strftime format, fast enough for millions
// of lines: the format is compiled once into steps.
#include <string>
#include <vector>

#include "trends/TrendSample.h"

namespace tepora {

class DateTimePattern {
public:
    // False when the format uses a conversion that is not read (month or day names,
    // time zones); the pattern then reads nothing.
    bool Compile(const std::string& format);
    // The whole of [begin, end) as a date-time; false when it does not fit the format
    // or names no real date and time.
    bool Parse(const char* begin, const char* end, TrendTime& out) const;
    bool Valid() const { return valid_; }
    // Reads the same texts as another pattern ("%T" and "%H:%M:%S" alike).
    bool SameAs(const DateTimePattern& other) const;

private:
    enum class Step : char { Literal, Space, Day, Month, Year4, Year2, Hour24, Hour12, Minute, Second, AmPm };
    struct Item {
        Step step;
        char ch;
    };
    bool Add(char conversion);
    bool Lit(char c);
    std::vector<Item> items_;
    bool valid_ = false;
};

// Days from 30 December 1899 to a calendar date (proleptic Gregorian).
long long DaysFromCivil(int year, int month, int day);

} // namespace tepora
