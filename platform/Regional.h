#pragma once
// The system's regional date and time formats (LC_TIME of the environment), used for
// every date and time text the program writes. Numbers never go through the locale.
#include <string>

namespace tepora {

// Date of dt in the regional short date format (German: 21.12.2026).
std::string ShortDateText(double dt);
// Time of dt in the regional long time format (German: 14:05:09).
std::string LongTimeText(double dt);
// The strftime formats behind the two texts (date, then time).
std::string ShortDateFormat();
std::string LongTimeFormat();
// Read LC_TIME (LC_ALL, LC_TIME, LANG) from the environment again; tests call it
// after changing the environment. Done once automatically on first use.
void ReloadRegionalSettings();

} // namespace tepora
