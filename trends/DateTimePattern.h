#pragma once
// Reading a date-time text written with a strftime format, fast enough for millions
// of lines: the format is compiled once into steps.
#include <string>
#include <vector>

#include "trends/TrendSample.h"

namespace tepora {

// The date part of the last text a pattern read, so that lines of the same day do not
// read their date again.
struct DateTimeCache {
    char text[24] = {};
    int length = 0; // 0: nothing kept
    long long days = 0;
};

class DateTimePattern {
public:
    // False when the format uses a conversion that is not read (month or day names,
    // time zones); the pattern then reads nothing.
    bool Compile(const std::string& format);
    // The whole of [begin, end) as a date-time; false when it does not fit the format
    // or names no real date and time. With a cache, a date part equal to the one kept
    // is taken from it (the result is the same), and a new one is kept.
    bool Parse(const char* begin, const char* end, TrendTime& out, DateTimeCache* cache = nullptr) const;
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
    // Items that read the date alone, before the first blank (0: the format does not
    // start with a whole date).
    size_t dateItems_ = 0;
    bool valid_ = false;
};

// Days from 30 December 1899 to a calendar date (proleptic Gregorian).
long long DaysFromCivil(int year, int month, int day);

} // namespace tepora
